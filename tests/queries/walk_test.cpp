// How each query walks the device list, and the order of its checks.
#include <cstring>
#include <ostream>
#include <vector>

#include "queries_fixture.h"
#include "wide.h"

using ::testing::ElementsAreArray;
using namespace queries;

namespace {

// Runs each of eight queries against small fake device lists and compares three things: the
// returned status, the exact log lines and the plug-ins whose entry point was called. An Op
// selects its row in the table of op_info, a Scenario selects the devices that build adds, and
// each WalkRow pairs the two with the expected outcome. The later tests leave the walk aside: they
// pass a null or altered handle, often along with a second fault, so that the status and the log
// show which check came first.
enum class Op { Exists, Attribute, Help, Sav, Events, Modifiers, PmuList, RunInfo };

struct OpInfo {
    const char* name;
    const char* entry;          // the entry point that the walk asks
    // Null for PmuList and RunInfo: their rows run with whatever the fake plug-in answers by
    // default, so FiveThenSeven and FirstAnswersZero expect the same result for them.
    int fake::Plugin::*answer;  // where a plug-in's answer is programmed, or null
    int (*run)(void* handle);
};

const OpInfo& op_info(Op op) {
    static const OpInfo table[] = {
        {"Exists", "DLL_Event_Exists", &fake::Plugin::exists_status,
         [](void* h) { return ORZU_check_event_exists(h, ORZU_T("EV")); }},
        {"Attribute", "DLL_Get_Str_Tag_Value", &fake::Plugin::tag_status,
         [](void* h) {
             ORZU_WCHAR value[ORZU_TEXT_CAPACITY];
             return ORZU_get_event_attribute_value_string(h, ORZU_T("EV"), ORZU_T("TAG"), value);
         }},
        {"Help", "DLL_Get_Help_Info", &fake::Plugin::help_status,
         [](void* h) {
             ORZU_WCHAR text[ORZU_TEXT_CAPACITY];
             unsigned value = 0;
             return ORZU_get_help_info(h, ORZU_T("EV"), text, &value);
         }},
        {"Sav", "DLL_Get_Sample_After_Value", &fake::Plugin::sav_status,
         [](void* h) {
             unsigned sav = 0;
             return ORZU_get_sample_after_value(h, ORZU_T("EV"), &sav);
         }},
        {"Events", "DLL_Get_Num_Events_With_Option", &fake::Plugin::num_events_status,
         [](void* h) {
             // A non-null list makes this the filling form of the query; with a null list the same
             // function only counts. The PMU name passed below has to match the "core" that build
             // gives its devices.
             std::vector<EVENT_LIST_ENTRY> list(4);
             unsigned size = 4;
             return ORZU_get_events_with_option(h, ORZU_OPTION_ALL, &size, list.data(), "core");
         }},
        {"Modifiers", "DLL_Get_Event_Modifier_List", &fake::Plugin::modifiers_status,
         [](void* h) {
             unsigned char buffer[64];
             unsigned count = 8;
             return ORZU_get_event_modifiers(h, ORZU_T("EV"), &count, buffer);
         }},
        {"PmuList", "DLL_Get_Num_Counters", nullptr,
         [](void* h) {
             // Zeroed because the list is freed even when the query fails, and the free must not
             // meet stray pointers. The status is kept first, so the row checks the query and not
             // the free.
             A_PMU list[4] = {};
             unsigned count = 4;
             const int status = ORZU_get_pmu_list(h, list, &count);
             ORZU_free_pmu_list(h, list, &count);
             return status;
         }},
        {"RunInfo", "DLL_Set_Up_Registers_ORZU", nullptr,
         [](void* h) {
             EVENT_RUN_ENTRY entry{};
             // sizeof of the literal includes its terminator, so "EV" is copied as three
             // characters.
             std::memcpy(entry.specification, ORZU_T("EV"), sizeof ORZU_T("EV"));
             int setup = 0;
             return ORZU_get_run_info_for_events(h, 1, &entry, &setup);
         }},
    };
    // The enumerator's value is the index, so the table must list the queries in the order of Op;
    // a new query needs an entry at the same position in both. The table is static, which keeps
    // the returned reference valid after the call.
    return table[static_cast<int>(op)];
}

enum class Scenario {
    FirstNotLoaded,
    MiddleNotLoaded,
    EntryAbsent,
    FiveThenSeven,
    FirstAnswersZero,
    OutOfMemoryThenNo
};

// These names go into failure messages and into the generated test names, so they must stay unique
// and hold only letters, digits or underscores, as GoogleTest requires.
const char* scenario_name(Scenario s) {
    switch (s) {
        case Scenario::FirstNotLoaded: return "FirstNotLoaded";
        case Scenario::MiddleNotLoaded: return "MiddleNotLoaded";
        case Scenario::EntryAbsent: return "EntryAbsent";
        case Scenario::FiveThenSeven: return "FiveThenSeven";
        case Scenario::FirstAnswersZero: return "FirstAnswersZero";
        case Scenario::OutOfMemoryThenNo: return "OutOfMemoryThenNo";
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // still warn about an enumerator that was left out.
    return "";
}

// Devices, all of PMU "core"; plug-ins are numbered in the order they are
// added. Yields the number of plug-ins.
int build(fake::Platform& platform, Scenario scenario, const OpInfo& op) {
    // Programs the one status that the query under test reads, through the member pointer of its
    // OpInfo. Without such a pointer the plug-in is left as it was added.
    auto answer = [&](fake::Plugin& plugin, int status) {
        if (op.answer != nullptr) {
            plugin.*op.answer = status;
        }
    };
    switch (scenario) {
        case Scenario::FirstNotLoaded:  // not loaded; plug-in 0 answers 0
            platform.add_unloadable_device("core", PLATFORM_DEVICE_KIND_OPTIONAL);
            answer(platform.add_device("core"), 0);
            return 1;
        case Scenario::MiddleNotLoaded:  // plug-in 0 answers 5; not loaded; plug-in 1 answers 0
            answer(platform.add_device("core"), 5);
            // A device that does not load takes no plug-in number, so the third device is plug-in
            // 1 and the count returned is 2. The rows differ here: Attribute passes over the gap
            // and asks plug-in 1, while Exists stops at it with STATUS_INVALID_HANDLE.
            platform.add_unloadable_device("core", PLATFORM_DEVICE_KIND_OPTIONAL);
            answer(platform.add_device("core"), 0);
            return 2;
        case Scenario::EntryAbsent:  // plug-in 0 answers 5; plug-in 1 lacks the entry point
            answer(platform.add_device("core"), 5);
            // Only the entry point under test is missing. Queries that go on after the 5 of
            // plug-in 0 end with STATUS_SYMBOL_NOT_FOUND; Sav, Events and Modifiers have already
            // stopped with 5 and do not notice.
            platform.add_device("core").absent.insert(op.entry);
            return 2;
        case Scenario::FiveThenSeven:
            answer(platform.add_device("core"), 5);
            // Two different failures show which one a query keeps: Exists, Attribute and Help ask
            // both plug-ins and return 7, while Sav, Events and Modifiers return 5 without asking
            // the second.
            answer(platform.add_device("core"), 7);
            return 2;
        case Scenario::FirstAnswersZero:
            answer(platform.add_device("core"), 0);
            // The second success shows who stops at the first: Events and PmuList gather from both
            // plug-ins, the other queries ask only plug-in 0.
            answer(platform.add_device("core"), 0);
            return 2;
        case Scenario::OutOfMemoryThenNo:  // plug-in 0 runs out of memory; plug-in 1 answers 7
            answer(platform.add_device("core"), STATUS_NO_MEMORY);
            // The later 7 must not replace the earlier status. Exists, Attribute and Help do ask
            // plug-in 1, yet still return STATUS_NO_MEMORY.
            answer(platform.add_device("core"), 7);
            return 2;
    }
    return 0;
}

struct WalkRow {
    Scenario scenario;
    Op op;
    int status;
    // Compared in order and in full, so an empty list means that the query logs nothing.
    std::vector<std::string> lines;  // log summary
    // Plug-in numbers in ascending order, not in order of calls; a plug-in called several times
    // appears once.
    std::vector<int> asked;          // plug-ins whose entry point was called
};

std::ostream& operator<<(std::ostream& out, const WalkRow& row) {
    return out << scenario_name(row.scenario) << "/" << op_info(row.op).name;
}

// Both strings are for one entry, the count that the RunInfo query passes. They must stay above
// kWalkRows, which copies them during initialization: objects of one source file are initialized
// in the order of their definitions.
const std::string kEnter1 = run_entering(1);
const std::string kSize1 = run_size(1);

// clang-format off
const WalkRow kWalkRows[] = {
    {Scenario::FirstNotLoaded, Op::Exists, STATUS_INVALID_HANDLE, {}, {}},
    {Scenario::FirstNotLoaded, Op::Attribute, STATUS_OK, {kAttributeEntering, kAttributeExiting}, {0}},
    {Scenario::FirstNotLoaded, Op::Help, STATUS_INVALID_HANDLE, {kHelpEntering}, {}},
    {Scenario::FirstNotLoaded, Op::Sav, STATUS_INVALID_HANDLE, {kSavEntering}, {}},
    {Scenario::FirstNotLoaded, Op::Events, STATUS_INVALID_HANDLE, {}, {}},
    {Scenario::FirstNotLoaded, Op::Modifiers, STATUS_INVALID_HANDLE, {"FAIL 0x16"}, {}},
    {Scenario::FirstNotLoaded, Op::PmuList, STATUS_INVALID_HANDLE, {}, {}},
    {Scenario::FirstNotLoaded, Op::RunInfo, STATUS_INVALID_HANDLE, {kEnter1}, {}},

    {Scenario::MiddleNotLoaded, Op::Exists, STATUS_INVALID_HANDLE, {}, {0}},
    {Scenario::MiddleNotLoaded, Op::Attribute, STATUS_OK, {kAttributeEntering, kAttributeExiting}, {0, 1}},
    {Scenario::MiddleNotLoaded, Op::Help, STATUS_INVALID_HANDLE, {kHelpEntering}, {0}},
    {Scenario::MiddleNotLoaded, Op::Sav, 5, {kSavEntering, "FAIL 0x5"}, {0}},
    {Scenario::MiddleNotLoaded, Op::Events, 5, {"FAIL 0x5"}, {0}},
    {Scenario::MiddleNotLoaded, Op::Modifiers, 5, {kExistsTrace, kModifiersEventName, "FAIL 0x5"}, {0}},
    {Scenario::MiddleNotLoaded, Op::PmuList, STATUS_INVALID_HANDLE, {}, {0}},
    {Scenario::MiddleNotLoaded, Op::RunInfo, STATUS_OK, {kEnter1, kSize1}, {0}},

    {Scenario::EntryAbsent, Op::Exists, STATUS_SYMBOL_NOT_FOUND, {}, {0}},
    {Scenario::EntryAbsent, Op::Attribute, STATUS_SYMBOL_NOT_FOUND, {kAttributeEntering, "FAIL 0x26"}, {0}},
    {Scenario::EntryAbsent, Op::Help, STATUS_SYMBOL_NOT_FOUND, {kHelpEntering}, {0}},
    {Scenario::EntryAbsent, Op::Sav, 5, {kSavEntering, "FAIL 0x5"}, {0}},
    {Scenario::EntryAbsent, Op::Events, 5, {"FAIL 0x5"}, {0}},
    {Scenario::EntryAbsent, Op::Modifiers, 5, {kExistsTrace, kModifiersEventName, "FAIL 0x5"}, {0}},
    {Scenario::EntryAbsent, Op::PmuList, STATUS_SYMBOL_NOT_FOUND, {}, {0}},
    {Scenario::EntryAbsent, Op::RunInfo, STATUS_OK, {kEnter1, kSize1}, {0}},

    {Scenario::FiveThenSeven, Op::Exists, 7, {}, {0, 1}},
    {Scenario::FiveThenSeven, Op::Attribute, 7, {kAttributeEntering, "FAIL 0x7"}, {0, 1}},
    {Scenario::FiveThenSeven, Op::Help, 7, {kHelpEntering, "FAIL 0x7"}, {0, 1}},
    {Scenario::FiveThenSeven, Op::Sav, 5, {kSavEntering, "FAIL 0x5"}, {0}},
    {Scenario::FiveThenSeven, Op::Events, 5, {"FAIL 0x5"}, {0}},
    {Scenario::FiveThenSeven, Op::Modifiers, 5, {kExistsTrace, kModifiersEventName, "FAIL 0x5"}, {0}},
    {Scenario::FiveThenSeven, Op::PmuList, STATUS_OK, {}, {0, 1}},
    {Scenario::FiveThenSeven, Op::RunInfo, STATUS_OK, {kEnter1, kSize1}, {0}},

    {Scenario::FirstAnswersZero, Op::Exists, STATUS_OK, {kExistsTrace}, {0}},
    {Scenario::FirstAnswersZero, Op::Attribute, STATUS_OK, {kAttributeEntering, kAttributeExiting}, {0}},
    {Scenario::FirstAnswersZero, Op::Help, STATUS_OK, {kHelpEntering, help_exiting("help-text", 0)}, {0}},
    {Scenario::FirstAnswersZero, Op::Sav, STATUS_OK, {kSavEntering, sav_exiting(0)}, {0}},
    {Scenario::FirstAnswersZero, Op::Events, STATUS_OK, {tag_trace("ALL"), tag_trace("ALL"), events_exiting(0)}, {0, 1}},
    {Scenario::FirstAnswersZero, Op::Modifiers, STATUS_OK, {kExistsTrace, kModifiersEventName, modifiers_exiting(8)}, {0}},
    {Scenario::FirstAnswersZero, Op::PmuList, STATUS_OK, {}, {0, 1}},
    {Scenario::FirstAnswersZero, Op::RunInfo, STATUS_OK, {kEnter1, kSize1}, {0}},

    // An unanswered question stays out of memory whatever a later device says.
    {Scenario::OutOfMemoryThenNo, Op::Exists, STATUS_NO_MEMORY, {}, {0, 1}},
    {Scenario::OutOfMemoryThenNo, Op::Attribute, STATUS_NO_MEMORY, {kAttributeEntering, "FAIL 0x1a"}, {0, 1}},
    {Scenario::OutOfMemoryThenNo, Op::Help, STATUS_NO_MEMORY, {kHelpEntering, "FAIL 0x1a"}, {0, 1}},
    {Scenario::OutOfMemoryThenNo, Op::Sav, STATUS_NO_MEMORY, {kSavEntering, "FAIL 0x1a"}, {0}},
    {Scenario::OutOfMemoryThenNo, Op::Events, STATUS_NO_MEMORY, {"FAIL 0x1a"}, {0}},
    {Scenario::OutOfMemoryThenNo, Op::Modifiers, STATUS_NO_MEMORY, {kExistsTrace, kModifiersEventName, "FAIL 0x1a"}, {0}},
    {Scenario::OutOfMemoryThenNo, Op::PmuList, STATUS_OK, {}, {0, 1}},
    {Scenario::OutOfMemoryThenNo, Op::RunInfo, STATUS_OK, {kEnter1, kSize1}, {0}},
};
// clang-format on

class WalkTest : public ::testing::TestWithParam<WalkRow> {};

TEST_P(WalkTest, StatusLinesAndPluginsAsked) {
    const WalkRow& row = GetParam();
    const OpInfo& op = op_info(row.op);
    fake::Platform platform;
    const int plugins = build(platform, row.scenario, op);
    void* handle = platform.open();
    ASSERT_NE(handle, nullptr);

    EXPECT_EQ(op.run(handle), row.status);
    EXPECT_THAT(fake::log().summary(), ElementsAreArray(row.lines));
    std::vector<int> asked;
    // Goes over plug-ins, not devices: in MiddleNotLoaded it checks slots 0 and 1 although the
    // list has three devices.
    for (int slot = 0; slot < plugins; ++slot) {
        if (!platform.plugin(slot).calls_of(op.entry).empty()) {
            asked.push_back(slot);
        }
    }
    EXPECT_THAT(asked, ElementsAreArray(row.asked));
    // Closed last, so nothing that closing does can enter the log or the calls compared above.
    ORZU_close(handle);
}

// Names come out as FirstNotLoaded_Exists. GoogleTest refuses duplicates, so a pair of scenario
// and query may have only one row.
INSTANTIATE_TEST_SUITE_P(EveryQuery, WalkTest, ::testing::ValuesIn(kWalkRows),
                         [](const ::testing::TestParamInfo<WalkRow>& param) {
                             return std::string(scenario_name(param.param.scenario)) + "_" +
                                    op_info(param.param.op).name;
                         });

// Checks that come before any plug-in is asked, in each query's own order.
struct OrderRow {
    const char* what;
    // Takes no handle, unlike the run of OpInfo: each row passes a null one itself.
    int (*run)();
    int status;
    std::vector<std::string> lines;
};

// 84 is 0x54, hence the "FAIL 0x54" lines. It differs from STATUS_INVALID_HANDLE, so the status
// alone tells whether the conversion or the handle was checked first.
constexpr int kBadEncoding = 84;

// clang-format off
const OrderRow kOrderRows[] = {
    {"exists: conversion before handle",
     [] { return ORZU_check_event_exists(nullptr, ORZU_T("EV")); }, kBadEncoding, {"FAIL 0x54"}},
    {"attribute: conversion before handle",
     [] {
         ORZU_WCHAR value[ORZU_TEXT_CAPACITY];
         return ORZU_get_event_attribute_value_string(nullptr, ORZU_T("EV"), ORZU_T("TAG"), value);
     },
     kBadEncoding, {kAttributeEntering, "FAIL 0x54"}},
    {"help: handle before conversion",
     [] {
         ORZU_WCHAR text[ORZU_TEXT_CAPACITY];
         unsigned value = 0;
         return ORZU_get_help_info(nullptr, ORZU_T("EV"), text, &value);
     },
     STATUS_INVALID_HANDLE, {kHelpEntering, "FAIL 0x16"}},
    {"sav: conversion before handle",
     [] {
         unsigned sav = 0;
         return ORZU_get_sample_after_value(nullptr, ORZU_T("EV"), &sav);
     },
     kBadEncoding, {kSavEntering, "FAIL 0x54"}},
    {"modifiers: null name before handle",
     [] {
         // Name and handle are both null; STATUS_INVALID_ARGUMENT shows that the name is checked
         // first. The next row passes a name, and then the handle is reported before the failing
         // conversion.
         unsigned count = 0;
         return ORZU_get_event_modifiers(nullptr, nullptr, &count, nullptr);
     },
     STATUS_INVALID_ARGUMENT, {"<orzu_entry::ORZU_get_event_modifiers> NULL pointer wc_event_name\n"}},
    {"modifiers: handle before conversion",
     [] {
         unsigned count = 0;
         return ORZU_get_event_modifiers(nullptr, ORZU_T("EV"), &count, nullptr);
     },
     STATUS_INVALID_HANDLE, {"FAIL 0x16"}},
    {"events: handle before option and PMU name",
     [] { return ORZU_get_events_with_option(nullptr, 7, nullptr, nullptr, nullptr); },
     STATUS_INVALID_HANDLE, {"FAIL 0x16"}},
    {"pmu list: handle before count",
     [] { return ORZU_get_pmu_list(nullptr, nullptr, nullptr); }, STATUS_INVALID_HANDLE, {"FAIL 0x16"}},
    {"run info: count 0 before handle",
     [] {
         // Starts at 5 so that a 0 afterwards proves the query wrote it.
         int setup = 5;
         const int status = ORZU_get_run_info_for_events(nullptr, 0, nullptr, &setup);
         // Folds two checks into the one status a row can hold: a wrong status or a setup still at
         // 5 gives -1, which fails the comparison.
         return status == STATUS_OK && setup == 0 ? STATUS_OK : -1;
     },
     STATUS_OK, {run_entering(0)}},
    {"run info: trace before handle",
     [] {
         EVENT_RUN_ENTRY entry{};
         int setup = 0;
         return ORZU_get_run_info_for_events(nullptr, 1, &entry, &setup);
     },
     STATUS_INVALID_HANDLE, {run_entering(1), "FAIL 0x16"}},
};
// clang-format on

TEST(QueryOrder, ChecksComeInEachQuerysOrder) {
    for (const OrderRow& row : kOrderRows) {
        SCOPED_TRACE(row.what);
        fake::Platform platform;
        platform.add_device("core");
        platform.install();
        // Set for every row, also where the handle should be refused first: there the failing
        // conversion is the second fault, which must stay unreported.
        fake::conversions().wcs_to_utf8_malloced.status = kBadEncoding;
        EXPECT_EQ(row.run(), row.status);
        EXPECT_THAT(fake::log().summary(), ElementsAreArray(row.lines));
        EXPECT_TRUE(platform.plugin(0).calls.empty());
    }
}

TEST(QueryOrder, AttributeConvertsTheTagBeforeTheHandle) {
    fake::Platform platform;
    fake::conversions().wcs_to_utf8_malloced.status = kBadEncoding;
    // Lets the first conversion, that of the event name, succeed and fails the second, that of the
    // tag. The handle is null as well, so getting kBadEncoding proves that both conversions come
    // before its check.
    fake::conversions().wcs_to_utf8_malloced.skip = 1;
    ORZU_WCHAR value[ORZU_TEXT_CAPACITY];
    EXPECT_EQ(ORZU_get_event_attribute_value_string(nullptr, ORZU_T("EV"), ORZU_T("TAG"), value), kBadEncoding);
    EXPECT_THAT(fake::log().summary(), ElementsAreArray({kAttributeEntering, std::string("FAIL 0x54")}));
}

// A handle whose guard word was changed: each query reports it at its own place.
class SpoiledHandleTest : public QueriesTest {
protected:
    void SetUp() override {
        platform.add_device("core");
        open();
        // Flips the lowest bit of the guard word, the first 32 bits behind the handle. The same
        // operation in TearDown flips it back.
        static_cast<uint32_t*>(handle)[0] ^= 1;
    }
    void TearDown() override {
        // Must come before the base class's TearDown, which should find the handle as it was
        // opened.
        static_cast<uint32_t*>(handle)[0] ^= 1;
        QueriesTest::TearDown();
    }
};

TEST_F(SpoiledHandleTest, EveryQueryRefusesItWithoutAskingPlugins) {
    for (Op op : {Op::Exists, Op::Attribute, Op::Help, Op::Sav, Op::Events, Op::Modifiers, Op::PmuList, Op::RunInfo}) {
        SCOPED_TRACE(op_info(op).name);
        // Cleared for each query, so that the lines checked below are its own and not those of the
        // one before.
        fake::log() = {};
        EXPECT_EQ(op_info(op).run(handle), STATUS_INVALID_ARGUMENT);
        const std::vector<std::string> lines = fake::log().summary();
        // Must stop the test here: with fewer than two lines, size() - 2 would wrap around to a
        // huge index. More than two are allowed because some queries log an entering line first.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], kBadMagic);
        EXPECT_EQ(lines.back(), "FAIL 0x3f");
    }
    EXPECT_TRUE(platform.plugin(0).calls.empty());
}

}  // namespace
