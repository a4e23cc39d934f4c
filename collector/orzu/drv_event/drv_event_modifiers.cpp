// The filter and uncore handler and the core handler: each takes the row of
// the modifier table that matches the token (keyword_match.h) and applies
// the row's value rule.
#include <array>
#include <cstdio>
#include <cstring>

#include "drv_event.h"
#include "drv_event_internal.h"
#include "keyword_match.h"

namespace orzu::drv {
namespace {

constexpr char kYesNoMessage[] = "Expecting YES/NO - discarding this attribute\n";
constexpr char kInvalidAttribute[] = "Warning: Discarding invalid attribute \"%s\" for event %s\n";

// How many rows of the modifier table `handler` walks.
constexpr size_t row_count(Handler handler) {
    size_t n = 0;
    for (const KeywordRow& row : kKeywordRows) {
        n += row.handler == handler ? 1 : 0;
    }
    return n;
}

template <Handler H>
using HandlerKeywords = std::array<Keyword, row_count(H)>;

// The keywords that `H` walks, in table order, as filter_keywords() and
// core_keywords() show them.
template <Handler H>
constexpr HandlerKeywords<H> keywords_of() {
    // The array is sized by row_count, which applies the same handler test as this loop, so n ends
    // exactly at its size. The two tests must stay alike: with fewer matches here, the tail would
    // hold empty keywords.
    HandlerKeywords<H> keywords{};
    size_t n = 0;
    for (const KeywordRow& row : kKeywordRows) {
        if (row.handler == H) {
            keywords[n++] = row.keyword;
        }
    }
    return keywords;
}

constexpr HandlerKeywords<Handler::kFilter> kFilterKeywords = keywords_of<Handler::kFilter>();
constexpr HandlerKeywords<Handler::kCore> kCoreKeywords = keywords_of<Handler::kCore>();

// Compile-time guard for store(), which writes at a raw byte offset without a bounds check of its
// own. A zero width is refused too.
template <size_t N>
constexpr bool fields_fit(const std::array<Keyword, N>& rows) {
    for (const Keyword& row : rows) {
        if (row.field.width == 0 || row.field.offset + row.field.width > sizeof(DRV_EVENT)) {
            return false;
        }
    }
    return true;
}

static_assert(fields_fit(kFilterKeywords),
              "kKeywordRows (common/modifier_table.h): a filter row's field must lie within DRV_EVENT");
static_assert(fields_fit(kCoreKeywords),
              "kKeywordRows (common/modifier_table.h): a core row's field must lie within DRV_EVENT");

// strncmp(text, prefix, size) == 0 without the call: keywords are a few
// bytes long. The token's NUL ends the comparison, as the prefix has none.
bool begins_with(const char* text, std::string_view prefix) {
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (text[i] != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The handler's view of one token.
struct Modifier {
    DRV_EVENT* record;
    const char* specification;  // the event name of the number warnings
    const char* value;          // the text after the keyword
    int* drop;
    char* rebuilt;
    size_t rebuilt_size;
};

// Writes the low bytes of value at the field's offset; memcpy avoids any alignment or aliasing
// assumption. Widths 1 and 4 truncate, and any other width takes the eight-byte branch.
void store(DRV_EVENT* record, RecordField field, uint64_t value) {
    char* target = reinterpret_cast<char*>(record) + field.offset;
    if (field.width == 1) {
        const auto byte = static_cast<uint8_t>(value);
        std::memcpy(target, &byte, 1);
    } else if (field.width == 4) {
        const auto word = static_cast<uint32_t>(value);
        std::memcpy(target, &word, 4);
    } else {
        std::memcpy(target, &value, 8);
    }
}

// The row's text is used as a printf format with a single string argument. Setting drop here is
// provisional, since handle() applies the row's own drop setting afterwards.
void warn(const Keyword& row, const Modifier& m) {
    std::fprintf(stderr, row.warning, m.specification ? m.specification : "");
    std::fflush(stderr);
    *m.drop = 1;
}

// Looks for lower-case letters only, which is enough in a parse because drv_event_parse
// lower-cases the modifiers first.
bool has_hex_letter(const char* s) {
    for (; *s != '\0'; ++s) {
        if (*s >= 'a' && *s <= 'f') {
            return true;
        }
    }
    return false;
}

// The base is chosen from the text, and the order of the tests matters: "0x41" gives 65, "1f"
// gives 31 through its hex letter, and "41" gives decimal 41. The leading-zero test comes before
// the decimal one so that an explicit "0" is stored quietly, while text such as "xyz", which also
// converts to 0, gets a warning and leaves the field alone.
void apply_number(const Keyword& row, const Modifier& m) {
    const bool wide = row.field.width == 8;
    const char* v = m.value;
    const auto hex = [wide](const char* s) -> uint64_t { return wide ? hex64(s) : hex32(s); };
    if (v[0] == '0' && v[1] == 'x') {
        // The two forms differ only when a sign or a second prefix follows "0x": for "0x-1" in a
        // 32-bit field, the whole text converts to 0, but the text after the prefix converts to
        // 0xFFFFFFFF.
        store(m.record, row.field, hex(row.rule == Rule::kNumberWholeHex ? v : v + 2));
        return;
    }
    if (has_hex_letter(v)) {
        const uint64_t value = hex(v);
        store(m.record, row.field, value);
        // Unlike the decimal branch, the zero has already been stored when the warning is given.
        // Offcore rows accept it without one.
        if (value == 0 && row.rule != Rule::kOffcore) {
            warn(row, m);
        }
        return;
    }
    if (v[0] == '0') {
        store(m.record, row.field, 0);
        return;
    }
    // A 32-bit field clamps to the signed range, so "3000000000" becomes 2147483647, whereas a
    // 64-bit field keeps it. "-1" sets all bits in either width.
    const uint64_t value = wide ? dec64(v) : dec32(v);
    if (value != 0) {
        store(m.record, row.field, value);
    } else {
        warn(row, m);
    }
}

// False when the value leaves the token unrecognised.
bool apply_decimal(const Keyword& row, const Modifier& m) {
    if (m.value[0] == '0') {
        store(m.record, row.field, 0);
        return true;
    }
    // Zero here means that no number was found, since a leading 0 was dealt with above. Returning
    // false keeps the token unhandled, so the filter handler passes it on to the core handler.
    const uint32_t value = dec32(m.value);
    if (value == 0) {
        return false;
    }
    store(m.record, row.field, value);
    return true;
}

void apply_yes_no(const Keyword& row, const Modifier& m) {
    // Only the beginning is compared, so "yes1" counts as yes, but a bare "y" matches neither word
    // and resets the field to not given.
    if (begins_with(m.value, "yes")) {
        store(m.record, row.field, DRV_TRI_YES);
    } else if (begins_with(m.value, "no")) {
        store(m.record, row.field, DRV_TRI_NO);
    } else {
        std::fputs(kYesNoMessage, stderr);
        store(m.record, row.field, DRV_TRI_NOT_GIVEN);
    }
}

// Only the first character counts: "10" gives 1, while "2" or an empty value gives -1, which the
// caller stores as 0xFFFFFFFF, the same bits in an int32_t field.
int32_t digit(const char* v) {
    if (v[0] == '1') {
        return 1;
    }
    return v[0] == '0' ? 0 : -1;
}

// Stores an upper-case copy of the value and writes ":keyword" and the copy
// into the rebuilt string: from the event name for request, appended for
// response. Without memory the field and the rebuilt string stay as they are.
void apply_text(const Keyword& row, const Modifier& m) {
    const size_t n = std::strlen(m.value);
    auto* copy = static_cast<char*>(alloc_fn(n + 1));
    if (copy == nullptr) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        copy[i] = ascii_upper(m.value[i]);
    }
    copy[n] = '\0';
    std::memcpy(reinterpret_cast<char*>(m.record) + row.field.offset, &copy, sizeof copy);
    if (m.rebuilt == nullptr || m.rebuilt_size == 0) {
        return;
    }
    size_t used;
    if (row.rule == Rule::kRequest) {
        // Starting at 0 overwrites the modifiers kept so far: "EV:cmask=2" is cut back to "EV"
        // before the request is added.
        used = append_at(m.rebuilt, m.rebuilt_size, 0, m.record->event_name ? m.record->event_name : "");
    } else {
        // The search is bounded by the buffer size because append_at needs a current length below
        // that size.
        const void* end = std::memchr(m.rebuilt, '\0', m.rebuilt_size);
        if (end == nullptr) {
            return;
        }
        used = static_cast<size_t>(static_cast<const char*>(end) - m.rebuilt);
    }
    used = append_at(m.rebuilt, m.rebuilt_size, used, ":");
    used = append_at(m.rebuilt, m.rebuilt_size, used, row.text);
    append_at(m.rebuilt, m.rebuilt_size, used, std::string_view(copy, n));
}

// False when the value leaves the token unrecognised.
bool apply_rule(const Keyword& row, const Modifier& m) {
    switch (row.rule) {
        case Rule::kNumber:
        case Rule::kNumberWholeHex:
        // Reports success even after a warning, so a bad number is not offered to the core handler
        // as an unknown token.
        case Rule::kOffcore: apply_number(row, m); return true;
        case Rule::kDecimal: return apply_decimal(row, m);
        // Always base 16, with or without a prefix: "10" stores 16.
        case Rule::kHex: store(m.record, row.field, hex32(m.value)); return true;
        case Rule::kYesNo: apply_yes_no(row, m); return true;
        case Rule::kDigit: store(m.record, row.field, static_cast<uint32_t>(digit(m.value))); return true;
        case Rule::kFlag: store(m.record, row.field, 1); return true;
        case Rule::kRequest:
        case Rule::kResponse: apply_text(row, m); return true;
    }
    return false;
}

void handle(Handler handler, const char* token, int* unhandled, const Modifier& context) {
    const KeywordRow* found = match_keyword<Case::kExact>(handler, token);
    if (found == nullptr) {
        return;
    }
    const Keyword* row = &found->keyword;
    Modifier m = context;
    m.value = token + row->text.size();
    if (!apply_rule(*row, m)) {
        return;
    }
    *unhandled = 0;
    // Runs after the value rule, so kClear also cancels a drop that warn() requested, and a row
    // with neither setting leaves that request standing.
    if (row->drop == Drop::kSet) {
        *m.drop = 1;
    } else if (row->drop == Drop::kClear) {
        *m.drop = 0;
    }
}

}  // namespace

// The returned rows point into constants with static storage, so callers may keep the view and
// must not release it.
KeywordTable filter_keywords() { return {kFilterKeywords.data(), kFilterKeywords.size()}; }
KeywordTable core_keywords() { return {kCoreKeywords.data(), kCoreKeywords.size()}; }

}  // namespace orzu::drv

void drv_event_filter_modifier(DRV_EVENT* record, const char* specification, const char* token, int* unhandled,
                               int* drop, char* rebuilt, size_t rebuilt_size) {
    if (record == nullptr || token == nullptr || unhandled == nullptr || drop == nullptr) {
        return;
    }
    namespace drv = orzu::drv;
    // The null value is a placeholder that handle() fills in once a keyword has matched.
    drv::handle(orzu::Handler::kFilter, token, unhandled,
                drv::Modifier{record, specification, nullptr, drop, rebuilt, rebuilt_size});
}

void drv_event_core_modifier(DRV_EVENT* record, const char* specification, const char* token, int* unhandled,
                             int* drop) {
    if (record == nullptr || token == nullptr || unhandled == nullptr || drop == nullptr) {
        return;
    }
    namespace drv = orzu::drv;
    drv::handle(orzu::Handler::kCore, token, unhandled,
                drv::Modifier{record, specification, nullptr, drop, nullptr, 0});
    // handle() only ever clears this flag, so the caller must set it to 1 beforehand for an
    // unknown token to be reported and dropped.
    if (*unhandled == 1) {
        std::fprintf(stderr, drv::kInvalidAttribute, token, record->event_name ? record->event_name : "");
        *drop = 1;
        std::fflush(stderr);
    }
}
