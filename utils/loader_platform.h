// What each platform supplies to the module entry points (loader_posix.cpp
// for dlopen; a LoadLibraryExW version goes beside it).
#ifndef VEXLOR_UTILS_LOADER_PLATFORM_H
#define VEXLOR_UTILS_LOADER_PLATFORM_H

#include "sampling_utils.h"

namespace vexlor {

// Loads the library named by a non-null wide path; OSI_DLL_INVALID if it
// cannot be loaded.
long long platform_open(const ORZU_WCHAR* path);
// module is a handle of platform_open other than OSI_DLL_INVALID; name is
// not null.
void* platform_symbol(long long module, const char* name);
void platform_close(long long module);

}  // namespace vexlor

#endif  // VEXLOR_UTILS_LOADER_PLATFORM_H
