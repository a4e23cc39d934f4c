// No library of the project is ever taken from the current folder or the
// subfolders that the dynamic linker looks in below each folder of its
// search (glibc-hwcaps/x86-64-v3/, x86_64/, tls/, ...), whatever relative or
// empty entries LD_LIBRARY_PATH holds: neither the libraries that the module
// loader opens by name (the picker, the plug-ins) nor those that the
// dynamic linker brings in as dependencies (the utilities, and the picker
// for a plug-in). Stand-ins sit there in the current folder of a child
// that sets up the platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "orzu.h"
#include "standin_names.h"

namespace {

namespace fs = std::filesystem;

const char* const kStandIns[] = {ORZU_STANDIN_FILE_NAMES};

// Where the dynamic linker looks for a library by name below each folder
// of its search, before the folder itself; "" is the folder.
const char* const kSubfolders[] = {
    "",
    "glibc-hwcaps/x86-64-v4",
    "glibc-hwcaps/x86-64-v3",
    "glibc-hwcaps/x86-64-v2",
    "x86_64",
    "x86_64/x86_64",
    "tls",
    "tls/x86_64",
    "haswell",
};

const char* const kLibraryPaths[] = {".", ":", "./", "/usr/lib::/usr/local/lib"};

std::string real_path(const std::string& path) { return fs::canonical(path).string(); }

// Puts the stand-in of `name` into `subfolder` of `folder`.
void place_standin(const TempDir& folder, const std::string& subfolder, const char* name) {
    const std::string target = subfolder.empty() ? folder.path() : folder.file(subfolder);
    fs::create_directories(target);
    fs::copy_file(std::string(STANDIN_FOLDER) + "/" + name, target + "/" + name);
}

// What a child run shows of the stand-ins: none may have run.
void expect_no_standin_ran(const TempDir& folder, const ChildRun& run) {
    EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("stand-in")));
    for (const char* name : kStandIns) {
        EXPECT_FALSE(fs::exists(folder.file(std::string(name) + ".ran"))) << name << "'s stand-in ran";
    }
}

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
    for (const char* subfolder : kSubfolders) {
        for (const char* name : kStandIns) {
            place_standin(folder, subfolder, name);
        }
    }
    const std::string build_root = real_path(BUILD_ROOT);

    for (const char* library_path : kLibraryPaths) {
        SCOPED_TRACE(std::string("LD_LIBRARY_PATH=") + library_path);
        ChildRun run = run_child(STANDIN_CHILD, {ORZU_LIBRARY}, {{"LD_LIBRARY_PATH", library_path}}, folder.path());
        // The set-up status depends on whether this machine has the
        // catalogue; the child must only get through it.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_THAT(run.out, ::testing::HasSubstr("set-up "));
        expect_no_standin_ran(folder, run);

        const std::vector<std::string> loaded = loaded_paths(run.out);
        EXPECT_THAT(loaded, ::testing::Contains(build_root + "/libvexlor_sampling_utils.so"));
        EXPECT_THAT(loaded, ::testing::Contains(build_root + "/libplatform_picker.so"));
        for (const std::string& path : loaded) {
            EXPECT_EQ(fs::path(path).parent_path().string(), build_root) << path;
        }
    }
}

// With no picker beside the utilities, the picker is not looked for
// anywhere else: the set-up fails rather than take a stand-in from the
// current folder or one of its subfolders, one at a time so that none
// hides another.
TEST(StandIns, APickerMissingBesideTheUtilitiesIsNotTakenFromTheCurrentFolder) {
    TempDir libraries;
    fs::copy_file(ORZU_LIBRARY, libraries.file(fs::path(ORZU_LIBRARY).filename().string()));
    fs::copy_file(UTILS_LIBRARY, libraries.file(fs::path(UTILS_LIBRARY).filename().string()));
    const std::string library = libraries.file(fs::path(ORZU_LIBRARY).filename().string());
    const std::string library_folder = real_path(libraries.path());

    for (const char* subfolder : kSubfolders) {
        TempDir folder;
        place_standin(folder, subfolder, "libplatform_picker.so");
        for (const char* library_path : kLibraryPaths) {
            SCOPED_TRACE(std::string(subfolder) + " with LD_LIBRARY_PATH=" + library_path);
            ChildRun run = run_child(STANDIN_CHILD, {library}, {{"LD_LIBRARY_PATH", library_path}}, folder.path());
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_THAT(run.out, ::testing::HasSubstr("set-up " + std::to_string(STATUS_SYMBOL_NOT_FOUND) + "\n"));
            expect_no_standin_ran(folder, run);
            EXPECT_THAT(loaded_paths(run.out), ::testing::ElementsAre(library_folder + "/libvexlor_sampling_utils.so"));
        }
    }
}

}  // namespace
