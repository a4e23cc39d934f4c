// The two processor type operations, through the fake utilities: their
// answers, refusals, failure lines and trace lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include "cpu_type_table.h"
#include "fake_utils.h"
#include "orzu.h"
#include "orzu_internal.h"
#include "wide.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Opens a handle, calls one of the two processor type operations and compares three results: the
// returned status, the caller's output and the lines recorded by the fake log. The fixture opens
// the handle first and resets the fakes last, so the log a test reads starts from its own calls.
// Expected trace lines are built by small helpers and compared as whole strings. A parameterized
// fixture repeats the guard word test on both words of the handle record, changing the live record
// and restoring it before the handle is closed.
const std::string kBadMagic = "<orzu_entry::orzu_is_my_ptr> Bad magic values\n";
// Filler for the name buffer. None of the expected names contains it, so a buffer still full of it
// proves that a refused call wrote nothing.
constexpr ORZU_WCHAR kUntouched = ORZU_T('#');

std::string name_trace(const std::string& name) {
    return "<orzu_entry::ORZU_get_processor_event_object_name_using_cpu_type> exiting with "
           "strProcessorObjectName=" +
           name + "\n";
}

// This prefix has no "orzu_entry::", unlike the exiting line. The comparison is exact, so the
// difference has to stay.
std::string entering_trace(unsigned cpu_type_flag) {
    return "<ORZU_get_em_max_groups_number> entering with cpu_type_flag:" + std::to_string(cpu_type_flag) + "\n";
}

std::string exiting_trace(unsigned groups) {
    return "<orzu_entry::ORZU_get_em_max_groups_number> exiting with numGroups=" + std::to_string(groups) + "\n";
}

class CpuTypes : public ::testing::Test {
protected:
    void* handle = nullptr;
    ORZU_WCHAR name[ORZU_TEXT_CAPACITY];

    void SetUp() override {
        ASSERT_EQ(ORZU_open(&handle), STATUS_OK);
        std::fill(std::begin(name), std::end(name), kUntouched);
        // Comes after the open so that anything logged while opening is gone before the test body
        // runs.
        fake::reset();
    }
    void TearDown() override { ORZU_close(handle); }

    orzu::Handle* record() { return orzu::as_handle(handle); }
    // Checks the whole capacity, so even a lone terminator written to the first element counts as
    // a change.
    bool name_untouched() const {
        return std::all_of(std::begin(name), std::end(name), [](ORZU_WCHAR c) { return c == kUntouched; });
    }
};

TEST_F(CpuTypes, ObjectNameIsColumnFourOfTheRow) {
    struct Case {
        unsigned long long cpu_type;
        const char* name;
    };
    // Type 128 is the last one accepted, since the next test has 129 refused. It shares the name
    // "Unknown" with 0 and 87.
    for (const Case& c : {Case{0, "Unknown"}, Case{37, "skylakex"}, Case{67, "alderlake"}, Case{78, "emeraldrapids"},
                          Case{87, "Unknown"}, Case{128, "Unknown"}}) {
        SCOPED_TRACE("cpu_type " + std::to_string(c.cpu_type));
        fake::reset();
        // Refilled for each case so that a name left by the previous one cannot pass for this one.
        std::fill(std::begin(name), std::end(name), kUntouched);

        EXPECT_EQ(ORZU_get_processor_event_object_name_using_cpu_type(handle, c.cpu_type, name), STATUS_OK);
        EXPECT_EQ(WideString(name), fake::u16(c.name));
        EXPECT_THAT(fake::log().traces(), ElementsAre(name_trace(c.name)));
        EXPECT_THAT(fake::log().failures(), IsEmpty());
    }
}

TEST_F(CpuTypes, OutOfRangeTypeIsRefusedBeforeTheHandle) {
    // The guard is broken in a copy, so the fixture's own handle stays valid for TearDown.
    orzu::Handle bad_guards = *record();
    bad_guards.first_guard = 0;
    for (void* h : {handle, static_cast<void*>(nullptr), static_cast<void*>(&bad_guards)}) {
        // The value 0x100000000 cut to 32 bits would be 0, an accepted type, so its refusal shows
        // that the range check sees all 64 bits.
        for (unsigned long long cpu_type : {129ull, 130ull, 0x100000000ull, ULLONG_MAX}) {
            SCOPED_TRACE("cpu_type " + std::to_string(cpu_type));
            EXPECT_EQ(ORZU_get_processor_event_object_name_using_cpu_type(h, cpu_type, name), STATUS_INVALID_ARGUMENT);
        }
    }
    // The log is not reset inside the loops, so this covers all twelve calls. A null handle or a
    // bad guard checked first would have left a line here.
    EXPECT_THAT(fake::log().lines, IsEmpty());
    EXPECT_TRUE(name_untouched());
}

TEST_F(CpuTypes, ObjectNameWithNullHandleWritesOneFailureLine) {
    EXPECT_EQ(ORZU_get_processor_event_object_name_using_cpu_type(nullptr, 37, name), STATUS_INVALID_HANDLE);
    EXPECT_THAT(fake::log().failure_statuses(), ElementsAre(STATUS_INVALID_HANDLE));
    EXPECT_THAT(fake::log().traces(), IsEmpty());
    EXPECT_TRUE(name_untouched());
}

TEST_F(CpuTypes, FailedConversionIsPassedOnAfterAFailureLine) {
    fake::conversions().utf8_to_wcs.status = VEXLOR_STATUS_BAD_ENCODING;
    EXPECT_EQ(ORZU_get_processor_event_object_name_using_cpu_type(handle, 37, name), VEXLOR_STATUS_BAD_ENCODING);
    EXPECT_THAT(fake::log().failure_statuses(), ElementsAre(VEXLOR_STATUS_BAD_ENCODING));
    // The exiting trace belongs to success: a failed conversion returns before it.
    EXPECT_THAT(fake::log().traces(), IsEmpty());
}

// Both operations on a handle with a broken first or second guard word.
class BadGuards : public CpuTypes, public ::testing::WithParamInterface<uint32_t orzu::Handle::*> {};

TEST_P(BadGuards, BothOperationsRefuseTheHandle) {
    // A reference into the live record, so the change below is what both operations see through
    // the handle.
    uint32_t& guard = record()->*GetParam();
    const uint32_t saved = guard;
    // Flipping one bit gives a wrong value whatever the correct guard is.
    guard ^= 1u;

    EXPECT_EQ(ORZU_get_processor_event_object_name_using_cpu_type(handle, 37, name), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(fake::log().traces(), ElementsAre(kBadMagic));
    EXPECT_THAT(fake::log().failure_statuses(), ElementsAre(STATUS_INVALID_ARGUMENT));
    EXPECT_TRUE(name_untouched());

    fake::reset();
    // 99 is neither 1 nor 15, so an unchanged value cannot be mistaken for an answer.
    unsigned int groups = 99;
    EXPECT_EQ(ORZU_get_em_max_groups_number(handle, 11, &groups), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(fake::log().traces(), ElementsAre(kBadMagic));
    EXPECT_THAT(fake::log().failure_statuses(), ElementsAre(STATUS_INVALID_ARGUMENT));
    EXPECT_EQ(groups, 99u);

    // TearDown closes this same handle, so the guard has to be back to its opening value.
    guard = saved;
}

INSTANTIATE_TEST_SUITE_P(CpuTypes, BadGuards,
                         ::testing::Values(&orzu::Handle::first_guard, &orzu::Handle::second_guard),
                         [](const ::testing::TestParamInfo<uint32_t orzu::Handle::*>& info) {
                             // The index follows the order of the Values list above; reordering
                             // that list would swap the test names.
                             return std::string(info.index == 0 ? "FirstGuard" : "SecondGuard");
                         });

TEST_F(CpuTypes, GroupCountIsFifteenOrOneWithTwoTraceLines) {
    struct Case {
        unsigned cpu_type_flag;
        unsigned groups;
    };
    // The cases sit on both sides of the changes at 11/12 and 86/87. Types beyond the name
    // operation's range, such as 129 and 4294967295, are not refused here but answered with 1.
    for (const Case& c : {Case{0, 1}, Case{11, 15}, Case{12, 1}, Case{85, 15}, Case{86, 15}, Case{87, 1}, Case{88, 1},
                          Case{128, 1}, Case{129, 1}, Case{4294967295u, 1}}) {
        SCOPED_TRACE("cpu_type_flag " + std::to_string(c.cpu_type_flag));
        fake::reset();
        unsigned int groups = 99;
        EXPECT_EQ(ORZU_get_em_max_groups_number(handle, c.cpu_type_flag, &groups), STATUS_OK);
        EXPECT_EQ(groups, c.groups);
        EXPECT_THAT(fake::log().traces(), ElementsAre(entering_trace(c.cpu_type_flag), exiting_trace(c.groups)));
        EXPECT_THAT(fake::log().failures(), IsEmpty());
    }
}

// The fifteen-group types, each of which is a processor in the table.
TEST_F(CpuTypes, FifteenGroupsExactlyForTheListedProcessorTypes) {
    const unsigned kFifteen[] = {11, 20, 24, 25, 34, 36, 42, 46, 50, 51, 53, 54, 55, 57, 58, 59, 60, 61,
                                 62, 63, 64, 65, 66, 67, 68, 69, 70, 74, 76, 77, 78, 79, 81, 85, 86};
    // Runs to twice the table size to cover types past its end. The table itself is read only for
    // types listed in kFifteen.
    for (unsigned cpu_type = 0; cpu_type < 2 * orzu::kCpuTypeCount; ++cpu_type) {
        SCOPED_TRACE("cpu_type_flag " + std::to_string(cpu_type));
        const bool fifteen = std::find(std::begin(kFifteen), std::end(kFifteen), cpu_type) != std::end(kFifteen);
        unsigned int groups = 0;
        ASSERT_EQ(ORZU_get_em_max_groups_number(handle, cpu_type, &groups), STATUS_OK);
        EXPECT_EQ(groups, fifteen ? 15u : 1u);
        if (fifteen) {
            EXPECT_EQ(orzu::kCpuTypes[cpu_type].type_number, cpu_type) << "a fifteen-group type names no processor";
        }
    }
}

TEST_F(CpuTypes, GroupCountWithNullHandleWritesOnlyTheFailureLine) {
    unsigned int groups = 99;
    EXPECT_EQ(ORZU_get_em_max_groups_number(nullptr, 11, &groups), STATUS_INVALID_HANDLE);
    EXPECT_THAT(fake::log().failure_statuses(), ElementsAre(STATUS_INVALID_HANDLE));
    // Even the entering trace is absent, so the null check comes before it.
    EXPECT_THAT(fake::log().traces(), IsEmpty());
    EXPECT_EQ(groups, 99u);
}

}  // namespace
