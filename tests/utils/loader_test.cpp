// Module loading: where a bare name is looked up, and every way to fail.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "child_process.h"
#include "sampling_utils.h"

namespace {

namespace fs = std::filesystem;

std::u16string widen(const std::string& utf8) {
    VEXLOR_WCHAR* wide = nullptr;
    if (utf8_to_wcs_malloced(utf8.c_str(), &wide) != 0) {
        return u"";
    }
    std::u16string copy(wide);
    std::free(wide);
    return copy;
}

using ProbeOrigin = const char* (*)();

// What the loaded probe says about itself, "no symbol" for another library,
// "-1" if nothing was loaded.
std::string origin_of(long long module) {
    if (module == OSI_DLL_INVALID) {
        return "-1";
    }
    auto origin = reinterpret_cast<ProbeOrigin>(OSI_DLL_Sym(module, "orzu_utils_probe_origin"));
    std::string answer = origin != nullptr ? origin() : "no symbol";
    OSI_DLL_Close(module);
    return answer;
}

std::string open_origin(const std::string& path) { return origin_of(OSI_DLL_Open(widen(path).c_str(), 0)); }

// A current directory that holds a copy of the decoy probe under the name of
// the probe beside the utilities library, another under a name found nowhere
// else, and a file that is not a library; a second folder, named by an
// absolute path, holds copies under the name that is not beside the
// utilities and under the name of the text file beside them.
class ForeignDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(DECOY_LIBRARY, dir_.file("liborzu_utils_probe.so"));
        fs::copy_file(DECOY_LIBRARY, dir_.file("liborzu_utils_cwd_only.so"));
        write_file(dir_.file("not_a_library.so"), "plain text, no ELF header\n");
        fs::create_directory(absolute_folder());
        fs::copy_file(DECOY_LIBRARY, absolute_folder() + "/liborzu_utils_cwd_only.so");
        fs::copy_file(DECOY_LIBRARY, absolute_folder() + "/liborzu_utils_not_a_library.so");
    }

    std::string absolute_folder() const { return dir_.file("absolute"); }

    // Opens `name` in a child whose current directory is the foreign one.
    std::string open_in_child(const std::string& name, const char* library_path) {
        std::map<std::string, std::string> env;
        if (library_path != nullptr) {
            env["LD_LIBRARY_PATH"] = library_path;
        }
        ChildRun run = run_child(UTILS_CHILD, {"open", name}, env, dir_.path());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.out.empty() ? run.out : run.out.substr(0, run.out.size() - 1);
    }

    TempDir dir_;
};

struct SearchCase {
    const char* name;
    const char* library_path;  // LD_LIBRARY_PATH; nullptr: unset, "ABS": the absolute folder
    const char* expected;
};

TEST_F(ForeignDirectory, ABareNameIsFoundBesideTheUtilitiesAndNowhereElse) {
    // clang-format off
    const SearchCase cases[] = {
        {"liborzu_utils_probe.so", nullptr, "beside"},
        {"liborzu_utils_probe.so", ".", "beside"},
        {"liborzu_utils_probe.so", ":", "beside"},
        {"liborzu_utils_probe.so", "/usr/lib::/usr/local/lib", "beside"},
        {"liborzu_utils_cwd_only.so", nullptr, "-1"},
        {"liborzu_utils_cwd_only.so", "", "-1"},
        {"liborzu_utils_cwd_only.so", ".", "-1"},
        {"liborzu_utils_cwd_only.so", ":", "-1"},
        {"liborzu_utils_cwd_only.so", "/nonexistent::/also/nonexistent", "-1"},
        {"liborzu_utils_cwd_only.so", "/usr/lib::/usr/local/lib", "-1"},  // the empty entry in the middle
        {"liborzu_utils_cwd_only.so", "./", "-1"},
        {"liborzu_utils_cwd_only.so", "absolute/..", "-1"},
        {"liborzu_utils_cwd_only.so", ".:ABS", "-1"},
        {"liborzu_utils_cwd_only.so", "ABS", "-1"},  // no search path at all, absolute or not
        {"liborzu_utils_cwd_only.so", "ABS:.", "-1"},
        {"liborzu_utils_cwd_only.so", "ABS::/usr/lib", "-1"},
        {"libm.so.6", nullptr, "-1"},  // nor the system's folders
        {"libm.so.6", "/usr/lib::/usr/local/lib", "-1"},
        {"./liborzu_utils_cwd_only.so", nullptr, "decoy"},  // a path is opened as given
        {"not_a_library.so", ".", "-1"},
        {"./not_a_library.so", nullptr, "-1"},
        {"liborzu_utils_not_a_library.so", nullptr, "-1"},  // beside the utilities, but text
        {"liborzu_utils_not_a_library.so", "ABS", "-1"},    // ... and the search does not go on
        {"liborzu_no_such_library.so", nullptr, "-1"},
    };
    // clang-format on
    for (const SearchCase& c : cases) {
        std::string library_path;
        if (c.library_path != nullptr) {
            library_path = c.library_path;
            std::size_t abs = library_path.find("ABS");
            if (abs != std::string::npos) {
                library_path.replace(abs, 3, absolute_folder());
            }
        }
        SCOPED_TRACE(std::string(c.name) + " with LD_LIBRARY_PATH " + (c.library_path ? library_path : "unset"));
        EXPECT_EQ(open_in_child(c.name, c.library_path ? library_path.c_str() : nullptr), c.expected);
    }
}

// The dynamic loader's search looks in each folder's glibc-hwcaps and
// platform subfolders before the folder itself: a library in one of the
// current folder's, under a name found nowhere else, is never loaded.
TEST_F(ForeignDirectory, ABareNameIsNeverTakenFromTheCurrentFoldersSubfolders) {
    const char* const subfolders[] = {
        "glibc-hwcaps/x86-64-v4",
        "glibc-hwcaps/x86-64-v3",
        "glibc-hwcaps/x86-64-v2",
        "x86_64",
        "tls",
        "tls/x86_64",
        "x86_64/x86_64",
        "haswell",
        "avx512_1",
    };
    for (size_t i = 0; i < sizeof subfolders / sizeof *subfolders; ++i) {
        const std::string name = "liborzu_utils_in_subfolder_" + std::to_string(i) + ".so";
        fs::create_directories(dir_.file(subfolders[i]));
        fs::copy_file(DECOY_LIBRARY, dir_.file(std::string(subfolders[i]) + "/" + name));
        for (const char* library_path : {".", "", ":", "./", "/usr/lib::/usr/local/lib"}) {
            SCOPED_TRACE(std::string(subfolders[i]) + " with LD_LIBRARY_PATH \"" + library_path + "\"");
            EXPECT_EQ(open_in_child(name, library_path), "-1");
        }
        EXPECT_EQ(open_in_child("./" + std::string(subfolders[i]) + "/" + name, nullptr), "decoy");
    }
}

TEST_F(ForeignDirectory, APathWithASlashIsOpenedAsGiven) {
    EXPECT_EQ(open_origin(DECOY_LIBRARY), "decoy");
    EXPECT_EQ(open_origin(dir_.file("liborzu_utils_probe.so")), "decoy");
}

TEST_F(ForeignDirectory, APathIsConvertedFromUtf16) {
    std::string folder = dir_.file(
        "pr\xC3\xB8"
        "be \xE2\x82\xAC \xF0\x9F\x98\x80");
    fs::create_directory(folder);
    fs::copy_file(DECOY_LIBRARY, folder + "/liborzu_utils_probe.so");
    EXPECT_EQ(open_origin(folder + "/liborzu_utils_probe.so"), "decoy");
}

TEST(Loader, WhatCannotBeLoadedGivesMinusOne) {
    EXPECT_EQ(OSI_DLL_Open(nullptr, 0), OSI_DLL_INVALID);
    EXPECT_EQ(OSI_DLL_Open(u"", 0), OSI_DLL_INVALID);
    EXPECT_EQ(OSI_DLL_Open(u"/nonexistent/liborzu_utils_probe.so", 0), OSI_DLL_INVALID);
    EXPECT_EQ(OSI_DLL_Open(u"/", 0), OSI_DLL_INVALID);
    EXPECT_EQ(OSI_DLL_Open(u"liborzu_utils_probe\xD800.so", 0), OSI_DLL_INVALID);  // lone surrogate
    EXPECT_EQ(OSI_DLL_Open(u"liborzu_utils_probe.so\xDC00", 0), OSI_DLL_INVALID);
}

TEST(Loader, TheModuleHandleIsTheLoadersHandle) {
    long long module = OSI_DLL_Open(u"liborzu_utils_probe.so", 0);
    ASSERT_NE(module, OSI_DLL_INVALID);
    void* same = dlopen("liborzu_utils_probe.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(reinterpret_cast<void*>(static_cast<intptr_t>(module)), same);
    dlclose(same);
    OSI_DLL_Close(module);
}

TEST(Loader, SymbolsOfAnInvalidModuleOrNullNameAreNull) {
    long long module = OSI_DLL_Open(u"liborzu_utils_probe.so", 0);
    ASSERT_NE(module, OSI_DLL_INVALID);
    EXPECT_NE(OSI_DLL_Sym(module, "orzu_utils_probe_origin"), nullptr);
    EXPECT_EQ(OSI_DLL_Sym(module, "orzu_utils_probe_missing"), nullptr);
    EXPECT_EQ(OSI_DLL_Sym(module, nullptr), nullptr);
    EXPECT_EQ(OSI_DLL_Sym(OSI_DLL_INVALID, "orzu_utils_probe_origin"), nullptr);
    EXPECT_EQ(OSI_DLL_Sym(OSI_DLL_INVALID, nullptr), nullptr);
    OSI_DLL_Close(module);
    OSI_DLL_Close(OSI_DLL_INVALID);
}

}  // namespace

namespace {

// Symbols are remembered per thread: a lookup must still answer for the
// module asked, also once a handle has been closed and another module
// opened, which may reuse its value.
TEST(SymbolLookups, EachModuleAnswersForItselfAcrossOpensAndCloses) {
    const std::u16string decoy_path = widen(DECOY_LIBRARY);
    for (int round = 0; round < 4; ++round) {
        const bool decoy_first = round % 2 == 0;
        const long long first = OSI_DLL_Open(decoy_first ? decoy_path.c_str() : u"liborzu_utils_probe.so", 0);
        const long long second = OSI_DLL_Open(decoy_first ? u"liborzu_utils_probe.so" : decoy_path.c_str(), 0);
        ASSERT_NE(first, OSI_DLL_INVALID);
        ASSERT_NE(second, OSI_DLL_INVALID);
        for (int ask = 0; ask < 2; ++ask) {
            auto a = reinterpret_cast<ProbeOrigin>(OSI_DLL_Sym(first, "orzu_utils_probe_origin"));
            auto b = reinterpret_cast<ProbeOrigin>(OSI_DLL_Sym(second, "orzu_utils_probe_origin"));
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_STREQ(a(), decoy_first ? "decoy" : "beside");
            EXPECT_STREQ(b(), decoy_first ? "beside" : "decoy");
        }
        EXPECT_EQ(OSI_DLL_Sym(first, "no_such_symbol_anywhere"), nullptr);
        OSI_DLL_Close(second);
        OSI_DLL_Close(first);
    }
}

// The utilities reached through a link in another folder look a bare name
// up where the loader found them, the folder that $ORIGIN names for the
// libraries beside them, not where the link leads.
TEST(Loader, ALinkedUtilitiesLibraryLooksBesideTheLink) {
    TempDir linked;
    fs::create_symlink(UTILS_LIBRARY, linked.file("libvexlor_sampling_utils.so"));
    fs::copy_file(DECOY_LIBRARY, linked.file("liborzu_utils_probe.so"));
    struct Case {
        std::string utils;
        const char* expected;
    };
    const Case cases[] = {
        {UTILS_LIBRARY, "beside"},
        {linked.file("libvexlor_sampling_utils.so"), "decoy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utils);
        const ChildRun run = run_child(LOADER_VIA_PATH, {c.utils, "liborzu_utils_probe.so"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, std::string(c.expected) + "\n");
    }
}

}  // namespace
