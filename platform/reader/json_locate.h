// Where a text that a JSON back-end rejected stops being JSON, so that the
// message names a line and column whichever back-end read it: the
// back-ends report no place (simdjson's document parser) or only a byte.
#ifndef ORZU_PLATFORM_JSON_LOCATE_H
#define ORZU_PLATFORM_JSON_LOCATE_H

#include <cstddef>
#include <optional>
#include <string_view>

namespace orzu::evdb {

// Lines and columns count from 1; a column counts characters (UTF-8
// sequences), not bytes.
struct TextPlace {
    size_t line = 1;
    size_t column = 1;
};

// The byte offset of the first byte that no JSON text could have there
// (past the end where the text stops short); nothing when the whole text
// is JSON.
std::optional<size_t> malformed_offset(std::string_view text);

// Whether a JSON number begins at text[i] (i < text.size()); `i` is left
// past what was read of it.
bool scan_number(std::string_view text, size_t& i);

// The line and column of a byte offset of `text`.
TextPlace place_of(std::string_view text, size_t offset);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_JSON_LOCATE_H
