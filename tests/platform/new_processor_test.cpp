// A processor that the installed files lack, added as data alone: a
// mapfile.csv row and a folder with its events and its PMUs' layouts, and
// the kernel's formats of a sysfs tree laid over a known processor's.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "drv_event.h"
#include "new_processor.h"
#include "platform_test_util.h"
#include "stderr_capture.h"

using namespace platform_test;

namespace {

namespace fs = std::filesystem;

using new_processor::write_file;

struct Encoded {
    int run_info;
    ORZU_RAW_CONFIG raw;
};

class NewProcessor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plugins_ = new_plugins_of_every_role();
        lowpower_ = new Plugin(test_module::file_name("evdb_core2"));
    }
    static void TearDownTestSuite() {
        delete plugins_;
        plugins_ = nullptr;
        delete lowpower_;
        lowpower_ = nullptr;
    }

    // Records set up by the first device's plug-in, as the library does.
    std::vector<Encoded> set_up(const std::string& arg, std::vector<DRV_EVENT>& records) const {
        const auto wide_arg = wide(arg);
        int encoded = 0;
        EXPECT_EQ(
            (*plugins_)[0].set_up(2, wide_arg.c_str(), records.data(), static_cast<unsigned>(records.size()), &encoded),
            0);
        std::vector<Encoded> out(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            out[i].run_info = records[i].run_info;
            EXPECT_EQ((*plugins_)[0].raw(static_cast<unsigned>(i), &out[i].raw), 0);
        }
        return out;
    }

    static inline std::vector<Plugin>* plugins_ = nullptr;
    static inline Plugin* lowpower_ = nullptr;  // the library of the third core role
};

DRV_EVENT record(const char* name, uint32_t umask = 0, uint32_t cmask = 0) {
    DRV_EVENT r;
    std::memset(&r, 0, sizeof r);
    r.event_name = const_cast<char*>(name);
    r.run_info = -1;
    r.umask = umask;
    r.cmask = cmask;
    return r;
}

TEST_F(NewProcessor, IsServedFromItsRowAndFolder) {
    TempDir root;
    new_processor::write(root.path());
    for (const std::string& cpu : {std::string(new_processor::kCpuid), std::string("0x300FE0")}) {
        SCOPED_TRACE(cpu);
        const std::string arg = "catalogue=" + root.path() + ";cpu=" + cpu;
        StderrCapture capture;
        const auto wide_arg = wide(arg);
        EXPECT_EQ((*plugins_)[0].list(wide_arg.c_str(), "ALL"), std::vector<std::string>{"WIDE.MASK"});
        EXPECT_EQ((*plugins_)[1].list(wide_arg.c_str(), "ALL"), std::vector<std::string>{"ATOM.CYCLES"});
        // The third core type, by the library of its role; a name that an
        // earlier core type has too is listed with its PMU.
        EXPECT_EQ(lowpower_->list(wide_arg.c_str(), "ALL"),
                  (std::vector<std::string>{"LOW.RETIRED", "cpu_lowpower/ATOM.CYCLES"}));
        EXPECT_EQ(lowpower_->exists(wide_arg.c_str(), "LOW.RETIRED"), 0);
        EXPECT_NE((*plugins_)[0].exists(wide_arg.c_str(), "LOW.RETIRED"), 0);
        EXPECT_EQ((*plugins_)[2].list(wide_arg.c_str(), "ALL"), std::vector<std::string>{"UNC_CHA_NEW"});

        struct Case {
            const char* name;
            uint32_t umask;  // the record's, 0 for the file's
            uint32_t cmask;
            uint64_t config;
            const char* pmu;
        };
        constexpr uint64_t kControl = 0x530000;  // usr, os, int, en
        const Case cases[] = {
            // UMask 0x1ff: 0xff in bits 8-15, 1 in bit 40.
            {"WIDE.MASK", 0, 0, kControl | 0xc2 | 0xff00 | uint64_t{1} << 40, "cpu_core"},
            {"WIDE.MASK", 0x2a5, 3, kControl | 0xc2 | 0xa500 | uint64_t{2} << 40 | uint64_t{3} << 24, "cpu_core"},
            // The atom's layout is the table's.
            {"ATOM.CYCLES", 0, 0, kControl | 0x3c | 0x0100, "cpu_atom"},
            // The low-power cores' unit mask: 0x02 in bits 8-15, 1 in bit 48.
            {"LOW.RETIRED", 0, 0, kControl | 0xc0 | 0x0200 | uint64_t{1} << 48, "cpu_lowpower"},
            {"LOW.RETIRED", 0x1ff, 2, kControl | 0xc0 | 0xff00 | uint64_t{1} << 48 | uint64_t{2} << 24, "cpu_lowpower"},
            {"cpu_lowpower/ATOM.CYCLES", 0, 0, kControl | 0x3c | 0x0300, "cpu_lowpower"},
            // sysfs's name of the first box stands for the unit.
            {"UNC_CHA_NEW", 0, 0, 0x35 | 0xff00 | uint64_t{0x10} << 32, "uncore_cha"},
        };
        std::vector<DRV_EVENT> records;
        for (const Case& c : cases) {
            records.push_back(record(c.name, c.umask, c.cmask));
        }
        const std::vector<Encoded> encoded = set_up(arg, records);
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(encoded[i].run_info, EVDB_RUN_ENCODED);
            EXPECT_EQ(encoded[i].raw.config, cases[i].config) << std::hex << encoded[i].raw.config;
            EXPECT_STREQ(encoded[i].raw.pmu, cases[i].pmu);
        }
        const std::string text = capture.text();
        EXPECT_NE(text.find("uncore_cha_0" + std::string(1, fs::path::preferred_separator) +
                            "thresh: \"config1:0-x\" a bit is not a number; skipped"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("eq: a term that no field of the events is; skipped"), std::string::npos) << text;
        EXPECT_EQ(text.find("no register formats"), std::string::npos) << text;
    }
}

// The picker gives each core type of the catalogue named a device of its
// own, named as Linux names its PMU and served by the library of its role.
TEST_F(NewProcessor, EachCoreTypeIsADeviceOfItsOwn) {
    TempDir root;
    new_processor::write(root.path());
    void* picker =
        test_module::open(std::string(ORZU_TEST_BUILD_DIR) + "/" + test_module::file_name("platform_picker"));
    ASSERT_NE(picker, nullptr) << test_module::error();
    const auto pick = reinterpret_cast<DLL_Platform_Picker_With_Argument_fn>(
        test_module::symbol(picker, "DLL_Platform_Picker_With_Argument"));
    ASSERT_NE(pick, nullptr);
    unsigned char out_record[PLATFORM_PICKER_RECORD_SIZE] = {};
    StderrCapture capture;
    const auto arg = wide("catalogue=" + root.path());
    const PLATFORM_DEVICE_LIST* list = pick(new_processor::kSignature, out_record, 0, arg.c_str());
    ASSERT_NE(list, nullptr);
    const std::pair<const char*, const char*> devices[] = {
        {"cpu_core", "evdb_core"},
        {"cpu_atom", "evdb_atom"},
        {"cpu_lowpower", "evdb_core2"},
        {"uncore", "evdb_uncore"},
    };
    ASSERT_EQ(list->count, std::size(devices));
    for (uint32_t i = 0; i < list->count; ++i) {
        SCOPED_TRACE(devices[i].first);
        EXPECT_STREQ(list->devices[i].pmu_name, devices[i].first);
        EXPECT_EQ(fs::u8path(list->devices[i].plugin_path).filename(), test_module::file_name(devices[i].second));
    }
    // The counter counts of the low-power cores are counter.json's.
    unsigned general = 0;
    unsigned fixed = 0;
    unsigned units = 0;
    lowpower_->counters(&general, &fixed, &units);
    EXPECT_EQ(std::vector<unsigned>({general, fixed, units}), std::vector<unsigned>({3, 2, 1}));
    test_module::close(picker);
}

// Family 18 as any other: a model that no row of the map named has is
// refused, and the refusal says which map decided.
TEST_F(NewProcessor, AModelThatNoRowHasIsRefusedByTheMapNamed) {
    TempDir root;
    new_processor::write(root.path());
    StderrCapture capture;
    const auto arg = wide("catalogue=" + root.path() + ";cpu=GenuineIntel-18-1");
    EXPECT_TRUE((*plugins_)[0].list(arg.c_str(), "ALL").empty());
    const std::string text = capture.text();
    EXPECT_NE(text.find("evdb: no event folder for processor GenuineIntel-18-1-0: "), std::string::npos) << text;
    EXPECT_NE(text.find("mapfile.csv: no row matches GenuineIntel-18-1-0\n"), std::string::npos) << text;
}

// A sysfs tree gives the kernel's layouts to the processor served: here a
// unit mask moved to bits 32-39. Without the tree, the table's are back (a
// catalogue is kept for the life of the process, so the tree is named anew).
TEST_F(NewProcessor, ASysfsTreeGivesTheKernelsLayouts) {
    constexpr uint32_t kSkylake = 0x000506E3;
    std::vector<DRV_EVENT> records{record("ARITH.DIVIDER_ACTIVE")};
    const std::string cpu = "cpu=0x" + [] {
        char text[16];
        std::snprintf(text, sizeof text, "%X", kSkylake);
        return std::string(text);
    }();
    const auto table = set_up(cpu, records);
    ASSERT_EQ(table[0].raw.config, 0x1530114u);
    std::string tree;
    {
        TempDir sysfs;
        tree = sysfs.path();
        // Skylake's terms as its kernel has them, but for the unit mask.
        const fs::path format = fs::u8path(tree) / "cpu" / "format";
        const std::pair<const char*, const char*> terms[] = {
            {"event", "config:0-7"},   {"umask", "config:32-39"},
            {"edge", "config:18"},     {"pc", "config:19"},
            {"any", "config:21"},      {"inv", "config:23"},
            {"cmask", "config:24-31"}, {"in_tx", "config:32"},
            {"in_tx_cp", "config:33"}, {"offcore_rsp", "config1:0-63"},
            {"ldlat", "config1:0-15"}, {"frontend", "config1:0-23"},
        };
        for (const auto& [term, layout] : terms) {
            write_file(format / term, std::string(layout) + "\n");
        }
        // PMUs that no unit names are not read.
        write_file(fs::u8path(tree) / "tracepoint" / "format" / "event", "not read\n");
        StderrCapture capture;
        const auto kernel = set_up(cpu + ";sysfs=" + tree, records);
        EXPECT_EQ(kernel[0].raw.config, 0x530014u | uint64_t{1} << 24 | uint64_t{1} << 32)
            << std::hex << kernel[0].raw.config;
        EXPECT_EQ(capture.text().substr(0, 2000), "");
    }
    const auto restored = set_up(cpu + ";sysfs=" + tree + ";", records);
    EXPECT_EQ(restored[0].raw.config, 0x1530114u);
}

}  // namespace
