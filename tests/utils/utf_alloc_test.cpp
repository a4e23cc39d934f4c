// The allocating conversions and the allocator. The conversion sources are
// compiled into this test, whose link wraps malloc so that a test can make
// the next call fail and see the size asked for.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "sampling_utils.h"

extern "C" void* __real_malloc(std::size_t size);

namespace {

bool fail_malloc = false;
std::size_t last_size = 0;

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) {
    last_size = size;
    if (fail_malloc) {
        fail_malloc = false;
        return nullptr;
    }
    return __real_malloc(size);
}

namespace {

TEST(AllocatingConversions, ReportAFailedAllocationAndLeaveTheResultAlone) {
    ORZU_WCHAR* wide = nullptr;
    fail_malloc = true;
    EXPECT_EQ(utf8_to_wcs_malloced("event", &wide), VEXLOR_STATUS_NO_MEMORY);
    EXPECT_EQ(wide, nullptr);

    char* narrow = nullptr;
    fail_malloc = true;
    EXPECT_EQ(wcs_to_utf8_malloced(u"event", &narrow), VEXLOR_STATUS_NO_MEMORY);
    EXPECT_EQ(narrow, nullptr);
}

// One block of exactly the answer's size, NUL included, whatever the mix
// of sequence lengths.
TEST(AllocatingConversions, AllocateExactlyTheAnswer) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"event", u"event"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC\xE2\x82\xAC", u"\u20AC\u20AC"},
        {"a\xF0\x9D\x84\x9E", u"a\U0001D11E"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E!", u"\u00E9\u20AC\U0001D11E!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        ORZU_WCHAR* wide = nullptr;
        ASSERT_EQ(utf8_to_wcs_malloced(c.utf8, &wide), 0);
        EXPECT_EQ(last_size, (c.utf16.size() + 1) * sizeof(ORZU_WCHAR));
        EXPECT_EQ(std::u16string(wide), c.utf16);
        std::free(wide);

        char* narrow = nullptr;
        ASSERT_EQ(wcs_to_utf8_malloced(c.utf16.c_str(), &narrow), 0);
        EXPECT_EQ(last_size, std::string(c.utf8).size() + 1);
        EXPECT_STREQ(narrow, c.utf8);
        std::free(narrow);
    }
}

}  // namespace
