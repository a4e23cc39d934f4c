// Internals of the drv_event module shared by the parser, the two modifier
// handlers and their tests: the value conversions, C-locale character
// mapping, the handlers' views of the modifier table and the allocation
// seam. Not part of any public interface.
#ifndef ORZU_DRV_EVENT_INTERNAL_H
#define ORZU_DRV_EVENT_INTERNAL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ascii.h"
#include "modifier_table.h"
#include "orzu_plugin.h"

namespace orzu::drv {

// Every string the module allocates or releases goes through this pair
// (malloc and free by default), so that tests can fail an allocation and
// count releases. Replacements must hand out malloc'ed memory: the record's
// strings are released with free by their owners.
using AllocFn = void* (*)(size_t size);
using FreeFn = void (*)(void* p);
extern AllocFn alloc_fn;
extern FreeFn free_fn;

// Bytes of stack that hold a parse's rebuilt string and its modifiers as
// written (twice the specification's size with its NUL); longer
// specifications take one allocation for both.
constexpr size_t kScratchOnStack = 512;

// The white space of the "C" locale, whatever locale the process has set.
constexpr bool is_c_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
using ::orzu::ascii_lower;
using ::orzu::ascii_upper;

// Appends what fits of text to the string of length `used` in
// buffer[size] (used < size) and returns the new length.
inline size_t append_at(char* buffer, size_t size, size_t used, std::string_view text) {
    const size_t n = std::min(text.size(), size - 1 - used);
    std::memcpy(buffer + used, text.data(), n);
    buffer[used + n] = '\0';
    return used + n;
}

// strtoul(s, NULL, 16) with a 32-bit unsigned long: a magnitude beyond 32
// bits saturates at 0xFFFFFFFF, "-" negates in 32-bit arithmetic.
uint32_t hex32(const char* s);
// _strtoui64(s, NULL, 16).
uint64_t hex64(const char* s);
// atoi(s) with a 32-bit int, clamped to its range; the two's-complement bits.
uint32_t dec32(const char* s);
// _strtoui64(s, NULL, 10).
uint64_t dec64(const char* s);

// The modifier table's types, under the names the module's code and tests use.
using ::orzu::Drop;
using ::orzu::Keyword;
using ::orzu::Match;
using ::orzu::RecordField;
using ::orzu::Rule;

struct KeywordTable {
    const Keyword* rows;
    size_t count;
};

// The rows of the modifier table that each handler walks, in table order.
KeywordTable filter_keywords();
KeywordTable core_keywords();

}  // namespace orzu::drv

#endif  // ORZU_DRV_EVENT_INTERNAL_H
