// Register set-up: the records that the first device's plug-in receives and
// the run information that comes back.
#include <cstring>
#include <string>
#include <vector>

#include "queries_fixture.h"
#include "stderr_capture.h"
#include "wide.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace queries;

namespace {

// Follows an array of caller entries through the register set-up: each specification is translated
// into a DRV_EVENT record, the first device's plug-in is called once with all records, and its run
// information is copied back in the same order. The fixture hooks the plug-in to keep what it saw
// during the call. entries_of() builds the input and numbers the run information 11, 12, ..., so
// that values left alone can be told from -1 and from values a plug-in wrote; run_infos() reads
// them back. Tests add devices and hooks first and then call open().
std::vector<EVENT_RUN_ENTRY> entries_of(const std::vector<WideString>& specifications, int run_info = 11) {
    std::vector<EVENT_RUN_ENTRY> entries(specifications.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Clears the unused characters too, so that later comparisons of whole entries byte by
        // byte are well defined.
        std::memset(&entries[i], 0, sizeof entries[i]);
        // The extra unit copies the NUL. The text and its NUL must fit the specification field;
        // nothing here checks that.
        std::memcpy(entries[i].specification, specifications[i].c_str(),
                    (specifications[i].size() + 1) * sizeof(ORZU_WCHAR));
        entries[i].run_info = run_info + static_cast<int>(i);
    }
    return entries;
}

std::vector<int> run_infos(const std::vector<EVENT_RUN_ENTRY>& entries) {
    std::vector<int> out;
    for (const EVENT_RUN_ENTRY& entry : entries) {
        out.push_back(entry.run_info);
    }
    return out;
}

// Keeps a null pointer distinct from an empty string, and avoids building a std::string from null.
std::string text(const char* s) { return s == nullptr ? "(null)" : s; }

// What the plug-in saw of one record while it was called.
struct Seen {
    // The pointers inside this copy may dangle once the call is over, so the texts are copied
    // beside it and the pointers are never followed later.
    DRV_EVENT record;
    std::string event_name, spec_string, request, response;
};

class RunInfoTest : public QueriesTest {
protected:
    fake::Plugin* plugin = nullptr;
    std::vector<Seen> seen;
    bool array_was_null = false;
    unsigned count_seen = 0;
    int mode_seen = 0;
    int* setup_seen = nullptr;

    // Adds the device but does not open the handle, so a test can still add a device, change the
    // hook or choose the argument.
    void SetUp() override {
        plugin = &platform.add_device("core");
        plugin->set_up = [this](int mode, DRV_EVENT* events, unsigned count, int* setup_out) {
            mode_seen = mode;
            count_seen = count;
            setup_seen = setup_out;
            array_was_null = events == nullptr;
            // A null array can come with a count that is not zero, so the count alone must not
            // drive the loop.
            for (unsigned i = 0; events != nullptr && i < count; ++i) {
                seen.push_back({events[i], text(events[i].event_name), text(events[i].spec_string),
                                text(events[i].request), text(events[i].response)});
            }
        };
    }
    // The plug-in writes base, base + 1, ... into the records it receives.
    void write_run_infos(int base) {
        // Wraps the recording hook and runs it first. The records in seen therefore show the
        // run_info that the library passed in, -1, and not the number written afterwards.
        auto inspect = plugin->set_up;
        plugin->set_up = [inspect, base](int mode, DRV_EVENT* events, unsigned count, int* setup_out) {
            inspect(mode, events, count, setup_out);
            for (unsigned i = 0; events != nullptr && i < count; ++i) {
                events[i].run_info = base + static_cast<int>(i);
            }
        };
    }
};

struct RecordRow {
    const ORZU_WCHAR* specification;
    const char* event_name;
    const char* spec_string;
    const char* request;
    const char* response;
    void (*fields)(DRV_EVENT&);  // the fields that the modifiers set
};

// The rows show how spec_string is rebuilt. sa, usr and tid go into fields and vanish from the
// text, so "EV:sa=100:usr=no:e=yes" leaves "EV:e=yes", while umask, cmask, inv and e stay in both.
// Request and response values are put in upper case. In ":Ev\UMask=3" the leading colon goes and
// the backslash becomes a colon, but the letter case stays: "Ev:UMask=3".
const RecordRow kRecordRows[] = {
    {ORZU_T("EV"), "EV", "EV", "(null)", "(null)", [](DRV_EVENT&) {}},
    {ORZU_T("EV:umask=65:cmask=2:inv=yes"), "EV", "EV:umask=65:cmask=2:inv=yes", "(null)", "(null)",
     [](DRV_EVENT& r) {
         r.umask = 65;
         r.cmask = 2;
         r.inv = DRV_TRI_YES;
     }},
    {ORZU_T("EV:sa=100:usr=no:e=yes"), "EV", "EV:e=yes", "(null)", "(null)",
     [](DRV_EVENT& r) {
         r.sample_after = 100;
         r.usr = DRV_TRI_NO;
         r.edge = DRV_TRI_YES;
     }},
    {ORZU_T("EV:tid=3:request=Dmnd_Data_Rd:response=any"), "EV", "EV:request=DMND_DATA_RD:response=ANY", "DMND_DATA_RD",
     "ANY", [](DRV_EVENT& r) { r.tid = 3; }},
    {ORZU_T(":Ev\\UMask=3"), "Ev", "Ev:UMask=3", "(null)", "(null)", [](DRV_EVENT& r) { r.umask = 3; }},
};

// Every byte but the four string pointers, against a zero record with the
// row's fields and run_info -1: reserved bytes and untouched fields are 0.
void expect_record(const Seen& seen, const RecordRow& row) {
    EXPECT_EQ(seen.event_name, row.event_name);
    EXPECT_EQ(seen.spec_string, row.spec_string);
    EXPECT_EQ(seen.request, row.request);
    EXPECT_EQ(seen.response, row.response);
    DRV_EVENT expected;
    // memset also clears reserved bytes and padding, which the byte comparison below includes.
    std::memset(&expected, 0, sizeof expected);
    // The library presets this value, so it is there before a plug-in writes.
    expected.run_info = -1;
    row.fields(expected);
    const auto* got = reinterpret_cast<const unsigned char*>(&seen.record);
    const auto* want = reinterpret_cast<const unsigned char*>(&expected);
    for (size_t at = 0; at < sizeof(DRV_EVENT); ++at) {
        // Skips the two 8-byte pointers at the start and the request and response pointers, which
        // end at reserved48. Their texts were compared above, and their addresses cannot be
        // predicted.
        const bool pointer = at < 16 || (at >= offsetof(DRV_EVENT, request) && at < offsetof(DRV_EVENT, reserved48));
        if (!pointer) {
            // An EXPECT, so that all differing bytes of a record are listed and not just the
            // first.
            EXPECT_EQ(got[at], want[at]) << "byte " << at;
        }
    }
}

TEST_F(RunInfoTest, ThePluginReceivesTranslatedRecordsAndItsRunInfoComesBackInOrder) {
    std::vector<WideString> specifications;
    for (const RecordRow& row : kRecordRows) {
        specifications.emplace_back(row.specification);
    }
    std::vector<EVENT_RUN_ENTRY> entries = entries_of(specifications);
    // Five rows, so the plug-in hands back 40 to 44.
    write_run_infos(40);
    open(ORZU_T("catalogue=x"));
    int setup = 0;
    const unsigned count = static_cast<unsigned>(entries.size());

    EXPECT_EQ(ORZU_get_run_info_for_events(handle, count, entries.data(), &setup), STATUS_OK);
    EXPECT_EQ(mode_seen, 2);
    EXPECT_EQ(count_seen, count);
    // The plug-in gets the caller's own pointer and not that of a local copy.
    EXPECT_EQ(setup_seen, &setup);
    EXPECT_EQ(plugin->calls_of("DLL_Set_Up_Registers_ORZU")[0].arg, ORZU_T("catalogue=x"));
    // An ASSERT, because the loop indexes seen by row.
    ASSERT_EQ(seen.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(fake::narrow(kRecordRows[i].specification));
        expect_record(seen[i], kRecordRows[i]);
    }
    EXPECT_THAT(run_infos(entries), ElementsAre(40, 41, 42, 43, 44));
    EXPECT_THAT(fake::log().summary(), ElementsAre(run_entering(count), run_size(count)));
}

TEST_F(RunInfoTest, RunInfoOfFiveAndSeven) {
    // Replaces the recording hook altogether, so seen and the other recorded values stay empty in
    // this test.
    plugin->set_up = [](int, DRV_EVENT* events, unsigned, int*) {
        events[0].run_info = 5;
        events[1].run_info = 7;
    };
    open();
    std::vector<EVENT_RUN_ENTRY> entries = entries_of({ORZU_T("EV0"), ORZU_T("EV1")});
    int setup = 0;
    EXPECT_EQ(ORZU_get_run_info_for_events(handle, 2, entries.data(), &setup), STATUS_OK);
    EXPECT_THAT(run_infos(entries), ElementsAre(5, 7));
}

// Run information is copied back whether or not the plug-in wrote it, so the caller's 11, 12 and
// 13 are replaced by the preset -1.
TEST_F(RunInfoTest, APluginThatWritesNothingLeavesMinusOne) {
    open();
    std::vector<EVENT_RUN_ENTRY> entries = entries_of({ORZU_T("EV0"), ORZU_T("EV1"), ORZU_T("EV2")});
    int setup = 0;
    EXPECT_EQ(ORZU_get_run_info_for_events(handle, 3, entries.data(), &setup), STATUS_OK);
    EXPECT_THAT(run_infos(entries), ElementsAre(-1, -1, -1));
}

// Five entries are built but a count of 4 is passed, so the fifth must come back unchanged in
// every byte. An entry is 514 units of two bytes, 1028, followed by the four bytes of run_info.
TEST_F(RunInfoTest, EntriesLand1032BytesApartAndOnlyTheirRunInfoIsWritten) {
    write_run_infos(70);
    open();
    std::vector<EVENT_RUN_ENTRY> entries =
        entries_of({ORZU_T("EV0:umask=1"), ORZU_T("EV1"), ORZU_T("EV2:cmask=3"), ORZU_T("EV3"), ORZU_T("EV4")});
    const std::vector<EVENT_RUN_ENTRY> before = entries;
    int setup = 0;
    EXPECT_EQ(ORZU_get_run_info_for_events(handle, 4, entries.data(), &setup), STATUS_OK);
    const auto* now = reinterpret_cast<const unsigned char*>(entries.data());
    const auto* then = reinterpret_cast<const unsigned char*>(before.data());
    for (size_t at = 0; at < 5 * 1032; ++at) {
        const size_t entry = at / 1032;
        // Passes over the run_info bytes of the first four entries, which are expected to change;
        // those of the fifth are still compared.
        if (entry < 4 && at % 1032 >= 1028) {
            continue;
        }
        // An ASSERT stops at the first difference; otherwise up to 5160 bytes could be reported.
        ASSERT_EQ(now[at], then[at]) << "byte " << at;
    }
    for (unsigned i = 0; i < 4; ++i) {
        int32_t run_info = 0;
        std::memcpy(&run_info, now + i * 1032 + 1028, sizeof run_info);
        EXPECT_EQ(run_info, 70 + static_cast<int>(i));
    }
}

// The ways an array is abandoned. The plug-in is still called, with a null
// array and the caller's count; the caller's run information stays as it
// was, no failure line is written, and the status is the one that
// abandoned the array.
struct AbandonRow {
    const char* what;
    unsigned count;  // kAllEntries: the three entries' count
    // Applied after the entries are built and the fake conversions are reset.
    void (*prepare)(std::vector<EVENT_RUN_ENTRY>&);
    int status;
    const char* stderr_text;  // null: not compared (a sanitizer's allocator warns there)
};

// Zero serves as the marker, so a row cannot ask for a real count of zero.
constexpr unsigned kAllEntries = 0;
// Expected both when the fake forces it and when the specification itself cannot be converted.
constexpr int kBadEncoding = 84;

// clang-format off
const AbandonRow kAbandonRows[] = {
    {"an entry without an event name", kAllEntries,
     [](std::vector<EVENT_RUN_ENTRY>& e) { e[1].specification[0] = 0; }, STATUS_NO_EVENT_NAME, "Event name not provided\n"},
    {"an entry that the conversion refuses", kAllEntries,
     [](std::vector<EVENT_RUN_ENTRY>&) {
         fake::conversions().wcs_to_utf8_malloced.status = kBadEncoding;
         fake::conversions().wcs_to_utf8_malloced.skip = 1;
     },
     kBadEncoding, ""},
    {"an entry with a lone surrogate", kAllEntries,
     [](std::vector<EVENT_RUN_ENTRY>& e) { e[2].specification[1] = static_cast<ORZU_WCHAR>(0xD800); }, kBadEncoding,
     ""},
    // A specification that fills its whole field has no NUL to end it; the
    // library must not read the next entry as its tail.
    {"an entry without a NUL in its 514 units", kAllEntries,
     [](std::vector<EVENT_RUN_ENTRY>& e) {
         for (ORZU_WCHAR& unit : e[1].specification) unit = ORZU_T('A');
     },
     kBadEncoding, ""},
    // count * 376 bytes is far beyond any memory, so the record array cannot
    // be allocated; no entry is read.
    {"a count whose records cannot be allocated", 0xFFFFFFFFu, [](std::vector<EVENT_RUN_ENTRY>&) {},
     STATUS_NO_MEMORY, nullptr},
};
// clang-format on

TEST_F(RunInfoTest, AnAbandonedArrayReachesThePluginAsNullAndItsStatusTheCaller) {
    // If a real array reached the plug-in, this hook would write 40 and up, and the comparison of
    // the entries would show it.
    write_run_infos(40);
    open();
    for (const AbandonRow& row : kAbandonRows) {
        SCOPED_TRACE(row.what);
        std::vector<EVENT_RUN_ENTRY> entries = entries_of({ORZU_T("EV0"), ORZU_T("EV1"), ORZU_T("EV2")});
        // Undoes a status forced by an earlier row, which would otherwise carry over into this
        // one.
        fake::conversions() = fake::Conversions{};
        row.prepare(entries);
        // Taken after prepare, so that the row's own changes are not mistaken for the library's.
        const std::vector<EVENT_RUN_ENTRY> before = entries;
        const unsigned count = row.count == kAllEntries ? static_cast<unsigned>(entries.size()) : row.count;
        plugin->calls.clear();
        fake::log() = {};
        // The hook sets this only when it is called; a true left from the previous row would hide
        // a missing call.
        array_was_null = false;
        int setup = 7;

        std::string written;
        {
            StderrCapture capture;
            EXPECT_EQ(ORZU_get_run_info_for_events(handle, count, entries.data(), &setup), row.status);
            // The text is fetched while the capture still exists.
            written = capture.text();
        }
        if (row.stderr_text != nullptr) {
            EXPECT_EQ(written, row.stderr_text);
        }
        // The call takes place exactly once although the translation failed.
        ASSERT_EQ(plugin->calls_of("DLL_Set_Up_Registers_ORZU").size(), 1u);
        EXPECT_TRUE(array_was_null);
        EXPECT_EQ(count_seen, count);
        EXPECT_EQ(setup_seen, &setup);
        EXPECT_EQ(setup, 7);
        // Compares whole entries, specifications included, and not just the run information.
        EXPECT_EQ(std::memcmp(entries.data(), before.data(), entries.size() * sizeof(EVENT_RUN_ENTRY)), 0);
        // For the huge count the two lines differ: the first shows 4294967295, the second -1.
        EXPECT_THAT(fake::log().summary(), ElementsAre(run_entering(count), run_size(count)));
    }
}

TEST_F(RunInfoTest, OnlyTheFirstDevicesPluginIsCalled) {
    // The plugin pointer taken in SetUp is used after this call, so the fake platform must keep
    // its earlier plug-ins at the same address when a device is added.
    fake::Plugin& second = platform.add_device("core");
    open();
    std::vector<EVENT_RUN_ENTRY> entries = entries_of({ORZU_T("EV")});
    int setup = 0;
    EXPECT_EQ(ORZU_get_run_info_for_events(handle, 1, entries.data(), &setup), STATUS_OK);
    EXPECT_EQ(plugin->calls_of("DLL_Set_Up_Registers_ORZU").size(), 1u);
    EXPECT_THAT(second.calls, IsEmpty());
}

// Adding to the value shows that the plug-in can read the caller's 7 as well as write: 7 + 70
// gives 77.
TEST_F(RunInfoTest, SetupOutBelongsToThePlugin) {
    plugin->set_up = [](int, DRV_EVENT*, unsigned, int* setup_out) { *setup_out += 70; };
    open();
    std::vector<EVENT_RUN_ENTRY> entries = entries_of({ORZU_T("EV")});
    int setup = 7;
    EXPECT_EQ(ORZU_get_run_info_for_events(handle, 1, entries.data(), &setup), STATUS_OK);
    EXPECT_EQ(setup, 77);
}

// Unlike an abandoned array, a null entries pointer is refused before the plug-in is called.
TEST_F(RunInfoTest, NullEntriesAreRefused) {
    open();
    int setup = 7;
    EXPECT_EQ(ORZU_get_run_info_for_events(handle, 2, nullptr, &setup), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(plugin->calls, IsEmpty());
    EXPECT_EQ(setup, 7);
}

// Without a plug-in to call, nothing of the caller's changes.
TEST(RunInfoWithoutSetUp, EntriesAndSetupOutStayAsTheyWere) {
    struct Row {
        const char* what;
        bool first_loaded;
        int status;
    };
    // The two rows fail at different points, the device itself and then its entry point, and each
    // keeps its own status.
    for (const Row& row : {Row{"first device not loaded", false, STATUS_INVALID_HANDLE},
                           Row{"entry point absent", true, STATUS_SYMBOL_NOT_FOUND}}) {
        SCOPED_TRACE(row.what);
        fake::Platform platform;
        if (row.first_loaded) {
            platform.add_device("core").absent.insert("DLL_Set_Up_Registers_ORZU");
        } else {
            // An optional device that cannot be loaded does not stop the handle from opening, as
            // the assertion below requires.
            platform.add_unloadable_device("core", PLATFORM_DEVICE_KIND_OPTIONAL);
        }
        // This device could take the call, but there is no falling back to it when the first one
        // fails.
        fake::Plugin& second = platform.add_device("core");
        void* h = platform.open();
        ASSERT_NE(h, nullptr);
        std::vector<EVENT_RUN_ENTRY> entries = entries_of({ORZU_T("EV0"), ORZU_T("EV1")});
        int setup = 7;
        EXPECT_EQ(ORZU_get_run_info_for_events(h, 2, entries.data(), &setup), row.status);
        EXPECT_THAT(run_infos(entries), ElementsAre(11, 12));
        EXPECT_EQ(setup, 7);
        EXPECT_THAT(second.calls, IsEmpty());
        // The call ends before the line with the size of events, and no failure line is written.
        EXPECT_THAT(fake::log().summary(), ElementsAre(run_entering(2)));
        ORZU_close(h);
    }
}

}  // namespace
