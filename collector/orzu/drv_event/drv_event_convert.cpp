// Number conversions with fixed widths. The C library's strtoul and atoi
// take their widths from long and int, which differ between platforms, so
// the module carries its own.
#include <cstdint>
#include <limits>

#include "drv_event_internal.h"

namespace orzu::drv {

namespace {

int digit_value(unsigned char c, unsigned base) {
    unsigned d;
    if (c >= '0' && c <= '9') {
        d = c - '0';
    } else if (c >= 'a' && c <= 'z') {
        d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'Z') {
        d = c - 'A' + 10;
    } else {
        return -1;
    }
    return d < base ? static_cast<int>(d) : -1;
}

const char* skip_space(const char* s) {
    while (is_c_space(static_cast<unsigned char>(*s))) {
        ++s;
    }
    return s;
}

// Optional sign; reports whether it was "-".
const char* skip_sign(const char* s, bool* negative) {
    *negative = (*s == '-');
    return (*s == '-' || *s == '+') ? s + 1 : s;
}

// Accumulates digits of `base` into U; reports whether the magnitude
// exceeded U.
template <typename U>
U magnitude(const char* s, unsigned base, bool* overflow) {
    constexpr U kMax = std::numeric_limits<U>::max();
    U value = 0;
    *overflow = false;
    for (int d; (d = digit_value(static_cast<unsigned char>(*s), base)) >= 0; ++s) {
        const U digit = static_cast<U>(d);
        if (*overflow || value > (kMax - digit) / base) {
            *overflow = true;
        } else {
            value = value * base + digit;
        }
    }
    return value;
}

// strtoul-style unsigned conversion saturating at U's maximum.
template <typename U>
U to_unsigned(const char* s, unsigned base) {
    bool negative;
    s = skip_sign(skip_space(s), &negative);
    // "0x" not followed by a digit yields 0 whether or not it is skipped.
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
    }
    bool overflow;
    const U value = magnitude<U>(s, base, &overflow);
    if (overflow) {
        return std::numeric_limits<U>::max();
    }
    return negative ? static_cast<U>(U{0} - value) : value;
}

}  // namespace

uint32_t hex32(const char* s) { return to_unsigned<uint32_t>(s, 16); }
uint64_t hex64(const char* s) { return to_unsigned<uint64_t>(s, 16); }
uint64_t dec64(const char* s) { return to_unsigned<uint64_t>(s, 10); }

uint32_t dec32(const char* s) {
    bool negative;
    s = skip_sign(skip_space(s), &negative);
    bool overflow;
    const uint64_t value = magnitude<uint64_t>(s, 10, &overflow);
    // The bits of INT32_MIN, and the magnitude of that end.
    constexpr uint64_t kLowest = uint64_t{1} << 31;
    if (negative) {
        return (overflow || value >= kLowest) ? static_cast<uint32_t>(kLowest)
                                              : static_cast<uint32_t>(0u - static_cast<uint32_t>(value));
    }
    return (overflow || value >= kLowest) ? static_cast<uint32_t>(kLowest - 1) : static_cast<uint32_t>(value);
}

}  // namespace orzu::drv
