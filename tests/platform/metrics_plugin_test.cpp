// The plug-ins' metric entry points, through the loaded plug-ins: lists,
// fields, expansions whose specifications the register set-up encodes, the
// grouping, values from counts, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drv_event.h"
#include "orzu_metrics.h"
#include "platform_test_util.h"
#include "stderr_capture.h"
#include "wide.h"

using namespace platform_test;

namespace {

// Exercises the metric functions through pointers looked up by name in a loaded plug-in, so the
// exported C interface itself is under test. MetricFolders repeats its tests for each processor in
// its parameter list, while Metrics pins exact results for Skylake-SP and Alder Lake, with one
// look at Sapphire Rapids. A test builds a wide argument string from the catalogue root and a CPU
// signature, then passes it with each call. Lists, messages and expansions come back through out
// pointers as malloc'ed blocks, which the tests hand to Freed.
struct MetricsApi {
    DLL_Metric_Names_fn names = nullptr;
    DLL_Metric_Groups_fn groups = nullptr;
    DLL_Metric_Info_fn info = nullptr;
    DLL_Metric_Expand_fn expand = nullptr;
    DLL_Metric_Compute_fn compute = nullptr;
    DLL_Metric_Compute_Many_fn compute_many = nullptr;
    DLL_Metric_Expand_Many_fn expand_many = nullptr;
    DLL_Metric_Expand_Given_fn expand_given = nullptr;
    DLL_Metric_Thresholds_fn thresholds = nullptr;

    // The casts are unchecked: the compiler cannot compare a DLL_..._fn type with what the plug-in
    // exports under that name, so a changed signature must be changed on both sides. The pointers
    // lead into the loaded module and are of no use once it is unloaded.
    explicit MetricsApi(const Plugin& p) {
        names = reinterpret_cast<DLL_Metric_Names_fn>(test_module::symbol(p.module, "DLL_Metric_Names"));
        groups = reinterpret_cast<DLL_Metric_Groups_fn>(test_module::symbol(p.module, "DLL_Metric_Groups"));
        info = reinterpret_cast<DLL_Metric_Info_fn>(test_module::symbol(p.module, "DLL_Metric_Info"));
        expand = reinterpret_cast<DLL_Metric_Expand_fn>(test_module::symbol(p.module, "DLL_Metric_Expand"));
        compute = reinterpret_cast<DLL_Metric_Compute_fn>(test_module::symbol(p.module, "DLL_Metric_Compute"));
        compute_many =
            reinterpret_cast<DLL_Metric_Compute_Many_fn>(test_module::symbol(p.module, "DLL_Metric_Compute_Many"));
        expand_many =
            reinterpret_cast<DLL_Metric_Expand_Many_fn>(test_module::symbol(p.module, "DLL_Metric_Expand_Many"));
        expand_given =
            reinterpret_cast<DLL_Metric_Expand_Given_fn>(test_module::symbol(p.module, "DLL_Metric_Expand_Given"));
        thresholds = reinterpret_cast<DLL_Metric_Thresholds_fn>(test_module::symbol(p.module, "DLL_Metric_Thresholds"));
    }
};

// Only the signature reaches the plug-in; the folder labels the test and its failures. The plug-in
// therefore has to find its catalogue folder from the signature.
struct Processor {
    const char* folder;
    uint32_t signature;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in Processor's namespace.
// Without it a parameter would be printed as raw bytes.
void PrintTo(const Processor& p, std::ostream* os) { *os << p.folder; }

// For kSkx the result is "catalogue=ROOT;cpu=0x50654", where ROOT is what catalogue_root()
// returns. The buffer has room to spare: "0x", eight hexadecimal digits and the terminator take 11
// of its 32 bytes.
WideString argument_for(const Processor& p) {
    char cpu[32];
    std::snprintf(cpu, sizeof cpu, "0x%X", p.signature);
    return wide("catalogue=" + catalogue_root() + ";cpu=" + cpu);
}

constexpr Processor kSkx{"skylakex", 0x50654};
constexpr Processor kAdl{"alderlake", 0x90672};

// Text ending in a newline gives no empty last element: "a\nb\n" becomes {"a", "b"}, and ""
// becomes an empty vector. The text must not be null, so callers assert the status of the call
// that produced it first.
std::vector<std::string> lines(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Frees what a malloc'ing entry point hands over.
struct Freed {
    // Null is fine here, since free() ignores it, so a guard can be set up before the outcome of a
    // call is checked. The struct can be copied, and a copy would free the block a second time, so
    // each pointer gets exactly one guard. For an expansion only the top pointer is freed.
    void* p = nullptr;
    ~Freed() { std::free(p); }
};

// Runs once for each Processor in the instantiation below. The plug-ins come from WithPlugins;
// index 0 is the first device and index 1 the second, and every one of them must have loaded.
class MetricFolders : public WithPlugins<Processor> {
protected:
    // A failed assertion here returns before arg_ is set, and GoogleTest then skips the test body,
    // so no symbol is looked up in a plug-in that did not load.
    void SetUp() override {
        for (const auto& p : *plugins_) {
            ASSERT_NE(p.module, nullptr) << test_module::error();
        }
        arg_ = argument_for(GetParam());
    }
    // Each call looks up all nine symbols again. The role is an unchecked index into the plug-ins.
    MetricsApi api(int role = 0) const { return MetricsApi((*plugins_)[role]); }
    // Kept as a member so that the pointer from c_str() stays valid for the whole test.
    WideString arg_;
};

// Every event of every metric that the folder's catalogue serves has a
// specification that the first device's register set-up encodes as it is.
TEST_P(MetricFolders, EveryCatalogueEventOfEveryMetricIsEncoded) {
    const MetricsApi m = api();
    ORZU_METRIC_EXPANSION* x = nullptr;
    // "all" puts every metric into one expansion, so the events of the whole folder can go through
    // a single register set-up below.
    ASSERT_EQ(m.expand(arg_.c_str(), "all", ORZU_METRIC_SMT_ON, &x), 0);
    Freed freed{x};
    // An empty expansion would let every loop below pass without checking a thing.
    ASSERT_GT(x->event_count, 0u);
    std::vector<DRV_EVENT> records(x->event_count);
    std::vector<std::string> specs;
    std::set<std::string> identifiers;
    for (uint32_t i = 0; i < x->event_count; ++i) {
        const ORZU_METRIC_EVENT& e = x->events[i];
        // insert() reports false in its second member when the identifier was there already, so an
        // event shared by several metrics must still be listed only once.
        EXPECT_TRUE(identifiers.insert(e.identifier).second) << e.identifier << " twice";
        EXPECT_NE(*e.pmu, '\0') << e.identifier;
        EXPECT_NE(e.source, static_cast<uint32_t>(ORZU_METRIC_SOURCE_UNKNOWN)) << e.identifier;
        // Compares two truth values, so it fails both ways: for a catalogue event without a
        // specification, and for an event of another source that has one.
        EXPECT_EQ(e.source == ORZU_METRIC_SOURCE_CATALOGUE, *e.specification != '\0') << e.identifier;
        specs.emplace_back(e.specification);
    }
    // Parsing is a second loop so that specs has stopped growing: a reallocation would move the
    // strings, and a pointer taken into a short one would dangle. The parser also takes a writable
    // buffer, which the copies in specs provide.
    for (uint32_t i = 0; i < x->event_count; ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        if (!specs[i].empty()) {
            ASSERT_EQ(drv_event_parse(&records[i], specs[i].data()), STATUS_OK) << specs[i];
        } else {
            // Events without a specification still need a record, so that records[i] goes on
            // matching x->events[i]. The name is a string literal and must never be freed, which
            // is why the loop after the set-up releases only the parsed records.
            records[i].event_name = const_cast<char*>("NOT.AN.EVENT");
        }
    }
    const Plugin& core = (*plugins_)[0];
    // The return value speaks for the call as a whole and is expected to be 0 even with
    // placeholder records in the array. How each event fared is read from its run_info afterwards.
    ASSERT_EQ(core.set_up(2, arg_.c_str(), records.data(), x->event_count, nullptr), 0);
    for (uint32_t i = 0; i < x->event_count; ++i) {
        if (!specs[i].empty()) {
            // A non-fatal check, so that the strings of this record and of those after it are
            // still released when one event was not encoded.
            EXPECT_EQ(records[i].run_info, EVDB_RUN_ENCODED) << specs[i] << " for " << x->events[i].identifier;
            drv_event_release_strings(&records[i]);
        }
    }
    // One group per metric, each naming events of the expansion.
    char* names = nullptr;
    // A null group asks for every metric, which is the same set that "all" expands, so the two
    // counts can be compared.
    ASSERT_EQ(m.names(arg_.c_str(), nullptr, &names), 0);
    Freed freed_names{names};
    EXPECT_EQ(x->group_count, lines(names).size());
    for (uint32_t g = 0; g < x->group_count; ++g) {
        EXPECT_EQ(x->groups[g].grouped, 0u) << "\"all\" groups nothing";
        for (uint32_t i = 0; i < x->groups[g].event_count; ++i) {
            // A group holds indexes into x->events and not events of its own, so an index equal to
            // event_count would already be past the end.
            EXPECT_LT(x->groups[g].events[i], x->event_count);
        }
    }
}

TEST_P(MetricFolders, EveryListedMetricHasItsFieldsAndEveryDeviceServesIt) {
    char* names = nullptr;
    ASSERT_EQ(api().names(arg_.c_str(), nullptr, &names), 0);
    Freed freed{names};
    char* atom_names = nullptr;
    ASSERT_EQ(api(1).names(arg_.c_str(), nullptr, &atom_names), 0);
    Freed freed_atom{atom_names};
    // Compares the raw text, so both devices must list the same metrics in the same order.
    EXPECT_STREQ(names, atom_names);
    for (const std::string& name : lines(names)) {
        ORZU_METRIC_INFO info;
        ASSERT_EQ(api().info(arg_.c_str(), name.c_str(), &info), 0) << name;
        const std::string pmu = info.pmu;
        // A listed name is either bare or PMU/NAME, with an empty PMU standing for "cpu". For a
        // metric tma_retiring of cpu_core, both "tma_retiring" and "cpu_core/tma_retiring" are
        // accepted; with an empty PMU the long form would be "cpu/tma_retiring".
        EXPECT_TRUE(name == info.name || name == (pmu.empty() ? "cpu" : pmu) + "/" + info.name) << name;
        EXPECT_NE(*info.expression, '\0');
    }
}

// Each metric's counter groups hold every event it needs, each group on
// one PMU, perf's tool events never inside one.
TEST_P(MetricFolders, EveryMetricsCounterGroupsHoldItsEventsOnOnePmu) {
    char* names = nullptr;
    ASSERT_EQ(api().names(arg_.c_str(), nullptr, &names), 0);
    Freed freed{names};
    std::vector<std::string> all = lines(names);
    // These pointers lead into the strings of all, which must neither change nor go out of scope
    // while asked is in use.
    std::vector<const char*> asked;
    for (const std::string& n : all) {
        asked.push_back(n.c_str());
    }
    const auto n = static_cast<unsigned int>(asked.size());
    std::vector<ORZU_METRIC_EXPANSION*> x(n);
    std::vector<int> statuses(n);
    const ORZU_METRIC_INPUT given[] = {{"#core_wide", 1}};
    // Two levels of result: the return value covers the call, and statuses[i] covers metric i.
    // Both have to be 0 before x[i] may be read.
    ASSERT_EQ(
        api().expand_given(arg_.c_str(), asked.data(), n, ORZU_METRIC_SMT_ON, given, 1, x.data(), statuses.data()), 0);
    for (unsigned int i = 0; i < n; ++i) {
        Freed freed_x{x[i]};
        ASSERT_EQ(statuses[i], 0) << all[i];
        // Counts how many times the counter groups hold each event. The check after the loop wants
        // exactly 1: an event that was left out shows 0, and one placed in two groups shows 2.
        std::vector<int> seen(x[i]->event_count, 0);
        for (uint32_t g = 0; g < x[i]->counter_group_count; ++g) {
            const ORZU_METRIC_COUNTER_GROUP& group = x[i]->counter_groups[g];
            EXPECT_GT(group.event_count, 0u);
            // An ungrouped entry stands for a single event counted by itself, so only a real group
            // may have more than one member.
            EXPECT_TRUE(group.grouped != 0 || group.event_count == 1) << all[i];
            for (uint32_t k = 0; k < group.event_count; ++k) {
                // As with the metric groups, the members are indexes into the expansion's event
                // list.
                const ORZU_METRIC_EVENT& e = x[i]->events[group.events[k]];
                ++seen[group.events[k]];
                EXPECT_STREQ(e.pmu, group.pmu) << all[i] << " " << e.identifier;
                EXPECT_FALSE(group.grouped != 0 && std::strcmp(e.pmu, "tool") == 0) << all[i] << " " << e.identifier;
            }
        }
        for (uint32_t e = 0; e < x[i]->event_count; ++e) {
            EXPECT_EQ(seen[e], 1) << all[i] << " " << x[i]->events[e].identifier;
        }
    }
}

// The folder becomes the last part of the test's name, as in Folders/MetricFolders.NAME/skylakex.
// GoogleTest wants such names unique and made of letters, digits and underscores, so a new entry
// must keep to that.
INSTANTIATE_TEST_SUITE_P(Folders, MetricFolders,
                         ::testing::Values(kSkx, kAdl, Processor{"sapphirerapids", 0x806F8},
                                           Processor{"haswellx", 0x306F2}, Processor{"icelake", 0x706E5},
                                           Processor{"amdzen4", 0xA10F11}),
                         [](const auto& info) { return std::string(info.param.folder); });

// The int parameter goes unused, because these tests are written with TEST_F and run once each.
// They use the first plug-in alone, so that is the only one SetUp checks.
class Metrics : public WithPlugins<int> {
protected:
    void SetUp() override { ASSERT_NE((*plugins_)[0].module, nullptr) << test_module::error(); }
    MetricsApi api() const { return MetricsApi((*plugins_)[0]); }
    // Both strings are built anew for each test by these initialisers, before SetUp runs.
    WideString skx_ = argument_for(kSkx);
    WideString adl_ = argument_for(kAdl);
};

TEST_F(Metrics, FieldsAreTheFilesAndTheScaleIsTakenApart) {
    ORZU_METRIC_INFO info;
    // Asked for in capitals, while the name comes back as "tma_retiring": the look-up ignores case
    // and the answer has the catalogue's spelling.
    ASSERT_EQ(api().info(skx_.c_str(), "TMA_RETIRING", &info), 0);
    EXPECT_STREQ(info.name, "tma_retiring");
    EXPECT_STREQ(info.pmu, "");
    EXPECT_STREQ(info.expression, "UOPS_RETIRED.RETIRE_SLOTS / tma_info_thread_slots");
    EXPECT_STREQ(info.groups, "BvUW;TmaL1;TopdownL1;tma_L1_group");
    // The scale text is kept whole and also split: "100%" gives the factor 100 and the unit "%".
    EXPECT_STREQ(info.scale_unit, "100%");
    EXPECT_STREQ(info.unit, "%");
    EXPECT_EQ(info.scale, 100);
    EXPECT_STREQ(info.threshold, "tma_retiring > 0.7 | tma_heavy_operations > 0.1");
    EXPECT_STREQ(info.no_group, "TopdownL1");
    EXPECT_STREQ(info.constraint, "");
    // Hybrid folders: the second metric of a name is cpu_atom's.
    ASSERT_EQ(api().info(adl_.c_str(), "cpu_atom/tma_retiring", &info), 0);
    EXPECT_STREQ(info.pmu, "cpu_atom");
    ASSERT_EQ(api().info(adl_.c_str(), "cpu_core/tma_retiring", &info), 0);
    EXPECT_STREQ(info.pmu, "cpu_core");
    // An uncore unit's metric: its PMU as perf names it, found by it.
    ASSERT_EQ(api().info(skx_.c_str(), "power_channel_ppd", &info), 0);
    EXPECT_STREQ(info.pmu, "uncore_imc");
    ASSERT_EQ(api().info(skx_.c_str(), "uncore_iio/llc_misses.pcie_read", &info), 0);
    EXPECT_STREQ(info.pmu, "uncore_iio");
}

TEST_F(Metrics, ListsOfAGroupAndOfGroups) {
    char* text = nullptr;
    // The group is given in lower case, although its name is TopdownL1, so groups are matched
    // without regard to case as well.
    ASSERT_EQ(api().names(skx_.c_str(), "topdownl1", &text), 0);
    Freed freed{text};
    // An exact comparison, so a further metric in the group or another order fails it.
    EXPECT_EQ(lines(text), (std::vector<std::string>{"tma_backend_bound", "tma_bad_speculation", "tma_frontend_bound",
                                                     "tma_retiring"}));
    char* hybrid = nullptr;
    ASSERT_EQ(api().names(adl_.c_str(), "TopdownL1", &hybrid), 0);
    Freed freed_hybrid{hybrid};
    const auto adl = lines(hybrid);
    // cpu_atom's comes first in the file.
    EXPECT_NE(std::find(adl.begin(), adl.end(), "tma_retiring"), adl.end());
    // The second metric of a name is listed with its PMU in front, since the bare name already
    // belongs to the first one.
    EXPECT_NE(std::find(adl.begin(), adl.end(), "cpu_core/tma_retiring"), adl.end());
    char* groups = nullptr;
    ASSERT_EQ(api().groups(skx_.c_str(), &groups), 0);
    Freed freed_groups{groups};
    const auto all = lines(groups);
    // Each line of the group list is a name, a tab and a description.
    EXPECT_NE(std::find(all.begin(), all.end(), "TopdownL1\tMetrics for top-down breakdown at level 1"), all.end());
    char* none = nullptr;
    // An unknown group is an error and not an empty list, and the out pointer is left null, so
    // there is nothing to free.
    EXPECT_EQ(api().names(skx_.c_str(), "NoSuchGroup", &none), EVDB_STATUS_NO_SUCH_METRIC);
    EXPECT_EQ(none, nullptr);
}

// The name asked for may be a group that brings in several metrics; metric says which of them has
// its grouped flag compared.
struct GroupingCase {
    const char* asked;
    unsigned int flags;
    const char* metric;
    uint32_t grouped;
};

TEST_F(Metrics, ExpansionsGroupAsPerfDoes) {
    // The same metric can be grouped or not depending on how it was asked for. tma_retiring has
    // TopdownL1 as its no_group value, so asking for TopdownL1 gives 0, while asking for
    // tma_L1_group or for the metric itself gives 1. For tma_dtlb_load the NMI watchdog flag alone
    // turns 1 into 0.
    const GroupingCase cases[] = {
        {"tma_retiring", 0, "tma_retiring", 1},
        {"TopdownL1", 0, "tma_retiring", 0},  // its MetricgroupNoGroup
        {"tma_L1_group", 0, "tma_retiring", 1},
        {"tma_dtlb_load", 0, "tma_dtlb_load", 1},  // NO_GROUP_EVENTS_NMI
        {"tma_dtlb_load", ORZU_METRIC_NMI_WATCHDOG, "tma_dtlb_load", 0},
    };
    for (const GroupingCase& c : cases) {
        ORZU_METRIC_EXPANSION* x = nullptr;
        ASSERT_EQ(api().expand(skx_.c_str(), c.asked, c.flags, &x), 0) << c.asked;
        Freed freed{x};
        // Without this flag a metric absent from the expansion would pass, because the comparison
        // in the loop would never run.
        bool seen = false;
        for (uint32_t g = 0; g < x->group_count; ++g) {
            if (std::strcmp(x->groups[g].metric, c.metric) == 0) {
                seen = true;
                EXPECT_EQ(x->groups[g].grouped, c.grouped) << c.asked << " " << c.flags;
            }
        }
        EXPECT_TRUE(seen) << c.asked;
    }
}

TEST_F(Metrics, AnExpansionNamesEachEventOnceWithTheMetricsItGoesThrough) {
    ORZU_METRIC_EXPANSION* x = nullptr;
    ASSERT_EQ(api().expand(skx_.c_str(), "tma_dtlb_load", 0, &x), 0);
    Freed freed{x};
    // The metric refers to tma_info_thread_clks, yet there is one group: the events of a metric it
    // goes through join the group of the metric asked for.
    ASSERT_EQ(x->group_count, 1u);
    std::vector<std::string> specs;
    for (uint32_t i = 0; i < x->event_count; ++i) {
        specs.emplace_back(x->events[i].specification);
    }
    EXPECT_EQ(specs, (std::vector<std::string>{"DTLB_LOAD_MISSES.STLB_HIT:cmask=1", "DTLB_LOAD_MISSES.WALK_ACTIVE",
                                               "CYCLE_ACTIVITY.CYCLES_MEM_ANY", "CYCLE_ACTIVITY.CYCLES_L1D_MISS",
                                               "CPU_CLK_UNHALTED.THREAD"}));
    // One event has three spellings. The identifier puts '@' where perf writes '/', perf's own
    // form keeps the slashes, and the specification drops the "cpu" PMU and sets the modifier off
    // with ':', as in DTLB_LOAD_MISSES.STLB_HIT:cmask=1.
    EXPECT_STREQ(x->events[0].identifier, "cpu@DTLB_LOAD_MISSES.STLB_HIT,cmask=1@");
    EXPECT_STREQ(x->events[0].perf, "cpu/DTLB_LOAD_MISSES.STLB_HIT,cmask=1/");
    EXPECT_STREQ(x->events[0].pmu, "cpu");
    ASSERT_EQ(x->groups[0].metric_count, 1u);
    EXPECT_STREQ(x->groups[0].metrics[0], "tma_info_thread_clks");
    EXPECT_EQ(x->groups[0].event_count, 5u);

    // An uncore event with a filter, and one with perf's :k.
    ORZU_METRIC_EXPANSION* y = nullptr;
    ASSERT_EQ(api().expand(skx_.c_str(), "tma_info_system_kernel_cpi", 0, &y), 0);
    Freed freed_y{y};
    ASSERT_EQ(y->event_count, 2u);
    // perf's k modifier, which counts in the kernel only, becomes os=yes in the specification.
    EXPECT_STREQ(y->events[0].specification, "CPU_CLK_UNHALTED.THREAD_P:os=yes");
    ORZU_METRIC_EXPANSION* z = nullptr;
    ASSERT_EQ(api().expand(skx_.c_str(), "llc_data_read_demand_plus_prefetch_miss_latency", 0, &z), 0);
    Freed freed_z{z};
    ASSERT_GE(z->event_count, 1u);
    EXPECT_STREQ(z->events[0].pmu, "uncore_cha");
    // rfind() with position 0 can match only at the start, so this is a prefix test that leaves
    // the filter's value open. Unlike a core event's, this specification begins with its PMU.
    EXPECT_EQ(std::string(z->events[0].specification).rfind("uncore_cha/UNC_CHA_TOR_OCCUPANCY.IA_MISS:filter0=", 0), 0u)
        << z->events[0].specification;
}

// A hybrid folder's bare name is the first metric of that name, as the
// lists show it; the other core type's is asked for as PMU/NAME. Expanding
// every listed name so counts each metric once.
TEST_F(Metrics, AHybridBareNameExpandsTheFirstMetricOfThatName) {
    // metric is the name that the group reports, which is not always the one asked for:
    // "cpu_atom/tma_retiring" is reported as plain "tma_retiring", whereas "cpu_core/tma_retiring"
    // keeps its prefix.
    const struct {
        const char* asked;
        const char* metric;
        const char* pmu;
    } cases[] = {
        {"tma_retiring", "tma_retiring", "cpu_atom"},
        {"cpu_atom/tma_retiring", "tma_retiring", "cpu_atom"},
        {"cpu_core/tma_retiring", "cpu_core/tma_retiring", "cpu_core"},
    };
    for (const auto& c : cases) {
        ORZU_METRIC_EXPANSION* x = nullptr;
        ASSERT_EQ(api().expand(adl_.c_str(), c.asked, 0, &x), 0) << c.asked;
        Freed freed{x};
        // One group shows that a bare name does not bring in the metrics of both core types.
        ASSERT_EQ(x->group_count, 1u) << c.asked;
        EXPECT_STREQ(x->groups[0].metric, c.metric) << c.asked;
        ASSERT_GT(x->event_count, 0u);
        for (uint32_t i = 0; i < x->event_count; ++i) {
            EXPECT_STREQ(x->events[i].pmu, c.pmu) << c.asked << " " << x->events[i].identifier;
        }
    }
}

TEST_F(Metrics, ValuesAreComputedFromTheCountsGiven) {
    const ORZU_METRIC_INPUT counts[] = {{"UOPS_RETIRED.RETIRE_SLOTS", 2000}, {"CPU_CLK_UNHALTED.THREAD", 1000}};
    // Its core clocks are the thread's with SMT off.
    const ORZU_METRIC_INPUT machine[] = {{"#core_wide", 1}, {"#smt_on", 0}};
    double value = 0;
    char* message = nullptr;
    ASSERT_EQ(api().compute(skx_.c_str(), "tma_retiring", counts, 2, machine, 2, &value, &message), 0);
    // Success leaves the message null, so nothing needs freeing before the variable is used again.
    EXPECT_EQ(message, nullptr);
    EXPECT_DOUBLE_EQ(value, 0.5);  // 2000 / (4 * 1000)
    // A missing count is named; so are constants.
    ASSERT_EQ(api().compute(skx_.c_str(), "tma_retiring", counts, 1, machine, 2, &value, &message),
              EVDB_STATUS_MISSING_INPUT);
    Freed freed{message};
    EXPECT_STREQ(message, "tma_retiring needs CPU_CLK_UNHALTED.THREAD");
    char* both = nullptr;
    ASSERT_EQ(api().compute(skx_.c_str(), "tma_retiring", counts, 1, nullptr, 0, &value, &both),
              EVDB_STATUS_MISSING_INPUT);
    Freed freed_both{both};
    // Here both a count and a constant are missing. Only the presence of the constant is checked,
    // so the order and wording of the message stay free.
    EXPECT_NE(std::string(both).find("#core_wide"), std::string::npos) << both;
    char* constant = nullptr;
    ASSERT_EQ(api().compute(skx_.c_str(), "tma_info_system_cpu_utilization", nullptr, 0, nullptr, 0, &value, &constant),
              EVDB_STATUS_MISSING_INPUT);
    Freed freed_constant{constant};
    EXPECT_NE(std::string(constant).find("#num_cpus_online"), std::string::npos) << constant;
    // Constants are given with or without '#', #smt_on in any case.
    const ORZU_METRIC_INPUT smt[] = {{"#SMT_on", 1}, {"num_cpus_online", 4}};
    const ORZU_METRIC_INPUT ticks[] = {{"CPU_CLK_UNHALTED.REF_TSC", 400}, {"TSC", 100}};
    char* why = nullptr;
    const int status = api().compute(skx_.c_str(), "tma_info_system_cpu_utilization", ticks, 2, smt, 2, &value, &why);
    // The guard comes before the assertion, so the message is freed even when the status makes the
    // test return early.
    Freed freed_why{why};
    ASSERT_EQ(status, 0) << why;
    // The inputs 400, 100 and 4 give 400 / 100 / 4 = 1.
    EXPECT_DOUBLE_EQ(value, 1);
}

// status and verdict are what the call reports for the one metric; the call itself is expected to
// return 0 in every case, even for a metric that does not exist.
struct ThresholdCase {
    const char* metric;
    std::vector<ORZU_METRIC_INPUT> counts;
    int status;
    unsigned int verdict;
    const char* message;  // "" for none
};

// tma_retiring's threshold is "tma_retiring > 0.7 | tma_heavy_operations >
// 0.1", over 4 slots a cycle with SMT off.
TEST_F(Metrics, ThresholdsGiveVerdictsAsPerfColoursThem) {
    // In the first case 3200 / (4 * 1000) = 0.8 is over 0.7, which settles the '|' without the
    // counts for tma_heavy_operations. In the second and third the value is 0.5, so the right-hand
    // side decides: with its counts the verdict is under, and without them the two missing events
    // are named and there is no verdict.
    const ThresholdCase cases[] = {
        {"tma_retiring",
         {{"UOPS_RETIRED.RETIRE_SLOTS", 3200}, {"CPU_CLK_UNHALTED.THREAD", 1000}},
         0,
         ORZU_METRIC_OVER,
         ""},
        {"tma_retiring",
         {{"UOPS_RETIRED.RETIRE_SLOTS", 2000},
          {"CPU_CLK_UNHALTED.THREAD", 1000},
          {"UOPS_RETIRED.MACRO_FUSED", 0},
          {"INST_RETIRED.ANY", 2000}},
         0,
         ORZU_METRIC_UNDER,
         ""},
        {"tma_retiring",
         {{"UOPS_RETIRED.RETIRE_SLOTS", 2000}, {"CPU_CLK_UNHALTED.THREAD", 1000}},
         EVDB_STATUS_MISSING_INPUT,
         ORZU_METRIC_NO_VERDICT,
         "tma_retiring needs UOPS_RETIRED.MACRO_FUSED, INST_RETIRED.ANY"},
        // A value of NaN (no cycles) gives no verdict.
        {"tma_retiring",
         {{"UOPS_RETIRED.RETIRE_SLOTS", 2000},
          {"CPU_CLK_UNHALTED.THREAD", 0},
          {"UOPS_RETIRED.MACRO_FUSED", 0},
          {"INST_RETIRED.ANY", 0}},
         0,
         ORZU_METRIC_NO_VERDICT,
         ""},
        {"tma_info_thread_slots", {}, 0, ORZU_METRIC_NO_VERDICT, ""},
        {"no_such_metric", {}, EVDB_STATUS_NO_SUCH_METRIC, ORZU_METRIC_NO_VERDICT, ""},
    };
    const ORZU_METRIC_INPUT machine[] = {{"#core_wide", 1}, {"#smt_on", 0}};
    for (const ThresholdCase& c : cases) {
        // Neither variable starts at 0, so a status that the call failed to write cannot be taken
        // for success.
        unsigned int verdict = 99;
        int status = -1;
        char* message = nullptr;
        // The entry point takes arrays; the address of a single name, verdict and status serves as
        // an array of length 1.
        ASSERT_EQ(api().thresholds(skx_.c_str(), &c.metric, 1, c.counts.data(),
                                   static_cast<unsigned int>(c.counts.size()), machine, 2, &verdict, &status, &message),
                  0);
        Freed freed{message};
        EXPECT_EQ(status, c.status) << c.metric << " " << (message != nullptr ? message : "");
        EXPECT_EQ(verdict, c.verdict) << c.metric;
        // A null message counts as "", which lets the table write "" where none is expected.
        EXPECT_EQ(message == nullptr ? "" : std::string(message), c.message);
    }
}

// Keeps the expansion's order, so comparing the result with a list checks the order of the events
// as well as their names.
std::vector<std::string> identifiers(const ORZU_METRIC_EXPANSION& x) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < x.event_count; ++i) {
        out.emplace_back(x.events[i].identifier);
    }
    return out;
}

// The threshold's events on request; an event declared absent takes the
// has_event() branch without it.
TEST_F(Metrics, ExpansionsTakeThresholdEventsAndAbsentEvents) {
    struct Case {
        const char* metric;
        unsigned int flags;
        std::vector<ORZU_METRIC_INPUT> constants;
        std::vector<std::string> events;
    };
    // For tma_retiring the flag adds the two events of the threshold after the metric's own two.
    // For tsx_transactional_cycles, has_event(cycles-t) given as 1 has the same result as leaving
    // it out, and 0 leaves no events at all, which is still a success.
    const Case cases[] = {
        {"tma_retiring", 0, {{"#core_wide", 1}}, {"UOPS_RETIRED.RETIRE_SLOTS", "CPU_CLK_UNHALTED.THREAD"}},
        {"tma_retiring",
         ORZU_METRIC_THRESHOLDS,
         {{"#core_wide", 1}},
         {"UOPS_RETIRED.RETIRE_SLOTS", "CPU_CLK_UNHALTED.THREAD", "UOPS_RETIRED.MACRO_FUSED", "INST_RETIRED.ANY"}},
        {"tsx_transactional_cycles", 0, {}, {"cycles-t", "cycles"}},
        {"tsx_transactional_cycles", 0, {{"has_event(cycles-t)", 0}}, {}},
        {"tsx_transactional_cycles", 0, {{"has_event(cycles-t)", 1}}, {"cycles-t", "cycles"}},
    };
    for (const Case& c : cases) {
        ORZU_METRIC_EXPANSION* x = nullptr;
        int status = -1;
        // Some cases have no constants, so data() may be null there. That is accepted because the
        // count passed with it is 0.
        ASSERT_EQ(api().expand_given(skx_.c_str(), &c.metric, 1, c.flags, c.constants.data(),
                                     static_cast<unsigned int>(c.constants.size()), &x, &status),
                  0);
        ASSERT_EQ(status, 0) << c.metric;
        Freed freed{x};
        EXPECT_EQ(identifiers(*x), c.events) << c.metric << " flags " << c.flags;
    }
}

// Every metric of a folder in one call, hybrid ones of either PMU among
// them, as each alone gives it: the values shared between metrics are
// those of each metric's own PMU.
TEST_F(Metrics, ManyMetricsInOneCallAreEachAsAlone) {
    const MetricsApi m = api();
    // Adds up over both folders how many metrics got a value, for the check after the loop.
    int computed = 0;
    for (const WideString* arg : {&skx_, &adl_}) {
        char* text = nullptr;
        ASSERT_EQ(m.names(arg->c_str(), nullptr, &text), 0);
        Freed freed{text};
        std::vector<std::string> names = lines(text);
        // The order of these two matters: the check at the end of the loop body finds the unknown
        // metric at n - 2. Both are added before asked is filled, since a growing vector could
        // leave its pointers dangling.
        names.push_back("no_such_metric");
        names.push_back("cpu_atom/tma_retiring");
        std::vector<const char*> asked;
        for (const std::string& n : names) {
            asked.push_back(n.c_str());
        }
        // Counts for some metrics and not for others; the constants of one
        // SMT state.
        std::vector<ORZU_METRIC_INPUT> counts;
        const char* events[] = {"UOPS_RETIRED.RETIRE_SLOTS",
                                "CPU_CLK_UNHALTED.THREAD",
                                "INST_RETIRED.ANY",
                                "TOPDOWN.SLOTS",
                                "CPU_CLK_UNHALTED.CORE",
                                "TSC",
                                "duration_time"};
        for (size_t i = 0; i < std::size(events); ++i) {
            // Gives each event a different count, 1000 for the first up to 7000 for the seventh,
            // so a value worked out from the wrong event is likely to differ.
            counts.push_back({events[i], 1000.0 * static_cast<double>(i + 1)});
        }
        const ORZU_METRIC_INPUT machine[] = {{"#smt_on", 1}, {"#core_wide", 1}};
        const auto n = static_cast<unsigned int>(asked.size());
        std::vector<double> values(n);
        std::vector<int> statuses(n);
        std::vector<char*> messages(n);
        ASSERT_EQ(m.compute_many(arg->c_str(), asked.data(), n, counts.data(), static_cast<unsigned int>(counts.size()),
                                 machine, 2, values.data(), statuses.data(), messages.data()),
                  0);
        for (unsigned int i = 0; i < n; ++i) {
            SCOPED_TRACE(names[i]);
            // Each message is a block of its own, so each is freed separately; the arrays that
            // hold the pointers belong to the test.
            Freed many{messages[i]};
            double value = 0;
            char* message = nullptr;
            const int status = m.compute(arg->c_str(), asked[i], counts.data(),
                                         static_cast<unsigned int>(counts.size()), machine, 2, &value, &message);
            Freed alone{message};
            EXPECT_EQ(statuses[i], status);
            // Both messages must be null or neither, which is checked first because the text can
            // be compared only when both exist.
            EXPECT_EQ(messages[i] == nullptr, message == nullptr);
            if (message != nullptr && messages[i] != nullptr) {
                EXPECT_STREQ(messages[i], message);
            }
            if (status == 0) {
                ++computed;
                // The values must match exactly, with no tolerance. NaN never equals itself, so
                // two NaN results need the second half of the condition to count as the same.
                EXPECT_TRUE(values[i] == value || (std::isnan(value) && std::isnan(values[i])));
            }
        }
        EXPECT_EQ(statuses[n - 2], EVDB_STATUS_NO_SUCH_METRIC);
    }
    // If every metric failed with the same status both ways, the comparisons above would all pass;
    // this makes sure that some values were really compared.
    EXPECT_GT(computed, 3);
    // Bad input: a status, and no message to free.
    const char* one[] = {"tma_retiring"};
    const char* nameless_metric[] = {nullptr};
    const ORZU_METRIC_INPUT nameless[] = {{nullptr, 1}};
    double value = 0;
    int status = 0;
    char* message = nullptr;
    // Each of these calls spoils one thing and leaves the rest valid: a null array with a length
    // of 1, a missing output array, or a null name inside an array.
    EXPECT_EQ(m.compute_many(skx_.c_str(), nullptr, 1, nullptr, 0, nullptr, 0, &value, &status, &message),
              STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.compute_many(skx_.c_str(), one, 1, nullptr, 0, nullptr, 0, nullptr, &status, &message),
              STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.compute_many(skx_.c_str(), one, 1, nullptr, 0, nullptr, 0, &value, nullptr, &message),
              STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.compute_many(skx_.c_str(), one, 1, nullptr, 0, nullptr, 0, &value, &status, nullptr),
              STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.compute_many(skx_.c_str(), nameless_metric, 1, nullptr, 0, nullptr, 0, &value, &status, &message),
              STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.compute_many(skx_.c_str(), one, 1, nameless, 1, nullptr, 0, &value, &status, &message),
              STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.compute_many(skx_.c_str(), one, 1, nullptr, 1, nullptr, 0, &value, &status, &message),
              STATUS_INVALID_ARGUMENT);
    // With no metrics asked for, every array may be null and the call succeeds.
    EXPECT_EQ(m.compute_many(skx_.c_str(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
}

// An expansion as text, every field of its events and groups.
// The counter groups as perf's event list writes them: "{a,b} c".
std::string counter_groups(const ORZU_METRIC_EXPANSION& x) {
    std::string out;
    for (uint32_t g = 0; g < x.counter_group_count; ++g) {
        const ORZU_METRIC_COUNTER_GROUP& group = x.counter_groups[g];
        std::string members;
        for (uint32_t i = 0; i < group.event_count; ++i) {
            // The comma goes before every member but the first, and the stored index is turned
            // into perf's spelling through the event list.
            members += (members.empty() ? "" : ",") + std::string(x.events[group.events[i]].perf);
        }
        // Braces mark only entries flagged as grouped, so a tool event shows up bare, as in "{a,b}
        // duration_time".
        out += (out.empty() ? "" : " ") + (group.grouped != 0 ? "{" + members + "}" : members);
    }
    return out;
}

// groups is the whole expected text, so a case fixes the order of the groups and of the events in
// them as well as the split.
struct CounterGroupCase {
    const char* asked;
    unsigned int flags;
    std::vector<ORZU_METRIC_INPUT> constants;
    const char* groups;
};

// Per PMU, tool events outside, the branches that the constants rule out
// pruned, and no group beyond Skylake-SP's four general counters.
TEST_F(Metrics, CounterGroupsAreFormedAsPerfFormsThem) {
    // With #core_wide 1 the SMT flag chooses between the _ANY events and the plain ones, four in
    // either case. With #core_wide 0 there are six: CPU_CLK_UNHALTED.THREAD has a fixed counter,
    // four others fill the general ones, and CPU_CLK_UNHALTED.REF_XCLK is left for a second group.
    // In the last case duration_time stands outside the braces.
    const CounterGroupCase cases[] = {
        {"tma_bad_speculation",
         ORZU_METRIC_SMT_ON,
         {{"#core_wide", 1}},
         "{cpu/UOPS_ISSUED.ANY/,cpu/UOPS_RETIRED.RETIRE_SLOTS/,cpu/INT_MISC.RECOVERY_CYCLES_ANY/,"
         "cpu/CPU_CLK_UNHALTED.THREAD_ANY/}"},
        {"tma_bad_speculation",
         0,
         {{"#core_wide", 1}},
         "{cpu/UOPS_ISSUED.ANY/,cpu/UOPS_RETIRED.RETIRE_SLOTS/,cpu/INT_MISC.RECOVERY_CYCLES/,"
         "cpu/CPU_CLK_UNHALTED.THREAD/}"},
        {"tma_bad_speculation",
         ORZU_METRIC_SMT_ON,
         {{"#core_wide", 0}},
         "{cpu/UOPS_ISSUED.ANY/,cpu/UOPS_RETIRED.RETIRE_SLOTS/,cpu/INT_MISC.RECOVERY_CYCLES_ANY/,"
         "cpu/CPU_CLK_UNHALTED.THREAD/,cpu/CPU_CLK_UNHALTED.ONE_THREAD_ACTIVE/} {cpu/CPU_CLK_UNHALTED.REF_XCLK/}"},
        {"tma_info_system_dram_bw_use",
         0,
         {},
         "{uncore_imc/UNC_M_CAS_COUNT.RD/,uncore_imc/UNC_M_CAS_COUNT.WR/} duration_time"},
    };
    for (const CounterGroupCase& c : cases) {
        ORZU_METRIC_EXPANSION* x = nullptr;
        int status = -1;
        ASSERT_EQ(api().expand_given(skx_.c_str(), &c.asked, 1, c.flags, c.constants.data(),
                                     static_cast<unsigned int>(c.constants.size()), &x, &status),
                  0);
        ASSERT_EQ(status, 0) << c.asked;
        Freed freed{x};
        EXPECT_EQ(counter_groups(*x), c.groups) << c.asked << " flags " << c.flags;
    }
}

// A group that fits the counter count but not the counters that its events
// may use (Sapphire Rapids' MEM_LOAD_* count on counters 0-3 alone) is split
// as the scheduler plans it.
TEST_F(Metrics, CounterGroupsAreSplitWhereTheSchedulerFindsNoRoom) {
    const WideString spr = argument_for(Processor{"sapphirerapids", 0x806F8});
    const char* name = "tma_contested_accesses";
    const ORZU_METRIC_INPUT given[] = {{"#core_wide", 1}};
    ORZU_METRIC_EXPANSION* x = nullptr;
    int status = -1;
    ASSERT_EQ(api().expand_given(spr.c_str(), &name, 1, ORZU_METRIC_SMT_ON, given, 1, &x, &status), 0);
    ASSERT_EQ(status, 0);
    Freed freed{x};
    // Two of the four MEM_LOAD_* events stay in the first group and the other two move to a
    // second. msr/tsc/ forms a group by itself because its PMU differs, and duration_time stays
    // outside any group.
    EXPECT_EQ(counter_groups(*x),
              "{cpu/CPU_CLK_UNHALTED.THREAD/,cpu/CPU_CLK_UNHALTED.REF_TSC/,cpu/MEM_LOAD_L3_HIT_RETIRED.XSNP_FWD/,"
              "cpu/OCR.DEMAND_DATA_RD.L3_HIT.SNOOP_HITM/,cpu/OCR.DEMAND_DATA_RD.L3_HIT.SNOOP_HIT_WITH_FWD/,"
              "cpu/MEM_LOAD_L3_HIT_RETIRED.XSNP_MISS/} {cpu/MEM_LOAD_RETIRED.FB_HIT/,cpu/MEM_LOAD_RETIRED.L1_MISS/} "
              "{msr/tsc/} duration_time");
}

// Turns everything that the test below compares into one string, so that a mismatch prints both
// expansions in full. Group members appear as indexes, which means that equal text also requires
// the events to be in the same order.
std::string shown(const ORZU_METRIC_EXPANSION& x) {
    std::ostringstream out;
    for (uint32_t i = 0; i < x.event_count; ++i) {
        const ORZU_METRIC_EVENT& e = x.events[i];
        out << e.identifier << '|' << e.pmu << '|' << e.specification << '|' << e.perf << '|' << e.source << '\n';
    }
    for (uint32_t g = 0; g < x.group_count; ++g) {
        const ORZU_METRIC_GROUP& group = x.groups[g];
        out << group.metric << " grouped=" << group.grouped << " events";
        for (uint32_t i = 0; i < group.event_count; ++i) {
            out << ' ' << group.events[i];
        }
        out << " metrics";
        for (uint32_t i = 0; i < group.metric_count; ++i) {
            out << ' ' << group.metrics[i];
        }
        out << '\n';
    }
    out << counter_groups(x) << '\n';
    return out.str();
}

// Every metric of a folder, groups and "all" expanded in one call, hybrid
// metrics of either PMU among them, as each alone: the metrics evaluated
// once for all give each the events of its own PMU and SMT state.
TEST_F(Metrics, ManyExpansionsInOneCallAreEachAsAlone) {
    const MetricsApi m = api();
    for (const WideString* arg : {&skx_, &adl_}) {
        char* text = nullptr;
        ASSERT_EQ(m.names(arg->c_str(), nullptr, &text), 0);
        Freed freed{text};
        std::vector<std::string> names = lines(text);
        // Besides the listed names these cover an unknown metric, a group, a name with its PMU,
        // "all" and a name in capitals. There are five of them with the unknown one first, which
        // is why it is looked for at n - 5 below; a further name here moves that index.
        for (const char* more : {"no_such_metric", "TopdownL1", "cpu_atom/tma_retiring", "all", "TMA_RETIRING"}) {
            names.emplace_back(more);
        }
        std::vector<const char*> asked;
        for (const std::string& n : names) {
            asked.push_back(n.c_str());
        }
        const auto n = static_cast<unsigned int>(asked.size());
        // One pass for each set of flags, with fresh result arrays each time, as the guards in the
        // inner loop have freed the expansions of the pass before.
        for (unsigned int flags : {0u, ORZU_METRIC_SMT_ON | ORZU_METRIC_NMI_WATCHDOG, ORZU_METRIC_ANY_SMT}) {
            std::vector<ORZU_METRIC_EXPANSION*> many(n);
            std::vector<int> statuses(n);
            ASSERT_EQ(m.expand_many(arg->c_str(), asked.data(), n, flags, many.data(), statuses.data()), 0);
            for (unsigned int i = 0; i < n; ++i) {
                SCOPED_TRACE(names[i] + " flags " + std::to_string(flags));
                Freed freed_many{many[i]};
                ORZU_METRIC_EXPANSION* alone = nullptr;
                const int status = m.expand(arg->c_str(), asked[i], flags, &alone);
                Freed freed_alone{alone};
                ASSERT_EQ(statuses[i], status);
                // This has to be fatal: the next step tests only alone for null and then
                // dereferences both pointers.
                ASSERT_EQ(many[i] == nullptr, alone == nullptr);
                if (alone != nullptr) {
                    EXPECT_EQ(shown(*many[i]), shown(*alone));
                }
            }
            EXPECT_EQ(statuses[n - 5], EVDB_STATUS_NO_SUCH_METRIC);
            EXPECT_EQ(many[n - 5], nullptr);
        }
    }
    // Bad input: a status, and nothing to free.
    const char* one[] = {"tma_retiring"};
    const char* nameless[] = {nullptr};
    ORZU_METRIC_EXPANSION* x = nullptr;
    int status = 0;
    // One argument is spoilt per call. The null check on x after them shows that none of the
    // refused calls stored an expansion.
    EXPECT_EQ(m.expand_many(skx_.c_str(), nullptr, 1, 0, &x, &status), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.expand_many(skx_.c_str(), one, 1, 0, nullptr, &status), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.expand_many(skx_.c_str(), one, 1, 0, &x, nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.expand_many(skx_.c_str(), nameless, 1, 0, &x, &status), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(m.expand_many(skx_.c_str(), nullptr, 0, 0, nullptr, nullptr), 0);
    StderrCapture capture;
    const WideString nowhere = wide("catalogue=" + catalogue_root() + "/no-such-root;cpu=0x50654");
    // A catalogue root that does not exist fails the call as a whole, through the return value and
    // not just through the metric's own status.
    EXPECT_EQ(m.expand_many(nowhere.c_str(), one, 1, 0, &x, &status), EVDB_STATUS_NO_CATALOGUE);
    EXPECT_EQ(x, nullptr);
}

// Separates two kinds of refusal: a call made wrongly, with a null pointer or a null name, is an
// invalid argument, while a well-formed call with a name that matches nothing reports that there
// is no such metric.
TEST_F(Metrics, BadInputGetsAStatus) {
    const MetricsApi m = api();
    char* text = nullptr;
    ORZU_METRIC_INFO info;
    ORZU_METRIC_EXPANSION* x = nullptr;
    double value = 0;
    const ORZU_METRIC_INPUT nameless[] = {{nullptr, 1}};
    EXPECT_EQ(m.names(skx_.c_str(), nullptr, nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.groups(skx_.c_str(), nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.info(skx_.c_str(), nullptr, &info), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.info(skx_.c_str(), "tma_retiring", nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.expand(skx_.c_str(), nullptr, 0, &x), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.expand(skx_.c_str(), "tma_retiring", 0, nullptr), STATUS_INVALID_ARGUMENT);
    // The first of three ways to spoil the inputs: a null array with a length of 1, then a null
    // name among the counts, then a null name among the machine constants.
    EXPECT_EQ(m.compute(skx_.c_str(), "tma_retiring", nullptr, 1, nullptr, 0, &value, &text), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.compute(skx_.c_str(), "tma_retiring", nameless, 1, nullptr, 0, &value, &text), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.compute(skx_.c_str(), "tma_retiring", nullptr, 0, nameless, 1, &value, &text), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.compute(skx_.c_str(), "tma_retiring", nullptr, 0, nullptr, 0, nullptr, &text), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(m.compute(skx_.c_str(), "tma_retiring", nullptr, 0, nullptr, 0, &value, nullptr),
              STATUS_INVALID_ARGUMENT);
    // Empty names, stray separators and a PMU with no metric after it are ordinary names that
    // match nothing. "all/all" shows that "all" has its special meaning only when it stands alone.
    for (const char* hostile : {"", "/", "cpu_atom/", "no_such_metric", "tma_retiring\\,x", "((((", "all/all"}) {
        EXPECT_EQ(m.info(skx_.c_str(), hostile, &info), EVDB_STATUS_NO_SUCH_METRIC) << hostile;
        EXPECT_EQ(m.expand(skx_.c_str(), hostile, 0, &x), EVDB_STATUS_NO_SUCH_METRIC) << hostile;
        // x, like text below, is shared by all the names, so a pointer stored for any one of them
        // would be noticed here.
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(m.compute(skx_.c_str(), hostile, nullptr, 0, nullptr, 0, &value, &text), EVDB_STATUS_NO_SUCH_METRIC);
        EXPECT_EQ(text, nullptr);
    }
    // Takes in what is written to stderr from here to the end of the test, so the two calls with a
    // missing catalogue root run under it.
    StderrCapture capture;
    const WideString nowhere = wide("catalogue=" + catalogue_root() + "/no-such-root;cpu=0x50654");
    EXPECT_EQ(m.names(nowhere.c_str(), nullptr, &text), EVDB_STATUS_NO_CATALOGUE);
    EXPECT_EQ(m.info(nowhere.c_str(), "tma_retiring", &info), EVDB_STATUS_NO_CATALOGUE);
}

}  // namespace
