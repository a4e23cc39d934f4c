// What each platform supplies to the module entry points: loader_posix.cpp
// with dlopen, loader_win32.cpp with LoadLibraryExW. Neither ever takes a
// library from the current folder. A path is loaded as given; a bare file
// name is looked up in the utilities library's own folder, then on Windows
// in the system's safe folders (System32 and the like). On POSIX a bare
// name not found there loads nothing: dlopen's own search follows
// LD_LIBRARY_PATH, whose relative entries name the current folder and its
// subfolders.
#ifndef VEXLOR_UTILS_LOADER_PLATFORM_H
#define VEXLOR_UTILS_LOADER_PLATFORM_H

#include "sampling_utils.h"

namespace vexlor {

// Loads the library named by a non-null wide path; OSI_DLL_INVALID if it
// cannot be loaded.
long long platform_open(const VEXLOR_WCHAR* path);
// module is a handle of platform_open other than OSI_DLL_INVALID; name is
// not null.
void* platform_symbol(long long module, const char* name);
void platform_close(long long module);

}  // namespace vexlor

#endif  // VEXLOR_UTILS_LOADER_PLATFORM_H
