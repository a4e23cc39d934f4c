// The C library's own conversion with a "C" locale object, in place of
// std::from_chars, whose libstdc++ code links libm (fesetround) into every
// module that parses a double, and of std::strtod, which reads the
// process's locale.
#include "c_number.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <locale.h>
#endif

namespace orzu {
namespace {

#ifdef _WIN32
_locale_t c_locale() {
    static const _locale_t locale = _create_locale(LC_NUMERIC, "C");
    return locale;
}
#else
// glibc answers "C" with its built-in locale object, allocating nothing.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}
#endif

}  // namespace

double strtod_c(const char* text, char** end) {
#ifdef _WIN32
    return _strtod_l(text, end, c_locale());
#else
    return strtod_l(text, end, c_locale());
#endif
}

bool parse_double(const char* first, const char* last, double& value) {
    // The numbers of the files are a few characters long: copied on the
    // stack to end them, on the heap past that.
    constexpr size_t kShort = 64;
    const size_t length = static_cast<size_t>(last - first);
    char buffer[kShort];
    std::string text;
    const char* start = buffer;
    if (length < kShort) {
        std::char_traits<char>::copy(buffer, first, length);
        buffer[length] = '\0';
    } else {
        text.assign(first, length);
        start = text.c_str();
    }
    char* end = nullptr;
    errno = 0;
    const double parsed = strtod_c(start, &end);
    if (length == 0 || end != start + length || std::isinf(parsed) || (parsed == 0 && errno == ERANGE)) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace orzu
