// What the catalogue-query tests share: a handle on a fake platform and the
// exact texts of the lines the queries write.
#ifndef ORZU_TESTS_QUERIES_FIXTURE_H
#define ORZU_TESTS_QUERIES_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "orzu.h"
#include "wide.h"

namespace queries {

// The fill of caller buffers, so that a test sees which bytes an operation wrote.
constexpr unsigned char kUntouched = 0xCD;

// The expected lines are compared verbatim, so the mixed ORZU_ and orzu_ spellings and the closing
// newline matter. The constants hold for fixed inputs such as the event "EV", while the functions
// below build the lines that carry a value.
const std::string kExistsTrace = "event name EV, ret_val 0\n";
const std::string kAttributeEntering = "<orzu_entry::ORZU_get_event_attribute_value_string> entering\n";
const std::string kAttributeExiting =
    "<orzu_entry::ORZU_get_event_attribute_value_string> exiting with tag value: tag-value\n";
const std::string kHelpEntering = "<orzu_entry::orzu_get_help_info> entering\n";
const std::string kSavEntering = "<orzu_entry::orzu_get_sample_after_value> entering\n";
const std::string kModifiersEventName = "<orzu_entry::ORZU_get_event_modifiers> event name = EV\n";
// Expected on stderr; the log gets only a status line for the same failure.
const std::string kNoEventName = "Event name not provided\n";
const std::string kBadMagic = "<orzu_entry::orzu_is_my_ptr> Bad magic values\n";

// The value is printed as unsigned decimal, so 0xDEADBEEF reads 3735928559.
inline std::string help_exiting(const std::string& text, unsigned value) {
    return "<orzu_entry::orzu_get_help_info> exiting with " + text + " and " + std::to_string(value) + "\n";
}
inline std::string sav_exiting(unsigned sav) {
    return "<orzu_entry::orzu_get_sample_after_value> exiting with SAV " + std::to_string(sav) + "\n";
}
inline std::string tag_trace(const std::string& tag) {
    return "<orzu_entry::orzu_select_events_with_option> tag_name = " + tag + "\n";
}
inline std::string events_too_small(unsigned total) {
    return "<orzu_entry::orzu_select_events_with_option> buffer too small. need space for " + std::to_string(total) +
           " events\n";
}
inline std::string events_exiting(unsigned size) {
    return "<orzu_entry::orzu_select_events_with_option> exiting with event_list_bufsize=" + std::to_string(size) +
           "\n";
}
inline std::string modifiers_too_small(unsigned needed) {
    return "<orzu_entry::ORZU_get_event_modifiers> buffer too small. need space for " + std::to_string(needed) +
           " modifiers\n";
}
inline std::string modifiers_exiting(unsigned count) {
    return "<orzu_entry::ORZU_get_event_modifiers> exiting with modifier buffer size=" + std::to_string(count) + "\n";
}
inline std::string pmu_too_small(unsigned devices) {
    return "<orzu_entry::ORZU_get_pmu_list> buffer too small. need space for " + std::to_string(devices) + " devices\n";
}
// Unsigned here, unlike in run_size(): a count of 0xFFFFFFFF reads 4294967295.
inline std::string run_entering(unsigned count) {
    return "<orzu_entry::orzu_get_run_info_for_events> entering with number of events=" + std::to_string(count) + "\n";
}
// The count is traced as a signed number.
inline std::string run_size(unsigned count) {
    // The cast turns a count of 0xFFFFFFFF into -1, as the traced line has it.
    return "<orzu_entry::orzu_get_run_info_for_events> size of events = " + std::to_string(static_cast<int>(count)) +
           "\n";
}

// A handle whose platform environment is the fake platform's; devices are
// added before open().
class QueriesTest : public ::testing::Test {
protected:
    fake::Platform platform;
    // Stays null until open(), so that TearDown can skip a handle that was never opened.
    void* handle = nullptr;

    // A failed ASSERT leaves only this function: a test that calls open() from its body goes on
    // with a null handle, while a call from SetUp makes GoogleTest skip the body.
    void open(const ORZU_WCHAR* argument = ORZU_T("arg")) {
        handle = platform.open(argument);
        ASSERT_NE(handle, nullptr);
    }
    // Runs before the members are destroyed, so the handle is closed while its platform still
    // exists.
    void TearDown() override {
        if (handle != nullptr) {
            ORZU_close(handle);
        }
    }
};

}  // namespace queries

#endif  // ORZU_TESTS_QUERIES_FIXTURE_H
