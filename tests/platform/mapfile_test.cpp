// The processor map of a catalogue: the map that the build extracted, and
// small maps that show how rows are read.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "folder_signatures.h"
#include "mapfile.h"
#include "platform_test_util.h"

using namespace platform_test;
using orzu::MapFile;

namespace {

// Reads the catalogue's mapfile.csv whole and parses it. The check is an EXPECT because gtest's
// ASSERT macros return without a value, which a function that returns a map cannot do; a message
// from the parser fails the test but the map is still handed back.
MapFile installed_map() {
    std::ifstream in(catalogue_root() + "/mapfile.csv");
    std::ostringstream text;
    text << in.rdbuf();
    std::string errors;
    MapFile map = MapFile::parse(text.str(), errors);
    EXPECT_EQ(errors, "");
    return map;
}

// Looks a signature up without naming a vendor. Gives "" when match sets no row, which covers both
// a signature that no row takes and one that rows of several vendors take; a test that must tell
// these apart calls match itself.
std::string folder_of(const MapFile& map, uint32_t signature) {
    const auto* row = map.match(signature).row;
    return row != nullptr ? row->folder : "";
}

// Holds the map and the table of folder_signatures.h to each other in both directions: a folder in
// the map needs a signature that leads back to it, and a folder in the table must still be in the
// map.
TEST(MapFile, EveryRowsProcessorResolvesToItsFolder) {
    const MapFile map = installed_map();
    std::set<std::string> mapped;
    for (const auto& row : map.rows()) {
        SCOPED_TRACE(row.pattern);
        // A folder may stand in several rows; the set keeps it once, so the count further down is
        // 0 or 1.
        mapped.insert(row.folder);
        const uint32_t signature = signature_of(row.folder);
        // 0 stands for a folder without a signature. The test stops here, since looking up 0 would
        // only add a misleading second failure.
        ASSERT_NE(signature, 0u) << no_signature(row.folder);
        // Rows are tried in order, so this also fails when an earlier row of another folder takes
        // the signature first.
        EXPECT_EQ(folder_of(map, signature), row.folder)
            << "the signature of " << row.folder << " in tests/platform/folder_signatures.h is another folder's";
    }
    for (const auto& row : kFolderSignatures) {
        EXPECT_EQ(mapped.count(row.folder), 1u)
            << row.folder << " is in tests/platform/folder_signatures.h but not in mapfile.csv: remove its row";
    }
}

TEST(MapFile, TheFirstMatchingRowWinsAndSteppingsCount) {
    const MapFile map = installed_map();
    struct Case {
        uint32_t signature;
        const char* folder;  // "" for none
    };
    // A signature holds, from the lowest bits, stepping (4), model (4) and family (4), then from
    // bit 16 the extended model (4) and extended family (8). 0x00050654 is stepping 4, family 6,
    // model 0x5 above 0x5, so 0x55. With family 0xF the extended family is added: 0x00830F10 gives
    // 0xF + 0x8 = 0x17 and model 0x31. The pairs that differ in stepping or model alone show that
    // a broader row must not swallow a narrower one.
    const Case cases[] = {
        {0x00050654, "skylakex"},      // model 0x55, stepping 4
        {0x00050657, "cascadelakex"},  // model 0x55, stepping 7
        {0x00B70F00, "amdzen5"},       // family 0x1A model 0x70: in no table row
        {0x00800F82, "amdzen1"},       // family 0x17 model 0x08
        {0x00830F10, "amdzen2"},       // family 0x17 model 0x31: after zen1's row
        {0x00A60F12, "amdzen4"},       // family 0x19 model 0x61: after zen3's row
        {0x00A20F10, "amdzen3"},       // family 0x19 model 0x21
        {0x000906EA, "skylake"},       // model 0x9E
        {0x00060663, ""},              // model 0x66: no row
        {0x00000F42, ""},              // family 0x0F: no row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(orzu::signature_text(c.signature));
        EXPECT_EQ(folder_of(map, c.signature), c.folder);
    }
}

// The family is written in decimal and the model in upper-case hexadecimal without padding:
// 0x00B00F21 is family 15 + 11 = 26, model 2, stepping 1. The last argument says whether the
// stepping is added, so 0x000A06A4 with false ends at AA and its stepping 4 is dropped.
TEST(MapFile, ProcessorsAreNamedAsPerfNamesThem) {
    EXPECT_EQ(orzu::cpuid_text("GenuineIntel", 0x00050654, true), "GenuineIntel-6-55-4");
    EXPECT_EQ(orzu::cpuid_text("GenuineIntel", 0x000A06A4, false), "GenuineIntel-6-AA");
    EXPECT_EQ(orzu::cpuid_text("AuthenticAMD", 0x00B00F21, true), "AuthenticAMD-26-2-1");
    EXPECT_EQ(orzu::cpuid_text("GenuineIntel", 0x00300F10, false), "GenuineIntel-18-1");
}

// The way back from cpuid_text: text to vendor and signature. A stepping that is left out reads as
// 0, so such a text does not give back the stepping of the processor it came from.
TEST(MapFile, CpuidStringsGiveTheirVendorAndSignature) {
    struct Case {
        const char* text;
        const char* vendor;  // "" when refused
        uint32_t signature;
    };
    // For GenuineIntel-18-3-2 the family 18 is 15 + 3, so 3 goes to the extended family and 0xF to
    // the family; model 3 and stepping 2 make the low byte 0x32, together 0x00300F32. The largest
    // family that fits is 15 + 255 = 270, which is why 271 is refused.
    const Case cases[] = {
        {"GenuineIntel-18-1", "GenuineIntel", 0x00300F10},
        {"GenuineIntel-18-3-2", "GenuineIntel", 0x00300F32},
        {"GenuineIntel-6-55-4", "GenuineIntel", 0x00050654},
        {"AuthenticAMD-26-2-1", "AuthenticAMD", 0x00B00F21},
        {"HygonGenuine-24-0", "HygonGenuine", 0x00900F00},
        {"GenuineIntel-5-20", "", 0},     // a family without extended models
        {"GenuineIntel-6-55-10", "", 0},  // a stepping has four bits
        {"GenuineIntel-271-1", "", 0},    // past 15 + 255
        {"Genuine Intel-6-55", "", 0},
        {"GenuineIntel-6", "", 0},
        {"-6-55", "", 0},
        {"GenuineIntel-6-55-4-1", "", 0},
        {"GenuineIntel-6-5G", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string vendor;
        uint32_t signature = 0;
        // The vendor column doubles as the expected result: an empty vendor means a refusal, after
        // which both outputs must be empty and 0 too.
        EXPECT_EQ(orzu::parse_cpuid(c.text, vendor, signature), *c.vendor != '\0');
        EXPECT_EQ(vendor, c.vendor);
        EXPECT_EQ(signature, c.signature);
    }
}

// A signature alone is matched as each vendor's that the rows name; the
// family 18 of both vendors is where it matters.
TEST(MapFile, TheVendorIsGivenOrDecidedByTheRows) {
    std::string errors;
    // Model 1 of family 18 is in a row of both vendors, model 3 in Intel's alone, model 2 in
    // neither. The rows carry no stepping and still take signatures that have one, as the skx row
    // takes 0x00050654.
    const MapFile map = MapFile::parse(
        "Family-model,Version,Filename,EventType\n"
        "GenuineIntel-18-[13],v1,intel18,core\n"
        "AuthenticAMD-18-1,v1,amd18,core\n"
        "GenuineIntel-6-55,v1,skx,core\n",
        errors);
    ASSERT_EQ(errors, "");
    // A vendor is listed once, in the order of its first row, though GenuineIntel has two rows
    // here.
    EXPECT_EQ(map.vendors(), (std::vector<std::string>{"GenuineIntel", "AuthenticAMD"}));
    struct Case {
        uint32_t signature;
        const char* vendor;
        const char* folder;
        // The vendor that the match settled on. It stays "" while the vendor is open, but a vendor
        // named by the caller is kept even when no row matches.
        const char* matched_as;
        const char* problem;
    };
    const Case cases[] = {
        {0x00300F30, "", "intel18", "GenuineIntel", ""},
        {0x00050654, "", "skx", "GenuineIntel", ""},
        {0x00300F10, "AuthenticAMD", "amd18", "AuthenticAMD", ""},
        {0x00300F10, "GenuineIntel", "intel18", "GenuineIntel", ""},
        {0x00300F10, "", "", "",
         "rows of 2 vendors match signature 0x300f10: GenuineIntel (line 2), AuthenticAMD (line 3); name the vendor "
         "with a cpuid string, e.g. GenuineIntel-18-1"},
        {0x00300F20, "", "", "", "no row matches signature 0x300f20 as GenuineIntel-18-2-0 or AuthenticAMD-18-2-0"},
        {0x00050654, "AuthenticAMD", "", "AuthenticAMD", "no row matches AuthenticAMD-6-55-4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(orzu::signature_text(c.signature) + " " + c.vendor);
        const orzu::MapMatch found = map.match(c.signature, c.vendor);
        EXPECT_EQ(found.row != nullptr ? found.row->folder : "", c.folder);
        EXPECT_EQ(found.vendor, c.matched_as);
        EXPECT_EQ(found.problem, c.problem);
        // rfind with position 0 tests how the text begins. The flag must be set for rows of
        // several vendors and stay clear when no row matches.
        EXPECT_EQ(found.ambiguous, std::string(c.problem).rfind("rows of", 0) == 0);
    }
}

// Two of the seven lines below the header become rows. The uncore row and the blank line are
// passed over without a message; the other three are reported and do not stop the reading.
TEST(MapFile, RowsAreReadInOrderAndBadRowsAreReported) {
    std::string errors;
    const MapFile map = MapFile::parse(
        "Family-model,Version,Filename,EventType\n"
        "GenuineIntel-6-55-[01234],v1,first,core\n"
        "GenuineIntel-6-55,v1,second,core\n"
        "GenuineIntel-6-(56,v1,broken,core\n"
        "GenuineIntel-6-57,v1,uncore_only,uncore\n"
        "just one cell\n"
        "GenuineIntel-6-(5{9}){999},v1,counted,core\n"
        "\n",
        errors);
    ASSERT_EQ(map.rows().size(), 2u);
    EXPECT_EQ(folder_of(map, 0x00050654), "first");
    // Stepping 7 is outside [01234], so the first row lets it through to the second, which names
    // no stepping.
    EXPECT_EQ(folder_of(map, 0x00050657), "second");
    // Model 0x57 stands only in the uncore row, which must not answer for a core.
    EXPECT_EQ(folder_of(map, 0x00050671), "");
    // One exact text fixes the wording, the line numbers and the order of the messages. A broken
    // pattern and one that uses a form not covered, such as {9}, are worded differently.
    EXPECT_EQ(errors,
              "evdb: mapfile.csv line 4: bad pattern GenuineIntel-6-(56 (unclosed group); skipped\n"
              "evdb: mapfile.csv line 6: not a row; skipped\n"
              "evdb: mapfile.csv line 7: pattern not taken GenuineIntel-6-(5{9}){999}; skipped\n");
}

TEST(Pattern, MatchesTheWholeTextAsExtendedExpressionsDo) {
    struct Case {
        const char* expression;
        const char* text;
        bool matches;
    };
    // Some rows turn on one character: 23-31 fails because [12] does not take the 3 and the other
    // branch takes a single digit; aac fails because a? takes one a at most; in []x] the first ]
    // is a member of the set, not its end.
    const Case cases[] = {
        {"GenuineIntel-6-(97|9A|B7|BA|BF)", "GenuineIntel-6-9A", true},
        {"GenuineIntel-6-(97|9A|B7|BA|BF)", "GenuineIntel-6-9", false},
        {"GenuineIntel-6-(97|9A|B7|BA|BF)", "GenuineIntel-6-9AB", false},  // the whole text
        {"GenuineIntel-6-55-[56789ABCDEF]", "GenuineIntel-6-55-7", true},
        {"GenuineIntel-6-55-[01234]", "GenuineIntel-6-55-7", false},
        {"GenuineIntel-6-9[6C]", "GenuineIntel-6-9C", true},
        {"AuthenticAMD-23-([12][0-9A-F]|[0-9A-F])", "AuthenticAMD-23-8", true},
        {"AuthenticAMD-23-([12][0-9A-F]|[0-9A-F])", "AuthenticAMD-23-31", false},
        {"AuthenticAMD-23-[[:xdigit:]]+", "AuthenticAMD-23-31", true},
        {"AuthenticAMD-23-[[:xdigit:]]+", "AuthenticAMD-23-", false},
        {"AuthenticAMD-25-([245][[:xdigit:]]|[[:xdigit:]])", "AuthenticAMD-25-61", false},
        {"a?b*c", "c", true},
        {"a?b*c", "abbbc", true},
        {"a?b*c", "aac", false},
        {"x.y", "x-y", true},
        {"[^0-9]z", "az", true},
        {"[^0-9]z", "5z", false},
        {"a\\.b", "a.b", true},
        {"a\\.b", "axb", false},
        {"^(ab|c)+$", "abcab", true},
        {"((a|b)(c|d))*", "acbd", true},
        {"(a*)*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // no blow-up on nested repetition
        {"[]x]", "]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " on " + c.text);
        std::string problem;
        const auto pattern = orzu::Pattern::compile(c.expression, problem);
        // The pattern is dereferenced next, so a refusal has to end the test here.
        ASSERT_TRUE(pattern.has_value()) << problem;
        EXPECT_EQ(pattern->matches(c.text), c.matches);
        // The check's test of a text's beginning never rules out a match.
        orzu::Pattern::Start start;
        ASSERT_TRUE(orzu::Pattern::check(c.expression, problem, start)) << problem;
        // The promise runs one way. A text that does not match may still pass may_match, as
        // GenuineIntel-6-B does for (97|9A|B7); rejecting a text that matches would lose a row.
        if (c.matches) {
            EXPECT_TRUE(start.may_match(c.text));
        }
    }
}

TEST(Pattern, TheCheckTellsHowMatchesBegin) {
    struct Case {
        const char* expression;
        // The literal characters that a match must begin with: a leading ^ is dropped and an
        // escaped character stands without its backslash. Empty when the start is optional or has
        // branches.
        const char* prefix;
        const char* text;
        bool may_match;
    };
    // After the prefix, may_match looks at the next character. For 6-(97|9A|B7) a match goes on
    // with 9 or B, so 6-55-4 is ruled out at its 5. A text shorter than the prefix is ruled out as
    // well, while one that ends right after it passes when the rest can be empty, as in a(b*).
    const Case cases[] = {
        {"GenuineIntel-6-(97|9A|B7)", "GenuineIntel-6-", "GenuineIntel-6-55-4", false},
        {"GenuineIntel-6-(97|9A|B7)", "GenuineIntel-6-", "GenuineIntel-6-B", true},
        {"GenuineIntel-6-5[CF]", "GenuineIntel-6-5", "GenuineIntel-6-55", false},
        {"GenuineIntel-6-56", "GenuineIntel-6-56", "GenuineIntel-6-56", true},  // the text may end after it
        {"GenuineIntel-6-56", "GenuineIntel-6-56", "GenuineIntel-6-5", false},
        {"AuthenticAMD-23-[[:xdigit:]]+", "AuthenticAMD-23-", "AuthenticAMD-23-g", false},
        {"ab*c", "a", "ac", true},  // a repeated character ends the prefix
        {"ab*c", "a", "ad", false},
        {"a\\.b", "a.b", "a.b", true},
        {"x?y", "", "y", true},
        {"x?y", "", "z", false},
        {"(ab|c)d", "", "cd", true},
        {"ab|cd", "", "cd", true},  // a second branch at the top: any beginning
        {"^ab$", "ab", "ab", true},
        {"a(b*)", "a", "a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " on " + c.text);
        std::string problem;
        orzu::Pattern::Start start;
        ASSERT_TRUE(orzu::Pattern::check(c.expression, problem, start)) << problem;
        EXPECT_EQ(start.prefix, c.prefix);
        EXPECT_EQ(start.may_match(c.text), c.may_match);
    }
}

TEST(Pattern, RefusesWhatItDoesNotCover) {
    // Not all of these are malformed: a{2} is a valid extended expression, but counts are not
    // covered and must be refused rather than read as literal text. A repetition with nothing
    // before it is refused at the start and after a | alike.
    const char* refused[] = {
        "(56",           "56)", "[01",
        "a{2}",          "*a",  "a|*",
        "[[:nothing:]]", "a\\", "((((((((((((((((((((((((((((((((((a))))))))))))))))))))))))))))))))))"};
    for (const char* expression : refused) {
        SCOPED_TRACE(expression);
        std::string problem;
        EXPECT_FALSE(orzu::Pattern::compile(expression, problem).has_value());
        EXPECT_FALSE(problem.empty());
        std::string checked;
        orzu::Pattern::Start start;
        EXPECT_FALSE(orzu::Pattern::check(expression, checked, start));
        // Both ways in must refuse with the same words, so a message does not depend on whether a
        // pattern was checked or compiled.
        EXPECT_EQ(checked, problem);
    }
}

}  // namespace
