// The library with the real utilities library, a picker library and a
// plug-in library, all loaded from one folder of their own.
#if defined(_WIN32)
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <gtest/gtest.h>

#include <string>

#include "orzu.h"
#include "stderr_capture.h"
#include "wide.h"

namespace {

// The copies of the libraries that sit beside the probe picker.
const std::string kFolder = ORZU_E2E_FOLDER;

// Loading the library by its path, and the platform's export name of
// ORZU_free_pmu_list. On Windows the library's own dependencies are looked
// up in its folder first, as its run path makes them on Linux.
#if defined(_WIN32)
const char* const kLibrary = "/orzu.dll";
// ORZU_free_pmu_list is looked up by its decorated C++ name, which encodes the parameter types and
// 64-bit pointers. Changing the signature changes the name, and the lookup then fails.
const char* const kFreePmuList = "?ORZU_free_pmu_list@@YAHPEAXPEAUA_PMU@@PEAI@Z";
void* load_library(const std::string& path) {
    char full[MAX_PATH];
    // The altered search path needs an absolute path with backslashes, which this call produces.
    // It returns 0 on failure and the required size when the buffer is too small, so a result of
    // MAX_PATH or more means that nothing usable was written.
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        return nullptr;
    }
    return reinterpret_cast<void*>(LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}
void* library_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void unload_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
std::string load_error() { return "error " + std::to_string(GetLastError()); }
#else
const char* const kLibrary = "/liborzu.so";
const char* const kFreePmuList = "_Z18ORZU_free_pmu_listPvP5A_PMUPj";
// RTLD_NOW resolves every undefined function during the load, so a missing one fails here and not
// in the middle of a test. RTLD_LOCAL keeps the library's symbols from serving libraries loaded
// later.
void* load_library(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* library_symbol(void* library, const char* name) { return dlsym(library, name); }
void unload_library(void* library) { dlclose(library); }
// Call this only right after a failure: dlerror forgets its message once read and returns null
// when none is pending, which a std::string cannot be built from.
std::string load_error() { return dlerror(); }
#endif

// Loads the library afresh for each test and reaches its functions only through looked-up
// pointers. The ORZU declarations are used inside decltype alone, which gives the pointer types
// without needing the functions at link time.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = load_library(kFolder + kLibrary);
        // A fatal failure here skips the test body, but TearDown still runs and finds the null
        // library.
        ASSERT_NE(library, nullptr) << load_error();
        open = sym<decltype(&ORZU_open)>("ORZU_open");
        close = sym<decltype(&ORZU_close)>("ORZU_close");
        set_environment = sym<decltype(&ORZU_set_platform_environment)>("ORZU_set_platform_environment");
        exists = sym<decltype(&ORZU_check_event_exists)>("ORZU_check_event_exists");
        pmu_list = sym<decltype(&ORZU_get_pmu_list)>("ORZU_get_pmu_list");
        free_pmu_list = sym<int (*)(void*, A_PMU*, unsigned*)>(kFreePmuList);
    }
    void TearDown() override {
        // Null after a failed load, or when a test has already unloaded the library itself.
        if (library != nullptr) {
            unload_library(library);
        }
    }
    template <typename Fn>
    Fn sym(const char* name) {
        void* address = library_symbol(library, name);
        // ASSERT_NE cannot be used in a function that returns a value. The nonfatal check also
        // lets SetUp go on to report every other missing name.
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Fn>(address);
    }

    void* library = nullptr;
    decltype(&ORZU_open) open = nullptr;
    decltype(&ORZU_close) close = nullptr;
    decltype(&ORZU_set_platform_environment) set_environment = nullptr;
    decltype(&ORZU_check_event_exists) exists = nullptr;
    decltype(&ORZU_get_pmu_list) pmu_list = nullptr;
    int (*free_pmu_list)(void*, A_PMU*, unsigned*) = nullptr;
};

TEST_F(EndToEndTest, LoadsThePickerAndPluginsBesideTheUtilities) {
    void* handle = nullptr;
    ASSERT_EQ(open(&handle), STATUS_OK);
    PLATFORM_ENVIRONMENT environment{0, 0, 0x50654, 0, 8};
    ASSERT_EQ(set_environment(handle, &environment, ORZU_T("probe")), STATUS_OK);
    EXPECT_EQ(exists(handle, ORZU_T("CYCLES:umask=1")), STATUS_OK);
    EXPECT_EQ(exists(handle, ORZU_T("BRANCHES")), 1);

    // One slot more than the two expected entries: the third starts zeroed, and its name must
    // still be null after the call.
    A_PMU list[3] = {};
    unsigned count = 3;
    ASSERT_EQ(pmu_list(handle, list, &count), STATUS_OK);
    const char* names[] = {"probe_core", "probe_uncore"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(list[i].name, nullptr);
        EXPECT_STREQ(list[i].name, names[i]);
        EXPECT_EQ(list[i].general_counters, 8u);
        EXPECT_EQ(list[i].fixed_counters, 3u);
        EXPECT_EQ(list[i].unit_count, 1u);
    }
    EXPECT_EQ(list[2].name, nullptr);
    // The list is released without a handle and before close; the null name afterwards shows that
    // the entry was reset.
    EXPECT_EQ(free_pmu_list(nullptr, list, &count), STATUS_OK);
    EXPECT_EQ(list[0].name, nullptr);
    EXPECT_EQ(close(handle), STATUS_OK);
}

TEST_F(EndToEndTest, OptionalPluginThatCannotLoadLeavesItsDeviceUnloaded) {
    void* handle = nullptr;
    ASSERT_EQ(open(&handle), STATUS_OK);
    PLATFORM_ENVIRONMENT environment{0, 0, 0xAB5E, 0, 8};
    ASSERT_EQ(set_environment(handle, &environment, nullptr), STATUS_OK);
    EXPECT_EQ(exists(handle, ORZU_T("CYCLES")), STATUS_OK);
    // The same query answers 1 in the test above, where the event's absence could be established;
    // here the error status keeps the two situations apart.
    EXPECT_EQ(exists(handle, ORZU_T("BRANCHES")), STATUS_INVALID_HANDLE);

    A_PMU list[2] = {};
    unsigned count = 2;
    // The call reports an error yet still fills the first entry, so the partial list has to be
    // released like a complete one.
    EXPECT_EQ(pmu_list(handle, list, &count), STATUS_INVALID_HANDLE);
    EXPECT_STREQ(list[0].name, "probe_core");
    EXPECT_EQ(list[1].name, nullptr);
    EXPECT_EQ(free_pmu_list(nullptr, list, &count), STATUS_OK);
    EXPECT_EQ(close(handle), STATUS_OK);
}

#if defined(_WIN32)
// -z nodelete does this on Linux.
TEST_F(EndToEndTest, TheUtilitiesStayLoadedWhenTheLibraryIsUnloaded) {
    unload_library(library);
    // Keeps TearDown from unloading the same handle a second time.
    library = nullptr;
    // GetModuleHandleW does not raise a module's reference count, so these checks do not
    // themselves keep either library loaded.
    EXPECT_EQ(GetModuleHandleW(L"orzu.dll"), nullptr);
    EXPECT_NE(GetModuleHandleW(L"vexlor_sampling_utils_2.1.dll"), nullptr);
}
#endif

TEST_F(EndToEndTest, UnsupportedProcessorIsReported) {
    void* handle = nullptr;
    ASSERT_EQ(open(&handle), STATUS_OK);
    PLATFORM_ENVIRONMENT environment{0, 0, 0xBAD, 0, 8};
    {
        StderrCapture capture;
        EXPECT_EQ(set_environment(handle, &environment, nullptr), STATUS_UNSUPPORTED_PLATFORM);
        EXPECT_EQ(capture.text(), "Error: Platform Picker - Unsupported Architecture\n");
    }
    // Rejecting the processor does not close the handle, so the caller still has to.
    EXPECT_EQ(close(handle), STATUS_OK);
}

}  // namespace
