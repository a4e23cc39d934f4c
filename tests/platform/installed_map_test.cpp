// The installed root's processor map as the build parsed it: the rows that
// the file's own parse gives, the rows that its patterns give each
// processor, served only while the file is the one the build read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/installed_map.h"
#include "platform_test_util.h"

using namespace platform_test;

namespace {

namespace fs = std::filesystem;

std::string map_path() { return catalogue_root() + "/mapfile.csv"; }

}  // namespace

TEST(InstalledMap, HoldsTheRowsThatTheFileParsesTo) {
    std::ifstream in(fs::u8path(map_path()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string errors;
    const orzu::MapFile parsed = orzu::MapFile::parse(text.str(), errors);
    EXPECT_EQ(errors, "");
    const std::optional<orzu::MapFile> built = orzu::evdb::installed_map(map_path());
    ASSERT_TRUE(built.has_value());
    ASSERT_EQ(built->rows().size(), parsed.rows().size());
    EXPECT_EQ(built->vendors(), parsed.vendors());
    for (size_t i = 0; i < parsed.rows().size(); ++i) {
        const orzu::MapRow& want = parsed.rows()[i];
        const orzu::MapRow& got = built->rows()[i];
        EXPECT_EQ(got.pattern, want.pattern);
        EXPECT_EQ(got.folder, want.folder);
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.vendor, want.vendor);
        EXPECT_EQ(got.line, want.line);
        EXPECT_EQ(got.with_stepping, want.with_stepping);
        EXPECT_EQ(got.start.prefix, want.start.prefix);
        EXPECT_EQ(got.start.next, want.start.next) << want.pattern;
    }
    // Matched as the parsed map is: Skylake-SP, and a signature of no row.
    for (const uint32_t signature : {0x50654u, 0x12345u}) {
        const orzu::MapMatch a = parsed.match(signature);
        const orzu::MapMatch b = built->match(signature);
        EXPECT_EQ(a.row == nullptr ? "" : a.row->folder, b.row == nullptr ? "" : b.row->folder);
        EXPECT_EQ(a.problem, b.problem);
    }
}

// The build's keys against the patterns, on signatures of every bit of the
// family, model and stepping fields (a few extended families), for each
// vendor of the map, another vendor and none.
TEST(InstalledMap, GivesEachProcessorThePatternsRow) {
    std::ifstream in(fs::u8path(map_path()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string errors;
    const orzu::MapFile parsed = orzu::MapFile::parse(text.str(), errors);
    const std::optional<orzu::MapFile> built = orzu::evdb::installed_map(map_path());
    ASSERT_TRUE(built.has_value());
    std::vector<std::string> vendors = parsed.vendors();
    vendors.insert(vendors.end(), {"CentaurHauls", ""});
    size_t taken = 0;
    for (const uint32_t extended_family : {0u, 1u, 10u}) {
        for (uint32_t low = 0; low < 0x10000; ++low) {
            const uint32_t signature = (extended_family << 20) | ((low >> 12) << 16) | (low & 0xFFF);
            for (const std::string& vendor : vendors) {
                const orzu::MapMatch want = parsed.match(signature, vendor);
                const orzu::MapMatch got = built->match(signature, vendor);
                ASSERT_EQ(got.row == nullptr ? -1 : got.row - built->rows().data(),
                          want.row == nullptr ? -1 : want.row - parsed.rows().data())
                    << orzu::cpuid_text(vendor, signature, true);
                ASSERT_EQ(got.problem, want.problem);
                taken += want.row != nullptr;
            }
        }
    }
    EXPECT_GT(taken, 0u);
}

TEST(InstalledMap, IsNotServedForAFileOfAnotherSizeOrTime) {
    TempDir dir;
    const fs::path copy = fs::u8path(dir.file("mapfile.csv"));
    fs::copy_file(fs::u8path(map_path()), copy);
    const fs::file_time_type built_time = fs::last_write_time(fs::u8path(map_path()));
    fs::last_write_time(copy, built_time - std::chrono::seconds(5));
    EXPECT_FALSE(orzu::evdb::installed_map(copy.u8string()).has_value()) << "another time";
    fs::last_write_time(copy, built_time);
    EXPECT_TRUE(orzu::evdb::installed_map(copy.u8string()).has_value()) << "as installed: the same size and time";
    std::ofstream(copy, std::ios::app) << "GenuineIntel-6-FF,v1,newfolder,core\n";
    fs::last_write_time(copy, built_time);
    EXPECT_FALSE(orzu::evdb::installed_map(copy.u8string()).has_value()) << "another size";
    EXPECT_FALSE(orzu::evdb::installed_map(dir.file("absent.csv")).has_value());
}
