#include "log_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vexlor {

std::string translate_format(const char* format) {
    std::string out;
    out.reserve(std::strlen(format) + 8);
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        out += *p++;
        if (*p == '%') {
            out += *p++;
            continue;
        }
        // Flags, width and precision come before the length.
        while (*p != '\0' && std::strchr("-+ #0'123456789.*", *p) != nullptr) {
            out += *p++;
        }
        // "%08I64x" has "%08" copied by now and gains "ll"; the "x" follows as ordinary text,
        // giving "%08llx".
        if (std::strncmp(p, "I64", 3) == 0) {
            out += "ll";
            p += 3;
        }
    }
    return out;
}

namespace {

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Every control character of `text` as "\xNN".
std::string escape_controls(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (!is_control(c)) {
            out += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xf];
    }
    return out;
}

}  // namespace

std::string format_line(const char* format, std::va_list args) {
    std::string translated = translate_format(format);
    char small[512];
    std::va_list retry;
    va_copy(retry, args);
    int needed = std::vsnprintf(small, sizeof small, translated.c_str(), args);
    std::string line;
    if (needed < 0) {
        va_end(retry);
        return line;
    }
    if (static_cast<std::size_t>(needed) < sizeof small) {
        line.assign(small, static_cast<std::size_t>(needed));
    } else {
        line.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(&line[0], line.size(), translated.c_str(), retry);
        line.resize(static_cast<std::size_t>(needed));
    }
    va_end(retry);
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    if (std::find_if(line.begin(), line.end(), is_control) != line.end()) {
        line = escape_controls(line);
    }
    line += '\n';
    return line;
}

}  // namespace vexlor
