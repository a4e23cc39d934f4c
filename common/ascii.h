// Case folding of ASCII letters alone, whatever locale the process has set:
// a collector may run under any, and a Turkish one would fold 'I' to a
// dotless i. Bytes from 0x80 up are never letters.
#ifndef ORZU_COMMON_ASCII_H
#define ORZU_COMMON_ASCII_H

#include <cstddef>
#include <string>
#include <string_view>

namespace orzu {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// Whether `a` and `b` are the same text in any case.
constexpr bool same_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Whether the NUL-terminated `text` is `name` in any case; it stops at the
// first difference, so that most texts are rejected without being measured.
constexpr bool same_folded_text(const char* text, std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (ascii_lower(text[i]) != ascii_lower(name[i])) {
            return false;
        }
    }
    return text[name.size()] == '\0';
}

inline std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

}  // namespace orzu

#endif  // ORZU_COMMON_ASCII_H
