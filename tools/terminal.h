// How the orzu tool's text suits where it goes: the width that it wraps to
// and whether it is coloured, decided once for the standard output.
#ifndef ORZU_TOOL_TERMINAL_H
#define ORZU_TOOL_TERMINAL_H

#include <cstddef>
#include <string>

namespace orzu::tool {

constexpr size_t kDefaultWidth = 80;

struct TextStyle {
    size_t width = kDefaultWidth;
    bool colour = false;
};

// On a terminal: its width (`terminal_columns`, 0 when unknown, else
// COLUMNS, else 80) and colour unless NO_COLOR is set and not empty.
// Elsewhere: 80 columns, no colour. Null texts are unset variables.
TextStyle text_style(bool terminal, size_t terminal_columns, const char* columns, const char* no_color);

// The style of the standard output as it is now.
TextStyle standard_output_style();

enum class Paint { kName, kHeading, kMark, kOver, kUnder };

// `text` in the colour of `paint` where the style colours, else as it is.
std::string painted(const std::string& text, Paint paint, const TextStyle& style);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_TERMINAL_H
