// A vendor's new drop under a name of its own: each folder of the installed
// files, copied under another name and named for its processor by a
// mapfile.csv row, serves the same events with the same encodings, as the
// register formats follow the processor, not the folder's name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "folder_signatures.h"
#include "platform_test_util.h"
#include "stderr_capture.h"
#include "wide.h"

using namespace platform_test;

namespace {

namespace fs = std::filesystem;

struct Served {
    std::vector<std::string> names;  // every role's list, in order
    std::vector<ORZU_RAW_CONFIG> raw;
};

bool operator==(const ORZU_RAW_CONFIG& a, const ORZU_RAW_CONFIG& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Served serve(const std::vector<Plugin>& plugins, const WideString& arg) {
    Served s;
    for (const Plugin& p : plugins) {
        for (std::string& name : p.list(arg.c_str(), "ALL")) {
            s.names.push_back(std::move(name));
        }
    }
    std::vector<DRV_EVENT> records(s.names.size());
    for (size_t i = 0; i < records.size(); ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        records[i].event_name = const_cast<char*>(s.names[i].c_str());
    }
    int encoded = 0;
    plugins[0].set_up(2, arg.c_str(), records.data(), static_cast<unsigned int>(records.size()), &encoded);
    s.raw.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        plugins[0].raw(static_cast<unsigned int>(i), &s.raw[i]);
    }
    return s;
}

class RenamedFolder : public WithPlugins<FolderSignature> {};

TEST_P(RenamedFolder, ServesWhatTheOriginalServes) {
    const FolderSignature& f = GetParam();
    TempDir root;
    const fs::path copy = fs::u8path(root.file("newdrop"));
    fs::create_directory(copy);
    for (const auto& entry : fs::directory_iterator(fs::u8path(catalogue_root() + "/" + f.folder))) {
        if (entry.path().extension() == ".json") {
            fs::copy_file(entry.path(), copy / entry.path().filename());
        }
    }
    std::ofstream(root.file("mapfile.csv")) << "Family-model,Version,Filename,EventType\n.*,v1,newdrop,core\n";
    char cpu[16];
    std::snprintf(cpu, sizeof cpu, "0x%X", f.signature);
    const Served original = serve(*plugins_, wide(std::string("cpu=") + cpu));
    StderrCapture capture;
    const Served renamed = serve(*plugins_, wide("catalogue=" + root.path() + ";cpu=" + cpu));
    ASSERT_FALSE(original.names.empty());
    EXPECT_EQ(renamed.names, original.names);
    ASSERT_EQ(renamed.raw.size(), original.raw.size());
    size_t differing = 0;
    for (size_t i = 0; i < original.raw.size(); ++i) {
        if (!(renamed.raw[i] == original.raw[i]) && differing++ < 5) {
            ADD_FAILURE() << original.names[i] << ": config 0x" << std::hex << renamed.raw[i].config << " vs 0x"
                          << original.raw[i].config << ", config1 0x" << renamed.raw[i].config1 << " vs 0x"
                          << original.raw[i].config1;
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(capture.text().find("register formats"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Folders, RenamedFolder, ::testing::ValuesIn(kFolderSignatures), [](const auto& info) {
    std::string name = info.param.folder;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

// A processor that no generation covers gets the fields that every
// generation of its vendor programs, and one message says so.
TEST(UnknownGeneration, IsServedConservativelyWithOneMessage) {
    TempDir root;
    fs::create_directory(fs::u8path(root.file("future")));
    std::ofstream(root.file("future/pipeline.json"))
        << R"([{"EventCode": "0x3c", "UMask": "0x00", "EventName": "CYCLES.ANY_THREAD", "AnyThread": "1",
                "Counter": "0,1", "SampleAfterValue": "1000"},
               {"EventCode": "0xc4", "UMask": "0x01", "EventName": "BRANCHES.SOME", "Counter": "0,1",
                "SampleAfterValue": "1000"}])";
    std::ofstream(root.file("mapfile.csv")) << "Family-model,Version,Filename,EventType\n.*,v1,future,core\n";
    const std::vector<Plugin>* plugins = new_plugins_of_every_role();
    // Family 6, model 0xFF: no processor of the installed files.
    const auto arg = wide("catalogue=" + root.path() + ";cpu=0xF06F1");
    StderrCapture capture;
    const std::vector<std::string> names = (*plugins)[0].list(arg.c_str(), "ALL");
    const std::string text = capture.text();
    EXPECT_EQ(names, std::vector<std::string>{"BRANCHES.SOME"});  // no any-thread field to hold the other
    // A signature alone, which the map's rows take whatever its vendor.
    EXPECT_NE(text.find("processor signature 0xf06f1: no register formats are known for its generation"),
              std::string::npos)
        << text;
    delete plugins;
}

}  // namespace
