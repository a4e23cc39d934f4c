// Shared libraries opened by path for the tests that call a plug-in's or
// the picker's entry points directly: dlopen on POSIX, LoadLibraryExW on
// Windows (the library's own folder first for its dependencies).
#ifndef ORZU_TESTS_SUPPORT_TEST_MODULE_H
#define ORZU_TESTS_SUPPORT_TEST_MODULE_H

#include <string>

#if defined(_WIN32)
#ifndef WIN32_NO_STATUS
#define WIN32_NO_STATUS
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#else
#include <dlfcn.h>
#endif

namespace test_module {

// The file name of a shared library that the build names `stem`:
// "libevdb_core.so" or "evdb_core.dll" for "evdb_core".
inline std::string file_name(const std::string& stem) {
#if defined(_WIN32)
    return stem + ".dll";
#else
    return "lib" + stem + ".so";
#endif
}

// Null when the library cannot be loaded; `path` is UTF-8.
inline void* open(const std::string& path) {
#if defined(_WIN32)
    const std::wstring wide = std::filesystem::u8path(path).wstring();
    return reinterpret_cast<void*>(LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
#else
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

inline void* symbol(void* module, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

inline void close(void* module) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

// Why the last open failed.
inline std::string error() {
#if defined(_WIN32)
    return "Windows error " + std::to_string(GetLastError());
#else
    const char* text = dlerror();
    return text != nullptr ? text : "";
#endif
}

}  // namespace test_module

#endif  // ORZU_TESTS_SUPPORT_TEST_MODULE_H
