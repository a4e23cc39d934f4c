// The inside of a processor generation's formats, shared by the table
// (formats.cpp) and the layouts read at run time (layouts.cpp).
#ifndef ORZU_PLATFORM_GENERATION_H
#define ORZU_PLATFORM_GENERATION_H

#include <cstddef>
#include <cstdint>

#include "model/formats.h"

namespace orzu::evdb {

// A layout as sysfs writes it, "config1:0-15,32", read at compile time for
// the table and at run time for the files.
namespace layout_text {

constexpr bool starts(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (*text != *prefix) {
            return false;
        }
    }
    return true;
}

// The number at `text`, advanced past it; false where no digit is.
constexpr bool bit_number(const char*& text, unsigned& n) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    n = 0;
    for (; *text >= '0' && *text <= '9' && n < 1000; ++text) {
        n = n * 10 + static_cast<unsigned>(*text - '0');
    }
    return true;
}

// Places "config1:0-15,32" in `f` as its pieces: null, or what is wrong.
constexpr const char* read_layout(const char* text, Field& f) {
    uint8_t word = 0;
    if (starts(text, "config1:") || starts(text, "config2:")) {
        word = static_cast<uint8_t>(text[6] - '0');
        text += 8;
    } else if (starts(text, "config:")) {
        text += 7;
    } else {
        return "names no config word (config, config1 or config2)";
    }
    while (*text != '\0') {
        unsigned low = 0;
        unsigned high = 0;
        if (!bit_number(text, low)) {
            return "a bit is not a number";
        }
        if (*text != '-') {
            high = low;
        } else if (!bit_number(++text, high)) {
            return "a bit is not a number";
        }
        if (high < low || high > 63 || f.pieces == 4 || (*text != ',' && *text != '\0')) {
            return "its bits are out of order, past bit 63 or in more than four runs";
        }
        f.piece[f.pieces++] = Piece{word, static_cast<uint8_t>(low), static_cast<uint8_t>(high - low + 1)};
        f.width = static_cast<uint8_t>(f.width + high - low + 1);
        text += *text == ',' ? 1 : 0;
    }
    if (f.pieces == 0 || f.width > 64) {
        return "it holds no bits or more than 64";
    }
    return nullptr;
}

}  // namespace layout_text

struct UnitText {
    const char* unit;  // the JSON "Unit"
    const UnitFormat* format;
};

struct Generation {
    const char* name;
    const char* folders;  // separated by spaces
    const UnitFormat* core;
    const UnitFormat* atom;
    const UnitFormat* uncore;  // units that the rows do not name
    const UnitText* units;
    size_t unit_count;
    // Layouts read at run time, which take the place of the above for the
    // PMUs they name; `base` is the table's generation they were laid on.
    const PmuFormat* read = nullptr;
    size_t read_count = 0;
    const Generation* base = nullptr;
};

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_GENERATION_H
