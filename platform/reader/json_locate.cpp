/*
 * Finds the first byte at which a text stops being JSON and turns a byte offset into a line and
 * column. One loop walks the text with a state for what may come next and a stack of the open
 * brackets, and leaves strings, numbers and literals to the scan functions. These share the loop's
 * index: on success it stands past the token, on failure at the offending byte, which becomes the
 * answer. No values are built, so the cost in memory is one char per open bracket.
 */
#include "reader/json_locate.h"

#include <algorithm>
#include <vector>

namespace orzu::evdb {
namespace {

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_hex(char ch) { return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// The length of the well-formed UTF-8 sequence at `at`, or 0.
size_t utf8_length(std::string_view text, size_t at) {
    // Plain char may be signed, and a byte from 0x80 up would then compare as negative in the
    // ranges below.
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong forms, so
    // these leads fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF, the last code point.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) {
            return 0;
        }
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

// Each scan reads one value's token from `i` on and leaves `i` past it;
// false with `i` at the first byte that cannot be there.
bool scan_string(std::string_view text, size_t& i) {
    // Starts past the opening quote, which the caller has already seen. Running out of text ends
    // the loop and fails with `i` at the end.
    for (++i; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"') {
            ++i;
            return true;
        }
        if (byte < 0x20) {
            return false;
        }
        if (byte == '\\') {
            if (++i == text.size()) {
                return false;
            }
            if (text[i] == 'u') {
                for (int digit = 0; digit < 4; ++digit) {
                    if (++i == text.size() || !is_hex(text[i])) {
                        return false;
                    }
                }
            } else if (std::string_view("\"\\/bfnrt").find(text[i]) == std::string_view::npos) {
                return false;
            }
            // Passes the last byte of the escape: the letter of a short one, or the fourth hex
            // digit, on which the loop above leaves `i`.
            ++i;
        } else if (byte >= 0x80) {
            const size_t length = utf8_length(text, i);
            if (length == 0) {
                return false;
            }
            i += length;
        } else {
            ++i;
        }
    }
    return false;
}

bool scan_literal(std::string_view text, size_t& i) {
    for (const std::string_view literal : {"true", "false", "null"}) {
        // The three literals begin with different letters, so at most one is compared further. A
        // mismatch leaves `i` at the wrong byte: 3 for "trux".
        if (literal[0] != text[i]) {
            continue;
        }
        for (const char ch : literal) {
            if (i == text.size() || text[i] != ch) {
                return false;
            }
            ++i;
        }
        return true;
    }
    return false;
}

}  // namespace

// A leading zero ends the integer part, so "012" succeeds with `i` at 1, and it is the caller that
// rejects the "1" which follows. "-" and "1." fail with `i` at their end, where a digit is due.
bool scan_number(std::string_view text, size_t& i) {
    auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
        }
        return i > from;
    };
    if (text[i] == '-') {
        ++i;
    }
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    return true;
}

std::optional<size_t> malformed_offset(std::string_view text) {
    // The OrEnd states for a value and a key hold only right after an opening bracket. After a
    // comma the plain ones apply, so "[]" passes, while "[1,]" stops at offset 3, the bracket.
    enum class Want { kValue, kValueOrEnd, kKey, kKeyOrEnd, kColon, kCommaOrEnd, kNothing };
    constexpr std::string_view kBom = "\xEF\xBB\xBF";  // skipped, as the back-ends skip it
    size_t i = text.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
    // The open arrays and objects, without recursion: a text may nest deep.
    std::vector<char> open;
    Want want = Want::kValue;
    auto after_value = [&open] { return open.empty() ? Want::kNothing : Want::kCommaOrEnd; };
    for (;;) {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            // A text that ends early gives its size as the offset; an empty one therefore gives 0,
            // since a value was still due.
            return want == Want::kNothing ? std::nullopt : std::optional<size_t>(i);
        }
        const char ch = text[i];
        switch (want) {
            case Want::kValueOrEnd:
            case Want::kValue:
                if (want == Want::kValueOrEnd && ch == ']') {
                    open.pop_back();
                    ++i;
                    want = after_value();
                } else if (ch == '[' || ch == '{') {
                    open.push_back(ch);
                    ++i;
                    want = ch == '[' ? Want::kValueOrEnd : Want::kKeyOrEnd;
                } else if (ch == '"'                   ? scan_string(text, i)
                           : ch == '-' || is_digit(ch) ? scan_number(text, i)
                                                       : scan_literal(text, i)) {
                    want = after_value();
                } else {
                    // A failed scan has already moved `i` to the byte at fault, which may lie well
                    // inside the token that began with `ch`.
                    return i;
                }
                break;
            case Want::kKeyOrEnd:
            case Want::kKey:
                if (want == Want::kKeyOrEnd && ch == '}') {
                    open.pop_back();
                    ++i;
                    want = after_value();
                } else if (ch == '"' && scan_string(text, i)) {
                    want = Want::kColon;
                } else {
                    return i;
                }
                break;
            case Want::kColon:
                if (ch != ':') {
                    return i;
                }
                ++i;
                want = Want::kValue;
                break;
            case Want::kCommaOrEnd:
                if (ch == ',') {
                    ++i;
                    // The stack is not empty here, as after_value asks for a comma or an end only
                    // while something is open. Its top decides whether a value or a key follows.
                    want = open.back() == '[' ? Want::kValue : Want::kKey;
                } else if (ch == (open.back() == '[' ? ']' : '}')) {
                    open.pop_back();
                    ++i;
                    want = after_value();
                } else {
                    return i;
                }
                break;
            case Want::kNothing: return i;
        }
    }
}

TextPlace place_of(std::string_view text, size_t offset) {
    // An offset past the end is taken as the end, which keeps the loop within the text.
    offset = std::min(offset, text.size());
    TextPlace place;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++place.line;
            place.column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++place.column;
        }
    }
    return place;
}

}  // namespace orzu::evdb
