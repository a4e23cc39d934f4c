// How a specification is cut into tokens and which row of the modifier
// table takes a token: each handler walks its rows of the token's first
// letter in table order, and the first that matches takes it. The parser's
// handlers and the plug-ins' encoder both match through here.
#ifndef ORZU_COMMON_KEYWORD_MATCH_H
#define ORZU_COMMON_KEYWORD_MATCH_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "ascii.h"
#include "modifier_table.h"
#include "orzu.h"

namespace orzu {

// The bytes at which a token of a specification ends: its delimiters and
// the string's NUL. A table keeps the scan to one test per byte.
struct TokenEnds {
    bool at[256];
    constexpr TokenEnds() : at{} {
        at[0] = true;
        for (const char* d = ORZU_SPECIFICATION_DELIMITERS; *d != '\0'; ++d) {
            at[static_cast<unsigned char>(*d)] = true;
        }
    }
};
inline constexpr TokenEnds kTokenEnds;

constexpr bool ends_token(char c) { return kTokenEnds.at[static_cast<unsigned char>(c)]; }
constexpr bool is_delimiter(char c) { return c != '\0' && ends_token(c); }

// Whether a token's case counts: the parser's tokens are lower-cased
// already, a rebuilt specification keeps the case as written.
enum class Case : uint8_t { kExact, kFolded };

namespace keyword_match {

constexpr size_t kHandlers = 2;
constexpr size_t kLetters = 26;
constexpr size_t kRows = std::size(kKeywordRows);

constexpr size_t handler_index(Handler h) { return h == Handler::kFilter ? 0 : 1; }

// The table's rows by handler, then first letter, then table order: the
// rows of one handler and letter are order[begin[h][l], begin[h][l + 1]).
struct Index {
    uint8_t order[kRows] = {};
    uint8_t begin[kHandlers][kLetters + 1] = {};
};

constexpr bool lower_letter(char c) { return c >= 'a' && c <= 'z'; }

constexpr bool indexable() {
    for (const KeywordRow& row : kKeywordRows) {
        if (row.keyword.text.empty() || !lower_letter(row.keyword.text[0])) {
            return false;
        }
        for (const char c : row.keyword.text) {
            if (c == '\0' || ascii_lower(c) != c) {
                return false;
            }
        }
    }
    return kRows < 256;
}
static_assert(indexable(), "kKeywordRows (modifier_table.h): every keyword is lower case and begins with a letter");

constexpr Index make_index() {
    Index index;
    size_t n = 0;
    for (size_t h = 0; h < kHandlers; ++h) {
        for (size_t letter = 0; letter < kLetters; ++letter) {
            index.begin[h][letter] = static_cast<uint8_t>(n);
            for (size_t i = 0; i < kRows; ++i) {
                const KeywordRow& row = kKeywordRows[i];
                if (handler_index(row.handler) == h && static_cast<size_t>(row.keyword.text[0] - 'a') == letter) {
                    index.order[n++] = static_cast<uint8_t>(i);
                }
            }
        }
        index.begin[h][kLetters] = static_cast<uint8_t>(n);
    }
    return index;
}
inline constexpr Index kIndex = make_index();

template <Case C>
constexpr char folded(char c) {
    return C == Case::kFolded ? ascii_lower(c) : c;
}

// A token's byte at `i`, NUL past its end: a NUL-terminated token is read
// without being measured, as a keyword's bytes are never NUL.
constexpr char byte_at(const char* token, size_t i) { return token[i]; }
constexpr char byte_at(std::string_view token, size_t i) { return i < token.size() ? token[i] : '\0'; }

}  // namespace keyword_match

// The row of `handler` that takes `token` (a NUL-terminated text or a
// string_view), or null.
template <Case C, typename Token>
constexpr const KeywordRow* match_keyword(Handler handler, const Token& token) {
    namespace km = keyword_match;
    const char first = km::folded<C>(km::byte_at(token, 0));
    if (!km::lower_letter(first)) {
        return nullptr;
    }
    const size_t h = km::handler_index(handler);
    const size_t letter = static_cast<size_t>(first - 'a');
    for (size_t i = km::kIndex.begin[h][letter]; i < km::kIndex.begin[h][letter + 1]; ++i) {
        const KeywordRow& row = kKeywordRows[km::kIndex.order[i]];
        const std::string_view text = row.keyword.text;
        size_t k = 1;  // keywords are lower case, so a folded byte compares with them
        while (k < text.size() && km::folded<C>(km::byte_at(token, k)) == text[k]) {
            ++k;
        }
        if (k == text.size() && (row.keyword.match == Match::kPrefix || km::byte_at(token, k) == '\0')) {
            return &row;
        }
    }
    return nullptr;
}

// The row that the parser takes `token` with: the filter handler's rows
// first, then the core handler's.
template <Case C, typename Token>
constexpr const KeywordRow* parsed_keyword(const Token& token) {
    const KeywordRow* row = match_keyword<C>(Handler::kFilter, token);
    return row != nullptr ? row : match_keyword<C>(Handler::kCore, token);
}

}  // namespace orzu

#endif  // ORZU_COMMON_KEYWORD_MATCH_H
