// The platform picker called directly.
#include <gtest/gtest.h>

#include "host_cpu.h"
#include "platform_test_util.h"

using namespace platform_test;

namespace {

class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = dlopen(ORZU_TEST_BUILD_DIR "/libplatform_picker.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        pick_ = reinterpret_cast<DLL_Platform_Picker_fn>(dlsym(module_, "DLL_Platform_Picker"));
        ASSERT_NE(pick_, nullptr);
    }
    PLATFORM_DEVICE_LIST* pick(unsigned long long signature) {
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
    const Row rows[] = {
        {0x50654, {"cpu", "uncore"}, {"libevdb_core.so", "libevdb_uncore.so"}, {0, 1}},
        {0xA00F11, {"cpu", "uncore"}, {"libevdb_core.so", "libevdb_uncore.so"}, {0, 1}},
        {0x90672,
         {"cpu_core", "cpu_atom", "uncore"},
         {"libevdb_core.so", "libevdb_atom.so", "libevdb_uncore.so"},
         {0, 0, 1}},
    };
    const std::string folder = std::filesystem::canonical(ORZU_TEST_BUILD_DIR).string();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.signature);
        const PLATFORM_DEVICE_LIST* list = pick(row.signature);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, row.pmus.size());
        for (uint32_t i = 0; i < list->count; ++i) {
            const PLATFORM_DEVICE& d = list->devices[i];
            EXPECT_EQ(d.pmu_name, row.pmus[i]);
            EXPECT_EQ(std::filesystem::canonical(d.plugin_path).string(), folder + "/" + row.libraries[i]);
            EXPECT_EQ(d.kind, row.kinds[i]);
        }
    }
}

TEST_F(Picker, UnknownProcessorsHaveNoDeviceList) {
    EXPECT_EQ(pick(0x1), nullptr);        // family 0
    EXPECT_EQ(pick(0x00000700), nullptr); // family 7, no x86 processor
}

TEST_F(Picker, ZeroMeansTheHostAndListsOutliveThePicker) {
    PLATFORM_DEVICE_LIST* host = pick(orzu::evdb::host_signature());
    EXPECT_EQ(pick(0), host);
    PLATFORM_DEVICE_LIST* skx = pick(0x50654);
    ASSERT_NE(skx, nullptr);
    EXPECT_EQ(pick(0x50654), skx);  // one list per processor
    dlclose(module_);
    skx->devices[0].module = 42;  // the library writes module handles into it
    EXPECT_STREQ(skx->devices[0].pmu_name, "cpu");
    SetUp();
    EXPECT_EQ(pick(0x50654), skx);
}

}  // namespace
