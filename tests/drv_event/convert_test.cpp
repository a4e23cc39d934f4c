// The fixed-width conversions at their limits, the C-locale case mapping,
// and the keyword tables' order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "drv_event_internal.h"

namespace drv = orzu::drv;

namespace {

// Runs the four text-to-number conversions over tables of input and expected value, then checks
// case mapping over every byte and the order of the keyword tables. One template serves all the
// conversions, taking the function and its case table with the same result type. The keyword tests
// compare rows in pairs, because a token goes to the first row that matches it and an earlier row
// could hide a later one. The pair check has its own test with handmade rows, so a clean result on
// the real tables means something.
template <typename T>
struct ConversionCase {
    const char* text;
    T value;
};

// The array is taken by reference so that N is deduced and a table can grow without a count to
// update. T must agree in both arguments, which stops a 64-bit table from being run through a
// 32-bit conversion.
template <typename T, size_t N>
void check_conversion(T (*convert)(const char*), const ConversionCase<T> (&cases)[N]) {
    for (const ConversionCase<T>& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(convert(c.text), c.value);
    }
}

// Conversion stops at the first character that does not fit, so "1g" gives 1 and "0x0x5" gives 0.
// A minus sign negates modulo 2^32: "-ffffffff" gives 1 and " -0x10" gives 0xFFFFFFF0. Nine
// significant digits saturate, but leading zeros do not count.
constexpr ConversionCase<uint32_t> kHex32[] = {
    {"", 0},
    {"+", 0},
    {"-", 0},
    {"g", 0},
    {"0x", 0},
    {"0xg", 0},
    {"1f", 0x1F},
    {"1g", 1},
    {"0X1F", 0x1F},
    {"+1a", 0x1A},
    {" \t\n\v\f\r1f", 0x1F},
    {"\xA0"
     "1",
     0},  // no-break space is not white space in the C locale
    {" -0x10", 0xFFFFFFF0u},
    {"0x0x5", 0},
    {"ffffffff", 0xFFFFFFFFu},
    {"fffffffff", 0xFFFFFFFFu},
    {"100000000", 0xFFFFFFFFu},
    {"000000000001", 1},
    {"-1", 0xFFFFFFFFu},
    {"-0", 0},
    {"-ffffffff", 1},
    {"-100000000", 0xFFFFFFFFu},  // a magnitude that does not fit is not negated
    {"--1", 0},
    {"- 1", 0},
};

TEST(DrvEventConversion, Hex32FollowsStrtoulWithA32BitResult) { check_conversion(drv::hex32, kHex32); }

constexpr uint64_t kMax64 = ~uint64_t{0};

// "100000000" passes the 32-bit limit unchanged; saturation starts at the seventeenth significant
// digit. Negating 0x8000000000000000 modulo 2^64 gives the same value back.
constexpr ConversionCase<uint64_t> kHex64[] = {
    {"", 0},
    {"-", 0},
    {"ffffffff", 0xFFFFFFFFull},
    {"100000000", 0x100000000ull},
    {"123456789abcdef0", 0x123456789ABCDEF0ull},
    {"ffffffffffffffff", kMax64},
    {"10000000000000000", kMax64},
    {"0x123456789ABCDEF0", 0x123456789ABCDEF0ull},
    {"-1", kMax64},
    {"-0", 0},
    {"-8000000000000000", 0x8000000000000000ull},
    {"-10000000000000000", kMax64},
    {"\t+7z", 7},
};

TEST(DrvEventConversion, Hex64FollowsStrtoui64) { check_conversion(drv::hex64, kHex64); }

// The result is a signed 32-bit number held in an unsigned type. "2147483648" is clamped to
// 0x7FFFFFFF and "-2147483649" to 0x80000000, and "4294967295" is clamped too rather than wrapping
// to -1.
constexpr ConversionCase<uint32_t> kDec32[] = {
    {"", 0},
    {"-", 0},
    {"+", 0},
    {"+-1", 0},
    {" 42", 42},
    {"\v7", 7},
    {"\n-42", static_cast<uint32_t>(-42)},
    {"12abc", 12},
    {"0x41", 0},
    {"-0", 0},
    {"2147483647", 0x7FFFFFFFu},
    {"2147483648", 0x7FFFFFFFu},
    {"-2147483648", 0x80000000u},
    {"-2147483649", 0x80000000u},
    {"99999999999999999999999", 0x7FFFFFFFu},
    {"-99999999999999999999999", 0x80000000u},
    {"4294967295", 0x7FFFFFFFu},
};

TEST(DrvEventConversion, Dec32FollowsAtoiClampedToInt32) { check_conversion(drv::dec32, kDec32); }

// Unlike the 32-bit decimal form this one is unsigned, so "-18446744073709551615" wraps to 1,
// while a magnitude one larger saturates.
constexpr ConversionCase<uint64_t> kDec64[] = {
    {"", 0},
    {"-", 0},
    {"12x", 12},
    {"0x10", 0},
    {" 4294967296", 0x100000000ull},
    {"18446744073709551615", kMax64},
    {"18446744073709551616", kMax64},
    {"99999999999999999999999", kMax64},
    {"-1", kMax64},
    {"-18446744073709551615", 1},
    {"-18446744073709551616", kMax64},
    {"-0", 0},
};

TEST(DrvEventConversion, Dec64FollowsStrtoui64) { check_conversion(drv::dec64, kDec64); }

TEST(DrvEventConversion, CaseMappingChangesOnlyAsciiLetters) {
    for (int c = 0; c < 256; ++c) {
        // Where char is signed, values from 128 up become negative here. They must come back
        // unchanged, as must the ASCII bytes that are not letters.
        const char ch = static_cast<char>(c);
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : ch;
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : ch;
        EXPECT_EQ(drv::ascii_lower(ch), lower) << "byte " << c;
        EXPECT_EQ(drv::ascii_upper(ch), upper) << "byte " << c;
    }
}

// Some token matched by both rows: the earlier one would take it.
bool overlaps(const drv::Keyword& earlier, const drv::Keyword& later) {
    const std::string_view a = earlier.text;
    const std::string_view b = later.text;
    // substr clamps to the length of b, so a longer a compares unequal instead of reading past the
    // end.
    const bool a_prefixes_b = b.substr(0, a.size()) == a;
    const bool b_prefixes_a = a.substr(0, b.size()) == b;
    if (earlier.match == drv::Match::kWhole && later.match == drv::Match::kWhole) {
        return a == b;
    }
    // The only token the earlier row takes is its own text, so the rows clash when the later
    // prefix begins that text: whole "txn" against prefix "tx".
    if (earlier.match == drv::Match::kWhole) {
        return b_prefixes_a;
    }
    if (later.match == drv::Match::kWhole) {
        return a_prefixes_b;
    }
    // With two prefixes the longer text is itself a token that both match, as "t=id" is for "t="
    // and "t=id".
    return a_prefixes_b || b_prefixes_a;
}

void expect_no_shadowing(drv::KeywordTable earlier, drv::KeywordTable later, bool same_table) {
    for (size_t i = 0; i < earlier.count; ++i) {
        // Within one table the scan starts after row i, so a row is not compared with itself.
        // Across two tables every pair counts.
        for (size_t j = same_table ? i + 1 : 0; j < later.count; ++j) {
            EXPECT_FALSE(overlaps(earlier.rows[i], later.rows[j]))
                << "\"" << earlier.rows[i].text << "\" shadows \"" << later.rows[j].text << "\"";
        }
    }
}

std::string first_letters(drv::KeywordTable table) {
    std::string letters;
    for (size_t i = 0; i < table.count; ++i) {
        // Letters are collected in order of first appearance, so the result depends on row order
        // as well as on which letters occur.
        if (letters.find(table.rows[i].text[0]) == std::string::npos) {
            letters += table.rows[i].text[0];
        }
    }
    return letters;
}

TEST(DrvEventKeywordTables, NoKeywordIsDuplicatedOrShadowed) {
    expect_no_shadowing(drv::filter_keywords(), drv::filter_keywords(), true);
    expect_no_shadowing(drv::core_keywords(), drv::core_keywords(), true);
    // The filter handler sees every token first.
    expect_no_shadowing(drv::filter_keywords(), drv::core_keywords(), false);
}

TEST(DrvEventKeywordTables, OverlapCheckFindsShadowing) {
    const drv::Keyword t{"t=", drv::Match::kPrefix, drv::Rule::kNumber, {}, drv::Drop::kLeave, nullptr};
    const drv::Keyword tid{"t=id", drv::Match::kPrefix, drv::Rule::kNumber, {}, drv::Drop::kLeave, nullptr};
    const drv::Keyword tx{"tx", drv::Match::kWhole, drv::Rule::kFlag, {}, drv::Drop::kLeave, nullptr};
    const drv::Keyword txn{"txn", drv::Match::kWhole, drv::Rule::kFlag, {}, drv::Drop::kLeave, nullptr};
    const drv::Keyword tx_prefix{"tx", drv::Match::kPrefix, drv::Rule::kFlag, {}, drv::Drop::kLeave, nullptr};
    EXPECT_TRUE(overlaps(t, tid));
    EXPECT_TRUE(overlaps(tid, t));
    EXPECT_TRUE(overlaps(tx_prefix, txn));
    EXPECT_TRUE(overlaps(tx, tx));
    // Two whole-word rows share a token only when their texts are equal, so a common beginning is
    // harmless here.
    EXPECT_FALSE(overlaps(tx, txn));
    EXPECT_TRUE(overlaps(txn, tx_prefix));
    EXPECT_FALSE(overlaps(t, tx));
}

TEST(DrvEventKeywordTables, DispatchLettersAreTheDocumentedOnes) {
    // A keyword with a new first letter, or a letter group moved to another place, changes this
    // string and fails the test.
    EXPECT_EQ(first_letters(drv::filter_keywords()), "fnoprstu");
    EXPECT_EQ(first_letters(drv::core_keywords()), "acefilopstu");
}

}  // namespace
