// Strict UTF-8 <-> UTF-16 conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sampling_utils.h"
#include "wide.h"

namespace {

// Shared tables of good and bad text drive both the fixed-capacity conversion and the allocating
// ones, so the two forms are held to the same rules. For the fixed form, to_wcs fills a buffer
// with this sentinel, converts into it and returns status, buffer and capacity, and
// expect_untouched_from then looks for writes past a given unit. For the allocating form, the
// tests own each successful answer and check that a refusal leaves the caller's pointer as it was.
// The last test joins both forms over every scalar value.
constexpr ORZU_WCHAR kSentinel = 0xBEEF;

// Frees a conversion's malloc'ed answer.
struct Freer {
    void operator()(void* p) const { std::free(p); }
};

// Makes bytes readable in failure messages even when they are not valid UTF-8: the bytes C3 A9
// followed by "t" become "\xc3\xa9t". A backslash in the input is not escaped.
std::string show(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string shown;
    // The bytes must be read as unsigned: a negative char would make c >> 4 a negative index into
    // digits.
    for (unsigned char c : bytes) {
        shown +=
            (c >= 0x20 && c < 0x7F) ? std::string(1, char(c)) : std::string("\\x") + digits[c >> 4] + digits[c & 15];
    }
    return shown;
}

// Well-formed text, the same in both encodings.
struct ValidCase {
    const char* what;
    std::string utf8;
    WideString utf16;
};

// The rows sit on the edges of each encoded length: U+0080 and U+07FF for two bytes, U+0800 and
// U+FFFF for three, U+10000 and U+10FFFF for four. U+D7FF and U+E000 are the neighbours of the
// surrogate range.
const ValidCase kValid[] = {
    {"empty", "", ORZU_T("")},
    {"ascii", "EV:umask=0x41:cmask=2", ORZU_T("EV:umask=0x41:cmask=2")},
    {"two bytes", "\xC3\xA9t\xC3\xA9 \xC2\x80 \xDF\xBF", ORZU_T("\u00E9t\u00E9 \u0080 \u07FF")},
    {"three bytes", "\xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF",
     ORZU_T("\u0800 \u20AC \uD7FF \uE000 \uFFFF")},
    {"four bytes as surrogate pairs", "\xF0\x90\x80\x80 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
     ORZU_T("\U00010000 \U0001F600 \U0010FFFF")},
    {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", ORZU_T("a\u00E9\u20AC\U0001F600z")},
};

// UTF-8 that must be refused whatever the capacity.
struct BadUtf8Case {
    const char* what;
    std::string utf8;
};

// Many rows are one step outside a valid range. E0 9F BF would decode to U+07FF, which fits in two
// bytes, F0 8F BF BF to U+FFFF, which fits in three, and F4 90 80 80 to U+110000, just past the
// last code point.
const BadUtf8Case kBadUtf8[] = {
    {"stray continuation", "a\x80z"},
    {"continuation after a complete sequence", "\xC3\xA9\xA9"},
    {"lead C0 (overlong)", "\xC0\xAF"},
    {"lead C1 (overlong)", "\xC1\xBF"},
    {"overlong three bytes", "\xE0\x80\xAF"},
    {"overlong three bytes, highest", "\xE0\x9F\xBF"},
    {"overlong four bytes", "\xF0\x80\x80\xAF"},
    {"overlong four bytes, highest", "\xF0\x8F\xBF\xBF"},
    {"high surrogate encoded", "\xED\xA0\x80"},
    {"low surrogate encoded", "\xED\xBF\xBF"},
    {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80"},
    {"above U+10FFFF", "\xF4\x90\x80\x80"},
    {"lead F5", "\xF5\x80\x80\x80"},
    {"lead FF", "\xFF"},
    {"lead FE", "\xFE"},
    {"truncated two bytes", "ab\xC3"},
    {"truncated three bytes", "ab\xE2\x82"},
    {"truncated four bytes", "ab\xF0\x9F\x98"},
    {"lead followed by ascii", "\xE2\x82z"},
    {"bad byte after a long ascii run", std::string(600, 'a') + "\xFF"},
};

// UTF-16 that must be refused.
struct BadUtf16Case {
    const char* what;
    WideString utf16;
};

// D83D followed by DE00 is a valid pair, so these rows break only its order or completeness. In
// the last one the first unit is refused although a valid pair follows it.
const BadUtf16Case kBadUtf16[] = {
    {"lone high surrogate at the end", ORZU_T("ab\xD83D")},
    {"lone high surrogate before text", ORZU_T("\xD83Dz")},
    {"lone low surrogate", ORZU_T("a\xDE00z")},
    {"reversed pair", ORZU_T("\xDE00\xD83D")},
    {"two high surrogates", ORZU_T("\xD83D\xD83D\xDE00")},
};

// Runs utf8_to_wcs on a buffer of `capacity` units followed by sentinels.
struct Fixed {
    int status;
    std::vector<ORZU_WCHAR> buffer;
    // Starts as the capacity passed in and is handed over by address, so the tests can see whether
    // the call changed it.
    unsigned capacity_after;
};

Fixed to_wcs(const std::string& in, unsigned capacity) {
    // The four extra units catch a short overrun inside the vector. They also keep data() non-null
    // at capacity 0, so that case tests the capacity and not the null check.
    Fixed result{0, std::vector<ORZU_WCHAR>(capacity + 4, kSentinel), capacity};
    result.status = utf8_to_wcs(in.c_str(), result.buffer.data(), &result.capacity_after);
    return result;
}

void expect_untouched_from(const Fixed& r, std::size_t first) {
    for (std::size_t i = first; i < r.buffer.size(); ++i) {
        EXPECT_EQ(r.buffer[i], kSentinel) << "unit " << i << " was written";
    }
}

TEST(Utf8ToWcs, ConvertsWellFormedText) {
    for (const ValidCase& c : kValid) {
        SCOPED_TRACE(c.what);
        Fixed r = to_wcs(c.utf8, 512);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(WideString(r.buffer.data()), c.utf16);
        EXPECT_EQ(r.capacity_after, 512u);
        // Only the text and its NUL may be written; the rest of the 512 units must not be padded
        // or used as scratch space.
        expect_untouched_from(r, c.utf16.size() + 1);
    }
}

TEST(Utf8ToWcs, TheAnswerMustFitWithItsNul) {
    for (const ValidCase& c : kValid) {
        SCOPED_TRACE(c.what);
        // "mixed" has six units, as its last character but one is a surrogate pair, so exact is 7
        // and the failing call gets 6. For "empty" exact is 1 and the failing call gets 0.
        unsigned exact = unsigned(c.utf16.size() + 1);
        Fixed full = to_wcs(c.utf8, exact);
        ASSERT_EQ(full.status, 0);
        EXPECT_EQ(WideString(full.buffer.data()), c.utf16);
        expect_untouched_from(full, exact);

        Fixed short_by_one = to_wcs(c.utf8, exact - 1);
        EXPECT_EQ(short_by_one.status, VEXLOR_STATUS_TOO_SMALL);
        EXPECT_EQ(short_by_one.capacity_after, exact - 1);
        // With any room at all, a failed call leaves an empty string. At capacity 0 the first unit
        // is already a sentinel and must stay one.
        if (exact > 1) {
            EXPECT_EQ(short_by_one.buffer[0], 0);
        }
        expect_untouched_from(short_by_one, exact - 1);
    }
}

TEST(Utf8ToWcs, ASurrogatePairIsNeverSplitAtTheEnd) {
    // "a" then U+1F600: three units and the NUL; with room for only two
    // units the high surrogate alone must not be written as an answer.
    Fixed r = to_wcs("a\xF0\x9F\x98\x80", 3);
    EXPECT_EQ(r.status, VEXLOR_STATUS_TOO_SMALL);
    EXPECT_EQ(r.buffer[0], 0);
    expect_untouched_from(r, 3);
}

TEST(Utf8ToWcs, RefusesMalformedTextWhateverTheCapacity) {
    for (const BadUtf8Case& c : kBadUtf8) {
        // The 600-letter row overflows 512 units before its bad byte but fits in 1024. Both must
        // report the encoding, so running out of room may not end the check of the input early.
        for (unsigned capacity : {0u, 1u, 2u, 512u, 1024u}) {
            SCOPED_TRACE(std::string(c.what) + " " + show(c.utf8) + " capacity " + std::to_string(capacity));
            Fixed r = to_wcs(c.utf8, capacity);
            EXPECT_EQ(r.status, VEXLOR_STATUS_BAD_ENCODING);
            if (capacity > 0) {
                EXPECT_EQ(r.buffer[0], 0);
            }
            expect_untouched_from(r, capacity);
        }
    }
}

TEST(Utf8ToWcs, RefusesNullPointersWithoutWriting) {
    ORZU_WCHAR out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    unsigned capacity = 4;
    EXPECT_EQ(utf8_to_wcs(nullptr, out, &capacity), VEXLOR_STATUS_NULL_INPUT);
    EXPECT_EQ(utf8_to_wcs("a", nullptr, &capacity), VEXLOR_STATUS_NULL_INPUT);
    EXPECT_EQ(utf8_to_wcs("a", out, nullptr), VEXLOR_STATUS_NULL_INPUT);
    EXPECT_EQ(out[0], kSentinel);
    EXPECT_EQ(capacity, 4u);
}

TEST(MallocedConversions, ConvertWellFormedTextBothWays) {
    for (const ValidCase& c : kValid) {
        SCOPED_TRACE(c.what);
        ORZU_WCHAR* wide = nullptr;
        ASSERT_EQ(utf8_to_wcs_malloced(c.utf8.c_str(), &wide), 0);
        // Taken over before the next assertion, because a failing ASSERT returns from the test and
        // would leak the block.
        std::unique_ptr<ORZU_WCHAR, Freer> wide_owner(wide);
        EXPECT_EQ(WideString(wide), c.utf16);

        char* narrow = nullptr;
        ASSERT_EQ(wcs_to_utf8_malloced(c.utf16.c_str(), &narrow), 0);
        std::unique_ptr<char, Freer> narrow_owner(narrow);
        EXPECT_EQ(show(narrow), show(c.utf8));
    }
}

TEST(MallocedConversions, RefuseMalformedTextAndLeaveTheResultAlone) {
    for (const BadUtf8Case& c : kBadUtf8) {
        SCOPED_TRACE(c.what);
        ORZU_WCHAR untouched = 0;
        // A non-null start value reveals a call that clears the pointer on failure as well as one
        // that stores a block. It points at a local, so it must not be freed.
        ORZU_WCHAR* wide = &untouched;
        EXPECT_EQ(utf8_to_wcs_malloced(c.utf8.c_str(), &wide), VEXLOR_STATUS_BAD_ENCODING);
        EXPECT_EQ(wide, &untouched);
    }
    for (const BadUtf16Case& c : kBadUtf16) {
        SCOPED_TRACE(c.what);
        char untouched = 0;
        char* narrow = &untouched;
        EXPECT_EQ(wcs_to_utf8_malloced(c.utf16.c_str(), &narrow), VEXLOR_STATUS_BAD_ENCODING);
        EXPECT_EQ(narrow, &untouched);
    }
}

TEST(MallocedConversions, RefuseNullPointers) {
    ORZU_WCHAR* wide = nullptr;
    char* narrow = nullptr;
    EXPECT_EQ(utf8_to_wcs_malloced(nullptr, &wide), VEXLOR_STATUS_NULL_INPUT);
    EXPECT_EQ(utf8_to_wcs_malloced("a", nullptr), VEXLOR_STATUS_NULL_INPUT);
    EXPECT_EQ(wcs_to_utf8_malloced(nullptr, &narrow), VEXLOR_STATUS_NULL_INPUT);
    EXPECT_EQ(wcs_to_utf8_malloced(ORZU_T("a"), nullptr), VEXLOR_STATUS_NULL_INPUT);
    EXPECT_EQ(wide, nullptr);
    EXPECT_EQ(narrow, nullptr);
}

// Every scalar value, U+0001 to U+10FFFF without the surrogates, goes to
// UTF-8 and back unchanged, with the UTF-8 length the value calls for.
TEST(MallocedConversions, EveryScalarValueRoundTrips) {
    WideString all;
    std::size_t expected_bytes = 0;
    // Zero is left out because it would end the NUL-terminated input at once.
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        if (cp < 0x10000) {
            all += ORZU_WCHAR(cp);
        } else {
            // U+1F600 less 0x10000 is 0xF600: its upper bits give 0x3D and so D83D, its low ten
            // bits 0x200 and so DE00.
            all += ORZU_WCHAR(0xD800 + ((cp - 0x10000) >> 10));
            all += ORZU_WCHAR(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        // The sum is 127 + 1920 * 2 + 61440 * 3 + 1048576 * 4 = 4382591 bytes.
        expected_bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    char* narrow = nullptr;
    ASSERT_EQ(wcs_to_utf8_malloced(all.c_str(), &narrow), 0);
    std::unique_ptr<char, Freer> narrow_owner(narrow);
    // The length is measured up to the first NUL, so a stray one inside the answer would make it
    // too short.
    EXPECT_EQ(std::string(narrow).size(), expected_bytes);

    ORZU_WCHAR* wide = nullptr;
    ASSERT_EQ(utf8_to_wcs_malloced(narrow, &wide), 0);
    std::unique_ptr<ORZU_WCHAR, Freer> wide_owner(wide);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of over two million
    // units each.
    EXPECT_TRUE(WideString(wide) == all);

    // The fixed-capacity form agrees with the allocating one.
    std::vector<ORZU_WCHAR> fixed(all.size() + 1);
    // Exactly the text and its NUL, so this call also checks the tight fit on a very long input.
    unsigned capacity = unsigned(fixed.size());
    ASSERT_EQ(utf8_to_wcs(narrow, fixed.data(), &capacity), 0);
    EXPECT_TRUE(WideString(fixed.data()) == all);
}

}  // namespace
