// The platform picker called directly.
#include <gtest/gtest.h>

#include <thread>

#include "host_cpu.h"
#include "platform_test_util.h"

using namespace platform_test;

namespace {

// Calls the picker library through its one exported function and checks the device lists it hands
// back. SetUp opens the built module and resolves the function into pick_, and pick() wraps the
// raw call for the tests. The tests compare list pointers as well as contents, because a list is
// kept per processor and thread and has to survive the module being closed. SetUp may be called
// again within a test to reopen the module after that.
class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = test_module::open(std::string(ORZU_TEST_BUILD_DIR) + "/" + test_module::file_name("platform_picker"));
        ASSERT_NE(module_, nullptr) << test_module::error();
        pick_ = reinterpret_cast<DLL_Platform_Picker_fn>(test_module::symbol(module_, "DLL_Platform_Picker"));
        ASSERT_NE(pick_, nullptr);
    }
    PLATFORM_DEVICE_LIST* pick(unsigned long long signature) {
        // A new zeroed record for each call, gone when pick() returns, while the tests go on
        // reading the returned list.
        unsigned char record[PLATFORM_PICKER_RECORD_SIZE] = {};
        return pick_(signature, record, 0);
    }
    void* module_ = nullptr;
    DLL_Platform_Picker_fn pick_ = nullptr;
};

TEST_F(Picker, DevicesNameTheirPluginsInThePickersFolder) {
    struct Row {
        uint32_t signature;
        std::vector<std::string> pmus, libraries;
        std::vector<uint32_t> kinds;
    };
    // clang-format off
    const Row rows[] = {
        {0x50654, {"cpu", "uncore"}, {"evdb_core", "evdb_uncore"}, {0, 1}},
        {0xA00F11, {"cpu", "uncore"}, {"evdb_core", "evdb_uncore"}, {0, 1}},
        {0x90672,
         {"cpu_core", "cpu_atom", "uncore"},
         {"evdb_core", "evdb_atom", "evdb_uncore"},
         {0, 0, 1}},
        // Zen 5 model 0x70: in no row of the processor type table, but its
        // family matches a row of the catalogue's map.
        {0xB70F00, {"cpu", "uncore"}, {"evdb_core", "evdb_uncore"}, {0, 1}},
    };
    // clang-format on
    const std::filesystem::path folder = std::filesystem::canonical(ORZU_TEST_BUILD_DIR);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.signature);
        const PLATFORM_DEVICE_LIST* list = pick(row.signature);
        ASSERT_NE(list, nullptr);
        // Stops here on a wrong count, since the loop below indexes the row's vectors by the
        // list's count.
        ASSERT_EQ(list->count, row.pmus.size());
        for (uint32_t i = 0; i < list->count; ++i) {
            const PLATFORM_DEVICE& d = list->devices[i];
            EXPECT_EQ(d.pmu_name, row.pmus[i]);
            // Both sides are resolved, so a link or another spelling of the build folder does not
            // matter. canonical() throws for a missing file, so the plug-in must have been built.
            EXPECT_EQ(std::filesystem::canonical(std::filesystem::u8path(d.plugin_path)),
                      folder / test_module::file_name(row.libraries[i]));
            EXPECT_EQ(d.kind, row.kinds[i]);
        }
    }
}

TEST_F(Picker, UnknownProcessorsHaveNoDeviceList) {
    EXPECT_EQ(pick(0x1), nullptr);         // family 0
    EXPECT_EQ(pick(0x00000700), nullptr);  // family 7, no x86 processor
    // A signature is 32 bits: one with higher bits set is no processor's,
    // whatever its low half says.
    ASSERT_NE(pick(0x50654), nullptr);
    EXPECT_EQ(pick(0x100050654ull), nullptr);
    EXPECT_EQ(pick(0xFFFFFFFF00050654ull), nullptr);
    EXPECT_EQ(pick(0x100000000ull), nullptr);  // not 0, the host
}

std::vector<std::string> pmus_of(const PLATFORM_DEVICE_LIST* list) {
    std::vector<std::string> names;
    // A null list yields no names.
    for (uint32_t i = 0; list != nullptr && i < list->count; ++i) {
        names.emplace_back(list->devices[i].pmu_name);
    }
    return names;
}

TEST_F(Picker, ZeroMeansTheHostAndListsOutliveThePicker) {
    EXPECT_EQ(pmus_of(pick(0)), pmus_of(pick(orzu::host_signature())));
    PLATFORM_DEVICE_LIST* skx = pick(0x50654);
    ASSERT_NE(skx, nullptr);
    EXPECT_EQ(pick(0x50654), skx);  // one list per processor and thread
    test_module::close(module_);
    skx->devices[0].module = 42;  // the library writes module handles into it
    EXPECT_STREQ(skx->devices[0].pmu_name, "cpu");
    // pick_ pointed into the closed module, so both members are filled again before the next call.
    SetUp();
    EXPECT_EQ(pick(0x50654), skx);
}

TEST_F(Picker, EachThreadHasListsOfItsOwn) {
    PLATFORM_DEVICE_LIST* mine = pick(0x50654);
    PLATFORM_DEVICE_LIST* theirs = nullptr;
    // The join orders the write of theirs before the reads below, which also need the list to
    // outlive its thread.
    std::thread([&] { theirs = pick(0x50654); }).join();
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(pmus_of(theirs), pmus_of(mine));
}

}  // namespace
