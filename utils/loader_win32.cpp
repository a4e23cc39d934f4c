// Module loading with LoadLibraryExW.
//
// A bare file name (no '\', '/' or ':') is looked up first in the folder of
// this DLL, then in the system's safe default folders (the application's
// folder, System32 and folders added with AddDllDirectory), never in the
// current directory or along PATH. If the file exists beside this DLL, that
// file is the answer even if it fails to load. Any other path is made full
// and loaded as given. A library loaded by its full path has its own
// dependencies looked up in its own folder first.
// The library's own status codes share names with the NT statuses.
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>

#include "loader_platform.h"

namespace vexlor {
namespace {

using WideString = std::basic_string<wchar_t>;

bool is_bare_name(const WideString& path) { return path.find_first_of(L"\\/:") == WideString::npos; }

bool file_exists(const WideString& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The module's full file name; empty if Windows cannot tell. The buffer
// grows because a path may be longer than MAX_PATH.
WideString module_file_name(HMODULE module) {
    WideString name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD capacity = static_cast<DWORD>(name.size());
        const DWORD length = ::GetModuleFileNameW(module, &name[0], capacity);
        if (length == 0) {
            return WideString();
        }
        if (length < capacity) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

// The folder of this DLL, with a final separator, or empty if Windows cannot
// tell. Resolved once; kept for the life of the process.
const WideString& own_folder() {
    static const WideString* const folder = [] {
        auto* found = new WideString;
        HMODULE self = nullptr;
        const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
        if (::GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&own_folder), &self) != 0) {
            const WideString name = module_file_name(self);
            const WideString::size_type slash = name.find_last_of(L"\\/");
            if (slash != WideString::npos) {
                found->assign(name, 0, slash + 1);
            }
        }
        return found;
    }();
    return *folder;
}

WideString full_path(const WideString& path) {
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return WideString();
    }
    WideString full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed) {
        return WideString();
    }
    full.resize(length);
    return full;
}

// A library that cannot be loaded must not stop the process with an error
// box; the thread's error mode is changed for the one call only.
long long load(const WideString& path, DWORD flags) {
    DWORD previous_mode = 0;
    const BOOL quiet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, flags);
    if (quiet) {
        ::SetThreadErrorMode(previous_mode, nullptr);
    }
    return module != nullptr ? static_cast<long long>(reinterpret_cast<std::intptr_t>(module)) : OSI_DLL_INVALID;
}

HMODULE to_module(long long module) { return reinterpret_cast<HMODULE>(static_cast<std::intptr_t>(module)); }

}  // namespace

long long platform_open(const VEXLOR_WCHAR* path) {
    const WideString name(path);
    if (name.empty()) {
        return OSI_DLL_INVALID;
    }
    if (!is_bare_name(name)) {
        const WideString full = full_path(name);
        return full.empty() ? OSI_DLL_INVALID : load(full, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    const WideString& folder = own_folder();
    if (!folder.empty()) {
        const WideString beside = folder + name;
        if (file_exists(beside)) {
            return load(beside, LOAD_WITH_ALTERED_SEARCH_PATH);
        }
    }
    return load(name, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

void* platform_symbol(long long module, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(to_module(module), name));
}

void platform_close(long long module) { ::FreeLibrary(to_module(module)); }

}  // namespace vexlor
