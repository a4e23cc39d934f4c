// The roots of event folders that argument strings name: a root's map that
// is not a regular file, or too large, is reported once and the installed
// map decides instead; a root whose name holds the string's separator or
// quote is named in quotes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "option_text.h"
#include "platform_test_util.h"
#include "stderr_capture.h"

using namespace platform_test;

namespace {

// A root whose skylakex folder (the installed map's folder for 0x50654)
// has one event of its own.
void write_root(const std::string& root) {
    std::filesystem::create_directories(std::filesystem::u8path(root + "/skylakex"));
    std::ofstream(root + "/skylakex/pipeline.json")
        << R"([{"EventCode": "0x11", "UMask": "0x22", "EventName": "ROOT_OWN.EVENT", "BriefDescription": "b",
                "Counter": "0,1", "SampleAfterValue": "1000"}])";
}

struct BadMap {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* problem;
};

void PrintTo(const BadMap& c, std::ostream* os) { *os << c.name; }

class BadMapFile : public ::testing::TestWithParam<BadMap> {};

TEST_P(BadMapFile, IsReportedOnceAndTheInstalledMapDecides) {
    TempDir root;
    write_root(root.path());
    const std::string map = root.file("mapfile.csv");
    GetParam().make(map);
    Plugin core(test_module::file_name("evdb_core"));
    ASSERT_NE(core.module, nullptr);
    const auto arg = wide("catalogue=" + root.path() + ";cpu=0x50654");
    StderrCapture capture;
    EXPECT_EQ(core.exists(arg.c_str(), "ROOT_OWN.EVENT"), STATUS_OK);
    EXPECT_EQ(core.exists(arg.c_str(), "ROOT_OWN.EVENT"), STATUS_OK);
    const std::string line = "evdb: " + map + ": " + GetParam().problem + "\n";
    EXPECT_EQ(capture.text(), line);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadMapFile,
    ::testing::Values(
        BadMap{"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        BadMap{"device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
               "not a regular file"},
        BadMap{"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "not a regular file"},
        BadMap{"too_large",
               [](const std::string& p) {
                   std::ofstream out(p);
                   out << "Family-model,Version,Filename,EventType\n";
                   out << std::string(size_t{1} << 20, '#') << "\n";
               },
               "larger than 1048576 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CatalogueRootName, WithSeparatorOrQuoteIsServedWhenQuoted) {
    const char* const names[] = {"semi;colon", "\"leading quote", "both;\"in\";", "trailing;"};
    Plugin core(test_module::file_name("evdb_core"));
    ASSERT_NE(core.module, nullptr);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TempDir parent;
        const std::string root = parent.file(name);
        write_root(root);
        const auto arg = wide(orzu::option_text("catalogue", root) + ";cpu=0x50654");
        StderrCapture capture;
        EXPECT_EQ(core.exists(arg.c_str(), "ROOT_OWN.EVENT"), STATUS_OK);
        EXPECT_EQ(capture.text(), "");
    }
}

}  // namespace
