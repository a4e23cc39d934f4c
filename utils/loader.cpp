// The module entry points: argument refusals here, loading in the platform
// part. Nothing may throw back into a C caller.
#include "loader_platform.h"
#include "sampling_utils.h"

extern "C" {

long long OSI_DLL_Open(const ORZU_WCHAR* path, int /*flags: reserved, always 0*/) {
    if (path == nullptr) {
        return OSI_DLL_INVALID;
    }
    try {
        return vexlor::platform_open(path);
    } catch (...) {
        return OSI_DLL_INVALID;  // out of memory while building the path
    }
}

void* OSI_DLL_Sym(long long module, const char* name) {
    if (module == OSI_DLL_INVALID || module == 0 || name == nullptr) {
        return nullptr;
    }
    return vexlor::platform_symbol(module, name);
}

void OSI_DLL_Close(long long module) {
    if (module == OSI_DLL_INVALID || module == 0) {
        return;
    }
    vexlor::platform_close(module);
}

}  // extern "C"
