// The "%I64" length rewrite, checked on the format alone.
#include "log_format.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

// Text goes through translate_format for the rewritten format and through format_line for the
// finished line, and both results are compared exactly. Neither check needs a log file or a child
// process, so a failure here points at the formatting alone.
struct TranslateCase {
    const char* format;
    const char* expected;
};

TEST(TranslateFormat, RewritesOnlyTheLengthOfAConversion) {
    const TranslateCase cases[] = {
        {"", ""},
        {"plain text\n", "plain text\n"},
        {"%I64u", "%llu"},
        {"%I64d %I64x %I64X", "%lld %llx %llX"},
        {"a %s b %u c %d d %x", "a %s b %u c %d d %x"},
        {"%-20I64u|%012I64x|%.3I64d|%*I64u", "%-20llu|%012llx|%.3lld|%*llu"},
        {"%%I64u", "%%I64u"},                 // a literal percent sign, then text
        {"%%%I64u", "%%%llu"},                // literal percent, then a conversion
        {"I64u %I64u I64", "I64u %llu I64"},  // outside a conversion it is text
        {"%I6", "%I6"},
        {"trailing %", "trailing %"},
    };
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(vexlor::translate_format(c.format), c.expected);
    }
}

// Only a variadic function can make the va_list that format_line takes; va_end has to wait until
// that call has returned.
std::string formatted(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string line = vexlor::format_line(fmt, args);
    va_end(args);
    return line;
}

TEST(FormatLine, EndsEveryLineWithOneNewline) {
    EXPECT_EQ(formatted("value %I64u\n", 1ull << 33), "value 8589934592\n");
    EXPECT_EQ(formatted("value %I64u", 1ull << 33), "value 8589934592\n");
    EXPECT_EQ(formatted(""), "\n");
}

TEST(FormatLine, EscapesControlCharactersSoThatEachCallIsOneLine) {
    const TranslateCase cases[] = {
        {"name\nforged line", "[name\\x0aforged line]\n"},
        {"a\r\nb", "[a\\x0d\\x0ab]\n"},
        {"\x1b[31mred\x7f", "[\\x1b[31mred\\x7f]\n"},
        {"tab\there", "[tab\\x09here]\n"},
        {"ümlaut 日本", "[ümlaut 日本]\n"},  // UTF-8 passes as it is
        {"back\\slash", "[back\\slash]\n"},
    };
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatted("[%s]\n", c.format), c.expected);
    }
    // A newline inside the format is escaped too; only the last one ends the line.
    EXPECT_EQ(formatted("one\ntwo\n"), "one\\x0atwo\n");
    EXPECT_EQ(formatted("one\n\n"), "one\\x0a\n");
}

// With newline and NUL, 510 characters take 512 bytes and 511 take 513, so the lengths cross that
// size in single steps.
TEST(FormatLine, LinesLongerThanTheStackBufferKeepEveryCharacter) {
    for (std::size_t length : {510u, 511u, 512u, 513u, 5000u}) {
        SCOPED_TRACE(length);
        std::string text(length, 'q');
        EXPECT_EQ(formatted("%s\n", text.c_str()), text + "\n");
    }
}

}  // namespace
