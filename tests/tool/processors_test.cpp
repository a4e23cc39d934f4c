// How the tool reads a processor as people name it: signatures, perf's
// cpuid strings and the rows of mapfile.csv.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processors.h"

namespace orzu::tool {
namespace {

// Checks the ways a processor can be named and how they lead to one another. A hexadecimal
// signature is read directly, a cpuid string of vendor, family, model and stepping is packed into
// the same 32-bit form, and a mapfile row's pattern is turned back into sample cpuid strings. In
// the first two, the function's result says whether the text was readable, and the output values
// are compared only when it was.
TEST(ReadSignature, HexadecimalWithOrWithoutPrefix) {
    struct Case {
        const char* text;
        bool read;
        uint32_t signature;
        bool bare;
    };
    // clang-format off
    const Case cases[] = {
        {"0x50654", true, 0x50654, false},
        {"0X50654", true, 0x50654, false},
        {"50654", true, 0x50654, true},  // not decimal 50654 (0xc5de)
        {"a00f11", true, 0xa00f11, true},
        {"0", true, 0, false},           // this machine's processor
        {"0x0", true, 0, false},
        {"0xFFFFFFFF", true, 0xFFFFFFFF, false},
        {"0x100000000", false, 0, false},
        {"0x", false, 0, false},
        {"0xzz", false, 0, false},
        {"", false, 0, false},
        {"-1", false, 0, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t signature = 0;
        bool bare = false;
        ASSERT_EQ(read_signature(c.text, signature, bare), c.read);
        if (c.read) {
            EXPECT_EQ(signature, c.signature);
            EXPECT_EQ(bare, c.bare);
        }
    }
}

// The family is decimal, the model and stepping hexadecimal. From the low end, the signature holds
// four bits each of stepping, low model digit and family, then from bit 16 the high model digit
// and from bit 20 the family's excess over 15. So 6-55-4 gives 0x50654, and 26-70-0 gives
// 0xb70f00, as 26 is 15 + 0xb. Model 100 and stepping 10 are refused because they need more than
// eight and four bits.
TEST(SignatureOfCpuid, FieldsAsPerfWritesThem) {
    struct Case {
        const char* cpuid;
        bool read;
        uint32_t signature;
    };
    // clang-format off
    const Case cases[] = {
        {"GenuineIntel-6-55-4", true, 0x50654},
        {"GenuineIntel-6-8F", true, 0x806f0},       // no stepping: 0
        {"genuineintel-6-8f-8", true, 0x806f8},
        {"AuthenticAMD-25-1-1", true, 0xa00f11},    // family 25 = 15 + extended 10
        {"AuthenticAMD-26-70-0", true, 0xb70f00},
        {"AuthenticAMD-15-4-1", true, 0xf41},
        {"GenuineIntel-5-20-0", false, 0},          // no extended model below family 6
        {"GenuineIntel-6-100-0", false, 0},
        {"GenuineIntel-6-55-10", false, 0},
        {"GenuineIntel-x-55-4", false, 0},
        {"GenuineIntel-6", false, 0},
        {"-6-55-4", false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpuid);
        uint32_t signature = 0;
        // A wrong answer ends the test here, before the signature is compared.
        ASSERT_EQ(signature_of_cpuid(c.cpuid, signature), c.read);
        if (c.read) {
            EXPECT_EQ(signature, c.signature);
        }
    }
}

// Rows are matched in file order and the first match wins, so a sample for a row must not match a
// row above it. The text mixes CRLF and LF line ends, and its header gives no row.
TEST(MapRows, EachRowGetsACpuidThatNoEarlierRowTakes) {
    const std::vector<MapRow> rows = read_mapfile(
        "Family-model,Version,Filename,EventType\r\n"
        "GenuineIntel-6-55-[01234],v1,skylakex,core\r\n"
        "GenuineIntel-6-55-[56789ABCDEF],v1,cascadelakex,core\n"
        "GenuineIntel-6-(97|9A),v1,alderlake,core\n"
        "GenuineIntel-6-97,v1,shadowed,core\n"
        "GenuineIntel-6-2D,v1,jaketown/uncore,uncore\n"
        "AuthenticAMD-23-([12][0-9A-F]|[0-9A-F]),v2,amdzen1,core\n"
        "AuthenticAMD-23-[[:xdigit:]]+,v1,amdzen2,core\n");
    ASSERT_EQ(rows.size(), 6u);  // the uncore row selects no folder
    EXPECT_EQ(rows[0].folder, "skylakex");
    EXPECT_EQ(rows[0].pattern, "GenuineIntel-6-55-[01234]");
    // The last argument is an upper limit: the pattern allows five steppings and two are returned.
    EXPECT_EQ(cpuids_of_row(rows, 0, 2), (std::vector<std::string>{"GenuineIntel-6-55-0", "GenuineIntel-6-55-1"}));
    EXPECT_EQ(cpuids_of_row(rows, 1, 1), std::vector<std::string>{"GenuineIntel-6-55-5"});
    // Fewer come back when the pattern has no more to give: two models for a limit of three.
    EXPECT_EQ(cpuids_of_row(rows, 2, 3), (std::vector<std::string>{"GenuineIntel-6-97", "GenuineIntel-6-9A"}));
    EXPECT_TRUE(cpuids_of_row(rows, 3, 3).empty());  // an earlier row takes all it matches
    // The amdzen1 row takes the one-digit models and 10 to 2F, so 30 is the first left for the
    // wider pattern.
    EXPECT_EQ(cpuids_of_row(rows, 5, 1), std::vector<std::string>{"AuthenticAMD-23-30"});
    // Index 6 is one past the last row and gives an empty list.
    EXPECT_TRUE(cpuids_of_row(rows, 6, 1).empty());
}

// A row that is not a pattern claims nothing, nor do the rows after it, as
// what it would have taken is unknown; the rows before it are unaffected.
TEST(MapRows, ARowThatIsNotAPatternClaimsNothingFromItOn) {
    const std::vector<MapRow> rows = read_mapfile(
        "GenuineIntel-6-55-[01234],v1,skylakex,core\n"
        "GenuineIntel-6-[,v1,broken,core\n"
        "GenuineIntel-6-97,v1,alderlake,core\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].compiled, nullptr);
    EXPECT_EQ(cpuids_of_row(rows, 0, 1), std::vector<std::string>{"GenuineIntel-6-55-0"});
    EXPECT_TRUE(cpuids_of_row(rows, 1, 1).empty());
    EXPECT_TRUE(cpuids_of_row(rows, 2, 1).empty());
}

}  // namespace
}  // namespace orzu::tool
