// Module loading on Windows: where a bare name is looked up, how a path is
// loaded, and every way to fail. The program runs beside a copy of the real
// utilities DLL and a probe library that reports where it came from.
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sampling_utils.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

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

std::string open_origin(const std::wstring& path) { return origin_of(OSI_DLL_Open(path.c_str(), 0)); }

// The folder of this program, where the probes were built.
fs::path program_folder() {
    std::wstring name(MAX_PATH, L'\0');
    name.resize(GetModuleFileNameW(nullptr, &name[0], static_cast<DWORD>(name.size())));
    return fs::path(name).parent_path();
}

const fs::path kDecoy = program_folder() / "decoy" / "orzu_utils_probe.dll";
const fs::path kDependent = program_folder() / "dependent" / "orzu_windows_dependent.dll";

void write_text(const fs::path& file) { std::ofstream(file) << "plain text, no PE header\n"; }

// A current directory that holds copies of the decoy probe under the name of
// the probe beside the utilities and under a name found nowhere else, and a
// text file with a library's name; a folder on PATH holds another copy
// under the name found only in the current directory.
class ForeignDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::u8path(temp_.path());
        fs::create_directories(folder_ / "on_path");
        fs::copy_file(kDecoy, folder_ / "orzu_utils_probe.dll");
        fs::copy_file(kDecoy, folder_ / "orzu_utils_cwd_only.dll");
        fs::copy_file(kDecoy, folder_ / "on_path" / "orzu_utils_cwd_only.dll");
        write_text(folder_ / "not_a_library.dll");
        saved_directory_ = fs::current_path();
        fs::current_path(folder_);
        const DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
        saved_path_.resize(length);
        GetEnvironmentVariableW(L"PATH", &saved_path_[0], length);
        saved_path_.resize(length > 0 ? length - 1 : 0);
        const std::wstring path = L".;" + (folder_ / "on_path").wstring() + L";" + saved_path_;
        SetEnvironmentVariableW(L"PATH", path.c_str());
    }

    void TearDown() override {
        SetEnvironmentVariableW(L"PATH", saved_path_.c_str());
        fs::current_path(saved_directory_);
    }

    TempDir temp_{"orzu_loader_"};
    fs::path folder_;
    fs::path saved_directory_;
    std::wstring saved_path_;
};

struct SearchCase {
    const wchar_t* name;
    const char* expected;
};

TEST_F(ForeignDirectory, ABareNameIsFoundBesideTheUtilitiesThenInSystemFoldersButNeverInTheCurrentDirectoryOrOnPath) {
    // clang-format off
    const SearchCase cases[] = {
        {L"orzu_utils_probe.dll", "beside"},
        {L"ORZU_UTILS_PROBE.DLL", "beside"},         // file names ignore case
        {L"orzu_utils_cwd_only.dll", "-1"},          // in the current directory and on PATH only
        {L"kernel32.dll", "no symbol"},              // System32
        {L"not_a_library.dll", "-1"},
        {L"orzu_utils_not_a_library.dll", "-1"},     // beside the utilities, but text
        {L"orzu_no_such_library.dll", "-1"},
        {L".\\orzu_utils_cwd_only.dll", "decoy"},    // a path is loaded as given
        {L"./orzu_utils_cwd_only.dll", "decoy"},
        {L"on_path\\orzu_utils_cwd_only.dll", "decoy"},
        {L".\\not_a_library.dll", "-1"},
    };
    // clang-format on
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(fs::path(c.name).string());
        EXPECT_EQ(open_origin(c.name), c.expected);
    }
}

TEST_F(ForeignDirectory, AFullPathIsLoadedAsGiven) {
    EXPECT_EQ(open_origin(kDecoy.wstring()), "decoy");
    EXPECT_EQ(open_origin((folder_ / "orzu_utils_probe.dll").wstring()), "decoy");
    EXPECT_EQ(open_origin(kDecoy.generic_wstring()), "decoy");  // forward slashes
}

TEST_F(ForeignDirectory, APathWithCharactersOutsideAsciiIsLoaded) {
    const fs::path folder = folder_ / L"pr\u00F8be \u20AC \U0001F600";
    fs::create_directory(folder);
    fs::copy_file(kDecoy, folder / "orzu_utils_probe.dll");
    EXPECT_EQ(open_origin((folder / "orzu_utils_probe.dll").wstring()), "decoy");
}

TEST(Loader, ALibraryLoadedByItsPathFindsItsDependenciesInItsOwnFolder) {
    EXPECT_EQ(open_origin(kDependent.wstring()), "beside its dependent");
}

TEST(Loader, WhatCannotBeLoadedGivesMinusOne) {
    EXPECT_EQ(OSI_DLL_Open(nullptr, 0), OSI_DLL_INVALID);
    EXPECT_EQ(OSI_DLL_Open(L"", 0), OSI_DLL_INVALID);
    EXPECT_EQ(OSI_DLL_Open(L"C:\\nonexistent\\orzu_utils_probe.dll", 0), OSI_DLL_INVALID);
    EXPECT_EQ(OSI_DLL_Open(L"C:\\", 0), OSI_DLL_INVALID);
    EXPECT_EQ(OSI_DLL_Open(L"orzu_utils_probe\xD800.dll", 0), OSI_DLL_INVALID);  // lone surrogate
}

TEST(Loader, TheModuleHandleIsTheLoadersHandle) {
    const long long module = OSI_DLL_Open(L"orzu_utils_probe.dll", 0);
    ASSERT_NE(module, OSI_DLL_INVALID);
    EXPECT_EQ(reinterpret_cast<HMODULE>(static_cast<intptr_t>(module)), GetModuleHandleW(L"orzu_utils_probe.dll"));
    OSI_DLL_Close(module);
    EXPECT_EQ(GetModuleHandleW(L"orzu_utils_probe.dll"), nullptr);
}

TEST(Loader, SymbolsOfAnInvalidModuleOrNullNameAreNull) {
    const long long module = OSI_DLL_Open(L"orzu_utils_probe.dll", 0);
    ASSERT_NE(module, OSI_DLL_INVALID);
    EXPECT_NE(OSI_DLL_Sym(module, "orzu_utils_probe_origin"), nullptr);
    EXPECT_EQ(OSI_DLL_Sym(module, "orzu_utils_probe_missing"), nullptr);
    EXPECT_EQ(OSI_DLL_Sym(module, nullptr), nullptr);
    EXPECT_EQ(OSI_DLL_Sym(OSI_DLL_INVALID, "orzu_utils_probe_origin"), nullptr);
    OSI_DLL_Close(module);
    OSI_DLL_Close(OSI_DLL_INVALID);
}

}  // namespace
