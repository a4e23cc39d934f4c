// No library of the project is ever taken from the current folder, whatever
// relative or empty entries LD_LIBRARY_PATH holds: neither the libraries
// that the module loader opens by name (the picker, the plug-ins) nor those
// that the dynamic linker brings in as dependencies (the utilities, the
// shared catalogue library). A stand-in of each sits in the current folder
// of a child that sets up the platform with the build tree's libraries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

const char* const kStandIns[] = {
    "libplatform_picker.so", "libevdb_core.so",      "libevdb_atom.so",
    "libevdb_uncore.so",     "libevdb_catalogue.so", "libvexlor_sampling_utils.so",
};

std::string real_path(const std::string& path) { return fs::canonical(path).string(); }

// The paths after "loaded " in the child's output.
std::vector<std::string> loaded_paths(const std::string& out) {
    std::vector<std::string> paths;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("loaded ", 0) == 0) {
            paths.push_back(line.substr(7));
        }
    }
    return paths;
}

TEST(StandIns, NoLibraryComesFromTheCurrentFolder) {
    TempDir folder;
    for (const char* name : kStandIns) {
        fs::copy_file(std::string(STANDIN_FOLDER) + "/" + name, folder.file(name));
    }
    const std::string build_root = real_path(BUILD_ROOT);

    for (const char* library_path : {".", ":", "/usr/lib::/usr/local/lib"}) {
        SCOPED_TRACE(std::string("LD_LIBRARY_PATH=") + library_path);
        ChildRun run = run_child(STANDIN_CHILD, {}, {{"LD_LIBRARY_PATH", library_path}}, folder.path());
        // The set-up status depends on whether this machine has the
        // catalogue; the child must only get through it.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_THAT(run.out, ::testing::HasSubstr("set-up "));
        EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("stand-in")));
        for (const char* name : kStandIns) {
            EXPECT_FALSE(fs::exists(folder.file(std::string(name) + ".ran"))) << name << "'s stand-in ran";
        }

        const std::vector<std::string> loaded = loaded_paths(run.out);
        EXPECT_THAT(loaded, ::testing::Contains(build_root + "/libvexlor_sampling_utils.so"));
        EXPECT_THAT(loaded, ::testing::Contains(build_root + "/libplatform_picker.so"));
        for (const std::string& path : loaded) {
            EXPECT_EQ(fs::path(path).parent_path().string(), build_root) << path;
        }
    }
}

}  // namespace
