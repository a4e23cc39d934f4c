// Strings of the library's wide character type ORZU_WCHAR: char16_t on
// Linux, wchar_t (16 bits) on Windows; orzu.h gives ORZU_T for literals.
#ifndef ORZU_TESTS_WIDE_H
#define ORZU_TESTS_WIDE_H

#include <string>

#include "orzu.h"

using WideString = std::basic_string<ORZU_WCHAR>;

#endif  // ORZU_TESTS_WIDE_H
