// The conversion entry points. The allocating forms size their buffer from
// the input's length (one UTF-16 unit per UTF-8 byte at most, three UTF-8
// bytes per UTF-16 unit at most), transcode in one pass and give back the
// unused tail when it is large; for short texts such as event names the
// shrinking would cost more than the few bytes it returns.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "sampling_utils.h"
#include "utf_core.h"

namespace {

std::size_t length_of(const char* s) { return std::strlen(s); }

std::size_t length_of(const VEXLOR_WCHAR* s) {
    const VEXLOR_WCHAR* p = s;
    while (*p != 0) {
        ++p;
    }
    return std::size_t(p - s);
}

// ASCII text, as event names and specifications are, is copied unit for
// unit; with the length known, both loops vectorise.
template <typename In>
bool is_ascii(const In* in, std::size_t length) {
    unsigned bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        bits |= static_cast<unsigned>(in[i]);
    }
    return bits < 0x80u;
}

template <typename In, typename Out>
vexlor::Transcoded narrow_ascii(const In* in, std::size_t length, Out* out) {
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = static_cast<Out>(in[i]);
    }
    out[length] = Out(0);
    return {0, length};
}

// Shrinks a result to its final size; keeps the larger block if the
// allocator cannot move it.
constexpr std::size_t kKeptTailBytes = 256;

template <typename Unit>
Unit* shrink(Unit* block, std::size_t units) {
    void* smaller = std::realloc(block, units * sizeof(Unit));
    return smaller != nullptr ? static_cast<Unit*>(smaller) : block;
}

template <typename In, typename Out>
int convert_malloced(const In* in, Out** out, std::size_t units_per_input_unit,
                     vexlor::Transcoded (*transcode)(const In*, Out*, std::size_t)) {
    if (in == nullptr || out == nullptr) {
        return VEXLOR_STATUS_NULL_INPUT;
    }
    std::size_t length = length_of(in);
    if (length > (std::numeric_limits<std::size_t>::max() / sizeof(Out) - 1) / units_per_input_unit) {
        return VEXLOR_STATUS_NO_MEMORY;
    }
    std::size_t capacity = length * units_per_input_unit + 1;
    auto* buffer = static_cast<Out*>(std::malloc(capacity * sizeof(Out)));
    if (buffer == nullptr) {
        return VEXLOR_STATUS_NO_MEMORY;
    }
    vexlor::Transcoded result =
        is_ascii(in, length) ? narrow_ascii(in, length, buffer) : transcode(in, buffer, capacity);
    if (result.status != 0) {
        std::free(buffer);
        return result.status;
    }
    const std::size_t unused_bytes = (capacity - (result.length + 1)) * sizeof(Out);
    *out = unused_bytes > kKeptTailBytes ? shrink(buffer, result.length + 1) : buffer;
    return 0;
}

}  // namespace

extern "C" {

int utf8_to_wcs(const char* in, VEXLOR_WCHAR* out, unsigned int* capacity) {
    if (in == nullptr || out == nullptr || capacity == nullptr) {
        return VEXLOR_STATUS_NULL_INPUT;
    }
    return vexlor::utf8_to_utf16(in, out, *capacity).status;
}

int utf8_to_wcs_malloced(const char* in, VEXLOR_WCHAR** out) {
    return convert_malloced(in, out, 1, vexlor::utf8_to_utf16);
}

int wcs_to_utf8_malloced(const VEXLOR_WCHAR* in, char** out) {
    return convert_malloced(in, out, 3, vexlor::utf16_to_utf8);
}

}  // extern "C"
