// A caller of the two C++ operations as Microsoft's compiler names them,
// linked against orzu.lib, and the same names looked up in the DLL.
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "orzu.h"

// Code from Microsoft's compiler refers to the two declarations of orzu.h
// by their Microsoft names: a call goes to the import library's thunk, and
// __declspec(dllimport) reads the import address slot "__imp_" + name. The
// assembler takes such names in quotes; these stubs pass the program's calls
// to the thunks and keep the slots' addresses.
__asm__(
    ".text\n"
    ".globl msvc_get_version\n"
    "msvc_get_version:\n"
    "    jmp \"?ORZU_get_version@@YAHPEAI0@Z\"\n"
    ".globl msvc_free_pmu_list\n"
    "msvc_free_pmu_list:\n"
    "    jmp \"?ORZU_free_pmu_list@@YAHPEAXPEAUA_PMU@@PEAI@Z\"\n"
    ".section .rdata,\"dr\"\n"
    ".p2align 3\n"
    ".globl msvc_get_version_slot\n"
    "msvc_get_version_slot:\n"
    "    .quad \"__imp_?ORZU_get_version@@YAHPEAI0@Z\"\n"
    ".globl msvc_free_pmu_list_slot\n"
    "msvc_free_pmu_list_slot:\n"
    "    .quad \"__imp_?ORZU_free_pmu_list@@YAHPEAXPEAUA_PMU@@PEAI@Z\"\n"
    ".text\n");

using VersionFn = int (*)(unsigned int* major, unsigned int* minor);
using FreePmuListFn = int (*)(void* handle, A_PMU* list, unsigned int* count);

extern "C" {
int msvc_get_version(unsigned int* major, unsigned int* minor);
int msvc_free_pmu_list(void* handle, A_PMU* list, unsigned int* count);
extern VersionFn const* const msvc_get_version_slot;
extern FreePmuListFn const* const msvc_free_pmu_list_slot;
}

namespace {

constexpr const char* kGetVersion = "?ORZU_get_version@@YAHPEAI0@Z";
constexpr const char* kFreePmuList = "?ORZU_free_pmu_list@@YAHPEAXPEAUA_PMU@@PEAI@Z";

void expect_version(VersionFn get_version) {
    unsigned int major = 0;
    unsigned int minor = 7;
    EXPECT_EQ(get_version(&major, &minor), STATUS_OK);
    EXPECT_EQ(major, 2u);
    EXPECT_EQ(minor, 0u);
}

void expect_names_released(FreePmuListFn free_pmu_list) {
    A_PMU list[2] = {};
    list[0].name = static_cast<char*>(std::malloc(8));
    list[1].name = static_cast<char*>(std::malloc(8));
    unsigned int count = 2;
    EXPECT_EQ(free_pmu_list(nullptr, list, &count), STATUS_OK);
    EXPECT_EQ(list[0].name, nullptr);
    EXPECT_EQ(list[1].name, nullptr);
}

TEST(MicrosoftNames, BindThroughTheImportLibrary) {
    expect_version(&msvc_get_version);
    expect_names_released(&msvc_free_pmu_list);
    expect_version(*msvc_get_version_slot);
    expect_names_released(*msvc_free_pmu_list_slot);
}

TEST(MicrosoftNames, AreTheNamesInTheDll) {
    HMODULE library = GetModuleHandleW(L"orzu.dll");
    ASSERT_NE(library, nullptr);
    auto get_version = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(GetProcAddress(library, kGetVersion)));
    auto free_pmu_list =
        reinterpret_cast<FreePmuListFn>(reinterpret_cast<void*>(GetProcAddress(library, kFreePmuList)));
    ASSERT_NE(get_version, nullptr);
    ASSERT_NE(free_pmu_list, nullptr);
    expect_version(get_version);
    expect_names_released(free_pmu_list);
    EXPECT_EQ(GetProcAddress(library, "_Z16ORZU_get_versionPjS_"), nullptr);
    EXPECT_EQ(GetProcAddress(library, "ORZU_get_version"), nullptr);
}

}  // namespace
