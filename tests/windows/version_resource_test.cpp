// The version resource of each DLL and program that the project installs:
// the project's version, as numbers and as text, and the file's own name.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Splits the build's list at each '|': "a.dll|b.exe" gives two test parameters, and an empty list
// gives none.
std::vector<std::string> binaries() {
    std::vector<std::string> out;
    std::stringstream list(ORZU_VERSIONED_BINARIES);
    for (std::string path; std::getline(list, path, '|');) {
        out.push_back(path);
    }
    return out;
}

class VersionResource : public ::testing::TestWithParam<std::string> {};

// The text under the US English, UTF-16 block, or "" when it is missing.
std::wstring string_value(const std::vector<char>& data, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(data.data(), key.c_str(), &value, &length) || length == 0) {
        return L"";
    }
    // The value lies inside data and ends with a null character; the copy lets the result outlive
    // that buffer.
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST_P(VersionResource, CarriesTheProjectVersionAndTheFileName) {
    const fs::path path = fs::u8path(GetParam());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // Size 0 is how the call reports failure, so the test stops before it reads into an empty
    // buffer.
    ASSERT_NE(size, 0u) << path << " has no version resource";
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

    // Will point into data, so data must stay alive and keep its size while the fields are read.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof *fixed);
    // Major fills the high 16 bits and minor the low ones: 2.1 gives 0x00020001.
    EXPECT_EQ(fixed->dwFileVersionMS, (ORZU_VERSION_MAJOR << 16u) | ORZU_VERSION_MINOR);
    // Patch fills the high half and the fourth number must be 0: patch 3 gives 0x00030000.
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(ORZU_VERSION_PATCH) << 16u);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    // The comparison is exact: whatever does not end in a lower-case .exe must be marked as a DLL.
    EXPECT_EQ(fixed->dwFileType, path.extension() == ".exe" ? DWORD{VFT_APP} : DWORD{VFT_DLL});

    EXPECT_EQ(string_value(data, L"FileVersion"), fs::u8path(ORZU_VERSION).wstring());
    EXPECT_EQ(string_value(data, L"ProductVersion"), fs::u8path(ORZU_VERSION).wstring());
    EXPECT_EQ(string_value(data, L"OriginalFilename"), path.filename().wstring());
    EXPECT_NE(string_value(data, L"FileDescription"), L"");
}

INSTANTIATE_TEST_SUITE_P(Installed, VersionResource, ::testing::ValuesIn(binaries()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest takes only letters, digits and underscores here, and
                             // names must differ within the suite: orzu.dll becomes orzu_dll, and
                             // two paths with the same file name would clash.
                             std::string name = fs::u8path(info.param).filename().string();
                             for (char& c : name) {
                                 // isalnum is undefined for negative values other than EOF, hence
                                 // the cast.
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
