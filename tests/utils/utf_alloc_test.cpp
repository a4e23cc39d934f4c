// The allocating conversions when the allocator fails. The conversion
// sources are compiled into this test, whose link wraps malloc and realloc
// so that a test can make the next call fail.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "sampling_utils.h"

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_realloc(void* block, std::size_t size);

namespace {

bool fail_malloc = false;
bool fail_realloc = false;

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) {
    if (fail_malloc) {
        fail_malloc = false;
        return nullptr;
    }
    return __real_malloc(size);
}

extern "C" void* __wrap_realloc(void* block, std::size_t size) {
    if (fail_realloc) {
        fail_realloc = false;
        return nullptr;
    }
    return __real_realloc(block, size);
}

namespace {

TEST(AllocatingConversions, ReportAFailedAllocationAndLeaveTheResultAlone) {
    VEXLOR_WCHAR* wide = nullptr;
    fail_malloc = true;
    EXPECT_EQ(utf8_to_wcs_malloced("event", &wide), VEXLOR_STATUS_NO_MEMORY);
    EXPECT_EQ(wide, nullptr);

    char* narrow = nullptr;
    fail_malloc = true;
    EXPECT_EQ(wcs_to_utf8_malloced(u"event", &narrow), VEXLOR_STATUS_NO_MEMORY);
    EXPECT_EQ(narrow, nullptr);
}

TEST(AllocatingConversions, KeepTheLargerBlockWhenItCannotShrink) {
    // Three UTF-8 bytes become one UTF-16 unit, and one UTF-16 unit of
    // ASCII one byte, so both answers are far smaller than their first block.
    std::string euros;
    std::u16string wide_euros;
    for (int i = 0; i < 200; ++i) {
        euros += "\xE2\x82\xAC";
        wide_euros += u'\u20AC';
    }
    VEXLOR_WCHAR* wide = nullptr;
    fail_realloc = true;
    ASSERT_EQ(utf8_to_wcs_malloced(euros.c_str(), &wide), 0);
    EXPECT_EQ(std::u16string(wide), wide_euros);
    std::free(wide);
    EXPECT_FALSE(fail_realloc) << "the conversion did not try to shrink its block";

    const std::u16string events(200, u'e');
    char* narrow = nullptr;
    fail_realloc = true;
    ASSERT_EQ(wcs_to_utf8_malloced(events.c_str(), &narrow), 0);
    EXPECT_EQ(std::string(narrow), std::string(200, 'e'));
    std::free(narrow);
    EXPECT_FALSE(fail_realloc) << "the conversion did not try to shrink its block";
}

TEST(AllocatingConversions, ShortAnswersKeepTheirFirstBlock) {
    VEXLOR_WCHAR* wide = nullptr;
    fail_realloc = true;
    ASSERT_EQ(utf8_to_wcs_malloced("\xE2\x82\xAC\xE2\x82\xAC", &wide), 0);
    EXPECT_EQ(std::u16string(wide), u"\u20AC\u20AC");
    std::free(wide);

    char* narrow = nullptr;
    ASSERT_EQ(wcs_to_utf8_malloced(u"INST_RETIRED.ANY:umask=0x41:cmask=2", &narrow), 0);
    EXPECT_STREQ(narrow, "INST_RETIRED.ANY:umask=0x41:cmask=2");
    std::free(narrow);
    EXPECT_TRUE(fail_realloc) << "a short answer was reallocated";
    fail_realloc = false;
}

}  // namespace
