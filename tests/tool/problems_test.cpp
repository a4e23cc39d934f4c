// The parts of a check's lines, as `check --json` gives them.
#include <gtest/gtest.h>

#include "problems.h"

namespace {

using orzu::tool::parse_problem;
using orzu::tool::Problem;

// Checks how one line of a check's report is split into file, entry, line, column, event, field,
// value and reason. Each case pairs a line with the parts it must give; the loop passes the line
// and the events folder to parse_problem and compares part by part. Numbers that a line does not
// give stay nullopt and missing texts stay empty.
struct ProblemCase {
    const char* line;
    Problem expected;  // `message` is the line
};

// The folder is handed to the parser because the separator ": " also occurs inside the path:
// cutting at the first one after "evdb: " would give the file as C:\drop. The mapfile.csv case has
// a file outside that folder, and its line number follows a space instead of a colon.
TEST(CheckProblems, EachLineIsTakenApart) {
    const std::string folder = "C:\\drop: new";  // a path with ": " of its own
    // clang-format off
    const ProblemCase cases[] = {
        {"evdb: C:\\drop: new/b.json: line 3, column 16: malformed JSON; skipped",
         {"", "C:\\drop: new/b.json", std::nullopt, 3, 16, "", "", "", "malformed JSON"}},
        {"evdb: C:\\drop: new/c.json: entry 2: event E.SAV: SampleAfterValue \"abc\": bad sample-after value; skipped",
         {"", "C:\\drop: new/c.json", 2, std::nullopt, std::nullopt, "E.SAV", "SampleAfterValue", "abc",
          "bad sample-after value"}},
        {"evdb: C:\\drop: new/c.json: entry 3: event W: UMask 0x1ff does not fit the umask field of cpu; skipped",
         {"", "C:\\drop: new/c.json", 3, std::nullopt, std::nullopt, "W", "UMask", "0x1ff",
          "does not fit the umask field of cpu"}},
        {"evdb: C:\\drop: new/c.json: entry 1: event X: AnyThread 0x1: cpu has no field for it; skipped",
         {"", "C:\\drop: new/c.json", 1, std::nullopt, std::nullopt, "X", "AnyThread", "0x1", "cpu has no field for it"}},
        {"evdb: C:\\drop: new/c.json: entry 1: event X: Filter \"a b\" is not term=number; skipped",
         {"", "C:\\drop: new/c.json", 1, std::nullopt, std::nullopt, "X", "Filter", "a b", "is not term=number"}},
        {"evdb: C:\\drop: new/c.json: entry 1: event X: MSRValue without an MSRIndex; skipped",
         {"", "C:\\drop: new/c.json", 1, std::nullopt, std::nullopt, "X", "MSRValue", "", "without an MSRIndex"}},
        {"evdb: C:\\drop: new/c.json: entry 4 is not an object; skipped",
         {"", "C:\\drop: new/c.json", 4, std::nullopt, std::nullopt, "", "", "", "is not an object"}},
        {"evdb: C:\\drop: new/c.json: entry 5: event GOOD: duplicate name; skipped",
         {"", "C:\\drop: new/c.json", 5, std::nullopt, std::nullopt, "GOOD", "", "", "duplicate name"}},
        {"evdb: C:\\drop: new/c.json: entry 6: event X:Y: the name cannot be looked up: ':' begins its modifiers; skipped",
         {"", "C:\\drop: new/c.json", 6, std::nullopt, std::nullopt, "X:Y", "", "",
          "the name cannot be looked up: ':' begins its modifiers"}},
        {"evdb: C:\\drop: new: no event files in C:\\drop: new",
         {"", "C:\\drop: new", std::nullopt, std::nullopt, std::nullopt, "", "", "", "no event files in C:\\drop: new"}},
        {"evdb: mapfile.csv line 4: no folder sapphirerapids for GenuineIntel-6-8F",
         {"", "mapfile.csv", std::nullopt, 4, std::nullopt, "", "", "", "no folder sapphirerapids for GenuineIntel-6-8F"}},
    };
    // clang-format on
    for (const ProblemCase& c : cases) {
        // Names the line in each failure, as all cases share the checks below.
        SCOPED_TRACE(c.line);
        const Problem p = parse_problem(c.line, folder);
        // The message is the whole line, prefix and "; skipped" included. It is compared with the
        // input, because the first string of each expected Problem is only an empty filler.
        EXPECT_EQ(p.message, c.line);
        EXPECT_EQ(p.file, c.expected.file);
        // An optional compares unequal to nullopt even when it holds 0, so this tells an absent
        // number from a zero.
        EXPECT_EQ(p.entry, c.expected.entry);
        EXPECT_EQ(p.line, c.expected.line);
        EXPECT_EQ(p.column, c.expected.column);
        // A colon without a space after it belongs to the name: "X:Y" stays whole.
        EXPECT_EQ(p.event, c.expected.event);
        EXPECT_EQ(p.field, c.expected.field);
        // Quotes around a value are dropped, so \"abc\" gives abc, while a bare 0x1ff is taken as
        // it stands.
        EXPECT_EQ(p.value, c.expected.value);
        // The reason loses the final "; skipped" but may hold ": " itself, as in the text on
        // looking up a name, which must not be split into a field and a reason.
        EXPECT_EQ(p.reason, c.expected.reason);
    }
}

}  // namespace
