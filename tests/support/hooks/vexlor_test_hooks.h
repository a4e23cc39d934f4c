// The test build of the utilities DLL, for Windows, where a test program
// cannot replace a DLL's entry points by defining them itself. It has the
// real DLL's file name and sits beside the test programs, whose folder
// Windows searches first, so the main library binds to it. Each of its seven
// entry points calls the hook that the test program installed, or the real
// code compiled into it when there is none.
#ifndef VEXLOR_TEST_HOOKS_H
#define VEXLOR_TEST_HOOKS_H

#include <cstdarg>

#include "sampling_utils.h"

#if defined(VEXLOR_BUILDING_TEST_HOOKS)
#define VEXLOR_TEST_API __declspec(dllexport)
#else
#define VEXLOR_TEST_API __declspec(dllimport)
#endif

extern "C" {

// One hook per entry point; null runs the real code. LOGIT_A's hook gets
// the arguments as a va_list.
struct VexlorTestHooks {
    void (*logit_a)(unsigned int mask, const char* format, std::va_list args);
    decltype(&OSI_DLL_Open) osi_dll_open;
    decltype(&OSI_DLL_Sym) osi_dll_sym;
    decltype(&OSI_DLL_Close) osi_dll_close;
    decltype(&utf8_to_wcs) utf8_to_wcs;
    decltype(&utf8_to_wcs_malloced) utf8_to_wcs_malloced;
    decltype(&wcs_to_utf8_malloced) wcs_to_utf8_malloced;
};

// Replaces every hook; null hooks restore the real code throughout.
VEXLOR_TEST_API void vexlor_test_install_hooks(const VexlorTestHooks* hooks);

// The real code of the entry points, for hooks that pass calls on.
VEXLOR_TEST_API decltype(OSI_DLL_Open) vexlor_real_OSI_DLL_Open;
VEXLOR_TEST_API decltype(OSI_DLL_Sym) vexlor_real_OSI_DLL_Sym;
VEXLOR_TEST_API decltype(OSI_DLL_Close) vexlor_real_OSI_DLL_Close;
VEXLOR_TEST_API decltype(utf8_to_wcs) vexlor_real_utf8_to_wcs;
VEXLOR_TEST_API decltype(utf8_to_wcs_malloced) vexlor_real_utf8_to_wcs_malloced;
VEXLOR_TEST_API decltype(wcs_to_utf8_malloced) vexlor_real_wcs_to_utf8_malloced;

}  // extern "C"

#endif  // VEXLOR_TEST_HOOKS_H
