// The catalogue model and its JSON source on small files written by the
// test: bad entries are reported with the file name and left out, good
// ones beside them stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "each_locale.h"
#include "model/catalogue.h"
#include "model/formats.h"
#include "model/options.h"
#include "option_text.h"
#include "orzu_evdb.h"
#include "platform_test_util.h"
#include "reader/json_reader.h"

namespace {

using orzu::evdb::Catalogue;
using orzu::evdb::Event;
using orzu::evdb::kRoleCore;
using orzu::evdb::kRoleUncore;
using orzu::evdb::Role;

// Gives a test a folder of its own to fill with small event files and hand to load_json.
// googletest builds a new fixture object for each test, so files written by one test are not seen
// by the next. Tests that run a table of cases share one folder between the cases and must empty
// it themselves at the start of each round.
class TempFolder : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body. That matters here:
    // with an empty dir_, write would place its files in the working directory instead of a
    // temporary one.
    void SetUp() override {
        dir_ = folder_.path();
        ASSERT_FALSE(dir_.empty());
    }
    // Returns the path as the tests expect to find it again at the head of a message, so a caller
    // that checks errors builds the expected text from this value.
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = (std::filesystem::u8path(dir_) / name).u8string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any load reads it. The content goes out by its length, so a NUL inside
        // it would be written too.
        std::ofstream(path) << content;
        return path;
    }
    TempDir folder_{"evdb-test-"};
    std::string dir_;
};

constexpr const char* kGood = R"({"EventName": "GOOD.ONE", "EventCode": "0x3c", "UMask": "0x1", "Counter": "0,1"})";

// One faulty file and what loading it beside a good one must give.
struct BadCase {
    const char* label;
    std::string file;      // content of bad.json, next to good.json
    std::string reported;  // expected error text after "<path>: "; empty for none
    // Counts the event of the good file too: 1 means nothing of bad.json was kept, 2 means that
    // one of its entries was.
    size_t kept;           // events loaded from both files
};

// Each row pins the whole message, position included. Columns are counted from 1 in characters,
// not bytes: in the row with a two-byte character the stray x is the 21st byte but is reported at
// column 20. Input that stops early is reported one past its end, so 15 characters give column 16.
// Numbers are echoed in hexadecimal, which is why a CounterMask of "300" appears as 0x12c, and
// control characters in a key or value as \x0A, which keeps a message on one line.
TEST_F(TempFolder, BadEntriesAreReportedWithTheFileNameAndSkipped) {
    // clang-format off
    const BadCase cases[] = {
        {"malformed", "[{\"EventName\": ", "line 1, column 16: malformed JSON; skipped\n", 1},
        {"not an array", R"({"EventName": "X"})", "not an array of events; skipped\n", 1},
        {"not an object", "[1]", "entry 1 is not an object; skipped\n", 1},
        {"no name", R"([{"EventCode": "0x1"}])", "entry 1 has no EventName; skipped\n", 1},
        {"wrong type", R"([{"EventName": "X", "EventCode": 60}])", "entry 1: event X: EventCode is not a string; skipped\n", 1},
        {"duplicate", R"([{"EventName": "GOOD.ONE", "EventCode": "0x1"}])", "entry 1: event GOOD.ONE: duplicate name; skipped\n",
         1},
        {"bad umask", R"([{"EventName": "X", "EventCode": "0x1", "UMask": "0xZZ"}])",
         "entry 1: event X: UMask \"0xZZ\" is not a number of at most 64 bits; skipped\n", 1},
        {"umask too wide", R"([{"EventName": "X", "EventCode": "0x1", "UMask": "0x100"}])",
         "entry 1: event X: UMask 0x100 does not fit the umask field of cpu; skipped\n", 1},
        {"missing code", R"([{"EventName": "X", "UMask": "0x1", "Counter": "0,1"}])",
         "entry 1: event X: missing event code; skipped\n", 1},
        {"code too wide", R"([{"EventName": "X", "EventCode": "0x100"}])",
         "entry 1: event X: EventCode 0x100 does not fit the event field of cpu; skipped\n", 1},
        {"bad cmask", R"([{"EventName": "X", "EventCode": "0x1", "CounterMask": "300"}])",
         "entry 1: event X: CounterMask 0x12c does not fit the cmask field of cpu; skipped\n", 1},
        {"bad invert", R"([{"EventName": "X", "EventCode": "0x1", "Invert": "2"}])",
         "entry 1: event X: Invert 0x2 does not fit the inv field of cpu; skipped\n", 1},
        {"bad edge", R"([{"EventName": "X", "EventCode": "0x1", "EdgeDetect": "yes"}])",
         "entry 1: event X: EdgeDetect \"yes\" is not a number of at most 64 bits; skipped\n", 1},
        {"any-thread where the layout has none", R"([{"EventName": "X", "EventCode": "0x1", "AnyThread": "1"}])",
         "entry 1: event X: AnyThread 0x1: cpu has no field for it; skipped\n", 1},
        {"counter mask too wide", R"([{"EventName": "X", "EventCode": "0x1", "CounterMask": "300"}])",
         "entry 1: event X: CounterMask 0x12c does not fit the cmask field of cpu; skipped\n", 1},
        {"port mask on the core", R"([{"EventName": "X", "EventCode": "0x1", "PortMask": "0x1"}])",
         "entry 1: event X: PortMask 0x1: cpu has no field for it; skipped\n", 1},
        {"fc mask on the core", R"([{"EventName": "X", "EventCode": "0x1", "FCMask": "0x7"}])",
         "entry 1: event X: FCMask 0x7: cpu has no field for it; skipped\n", 1},
        {"AMD field elsewhere", R"([{"EventName": "X", "EventCode": "0x1", "EnAllCores": "0x1"}])",
         "entry 1: event X: EnAllCores 0x1: cpu has no field for it; skipped\n", 1},
        {"slice on an uncore unit without it", R"([{"EventName": "X", "EventCode": "0x1", "SliceId": "0x3", "Unit": "CHA"}])",
         "entry 1: event X: SliceId 0x3: uncore_cha has no field for it; skipped\n", 1},
        {"thread mask", R"([{"EventName": "X", "EventCode": "0x1", "ThreadMask": "0x3"}])",
         "entry 1: event X: ThreadMask 0x3: cpu has no field for it; skipped\n", 1},
        {"read-write mask", R"([{"EventName": "X", "EventCode": "0x1", "RdWrMask": "0x1", "Unit": "iMC"}])",
         "entry 1: event X: RdWrMask 0x1: uncore_imc has no field for it; skipped\n", 1},
        {"all slices", R"([{"EventName": "X", "EventCode": "0x1", "EnAllSlices": "1"}])",
         "entry 1: event X: EnAllSlices 0x1: cpu has no field for it; skipped\n", 1},
        {"extended select", R"([{"EventName": "X", "EventCode": "0x1", "ExtSel": "1"}])",
         "entry 1: event X: EventCode 0x101 does not fit the event field of cpu; skipped\n", 1},
        {"extended umask", R"([{"EventName": "X", "EventCode": "0x1", "UMaskExt": "1"}])",
         "entry 1: event X: UMask 0x100 does not fit the umask field of cpu; skipped\n", 1},
        {"unknown MSR", R"([{"EventName": "X", "EventCode": "0xb7", "MSRIndex": "0x123", "MSRValue": "1"}])",
         "entry 1: event X: MSRIndex 0x123: no format term takes its value; skipped\n", 1},
        {"MSR value past 64 bits",
         R"([{"EventName": "X", "EventCode": "0xb7", "MSRIndex": "0x1a6", "MSRValue": "0x10000000000000000"}])",
         "entry 1: event X: MSRValue \"0x10000000000000000\" is not a number of at most 64 bits; skipped\n", 1},
        {"load latency too wide", R"([{"EventName": "X", "EventCode": "0xcd", "MSRIndex": "0x3F6", "MSRValue": "0x10000"}])",
         "entry 1: event X: MSRValue 0x10000 does not fit the ldlat field of cpu; skipped\n", 1},
        {"MSR value alone", R"([{"EventName": "X", "EventCode": "0xb7", "MSRValue": "0x1"}])",
         "entry 1: event X: MSRValue without an MSRIndex; skipped\n", 1},
        {"filter term unknown", R"([{"EventName": "X", "EventCode": "0x1", "Unit": "iMC", "Filter": "filter_opc=0x1"}])",
         "entry 1: event X: Filter filter_opc: uncore_imc has no field for it; skipped\n", 1},
        {"filter not term=value", R"([{"EventName": "X", "EventCode": "0x1", "Unit": "iMC", "Filter": "config1"}])",
         "entry 1: event X: Filter \"config1\" is not term=number; skipped\n", 1},
        {"filter past 64 bits",
         R"([{"EventName": "X", "EventCode": "0x1", "Unit": "CHA", "Filter": "config1=0x10000000000000000"}])",
         "entry 1: event X: Filter \"config1=0x10000000000000000\" is not term=number; skipped\n", 1},
        {"config code", R"([{"EventName": "X", "EventCode": "0x1", "ConfigCode": "0x5"}])",
         "entry 1: event X: ConfigCode 0x5: cpu has no field for it; skipped\n", 1},
        {"name too long", "[{\"EventName\": \"" + std::string(512, 'N') + "\", \"EventCode\": \"0x1\"}]",
         "entry 1: event " + std::string(512, 'N') + ": the name is longer than a list entry holds; skipped\n", 1},
        {"empty name", R"([{"EventName": "", "EventCode": "0x1"}])", "entry 1: EventName is not a name; skipped\n", 1},
        {"name with a NUL", R"([{"EventName": "\u0000X", "EventCode": "0x1"}])",
         "entry 1: EventName is not a name; skipped\n", 1},
        {"name across lines", R"([{"EventName": "X\nY", "EventCode": "0x1"}])",
         "entry 1: EventName is not a name; skipped\n", 1},
        {"text with a NUL", R"([{"EventName": "X", "EventCode": "0x1", "BriefDescription": "a\u0000b"}])",
         "entry 1: event X: BriefDescription holds a NUL character; skipped\n", 1},
        {"key with a line break", R"([{"EventName": "X", "Event\nCode": 60}])",
         "entry 1: event X: Event\\x0ACode is not a string; skipped\n", 1},
        {"filter across lines", R"([{"EventName": "X", "EventCode": "0x1", "Unit": "CHA", "Filter": "co\nfig1"}])",
         "entry 1: event X: Filter \"co\\x0Afig1\" is not term=number; skipped\n", 1},
        {"unit with a slash", R"([{"EventName": "X", "EventCode": "0x1", "Unit": "a/b"}])",
         "entry 1: event X: Unit \"a/b\" is not a unit name; skipped\n", 1},
        {"unit with a colon", R"([{"EventName": "X", "EventCode": "0x1", "Unit": "a:b"}])",
         "entry 1: event X: Unit \"a:b\" is not a unit name; skipped\n", 1},
        {"unit with a backslash", R"([{"EventName": "X", "EventCode": "0x1", "Unit": "a\\b"}])",
         "entry 1: event X: Unit \"a\\b\" is not a unit name; skipped\n", 1},
        // A lookup takes what follows ':' or '\' for modifiers.
        {"name with a colon", R"([{"EventName": "X:Y", "EventCode": "0x1"}])",
         "entry 1: event X:Y: the name cannot be looked up: ':' begins its modifiers; skipped\n", 1},
        {"name with a backslash", R"([{"EventName": "X\\Y", "EventCode": "0x1"}])",
         "entry 1: event X\\Y: the name cannot be looked up: '\\' begins its modifiers; skipped\n", 1},
        // "pmu/NAME" and "pmu/NAME/" name a PMU's event.
        {"name with a slash", R"([{"EventName": "TOPDOWN/", "EventCode": "0x1", "Unit": "CHA"}])",
         "entry 1: event TOPDOWN/: the name cannot be looked up: '/' sets a PMU apart from a name; skipped\n", 1},
        // A core type beside cpu_core and cpu_atom is served as one, not
        // taken for an uncore unit.
        {"another core type", R"([{"EventName": "X", "EventCode": "0x1", "Unit": "cpu_lowpower"}])", "", 2},
        {"another core type's field", R"([{"EventName": "X", "EventCode": "0x1", "UMask": "0x100", "Unit": "cpu_lowpower"}])",
         "entry 1: event X: UMask 0x100 does not fit the umask field of cpu_lowpower; skipped\n", 1},
        {"one PMU spelt two ways",
         R"([{"EventName": "X", "EventCode": "0x1", "Unit": "CHA"}, {"EventName": "Y", "EventCode": "0x1", "Unit": "cha"}])",
         "entry 2: event Y: Unit \"cha\" names the PMU of Unit CHA; skipped\n", 2},
        {"bad sample-after value", R"([{"EventName": "E.SAV", "EventCode": "0x1", "SampleAfterValue": "abc"}])",
         "entry 1: event E.SAV: SampleAfterValue \"abc\": bad sample-after value; skipped\n", 1},
        {"bad PEBS value", R"([{"EventName": "X", "EventCode": "0x1", "PEBS": "999"}])",
         "entry 1: event X: PEBS \"999\": bad PEBS value; skipped\n", 1},
        {"a later entry", R"([{"EventName": "Y", "EventCode": "0x1"}, {"EventName": "Y", "EventCode": "0x2"}])",
         "entry 2: event Y: duplicate name; skipped\n", 2},
        {"malformed on a later line", "[\n  {\"EventName\": \"X\",\n   \"EventCode\" \"0x1\"}]",
         "line 3, column 16: malformed JSON; skipped\n", 1},
        {"malformed after a character of two bytes", "[{\"EventName\": \"\xC3\xA9\" x}]",
         "line 1, column 20: malformed JSON; skipped\n", 1},
        {"malformed UTF-8", "[{\"EventName\": \"\xC3(\"}]", "line 1, column 17: malformed JSON; skipped\n", 1},
        {"metric entries", R"([{"MetricName": "IPC", "MetricExpr": "a / b"}])", "", 1},
        {"good beside bad", R"([7, {"EventName": "OTHER", "EventCode": "0x2"}])", "entry 1 is not an object; skipped\n",
         2},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, files of the round before would be loaded again and add their events and
        // messages to this one.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The name sorts before bad.json. The duplicate row needs GOOD.ONE to be known by the time
        // bad.json is read, as the message must name bad.json and the first definition must stay.
        write("a-good.json", std::string("[") + kGood + "]");
        const std::string bad = write("bad.json", c.file);
        std::string errors;
        const auto catalogue = orzu::evdb::load_json(dir_, errors);
        // A fault in one file must not cost the folder its catalogue, even when that file is
        // malformed from its first line.
        ASSERT_NE(catalogue, nullptr);
        // The text is compared whole, so a second message, or one for an entry that should pass
        // silently such as the metric entry, fails the row as well.
        EXPECT_EQ(errors, c.reported.empty() ? "" : "evdb: " + bad + ": " + c.reported);
        EXPECT_EQ(catalogue->size(), c.kept);
        // Looked up in each round, since the size alone would not tell whether the event kept is
        // the good one.
        EXPECT_NE(catalogue->find(kRoleCore, "GOOD.ONE"), nullptr);
    }
}

// Each core type takes a role of its own: cpu_core the first and cpu_atom
// the second wherever the files name them, the others the next free in the
// order the files first name them; those past the last role are named in
// one message with the events left out, and nothing else is dropped.
TEST_F(TempFolder, CoreTypesTakeRolesInOrderAndThoseLeftOutAreNamedOnce) {
    // Builds an entry that differs from the others only in name and unit, so that the Unit alone
    // decides which role an event gets.
    auto event = [](const char* name, const char* unit) {
        return std::string(R"({"EventName": ")") + name + R"(", "EventCode": "0x1", "Unit": ")" + unit + R"("})";
    };
    // The order is chosen to differ from the order of roles. cpu_lowpower comes first but gets
    // role 2, because 0 and 1 are held for cpu_core and cpu_atom although these come later;
    // cpu_next gets 3, and cpu_last finds no role left.
    write("a.json", "[" + event("LOW.ONE", "cpu_lowpower") + "," + event("ATOM.ONE", "cpu_atom") + "," +
                        event("NEXT.ONE", "cpu_next") + "," + event("LAST.ONE", "cpu_last") + "," +
                        event("CORE.ONE", "cpu_core") + "]");
    // The second file shows that the assignment spans the folder: LOW.TWO joins role 2 from the
    // first file, and cpu_more is refused along with cpu_last. CHA is an uncore unit and takes no
    // core role, so it is served under role 4 even though the core roles are used up.
    write("b.json", "[" + event("LAST.TWO", "cpu_last") + "," + event("MORE.ONE", "cpu_more") + "," +
                        event("LOW.TWO", "cpu_lowpower") + "," + event("CHA.ONE", "CHA") + "]");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    // clang-format off
    const std::pair<const char*, int> roles[] = {
        {"CORE.ONE", 0}, {"ATOM.ONE", 1}, {"LOW.ONE", 2}, {"LOW.TWO", 2}, {"NEXT.ONE", 3}, {"CHA.ONE", 4},
    };
    // clang-format on
    for (const auto& [name, role] : roles) {
        SCOPED_TRACE(name);
        const Event* e = c->find(static_cast<Role>(role), name);
        ASSERT_NE(e, nullptr);
        // The role stored in the event must agree with the role it was found under, as other code
        // may read either one.
        EXPECT_EQ(e->role, role);
    }
    EXPECT_STREQ(c->core_unit(static_cast<Role>(2))->pmu.c_str(), "cpu_lowpower");
    EXPECT_STREQ(c->core_unit(static_cast<Role>(3))->pmu.c_str(), "cpu_next");
    // Nine events were written and six are expected, so exactly the three named in the message are
    // missing.
    EXPECT_EQ(c->size(), std::size(roles));
    // The message carries the folder and not a file, since the events left out come from both
    // files: LAST.ONE from a.json, LAST.TWO and MORE.ONE from b.json.
    EXPECT_EQ(errors, "evdb: " + dir_ +
                          ": more core types than the 4 that the plug-ins serve; the 3 events of Unit cpu_last, "
                          "cpu_more are left out\n");
}

// Files of several megabytes are read a part at a time: entries and
// strings that span the parts, and faults far from the first entry, are
// read as in a small file.
TEST_F(TempFolder, BigFilesAreReadWholeOrNotAtAll) {
    std::string entries;
    constexpr size_t kEntries = 6000;
    for (size_t i = 0; i < kEntries; ++i) {
        // Lengths that vary with i % 97 make entries begin at irregular offsets, so a part's end
        // can fall in names, in strings or between entries. At some 600 bytes each, 6000 entries
        // come to between three and four megabytes. The escaped quotes and backslash at the end of
        // each text also give a cut the chance to fall inside an escape.
        entries += std::string(i == 0 ? "" : ",\n") + R"({"EventName": "E)" + std::to_string(i) +
                   R"(", "EventCode": "0x1", "BriefDescription": ")" + std::string(500 + i % 97, 'd') +
                   R"( \"q\" \\"})";
    }
    // A single string of 3 MiB, so that one entry alone outgrows a part and the reader has to hold
    // more than it usually does.
    const std::string long_entry =
        R"({"EventName": "LONG", "EventCode": "0x2", "PublicDescription": ")" + std::string(3 << 20, 'p') + R"("})";
    // "line L, column C: " of a byte of a text of one-byte characters.
    auto at = [](const std::string& text, size_t offset) {
        const size_t line_start = text.rfind('\n', offset - 1) + 1;
        return "line " + std::to_string(std::count(text.begin(), text.begin() + offset, '\n') + 1) + ", column " +
               std::to_string(offset - line_start + 1) + ": ";
    };
    // The fault is the very last byte, a brace where the array's bracket belongs, so 6000 good
    // entries have been read by the time it shows.
    const std::string bad_end = "[" + entries + "}";
    const std::string trailing = "[" + entries + "] x";
    // The expected position is four bytes before the end: after the q come a quote, a brace and a
    // bracket. The fault is thus placed on the character after the backslash, not on the
    // backslash.
    const std::string bad_escape = "[" + entries + R"(, {"EventName": "\q"}])";
    // Here the offset passed is the size of the text, one past its last byte, because the fault is
    // that more was expected.
    const std::string unclosed = "[" + entries + ",";
    struct BigCase {
        const char* label;
        std::string file;
        std::string reported;
        // It is 0 for a syntax error however late it comes: the entries read before it are given
        // up with the file. An entry of the wrong kind, like the 7 in the third row, costs only
        // itself.
        size_t kept;
    };
    // clang-format off
    const BigCase cases[] = {
        {"many entries", "\xEF\xBB\xBF [" + entries + "]\n", "", kEntries},
        {"an entry longer than a part", "[" + entries + "," + long_entry + "]", "", kEntries + 1},
        {"a bad entry among them", "[" + entries + ", 7]", "entry 6001 is not an object; skipped\n", kEntries},
        {"a syntax error at the end", bad_end, at(bad_end, bad_end.size() - 1) + "malformed JSON; skipped\n", 0},
        {"trailing text", trailing, at(trailing, trailing.size() - 1) + "malformed JSON; skipped\n", 0},
        {"a bad escape at the end", bad_escape, at(bad_escape, bad_escape.size() - 4) + "malformed JSON; skipped\n", 0},
        {"unclosed", unclosed, at(unclosed, unclosed.size()) + "malformed JSON; skipped\n", 0},
        {"a big object", "{\"x\": [" + entries + "]}", "not an array of events; skipped\n", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string big = write("big.json", c.file);
        std::string errors;
        const auto catalogue = orzu::evdb::load_json(dir_, errors);
        // The folder holds an event file, so there is a catalogue even when that file was refused;
        // it is then empty, not null.
        ASSERT_NE(catalogue, nullptr);
        EXPECT_EQ(errors, c.reported.empty() ? "" : "evdb: " + big + ": " + c.reported);
        EXPECT_EQ(catalogue->size(), c.kept);
        // Where the file is refused there is no event to look up, and find would rightly give
        // null.
        if (c.kept != 0) {
            const auto* last = catalogue->find(kRoleCore, "E5999");
            ASSERT_NE(last, nullptr);
            // 5999 % 97 is 82, so the text is 582 times d, then a space, the quoted q, a space and
            // one backslash, with the escapes decoded. This is the whole text, longer than the 511
            // characters to which a help text is cut.
            EXPECT_EQ(std::string(catalogue->text(last->brief)), std::string(500 + 5999 % 97, 'd') + " \"q\" \\");
        }
    }
}

TEST_F(TempFolder, MetricFilesAreNotRead) {
    // The content is not JSON on purpose: if the loader opened the file despite its name, a
    // message would follow and errors would not be empty.
    write("x-metrics.json", "not even JSON");
    write("core.json", std::string("[") + kGood + "]");
    std::string errors;
    const auto catalogue = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(catalogue->size(), 1u);
}

// Null tells a folder that has no event files, or does not exist, from one whose files held
// nothing usable; the latter gives an empty catalogue.
TEST_F(TempFolder, AFolderWithoutEventFilesHasNoCatalogue) {
    std::string errors;
    EXPECT_EQ(orzu::evdb::load_json(dir_, errors), nullptr);
    EXPECT_EQ(orzu::evdb::load_json(dir_ + "/absent", errors), nullptr);
}

TEST_F(TempFolder, EventsKeepTheirFilesTopicAndDeprecation) {
    // Both entries carry the Deprecated key, one with "1" and one with "0", so the flag has to
    // follow the value and not the mere presence of the key. The entry in cache.json has no such
    // key and must stay unmarked.
    write("uncore-memory.json", R"([
        {"EventName": "UNC_OLD", "EventCode": "0x1", "Unit": "iMC", "Deprecated": "1"},
        {"EventName": "UNC_NEW", "EventCode": "0x1", "Unit": "iMC", "Deprecated": "0"}])");
    write("cache.json", R"([{"EventName": "L1D.X", "EventCode": "0x51", "UMask": "0x1"}])");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(errors, "");
    const orzu::evdb::Event* old_one = c->find(kRoleUncore, "UNC_OLD");
    const orzu::evdb::Event* new_one = c->find(kRoleUncore, "UNC_NEW");
    const orzu::evdb::Event* cache = c->find(kRoleCore, "L1D.X");
    ASSERT_TRUE(old_one != nullptr && new_one != nullptr && cache != nullptr);
    // The topic is the file's name without its extension.
    EXPECT_STREQ(c->text(old_one->topic), "uncore-memory");
    // Compares the stored references and not the characters, so two equal copies of the text would
    // fail.
    EXPECT_EQ(old_one->topic, new_one->topic);  // one text for the file
    EXPECT_STREQ(c->text(cache->topic), "cache");
    EXPECT_NE(old_one->flags & orzu::evdb::kDeprecated, 0);
    EXPECT_EQ(new_one->flags & orzu::evdb::kDeprecated, 0);
    EXPECT_EQ(cache->flags & orzu::evdb::kDeprecated, 0);
}

TEST_F(TempFolder, UnitsSplitEventsByRoleAndOneNameMayServeTwoCoreTypes) {
    // The two SHARED entries differ in their umask, so the lookups below can tell which one was
    // returned. A name counts as a duplicate only within its role or unit, so neither is reported.
    write("e.json", R"([
        {"EventName": "SHARED", "EventCode": "0x2e", "UMask": "0x41", "Unit": "cpu_core"},
        {"EventName": "SHARED", "EventCode": "0x2e", "UMask": "0x4f", "Unit": "cpu_atom"},
        {"EventName": "UNC_X", "EventCode": "0x1", "Unit": "CHA"}])");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(errors, "");
    ASSERT_NE(c->find(kRoleCore, "SHARED"), nullptr);
    ASSERT_NE(c->find(orzu::evdb::kRoleAtom, "SHARED"), nullptr);
    EXPECT_EQ(c->find(kRoleCore, "SHARED")->umask, 0x41);
    EXPECT_EQ(c->find(orzu::evdb::kRoleAtom, "SHARED")->umask, 0x4f);
    EXPECT_NE(c->find(kRoleUncore, "UNC_X"), nullptr);
    // Roles are separate name spaces: an uncore event must not turn up when a core event is asked
    // for.
    EXPECT_EQ(c->find(kRoleCore, "UNC_X"), nullptr);
    // Follows from both cpu_core and cpu_atom having events.
    EXPECT_TRUE(c->hybrid());
}

TEST_F(TempFolder, EventsOfUnitsBeyondTheLimitAreReportedAndSkipped) {
    std::string file = "[";
    // The bound is inclusive on purpose: it writes one unit more than the limit. With units U0 to
    // U256, the event E256 at entry 257 is the first to need a 257th unit.
    for (size_t i = 0; i <= orzu::evdb::kMaxUnits; ++i) {
        // The entries have no EventCode. That is accepted for these units, while the table of bad
        // entries shows the same omission refused for the core PMU.
        file += (i ? ", " : "") + std::string("{\"EventName\": \"E") + std::to_string(i) + "\", \"Unit\": \"U" +
                std::to_string(i) + "\"}";
    }
    const std::string path = write("units.json", file + "]");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(errors, "evdb: " + path + ": entry 257: event E256: too many units; skipped\n");
    ASSERT_EQ(c->size(), orzu::evdb::kMaxUnits);
    // A unit number that wrapped or was shared would still leave the right count of events.
    // Comparing each event's unit with the Unit text kept in its tags shows that it leads back to
    // its own unit.
    for (uint32_t index : c->members(kRoleUncore)) {
        const auto& e = c->event(index);
        EXPECT_EQ(c->unit_of(e).name, c->tag(e, "Unit")) << c->name(e);
    }
}

// A key given twice in an entry: the last value is read, for the encoding
// and the tags alike, and a note tells the check.
TEST_F(TempFolder, TheLastOfAKeyGivenTwiceWins) {
    // Custom is given three times and EventCode twice, and each repeat has another value, so the
    // lookups below show which one was taken.
    const std::string path = write("twice.json", R"([{"EventName": "X", "EventCode": "0x1", "Custom": "a",
        "EventCode": "0x3c", "Custom": "b", "Custom": "c", "UMask": "0x2"}])");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(errors, "");
    const auto* e = c->find(kRoleCore, "X");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, 0x3c);
    // The umask 0x2 sits above the code 0x3c, giving 0x23c; the first EventCode would have given
    // 0x201.
    EXPECT_EQ(e->config[0], 0x23cu);
    EXPECT_STREQ(c->tag(*e, "EventCode"), "0x3c");
    EXPECT_STREQ(c->tag(*e, "Custom"), "c");
    // Repeats do not add tags: EventName, EventCode, Custom and UMask make four.
    EXPECT_EQ(e->tag_count, 4u);
    const std::string note = EVDB_CHECK_NOTE "evdb: " + path + ": entry 1: event X: ";
    // One note is written for each repeat and not for each key, so Custom, given three times, has
    // two. They go to notes() and leave errors empty, as the event is served.
    EXPECT_EQ(c->notes(), note + "EventCode given more than once: the last is read\n" + note +
                              "Custom given more than once: the last is read\n" + note +
                              "Custom given more than once: the last is read\n");
}

#if !defined(_WIN32)
// Big malformed files are judged on what they begin with and read in
// bounded parts: no second whole read to place the fault past 64 MiB, no
// value held past 64 MiB, and the file beside them is served.
TEST_F(TempFolder, BigMalformedFilesAreReadInBoundedParts) {
    // The two readers see the second file differently: the simdjson one works in bounded windows
    // and stops when a value outgrows its limit, while the other meets a NUL inside a string and
    // calls the text malformed. The expected message has to follow the reader that was built in.
    const bool windowed = std::string(orzu::evdb::JsonReader::name()) == "simdjson";
    struct Hostile {
        const char* label;
        std::string head;  // then NULs up to 100 MiB, a sparse file
        std::string reported;
    };
    const Hostile cases[] = {
        {"nothing but NULs", "", "malformed JSON; skipped\n"},
        {"a name that never ends", "[{\"EventName\": \"",
         windowed ? "a value longer than 67108864 bytes; skipped\n" : "malformed JSON; skipped\n"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        write("good.json", std::string("[") + kGood + "]");
        const std::string path = write("hostile.json", c.head);
        // Growing a file with truncate fills it with NULs without writing them, so 100 MiB cost
        // hardly any disk space on file systems with sparse files. The size must stay above the 64
        // MiB limits under test.
        ASSERT_EQ(::truncate(path.c_str(), off_t{100} << 20), 0);
        std::string errors;
        const auto catalogue = orzu::evdb::load_json(dir_, errors);
        ASSERT_NE(catalogue, nullptr);
        // Unlike the small malformed files, these are reported without line and column.
        EXPECT_EQ(errors, "evdb: " + path + ": " + c.reported);
        EXPECT_NE(catalogue->find(kRoleCore, "GOOD.ONE"), nullptr);
    }
}
#endif

// Past 65,535 fields in an entry, a field read by a cut index would take an
// earlier field's value: the entry is refused instead.
TEST_F(TempFolder, AnEntryOfMoreFieldsThanATagCountHoldsIsRefused) {
    std::string entry = R"({"EventName": "WIDE")";
    // One field more than the limit, on top of EventName and the closing EventCode. With kMaxTags
    // at 65535, EventCode has index 65537, which cut to 16 bits is 1, the place of K1. The value
    // 0x77 would pass as an event code, so a wrapped index would yield a wrong event without any
    // message; the test would then find WIDE.
    for (size_t i = 1; i <= orzu::evdb::kMaxTags + 1; ++i) {
        entry += ", \"K" + std::to_string(i) + "\": \"0x77\"";
    }
    entry += R"(, "EventCode": "0x3c"})";
    // The good entry comes after the refused one, which shows that reading goes on behind it in
    // the same file.
    const std::string path = write("wide.json", "[" + entry + ", " + kGood + "]");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(errors, "evdb: " + path + ": entry 1: event WIDE: more than 65535 fields; skipped\n");
    EXPECT_EQ(c->find(kRoleCore, "WIDE"), nullptr);
    EXPECT_NE(c->find(kRoleCore, "GOOD.ONE"), nullptr);
}

// Tags name their key in 16 bits: past 65,536 distinct keys a new key is
// refused with its entry, and every event served keeps its own tags.
TEST_F(TempFolder, KeysPastTheLimitAreRefusedNotWrapped) {
    constexpr size_t kEntries = 70;
    constexpr size_t kKeysEach = 1000;
    std::string file = "[";
    for (size_t n = 0; n < kEntries; ++n) {
        // EventName and EventCode are shared by the entries and count once. The K keys carry the
        // entry's number and are new each time, so every entry adds a thousand.
        file += std::string(n ? ",\n" : "") + "{\"EventName\": \"E" + std::to_string(n) + "\", \"EventCode\": \"0x1\"";
        for (size_t k = 0; k < kKeysEach; ++k) {
            file += ", \"K" + std::to_string(n) + "_" + std::to_string(k) + "\": \"v" + std::to_string(k) + "\"";
        }
        file += "}";
    }
    const std::string path = write("keys.json", file + "]");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    // Two known keys, then a thousand each: entry 66 takes key 65,537.
    std::string refused;
    for (size_t n = 65; n < kEntries; ++n) {
        // After 65 entries 2 + 65000 = 65002 keys are known, which leaves room for 534. Entry 66
        // therefore places K65_0 to K65_533 and fails at K65_534. Those 534 keys stay taken
        // although their entry is refused, so each later entry already fails at its first new key,
        // number 0.
        refused += "evdb: " + path + ": entry " + std::to_string(n + 1) + ": event E" + std::to_string(n) + ": K" +
                   std::to_string(n) + "_" + std::to_string(n == 65 ? 534 : 0) +
                   ": more than 65536 distinct keys in the catalogue; skipped\n";
    }
    EXPECT_EQ(errors, refused);
    ASSERT_EQ(c->size(), 65u);
    for (size_t n = 0; n < 65; ++n) {
        const auto* e = c->find(kRoleCore, "E" + std::to_string(n));
        ASSERT_NE(e, nullptr) << n;
        // The first and the last key of each event are enough to show a shift in the numbering: a
        // key number that wrapped would return a neighbour's value or none.
        for (size_t k : {size_t{0}, kKeysEach - 1}) {
            const char* value = c->tag(*e, "K" + std::to_string(n) + "_" + std::to_string(k));
            ASSERT_NE(value, nullptr) << n << " " << k;
            EXPECT_EQ(std::string(value), "v" + std::to_string(k));
        }
        EXPECT_STREQ(c->tag(*e, "EventName"), ("E" + std::to_string(n)).c_str());
    }
}

TEST_F(TempFolder, HelpTextsFitTheCallersBuffer) {
    const std::string long_text(600, 'x');
    // Four bytes of UTF-8 for each character and two units of UTF-16, so a limit counted in bytes,
    // in characters or in units gives three different cuts.
    std::string wide_chars;
    for (int i = 0; i < 300; ++i) {
        wide_chars += "\xF0\x9F\x98\x80";  // two UTF-16 units each
    }
    write("e.json", "[{\"EventName\": \"A\", \"EventCode\": \"1\", \"PublicDescription\": \"" + long_text +
                        "\", \"BriefDescription\": \"short\"},"
                        " {\"EventName\": \"B\", \"EventCode\": \"1\", \"BriefDescription\": \"" +
                        long_text +
                        "\"},"
                        " {\"EventName\": \"C\", \"EventCode\": \"1\", \"BriefDescription\": \"" +
                        wide_chars +
                        "\"},"
                        " {\"EventName\": \"D\", \"EventCode\": \"1\", \"PublicDescription\": \"long\"}]");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    auto help = [&](const char* name) { return std::string(c->text(c->find(kRoleCore, name)->help)); };
    // The brief text is preferred when an entry has both; the public one serves only where there
    // is no brief, as for D.
    EXPECT_EQ(help("A"), "short");
    // 511 characters and the closing NUL fill a buffer of 512.
    EXPECT_EQ(help("B"), long_text.substr(0, 511));
    // 255 characters take 510 units. The next would need units 511 and 512 and leave no room for
    // the closing NUL, so it is dropped whole instead of being split into half a surrogate pair.
    EXPECT_EQ(help("C"), wide_chars.substr(0, 255 * 4));  // whole characters only
    EXPECT_EQ(help("D"), "long");
    EXPECT_STREQ(c->tag(*c->find(kRoleCore, "A"), "PublicDescription"), long_text.c_str());  // tags stay whole
}

TEST_F(TempFolder, NamesAreFoundInAnyCaseAndAShareOfTwoUnitsServesBoth) {
    // The first two names are equal but for case and belong to different units, so both are kept.
    // The third repeats the first within CBOX and is the one reported as a duplicate.
    write("e.json", R"([
        {"EventName": "UNC_C_BOUNCE_CONTROL", "EventCode": "0xa", "Unit": "CBOX"},
        {"EventName": "unc_c_bounce_control", "EventCode": "0xb", "Unit": "SBOX"},
        {"EventName": "UNC_C_BOUNCE_CONTROL", "EventCode": "0xc", "Unit": "CBOX"},
        {"EventName": "Mixed.Case", "EventCode": "0x3c"}])");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(errors.find("event UNC_C_BOUNCE_CONTROL: duplicate name; skipped"), std::string::npos) << errors;
    ASSERT_EQ(c->members(kRoleUncore).size(), 2u);
    const auto* first = c->find(kRoleUncore, "Unc_C_Bounce_Control");
    // The PMU's name before the slash is matched in any case too, and it is the only way to reach
    // the second event, as the bare name leads to the first.
    const auto* second = c->find(kRoleUncore, "UNCORE_SBOX/UNC_C_BOUNCE_CONTROL");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->code, 0xa);  // the first in file order
    EXPECT_EQ(second->code, 0xb);
    EXPECT_EQ(c->find(kRoleUncore, "uncore_cbox/UNC_C_BOUNCE_CONTROL"), first);
    // The listed name can be handed back to find and give the same event: the first needs no
    // prefix, while the second gets its PMU's name because the bare one is already taken.
    EXPECT_STREQ(c->listed_name(*first), "UNC_C_BOUNCE_CONTROL");
    EXPECT_STREQ(c->listed_name(*second), "uncore_sbox/unc_c_bounce_control");
    // A prefix that names another PMU gives null; the lookup does not fall back to the bare name.
    EXPECT_EQ(c->find(kRoleUncore, "uncore_imc/UNC_C_BOUNCE_CONTROL"), nullptr);
    ASSERT_NE(c->find(kRoleCore, "MIXED.CASE"), nullptr);
    EXPECT_STREQ(c->name(*c->find(kRoleCore, "mixed.case")), "Mixed.Case");  // as the file writes it
}

// The formats of the generation that the folder's name gives.
TEST_F(TempFolder, FieldsArePlacedByTheFormatsOfTheFoldersGeneration) {
    struct Case {
        // The last part of the path given to load_json selects the generation, so the loop creates
        // a folder of exactly this name.
        const char* folder;
        // Only the fields after the name; the loop adds the braces and the EventName X.
        const char* event;  // one event object
        // The expected encodings. The same masks land in different places: on skylakex PortMask
        // 0x01 goes to bit 36 and FCMask 0x07 to bit 44, giving 0x701000000483, while on icelakex
        // FCMask moves to bit 48. Codes and umasks wider than a byte are split: on amdzen2 0x887
        // leaves 0x87 in the low byte and puts 8 at bit 32. Filters go to config1 or config, as
        // the term says: filter_state=0x1 is bit 17 of config1, occ_sel=2 is 0x8000 in config.
        uint64_t config, config1;
        const char* reported;  // after "entry 1: event X: ", or "" when the event is kept
    };
    // clang-format off
    const Case cases[] = {
        {"skylakex", R"("EventCode": "0x83", "UMask": "0x4", "PortMask": "0x01", "FCMask": "0x07", "Unit": "IIO")",
         0x701000000483, 0, ""},
        {"icelakex", R"("EventCode": "0x83", "UMask": "0x4", "PortMask": "0x200", "FCMask": "0x07", "Unit": "IIO")",
         0x7200000000483, 0, ""},
        {"sapphirerapids", R"("EventCode": "0x83", "UMask": "0x7001004", "PortMask": "0x001", "FCMask": "0x07",
           "Unit": "IIO")", 0x7001000000483, 0, ""},
        // High bits that contradict PortMask and FCMask: those two hold,
        // and the low byte is the umask (later files write it so).
        {"sapphirerapids", R"("EventCode": "0x83", "UMask": "0x700f004", "PortMask": "0x0ff", "FCMask": "0x07",
           "Unit": "IIO")", 0x70ff000000483, 0, ""},
        {"graniterapids", R"("EventCode": "0x88", "UMask": "0x700f020", "PortMask": "0x0FF", "FCMask": "0x07",
           "Unit": "IIO")", 0x70ff000002088, 0, ""},
        {"sapphirerapids", R"("EventCode": "0x83", "UMask": "0x700f004", "PortMask": "0x0ff", "Unit": "IIO")", 0, 0,
         "UMask 0x700f004 does not fit the umask field of uncore_iio, and its high bits do not repeat PortMask and FCMask"},
        {"sapphirerapids", R"("EventCode": "0x83", "UMask": "0x700f004", "Unit": "IIO")", 0, 0,
         "UMask 0x700f004 does not fit the umask field of uncore_iio, and its high bits do not repeat PortMask and FCMask"},
        {"sapphirerapids", R"("EventCode": "0x35", "UMask": "0x10ccd78201", "Unit": "CHA")", 0x10ccd78200000135, 0, ""},
        {"skylakex", R"("EventCode": "0x35", "UMask": "0x100", "Unit": "CHA")", 0, 0,
         "UMask 0x100 does not fit the umask field of uncore_cha"},
        {"haswellx", R"("EventCode": "0x35", "UMask": "0x3", "Filter": "filter_opc=0x182,filter_nc=1", "Unit": "CBOX")",
         0x0335, 0x4000000000000000 | uint64_t{0x182} << 52, ""},
        {"haswellx", R"("EventCode": "0x35", "Filter": "filter_opc=0x200", "Unit": "CBOX")", 0, 0,
         "Filter filter_opc=0x200 does not fit the filter_opc field of uncore_cbox"},
        {"broadwellx", R"("EventCode": "0x34", "Filter": "filter_state=0x1", "Unit": "CBOX")", 0x34, 1 << 17, ""},
        {"jaketown", R"("EventCode": "0x80", "Filter": "occ_sel=2", "Unit": "PCU")", 0x8080, 0, ""},
        {"skylakex", R"("EventCode": "0x35", "Filter": "config1=0x4003300000000", "Unit": "CHA")", 0x35,
         0x4003300000000, ""},
        {"amdzen4", R"("EventCode": "0x4", "UMask": "0xff", "EnAllCores": "0x1", "EnAllSlices": "0x1",
           "SliceId": "0x3", "ThreadMask": "0x3", "Unit": "L3PMC")", 0x0303c0000000ff04, 0, ""},
        {"amdzen4", R"("EventCode": "0x1f", "UMask": "0xf3e", "Unit": "DFPMC")", 0xf003e1f, 0, ""},
        {"amdzen4", R"("EventCode": "0x14", "RdWrMask": "0x2", "Unit": "UMCPMC")", 0x214, 0, ""},
        {"amdzen2", R"("EventCode": "0x887", "UMask": "0x38", "Unit": "DFPMC")", 0x800003887, 0, ""},
        {"amdzen3", R"("EventCode": "0x28a", "UMask": "0x1")", 0x20000018a, 0, ""},
        {"icelake", R"("EventCode": "0x3c", "AnyThread": "1")", 0, 0, "AnyThread 0x1: cpu has no field for it"},
    };
    // clang-format on
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.folder) + ": " + k.event);
        const std::string folder = dir_ + "/" + k.folder;
        // Several rows use the same folder name, so the file of an earlier row has to go first.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string path = (std::filesystem::u8path(folder) / "e.json").u8string();
        std::ofstream(path) << "[{\"EventName\": \"X\", " << k.event << "}]";
        std::string errors;
        const auto c = orzu::evdb::load_json(folder, errors);
        ASSERT_NE(c, nullptr);
        if (*k.reported != '\0') {
            EXPECT_EQ(errors, "evdb: " + path + ": entry 1: event X: " + k.reported + "; skipped\n");
            // A refused entry leaves the catalogue empty, so there is no event 0 to compare.
            continue;
        }
        EXPECT_EQ(errors, "");
        ASSERT_EQ(c->size(), 1u);
        EXPECT_EQ(c->event(0).config[0], k.config) << std::hex << c->event(0).config[0];
        EXPECT_EQ(c->event(0).config[1], k.config1) << std::hex << c->event(0).config[1];
    }
}

// An IIO unit mask read otherwise than written is served, and the check's
// notes say how; the load's messages, which every command shows, do not.
TEST_F(TempFolder, IioUnitMaskThatContradictsItsMasksIsServedWithANote) {
    const std::string folder = dir_ + "/graniterapids";
    std::filesystem::create_directories(folder);
    const std::string path = (std::filesystem::u8path(folder) / "uncore-io.json").u8string();
    // The two entries differ only in the high bits of UMask. Above bit 12 these should repeat
    // FCMask and PortMask, here as 0x70ff: 0x70ff020 does so, 0x700f020 has 0x700f there and
    // contradicts them.
    std::ofstream(path) << R"([{"EventName": "OUT.DATA", "EventCode": "0x88", "UMask": "0x700f020", "PortMask": "0x0FF",
        "FCMask": "0x07", "Unit": "IIO"},
       {"EventName": "OUT.SAME", "EventCode": "0x88", "UMask": "0x70ff020", "PortMask": "0x0FF", "FCMask": "0x07",
        "Unit": "IIO"}])";
    std::string errors;
    const auto c = orzu::evdb::load_json(folder, errors);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(c->size(), 2u);
    // Both must encode alike, since the masks given on their own decide and only the low byte 0x20
    // is taken from UMask.
    EXPECT_EQ(c->event(0).config[0], c->event(1).config[0]);
    EXPECT_EQ(c->event(0).umask, 0x20u);
    // The whole text is compared, so OUT.SAME, whose bits agree, must not add a note of its own.
    EXPECT_EQ(c->notes(),
              std::string(EVDB_CHECK_NOTE) + "evdb: " + path +
                  ": entry 1: event OUT.DATA: UMask 0x700f020 is wider than the umask field of uncore_iio and its "
                  "high bits contradict PortMask 0xff and FCMask 0x7; read as umask 0x20 with PortMask and "
                  "FCMask as given\n");
}

// Every key of the catalogue's files is one the reader knows to be a
// counter field or a description, so that none is left unread unnoticed.
TEST(CatalogueKeys, EveryKeyOfTheFilesIsClassified) {
    // Collects folder and key as a set, so a key used by thousands of entries is kept once for
    // each folder.
    std::set<std::string> unknown;
    for (const auto& folder : platform_test::processor_folders()) {
        for (const auto& e : platform_test::read_folder(platform_test::catalogue_root() + "/" + folder)) {
            for (const auto& field : e.fields) {
                if (orzu::evdb::key_kind(field.first) == orzu::evdb::KeyKind::kUnknown) {
                    unknown.insert(folder + ": " + field.first);
                }
            }
        }
    }
    // The message part of a googletest check is evaluated only when the check fails, so begin() is
    // not dereferenced on an empty set.
    EXPECT_TRUE(unknown.empty()) << *unknown.begin();
}

TEST(CatalogueIndex, FindsEveryEventOfALargeCatalogueAndNothingElse) {
    std::string errors;
    const auto c = orzu::evdb::load_json(platform_test::catalogue_root() + "/cascadelakex", errors);
    ASSERT_NE(c, nullptr);
    for (int role = 0; role < orzu::evdb::kRoleCount; ++role) {
        for (uint32_t index : c->members(static_cast<orzu::evdb::Role>(role))) {
            const auto& e = c->event(index);
            // Compares addresses, so an equal copy or another event of the same name would fail.
            // As a bare name leads to the first event that bears it, this also requires that no
            // two units of this folder share a name.
            ASSERT_EQ(c->find(static_cast<orzu::evdb::Role>(role), c->name(e)), &e);
        }
    }
    // Near misses of INST_RETIRED.ANY, one letter short and one letter long: a lookup that
    // compared only a prefix, or trusted a hash without comparing the name, could return it. The
    // empty name must miss too.
    EXPECT_EQ(c->find(kRoleCore, "INST_RETIRED.AN"), nullptr);
    EXPECT_EQ(c->find(kRoleCore, "INST_RETIRED.ANYX"), nullptr);
    EXPECT_EQ(c->find(kRoleCore, ""), nullptr);
}

// perf's own encodings, as its x86 event table gives them, mark exactly the
// core events of those names when a catalogue is built.
TEST(CatalogueFlags, OnlyTheEventsThatPerfEncodesItsOwnWayAreMarked) {
    const std::set<std::string> perf_names = {"INST_RETIRED.ANY",      "INST_RETIRED.ANY_P",
                                              "CPU_CLK_UNHALTED.REF",  "CPU_CLK_UNHALTED.THREAD",
                                              "CPU_CLK_UNHALTED.CORE", "CPU_CLK_UNHALTED.THREAD_ANY"};
    // One folder with a single core type and one with two, so the flag is checked beyond the first
    // core role.
    for (const char* folder : {"skylakex", "alderlake"}) {
        SCOPED_TRACE(folder);
        std::string errors;
        const auto c = orzu::evdb::load_json(platform_test::catalogue_root() + "/" + folder, errors);
        ASSERT_NE(c, nullptr);
        size_t marked = 0;
        for (uint32_t i = 0; i < c->size(); ++i) {
            const auto& e = c->event(i);
            // Uncore events are left out even if one bore such a name. The comparison is made for
            // each event and in both directions, so a flag too many fails just as one missing
            // does.
            const bool expected = e.role != kRoleUncore && perf_names.count(c->name(e)) != 0;
            EXPECT_EQ((e.flags & orzu::evdb::kPerfEncoded) != 0, expected) << c->name(e);
            marked += expected ? 1 : 0;
        }
        // Without a lower bound the loop would also pass on a catalogue that has none of these
        // names.
        EXPECT_GE(marked, 3u);
    }
}

TEST(CatalogueOptions, ArgumentStringsSelectCatalogueAndProcessor) {
    struct Row {
        const char* text;
        const char* dir;
        uint32_t cpu;
        // How many parts of the text were not understood. A known option with an unusable value,
        // like cpu=zz, counts as well and leaves its field at the default.
        size_t unknown;
    };
    // 329300 is 0x50654 in decimal. Empty parts between semicolons are ignored. A quote has
    // meaning only at the start of a value: a"b keeps it as it is, while inside a quoted value a
    // doubled quote stands for one. A quoted value that is never closed takes the rest of the text
    // with it, so the cpu behind it is lost; text after a closing quote spoils only its own
    // option, and the cpu behind it is still read.
    const Row rows[] = {
        {"", "", 0, 0},
        {"catalogue=/x/y;cpu=0x50654", "/x/y", 0x50654, 0},
        {"cpu=329300;", "", 329300, 0},
        {";;catalogue=a", "a", 0, 0},
        {"cpu=zz", "", 0, 1},
        {"colour=blue;cpu=0x1", "", 1, 1},
        {"catalogue=\"/x;y\";cpu=0x1", "/x;y", 1, 0},
        {"catalogue=\"a\"\"b\"", "a\"b", 0, 0},
        {"catalogue=\"\"\"q\"", "\"q", 0, 0},
        {"catalogue=\"\"", "", 0, 0},
        {"catalogue=a\"b;cpu=2", "a\"b", 2, 0},
        {"catalogue=\"open;cpu=0x1", "", 0, 1},
        {"catalogue=\"a\"b;cpu=0x1", "", 1, 1},
        {"cpu=\"0x5\"", "", 5, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto o = orzu::evdb::parse_options(row.text);
        EXPECT_EQ(o.catalogue_dir, row.dir);
        EXPECT_EQ(o.cpu, row.cpu);
        EXPECT_EQ(o.unknown.size(), row.unknown);
    }
}

TEST(CatalogueOptions, QuotedValuesComeBackAsWritten) {
    const char* const values[] = {"/plain/root", "", "a;b", ";", "\"", "\"\"", "x\"", "\";\"", "C:\\Ørzu;日本\\"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        // The cpu option behind the value shows that the quoting ends where it should: with a
        // quote or separator left open, it would be swallowed or counted as unknown. The last
        // value ends in a backslash, which must not act as an escape for the closing quote.
        const std::string text = orzu::option_text("catalogue", value) + ";cpu=0x3";
        const auto o = orzu::evdb::parse_options(text);
        EXPECT_EQ(o.catalogue_dir, value);
        EXPECT_EQ(o.cpu, 3u);
        EXPECT_TRUE(o.unknown.empty()) << text;
    }
    // A value that needs no quotes is written without them, so plain paths keep their plain
    // spelling.
    EXPECT_EQ(orzu::option_text("catalogue", "/plain/root"), "catalogue=/plain/root");
}

// A unit's PMU name is folded as ASCII whatever the locale: a Turkish one
// would make the IIO PMU "uncore_\xFD\xFDo".
TEST(PmuNames, AreFoldedWhateverTheLocale) {
    // The lambda makes the checks and the helper returns the names of the locales tried, so one
    // call covers what the machine has installed.
    const std::vector<std::string> tried = orzu_test::in_each_locale([](const std::string& locale) {
        SCOPED_TRACE("locale " + locale);
        EXPECT_EQ(orzu::evdb::pmu_name("IIO", false, false), "uncore_iio");
        EXPECT_EQ(orzu::evdb::pmu_name("iMC", false, false), "uncore_imc");
        EXPECT_EQ(orzu::evdb::pmu_name("CHA", false, false), "uncore_cha");
    });
    // If no locale could be set the lambda would never run and the test would pass without having
    // checked anything.
    ASSERT_FALSE(tried.empty());
    // Puts the locales into googletest's report, so a reader can tell whether a pass included a
    // Turkish one.
    RecordProperty("locales", orzu_test::joined_names(tried));
}

}  // namespace
