// The log double records each line as the utilities would format it, with
// their rewrite of the 64-bit length "I64" in every position it may take.
#include <gtest/gtest.h>

#include <cstdint>

#include "fake_utils.h"
#include "sampling_utils.h"

namespace {

struct LineCase {
    const char* format;
    uint64_t value;
    const char* recorded;
};

TEST(FakeLog, RecordsTheLineWithTheUtilitiesRewriteOfI64) {
    const LineCase cases[] = {
        {"[%I64u]", 18446744073709551615ull, "[18446744073709551615]"},
        {"[%8I64u]", 42, "[      42]"},
        {"[%-6I64d]", static_cast<uint64_t>(-5ll), "[-5    ]"},
        {"[%08I64x]", 0xabc, "[00000abc]"},
        {"[%.3I64u]", 7, "[007]"},
        {"%%I64u %I64u", 1ull << 40, "%I64u 1099511627776"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.format);
        fake::reset();
        LOGIT_A(fake::kTraceMask, c.format, c.value);
        ASSERT_EQ(fake::log().lines.size(), 1u);
        EXPECT_EQ(fake::log().lines[0].mask, fake::kTraceMask);
        EXPECT_EQ(fake::log().lines[0].text, c.recorded);
    }
}

}  // namespace
