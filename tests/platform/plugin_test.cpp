// The plug-in entry points called directly on the real event files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "drv_event.h"
#include "image_bytes.h"
#include "orzu_metrics.h"
#include "orzu_plugin.h"
#include "platform_test_util.h"
#include "stderr_capture.h"
#include "wide.h"

using namespace platform_test;

namespace {

// Drives the plug-in libraries through their exported functions and checks the answers against the
// event files read separately, against register words worked out by hand, and against folders
// spoilt on purpose. Each question carries an argument string naming the catalogue and the
// processor. Encoding takes two steps: set_up takes an array of records, then raw or get_record
// reads the results back by index, on the same thread and before its next set_up. Counter counts,
// and questions with a null argument, depend instead on the processor last given to the picker, so
// those tests pick first.
struct Processor {
    const char* folder;
    uint32_t signature;
};
// GoogleTest finds this by argument-dependent lookup and prints the folder in place of the
// struct's bytes.
void PrintTo(const Processor& p, std::ostream* os) { *os << p.folder; }

// Only the signature goes into the argument, for example "catalogue=ROOT;cpu=0x50654"; the plug-in
// has to find the folder by itself. Eight hex digits and the prefix fit the buffer easily.
WideString argument_for(const Processor& p) {
    char cpu[32];
    std::snprintf(cpu, sizeof cpu, "0x%X", p.signature);
    return wide("catalogue=" + catalogue_root() + ";cpu=" + cpu);
}

// Loads the parameter's event files afresh for each test, while the plug-ins are shared by the
// suite. Tests keep pointers into events_, so it must not change once SetUp is done.
class PluginFiles : public WithPlugins<Processor> {
protected:
    // A fatal failure here makes GoogleTest skip the test's body, so the tests can use the modules
    // without checking them again.
    void SetUp() override {
        for (const auto& p : *plugins_) {
            ASSERT_NE(p.module, nullptr) << test_module::error();
            ASSERT_NE(p.raw, nullptr);
        }
        arg_ = argument_for(GetParam());
        events_ = read_folder(catalogue_root() + "/" + GetParam().folder);
    }
    // The role is used as an index unchecked; it has to be 0, 1 or 2, as role_of gives it.
    const Plugin& plugin(int role) const { return (*plugins_)[role]; }

    WideString arg_;
    std::vector<FileEvent> events_;
};

// Asks two plug-ins about each event: the one of its own role for the text of five fields, and the
// first one for the sample-after value, whatever the event's role.
TEST_P(PluginFiles, EveryEventIsServedByItsOwnDeviceWithTheFilesValues) {
    // The first device answers sample-after values for every event; where
    // both core types have an event of one name, the first one's counts.
    std::map<std::string, const FileEvent*> first_device;
    // Filled before the main loop, since an atom event can come ahead of the core event of the
    // same name in file order.
    for (const auto& e : events_) {
        if (e.role == 0) {
            first_device[e.name] = &e;
        }
    }
    for (const auto& e : events_) {
        SCOPED_TRACE(e.name);
        const Plugin& own = plugin(e.role);
        ASSERT_EQ(own.exists(arg_.c_str(), e.name.c_str()), 0);
        for (const char* key : {"EventCode", "UMask", "BriefDescription", "Counter", "CounterMask"}) {
            // The text belongs to the plug-in: the test reads it and does not free it.
            char* value = nullptr;
            const int status = own.tag(arg_.c_str(), e.name.c_str(), key, &value);
            const auto it = e.fields.find(key);
            if (it == e.fields.end()) {
                // A field that the file leaves out must be reported as missing, not given as an
                // empty text or a default.
                EXPECT_EQ(status, EVDB_STATUS_NO_SUCH_TAG) << key;
            } else {
                ASSERT_EQ(status, 0) << key;
                EXPECT_STREQ(value, it->second.c_str()) << key;
            }
        }
        unsigned int sav = 0;
        ASSERT_EQ(plugin(0).sav(arg_.c_str(), e.name.c_str(), &sav), 0);
        // For an atom event whose name the core has too, the value expected is the core event's,
        // even though the loop is at the atom's. A name that no core event has falls back to the
        // event itself.
        const FileEvent& answering = first_device.count(e.name) ? *first_device[e.name] : e;
        const auto it = answering.fields.find("SampleAfterValue");
        // An event without the field gets the default 2000003; a value in the file is read as
        // decimal.
        EXPECT_EQ(sav, it == answering.fields.end() ? 2000003u : std::stoul(it->second));
    }
}

// The first device's plug-in gives every event's whole description, the
// atom's own under "cpu_atom/NAME" where the core has the name too.
TEST_P(PluginFiles, DescriptionIsTheWholePublicDescriptionOfAnyEvent) {
    // The whole set is needed before the second loop can tell which atom names have to be asked
    // for with the prefix.
    std::set<std::string> core;
    for (const auto& e : events_) {
        if (e.role == 0) {
            core.insert(e.name);
        }
    }
    const Plugin& first = plugin(0);
    ASSERT_NE(first.description, nullptr);
    for (const auto& e : events_) {
        // The prefix is used just for a clash: an atom event with a name of its own is asked for
        // by the bare name, as core and uncore events are.
        const std::string asked = e.role == 1 && core.count(e.name) ? "cpu_atom/" + e.name : e.name;
        SCOPED_TRACE(asked);
        char* text = nullptr;
        // The modifier at the end is there on purpose: the lookup has to cut it off, also after a
        // "cpu_atom/" prefix.
        const int status = first.description(arg_.c_str(), (asked + ":usr=yes").c_str(), &text);
        const auto public_text = e.fields.find("PublicDescription");
        const auto brief = e.fields.find("BriefDescription");
        // With neither description in the file, the status says so and there is no text to
        // compare.
        if (public_text == e.fields.end() && brief == e.fields.end()) {
            EXPECT_EQ(status, EVDB_STATUS_NO_SUCH_TAG);
            continue;
        }
        ASSERT_EQ(status, 0);
        // The public description wins, and the brief one stands in where the file has no other.
        EXPECT_EQ(text, (public_text != e.fields.end() ? public_text : brief)->second);
    }
    char* text = nullptr;
    // An unknown name and a null pointer are told apart by their statuses.
    EXPECT_EQ(first.description(arg_.c_str(), "NO_SUCH.EVENT", &text), EVDB_STATUS_NO_SUCH_EVENT);
    EXPECT_EQ(first.description(arg_.c_str(), nullptr, &text), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(first.description(arg_.c_str(), "X", nullptr), STATUS_INVALID_ARGUMENT);
}

TEST_P(PluginFiles, AllListsEachDevicesEventsOnceAndOtherDevicesDoNotKnowThem) {
    // Bare names by role. This pass must be complete before the next, which looks up core names
    // while it goes through atom events.
    std::set<std::string> own[3];
    for (const auto& e : events_) {
        own[e.role].insert(e.name);
    }
    // An atom event that the core has too is listed as "cpu_atom/NAME",
    // the name under which the first device finds it.
    std::multiset<std::string> expected[3];
    // Multisets keep repeats, so the comparison below fails when a plug-in drops or doubles an
    // entry even though the distinct names agree.
    for (const auto& e : events_) {
        expected[e.role].insert(e.role == 1 && own[0].count(e.name) ? "cpu_atom/" + e.name : e.name);
    }
    for (int role = 0; role < 3; ++role) {
        SCOPED_TRACE(role);
        const auto listed = plugin(role).list(arg_.c_str(), "ALL");
        EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()), expected[role]);
    }
    for (const auto& e : events_) {
        for (int role = 0; role < 3; ++role) {
            // A role is expected to refuse a name only if it has no event of that name itself. A
            // name shared by core and atom is therefore skipped for both.
            if (role != e.role && own[role].count(e.name) == 0) {
                EXPECT_EQ(plugin(role).exists(arg_.c_str(), e.name.c_str()), EVDB_STATUS_NO_SUCH_EVENT)
                    << e.name << " in role " << role;
            }
        }
    }
}

// Checks a chain of subsets for each role: calibration events are among the defaults, and the
// defaults are among all events.
TEST_P(PluginFiles, DefaultAndCalibrationSetsHoldListedEvents) {
    for (int role = 0; role < 3; ++role) {
        const auto all = plugin(role).list(arg_.c_str(), "ALL");
        const std::set<std::string> all_set(all.begin(), all.end());
        const auto defaults = plugin(role).list(arg_.c_str(), "DEFAULT");
        const auto calibration = plugin(role).list(arg_.c_str(), "CALIBRATION");
        const std::set<std::string> default_set(defaults.begin(), defaults.end());
        for (const auto& name : defaults) {
            EXPECT_TRUE(all_set.count(name)) << name;
        }
        for (const auto& name : calibration) {
            EXPECT_TRUE(default_set.count(name)) << name;
        }
        // Non-empty calibration is asked of the core alone, because a processor without atom cores
        // leaves that plug-in's sets empty, and empty sets pass the checks above.
        if (role == 0) {
            EXPECT_FALSE(calibration.empty());
        }
    }
    unsigned int count = 0;
    // An unknown set name is an error of its own and not an empty set.
    EXPECT_EQ(plugin(0).num_events(arg_.c_str(), "SOME", &count), EVDB_STATUS_NO_SUCH_TAG);
}

// The first plug-in is asked about events of every role. The loop follows the sorted file order,
// so the first event seen under a name is the one whose file and deprecation the plug-in must
// report.
TEST_P(PluginFiles, EveryEventTellsItsFileAndDeprecation) {
    std::set<std::string> seen;
    std::set<std::string> deprecated;
    for (const auto& e : events_) {
        if (!seen.insert(e.name).second) {
            continue;  // a bare name finds the first event of that name
        }
        SCOPED_TRACE(e.name);
        ORZU_EVENT_FACTS facts;
        ASSERT_EQ(plugin(0).facts(arg_.c_str(), e.name.c_str(), &facts), 0);
        EXPECT_EQ(std::string(facts.topic), e.topic);
        EXPECT_NE(facts.pmu[0], '\0');
        const auto marked = e.fields.find("Deprecated");
        // A missing field and any value other than "1" both count as not deprecated.
        const bool is_deprecated = marked != e.fields.end() && marked->second == "1";
        EXPECT_EQ(facts.deprecated, is_deprecated ? 1u : 0u);
        if (is_deprecated) {
            deprecated.insert(e.name);
        }
    }
    // A deprecated event has a successor that the sets hold instead.
    for (int role = 0; role < 3; ++role) {
        for (const char* set : {"DEFAULT", "CALIBRATION"}) {
            for (const auto& name : plugin(role).list(arg_.c_str(), set)) {
                EXPECT_EQ(deprecated.count(name), 0u) << name << " in " << set;
            }
        }
    }
}

// Passes the events of all roles to the core plug-in in a single call, as a caller does that mixes
// core and uncore events in one collection.
TEST_P(PluginFiles, EveryEventIsEncodedByTheFirstDevice) {
    std::vector<DRV_EVENT> records(events_.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < events_.size(); ++i) {
        // Zero means "not given" in a record's fields, so clearing it asks for the event exactly
        // as the files define it.
        std::memset(&records[i], 0, sizeof records[i]);
        // The record borrows the name; events_ owns it and outlives the call.
        records[i].event_name = const_cast<char*>(events_[i].name.c_str());
        // A value that set_up has to overwrite, so that a record it passed over shows up in the
        // loop below.
        records[i].run_info = -1;
    }
    int encoded = -1;
    ASSERT_EQ(plugin(0).set_up(2, arg_.c_str(), records.data(), static_cast<unsigned>(records.size()), &encoded), 0);
    // The count must cover every record, so one refused event already fails here; the loop then
    // names it.
    EXPECT_EQ(encoded, static_cast<int>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].run_info, EVDB_RUN_ENCODED) << events_[i].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Real, PluginFiles,
                         ::testing::Values(Processor{"skylakex", 0x50654}, Processor{"skylake", 0x506E3},
                                           Processor{"alderlake", 0x90672}, Processor{"amdzen3", 0xA00F11}),
                         [](const auto& info) { return std::string(info.param.folder); });

// Register encodings of chosen events, worked out by hand from the files.
struct EncodingCase {
    const char* spec_name;
    // As in the record itself, 0 leaves the field to the event file, so a case cannot ask for a
    // value of zero here.
    uint32_t umask, cmask;
    // Three states each: 0 for not given, DRV_TRI_YES and DRV_TRI_NO. Not given and "no" differ
    // for usr and os, which are set by default.
    uint8_t inv, edge, usr, os;
    uint64_t ocr;
    // The first uncore filter. A PMU whose driver reads no filter refuses the record if this is
    // not zero.
    uint32_t filter0;
    int32_t run_info;
    // Compared only when the case expects the event to be encoded; the zeros in refused cases are
    // placeholders.
    uint64_t config, config1;
    const char* pmu;
};

// GoogleTest builds a new fixture for each test, so core_ is opened each time, yet the library
// itself stays loaded and keeps its state between tests.
class Encoding : public ::testing::Test {
protected:
    Plugin core_{test_module::file_name("evdb_core")};
    WideString skx_ = argument_for({"skylakex", 0x50654});
};

// Runs all cases through one set_up, so that refused records stand among accepted ones and must
// neither stop the call nor shift the indexes of the others.
TEST_F(Encoding, RecordFieldsCombineWithTheCatalogueCodes) {
    // The words follow the x86 event-select layout. In 0x5304C4 the event is 0xC4, the unit mask
    // 0x04 sits at bit 8, and 0x53 at bit 16 is usr 0x01, os 0x02, int 0x10 and enable 0x40. The
    // second case adds edge 0x04 and inv 0x80, making 0xD7, and counter mask 2 at bit 24:
    // 0x2D704C4. In the third, unit mask 0x20 replaces 0x04 and is not merged into 0x24, and
    // usr=no turns 0x53 into 0x52. A unit mask of 0x100 or a counter mask of 256 needs a ninth bit
    // and is refused.
    const EncodingCase cases[] = {
        // event 0xC4 umask 0x04 with usr, os, int and en.
        {"BR_INST_RETIRED.ALL_BRANCHES_PEBS", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5304C4, 0, "cpu"},
        {"BR_INST_RETIRED.ALL_BRANCHES_PEBS", 0, 2, DRV_TRI_YES, DRV_TRI_YES, 0, 0, 0, 0, 0, 0x2D704C4, 0, "cpu"},
        {"BR_INST_RETIRED.ALL_BRANCHES_PEBS", 0x20, 0, 0, 0, DRV_TRI_NO, 0, 0, 0, 0, 0x5220C4, 0, "cpu"},
        {"BR_INST_RETIRED.ALL_BRANCHES_PEBS", 0, 0, 0, 0, 0, DRV_TRI_NO, 0, 0, 0, 0x5104C4, 0, "cpu"},
        // CounterMask 1 from the file; inv=no clears nothing that was not set.
        {"ARITH.DIVIDER_ACTIVE", 0, 0, DRV_TRI_NO, 0, 0, 0, 0, 0, 0, 0x1530114, 0, "cpu"},
        // Fixed counter 0 as perf encodes it: event 0xc0, whatever unit mask the file gives.
        {"INST_RETIRED.ANY", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5300C0, 0, "cpu"},
        // Off-core response: the MSR value goes to config1 unless the record gives one.
        {"OFFCORE_RESPONSE.DEMAND_DATA_RD.ANY_RESPONSE", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5301B7, 0x10001, "cpu"},
        {"OFFCORE_RESPONSE.DEMAND_DATA_RD.ANY_RESPONSE", 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0x5301B7, 0x3F, "cpu"},
        // Uncore: no privilege or enable bits; the first filter goes to
        // config1 where the driver reads it (the CHA's, not the iMC's).
        {"UNC_CHA_CLOCKTICKS", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0, 0, "uncore_cha"},
        {"UNC_CHA_CLOCKTICKS", 0, 0, 0, 0, 0, 0, 0, 0x12, 0, 0x0, 0x12, "uncore_cha"},
        {"UNC_M_CAS_COUNT.RD", 0, 0, 0, 0, 0, 0, 0, 0x12, EVDB_RUN_NO_SUCH_FIELD, 0, 0, "uncore_imc"},
        {"UNC_M_CAS_COUNT.RD", 0x100, 0, 0, 0, 0, 0, 0, 0, EVDB_RUN_BAD_VALUE, 0, 0, "uncore_imc"},
        {"BR_INST_RETIRED.ALL_BRANCHES_PEBS", 0, 256, 0, 0, 0, 0, 0, 0, EVDB_RUN_BAD_VALUE, 0, 0, "cpu"},
        {"NO_SUCH.EVENT", 0, 0, 0, 0, 0, 0, 0, 0, EVDB_RUN_UNKNOWN_EVENT, 0, 0, ""},
    };
    std::vector<DRV_EVENT> records(std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        DRV_EVENT& r = records[i];
        std::memset(&r, 0, sizeof r);
        r.event_name = const_cast<char*>(cases[i].spec_name);
        r.run_info = -1;
        r.umask = cases[i].umask;
        r.cmask = cases[i].cmask;
        r.inv = cases[i].inv;
        r.edge = cases[i].edge;
        r.usr = cases[i].usr;
        r.os = cases[i].os;
        r.ocr_msr_val = cases[i].ocr;
        r.filter0 = cases[i].filter0;
    }
    int encoded = 0;
    // The call succeeds although some records are refused; the reason for each is in its run_info.
    ASSERT_EQ(core_.set_up(2, skx_.c_str(), records.data(), static_cast<unsigned>(records.size()), &encoded), 0);
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        // The outcome is written into the caller's record and is also kept for raw, and both must
        // agree.
        EXPECT_EQ(records[i].run_info, c.run_info);
        ORZU_RAW_CONFIG raw;
        ASSERT_EQ(core_.raw(static_cast<unsigned>(i), &raw), 0);
        EXPECT_EQ(raw.run_info, c.run_info);
        if (c.run_info == EVDB_RUN_ENCODED) {
            EXPECT_EQ(raw.config, c.config) << std::hex << raw.config;
            EXPECT_EQ(raw.config1, c.config1) << std::hex << raw.config1;
            EXPECT_STREQ(raw.pmu, c.pmu);
        }
    }
    ORZU_RAW_CONFIG raw;
    // The index one past the last record is refused, which also shows that the plug-in keeps the
    // number of records of the last call.
    EXPECT_EQ(core_.raw(static_cast<unsigned>(records.size()), &raw), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(core_.raw(0, nullptr), STATUS_INVALID_ARGUMENT);
}

TEST_F(Encoding, TheLastSetUpsRecordsAreKeptWithCopiesOfTheirStrings) {
    auto get_record =
        reinterpret_cast<DLL_Get_Last_Record_fn>(test_module::symbol(core_.module, "DLL_Get_Last_Record"));
    ASSERT_NE(get_record, nullptr);
    // These strings are modifiable because the test overwrites them after the call to see whether
    // the plug-in still points at them.
    std::string name = "UNC_CHA_TOR_INSERTS.IA_MISS";
    std::string spec = name + ":request=DRD:tid=3";
    std::string request = "DRD";
    DRV_EVENT records[2];
    std::memset(records, 0, sizeof records);
    records[0].event_name = name.data();
    records[0].spec_string = spec.data();
    records[0].request = request.data();
    records[0].tid = 3;
    records[1].event_name = const_cast<char*>("NO_SUCH.EVENT");
    ASSERT_EQ(core_.set_up(2, skx_.c_str(), records, 2, nullptr), 0);
    // The new text has the same length, so it lands in the same memory; a kept pointer would now
    // read a row of x.
    name.assign(name.size(), 'x');  // the caller's strings are gone after the call
    spec.assign(spec.size(), 'x');
    DRV_EVENT kept;
    ASSERT_EQ(get_record(0, &kept), 0);
    EXPECT_STREQ(kept.event_name, "UNC_CHA_TOR_INSERTS.IA_MISS");
    EXPECT_STREQ(kept.spec_string, "UNC_CHA_TOR_INSERTS.IA_MISS:request=DRD:tid=3");
    EXPECT_STREQ(kept.request, "DRD");
    // A string that the caller left null stays null in the copy and does not become an empty text.
    EXPECT_EQ(kept.response, nullptr);
    EXPECT_EQ(kept.tid, 3u);
    EXPECT_EQ(kept.run_info, EVDB_RUN_ENCODED);
    ASSERT_EQ(get_record(1, &kept), 0);
    // A refused record is kept as well, with its reason, so the indexes match the caller's array.
    EXPECT_EQ(kept.run_info, EVDB_RUN_UNKNOWN_EVENT);
    EXPECT_EQ(kept.spec_string, nullptr);
    EXPECT_EQ(get_record(2, &kept), STATUS_INVALID_ARGUMENT);
}

// Each thread inspects its own last set-up: threads setting up at once read
// back their own records, and a thread that made none has nothing to read.
TEST_F(Encoding, TheInspectedSetUpIsTheCallingThreads) {
    auto get_record =
        reinterpret_cast<DLL_Get_Last_Record_fn>(test_module::symbol(core_.module, "DLL_Get_Last_Record"));
    ASSERT_NE(get_record, nullptr);
    // Four threads, one for each name, share one plug-in and one argument string and differ in
    // what they set up.
    constexpr const char* kNames[] = {"INST_RETIRED.ANY_P", "BR_INST_RETIRED.ALL_BRANCHES", "ARITH.DIVIDER_ACTIVE",
                                      "UNC_CHA_TOR_INSERTS.IA_MISS"};
    constexpr int kRounds = 200;
    // Counted atomically and checked once after the join, so that a fault repeated over hundreds
    // of rounds gives one failure.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (const char* name : kNames) {
        // The name is captured by value because the loop variable changes before the thread may
        // read it. What is captured by reference outlives the threads, which are joined below.
        threads.emplace_back([&, name] {
            // Name lengths 18, 28, 20 and 27 give 1, 2, 3 and 1 records. Differing counts let a
            // thread notice another's set-up by the index limit as well as by the name.
            const unsigned count = 1 + static_cast<unsigned>(std::strlen(name) % 3);
            for (int round = 0; round < kRounds; ++round) {
                std::vector<DRV_EVENT> records(count);
                for (DRV_EVENT& r : records) {
                    std::memset(&r, 0, sizeof r);
                    r.event_name = const_cast<char*>(name);
                }
                ORZU_RAW_CONFIG raw;
                DRV_EVENT kept;
                // The order of the terms matters: set_up runs first, then the last valid index
                // must be readable, the next one refused, and the kept name must be the thread's
                // own.
                if (core_.set_up(2, skx_.c_str(), records.data(), count, nullptr) != 0 ||
                    core_.raw(count - 1, &raw) != 0 || core_.raw(count, &raw) != STATUS_INVALID_ARGUMENT ||
                    get_record(count - 1, &kept) != 0 || std::strcmp(kept.event_name, name) != 0) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // A new thread after all the others: the earlier set-ups succeeded, and still nothing may be
    // visible here.
    std::thread([&] {
        ORZU_RAW_CONFIG raw;
        DRV_EVENT kept;
        unsigned int count = 0;
        EXPECT_EQ(core_.raw(0, &raw), STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(get_record(0, &kept), STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(core_.raw_terms(0, nullptr, &count), STATUS_INVALID_ARGUMENT);
    }).join();
}

// Asks both plug-ins for the same name with the same argument, so the answer can differ only by
// the device that each library serves.
TEST_F(Encoding, HybridCoreTypesServeTheirOwnCodesUnderOneName) {
    // ITLB_MISSES.WALK_COMPLETED is 0x85 on the atom cores and 0x11 on the big cores (meteorlake).
    Plugin atom(test_module::file_name("evdb_atom"));
    const WideString mtl = argument_for({"meteorlake", 0xA06A4});
    char* code = nullptr;
    ASSERT_EQ(core_.tag(mtl.c_str(), "ITLB_MISSES.WALK_COMPLETED", "EventCode", &code), 0);
    EXPECT_STREQ(code, "0x11");
    ASSERT_EQ(atom.tag(mtl.c_str(), "ITLB_MISSES.WALK_COMPLETED", "EventCode", &code), 0);
    EXPECT_STREQ(code, "0x85");
    DRV_EVENT r;
    std::memset(&r, 0, sizeof r);
    r.event_name = const_cast<char*>("ITLB_MISSES.WALK_COMPLETED");
    ASSERT_EQ(core_.set_up(2, mtl.c_str(), &r, 1, nullptr), 0);
    ORZU_RAW_CONFIG raw;
    ASSERT_EQ(core_.raw(0, &raw), 0);
    // The low byte holds the event code; the mask leaves out the unit mask and the flags, which
    // are not the point here.
    EXPECT_EQ(raw.config & 0xFF, 0x11u);
    EXPECT_STREQ(raw.pmu, "cpu_core");
}

// The name ends at the first colon, so anything behind it must not affect the lookup.
TEST_F(Encoding, NamesWithModifiersAreLookedUpByTheirBareName) {
    EXPECT_EQ(core_.exists(skx_.c_str(), "INST_RETIRED.ANY:umask=1"), 0);
    char* text = nullptr;
    ASSERT_EQ(core_.tag(skx_.c_str(), "INST_RETIRED.ANY:cmask=2", "Counter", &text), 0);
    EXPECT_STREQ(text, "Fixed counter 0");
    // With the colon in front the bare name is empty, and that matches no event.
    EXPECT_EQ(core_.exists(skx_.c_str(), ":INST_RETIRED.ANY"), EVDB_STATUS_NO_SUCH_EVENT);
    EXPECT_EQ(core_.exists(skx_.c_str(), nullptr), STATUS_INVALID_ARGUMENT);
}

TEST_F(Encoding, HelpTextIsTheLongestDescriptionThatFits) {
    char* text = nullptr;
    unsigned int value = 0;
    ASSERT_EQ(core_.help(skx_.c_str(), "BR_INST_RETIRED.ALL_BRANCHES_PEBS", &text, &value), 0);
    EXPECT_STREQ(text,
                 "This is a precise version of BR_INST_RETIRED.ALL_BRANCHES that counts all (macro) branch "
                 "instructions retired.");
    // The unit mask stands above the event code: 0x04 shifted left by 8, plus 0xC4.
    EXPECT_EQ(value, 0x04C4u);
    ASSERT_EQ(core_.help(skx_.c_str(), "ARITH.DIVIDER_ACTIVE", &text, &value), 0);
    EXPECT_STREQ(text,
                 "Cycles when divide unit is busy executing divide or square root operations. Accounts for "
                 "integer and floating-point operations.");
    // A public description of 636 characters does not fit the caller's buffer.
    ASSERT_EQ(core_.help(skx_.c_str(), "INST_RETIRED.ANY", &text, &value), 0);
    EXPECT_STREQ(text, "Instructions retired from execution.");
}

// A null buffer asks for the count, a buffer that is too small is refused with the count needed,
// and one that is large enough is filled.
TEST_F(Encoding, ModifierListFollowsTheTwoCallProtocol) {
    unsigned int count = 0;
    ASSERT_EQ(core_.modifiers(skx_.c_str(), "BR_INST_RETIRED.ALL_BRANCHES_PEBS", &count, nullptr), 0);
    ASSERT_GT(count, 1u);
    unsigned int small = count - 1;
    std::vector<ORZU_MODIFIER> buffer(count + 1);
    EXPECT_EQ(core_.modifiers(skx_.c_str(), "BR_INST_RETIRED.ALL_BRANCHES_PEBS", &small, buffer.data()),
              STATUS_BUFFER_TOO_SMALL);
    // The refused call has replaced the capacity by the number needed, so a caller can allocate
    // and try again without asking for the count anew.
    EXPECT_EQ(small, count);
    ASSERT_EQ(core_.modifiers(skx_.c_str(), "BR_INST_RETIRED.ALL_BRANCHES_PEBS", &count, buffer.data()), 0);
    // Keyed by the modifier as it is written, with its equals sign where it takes a value, so the
    // checks do not depend on the order of the list.
    std::map<std::string, uint32_t> rules;
    for (unsigned int i = 0; i < count; ++i) {
        rules[buffer[i].name] = buffer[i].rule;
    }
    EXPECT_EQ(rules["cmask="], uint32_t{ORZU_MODIFIER_DECIMAL});
    EXPECT_EQ(rules["inv="], uint32_t{ORZU_MODIFIER_YES_NO});
    EXPECT_EQ(rules["precise="], uint32_t{ORZU_MODIFIER_YES_NO});  // a PEBS event
    unsigned int plain = 0;
    ASSERT_EQ(core_.modifiers(skx_.c_str(), "ARITH.DIVIDER_ACTIVE", &plain, nullptr), 0);
    // This event's list is shorter by exactly one entry, so apart from precise= both events must
    // offer equally many modifiers.
    EXPECT_EQ(plain, count - 1);  // no precise=
}

// Specifications as the parser turns them into records, encoded one at a
// time for the processor of their files. The expected words are the files'
// fields placed by Linux's formats (sysfs) by hand.
struct SpecCase {
    Processor processor;
    const char* specification;
    int32_t run_info;
    // Worked examples: CYCLE_ACTIVITY.STALLS_TOTAL is counter mask 4 at bit 24, the flags 0x53 at
    // bit 16, unit mask 0x04 at bit 8 and event 0xA3, giving 0x45304A3; cmask=0 leaves 0x5304A3.
    // For LLC_MISSES.MMIO_READ, 0x187 at bit 52 and 1 at bit 62 of config1 add up to
    // 0x5870000000000000; nc=0 takes away the upper 0x4000000000000000.
    uint64_t config, config1, config2;
};
// Shows the specification in a failure, as the generated test names carry just an index.
void PrintTo(const SpecCase& c, std::ostream* os) { *os << c.processor.folder << " " << c.specification; }

// One fixture for several instantiations, which group the cases by the rule they check.
class Specifications : public WithPlugins<SpecCase> {};

// Takes a specification the whole way: text to record through the parser, record to configuration
// through the core plug-in, also for uncore events.
TEST_P(Specifications, EncodeAsLinuxProgramsThem) {
    const SpecCase& c = GetParam();
    const WideString arg = argument_for(c.processor);
    // The parser takes a modifiable buffer, so the literal is copied first.
    std::string text = c.specification;
    DRV_EVENT record;
    // The parser is given a cleared record, so that fields which the specification does not
    // mention count as not given.
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(drv_event_parse(&record, text.data()), STATUS_OK);
    const Plugin& core = (*plugins_)[0];
    ASSERT_EQ(core.set_up(2, arg.c_str(), &record, 1, nullptr), 0);
    // The strings can be released before raw is called, because set_up keeps copies of its own.
    drv_event_release_strings(&record);
    ORZU_RAW_CONFIG raw;
    ASSERT_EQ(core.raw(0, &raw), 0);
    // Fatal, because after an unexpected outcome a comparison of the words would only add noise.
    ASSERT_EQ(raw.run_info, c.run_info);
    if (c.run_info == EVDB_RUN_ENCODED) {
        EXPECT_EQ(raw.config, c.config) << std::hex << raw.config;
        EXPECT_EQ(raw.config1, c.config1) << std::hex << raw.config1;
        EXPECT_EQ(raw.config2, c.config2) << std::hex << raw.config2;
    }
}

// For the cases below the signature alone decides which event files are used; the folder name
// serves the failure output. The two still have to match, or a failure would point at the wrong
// files.
constexpr Processor kSkx{"skylakex", 0x50654};
constexpr Processor kHsx{"haswellx", 0x306F2};
constexpr Processor kIvb{"ivybridge", 0x306A9};
constexpr Processor kSpr{"sapphirerapids", 0x806F8};
constexpr Processor kAdl{"alderlake", 0x90672};
constexpr Processor kNhm{"nehalemep", 0x106A5};
constexpr Processor kZen5{"amdzen5", 0xB00F21};
constexpr int32_t kOk = EVDB_RUN_ENCODED;
constexpr int32_t kNoField = EVDB_RUN_NO_SUCH_FIELD;

// Every value-taking modifier given as 0 replaces the file's value.
INSTANTIATE_TEST_SUITE_P(
    ZeroValues, Specifications,
    ::testing::Values(
        // CounterMask 4, UMask 0x04, EventCode 0xA3.
        SpecCase{kSkx, "CYCLE_ACTIVITY.STALLS_TOTAL", kOk, 0x45304A3, 0, 0},
        SpecCase{kSkx, "CYCLE_ACTIVITY.STALLS_TOTAL:cmask=0", kOk, 0x5304A3, 0, 0},
        // EventCode 0xC4, UMask 0x01.
        SpecCase{kSkx, "BR_INST_RETIRED.COND:umask=0", kOk, 0x5300C4, 0, 0},
        SpecCase{kSkx, "BR_INST_RETIRED.COND:event_select=0", kOk, 0x530100, 0, 0},
        // MSRValue 0x10001 in offcore_rsp (config1).
        SpecCase{kSkx, "OFFCORE_RESPONSE.DEMAND_DATA_RD.ANY_RESPONSE:ocr_msr_val=0", kOk, 0x5301B7, 0, 0},
        // ARB: EventCode 0x80, UMask 0x01, CounterMask 10 in cmask (config:24-28).
        SpecCase{kIvb, "UNC_ARB_TRK_OCCUPANCY.CYCLES_OVER_HALF_FULL", kOk, 0xA000180, 0, 0},
        SpecCase{kIvb, "UNC_ARB_TRK_OCCUPANCY.CYCLES_OVER_HALF_FULL:cmask=0", kOk, 0x180, 0, 0},
        SpecCase{kIvb, "UNC_ARB_TRK_OCCUPANCY.CYCLES_OVER_HALF_FULL:t=0", kOk, 0x180, 0, 0},
        SpecCase{kIvb, "UNC_ARB_TRK_OCCUPANCY.CYCLES_OVER_HALF_FULL:umask=0", kOk, 0xA000080, 0, 0},
        SpecCase{kIvb, "UNC_ARB_TRK_OCCUPANCY.CYCLES_OVER_HALF_FULL:event_select=0", kOk, 0xA000100, 0, 0},
        // C-box: filter_opc 0x187 (config1:52-60) and filter_nc 1 (config1:62).
        SpecCase{kHsx, "LLC_MISSES.MMIO_READ", kOk, 0x335, 0x5870000000000000, 0},
        SpecCase{kHsx, "LLC_MISSES.MMIO_READ:nc=0", kOk, 0x335, 0x1870000000000000, 0},
        SpecCase{kHsx, "LLC_MISSES.MMIO_READ:opc=0", kOk, 0x335, 0x4000000000000000, 0},
        SpecCase{kHsx, "LLC_MISSES.MMIO_READ:nid=0", kOk, 0x335, 0x5870000000000000, 0},
        SpecCase{kHsx, "LLC_MISSES.MMIO_READ:filter0=0", kOk, 0x335, 0, 0},
        // filter_opc 0x1c8 and filter_tid 0x3e (config1:0-5).
        SpecCase{kHsx, "LLC_MISSES.PCIE_NON_SNOOP_WRITE:tid=0", kOk, 0x335, 0x1C80000000000000, 0},
        // filter_state 0x1 (config1:17-23).
        SpecCase{kHsx, "UNC_C_LLC_LOOKUP.ANY:state=0", kOk, 0x1134, 0, 0},
        // QPI reads config2 (its packet mask); the AMD L3 driver reads neither word.
        SpecCase{kHsx, "UNC_Q_TxL_FLITS_G0.DATA:filter1=0", kOk, 0x200, 0, 0},
        SpecCase{kZen5, "l3_lookup_state.l3_hit:filter1=0", kNoField, 0, 0, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The events that perf knows by name take its encodings, which the kernel's
// constraint tables schedule on the fixed counters (0x00c0 fixed 0, 0x003c
// fixed 1, 0x0300 fixed 2), also with modifiers, in place of the files'
// "event 0, unit mask = counter + 1".
INSTANTIATE_TEST_SUITE_P(FixedCounters, Specifications,
                         ::testing::Values(SpecCase{kSkx, "INST_RETIRED.ANY", kOk, 0x5300C0, 0, 0},
                                           SpecCase{kSkx, "inst_retired.any:cmask=1:inv=yes", kOk, 0x1D300C0, 0, 0},
                                           SpecCase{kSkx, "CPU_CLK_UNHALTED.THREAD", kOk, 0x53003C, 0, 0},
                                           SpecCase{kSkx, "CPU_CLK_UNHALTED.THREAD_ANY", kOk, 0x73003C, 0, 0},
                                           SpecCase{kNhm, "CPU_CLK_UNHALTED.REF", kOk, 0x530300, 0, 0},
                                           SpecCase{kNhm, "INST_RETIRED.ANY_P", kOk, 0x5300C0, 0, 0},
                                           SpecCase{kAdl, "CPU_CLK_UNHALTED.CORE", kOk, 0x53003C, 0, 0},
                                           // Not perf's: the file's pseudo-encoding of fixed counter 2 stays.
                                           SpecCase{kSkx, "CPU_CLK_UNHALTED.REF_TSC", kOk, 0x530300, 0, 0}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A modifier of a field that the PMU lacks, or that Linux does not program,
// is refused as such; "no" for a flag it lacks asks for nothing.
INSTANTIATE_TEST_SUITE_P(Fields, Specifications,
                         ::testing::Values(SpecCase{kSpr, "INST_RETIRED.ANY_P:anythr=yes", kNoField, 0, 0, 0},
                                           SpecCase{kSpr, "INST_RETIRED.ANY_P:anythr=no", kOk, 0x5300C0, 0, 0},
                                           SpecCase{kSkx, "INST_RETIRED.ANY_P:pc=yes", kNoField, 0, 0, 0},
                                           SpecCase{kSkx, "INST_RETIRED.ANY_P:tx", kOk, 0x1005300C0, 0, 0},
                                           SpecCase{kAdl, "INST_RETIRED.ANY_P:tx", kNoField, 0, 0, 0},
                                           SpecCase{kZen5, "l3_lookup_state.l3_hit:cmask=2", kNoField, 0, 0, 0},
                                           SpecCase{kZen5, "l3_lookup_state.l3_hit:filter0=5", kNoField, 0, 0, 0},
                                           SpecCase{kHsx, "UNC_C_LLC_LOOKUP.ANY:nc=1", kOk, 0x1134, 0x4000000000020000,
                                                    0},
                                           SpecCase{kSkx, "INST_RETIRED.ANY_P:cmask=256", EVDB_RUN_BAD_VALUE, 0, 0, 0}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// The other side of the refusals tested above: what set_up refuses for lack of a field must not be
// offered either, such as pc= on Skylake or tx on Alder Lake.
TEST_F(Encoding, ModifierListsOfferWhatLinuxPrograms) {
    // Makes both calls of the protocol with a buffer of exactly the size reported, and returns a
    // set because the order does not matter to the checks.
    auto names = [this](const WideString& arg, const char* event) {
        unsigned int count = 0;
        EXPECT_EQ(core_.modifiers(arg.c_str(), event, &count, nullptr), 0);
        std::vector<ORZU_MODIFIER> buffer(count);
        EXPECT_EQ(core_.modifiers(arg.c_str(), event, &count, buffer.data()), 0);
        std::set<std::string> out;
        for (const ORZU_MODIFIER& m : buffer) {
            out.insert(m.name);
        }
        return out;
    };
    const auto skx = names(skx_, "INST_RETIRED.ANY_P");
    EXPECT_FALSE(skx.count("pc="));
    EXPECT_TRUE(skx.count("tx") && skx.count("cp") && skx.count("anythr="));
    const auto adl = names(argument_for(kAdl), "INST_RETIRED.ANY_P");
    EXPECT_FALSE(adl.count("tx") || adl.count("cp") || adl.count("anythr=") || adl.count("pc="));
    const auto cbox = names(argument_for(kHsx), "UNC_C_LLC_LOOKUP.ANY");
    EXPECT_TRUE(cbox.count("nc=") && cbox.count("filter0=") && cbox.count("opc="));
    EXPECT_FALSE(cbox.count("filter1="));  // the C-box driver reads config1 only
    const auto l3 = names(argument_for(kZen5), "l3_lookup_state.l3_hit");
    // This driver reads neither filter word and has no counter mask, so the threshold t=, which
    // sets the same field as cmask=, is missing too.
    EXPECT_FALSE(l3.count("filter0=") || l3.count("filter1=") || l3.count("cmask=") || l3.count("t="));
    EXPECT_TRUE(l3.count("umask="));
}

// The picker of the plug-ins' process, which records the processor that the
// counter counts describe.
class PickerModule {
public:
    // A library that does not open leaves the pointer null, and pick then returns false, so the
    // tests notice it through their assertion on pick.
    PickerModule() {
        module_ = test_module::open(std::string(ORZU_TEST_BUILD_DIR) + "/" + test_module::file_name("platform_picker"));
        if (module_ != nullptr) {
            pick_ = reinterpret_cast<DLL_Platform_Picker_fn>(test_module::symbol(module_, "DLL_Platform_Picker"));
        }
    }
    ~PickerModule() {
        if (module_ != nullptr) {
            test_module::close(module_);
        }
    }
    // Called for its side effect: the processor picked stays in force for the process until the
    // next pick. True means that a device list exists for the signature.
    bool pick(uint32_t signature) {
        unsigned char record[PLATFORM_PICKER_RECORD_SIZE] = {};
        return pick_ != nullptr && pick_(signature, record, 0) != nullptr;
    }

private:
    void* module_ = nullptr;
    DLL_Platform_Picker_fn pick_ = nullptr;
};

// Keeps the two sources of a processor apart: the picker's choice decides the counts, while the
// argument of each question decides the events. Every row therefore asks about Skylake's events
// before it reads the counts.
TEST_F(Encoding, CounterCountsDescribeThePickersProcessorWhateverTheCatalogueCalls) {
    struct Row {
        const char* library;
        uint32_t signature;
        unsigned general, fixed, units;
    };
    // clang-format off
    const Row rows[] = {
        {"evdb_core", 0x50654, 4, 3, 1},   {"evdb_uncore", 0x50654, 4, 1, 9},
        {"evdb_core", 0x90672, 8, 4, 1},   {"evdb_atom", 0x90672, 6, 3, 1},
        {"evdb_core", 0xA00F11, 6, 0, 1},  {"evdb_uncore", 0xA00F11, 6, 0, 2},
    };
    // clang-format on
    PickerModule picker;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.library) + " " + std::to_string(row.signature));
        Plugin p(test_module::file_name(row.library));
        // Has to come before the counts are read; otherwise they would describe the processor of
        // the row before.
        ASSERT_TRUE(picker.pick(row.signature));
        unsigned int count = 0;
        ASSERT_EQ(p.num_events(skx_.c_str(), "ALL", &count), 0);  // another processor's catalogue
        // No row expects 99, so a count that the call did not write is noticed.
        unsigned int general = 99, fixed = 99, units = 99;
        p.counters(&general, &fixed, &units);
        EXPECT_EQ(general, row.general);
        EXPECT_EQ(fixed, row.fixed);
        EXPECT_EQ(units, row.units);
    }
}

TEST_F(Encoding, SetsHoldTheArchitecturalAndCalibrationEvents) {
    Plugin uncore(test_module::file_name("evdb_uncore"));
    const auto defaults = core_.list(skx_.c_str(), "DEFAULT");
    const auto calibration = core_.list(skx_.c_str(), "CALIBRATION");
    const std::set<std::string> d(defaults.begin(), defaults.end()), c(calibration.begin(), calibration.end());
    // The calibration set is compared as a whole, so an extra event fails too; the default set
    // below is checked just for the events it must hold.
    EXPECT_EQ(c, (std::set<std::string>{"CPU_CLK_UNHALTED.THREAD", "CPU_CLK_UNHALTED.THREAD_P", "INST_RETIRED.ANY"}));
    for (const char* name : {"CPU_CLK_UNHALTED.REF_TSC", "BR_INST_RETIRED.ALL_BRANCHES", "BR_MISP_RETIRED.ALL_BRANCHES",
                             "INST_RETIRED.ANY", "CPU_CLK_UNHALTED.THREAD"}) {
        EXPECT_TRUE(d.count(name)) << name;
    }
    const auto ticks = uncore.list(skx_.c_str(), "CALIBRATION");
    EXPECT_NE(std::find(ticks.begin(), ticks.end(), "UNC_CHA_CLOCKTICKS"), ticks.end());
    // Its deprecated predecessor is left out.
    const auto uncore_defaults = uncore.list(skx_.c_str(), "DEFAULT");
    EXPECT_EQ(std::find(uncore_defaults.begin(), uncore_defaults.end(), "UNC_C_CLOCKTICKS"), uncore_defaults.end());
    // The uncore is calibrated by clocks alone, whichever unit they belong to.
    for (const auto& name : ticks) {
        EXPECT_NE(name.find("CLOCKTICKS"), std::string::npos) << name;
    }
}

// Checks the table that ties each modifier to the configuration field it sets, first for a core
// event and then for an uncore one, where the same modifier can set a field of another name.
TEST_F(Encoding, ModifierTermsNameTheFieldThatEachModifierSets) {
    // Asks for the count with a null buffer, then fetches the terms and indexes them by modifier.
    // The count must be the same after the second call, and every term needs a text on its
    // meaning.
    auto terms_of = [this](const char* event) {
        std::map<std::string, ORZU_MODIFIER_TERM> out;
        unsigned int count = 0;
        EXPECT_EQ(core_.modifier_terms(skx_.c_str(), event, nullptr, &count), 0) << event;
        std::vector<ORZU_MODIFIER_TERM> terms(count);
        EXPECT_EQ(core_.modifier_terms(skx_.c_str(), event, terms.data(), &count), 0) << event;
        EXPECT_EQ(count, terms.size()) << event;
        for (const auto& t : terms) {
            EXPECT_NE(t.meaning[0], '\0') << t.modifier;
            out[t.modifier] = t;
        }
        return out;
    };
    const auto core = terms_of("INST_RETIRED.ANY_P");
    ASSERT_TRUE(core.count("cmask="));
    // The field is 8 bits wide, which is why a cmask of 256 is refused as a bad value elsewhere.
    EXPECT_STREQ(core.at("cmask=").term, "cmask");
    EXPECT_EQ(core.at("cmask=").width, 8u);
    EXPECT_EQ(core.at("cmask=").rule, static_cast<uint32_t>(ORZU_MODIFIER_DECIMAL));
    ASSERT_TRUE(core.count("sa="));
    EXPECT_STREQ(core.at("sa=").term, "");  // the sample-after value sets no field
    // The uncore's modifiers, which the library's list leaves out for UNC_
    // names; its counter mask is the unit's threshold.
    const auto uncore = terms_of("UNC_CHA_CLOCKTICKS");
    for (const char* name : {"umask=", "cmask=", "t=", "e=", "inv="}) {
        EXPECT_TRUE(uncore.count(name)) << name;
    }
    ASSERT_TRUE(uncore.count("cmask="));
    // Two modifiers share one field here, so cmask= and t= are two spellings of the same request.
    EXPECT_STREQ(uncore.at("cmask=").term, "thresh");
    EXPECT_STREQ(uncore.at("t=").term, "thresh");
    // A short buffer gets what fits.
    unsigned int one = 1;
    ORZU_MODIFIER_TERM first;
    // Unlike the modifier list, which refuses a short buffer, this call succeeds and sets the
    // count to the number of terms written.
    EXPECT_EQ(core_.modifier_terms(skx_.c_str(), "INST_RETIRED.ANY_P", &first, &one), 0);
    EXPECT_EQ(one, 1u);
    unsigned int count = 0;
    EXPECT_EQ(core_.modifier_terms(skx_.c_str(), "NO_SUCH_EVENT", nullptr, &count), EVDB_STATUS_NO_SUCH_EVENT);
    EXPECT_EQ(core_.modifier_terms(skx_.c_str(), nullptr, nullptr, &count), STATUS_INVALID_ARGUMENT);
    ORZU_EVENT_FACTS facts;
    EXPECT_EQ(core_.facts(skx_.c_str(), "INST_RETIRED.ANY_P", nullptr), STATUS_INVALID_ARGUMENT);
    // The core plug-in also answers for an uncore event, with the modifier cut off, and names the
    // PMU that serves it.
    ASSERT_EQ(core_.facts(skx_.c_str(), "UNC_CHA_CLOCKTICKS:umask=1", &facts), 0);
    EXPECT_STREQ(facts.pmu, "uncore_cha");
    EXPECT_STREQ(facts.topic, "uncore-cache");
    ASSERT_EQ(core_.facts(skx_.c_str(), "BR_INST_RETIRED.ALL_BRANCHES_PEBS", &facts), 0);
    EXPECT_EQ(facts.code, 0xC4u);
    EXPECT_EQ(facts.umask, 0x04u);
    EXPECT_STREQ(facts.topic, "pipeline");
}

// The collector may own fewer counters than the processor has. The cap can lower the count, here
// from 4 to 2, but cannot raise it, so 16 leaves it at 4.
TEST_F(Encoding, TheCollectorsCounterCountCapsTheCoreDevice) {
    unsigned int general = 0, fixed = 0, units = 0;
    PickerModule picker;
    // Fixes the uncapped count at Skylake's 4, whatever processor an earlier test picked.
    ASSERT_TRUE(picker.pick(0x50654));
    core_.set_gp(2);
    core_.counters(&general, &fixed, &units);
    EXPECT_EQ(general, 2u);
    core_.set_gp(16);  // more than the catalogue names: no effect
    core_.counters(&general, &fixed, &units);
    EXPECT_EQ(general, 4u);
    // The cap is state of the loaded library, which outlives this fixture, so it is put back for
    // later tests in the same process.
    core_.set_gp(0);
}

// With no argument both the processor and the folder come from defaults: the last pick and the
// installed event files.
TEST(PluginDefault, ANullArgumentServesThePickersProcessorFromTheInstalledFiles) {
    Plugin core(test_module::file_name("evdb_core"));
    PickerModule picker;
    ASSERT_TRUE(picker.pick(0x50654));
    char* value = nullptr;
    ASSERT_EQ(core.tag(nullptr, "INST_RETIRED.ANY_P", "EventCode", &value), 0);
    EXPECT_STREQ(value, "0xC0");
    EXPECT_EQ(core.exists(nullptr, "ls_not_halted_cyc"), EVDB_STATUS_NO_SUCH_EVENT);
    // A new pick takes effect in a plug-in that is already open and has answered for the other
    // processor, so the default has to be looked up on each call.
    ASSERT_TRUE(picker.pick(0xB00F21));
    EXPECT_EQ(core.exists(nullptr, "ls_not_halted_cyc"), 0);
    EXPECT_EQ(core.exists(nullptr, "INST_RETIRED.ANY_P"), EVDB_STATUS_NO_SUCH_EVENT);
    // "cpu=" still names another processor.
    EXPECT_EQ(core.exists(ORZU_T("cpu=0x50654"), "INST_RETIRED.ANY_P"), 0);
}

TEST(PluginOptions, BadFilesAreReportedOnceAndTheRestIsServed) {
    const TempDir folder("evdb-plugin-");
    const std::string root = folder.path();
    ASSERT_FALSE(root.empty());
    std::filesystem::create_directories(root + "/skylakex");
    // The text breaks off after 38 characters, so the parser stops at column 39, the position that
    // the message must name. Event X is complete in itself, but the file is skipped as a whole.
    std::ofstream(root + "/skylakex/bad.json") << "[{\"EventName\": \"X\", \"EventCode\": 5}, {";
    std::ofstream(root + "/skylakex/good.json") << R"([{"EventName": "GOOD", "EventCode": "0x3c"}])";
    Plugin core(test_module::file_name("evdb_core"));
    const WideString arg = wide("catalogue=" + root + ";cpu=0x50654;colour=blue");
    // Capture starts before the first question, since the files are read, and the messages
    // written, when a question needs them.
    StderrCapture capture;
    EXPECT_EQ(core.exists(arg.c_str(), "GOOD"), 0);
    EXPECT_EQ(core.exists(arg.c_str(), "X"), EVDB_STATUS_NO_SUCH_EVENT);
    // The signature differs in its lowest digit, the stepping, so the same folder serves it.
    const WideString other = wide("catalogue=" + root + ";cpu=0x50653");  // the same catalogue, kept
    EXPECT_EQ(core.exists(other.c_str(), "GOOD"), 0);
    // Repeats the argument with the unknown option, which must not be reported a second time.
    EXPECT_EQ(core.exists(arg.c_str(), "GOOD"), 0);
    // The metrics' read goes over the same files and reports nothing again.
    const auto metric_names =
        reinterpret_cast<DLL_Metric_Names_fn>(test_module::symbol(core.module, "DLL_Metric_Names"));
    ASSERT_NE(metric_names, nullptr);
    char* names = nullptr;
    EXPECT_EQ(metric_names(arg.c_str(), nullptr, &names), 0);
    // This text is handed over to the caller, unlike the texts that the event questions return.
    std::free(names);
    // The file's path in the resolved folder (with '\\' on Windows).
    const std::string bad =
        (std::filesystem::canonical(std::filesystem::u8path(root + "/skylakex")) / "bad.json").u8string();
    // Comparing the whole output proves both that each message appears and that none is repeated
    // by the later questions.
    EXPECT_EQ(capture.text(),
              "evdb: unknown option \"colour=blue\" ignored\n"
              "evdb: " +
                  bad + ": line 1, column 39: malformed JSON; skipped\n");
}

#if defined(__linux__)
// Whether the process maps the file at `path` (resolved as the kernel names
// it).
bool mapped_by_process(const std::string& path) {
    // The kernel lists one mapping per line with the path at the end, so it is enough to compare
    // the end of each line.
    std::ifstream maps("/proc/self/maps");
    // Resolving the path fails for a file that does not exist, so a missing image shows as an
    // error and not as "not mapped".
    const std::string resolved = std::filesystem::canonical(std::filesystem::u8path(path)).u8string();
    for (std::string line; std::getline(maps, line);) {
        if (line.size() >= resolved.size() &&
            line.compare(line.size() - resolved.size(), resolved.size(), resolved) == 0) {
            return true;
        }
    }
    return false;
}

// The installed root's images are mapped, as its libraries are; a copy in a
// caller's folder, which a user may rewrite in place, is read. Both serve
// from the image: neither gives a message.
TEST(PluginOptions, TheInstalledRootsImagesAreMappedACallersAreRead) {
    namespace fs = std::filesystem;
    const std::string installed = catalogue_root() + "/skylakex";
    const TempDir folder("evdb-mapped-");
    const std::string copy = folder.path() + "/skylakex";
    fs::create_directories(fs::u8path(copy));
    for (const auto& entry : fs::directory_iterator(fs::u8path(installed))) {
        const fs::path to = fs::u8path(copy) / entry.path().filename();
        fs::copy_file(entry.path(), to);
        fs::last_write_time(to, fs::last_write_time(entry.path()));  // the image records the files' times
    }
    Plugin core(test_module::file_name("evdb_core"));
    StderrCapture capture;
    // Without "catalogue=" the installed root is used, and that is what makes the image eligible
    // for mapping.
    EXPECT_EQ(core.exists(ORZU_T("cpu=0x50654"), "INST_RETIRED.ANY"), 0);
    EXPECT_TRUE(mapped_by_process(installed + "/catalogue.orzu-image"));
    EXPECT_EQ(core.exists(wide("catalogue=" + folder.path() + ";cpu=0x50654").c_str(), "INST_RETIRED.ANY"), 0);
    EXPECT_FALSE(mapped_by_process(copy + "/catalogue.orzu-image"));
    // An image that is turned down brings a message with it, so silence shows that both images
    // were used.
    EXPECT_EQ(capture.text(), "");
}
#endif

// A caller's copy of the installed skylakex folder, with the files' times.
void copy_folder(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    // Meant for a flat folder and a new destination: copying a file over an existing one throws,
    // and so does an entry that is itself a folder.
    fs::create_directories(fs::u8path(to));
    for (const auto& entry : fs::directory_iterator(fs::u8path(from))) {
        const fs::path copy = fs::u8path(to) / entry.path().filename();
        fs::copy_file(entry.path(), copy);
        fs::last_write_time(copy, fs::last_write_time(entry.path()));  // the image records the files' times
    }
}

// What a plug-in answers about one event, and of the list of its events.
std::string event_answers(const Plugin& core, const WideString& arg, const std::string& name) {
    // Status and value are put into one text, so that the damaged-image test can compare answers
    // of different kinds in the same way.
    unsigned int sav = 0;
    const int status = core.sav(arg.c_str(), name.c_str(), &sav);
    return name + ": " + std::to_string(status) + ", " + std::to_string(sav);
}

// The name goes unused; the parameter is there so that both functions fit the same pointer type.
std::string list_answers(const Plugin& core, const WideString& arg, const std::string&) {
    unsigned int count = 0;
    const int status = core.num_events(arg.c_str(), "ALL", &count);
    std::vector<PLUGIN_EVENT_ENTRY> entries(count);
    unsigned int position = 0;
    // The number returned and the final position go into the text with the names, so a list that
    // is cut short or counted differently is noticed as well.
    const int filled = core.events(arg.c_str(), "ALL", &position, entries.data());
    std::string out = std::to_string(status) + " " + std::to_string(filled) + " " + std::to_string(position);
    for (const PLUGIN_EVENT_ENTRY& e : entries) {
        out += std::string(" ") + e.name;
    }
    return out;
}

// A record of a caller's image that does not hold, deep inside, checksums
// and all: the questions before the one that serves it are answered from
// the image without a word; that one and all later ones from the files,
// after one message, with the answers that the files give.
TEST(PluginOptions, ADamagedRecordOfAnImageIsFoundWhenItIsServed) {
    namespace fs = std::filesystem;
    using orzu::evdb::Event;
    // Each case pairs a way to damage one record with the question that makes the plug-in read
    // that record.
    struct Case {
        const char* label;
        std::string (*damage)(const std::string& good, size_t event, size_t member);
        std::string (*ask)(const Plugin& core, const WideString& arg, const std::string& name);
    };
    const Case cases[] = {
        {"an event's record, asked about the event",
         [](const std::string& good, size_t event, size_t) {
             // Changes the unit of the chosen event and leaves its neighbours alone, so questions
             // about other events still find sound records.
             return image_bytes::resealed<Event>(
                 good, orzu::evdb::kSectionEvents, [](Event& e) { e.unit = 200; }, event);
         },
         event_answers},
        {"a member of the core list, asked for the list",
         [](const std::string& good, size_t, size_t member) {
             // List members are indexes of events; the new value lies far beyond the last event of
             // the image.
             return image_bytes::resealed<uint32_t>(
                 good, orzu::evdb::kSectionMembers, [](uint32_t& m) { m = 0xFFFFFF; }, member);
         },
         list_answers},
    };
    Plugin core(test_module::file_name("evdb_core"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case, because the plug-in stays open and keeps the catalogues it
        // has loaded by folder.
        const TempDir folder("evdb-damaged-");
        const std::string copy = folder.path() + "/skylakex";
        copy_folder(catalogue_root() + "/skylakex", copy);
        // Resolved first, because the message names the image by its resolved path.
        const std::string image = (fs::canonical(fs::u8path(copy)) / "catalogue.orzu-image").u8string();
        std::ifstream in(fs::u8path(image), std::ios::binary);
        const std::string good{std::istreambuf_iterator<char>(in), {}};
        // Closed before the same file is opened again for writing below.
        in.close();
        ASSERT_GT(good.size(), orzu::evdb::kFirstSection);
        // A core event three quarters of the way in; the core events come
        // first, so that it is that far into the core list too.
        size_t damaged = image_bytes::event_count(good) * 3 / 4;
        while (image_bytes::record_at<Event>(good, orzu::evdb::kSectionEvents, damaged).role != orzu::evdb::kRoleCore) {
            --damaged;
        }
        const std::string name = image_bytes::event_name(good, damaged);
        // Makes sure that the same index names the same event in the core list, so that one number
        // serves both kinds of damage.
        ASSERT_EQ(image_bytes::record_at<uint32_t>(good, orzu::evdb::kSectionMembers, damaged), damaged);
        // Rewriting the image leaves the event files and their times untouched, so the image is
        // not turned down as out of date.
        std::ofstream(fs::u8path(image), std::ios::binary | std::ios::trunc) << c.damage(good, damaged, damaged);

        // The answer to expect comes from the undamaged installed folder, through the same
        // plug-in.
        const std::string expected = c.ask(core, wide("cpu=0x50654"), name);
        const WideString arg = wide("catalogue=" + folder.path() + ";cpu=0x50654");
        StderrCapture capture;
        // A question about another event first: opening the image does not read every record, so
        // the damage stays unnoticed and nothing is printed.
        EXPECT_EQ(core.exists(arg.c_str(), "INST_RETIRED.ANY"), 0);
        EXPECT_EQ(capture.text(), "");
        // The question that meets the damaged record still gets the right answer, since the
        // plug-in turns to the event files within the same call.
        EXPECT_EQ(c.ask(core, arg, name), expected);
        const std::string message =
            "evdb: " + image + ": its records do not agree with each other; the event files are read instead\n";
        EXPECT_EQ(capture.text(), message);
        // The same question again must be answered from the files already read, without a second
        // message.
        EXPECT_EQ(c.ask(core, arg, name), expected);
        EXPECT_EQ(core.exists(arg.c_str(), name.c_str()), 0);
        EXPECT_EQ(capture.text(), message);
    }
}

// An obstacle stands where the processor's folder should be. The plug-in has to report that it has
// no catalogue and print both the folder and the system's reason.
TEST(PluginOptions, AFolderThatCannotBeReadSaysWhy) {
    struct Case {
        const char* what;
        // Creates the obstacle at the given path, which does not exist until then.
        void (*make)(const std::string& folder);
        const char* reason;
    };
    const Case cases[] = {
        {"not a folder", [](const std::string& folder) { std::ofstream(folder) << "[]"; }, "Not a directory"},
#if !defined(_WIN32)
        // Making a folder link on Windows takes a privilege that tests lack.
        {"a symbolic link loop",
         [](const std::string& folder) { std::filesystem::create_directory_symlink(folder, folder); },
         "Too many levels of symbolic links"},
#endif
    };
    Plugin core(test_module::file_name("evdb_core"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir temp("evdb-unreadable-");
        const std::string root = temp.path();
        ASSERT_FALSE(root.empty());
        c.make(root + "/skylakex");
        const WideString arg = wide("catalogue=" + root + ";cpu=0x50654");
        std::string err;
        {
            // The inner block ends the capture before the checks run.
            StderrCapture capture;
            EXPECT_EQ(core.exists(arg.c_str(), "INST_RETIRED.ANY"), EVDB_STATUS_NO_CATALOGUE);
            err = capture.text();
        }
        // The root is resolved by itself and the folder's name added afterwards, because resolving
        // the whole path would fail on the link loop.
        const std::string folder =
            (std::filesystem::weakly_canonical(std::filesystem::u8path(root)) / "skylakex").u8string();
        EXPECT_NE(err.find(folder), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
}

TEST(PluginOptions, OneFolderSpeltManyWaysIsLoadedOnce) {
    Plugin core(test_module::file_name("evdb_core"));
    const std::string root = catalogue_root();
    char* first = nullptr;
    ASSERT_EQ(core.tag(wide("catalogue=" + root + ";cpu=0x50654").c_str(), "INST_RETIRED.ANY", "EventName", &first), 0);
    // The spelling with "/../x86" comes back to the same place only if the root's own folder is
    // named x86.
    for (const std::string& spelling : {"/" + root, root + "/", root + "//.", root + "/../x86", root + "/./"}) {
        SCOPED_TRACE(spelling);
        char* again = nullptr;
        ASSERT_EQ(
            core.tag(wide("catalogue=" + spelling + ";cpu=0x50654").c_str(), "INST_RETIRED.ANY", "EventName", &again),
            0);
        // Compares addresses and not texts: equal pointers mean that no second copy of the
        // catalogue was loaded for the new spelling.
        EXPECT_EQ(again, first);  // the same text of the same catalogue
    }
}

TEST(PluginOptions, AProcessorWithoutACatalogueHasNoEvents) {
    Plugin core(test_module::file_name("evdb_core"));
    // A signature of no known family and model.
    const WideString arg = wide("catalogue=" + catalogue_root() + ";cpu=0x1");
    EXPECT_EQ(core.exists(arg.c_str(), "INST_RETIRED.ANY"), EVDB_STATUS_NO_CATALOGUE);
    DRV_EVENT r;
    std::memset(&r, 0, sizeof r);
    r.event_name = const_cast<char*>("INST_RETIRED.ANY");
    // A missing catalogue does not make the call fail; the record carries the reason, as it does
    // for other refusals.
    ASSERT_EQ(core.set_up(2, arg.c_str(), &r, 1, nullptr), 0);
    EXPECT_EQ(r.run_info, EVDB_RUN_NO_CATALOGUE);
    // A value that the call must overwrite. Counting treats a missing catalogue as an empty one
    // and succeeds with zero, whereas a question about a single event reports it.
    unsigned int count = 7;
    EXPECT_EQ(core.num_events(arg.c_str(), "ALL", &count), 0);
    EXPECT_EQ(count, 0u);
}

}  // namespace
