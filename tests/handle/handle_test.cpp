// The context handle's life cycle and the platform environment, through the
// fake utilities, picker and plug-ins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "orzu.h"
#include "stderr_capture.h"
#include "wide.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Drives the library's public calls against fake utilities, a fake picker and fake plug-ins, and
// checks the returned status together with the exact log lines and the modules opened and closed.
// A test arranges devices on the fixture's platform, opens a handle, sets the environment and
// closes the handle. The log and the module records are shared through fake::log() and
// fake::modules(), so tests clear them before the step they measure. Handle contents are checked
// through raw byte offsets, which ties these tests to the record's layout.
const std::string kBadMagic = "<orzu_entry::orzu_is_my_ptr> Bad magic values\n";
// Expected on standard error rather than in the log; the log gets a FAIL 0x90 line for the same
// failure.
const std::string kUnsupported = "Error: Platform Picker - Unsupported Architecture\n";

// Both numbers are printed in decimal, so a cpu_version_info of 0x50654 must appear in the trace
// as 329300.
std::string entering_trace(unsigned cpu_type_flag, unsigned long long cpu_version_info) {
    return "<orzu_entry::ORZU_set_platform_environment> entering with cpu_type_flag=" + std::to_string(cpu_type_flag) +
           ", cpu_version_info=" + std::to_string(cpu_version_info) + "\n";
}

// The handle record's first and second guard words.
uint32_t* first_guard(void* handle) { return static_cast<uint32_t*>(handle); }
// Sits four bytes into the record, directly after the first guard. Unlike the two guards it takes
// no part in validation, as ChangedNameWordAloneStillValidates shows.
uint32_t* name_word(void* handle) { return static_cast<uint32_t*>(handle) + 1; }
// The cast to char* makes 24 a byte offset; added to a uint32_t pointer it would land 96 bytes in.
// The argument string's pointer lies before this word, at byte 16.
uint32_t* second_guard(void* handle) { return reinterpret_cast<uint32_t*>(static_cast<char*>(handle) + 24); }

// Room for a handle record outside the library's own.
struct HandleBytes {
    // 32 bytes reach past the second guard at bytes 24 to 27, so a copy holds every word that a
    // check of the contents could look at. The alignment lets the buffer be accessed as 32-bit
    // words.
    alignas(8) unsigned char data[32];
};

// Gives each test a fresh fake platform and environment record, plus the two calls that nearly
// every test starts with.
class HandleTest : public ::testing::Test {
protected:
    fake::Platform platform;
    // The 7 is the cpu_type_flag and 0x50654 the cpu_version_info that the entering trace quotes;
    // the closing 6 is the counter number that required plug-ins are told.
    PLATFORM_ENVIRONMENT environment{0, 7, 0x50654, 0, 6};

    // A failed open is recorded without stopping the test, and the caller then gets whatever the
    // handle holds, null if nothing was written. The caller must close the handle.
    void* open_handle() {
        void* handle = nullptr;
        EXPECT_EQ(ORZU_open(&handle), STATUS_OK);
        return handle;
    }
    // Installs the fake platform at the moment of the call, so devices and picker settings have to
    // be arranged before it. The handle is passed on unchecked, which lets tests hand in null or
    // stale ones.
    int set_environment(void* handle, const ORZU_WCHAR* argument = ORZU_T("catalogue=x")) {
        platform.install();
        return ORZU_set_platform_environment(handle, &environment, argument);
    }
};

TEST_F(HandleTest, OpenWithNullOutPointerIsRefusedSilently) {
    EXPECT_EQ(ORZU_open(nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

// Also pins the record's three marker words at their offsets, which the foreign-memory case
// further down writes by hand. With no environment set there are no plug-ins, so close has no
// module to unload.
TEST_F(HandleTest, OpenThenCloseWithoutEnvironmentUnloadsNothing) {
    void* handle = open_handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(*first_guard(handle), 0x23456234u);
    EXPECT_EQ(*name_word(handle), 0x4F525A55u);
    EXPECT_EQ(*second_guard(handle), 0x56234562u);
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
    EXPECT_THAT(fake::modules().closed, IsEmpty());
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

TEST_F(HandleTest, CloseNullHandleWritesOneFailureLine) {
    EXPECT_EQ(ORZU_close(nullptr), STATUS_INVALID_HANDLE);
    EXPECT_THAT(fake::log().summary(), ElementsAre("FAIL 0x16"));
    // The summary reduces a failure to its code, so the raw line is needed to check the wording
    // and the path.
    const std::string line = fake::log().failures()[0];
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test. The site number after the prefix is left open, because it moves when the
    // source is edited.
    EXPECT_EQ(line.rfind("Operation failed with error code  (collector/orzu/orzu, ", 0), 0u) << line;
}

// Every failure line names the same path, so its number alone must tell
// the failing sites apart, across the library's sources as within one.
TEST_F(HandleTest, FailureLinesOfDifferentSitesCarryDifferentNumbers) {
    // One call that fails at a known place. The function pointer type accepts only lambdas without
    // captures, so rows take the handle as a parameter.
    struct Site {
        const char* what;
        int (*run)(void* handle);  // an open handle without an environment
    };
    // These buffers are static because the captureless lambdas below could not use automatic
    // locals. Their contents are never checked; they only provide non-null pointers.
    static ORZU_WCHAR text[ORZU_TEXT_CAPACITY];
    static unsigned value;
    static EVENT_LIST_ENTRY entries[1];
    static A_PMU pmus[1];
    static EVENT_RUN_ENTRY runs[1];
    static const PLATFORM_ENVIRONMENT platform_record{0, 7, 0x50654, 0, 6};
    // clang-format off
    const Site sites[] = {
        {"close", [](void*) { return ORZU_close(nullptr); }},
        {"environment", [](void*) { return ORZU_set_platform_environment(nullptr, &platform_record, ORZU_T("x")); }},
        {"existence", [](void*) { return ORZU_check_event_exists(nullptr, ORZU_T("EV")); }},
        {"existence without a name", [](void*) { return ORZU_check_event_exists(nullptr, nullptr); }},
        {"attribute", [](void*) { return ORZU_get_event_attribute_value_string(nullptr, ORZU_T("EV"), ORZU_T("T"), text); }},
        {"help", [](void*) { return ORZU_get_help_info(nullptr, ORZU_T("EV"), text, &value); }},
        {"help without a name", [](void* h) { return ORZU_get_help_info(h, nullptr, text, &value); }},
        {"sample after", [](void*) { return ORZU_get_sample_after_value(nullptr, ORZU_T("EV"), &value); }},
        {"modifiers", [](void*) { return ORZU_get_event_modifiers(nullptr, ORZU_T("EV"), &value, text); }},
        {"events with option", [](void*) { return ORZU_get_events_with_option(nullptr, 0, &value, entries, "cpu"); }},
        {"PMU list", [](void*) { return ORZU_get_pmu_list(nullptr, pmus, &value); }},
        {"run information", [](void*) { return ORZU_get_run_info_for_events(nullptr, 1, runs, nullptr); }},
        {"processor type name", [](void*) { return ORZU_get_processor_event_object_name_using_cpu_type(nullptr, 1, text); }},
    };
    // clang-format on
    void* handle = open_handle();
    // Maps each site number, kept as text, to the first row that produced it.
    std::map<std::string, std::string> site_of_number;
    for (const Site& site : sites) {
        SCOPED_TRACE(site.what);
        // Clearing here makes the count below cover this row's call alone.
        fake::log() = {};
        // Most rows ignore this handle and pass null; the row for help without a name needs a
        // valid one to get as far as the name check.
        EXPECT_NE(site.run(handle), STATUS_OK);
        const std::vector<std::string> failures = fake::log().failures();
        // Has to be an ASSERT, since the next lines index failures[0], which does not exist when
        // nothing was logged.
        ASSERT_EQ(failures.size(), 1u);
        const std::string prefix = "Operation failed with error code  (collector/orzu/orzu, ";
        ASSERT_EQ(failures[0].rfind(prefix, 0), 0u) << failures[0];
        // Takes the text between the prefix and the first closing bracket. The prefix is 56
        // characters long, so a bracket at position 59 yields the three characters 56 to 58.
        const std::string number = failures[0].substr(prefix.size(), failures[0].find(')') - prefix.size());
        // On a duplicate number emplace keeps the old entry and returns an iterator to it, so the
        // message can name both clashing rows.
        const auto [taken, fresh] = site_of_number.emplace(number, site.what);
        EXPECT_TRUE(fresh) << "line " << number << " also names " << taken->second;
    }
    ORZU_close(handle);
}

// Flips one bit in each guard in turn, which shows that either word alone is enough to refuse the
// handle. Flipping the same bit again restores the word, so the final close succeeds and the
// refused close cannot have released the record.
TEST_F(HandleTest, ChangedGuardWordsAreRefused) {
    for (auto* word : {first_guard, second_guard}) {
        void* handle = open_handle();
        *word(handle) ^= 1;
        fake::log() = {};
        EXPECT_EQ(ORZU_close(handle), STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(set_environment(handle), STATUS_INVALID_ARGUMENT);
        // Five lines from two calls: close writes the bad-magic line and its failure, while the
        // environment call writes its entering trace before it checks the handle.
        EXPECT_THAT(fake::log().summary(),
                    ElementsAre(kBadMagic, "FAIL 0x3f", entering_trace(7, 0x50654), kBadMagic, "FAIL 0x3f"));
        *word(handle) ^= 1;
        EXPECT_EQ(ORZU_close(handle), STATUS_OK);
    }
}

// Pointers that are not an open handle are refused without their memory
// being read or released; the open handles beside them stay usable.
TEST_F(HandleTest, StaleCopiedAndForeignHandlesAreRefused) {
    // One way of producing a pointer that is not an open handle. Handles put in keep are the ones
    // the test later proves usable and closes.
    struct Misuse {
        const char* what;
        // The pointer to misuse; may open, close and keep handles in `keep`.
        void* (*make)(std::vector<void*>& keep, HandleBytes& bytes);
    };
    const Misuse cases[] = {
        {"closed",
         [](std::vector<void*>&, HandleBytes&) {
             void* h = nullptr;
             ORZU_open(&h);
             ORZU_close(h);
             return h;
         }},
        {"closed, then another opened",
         [](std::vector<void*>& keep, HandleBytes&) {
             void* h = nullptr;
             ORZU_open(&h);
             ORZU_close(h);
             // Opening again straight after the close tempts the allocator to reuse the address.
             // If it did, the stale pointer would name a valid open handle and be accepted.
             void* other = nullptr;
             ORZU_open(&other);
             keep.push_back(other);
             return h;
         }},
        {"a byte copy of an open handle",
         [](std::vector<void*>& keep, HandleBytes& bytes) {
             void* h = nullptr;
             ORZU_open(&h);
             keep.push_back(h);
             // The copy carries both correct guard words, so a check of the contents alone would
             // accept it; only its address differs from the original.
             std::memcpy(bytes.data, h, sizeof bytes.data);
             return static_cast<void*>(bytes.data);
         }},
        {"foreign memory with the guard words",
         [](std::vector<void*>&, HandleBytes& bytes) {
             // The same idea without any real handle: zeroed memory with the marker words filled
             // in by hand. Nothing goes into keep, so the loop over usable handles does not run
             // for this row.
             std::memset(bytes.data, 0, sizeof bytes.data);
             *first_guard(bytes.data) = 0x23456234u;
             *name_word(bytes.data) = 0x4F525A55u;
             *second_guard(bytes.data) = 0x56234562u;
             return static_cast<void*>(bytes.data);
         }},
        {"inside an open handle",
         [](std::vector<void*>& keep, HandleBytes&) {
             void* h = nullptr;
             ORZU_open(&h);
             keep.push_back(h);
             // Eight bytes in is still memory the library owns, so belonging to an open record is
             // not enough; the pointer must be the record's start.
             return static_cast<void*>(static_cast<char*>(h) + 8);
         }},
    };
    for (const Misuse& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<void*> keep;
        // Lives for the whole iteration, because bad may point into it. Only two of the rows fill
        // it.
        HandleBytes bytes;
        void* bad = c.make(keep, bytes);
        fake::log() = {};
        EXPECT_EQ(ORZU_close(bad), STATUS_INVALID_ARGUMENT);
        // The second close must be refused just like the first, so a refusal leaves no changed
        // state behind.
        EXPECT_EQ(ORZU_close(bad), STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(set_environment(bad), STATUS_INVALID_ARGUMENT);
        EXPECT_THAT(fake::log().summary(), ElementsAre(kBadMagic, "FAIL 0x3f", kBadMagic, "FAIL 0x3f",
                                                       entering_trace(7, 0x50654), kBadMagic, "FAIL 0x3f"));
        // Runs after the misuse calls, so a kept handle that they had damaged or released would
        // fail here. The last close checks that each handle becomes stale in its turn.
        for (void* h : keep) {
            EXPECT_EQ(set_environment(h), STATUS_OK);
            EXPECT_EQ(ORZU_close(h), STATUS_OK);
            EXPECT_EQ(ORZU_close(h), STATUS_INVALID_ARGUMENT);
        }
    }
}

// Closing and opening in turn never hands out a handle that was just
// closed, so the closed one stays refused.
TEST_F(HandleTest, AHandleClosedAmongManyStaysRefused) {
    // The first handle is retried after every new open, the moment at which a reused address would
    // make it valid again.
    void* first = open_handle();
    ASSERT_EQ(ORZU_close(first), STATUS_OK);
    for (int round = 0; round < 10; ++round) {
        void* next = open_handle();
        EXPECT_NE(next, first);
        EXPECT_EQ(ORZU_close(first), STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(ORZU_close(next), STATUS_OK);
    }
}

// A thread that checked a handle last is not fooled when another thread
// closes it, nor once enough other handles have closed for its record to be
// released (where a read of it would be a read of freed memory).
TEST_F(HandleTest, AHandleClosedOnAnotherThreadIsRefusedHere) {
    void* handle = open_handle();
    EXPECT_EQ(set_environment(handle), STATUS_OK);  // checked on this thread
    // Joined at once, so the closes are finished before this thread goes on and the two threads
    // never use the fake log at the same time.
    std::thread([handle] {
        EXPECT_EQ(ORZU_close(handle), STATUS_OK);
        for (int i = 0; i < 100; ++i) {
            void* other = nullptr;
            EXPECT_EQ(ORZU_open(&other), STATUS_OK);
            EXPECT_EQ(ORZU_close(other), STATUS_OK);
        }
    }).join();
    // Drops the entering trace of the set-up above, leaving only the lines of the refused close.
    fake::log() = {};
    EXPECT_EQ(ORZU_close(handle), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(fake::log().summary(), ElementsAre(kBadMagic, "FAIL 0x3f"));
}

// Only the two guard words decide validity; clearing the word between them neither blocks the
// close nor logs anything.
TEST_F(HandleTest, ChangedNameWordAloneStillValidates) {
    void* handle = open_handle();
    *name_word(handle) = 0;
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

TEST_F(HandleTest, VersionIsTwoZeroWithoutAnyHandle) {
    // Both start values differ from the expected 2 and 0, so a call that wrote nothing would fail
    // the test.
    unsigned major = 0, minor = 9;
    EXPECT_EQ(ORZU_get_version(&major, &minor), STATUS_OK);
    EXPECT_EQ(major, 2u);
    EXPECT_EQ(minor, 0u);
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

// A null answer pointer is refused before anything is written: no value,
// no line. A bad handle is still reported first, as for every other call.
TEST_F(HandleTest, NullAnswerPointersAreRefusedSilently) {
    void* handle = open_handle();
    // The kept pointer lets a version row pass one valid answer pointer beside a null one, to show
    // that the valid one is not written either.
    struct Row {
        const char* what;
        int (*run)(void* handle, unsigned* kept);
        int status;
        std::vector<std::string> lines;
    };
    // clang-format off
    const Row rows[] = {
        {"version without major", [](void*, unsigned* kept) { return ORZU_get_version(nullptr, kept); },
         STATUS_INVALID_ARGUMENT, {}},
        {"version without minor", [](void*, unsigned* kept) { return ORZU_get_version(kept, nullptr); },
         STATUS_INVALID_ARGUMENT, {}},
        {"version without either", [](void*, unsigned*) { return ORZU_get_version(nullptr, nullptr); },
         STATUS_INVALID_ARGUMENT, {}},
        {"groups of a one-group type", [](void* h, unsigned*) { return ORZU_get_em_max_groups_number(h, 1, nullptr); },
         STATUS_INVALID_ARGUMENT, {}},
        {"groups of a fifteen-group type",
         [](void* h, unsigned*) { return ORZU_get_em_max_groups_number(h, 11, nullptr); }, STATUS_INVALID_ARGUMENT,
         {}},
        {"groups with a null handle",
         [](void*, unsigned*) { return ORZU_get_em_max_groups_number(nullptr, 1, nullptr); }, STATUS_INVALID_HANDLE,
         {"FAIL 0x16"}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fake::log() = {};
        // A marker that no answer should overwrite. For a version call without major it is passed
        // as the minor pointer, so a write before the null check would replace the 77.
        unsigned kept = 77;
        EXPECT_EQ(row.run(handle, &kept), row.status);
        EXPECT_EQ(kept, 77u);
        EXPECT_EQ(fake::log().summary(), row.lines);
    }
    ORZU_close(handle);
}

// The middle device is optional and cannot be loaded, so set-up still succeeds, its module stays
// -1 and close has nothing to unload for it.
TEST_F(HandleTest, CloseUnloadsLoadedPluginsInListOrder) {
    platform.add_device("a", 0);
    platform.add_unloadable_device("b", 1);
    platform.add_device("c", 1);
    void* handle = open_handle();
    ASSERT_EQ(set_environment(handle), STATUS_OK);
    EXPECT_EQ(platform.device(1).module, -1);
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
    // The picker is closed during set-up; then the first and third plug-ins.
    EXPECT_THAT(fake::modules().closed, ElementsAre(fake::modules().handle_of(ORZU_PICKER_FILE_NAME),
                                                    fake::modules().handle_of(platform.plugin_path(0)),
                                                    fake::modules().handle_of(platform.plugin_path(1))));
}

// The second argument of add_device is the kind: 0 is required, 1 is optional, and 2 is neither
// and is not even opened. Required and optional plug-ins are both loaded, but only the required
// one is told the counter number 6.
TEST_F(HandleTest, EnvironmentLoadsByKindAndTellsOnlyRequiredPlugins) {
    fake::Plugin& required = platform.add_device("core", 0);
    fake::Plugin& optional = platform.add_device("uncore", 1);
    fake::Plugin& never = platform.add_device("other", 2);
    void* handle = open_handle();
    ASSERT_EQ(set_environment(handle), STATUS_OK);
    EXPECT_EQ(platform.device(0).module, fake::modules().handle_of(platform.plugin_path(0)));
    EXPECT_EQ(platform.device(1).module, fake::modules().handle_of(platform.plugin_path(1)));
    EXPECT_EQ(platform.device(2).module, -1);
    EXPECT_THAT(required.told_gp_counters, ElementsAre(6u));
    EXPECT_THAT(optional.told_gp_counters, IsEmpty());
    EXPECT_THAT(never.told_gp_counters, IsEmpty());
    EXPECT_THAT(platform.picked, ElementsAre(0x50654u));
    EXPECT_TRUE(platform.picker_record_was_zero);
    EXPECT_THAT(fake::modules().opened,
                ElementsAre(ORZU_PICKER_FILE_NAME, platform.plugin_path(0), platform.plugin_path(1)));
    EXPECT_THAT(fake::log().summary(), ElementsAre(entering_trace(7, 0x50654)));
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
}

TEST_F(HandleTest, EmptyDeviceListSucceedsAndStillCopiesTheArgument) {
    void* handle = open_handle();
    // A writable array, so that the test can change it after the call. If the handle had kept the
    // caller's pointer, the stored text would now begin with X.
    ORZU_WCHAR argument[] = ORZU_T("cpu=0x50654");
    ASSERT_EQ(set_environment(handle, argument), STATUS_OK);
    argument[0] = ORZU_T('X');
    // Reads the string pointer at byte 16 of the handle record.
    const auto* stored = *reinterpret_cast<ORZU_WCHAR**>(static_cast<char*>(handle) + 16);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(fake::narrow(stored), "cpu=0x50654");
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
}

TEST_F(HandleTest, NullArgumentLeavesTheStringNull) {
    void* handle = open_handle();
    ASSERT_EQ(set_environment(handle, nullptr), STATUS_OK);
    EXPECT_EQ(*reinterpret_cast<ORZU_WCHAR**>(static_cast<char*>(handle) + 16), nullptr);
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
}

TEST_F(HandleTest, CpuTypeFlagChangesOnlyTheTrace) {
    platform.add_device("core", 0);
    // The last value is the largest 32-bit number, which must be traced as 4294967295 and not as
    // -1. The required device makes each round go through a full load.
    for (uint32_t flag : {0u, 11u, 4294967295u}) {
        fake::log() = {};
        environment.cpu_type_flag = flag;
        void* handle = open_handle();
        EXPECT_EQ(set_environment(handle), STATUS_OK);
        EXPECT_THAT(fake::log().summary(), ElementsAre(entering_trace(flag, 0x50654)));
        EXPECT_EQ(ORZU_close(handle), STATUS_OK);
    }
}

// Calls the library directly because set_environment always passes a record. Not even the entering
// trace appears, and that trace would need the record's fields.
TEST_F(HandleTest, NullPlatformRecordIsRefusedSilently) {
    void* handle = open_handle();
    EXPECT_EQ(ORZU_set_platform_environment(handle, nullptr, ORZU_T("x")), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(fake::log().lines, IsEmpty());
    EXPECT_THAT(fake::modules().opened, IsEmpty());
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
}

// A null handle gets its own status and no bad-magic line, unlike a stale one, but the trace still
// comes first.
TEST_F(HandleTest, NullHandleWritesTheEnteringTraceFirst) {
    EXPECT_EQ(set_environment(nullptr), STATUS_INVALID_HANDLE);
    EXPECT_THAT(fake::log().summary(), ElementsAre(entering_trace(7, 0x50654), "FAIL 0x16"));
    EXPECT_THAT(fake::modules().opened, IsEmpty());
}

// One row per failure of the platform set-up.
struct FailureCase {
    const char* name;
    std::function<void(fake::Platform&)> arrange;
    int status;
    std::vector<std::string> log_after_trace;
    // Only a pointer is held, so the text must outlive the test run, as literals and the
    // namespace-level kUnsupported do.
    const char* standard_error;
    std::vector<long long> modules_after;  // -2: the handle of that device's plug-in
};

// GoogleTest finds this overload by argument lookup and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class EnvironmentFailureTest : public HandleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EnvironmentFailureTest, ReportsItsStatusAndLines) {
    const FailureCase& row = GetParam();
    // Must come before set_environment, which installs the platform as arranged.
    row.arrange(platform);
    void* handle = open_handle();
    int status;
    {
        // The text is read inside this block, while the capture still exists; status is declared
        // outside it because it is checked afterwards.
        StderrCapture capture;
        status = set_environment(handle);
        EXPECT_EQ(capture.text(), row.standard_error);
    }
    EXPECT_EQ(status, row.status);
    std::vector<std::string> expected = {entering_trace(7, 0x50654)};
    expected.insert(expected.end(), row.log_after_trace.begin(), row.log_after_trace.end());
    EXPECT_EQ(fake::log().summary(), expected);
    // Entry i belongs to device i in the order the row added them. Entries of -1 are compared as
    // they stand and mean that no module is held.
    for (size_t i = 0; i < row.modules_after.size(); ++i) {
        const long long want =
            row.modules_after[i] == -2 ? fake::modules().handle_of(platform.plugin_path(i)) : row.modules_after[i];
        EXPECT_EQ(platform.device(i).module, want) << "device " << i;
    }
    // Whatever failed during set-up, the handle itself stays open and must still close normally.
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
}

// Rows go from picker failures, which happen before any device is handled, to device failures. The
// FAIL number is the status in hexadecimal, so the status 84 of PathConversionFails is logged as
// 0x54.
INSTANTIATE_TEST_SUITE_P(
    Rows, EnvironmentFailureTest,
    ::testing::Values(FailureCase{"PickerNotLoadable",
                                  [](fake::Platform& p) { p.picker_loadable = false; },
                                  STATUS_SYMBOL_NOT_FOUND,
                                  {"FAIL 0x26"},
                                  "",
                                  {}},
                      FailureCase{"PickerWithoutEntryPoint",
                                  [](fake::Platform& p) { p.picker_has_entry = false; },
                                  STATUS_SYMBOL_NOT_FOUND,
                                  {"FAIL 0x26"},
                                  "",
                                  {}},
                      FailureCase{"PickerReturnsNoList",
                                  [](fake::Platform& p) { p.picker_returns_null = true; },
                                  STATUS_UNSUPPORTED_PLATFORM,
                                  {"FAIL 0x90"},
                                  kUnsupported.c_str(),
                                  {}},
                      FailureCase{"RequiredDeviceWithoutPathAfterALoadedOne",
                                  [](fake::Platform& p) {
                                      // The first plug-in stays loaded after the second device
                                      // fails, so a failed set-up does not undo earlier loads.
                                      p.add_device("a", 0);
                                      p.add_device_without_path("b", 0);
                                  },
                                  STATUS_INVALID_ARGUMENT,
                                  {"FAIL 0x3f"},
                                  "",
                                  {-2, -1}},
                      FailureCase{"SecondOfThreeRequiredNotLoadable",
                                  [](fake::Platform& p) {
                                      // Devices are handled in list order and the first required
                                      // failure stops the walk: the third device could be loaded
                                      // but keeps -1.
                                      p.add_device("a", 0);
                                      p.add_unloadable_device("b", 0);
                                      p.add_device("c", 0);
                                  },
                                  STATUS_UNSUPPORTED_PLATFORM,
                                  {"FAIL 0x90"},
                                  kUnsupported.c_str(),
                                  {-2, -1, -1}},
                      FailureCase{"RequiredPluginWithoutGpCountersEntry",
                                  [](fake::Platform& p) { p.add_device("a", 0).absent = {"DLL_Set_GP_Counters_ORZU"}; },
                                  STATUS_SYMBOL_NOT_FOUND,
                                  {"FAIL 0x26"},
                                  "",
                                  {-1}},
                      FailureCase{"PathConversionFails",
                                  [](fake::Platform& p) {
                                      // The device is optional, yet a failed path conversion still
                                      // ends the set-up with the converter's own status. Two
                                      // identical failure lines are expected for it.
                                      p.add_device("a", 1);
                                      fake::conversions().utf8_to_wcs_malloced.status = 84;
                                  },
                                  84,
                                  {"FAIL 0x54", "FAIL 0x54"},
                                  "",
                                  {-1}},
                      FailureCase{"OptionalDevicesNeverFail",
                                  [](fake::Platform& p) {
                                      // Covers an optional plug-in that cannot be loaded, an
                                      // optional device without a path, and a device of kind 5
                                      // without a path. None of them logs anything or changes the
                                      // status.
                                      p.add_unloadable_device("a", 1);
                                      p.add_device_without_path("b", 1);
                                      p.add_device_without_path("c", 5);
                                  },
                                  STATUS_OK,
                                  {},
                                  "",
                                  {-1, -1, -1}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(HandleTest, PickerIsUnloadedWhenItReturnsNoList) {
    platform.picker_returns_null = true;
    void* handle = open_handle();
    {
        // Keeps the unsupported-architecture message out of the test output; its text is checked
        // by the table above.
        StderrCapture quiet;
        EXPECT_EQ(set_environment(handle), STATUS_UNSUPPORTED_PLATFORM);
    }
    EXPECT_THAT(fake::modules().closed, ElementsAre(fake::modules().handle_of(ORZU_PICKER_FILE_NAME)));
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
}

// The table above shows only that the module is -1 for this failure; here the plug-in is seen to
// be really unloaded, after the picker, and before the handle is closed.
TEST_F(HandleTest, PluginWithoutGpCountersEntryIsUnloaded) {
    platform.add_device("a", 0).absent = {"DLL_Set_GP_Counters_ORZU"};
    void* handle = open_handle();
    EXPECT_EQ(set_environment(handle), STATUS_SYMBOL_NOT_FOUND);
    EXPECT_THAT(fake::modules().closed, ElementsAre(fake::modules().handle_of(ORZU_PICKER_FILE_NAME),
                                                    fake::modules().handle_of(platform.plugin_path(0))));
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
}

TEST_F(HandleTest, SecondEnvironmentUnloadsThePluginsOfTheFirst) {
    platform.add_device("a", 0);
    void* handle = open_handle();
    ASSERT_EQ(set_environment(handle, ORZU_T("first")), STATUS_OK);
    // Saved now because the second set-up unloads this module and fills the device's field again.
    const long long plugin = platform.device(0).module;
    // Discards the picker's unload from the first set-up, so the next check sees only what the
    // second one closes.
    fake::modules().closed.clear();
    // Calls the library directly, so the fake platform is not installed a second time.
    ASSERT_EQ(ORZU_set_platform_environment(handle, &environment, ORZU_T("second")), STATUS_OK);
    // The old plug-in goes before the picker is unloaded again. The device is then loaded anew
    // under the same module number, which is why the final close lists that number once more.
    EXPECT_THAT(fake::modules().closed, ElementsAre(plugin, fake::modules().handle_of(ORZU_PICKER_FILE_NAME)));
    EXPECT_EQ(fake::narrow(*reinterpret_cast<ORZU_WCHAR**>(static_cast<char*>(handle) + 16)), "second");
    fake::modules().closed.clear();
    EXPECT_EQ(ORZU_close(handle), STATUS_OK);
    EXPECT_THAT(fake::modules().closed, ElementsAre(plugin));
}

}  // namespace
