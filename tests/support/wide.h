// Literals and strings of the library's wide character type ORZU_WCHAR:
// char16_t on Linux, wchar_t (16 bits) on Windows.
#ifndef ORZU_TESTS_WIDE_H
#define ORZU_TESTS_WIDE_H

#include <string>

#include "orzu.h"

#if defined(_WIN32)
#define ORZU_T(text) L##text
#else
#define ORZU_T(text) u##text
#endif

using WideString = std::basic_string<ORZU_WCHAR>;

#endif  // ORZU_TESTS_WIDE_H
