// Module loading with dlopen.
//
// A bare file name (no '/') is looked up in the folder of this library and
// nowhere else: if it is not there, nothing is loaded. It is never handed
// to dlopen's own search, which would follow LD_LIBRARY_PATH and, for an
// empty or relative entry, the current folder and its glibc-hwcaps and
// platform subfolders (x86_64/, tls/, ...), from which anyone could supply
// a library. A path with a '/' is the caller's and is opened as given.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loader_platform.h"
#include "utf_core.h"

namespace vexlor {
namespace {

bool utf8_path(const VEXLOR_WCHAR* path, std::string& out) {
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

// The absolute folder of this library, with a final '/', or empty if the
// loader cannot tell: the folder where the loader found it, links left as
// they are, which is the folder that $ORIGIN names to the libraries beside
// it, so that the modules it opens come from where those do. Found once;
// kept for the life of the process.
const std::string& own_folder() {
    static const std::string* const folder = [] {
        auto* found = new std::string;
        Dl_info info;
        if (::dladdr(reinterpret_cast<void*>(&platform_open), &info) != 0 && info.dli_fname != nullptr) {
            std::string path = info.dli_fname;
            char current[PATH_MAX];
            if (!path.empty() && path[0] != '/') {
                path = ::getcwd(current, sizeof current) != nullptr ? std::string(current) + "/" + path : "";
            }
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) {
                found->assign(path, 0, slash + 1);
            }
        }
        return found;
    }();
    return *folder;
}

long long from_handle(void* handle) {
    return handle != nullptr ? static_cast<long long>(reinterpret_cast<std::intptr_t>(handle)) : OSI_DLL_INVALID;
}

void* to_handle(long long module) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(module)); }

// dlopen with every symbol bound at once: a module that cannot be bound
// whole (a missing symbol, an allocation failure on the way) is not
// loaded, rather than ending the process at its first call. A failure for
// want of memory leaves errno ENOMEM, which the loader's message tells.
long long open_now(const std::string& file) {
    ::dlerror();
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        if (why != nullptr && std::strstr(why, std::strerror(ENOMEM)) != nullptr) {
            errno = ENOMEM;
        }
    }
    return from_handle(handle);
}

}  // namespace

long long platform_open(const VEXLOR_WCHAR* path) {
    std::string name;
    if (!utf8_path(path, name) || name.empty()) {
        return OSI_DLL_INVALID;
    }
    if (name.find('/') != std::string::npos) {
        return open_now(name);
    }
    const std::string& folder = own_folder();
    if (folder.empty()) {
        return OSI_DLL_INVALID;
    }
    return open_now(folder + name);
}

void* platform_symbol(long long module, const char* name) { return ::dlsym(to_handle(module), name); }

void platform_close(long long module) { ::dlclose(to_handle(module)); }

}  // namespace vexlor
