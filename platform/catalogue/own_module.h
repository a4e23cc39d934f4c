// The file of the shared library (DLL on Windows) that holds a given
// address, so that a library finds its neighbours and its event files
// relative to itself, never through the current folder or a search path.
// Paths are UTF-8; on Windows they come from the wide module file name, so
// that folder names of any script survive the round trip.
#ifndef ORZU_PLATFORM_OWN_MODULE_H
#define ORZU_PLATFORM_OWN_MODULE_H

#include <algorithm>
#include <string>

#include "file_path.h"

#if defined(_WIN32)
// The library's status codes share names with the NT statuses.
#ifndef WIN32_NO_STATUS
#define WIN32_NO_STATUS
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orzu::evdb {

// The full path of the module that holds `address`; empty when the system
// cannot tell.
inline std::string module_path_of(const void* address) {
#if defined(_WIN32)
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module) == 0) {
        return {};
    }
    // A path may be longer than MAX_PATH: the buffer grows until it fits.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD capacity = static_cast<DWORD>(name.size());
        const DWORD length = GetModuleFileNameW(module, &name[0], capacity);
        if (length == 0) {
            return {};
        }
        if (length < capacity) {
            name.resize(length);
            return utf8_path(name);
        }
        name.resize(name.size() * 2);
    }
#else
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
#endif
}

// The folder part of a module path, without the final separator; "" when
// the path names no folder.
inline std::string folder_of(const std::string& path) {
    const auto slash = std::find_if(path.rbegin(), path.rend(), is_separator);
    return slash == path.rend() ? std::string{} : std::string(path.begin(), slash.base() - 1);
}

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_OWN_MODULE_H
