// The PMU list: one entry per device, its buffer protocol and its release.
#include <cstring>
#include <string>
#include <vector>

#include "queries_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace queries;

namespace {

// Checks the two-call protocol of the PMU list: a count that is too small is answered with the
// needed one, and a sufficient count gets the entries filled with a copied name and three counter
// counts. The caller's array starts out filled with a byte pattern, so a test can tell written
// bytes from untouched ones. The same pattern makes the unwritten names invalid pointers, which is
// why release() clears them before it hands the array back to the library. Devices are added with
// add() before open(), and TearDown frees whatever names a test left behind.
class PmuListTest : public QueriesTest {
protected:
    // Six entries are one more than the largest capacity that a test offers for this array.
    std::vector<A_PMU> list = std::vector<A_PMU>(6);

    void SetUp() override { std::memset(list.data(), kUntouched, list.size() * sizeof(A_PMU)); }
    // Replaces the base TearDown, so it has to call it; otherwise the handle would stay open.
    void TearDown() override {
        release();
        QueriesTest::TearDown();
    }

    // Names that the list does not own are nulled first, so that only the
    // library's copies are released.
    void release() {
        for (A_PMU& entry : list) {
            if (!owned(entry)) {
                entry.name = nullptr;
            }
        }
        // Covers the whole array and not a device count, because a list that failed part way or
        // was freed in part can still hold names.
        unsigned count = static_cast<unsigned>(list.size());
        ORZU_free_pmu_list(nullptr, list.data(), &count);
    }
    // Tells whether the name was written since SetUp. A null name also counts as owned, which does
    // no harm since freeing skips it.
    static bool owned(const A_PMU& entry) {
        unsigned char pattern[sizeof entry.name];
        std::memset(pattern, kUntouched, sizeof pattern);
        return std::memcmp(&entry.name, pattern, sizeof pattern) != 0;
    }
    // Looks at all 24 bytes of the entry, including the padding that no field covers.
    bool untouched(size_t entry) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&list[entry]);
        for (size_t i = 0; i < sizeof(A_PMU); ++i) {
            if (bytes[i] != kUntouched) {
                return false;
            }
        }
        return true;
    }
    // Takes the counts in the plug-in's order. The list stores the second and third the other way
    // round: 8, 4, 1 comes out as 8, 1, 4.
    void add(const std::string& pmu, unsigned first, unsigned second, unsigned third) {
        fake::Plugin& plugin = platform.add_device(pmu);
        plugin.counters[0] = first;
        plugin.counters[1] = second;
        plugin.counters[2] = third;
    }
};

TEST_F(PmuListTest, TwoCallsGiveOneEntryPerDeviceInListOrder) {
    add("core", 8, 4, 1);
    add("cha", 4, 0, 28);
    add("imc", 5, 1, 6);
    open();

    unsigned count = 0;
    // Both capacities are below 3, and even with room for two entries nothing is written. The
    // count is set again in each pass because the call replaces it with 3.
    for (unsigned capacity : {0u, 2u}) {
        SCOPED_TRACE(capacity);
        fake::log() = {};
        count = capacity;
        EXPECT_EQ(ORZU_get_pmu_list(handle, list.data(), &count), STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(count, 3u);
        EXPECT_TRUE(untouched(0));
        EXPECT_THAT(fake::log().summary(), ElementsAre(pmu_too_small(3)));
    }
    // The needed size comes from the device list alone; no plug-in is asked for it.
    EXPECT_THAT(platform.plugin(0).calls, IsEmpty());

    fake::log() = {};
    // The count still holds the 3 that the last refused call wrote, as in a caller's second call.
    EXPECT_EQ(ORZU_get_pmu_list(handle, list.data(), &count), STATUS_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_THAT(fake::log().lines, IsEmpty());
    // Entries 24 bytes apart: name, then the first, third and second counts.
    struct Expected {
        const char* name;
        uint32_t at8, at12, at16;
    };
    const Expected expected[] = {{"core", 8, 1, 4}, {"cha", 4, 28, 0}, {"imc", 5, 6, 1}};
    const auto* base = reinterpret_cast<const unsigned char*>(list.data());
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Reads at fixed offsets and not through A_PMU, so a changed layout shows up here.
        const unsigned char* entry = base + i * 24;
        char* name = nullptr;
        std::memcpy(&name, entry, sizeof name);
        EXPECT_STREQ(name, expected[i].name);
        uint32_t counts[3];
        std::memcpy(counts, entry + 8, sizeof counts);
        EXPECT_EQ(counts[0], expected[i].at8);
        EXPECT_EQ(counts[1], expected[i].at12);
        EXPECT_EQ(counts[2], expected[i].at16);
        // The three counts end at 8 + 12 = 20, so this is the first padding byte.
        EXPECT_EQ(entry[20], kUntouched);
        // A copy, not the device's own string.
        EXPECT_NE(name, platform.device(i).pmu_name);
    }
}

// The count stays 5 with three devices, so it does not tell the caller how many entries were
// filled.
TEST_F(PmuListTest, ALargerCapacityLeavesTheRestAndTheCount) {
    add("core", 8, 4, 1);
    add("cha", 4, 0, 28);
    add("imc", 5, 1, 6);
    open();
    unsigned count = 5;
    EXPECT_EQ(ORZU_get_pmu_list(handle, list.data(), &count), STATUS_OK);
    EXPECT_EQ(count, 5u);
    EXPECT_STREQ(list[2].name, "imc");
    EXPECT_TRUE(untouched(3));
    EXPECT_TRUE(untouched(4));
}

// With no devices a capacity of 0 is enough, and even a null list is accepted because there is
// nothing to write.
TEST_F(PmuListTest, AnEmptyDeviceListWritesNothing) {
    open();
    for (unsigned capacity : {0u, 2u}) {
        unsigned count = capacity;
        EXPECT_EQ(ORZU_get_pmu_list(handle, list.data(), &count), STATUS_OK);
        EXPECT_EQ(count, capacity);
    }
    unsigned count = 0;
    EXPECT_EQ(ORZU_get_pmu_list(handle, nullptr, &count), STATUS_OK);
    EXPECT_TRUE(untouched(0));
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

TEST_F(PmuListTest, NullPointersAreRefusedSilently) {
    add("core", 8, 4, 1);
    open();
    EXPECT_EQ(ORZU_get_pmu_list(handle, list.data(), nullptr), STATUS_INVALID_ARGUMENT);
    // Large enough for the one device, so the refusal is due to the null list and not to the size.
    unsigned count = 1;
    EXPECT_EQ(ORZU_get_pmu_list(handle, nullptr, &count), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(platform.plugin(0).calls, IsEmpty());
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

// An entry gets its name before its counts, so a missing entry point leaves "cha" half filled.
// That name is still a library copy and must be freed, which TearDown does.
TEST_F(PmuListTest, AFailurePartWayKeepsTheEntriesBefore) {
    add("core", 8, 4, 1);
    platform.add_device("cha").absent.insert("DLL_Get_Num_Counters");
    platform.add_unloadable_device("imc", PLATFORM_DEVICE_KIND_OPTIONAL);
    open();
    unsigned count = 3;
    EXPECT_EQ(ORZU_get_pmu_list(handle, list.data(), &count), STATUS_SYMBOL_NOT_FOUND);
    EXPECT_STREQ(list[0].name, "core");
    EXPECT_EQ(list[0].general_counters, 8u);
    // The second entry has its name but no counts.
    EXPECT_STREQ(list[1].name, "cha");
    EXPECT_EQ(list[1].general_counters, 0xCDCDCDCDu);
    EXPECT_TRUE(untouched(2));
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

// An unloaded device is noticed before its name is copied, so its entry stays wholly untouched.
TEST_F(PmuListTest, ADeviceNotLoadedStopsTheListBeforeItsEntry) {
    add("core", 8, 4, 1);
    platform.add_unloadable_device("imc", PLATFORM_DEVICE_KIND_OPTIONAL);
    open();
    unsigned count = 2;
    EXPECT_EQ(ORZU_get_pmu_list(handle, list.data(), &count), STATUS_INVALID_HANDLE);
    EXPECT_STREQ(list[0].name, "core");
    EXPECT_TRUE(untouched(1));
}

TEST_F(PmuListTest, FreeReleasesNamesOnceAndIgnoresTheHandle) {
    add("core", 8, 4, 1);
    add("cha", 4, 0, 28);
    open();
    // Zeroed, with one entry more than there are devices; the third name stays null and freeing
    // has to skip it.
    std::vector<A_PMU> filled(3);
    unsigned count = 3;
    EXPECT_EQ(ORZU_get_pmu_list(handle, filled.data(), &count), STATUS_OK);
    EXPECT_EQ(filled[2].name, nullptr);
    // The first round nulls the names, so the second finds nothing to release.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ORZU_free_pmu_list(nullptr, filled.data(), &count), STATUS_OK);
        for (const A_PMU& entry : filled) {
            EXPECT_EQ(entry.name, nullptr);
        }
    }
    EXPECT_EQ(filled[0].general_counters, 8u);
    EXPECT_EQ(ORZU_free_pmu_list(handle, nullptr, nullptr), STATUS_OK);
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

// The second name remains the caller's to free; TearDown releases it with the full count.
TEST_F(PmuListTest, FreeStopsAtTheCount) {
    add("core", 8, 4, 1);
    add("cha", 4, 0, 28);
    open();
    unsigned count = 2;
    ASSERT_EQ(ORZU_get_pmu_list(handle, list.data(), &count), STATUS_OK);
    count = 1;
    EXPECT_EQ(ORZU_free_pmu_list(handle, list.data(), &count), STATUS_OK);
    EXPECT_EQ(list[0].name, nullptr);
    EXPECT_STREQ(list[1].name, "cha");
}

}  // namespace
