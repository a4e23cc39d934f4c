// Module loading with dlopen.
//
// A bare file name (no '/') is looked up first in the folder of this
// library, then by dlopen's standard search. If the file exists beside this
// library, that file is the answer even if it fails to load. The standard
// search would also look in folders relative to the current directory when
// LD_LIBRARY_PATH holds an empty, "." or other relative entry; a bare name
// that such an entry would supply first is refused instead, so the current
// directory never provides a library.
#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loader_platform.h"
#include "utf_core.h"

namespace vexlor {
namespace {

bool utf8_path(const ORZU_WCHAR* path, std::string& out) {
    std::size_t length = 0;
    while (path[length] != 0) {
        ++length;
    }
    out.resize(length * 3 + 1);
    Transcoded result = utf16_to_utf8(path, &out[0], out.size());
    if (result.status != 0) {
        return false;
    }
    out.resize(result.length);
    return true;
}

bool file_exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The absolute folder of this library, with a final '/', or empty if the
// loader cannot tell. Resolved once; kept for the life of the process.
const std::string& own_folder() {
    static const std::string* const folder = [] {
        auto* found = new std::string;
        Dl_info info;
        if (::dladdr(reinterpret_cast<void*>(&platform_open), &info) != 0 && info.dli_fname != nullptr) {
            char resolved[PATH_MAX];
            if (::realpath(info.dli_fname, resolved) != nullptr) {
                const char* slash = std::strrchr(resolved, '/');
                if (slash != nullptr) {
                    found->assign(resolved, std::size_t(slash - resolved) + 1);
                }
            }
        }
        return found;
    }();
    return *folder;
}

// Whether the first LD_LIBRARY_PATH entry that holds name is relative to the
// current directory. The dynamic loader separates entries by ':' or ';'.
bool search_path_would_use_relative_folder(const std::string& name) {
    const char* list = std::getenv("LD_LIBRARY_PATH");
    if (list == nullptr || *list == '\0') {
        return false;
    }
    const char* entry = list;
    for (;;) {
        std::size_t length = std::strcspn(entry, ":;");
        std::string folder(entry, length);
        bool relative = folder.empty() || folder[0] != '/';
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (file_exists(candidate)) {
            return relative;
        }
        if (entry[length] == '\0') {
            return false;
        }
        entry += length + 1;
    }
}

long long from_handle(void* handle) {
    return handle != nullptr ? static_cast<long long>(reinterpret_cast<std::intptr_t>(handle)) : OSI_DLL_INVALID;
}

void* to_handle(long long module) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(module)); }

}  // namespace

long long platform_open(const ORZU_WCHAR* path) {
    std::string name;
    if (!utf8_path(path, name) || name.empty()) {
        return OSI_DLL_INVALID;
    }
    constexpr int mode = RTLD_NOW | RTLD_LOCAL;
    if (name.find('/') != std::string::npos) {
        return from_handle(::dlopen(name.c_str(), mode));
    }
    const std::string& folder = own_folder();
    if (!folder.empty()) {
        std::string beside = folder + name;
        if (file_exists(beside)) {
            return from_handle(::dlopen(beside.c_str(), mode));
        }
    }
    if (search_path_would_use_relative_folder(name)) {
        return OSI_DLL_INVALID;
    }
    return from_handle(::dlopen(name.c_str(), mode));
}

void* platform_symbol(long long module, const char* name) { return ::dlsym(to_handle(module), name); }

void platform_close(long long module) { ::dlclose(to_handle(module)); }

}  // namespace vexlor
