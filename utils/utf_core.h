// Strict UTF-8 <-> UTF-16 transcoding shared by the conversion entry points
// and the loader.
#ifndef VEXLOR_UTILS_UTF_CORE_H
#define VEXLOR_UTILS_UTF_CORE_H

#include <cstddef>

#include "sampling_utils.h"

namespace vexlor {

// Outcome of one transcoding pass: status 0 on success, and the number of
// code units written before the terminating NUL.
struct Transcoded {
    int status;
    std::size_t length;
};

// Transcodes the NUL-terminated in into out, which holds capacity code units
// including the NUL, in a single pass. The whole input is always validated,
// so bad input gives VEXLOR_STATUS_BAD_ENCODING whatever the capacity; an
// answer that does not fit gives VEXLOR_STATUS_TOO_SMALL. On failure out[0]
// is NUL when capacity >= 1 (the other units below capacity may hold part of
// the answer); nothing is ever written at or past capacity.
Transcoded utf8_to_utf16(const char* in, VEXLOR_WCHAR* out, std::size_t capacity);
Transcoded utf16_to_utf8(const VEXLOR_WCHAR* in, char* out, std::size_t capacity);

}  // namespace vexlor

#endif  // VEXLOR_UTILS_UTF_CORE_H
