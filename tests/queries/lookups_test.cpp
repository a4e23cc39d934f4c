// The four lookups: what reaches the plug-ins and what comes back.
#include <string>
#include <vector>

#include "queries_fixture.h"
#include "stderr_capture.h"
#include "wide.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace queries;

namespace {

// Drives the public event queries against a fake platform whose plug-ins record the calls they
// receive, and checks status, output values and written lines together. The fixtures supply the
// platform and an open handle; devices are added first, then open() is called, then the query
// under test. Canned answers and forced conversion statuses are set on the fakes, and a test with
// several passes clears the log between them so that its expectations cover one pass. The cases
// without devices need handles whose set-up was skipped or failed, so they build their own
// platform and handle instead of using the fixture.
class LookupsTest : public QueriesTest {};

TEST_F(LookupsTest, ExistsAsksPluginsAboutTheTextBeforeTheFirstModifier) {
    struct Row {
        const ORZU_WCHAR* specification;
        const char* asked;
    };
    // clang-format off
    const Row rows[] = {
        {ORZU_T("EV"), "EV"},
        {ORZU_T("EV:umask=1"), "EV"},
        {ORZU_T("EV\\umask=1"), "EV"},
        {ORZU_T(":EV"), ":EV"},
        {ORZU_T(":EV:umask=3"), ":EV"},
        {ORZU_T("\\EV"), "\\EV"},
    };
    // clang-format on
    fake::Plugin& plugin = platform.add_device("core");
    // Differs from the default argument of open(), so the check on arg shows that the text given
    // at set-up reaches the plug-in.
    open(ORZU_T("catalogue=x"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        // Calls and log are cleared for each row; otherwise the single-call and single-line
        // expectations would count earlier rows too.
        plugin.calls.clear();
        fake::log() = {};
        EXPECT_EQ(ORZU_check_event_exists(handle, row.specification), STATUS_OK);
        // An ASSERT, because the next lines index calls[0].
        ASSERT_EQ(plugin.calls.size(), 1u);
        EXPECT_EQ(plugin.calls[0].name, row.asked);
        EXPECT_EQ(plugin.calls[0].arg, ORZU_T("catalogue=x"));
        EXPECT_THAT(fake::log().summary(), ElementsAre("event name " + std::string(row.asked) + ", ret_val 0\n"));
    }
}

// Text made of separators alone counts as no name, just like the empty string. The message goes to
// stderr while the log gets the status in hexadecimal, here 0x9.
TEST_F(LookupsTest, ExistsWithoutAnEventNameAsksNobody) {
    fake::Plugin& plugin = platform.add_device("core");
    open();
    for (const ORZU_WCHAR* specification : {ORZU_T(""), ORZU_T(":::"), ORZU_T("\\")}) {
        fake::log() = {};
        {
            StderrCapture capture;
            EXPECT_EQ(ORZU_check_event_exists(handle, specification), STATUS_NO_EVENT_NAME);
            EXPECT_EQ(capture.text(), kNoEventName);
        }
        EXPECT_THAT(fake::log().summary(), ElementsAre("FAIL 0x9"));
    }
    // The calls are never cleared in the loop, so this one check covers all three specifications.
    EXPECT_THAT(plugin.calls, IsEmpty());
}

// A null name is not treated as a missing one: the status is STATUS_INVALID_ARGUMENT (0x3f) and
// not STATUS_NO_EVENT_NAME.
TEST_F(LookupsTest, ExistsWithNullNameReportsTheConversionStatus) {
    platform.add_device("core");
    open();
    EXPECT_EQ(ORZU_check_event_exists(handle, nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(fake::log().summary(), ElementsAre("FAIL 0x3f"));
}

// An unknown modifier costs a warning on stderr, where its name appears in lower case, and the
// lookup still goes on with "EV". The test searches for the name and does not pin the rest of the
// wording.
TEST_F(LookupsTest, ModifierWarningsDoNotFailTheExistenceCheck) {
    fake::Plugin& plugin = platform.add_device("core");
    open();
    {
        StderrCapture capture;
        EXPECT_EQ(ORZU_check_event_exists(handle, ORZU_T("EV:BOGUS")), STATUS_OK);
        EXPECT_NE(capture.text().find("bogus"), std::string::npos);
    }
    ASSERT_EQ(plugin.calls.size(), 1u);
    EXPECT_EQ(plugin.calls[0].name, "EV");
}

// A platform whose picker listed no device.
class EmptyPlatformTest : public QueriesTest {
protected:
    // No device is added before open(). If open() fails its assertion here, GoogleTest skips the
    // test body, so the tests need no handle check of their own.
    void SetUp() override { open(); }
};

// A handle that has no device to ask, in each way it can come about.
struct NoDeviceRow {
    const char* what;
    // Runs before the platform is installed and the handle opened, so its changes are in place
    // when the picker is used.
    void (*prepare)(fake::Platform&);
    int set_up_status;  // -1: the platform environment is never set
};

// The rows differ in what set-up reports, but the lookups after it must behave the same in all
// four.
const NoDeviceRow kNoDeviceRows[] = {
    {"before any set-up", [](fake::Platform&) {}, -1},
    {"after a picker that gave no list", [](fake::Platform& p) { p.picker_returns_null = true; },
     STATUS_UNSUPPORTED_PLATFORM},
    {"after a picker that could not be loaded", [](fake::Platform& p) { p.picker_loadable = false; },
     STATUS_SYMBOL_NOT_FOUND},
    {"with an empty device list", [](fake::Platform&) {}, STATUS_OK},
};

// Nobody can know the event: the existence check says so without a failure
// line, after its conversion, handle and parse checks, which keep their
// own statuses and lines. The modifier list fails at that check.
TEST(ExistsWithoutDevices, FindsNobodyToAskAfterItsOwnChecks) {
    for (const NoDeviceRow& row : kNoDeviceRows) {
        SCOPED_TRACE(row.what);
        fake::Platform platform;
        row.prepare(platform);
        platform.install();
        void* handle = nullptr;
        // Opened directly and not through platform.open(), so that the row decides whether the
        // platform environment is set and which status that gives.
        ASSERT_EQ(ORZU_open(&handle), STATUS_OK);
        if (row.set_up_status >= 0) {
            PLATFORM_ENVIRONMENT environment{};
            environment.cpu_version_info = 0x50654;
            // Keeps stderr output of the set-up out of the test's own output; the text is not
            // compared.
            StderrCapture quiet;
            EXPECT_EQ(ORZU_set_platform_environment(handle, &environment, ORZU_T("arg")), row.set_up_status);
        }

        for (const ORZU_WCHAR* specification : {ORZU_T("EV"), ORZU_T("EV:umask=1"), ORZU_T("UNC_X")}) {
            SCOPED_TRACE(fake::narrow(specification));
            fake::log() = {};
            EXPECT_EQ(ORZU_check_event_exists(handle, specification), STATUS_INVALID_HANDLE);
            EXPECT_THAT(fake::log().lines, IsEmpty());

            // A count of 5 that survives the call shows that no needed size was written back,
            // unlike a buffer that is too small.
            unsigned count = 5;
            unsigned char buffer[8];
            EXPECT_EQ(ORZU_get_event_modifiers(handle, specification, &count, buffer), STATUS_INVALID_HANDLE);
            EXPECT_EQ(count, 5u);
            // The existence check left the log empty, so this one line belongs to the modifier
            // query. 0x16 is STATUS_INVALID_HANDLE.
            EXPECT_THAT(fake::log().summary(), ElementsAre("FAIL 0x16"));
        }

        fake::log() = {};
        {
            StderrCapture capture;
            EXPECT_EQ(ORZU_check_event_exists(handle, ORZU_T("")), STATUS_NO_EVENT_NAME);
            EXPECT_EQ(capture.text(), kNoEventName);
        }
        EXPECT_EQ(ORZU_check_event_exists(nullptr, ORZU_T("EV")), STATUS_INVALID_HANDLE);
        // Forced after the other two checks, so that they run with normal conversions. The
        // conversion status wins over the missing device: 84 comes back, not
        // STATUS_INVALID_HANDLE.
        fake::conversions().wcs_to_utf8_malloced.status = 84;
        EXPECT_EQ(ORZU_check_event_exists(handle, ORZU_T("EV")), 84);
        // One line per check in call order: no name, null handle, then the forced 84, which is
        // 0x54.
        EXPECT_THAT(fake::log().summary(), ElementsAre("FAIL 0x9", "FAIL 0x16", "FAIL 0x54"));
        // There is no fixture here whose TearDown would close the handle.
        ORZU_close(handle);
    }
}

// With nobody to answer, these two queries report STATUS_INVALID_ARGUMENT, whereas the queries
// that go to the first device report STATUS_INVALID_HANDLE. Each leaves its entering line and a
// failure line, but no exiting line.
TEST_F(EmptyPlatformTest, TextLookupsReportTheUnansweredText) {
    ORZU_WCHAR text[ORZU_TEXT_CAPACITY];
    unsigned value = 0;
    EXPECT_EQ(ORZU_get_event_attribute_value_string(handle, ORZU_T("EV"), ORZU_T("TAG"), text),
              STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(ORZU_get_help_info(handle, ORZU_T("EV"), text, &value), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(fake::log().summary(), ElementsAre(kAttributeEntering, "FAIL 0x3f", kHelpEntering, "FAIL 0x3f"));
}

// The preset 4, 11 and 3 must survive. Of the three queries, only the modifier query writes the
// failure line, as the test without devices above also shows; the other two stop after their
// entering lines.
TEST_F(EmptyPlatformTest, FirstDeviceQueriesFindNobodyToAsk) {
    unsigned sav = 0;
    EXPECT_EQ(ORZU_get_sample_after_value(handle, ORZU_T("EV"), &sav), STATUS_INVALID_HANDLE);
    unsigned count = 4;
    unsigned char buffer[8];
    EXPECT_EQ(ORZU_get_event_modifiers(handle, ORZU_T("EV"), &count, buffer), STATUS_INVALID_HANDLE);
    EVENT_RUN_ENTRY entry{};
    // The entry is zeroed, so this single character is already a terminated specification, "E".
    entry.specification[0] = ORZU_T('E');
    entry.run_info = 11;
    int setup = 3;
    EXPECT_EQ(ORZU_get_run_info_for_events(handle, 1, &entry, &setup), STATUS_INVALID_HANDLE);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(entry.run_info, 11);
    EXPECT_EQ(setup, 3);
    EXPECT_THAT(fake::log().summary(), ElementsAre(kSavEntering, "FAIL 0x16", run_entering(1)));
}

// Unlike the existence check, the attribute query does not cut the specification: the plug-in gets
// "EV:umask=1" with its modifier, and the tag unchanged.
TEST_F(LookupsTest, AttributeHandsTheWholeTextAndTagToThePlugins) {
    fake::Plugin& plugin = platform.add_device("core");
    plugin.tag_value = "0x41";
    open();
    ORZU_WCHAR value[ORZU_TEXT_CAPACITY];
    EXPECT_EQ(ORZU_get_event_attribute_value_string(handle, ORZU_T("EV:umask=1"), ORZU_T("UMASK"), value), STATUS_OK);
    EXPECT_EQ(fake::narrow(value), "0x41");
    ASSERT_EQ(plugin.calls.size(), 1u);
    EXPECT_EQ(plugin.calls[0].name, "EV:umask=1");
    EXPECT_EQ(plugin.calls[0].tag, "UMASK");
    EXPECT_THAT(fake::log().summary(),
                ElementsAre(kAttributeEntering,
                            "<orzu_entry::ORZU_get_event_attribute_value_string> exiting with tag value: 0x41\n"));
}

// An answer of 511 characters fills the 512-character buffer with its NUL;
// one more does not fit.
TEST_F(LookupsTest, TextAnswersAreConvertedAtTheBufferCapacity) {
    fake::Plugin& plugin = platform.add_device("core");
    open();
    for (size_t length : {size_t{511}, size_t{512}}) {
        SCOPED_TRACE(length);
        plugin.tag_value = std::string(length, 'a');
        // Both queries get the same text, so one expected status serves for both.
        plugin.help_text = plugin.tag_value;
        fake::log() = {};
        // The queries take no buffer size and rely on ORZU_TEXT_CAPACITY. The eight spare units
        // filled with '#' make a write past the capacity visible at index 512.
        std::vector<ORZU_WCHAR> text(ORZU_TEXT_CAPACITY + 8, ORZU_T('#'));
        unsigned value = 0;
        const int expected = length < ORZU_TEXT_CAPACITY ? STATUS_OK : STATUS_BUFFER_TOO_SMALL;
        EXPECT_EQ(ORZU_get_event_attribute_value_string(handle, ORZU_T("EV"), ORZU_T("TAG"), text.data()), expected);
        EXPECT_EQ(ORZU_get_help_info(handle, ORZU_T("EV"), text.data(), &value), expected);
        EXPECT_EQ(text[ORZU_TEXT_CAPACITY], ORZU_T('#'));
        if (expected == STATUS_OK) {
            EXPECT_EQ(text[length], 0);
        } else {
            // One failure from each of the two queries.
            EXPECT_EQ(fake::log().failure_statuses(),
                      (std::vector<int>{STATUS_BUFFER_TOO_SMALL, STATUS_BUFFER_TOO_SMALL}));
        }
    }
}

// The forced status applies to the answer's way back from UTF-8, after the plug-in was asked. Both
// queries pass it on unchanged, log it as 0x54 and write no exiting line.
TEST_F(LookupsTest, AFailedAnswerConversionIsReported) {
    platform.add_device("core");
    open();
    fake::conversions().utf8_to_wcs.status = 84;
    ORZU_WCHAR text[ORZU_TEXT_CAPACITY];
    unsigned value = 0;
    EXPECT_EQ(ORZU_get_event_attribute_value_string(handle, ORZU_T("EV"), ORZU_T("TAG"), text), 84);
    EXPECT_EQ(ORZU_get_help_info(handle, ORZU_T("EV"), text, &value), 84);
    EXPECT_THAT(fake::log().summary(), ElementsAre(kAttributeEntering, "FAIL 0x54", kHelpEntering, "FAIL 0x54"));
}

// The value is above the signed range, so the trace must print it unsigned: 0xDEADBEEF appears as
// 3735928559.
TEST_F(LookupsTest, HelpTracesTheValueAsThePluginLeftIt) {
    fake::Plugin& plugin = platform.add_device("core");
    plugin.help_text = "Counts cycles";
    plugin.help_value = 0xDEADBEEF;
    open();
    ORZU_WCHAR text[ORZU_TEXT_CAPACITY];
    unsigned value = 0;
    EXPECT_EQ(ORZU_get_help_info(handle, ORZU_T("EV:umask=1"), text, &value), STATUS_OK);
    EXPECT_EQ(fake::narrow(text), "Counts cycles");
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(plugin.calls[0].name, "EV:umask=1");
    EXPECT_THAT(fake::log().summary(), ElementsAre(kHelpEntering, help_exiting("Counts cycles", 0xDEADBEEF)));
}

// Both devices have the same PMU name and a value ready; a result of 7 would mean that the wrong
// one was asked.
TEST_F(LookupsTest, SampleAfterValueComesFromTheFirstDevice) {
    fake::Plugin& first = platform.add_device("core");
    first.sav = 2000003;
    fake::Plugin& second = platform.add_device("core");
    second.sav = 7;
    open();
    unsigned sav = 0;
    EXPECT_EQ(ORZU_get_sample_after_value(handle, ORZU_T("EV"), &sav), STATUS_OK);
    EXPECT_EQ(sav, 2000003u);
    EXPECT_THAT(second.calls, IsEmpty());
    EXPECT_THAT(fake::log().summary(), ElementsAre(kSavEntering, sav_exiting(2000003)));
}

// The entering line comes before the pointer check, so it is written even for a refused call. No
// failure line follows it.
TEST_F(LookupsTest, NullValuePointersAreRefusedBeforeAnyPluginIsAsked) {
    fake::Plugin& plugin = platform.add_device("core");
    open();
    ORZU_WCHAR text[ORZU_TEXT_CAPACITY];
    EXPECT_EQ(ORZU_get_help_info(handle, ORZU_T("EV"), text, nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(ORZU_get_sample_after_value(handle, ORZU_T("EV"), nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(plugin.calls, IsEmpty());
    EXPECT_THAT(fake::log().summary(), ElementsAre(kHelpEntering, kSavEntering));
}

TEST_F(LookupsTest, TheHandleIsUnchangedByFailedLookups) {
    // The plug-in's own status, 5, is returned as it is.
    platform.add_device("core").exists_status = 5;
    open();
    // The handle's fields end with the second guard word at offset 24.
    const auto* bytes = static_cast<const unsigned char*>(handle);
    // 28 bytes are offset 24 plus the four bytes of the second guard word. The handle is opaque,
    // so the comparison is made on raw bytes.
    const std::vector<unsigned char> before(bytes, bytes + 28);
    EXPECT_EQ(ORZU_check_event_exists(handle, ORZU_T("EV")), 5);
    {
        StderrCapture quiet;
        EXPECT_EQ(ORZU_check_event_exists(handle, ORZU_T("")), STATUS_NO_EVENT_NAME);
    }
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 28), before);
}

}  // namespace
