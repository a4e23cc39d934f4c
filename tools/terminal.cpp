#include "terminal.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <stdio.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace orzu::tool {
namespace {

// Narrower than this, wrapped descriptions would be a word a line.
constexpr size_t kNarrowest = 40;

// The whole text must be a number up to 10000: "120" gives 120, while "120x", "10001" and an
// overflowing value give 0, which means unknown.
size_t columns_of(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return *end == '\0' && value <= 10000 ? static_cast<size_t>(value) : 0;
}

}  // namespace

TextStyle text_style(bool terminal, size_t terminal_columns, const char* columns, const char* no_color) {
    TextStyle style;
    if (!terminal) {
        return style;
    }
    const size_t width = terminal_columns != 0 ? terminal_columns : columns_of(columns);
    // Unknown is tested before the lower bound, so 0 becomes 80, not 40; 25 is raised to 40.
    style.width = width == 0 ? kDefaultWidth : width < kNarrowest ? kNarrowest : width;
    style.colour = no_color == nullptr || *no_color == '\0';
    return style;
}

TextStyle standard_output_style() {
#if defined(_WIN32)
    // The console's colours need its virtual-terminal mode, which the tool
    // does not set: text there stays plain.
    const bool terminal = _isatty(_fileno(stdout)) != 0;
    TextStyle style = text_style(terminal, 0, std::getenv("COLUMNS"), std::getenv("NO_COLOR"));
    style.colour = false;
    return style;
#else
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    winsize size{};
    const size_t columns = terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    return text_style(terminal, columns, std::getenv("COLUMNS"), std::getenv("NO_COLOR"));
#endif
}

std::string painted(const std::string& text, Paint paint, const TextStyle& style) {
    if (!style.colour || text.empty()) {
        return text;
    }
    // A value over its threshold in red and under it in green, as perf
    // colours them.
    struct Colour {
        Paint paint;
        const char* start;
    };
    static constexpr Colour kColours[] = {{Paint::kName, "\x1b[1;32m"},
                                          {Paint::kHeading, "\x1b[1;34m"},
                                          {Paint::kMark, "\x1b[33m"},
                                          {Paint::kOver, "\x1b[31m"},
                                          {Paint::kUnder, "\x1b[32m"}};
    for (const Colour& c : kColours) {
        if (c.paint == paint) {
            return c.start + text + "\x1b[0m";
        }
    }
    return text;
}

}  // namespace orzu::tool
