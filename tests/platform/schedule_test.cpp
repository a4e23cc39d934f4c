// The scheduler on the installed event files: hand-worked cases per
// generation, and random sets of every folder against a matcher of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/schedule.h"
#include "platform_test_util.h"
#include "temp_folder.h"

namespace {

using orzu::evdb::Catalogue;
using orzu::evdb::Demand;
using orzu::evdb::Event;
using orzu::evdb::Refusal;
using orzu::evdb::ScheduledEvent;
using orzu::evdb::ScheduleEnvironment;
using orzu::evdb::SchedulePlan;

// A folder is parsed at its first use and then kept in a static map until the program ends, so the
// returned reference and the event pointers taken from it stay valid across cases and tests. An
// entry that is still null is loaded again at the next call.
const Catalogue& folder(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Catalogue>> loaded;
    auto& c = loaded[name];
    if (c == nullptr) {
        std::string errors;
        c = orzu::evdb::load_json(platform_test::catalogue_root() + "/" + name, errors);
    }
    return *c;
}

// Tries the roles in numeric order and returns the first match, so a name known to two roles
// resolves to the lower-numbered one. Null means that no role has the name, which the case of
// unknown events relies on.
const Event* find(const Catalogue& c, const std::string& name) {
    for (int r = 0; r < orzu::evdb::kRoleCount; ++r) {
        if (const Event* e = c.find(static_cast<orzu::evdb::Role>(r), name)) {
            return e;
        }
    }
    return nullptr;
}

// An event as its file gives it: the off-core value is the file's MSRValue.
ScheduledEvent scheduled(const Catalogue& c, const std::string& name) {
    ScheduledEvent s;
    s.event = find(c, name);
    // An unknown event passes through with a null pointer, so that the scheduler itself has to
    // refuse it. A msr_term equal to kTermCount means the event has no such term, and the shared
    // value then keeps its default.
    if (s.event != nullptr && s.event->msr_term != orzu::evdb::kTermCount) {
        const orzu::evdb::ConfigWords words = {s.event->config[0], s.event->config[1], s.event->config[2]};
        // The value is cut out of the three config words by the format of the event's unit, since
        // the place of the term's bits depends on that format. Two events compete for a register
        // by this value.
        s.shared_value = c.unit_of(*s.event).format->extract(static_cast<orzu::evdb::Term>(s.event->msr_term), words);
    }
    return s;
}

// "G:C", the event's group and its counter as the files write counters,
// or "-:REASON".
std::string placed(const SchedulePlan& p, size_t i) {
    // The plan's vectors are indexed by the event's position in the request, not by group. A
    // refused event has kNoGroup, and its reason stands in place of a counter.
    if (p.group[i] == orzu::evdb::kNoGroup) {
        return "-:" + std::string(orzu::evdb::refusal_text(p.refusal[i]));
    }
    // General counter 1 of the first group reads "0:1"; fixed counter 0 of the same group reads
    // "0:Fixed counter 0".
    return std::to_string(p.group[i]) + ":" + orzu::evdb::counter_text(p.counter[i]);
}

// The defaults describe a plain machine, so a case writes {} for it: no cap (0), SMT on and no
// watchdog. The cases fill the fields by position, so their order matters: {0, false, true} is the
// watchdog alone.
struct Env {
    uint32_t cap = 0;
    bool smt_off = false;
    bool watchdog = false;
};

// One request and the whole plan expected for it. Group numbers run across all PMUs while counters
// belong to one PMU, so "0:0" may stand several times in a case when the events are of different
// units.
struct Case {
    const char* label;
    const char* folder;
    Env env;
    // The order is that of the request, and the expected places are compared by index. A name may
    // be listed twice, and each listing then needs a counter of its own.
    std::vector<std::pair<const char*, const char*>> events;  // name, "G:C" or "-:REASON"
    // True when all the events are placed in a single group. A refused event makes it false even
    // if the others share one group, as in the case with a cap of 1: one group, yet fits is false.
    bool fits;
    uint32_t groups;
};

// The reason expected when the cap removes the counters an event is restricted to. With a cap of 1
// only general counter 0 is left, and INST_RETIRED.PREC_DIST needs counter 1.
constexpr const char* kNoCounterText = "-:no counter of this processor counts it";

// Worked out from the files: skylakex has 4 general counters per thread (8
// with SMT off), 3 fixed; its IRP unit 2 counters, CHA 4; alderlake's
// cpu_core 8 and cpu_atom 6 general counters; AMD's files name no
// counters: 6 per core, 4 per data-fabric unit.
// clang-format off
const Case kCases[] = {
    {"server: an event restricted to one counter takes it", "skylakex", {},
     {{"INST_RETIRED.PREC_DIST", "0:1"}, {"L1D.REPLACEMENT", "0:2"}, {"INST_RETIRED.TOTAL_CYCLES_PS", "0:0"}}, true, 1},
    {"server: fixed-counter events on their fixed counters beside four general ones", "skylakex", {},
     {{"INST_RETIRED.ANY", "0:Fixed counter 0"}, {"CPU_CLK_UNHALTED.THREAD", "0:Fixed counter 1"},
      {"CPU_CLK_UNHALTED.REF_TSC", "0:Fixed counter 2"}, {"L1D.REPLACEMENT", "0:0"},
      {"L1D_PEND_MISS.FB_FULL", "0:1"}, {"L1D_PEND_MISS.PENDING", "0:2"}, {"L1D_PEND_MISS.PENDING_CYCLES", "0:3"}},
     true, 1},
    {"server: with the watchdog on fixed counter 1, core cycles go on a general counter", "skylakex", {0, false, true},
     {{"CPU_CLK_UNHALTED.THREAD", "0:0"}, {"L1D.REPLACEMENT", "0:1"}, {"L1D_PEND_MISS.FB_FULL", "0:2"},
      {"L1D_PEND_MISS.PENDING", "0:3"}, {"L1D_PEND_MISS.PENDING_CYCLES", "1:0"}}, false, 2},
    {"server: five general events take two groups with SMT on", "skylakex", {},
     {{"L1D.REPLACEMENT", "0:0"}, {"L1D_PEND_MISS.FB_FULL", "0:1"}, {"L1D_PEND_MISS.PENDING", "0:2"},
      {"L1D_PEND_MISS.PENDING_CYCLES", "0:3"}, {"L2_RQSTS.ALL_CODE_RD", "1:0"}}, false, 2},
    {"server: and fit at once with SMT off; a restricted event stays restricted", "skylakex", {0, true, false},
     {{"L1D.REPLACEMENT", "0:0"}, {"L1D_PEND_MISS.FB_FULL", "0:2"}, {"L1D_PEND_MISS.PENDING", "0:3"},
      {"L1D_PEND_MISS.PENDING_CYCLES", "0:4"}, {"L2_RQSTS.ALL_CODE_RD", "0:5"},
      {"INST_RETIRED.PREC_DIST", "0:1"}}, true, 1},
    {"server: the counter cap", "skylakex", {2, false, false},
     {{"L1D.REPLACEMENT", "0:0"}, {"L1D_PEND_MISS.FB_FULL", "1:0"}, {"L1D_PEND_MISS.PENDING", "1:1"},
      {"INST_RETIRED.PREC_DIST", "0:1"}}, false, 2},
    {"server: a counter past the cap counts nothing", "skylakex", {1, false, false},
     {{"INST_RETIRED.PREC_DIST", kNoCounterText}, {"L1D.REPLACEMENT", "0:0"}}, false, 1},
    {"server: three off-core response values for two registers; a value given twice shares one", "skylakex", {},
     {{"OFFCORE_RESPONSE.ALL_DATA_RD.ANY_RESPONSE", "0:0"}, {"OFFCORE_RESPONSE.ALL_DATA_RD.L3_HIT.ANY_SNOOP", "0:1"},
      {"OFFCORE_RESPONSE.ALL_DATA_RD.L3_HIT.HITM_OTHER_CORE", "1:0"},
      {"OFFCORE_RESPONSE.ALL_DATA_RD.ANY_RESPONSE", "0:2"}}, false, 2},
    {"server: two load-latency thresholds for one register", "skylakex", {},
     {{"MEM_TRANS_RETIRED.LOAD_LATENCY_GT_16", "0:0"}, {"MEM_TRANS_RETIRED.LOAD_LATENCY_GT_32", "1:0"},
      {"MEM_TRANS_RETIRED.LOAD_LATENCY_GT_16", "0:1"}}, false, 2},
    {"server: uncore units of 2 and 4 counters apart", "skylakex", {},
     {{"UNC_CHA_AG0_AD_CRD_ACQUIRED.TGR0", "0:0"}, {"UNC_CHA_AG0_AD_CRD_ACQUIRED.TGR1", "0:1"},
      {"UNC_CHA_AG0_AD_CRD_ACQUIRED.TGR2", "0:2"}, {"UNC_CHA_AG0_AD_CRD_ACQUIRED.TGR3", "0:3"},
      {"UNC_I_CACHE_TOTAL_OCCUPANCY.ANY", "0:0"}, {"UNC_I_CACHE_TOTAL_OCCUPANCY.MEM", "0:1"},
      {"UNC_I_CLOCKTICKS", "1:0"}, {"UNC_U_CLOCKTICKS", "0:Fixed counter 0"}, {"L1D.REPLACEMENT", "0:0"}},
     false, 2},
    {"client: two uncore events restricted to one counter", "skylake", {},
     {{"UNC_ARB_TRK_OCCUPANCY.ALL", "0:0"}, {"UNC_ARB_TRK_OCCUPANCY.DATA_READ", "1:0"},
      {"UNC_ARB_TRK_REQUESTS.ALL", "0:1"}, {"UNC_CBO_CACHE_LOOKUP.ANY_ES", "0:0"}}, false, 2},
    {"client: the watchdog leaves reference cycles their counter", "skylake", {0, false, true},
     {{"CPU_CLK_UNHALTED.REF_TSC", "0:Fixed counter 2"}, {"INST_RETIRED.ANY", "0:Fixed counter 0"},
      {"CPU_CLK_UNHALTED.THREAD", "0:0"}}, true, 1},
    {"client: an event of a pseudo-encoding stays on its fixed counter; instructions also go on a general one",
     "icelake", {},
     {{"INST_RETIRED.PREC_DIST", "0:Fixed counter 0"}, {"INST_RETIRED.PREC_DIST", "1:Fixed counter 0"},
      {"INST_RETIRED.ANY", "0:0"}}, false, 2},
    {"hybrid big core: two events restricted to counter 0; slots on fixed counter 3", "alderlake", {},
     {{"MEM_TRANS_RETIRED.STORE_SAMPLE", "0:0"}, {"TOPDOWN.BR_MISPREDICT_SLOTS", "1:0"},
      {"TOPDOWN.SLOTS", "0:Fixed counter 3"}, {"LONGEST_LAT_CACHE.MISS", "0:1"}}, false, 2},
    {"hybrid small core: two load-latency thresholds, each core type its own counters", "alderlake", {},
     {{"MEM_UOPS_RETIRED.LOAD_LATENCY_GT_16", "0:0"}, {"MEM_UOPS_RETIRED.LOAD_LATENCY_GT_32", "1:0"},
      {"cpu_atom/LONGEST_LAT_CACHE.MISS", "0:1"}, {"LONGEST_LAT_CACHE.MISS", "0:0"}}, false, 2},
    {"hybrid big core: the cap applies to both core types", "alderlake", {1, false, false},
     {{"LONGEST_LAT_CACHE.MISS", "0:0"}, {"cpu_atom/LONGEST_LAT_CACHE.MISS", "0:0"},
      {"MEM_TRANS_RETIRED.LOAD_LATENCY_GT_16", kNoCounterText}}, false, 1},
    {"AMD: six counters, none named", "amdzen3", {},
     {{"bp_l1_btb_correct", "0:0"}, {"bp_l2_btb_correct", "0:1"}, {"bp_dyn_ind_pred", "0:2"},
      {"bp_de_redirect", "0:3"}, {"l3_lookup_state.all_l3_req_typs", "0:0"},
      {"remote_outbound_data_controller_0", "0:0"}}, true, 1},
    {"AMD: the watchdog holds counter 0", "amdzen3", {0, false, true},
     {{"bp_l1_btb_correct", "0:1"}, {"bp_l2_btb_correct", "0:2"}, {"bp_dyn_ind_pred", "0:3"},
      {"bp_de_redirect", "0:4"}, {"bp_l1_tlb_fetch_hit", "0:5"}, {"bp_l1_tlb_miss_l2_tlb_hit", "1:1"}}, false, 2},
    {"AMD: a data-fabric unit of 4 counters", "amdzen3", {},
     {{"remote_outbound_data_controller_0", "0:0"}, {"remote_outbound_data_controller_1", "0:1"},
      {"remote_outbound_data_controller_2", "0:2"}, {"remote_outbound_data_controller_3", "0:3"},
      {"dram_channel_data_controller_0", "1:0"}}, false, 2},
    {"unknown events are refused", "skylakex", {},
     {{"NO.SUCH_EVENT", "-:no such event in the processor's catalogue"}, {"L1D.REPLACEMENT", "0:0"}}, false, 1},
};
// clang-format on

TEST(Schedule, HandWorkedCasesPerGeneration) {
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.label);
        const Catalogue& c = folder(k.folder);
        std::vector<ScheduledEvent> events;
        for (const auto& e : k.events) {
            events.push_back(scheduled(c, e.first));
            // rfind with position 0 tests for a prefix. An event may be absent from the catalogue
            // only where the case expects exactly that; elsewhere a missing name stops the test
            // here and is named, instead of showing up as a puzzling refusal. "-:no counter" does
            // not match the prefix, so those events must exist too.
            if (std::string(e.second).rfind("-:no such", 0) != 0) {
                ASSERT_NE(events.back().event, nullptr) << e.first;
            }
        }
        ScheduleEnvironment env;
        env.gp_counters = k.env.cap;
        // The case states SMT off and the scheduler's environment states SMT on, hence the
        // negation.
        env.smt = !k.env.smt_off;
        env.nmi_watchdog = k.env.watchdog;
        const SchedulePlan p = orzu::evdb::schedule_events(c, events, env);
        for (size_t i = 0; i < k.events.size(); ++i) {
            EXPECT_EQ(placed(p, i), k.events[i].second) << k.events[i].first;
        }
        EXPECT_EQ(p.fits, k.fits);
        EXPECT_EQ(p.groups, k.groups);
    }
}

// An event that only the watchdog's counter counts: a folder of AMD's
// generation whose file names counter 0.
TEST(Schedule, AnEventOnTheWatchdogsCounterIsRefusedForIt) {
    TempDir root;
    const std::string dir = root.file("amdzen3");
    std::filesystem::create_directories(dir);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before load_json reads it. ONLY_ZERO is tied to counter 0; ANY names no counter
    // and can go elsewhere.
    std::ofstream(dir + "/core.json") << R"([{"EventName": "ONLY_ZERO", "EventCode": "0x76", "Counter": "0"},
        {"EventName": "ANY", "EventCode": "0xc0"}])";
    std::string errors;
    const auto c = orzu::evdb::load_json(dir, errors);
    ASSERT_NE(c, nullptr) << errors;
    const std::vector<ScheduledEvent> events = {scheduled(*c, "ONLY_ZERO"), scheduled(*c, "ANY")};
    ScheduleEnvironment env;
    SchedulePlan p = orzu::evdb::schedule_events(*c, events, env);
    EXPECT_EQ(placed(p, 0), "0:0");
    EXPECT_EQ(placed(p, 1), "0:1");
    // With the same events, the watchdog now holds counter 0. ONLY_ZERO has nowhere to go and must
    // be refused with the watchdog's own reason, not the general one, while ANY keeps counter 1.
    env.nmi_watchdog = true;
    p = orzu::evdb::schedule_events(*c, events, env);
    EXPECT_EQ(placed(p, 0), "-:its counter is held by the NMI watchdog");
    EXPECT_EQ(placed(p, 1), "0:1");
    EXPECT_FALSE(p.fits);
}

// The matcher of the property test: every assignment of counters and
// registers tried, one event after another.
class Backtracking {
public:
    // Keeps a reference to the demands, so the vector must outlive the matcher.
    explicit Backtracking(const std::vector<Demand>& d) : d_(d) {}

    // Tells whether the demands at these indexes can all count at once. The state is cleared first
    // because a successful search returns without undoing its choices. An empty set fits.
    bool fits(const std::vector<uint32_t>& members) {
        members_ = members;
        used_.clear();
        held_.clear();
        return place(0);
    }

private:
    // Places member k and, through recursion, all after it. A choice that leaves the rest without
    // a place is undone and the next one is tried, so false means that no assignment exists.
    bool place(size_t k) {
        if (k == members_.size()) {
            return true;
        }
        const Demand& d = d_[members_[k]];
        for (int slot = 0; slot < 96; ++slot) {
            // Slots 0 to 63 are the general counters and 64 to 95 the fixed ones, so slot 66 is
            // fixed counter 2. The PMU is part of the key, which keeps equal counter numbers of
            // different PMUs from clashing.
            const bool may = slot < 64 ? (d.general >> slot & 1) != 0 : (d.fixed >> (slot - 64) & 1) != 0;
            const auto key = std::make_pair(d.pmu, slot);
            if (!may || used_.count(key) != 0) {
                continue;
            }
            used_.insert(key);
            // A demand without registers needs just the counter; any other must also get one
            // register out of its mask before the search moves on.
            if (d.registers == 0 ? place(k + 1) : with_register(d, k)) {
                return true;
            }
            used_.erase(key);
        }
        return false;
    }

    // Finds one register for member k, whose counter is already taken. With two registers allowed
    // and three different values in the set, the third finds both held by other values and fails,
    // which is why such a set needs a second group.
    bool with_register(const Demand& d, size_t k) {
        for (int r = 0; r < 8; ++r) {
            if ((d.registers >> r & 1) == 0) {
                continue;
            }
            const auto key = std::make_pair(d.pmu, r);
            const auto at = held_.find(key);
            if (at != held_.end()) {
                // A register already in use can be shared only by an event with the same value. If
                // sharing leads nowhere, the loop still goes on to the other registers, as the
                // search must try them all.
                if (at->second.first == d.value) {
                    ++at->second.second;
                    if (place(k + 1)) {
                        return true;
                    }
                    --at->second.second;
                }
                continue;
            }
            held_[key] = {d.value, 1};
            if (place(k + 1)) {
                return true;
            }
            held_.erase(key);
        }
        return false;
    }

    const std::vector<Demand>& d_;
    std::vector<uint32_t> members_;
    std::set<std::pair<uint32_t, int>> used_;
    // Keyed by PMU and register number; the first part of the entry is the value the register
    // holds.
    std::map<std::pair<uint32_t, int>, std::pair<uint64_t, int>> held_;
};

TEST(Schedule, RandomSetsOfEveryFolderAgreeWithAnIndependentMatcher) {
    // The seed is fixed, so repeated runs draw the same numbers. The order of the directory
    // listing is unspecified, though, so a folder may meet different sets on another system.
    std::mt19937 random(35);
    int folders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(platform_test::catalogue_root())) {
        if (!entry.is_directory()) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const Catalogue& c = folder(name);
        // Must hold before the draws below: with a size of 0, size() - 1 would wrap around.
        ASSERT_GT(c.size(), 0u);
        ++folders;
        for (int round = 0; round < 40; ++round) {
            // Sets of 2 to 10 events, mostly of one PMU so that they compete.
            std::uniform_int_distribution<size_t> size(2, 10);
            std::uniform_int_distribution<size_t> pick(0, c.size() - 1);
            const Event& anchor = c.event(static_cast<uint32_t>(pick(random)));
            std::vector<ScheduledEvent> events;
            const size_t n = size(random);
            for (int tries = 0; events.size() < n && tries < 2000; ++tries) {
                const Event& e = c.event(static_cast<uint32_t>(pick(random)));
                // Every fourth draw is taken whatever its unit, so ten events are found within 37
                // draws even if the anchor's unit is tiny. The same event may be drawn more than
                // once, which also exercises shared register values.
                if (e.unit == anchor.unit || tries % 4 == 0) {
                    events.push_back(scheduled(c, c.listed_name(e)));
                }
            }
            ScheduleEnvironment env;
            // The periods 5, 3 and 2 share no factor, so all eight combinations of cap, SMT and
            // watchdog come up within the first 30 of the 40 rounds.
            env.gp_counters = round % 5 == 0 ? 2 : 0;
            env.smt = round % 3 != 0;
            env.nmi_watchdog = round % 2 == 0;
            std::vector<Demand> demands;
            for (const ScheduledEvent& s : events) {
                demands.push_back(orzu::evdb::demand_of(c, s, env));
            }
            // The scheduler and the matcher work from the same demands, so this test checks how
            // demands are packed. The way from event names to counters is covered by the
            // hand-worked cases.
            const SchedulePlan p = orzu::evdb::schedule(demands);
            Backtracking matcher(demands);
            std::vector<uint32_t> live;
            std::vector<std::vector<uint32_t>> groups(p.groups);
            for (uint32_t i = 0; i < demands.size(); ++i) {
                if (p.group[i] == orzu::evdb::kNoGroup) {
                    ASSERT_NE(p.refusal[i], Refusal::kNone);
                    // A refusal is right only if the event cannot be placed even when it is alone.
                    EXPECT_FALSE(matcher.fits({i})) << c.listed_name(*events[i].event);
                    continue;
                }
                ASSERT_LT(p.group[i], p.groups);
                groups[p.group[i]].push_back(i);
                live.push_back(i);
            }
            for (const auto& g : groups) {
                ASSERT_FALSE(g.empty());
                // Asks whether the group can count at once at all, registers included; the loop
                // below then checks the counters that the plan itself chose.
                EXPECT_TRUE(matcher.fits(g));
                // The plan's own assignment: each counter of a PMU once, within
                // the event's counters.
                std::set<std::pair<uint32_t, int>> taken;
                for (const uint32_t i : g) {
                    const auto& counter = p.counter[i];
                    // The same slot numbering as the matcher's, so that fixed counter 0 and
                    // general counter 0 stay distinct in the set.
                    const int slot = counter.fixed ? 64 + counter.index : counter.index;
                    EXPECT_TRUE(counter.fixed ? (demands[i].fixed >> counter.index & 1) != 0
                                              : (demands[i].general >> counter.index & 1) != 0);
                    EXPECT_TRUE(taken.insert({demands[i].pmu, slot}).second);
                }
            }
            // A set whose events fit at once is one group.
            const bool at_once = !live.empty() && matcher.fits(live);
            // Checked in both directions: a set that fits must not be split, and one that does not
            // fit must not be put in one group. Beyond one group, the number of groups is not
            // compared with a minimum.
            EXPECT_EQ(p.groups == 1, at_once);
            EXPECT_EQ(p.fits, at_once && live.size() == demands.size());
        }
    }
    // Without this, a catalogue root with few or no folders would let the test pass having
    // compared next to nothing.
    EXPECT_GT(folders, 30);
}

}  // namespace
