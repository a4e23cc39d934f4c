// The parser: tokenizing, in-place cuts and lower-casing, the rebuilt
// string, the missing name, and the record it leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_event.h"
#include "each_locale.h"
#include "orzu.h"
#include "parse_check.h"
#include "stderr_capture.h"

using namespace std::string_literals;
using namespace std::string_view_literals;
using drv_test::check_parse;
using drv_test::Expected;
using drv_test::kNameNull;
using drv_test::Storage;

namespace {

constexpr std::string_view kNoName = "Event name not provided\n";
constexpr char kYesNo[] = "Expecting YES/NO - discarding this attribute\n";

struct ParseCase {
    std::string_view spec;
    Storage storage;
    Expected expected;
    std::string_view input_after;  // every byte of the input buffer afterwards; empty: not checked
};

void run(const ParseCase& c) {
    SCOPED_TRACE("specification \"" + std::string(c.spec) + "\"");
    const std::string after = check_parse(c.spec, c.storage, c.expected);
    if (!c.input_after.empty()) {
        EXPECT_EQ(after, c.input_after);
    }
}

// clang-format off
const ParseCase kNameCases[] = {
    // A bare name in set-up storage changes nothing but the two strings.
    {"EV", Storage::kSetUp, {STATUS_OK, 0, nullptr, "EV", nullptr, nullptr, ""}, "EV"},
    {"EV", Storage::kScratch, {STATUS_OK, 0, nullptr, "EV", nullptr, nullptr, ""}, "EV"},
    {"EV:", Storage::kSetUp, {STATUS_OK, 0, nullptr, "EV", nullptr, nullptr, ""}, "EV\0"sv},
    {"", Storage::kSetUp, {STATUS_NO_EVENT_NAME, kNameNull, nullptr, nullptr, nullptr, nullptr, kNoName}, ""},
    {"", Storage::kScratch, {STATUS_NO_EVENT_NAME, kNameNull, nullptr, nullptr, nullptr, nullptr, kNoName}, ""},
    {":::", Storage::kScratch, {STATUS_NO_EVENT_NAME, kNameNull, nullptr, nullptr, nullptr, nullptr, kNoName}, ":::"},
    {"\\", Storage::kScratch, {STATUS_NO_EVENT_NAME, kNameNull, nullptr, nullptr, nullptr, nullptr, kNoName}, "\\"},
    {":\\:\\", Storage::kSetUp, {STATUS_NO_EVENT_NAME, kNameNull, nullptr, nullptr, nullptr, nullptr, kNoName},
     ":\\:\\"},
    // Leading delimiters keep their bytes; the name is cut behind it.
    {":EV:umask=3", Storage::kSetUp, {STATUS_OK, 1, FIELDS(r.umask = 3), "EV:umask=3", nullptr, nullptr, ""},
     ":EV\0umask=3"sv},
    {"\\\\EV", Storage::kSetUp, {STATUS_OK, 2, nullptr, "EV", nullptr, nullptr, ""}, "\\\\EV"},
    // Either delimiter, and runs of them, become a single ":".
    {"EV\\umask=3", Storage::kSetUp, {STATUS_OK, 0, FIELDS(r.umask = 3), "EV:umask=3", nullptr, nullptr, ""},
     "EV\0umask=3"sv},
    {"EV::umask=3", Storage::kSetUp, {STATUS_OK, 0, FIELDS(r.umask = 3), "EV:umask=3", nullptr, nullptr, ""},
     "EV\0:umask=3"sv},
    {"EV:\\:umask=1::\\cmask=2:::", Storage::kScratch,
     {STATUS_OK, 0, FIELDS(r.umask = 1; r.cmask = 2), "EV:umask=1:cmask=2", nullptr, nullptr, ""},
     "EV\0\\:umask=1\0:\\cmask=2\0::"sv},
    // Modifiers are lower-cased in place but rebuilt as written; the name keeps its case.
    {"Ev:UMask=3", Storage::kSetUp, {STATUS_OK, 0, FIELDS(r.umask = 3), "Ev:UMask=3", nullptr, nullptr, ""},
     "Ev\0umask=3"sv},
    {"EV:BOGUS", Storage::kSetUp,
     {STATUS_OK, 0, nullptr, "EV", nullptr, nullptr, "Warning: Discarding invalid attribute \"bogus\" for event EV\n"},
     "EV\0bogus"sv},
    // Bytes from 0x80 up are left as they are.
    {"\xC9v:\xC9Q", Storage::kSetUp,
     {STATUS_OK, 0, nullptr, "\xC9v", nullptr, nullptr,
      "Warning: Discarding invalid attribute \"\xC9q\" for event \xC9v\n"},
     "\xC9v\0\xC9q"sv},
};
// clang-format on

TEST(DrvEventParse, NameAndDelimiters) {
    for (const ParseCase& c : kNameCases) {
        run(c);
    }
}

// clang-format off
const ParseCase kRebuildCases[] = {
    {"EV:sa=100:umask=1", Storage::kScratch,
     {STATUS_OK, 0, FIELDS(r.sample_after = 100; r.umask = 1), "EV:umask=1", nullptr, nullptr, ""},
     "EV\0sa=100\0umask=1"sv},
    {"EV:umask=1:umask=2", Storage::kScratch,
     {STATUS_OK, 0, FIELDS(r.umask = 2), "EV:umask=1:umask=2", nullptr, nullptr, ""}, ""},
    // The request rewrite removes what came before it; the fields keep their values.
    {"EV:tid=3:request=x:umask=1", Storage::kScratch,
     {STATUS_OK, 0, FIELDS(r.tid = 3; r.umask = 1), "EV:request=X:umask=1", "X", nullptr, ""}, ""},
    {"EV:tid=3:request=Dmnd_Data_Rd:response=any", Storage::kScratch,
     {STATUS_OK, 0, FIELDS(r.tid = 3), "EV:request=DMND_DATA_RD:response=ANY", "DMND_DATA_RD", "ANY", ""},
     "EV\0tid=3\0request=dmnd_data_rd\0response=any"sv},
    {"EV:request=x:tid=3", Storage::kScratch,
     {STATUS_OK, 0, FIELDS(r.tid = 3), "EV:request=X:tid=3", "X", nullptr, ""}, ""},
    {"EV:response=", Storage::kSetUp, {STATUS_OK, 0, nullptr, "EV:response=", nullptr, "", ""}, ""},
    {"EV:request=", Storage::kSetUp, {STATUS_OK, 0, nullptr, "EV:request=", "", nullptr, ""}, ""},
    {"EV:tid=1:tid=2", Storage::kScratch, {STATUS_OK, 0, FIELDS(r.tid = 2), "EV:tid=1:tid=2", nullptr, nullptr, ""},
     ""},
    // A repeated request rewrites again from the name and releases the first copy.
    {"EV:request=a:umask=1:request=b", Storage::kScratch,
     {STATUS_OK, 0, FIELDS(r.umask = 1), "EV:request=B", "B", nullptr, ""}, ""},
    {"EV:response=a:response=b", Storage::kScratch,
     {STATUS_OK, 0, nullptr, "EV:response=A:response=B", nullptr, "B", ""}, ""},
    {"EV\\Request=Ab::Response=cD:umask=1", Storage::kSetUp,
     {STATUS_OK, 0, FIELDS(r.umask = 1), "EV:request=AB:response=CD:umask=1", "AB", "CD", ""}, ""},
    // The hex-form and letter warnings name the specification from its first
    // byte; the invalid-attribute warning names event_name.
    {":EV:t=zz:bogus", Storage::kScratch,
     {STATUS_OK, 1, nullptr, "EV", nullptr, nullptr,
      "Warning: :EV includes an incorrect threshold modifier value. Discarding threshold modifier.\n"
      "Warning: Discarding invalid attribute \"bogus\" for event EV\n"},
     ":EV\0t=zz\0bogus"sv},
    // Flag bytes stay set; tri-states in set-up storage read 0 when absent or unclear.
    {"EV:cp:umask=1:tx:inv=no", Storage::kSetUp,
     {STATUS_OK, 0, FIELDS(r.in_checkpoint = 1; r.umask = 1; r.in_transaction = 1; r.inv = 0xFF),
      "EV:cp:umask=1:tx:inv=no", nullptr, nullptr, ""},
     ""},
    {"EV:pdir:pdir=1:precise=no:t=1:t=2", Storage::kScratch,
     {STATUS_OK, 0, FIELDS(r.pdir = 1; r.precise = 0xFF; r.threshold = 2), "EV:pdir:t=1:t=2", nullptr, nullptr,
      "Warning: Discarding invalid attribute \"pdir=1\" for event EV\n"},
     ""},
    {"EV:e=maybe:cp:cp", Storage::kSetUp,
     {STATUS_OK, 0, FIELDS(r.in_checkpoint = 1), "EV:e=maybe:cp:cp", nullptr, nullptr, kYesNo}, ""},
    // Every dropped kind in one specification.
    {"EV:sa=5:precise=yes:usr=yes:os=no:b=1:t=zz:umask=2", Storage::kScratch,
     {STATUS_OK, 0,
      FIELDS(r.sample_after = 5; r.precise = 1; r.usr = 1; r.os = 0xFF; r.umask = 2), "EV:umask=2", nullptr,
      nullptr,
      "Warning: Discarding invalid attribute \"b=1\" for event EV\n"
      "Warning: EV includes an incorrect threshold modifier value. Discarding threshold modifier.\n"},
     ""},
};
// clang-format on

TEST(DrvEventParse, RebuiltStringAndFields) {
    for (const ParseCase& c : kRebuildCases) {
        run(c);
    }
}

// Around the length at which the parser's temporaries move from the stack
// to the heap, the result is the same.
TEST(DrvEventParse, LongSpecificationsAroundTheScratchLimit) {
    constexpr std::string_view kModifiers = ":Request=Ab:\\Cmask=2::sa=5:UMask=3";
    constexpr std::string_view kCut = "\0request=ab\0\\cmask=2\0:sa=5\0umask=3"sv;
    for (size_t length = 240; length <= 270; ++length) {
        const std::string name = "E" + std::string(length - 1 - kModifiers.size(), 'v');
        const std::string spec = name + std::string(kModifiers);
        const std::string rebuilt = name + ":request=AB:Cmask=2:UMask=3";
        run({spec,
             Storage::kScratch,
             {STATUS_OK, 0, FIELDS(r.cmask = 2; r.sample_after = 5; r.umask = 3), rebuilt.c_str(), "AB", nullptr, ""},
             name + std::string(kCut)});
    }
}

TEST(DrvEventParse, NullSpecificationLeavesRecordAndStreamAlone) {
    DRV_EVENT record = drv_test::initial_record(Storage::kScratch);
    const DRV_EVENT before = record;
    StderrCapture capture;
    EXPECT_EQ(drv_event_parse(&record, nullptr), STATUS_NO_EVENT_NAME);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST(DrvEventParse, NullRecordIsRefused) {
    char spec[] = "EV:umask=1";
    StderrCapture capture;
    EXPECT_EQ(drv_event_parse(nullptr, spec), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(capture.text(), "");
    EXPECT_STREQ(spec, "EV:umask=1");
}

// Records of an array are 376 bytes apart; the parser touches only its own.
TEST(DrvEventParse, ThirdRecordOfAnArrayStartsAtByte752) {
    std::vector<unsigned char> block(3 * sizeof(DRV_EVENT), 0);
    auto* records = reinterpret_cast<DRV_EVENT*>(block.data());
    char spec[] = "EV:umask=7";
    ASSERT_EQ(drv_event_parse(&records[2], spec), STATUS_OK);
    char* name = nullptr;
    std::memcpy(&name, block.data() + 752, sizeof name);
    EXPECT_EQ(name, spec);
    uint32_t umask = 0;
    std::memcpy(&umask, block.data() + 752 + 64, sizeof umask);
    EXPECT_EQ(umask, 7u);
    for (size_t i = 0; i < 752; ++i) {
        ASSERT_EQ(block[i], 0) << "byte " << i;
    }
    drv_event_release_strings(&records[2]);
}

TEST(DrvEventParse, ReleaseStringsFreesAndNullsAllThree) {
    DRV_EVENT record = drv_test::initial_record(Storage::kSetUp);
    char spec[] = "EV:request=a:response=b";
    ASSERT_EQ(drv_event_parse(&record, spec), STATUS_OK);
    ASSERT_NE(record.request, nullptr);
    ASSERT_NE(record.response, nullptr);
    drv_event_release_strings(&record);
    EXPECT_EQ(record.spec_string, nullptr);
    EXPECT_EQ(record.request, nullptr);
    EXPECT_EQ(record.response, nullptr);
    drv_event_release_strings(&record);
    drv_event_release_strings(nullptr);
}

// Warnings are flushed at once, the yes/no message is not: with a fully
// buffered stream only what was flushed reaches the descriptor.
TEST(DrvEventParse, FlushesExactlyAfterWarnings) {
    static char buffer[BUFSIZ];
    std::fflush(stderr);
    ASSERT_EQ(std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer), 0);
    {
        StderrCapture capture;
        DRV_EVENT record = drv_test::initial_record(Storage::kSetUp);
        char yes_no[] = "EV:e=maybe";
        ASSERT_EQ(drv_event_parse(&record, yes_no), STATUS_OK);
        drv_event_release_strings(&record);
        EXPECT_EQ(capture.unflushed_text(), "");

        char threshold[] = "EV:t=zz";
        ASSERT_EQ(drv_event_parse(&record, threshold), STATUS_OK);
        drv_event_release_strings(&record);
        const std::string warned = std::string(kYesNo) +
                                   "Warning: EV includes an incorrect threshold modifier value. "
                                   "Discarding threshold modifier.\n";
        EXPECT_EQ(capture.unflushed_text(), warned);

        char invalid[] = "EV:bogus";
        ASSERT_EQ(drv_event_parse(&record, invalid), STATUS_OK);
        drv_event_release_strings(&record);
        const std::string invalidated = warned + "Warning: Discarding invalid attribute \"bogus\" for event EV\n";
        EXPECT_EQ(capture.unflushed_text(), invalidated);

        char empty[] = ":";
        EXPECT_EQ(drv_event_parse(&record, empty), STATUS_NO_EVENT_NAME);
        EXPECT_EQ(capture.unflushed_text(), invalidated + std::string(kNoName));
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// Case mapping is that of the "C" locale whatever locale the process uses.
TEST(DrvEventParse, CaseMappingIgnoresTheProcessLocale) {
    const std::vector<std::string> tried = orzu_test::in_each_locale([](const std::string& locale) {
        SCOPED_TRACE("locale " + locale);
        const std::string after = check_parse("EV:Request=iI\xE9:INV=YES:\xC9Q:PDIR", Storage::kSetUp, {
            STATUS_OK, 0, FIELDS(r.inv = 1; r.pdir = 1), "EV:request=II\xE9:INV=YES:PDIR", "II\xE9", nullptr,
                "Warning: Discarding invalid attribute \"\xC9q\" for event EV\n"
        });
        EXPECT_EQ(after, "EV\0request=ii\xE9\0inv=yes\0\xC9q\0pdir"sv);
    });
    ASSERT_FALSE(tried.empty());
    RecordProperty("locales", orzu_test::joined_names(tried));
}

}  // namespace
