// The conversion entry points. The allocating forms count the code units
// of the answer first, so that one allocation of the exact size serves the
// single transcoding pass.
#include <cstdlib>
#include <limits>

#include "sampling_utils.h"
#include "utf_core.h"

namespace {

// The UTF-16 units that a valid UTF-8 text needs: one per lead byte, two
// for a four-byte sequence. Bad input only has to be counted safely: the
// pass that follows rejects it.
std::size_t units_needed(const char* s) {
    std::size_t units = 0;
    for (; *s != 0; ++s) {
        const auto byte = static_cast<unsigned char>(*s);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

// The UTF-8 bytes that a valid UTF-16 text needs: a surrogate pair's two
// units make four bytes.
std::size_t units_needed(const ORZU_WCHAR* s) {
    std::size_t bytes = 0;
    for (; *s != 0; ++s) {
        const auto unit = static_cast<unsigned int>(*s);
        bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : (unit & 0xF800) == 0xD800 ? 2 : 3;
    }
    return bytes;
}

template <typename In, typename Out>
int convert_malloced(const In* in, Out** out, vexlor::Transcoded (*transcode)(const In*, Out*, std::size_t)) {
    if (in == nullptr || out == nullptr) return VEXLOR_STATUS_NULL_INPUT;
    const std::size_t units = units_needed(in);
    if (units > std::numeric_limits<std::size_t>::max() / sizeof(Out) - 1) return VEXLOR_STATUS_NO_MEMORY;
    const std::size_t capacity = units + 1;
    auto* buffer = static_cast<Out*>(std::malloc(capacity * sizeof(Out)));
    if (buffer == nullptr) return VEXLOR_STATUS_NO_MEMORY;
    const vexlor::Transcoded result = transcode(in, buffer, capacity);
    if (result.status != 0) {
        std::free(buffer);
        return result.status;
    }
    *out = buffer;
    return 0;
}

}  // namespace

extern "C" {

int utf8_to_wcs(const char* in, ORZU_WCHAR* out, unsigned int* capacity) {
    if (in == nullptr || out == nullptr || capacity == nullptr) return VEXLOR_STATUS_NULL_INPUT;
    return vexlor::utf8_to_utf16(in, out, *capacity).status;
}

int utf8_to_wcs_malloced(const char* in, ORZU_WCHAR** out) {
    return convert_malloced(in, out, vexlor::utf8_to_utf16);
}

int wcs_to_utf8_malloced(const ORZU_WCHAR* in, char** out) {
    return convert_malloced(in, out, vexlor::utf16_to_utf8);
}

}  // extern "C"
