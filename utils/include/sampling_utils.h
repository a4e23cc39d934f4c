/*
 * The sampling utilities library (libvexlor_sampling_utils.so,
 * vexlor_sampling_utils_2.1.dll): logging, module loading and UTF-8/UTF-16
 * conversion. The main library imports these seven entry points.
 */
#ifndef VEXLOR_SAMPLING_UTILS_H
#define VEXLOR_SAMPLING_UTILS_H

/* UTF-16 text: the library's ORZU_WCHAR, stated here too, so that the
 * utilities need none of the library's headers. */
#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t VEXLOR_WCHAR;
#else
#ifndef __cplusplus
#include <uchar.h>
#endif
typedef char16_t VEXLOR_WCHAR;
#endif

#if defined(_WIN32)
#if defined(VEXLOR_BUILDING_UTILS)
#define VEXLOR_API __declspec(dllexport)
#else
#define VEXLOR_API __declspec(dllimport)
#endif
#else
#define VEXLOR_API __attribute__((visibility("default")))
#endif

/* Category masks of the main library's log lines. */
#define LOG_MASK_TRACE 0x10080000u
#define LOG_MASK_FAILURE 0x82000000u

/* Statuses of the conversions (0 is success), the numbers of the library's
 * statuses of the same meaning. */
#define VEXLOR_STATUS_NULL_INPUT 63   /* null input or output pointer (STATUS_INVALID_ARGUMENT) */
#define VEXLOR_STATUS_BAD_ENCODING 84 /* invalid UTF-8 or a lone surrogate */
#define VEXLOR_STATUS_TOO_SMALL 103   /* the answer does not fit the capacity (STATUS_BUFFER_TOO_SMALL) */
#define VEXLOR_STATUS_NO_MEMORY 26    /* an allocating form could not allocate (STATUS_NO_MEMORY) */

/* Module handle of OSI_DLL_Open for a library that cannot be loaded. */
#define OSI_DLL_INVALID (-1LL)

#ifdef __cplusplus
extern "C" {
#endif

/* Writes one printf-style line ("%I64u" is a 64-bit unsigned) if mask is enabled. */
VEXLOR_API void LOGIT_A(unsigned int mask, const char* format, ...);
/* Loads a library; a bare file name is looked up beside the utilities first. -1: not loadable. */
VEXLOR_API long long OSI_DLL_Open(const VEXLOR_WCHAR* path, int flags);
/* The address of an entry point of a loaded library, or null. */
VEXLOR_API void* OSI_DLL_Sym(long long module, const char* name);
VEXLOR_API void OSI_DLL_Close(long long module);
/* Converts into out, whose capacity in wide characters (NUL included) is *capacity. 0: success. */
VEXLOR_API int utf8_to_wcs(const char* in, VEXLOR_WCHAR* out, unsigned int* capacity);
/* Allocating forms: on 0, *out holds a malloc'ed NUL-terminated copy. */
VEXLOR_API int utf8_to_wcs_malloced(const char* in, VEXLOR_WCHAR** out);
VEXLOR_API int wcs_to_utf8_malloced(const VEXLOR_WCHAR* in, char** out);

#ifdef __cplusplus
}
#endif

#endif /* VEXLOR_SAMPLING_UTILS_H */
