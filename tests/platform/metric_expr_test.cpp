// The metric expression engine against perf's own expression cases, what
// it needs when counts are missing, and malformed and hostile texts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "metrics/metric_expr.h"

namespace orzu::metric {
namespace {

// Values for some names; every other name is waited for under its own name.
class TableResolver : public Resolver {
public:
    // FOO and BAR hold the values the expression tables are computed with. The name cycles is
    // there so that has_event(cycles) finds a key, while has_event(FOO_BAR) finds none and gives
    // 0.
    std::map<std::string, double> values{{"FOO", 1}, {"BAR", 2}, {"cycles", 2}};
    // Each lookup in call order, repeats kept, so a test can tell whether a name was resolved
    // twice. has_event and cpuid_matches do not go through lookup and leave no trace here.
    std::vector<std::string> asked;

    // Identifiers, literals and source counts all share this one table. A literal keeps its
    // leading #, so a test sets it under a key such as "#smt_on".
    Operand lookup(const std::string& name) {
        asked.push_back(name);
        auto it = values.find(name);
        // An absent name is not an error: the operand waits under that name, and this is how the
        // name comes to stand in Result::needs.
        return it == values.end() ? Operand::waiting_for(name) : Operand::of(it->second);
    }
    Operand identifier(const std::string& name) override { return lookup(name); }
    Operand literal(const std::string& name) override { return lookup(name); }
    // The wrapped key keeps an event's source count apart from the event's own count, so
    // source_count(EVENT1) is needed under that full text and not as EVENT1.
    Operand source_count(const std::string& name) override { return lookup("source_count(" + name + ")"); }
    // Asks whether the key exists, not what it holds: a name with the value 0 would still give 1.
    // The answer is a known value, so has_event adds nothing to the needs.
    Operand has_event(const std::string& name) override { return Operand::of(values.count(name) ? 1 : 0); }
    // The pattern arrives with its escapes taken off: the table's GenuineIntel\-6\-55\-4 has to
    // match the plain text here, while 0x0 does not and gives 0.
    Operand cpuid_matches(const std::string& pattern) override {
        return Operand::of(pattern == "GenuineIntel-6-55-4" ? 1 : 0);
    }
};

// Parses and evaluates in one step. A parse error comes back in Result::error like an evaluation
// error, with ok left as a new Result has it, so one check of ok covers both. The runtime number
// takes the place of ? in event names: with 3, param\=?@ is read as param=3@.
Result evaluate(const std::string& text, TableResolver& resolver, int runtime = 0) {
    Expression e;
    std::string error;
    if (!e.parse(text, error, runtime)) {
        Result failed;
        failed.error = error;
        return failed;
    }
    return e.evaluate(resolver);
}

struct ValueCase {
    const char* text;
    double value;
};

// tools/perf/tests/expr.c, with FOO 1 and BAR 2.
const ValueCase kPerfCases[] = {
    {"1+1", 2},
    {"FOO+BAR", 3},
    {"(BAR/2)%2", 1},
    {"1 - -4", 5},
    {"(FOO-1)*2 + (BAR/2)%2 - -4", 5},
    {"1-1 | 1", 1},
    {"1-1 & 1", 0},
    {"min(1,2) + 1", 2},
    {"max(1,2) + 1", 3},
    {"1+1 if 3*4 else 0", 2},
    {"100 if 1 else 200 if 1 else 300", 100},
    {"100 if 0 else 200 if 1 else 300", 200},
    {"100 if 1 else 200 if 0 else 300", 100},
    {"100 if 0 else 200 if 0 else 300", 300},
    {"1.1 + 2.1", 3.2},
    {".1 + 2.", 2.1},
    {"d_ratio(1, 2)", 0.5},
    {"d_ratio(2.5, 0)", 0},
    {"1.1 < 2.2", 1},
    {"2.2 > 1.1", 1},
    {"1.1 < 1.1", 0},
    {"2.2 > 2.2", 0},
    {"2.2 < 1.1", 0},
    {"1.1 > 2.2", 0},
    {"1.1e10 < 1.1e100", 1},
    {"1.1e2 > 1.1e-2", 1},
    {"strcmp_cpuid_str(0x0)", 0},
    {"strcmp_cpuid_str(GenuineIntel\\-6\\-55\\-4)", 1},
    {"has_event(cycles)", 1},
    {"has_event(FOO_BAR)", 0},
};

// Precedence and meaning beyond perf's table.
const ValueCase kGrammarCases[] = {
    {"2 + 3 * 4", 14},
    {"-2 * 3", -6},
    {"2 * - 3", -6},
    {"2 - - 3 * 4", 14},
    {"10 - 4 - 3", 3},  // left to right
    {"12 / 2 / 3", 2},
    {"1 | 0 & 0", 1},  // & binds tighter than |
    {"1 ^ 1 & 0", 1},  // & tighter than ^
    {"0 | 1 ^ 1", 0},  // ^ tighter than |
    {"1 + 1 < 3", 1},  // + tighter than <
    {"7 % 4 * 2", 6},
    {"7.9 % 4.2", 3},  // both truncated
    {"-7 % 3", -1},
    {"1 if 0 else 2 + 3", 5},
    {"(1 if 0 else 2) + 3", 5},
    {"4 if FOO > BAR else 5", 5},
    {"NaN if 1 else 2", std::nan("")},
    {"0.5 if NaN else 2", 0.5},  // NaN is not 0
    {"NaN < 1", std::nan("")},
    {"min(NaN, 3)", 3},
    // Only finite values are constants to | & ^: NaN passes through where
    // the other side does not decide.
    {"NaN | 0", std::nan("")},
    {"0 | NaN", std::nan("")},
    {"NaN | 2", 1},
    {"NaN | NaN", std::nan("")},
    {"NaN & 1", std::nan("")},
    {"0 & NaN", 0},
    {"NaN & NaN", std::nan("")},
    {"NaN ^ 0", std::nan("")},
    {"1 ^ BAR / 0", std::nan("")},
    {"(BAR / 0 | 0) if 1 else 2", std::nan("")},
    {"BAR / 0", std::nan("")},
    {"1e3", 1000},
    {"  1\t+\n1 ", 2},
    {"1 $ + 1", 2},  // a character that no token takes is skipped
    {"max(min(FOO, BAR), (BAR))", 2},
    {"((((((((((1))))))))))", 1},
};

// Each case gets a resolver of its own, so no lookup carries over to the next. A failed ASSERT
// returns from this function only, and the calling loop goes on with the other cases.
void expect_value(const ValueCase& c) {
    TableResolver r;
    const Result result = evaluate(c.text, r);
    ASSERT_TRUE(result.ok) << c.text << ": " << result.error;
    EXPECT_TRUE(result.known) << c.text;
    // NaN compares unequal to everything, itself included, so an expected NaN needs its own test;
    // EXPECT_DOUBLE_EQ would fail even on the right answer.
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(result.value)) << c.text << " = " << result.value;
    } else {
        // Allows a few units in the last place, so that a sum such as 1.1 + 2.1 need not round to
        // the very double that the literal 3.2 gives.
        EXPECT_DOUBLE_EQ(result.value, c.value) << c.text;
    }
}

TEST(MetricExpr, PerfExpressionTable) {
    for (const auto& c : kPerfCases) {
        expect_value(c);
    }
}

TEST(MetricExpr, PrecedenceAndMeaning) {
    for (const auto& c : kGrammarCases) {
        expect_value(c);
    }
}

// The needs list carries two expectations: which names must be counted and, by being empty, that
// the result is already known.
struct NeedsCase {
    const char* text;
    std::vector<std::string> needs;  // empty: the value is known without counts
};

// What must be counted when nothing but FOO, BAR and the given constants is
// known (perf's expr__find_ids cases), each name once, in order.
const NeedsCase kNeedsCases[] = {
    {"FOO + BAR + BAZ + BOZO", {"BAZ", "BOZO"}},
    {"BAZ + BOZO + BAZ", {"BAZ", "BOZO"}},
    {"EVENT1\\,param\\=?@ + EVENT2\\,param\\=?@", {"EVENT1,param=3@", "EVENT2,param=3@"}},
    {"dash\\-event1 - dash\\-event2", {"dash-event1", "dash-event2"}},
    {"EVENT1 if #smt_on else EVENT2", {"EVENT1"}},
    {"EVENT1 if #core_wide else EVENT2", {"EVENT2"}},
    {"EVENT1 if #num_dies else EVENT2", {"EVENT1", "#num_dies", "EVENT2"}},
    {"1.0 if EVENT1 > 100.0 else 1.0", {}},
    {"0 & EVENT1 > 0", {}},
    {"EVENT1 > 0 & 0", {}},
    {"1 & EVENT1 > 0", {"EVENT1"}},
    {"EVENT1 > 0 & 1", {"EVENT1"}},
    {"1 | EVENT1 > 0", {}},
    {"EVENT1 > 0 | 1", {}},
    {"0 | EVENT1 > 0", {"EVENT1"}},
    {"EVENT1 > 0 | 0", {"EVENT1"}},
    {"NaN | EVENT1", {"EVENT1"}},
    {"EVENT1 & EVENT2 / 0", {"EVENT1"}},
    {"source_count(EVENT1)", {"source_count(EVENT1)"}},
    {"EVENT1 / 0", {}},
    {"d_ratio(EVENT1, 0)", {}},
    {"cpu_core@TOPDOWN.SLOTS@ / (cha@EVENT\\,config1\\=0x40433@ + msr@tsc@)",
     {"cpu_core@TOPDOWN.SLOTS@", "cha@EVENT,config1=0x40433@", "msr@tsc@"}},
};

// A name is needed only if it can still change the result. "1.0 if EVENT1 > 100.0 else 1.0" needs
// nothing, as both branches agree. "EVENT1 & EVENT2 / 0" needs EVENT1 alone, because the division
// is NaN whatever EVENT2 counts.
TEST(MetricExpr, NeedsWhatItCannotFoldAway) {
    for (const auto& c : kNeedsCases) {
        TableResolver r;
        // With these two literals known, a condition on them picks one branch and the other
        // branch's event drops out. #num_dies is left out of the table on purpose: its condition
        // stays open, so both events and the literal itself are needed, in the order of the text.
        r.values["#smt_on"] = 1;
        r.values["#core_wide"] = 0;
        const Result result = evaluate(c.text, r, 3);
        ASSERT_TRUE(result.ok) << c.text << ": " << result.error;
        // Known and needs must agree in both directions: a known result that still lists names
        // fails here, and so does an unknown one that lists none.
        EXPECT_EQ(result.known, c.needs.empty()) << c.text;
        EXPECT_EQ(result.needs, c.needs) << c.text;
    }
}

// FOO stands four times in the text but may be asked for once. The value is 1 + 1 * 1 - min(1, 2)
// = 1, and the names are asked for in the order they first appear.
TEST(MetricExpr, EachNameIsResolvedOnce) {
    TableResolver r;
    const Result result = evaluate("FOO + FOO * FOO - min(FOO, BAR)", r);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.value, 1 + 1 - 1);
    EXPECT_EQ(r.asked, (std::vector<std::string>{"FOO", "BAR"}));
}

// A token that merely begins like a keyword or a number must not be split. Taking "if" out of iffy
// or 1 out of 1e would leave a rest that changes the names or fails the parse. names() is compared
// in order of appearance.
TEST(MetricExpr, KeywordsAndNumbersAreMatchedAsTheLongestToken) {
    Expression e;
    std::string error;
    // "iffy", "minimum", "NaNo" and "1e" are identifiers; "0x40" is one too,
    // longer than the number 0.
    ASSERT_TRUE(e.parse("iffy + minimum + NaNo + 1e + 0x40 + elsewhere", error)) << error;
    std::vector<std::string> names;
    for (const auto& n : e.names()) {
        names.push_back(n.text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"iffy", "minimum", "NaNo", "1e", "0x40", "elsewhere"}));
}

// Parsing alone decides whether a literal exists; no resolver takes part, so an unknown one is
// refused before any evaluation.
TEST(MetricExpr, LiteralsAreMatchedAsPerfMatchesThem) {
    std::string error;
    for (const char* known : {"#SMT_on", "#smt_on", "#SYSTEM_TSC_FREQ", "#num_packages", "#core_wide"}) {
        Expression e;
        EXPECT_TRUE(e.parse(known, error)) << known << ": " << error;
    }
    // Only #smt_on and #system_tsc_freq are matched in any case.
    for (const char* unknown : {"#NUM_PACKAGES", "#Core_Wide", "#nonsense"}) {
        Expression e;
        EXPECT_FALSE(e.parse(unknown, error)) << unknown;
        EXPECT_NE(error.find("unknown literal"), std::string::npos) << error;
    }
}

struct MalformedCase {
    const char* text;
    // Matched with find, so a case may leave out the offset or the token found where they do not
    // matter.
    const char* message;  // a part of the message
};

// Offsets count from 0: in "1 + 2)" the stray parenthesis is at 5, and in "FOO BAR" the second
// name is at 4.
const MalformedCase kMalformed[] = {
    {"BAR/", "expected a value, found the end"},
    {"", "empty expression"},
    {"   ", "empty expression"},
    {"(1 + 2", "expected \")\", found the end"},
    {"1 + 2)", "unexpected \")\" at offset 5"},
    {"1 if 2", "expected \"else\", found the end"},
    {"1 else 2", "unexpected \"else\" at offset 2"},
    {"min(1)", "expected \",\""},
    {"min(1, 2 if 1 else 3)", "expected \")\", found \"if\""},
    {"d_ratio 1, 2", "expected \"(\""},
    {"has_event(1 + 2)", "expected an event name"},
    {"FOO BAR", "unexpected \"BAR\" at offset 4"},
    {"1e999", "number out of range"},
    {"* 2", "expected a value, found \"*\" at offset 0"},
    {"FOO\\@BAR", "unexpected \"@BAR\""},  // only - , = are escaped
};

TEST(MetricExpr, MalformedExpressionsGetMessages) {
    for (const auto& c : kMalformed) {
        Expression e;
        std::string error;
        EXPECT_FALSE(e.parse(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
        // A failed parse must leave no names behind, even where some were read before the error,
        // as BAR is in "BAR/".
        EXPECT_TRUE(e.names().empty());
    }
}

// Unlike division by 0, which gives NaN, a remainder by 0 fails the whole evaluation. Operands are
// truncated first, so 0.5 counts as 0. It fails even where BAZ has no value yet, and in a branch
// that the condition does not choose.
TEST(MetricExpr, RemainderByZeroFailsTheEvaluation) {
    for (const char* text : {"FOO % 0", "BAZ % 0", "5 % 0.5", "1 if 1 else 1 % 0"}) {
        TableResolver r;
        const Result result = evaluate(text, r);
        EXPECT_FALSE(result.ok) << text;
        EXPECT_EQ(result.error, "remainder by 0") << text;
    }
}

// Nesting has a limit and length has none. The parentheses must be refused with a message rather
// than use up the stack, while the long flat texts must give their right values.
TEST(MetricExpr, HostileTextsAreRefusedOrReadWithoutDeepRecursion) {
    std::string error;
    Expression deep;
    EXPECT_FALSE(deep.parse(std::string(100000, '('), error));
    EXPECT_NE(error.find("nested deeper than"), std::string::npos) << error;

    // Long flat texts nest nothing: a sum of 200,000 terms, as many else-if
    // branches, as many minus signs.
    std::string sum = "FOO";
    // 200,000 terms after the first FOO, each worth 1, make 200001.
    for (int i = 0; i < 200000; ++i) {
        sum += "+FOO";
    }
    TableResolver r;
    Result result = evaluate(sum, r);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, 200001);

    std::string chained;
    // X has no value in the table, but each condition is 0, so every X branch is dropped and the
    // chain ends at BAR, which is 2.
    for (int i = 0; i < 200000; ++i) {
        chained += "X if 0 else ";
    }
    chained += "BAR";
    result = evaluate(chained, r);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, 2);

    // An even number of minus signs cancels out and leaves BAR's 2; an odd number would give -2.
    result = evaluate(std::string(200000, '-') + "BAR", r);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, 2);
}

}  // namespace
}  // namespace orzu::metric
