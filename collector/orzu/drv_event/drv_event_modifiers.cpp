// The filter and uncore handler and the core handler: each walks its keyword
// table for the token's first character and applies the row's value rule.
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "drv_event.h"
#include "drv_event_internal.h"

namespace orzu::drv {
namespace {

constexpr char kYesNoMessage[] = "Expecting YES/NO - discarding this attribute\n";
constexpr char kInvalidAttribute[] = "Warning: Discarding invalid attribute \"%s\" for event %s\n";

constexpr char kFilter0Warning[] =
    "Warning: %s includes an incorrect filter0 modifier value. Discarding filter0 modifier.\n";
constexpr char kFilter1Warning[] =
    "Warning: %s includes an incorrect filter1 modifier value. Discarding filter1 modifier.\n";
constexpr char kNidWarning[] = "Warning: %s includes an incorrect nid modifier value. Discarding nid modifier.\n";
constexpr char kOpcWarning[] = "Warning: %s includes an incorrect opc modifier value. Discarding opc modifier.\n";
constexpr char kStateWarning[] =
    "Warning: %s includes an incorrect state modifier value. Discarding state modifier.\n";
constexpr char kTidWarning[] = "Warning: %s includes an incorrect tid modifier value. Discarding tid modifier.\n";
constexpr char kMatchWarning[] =
    "Warning: %s includes an incorrect match modifier value. Discarding match modifier.\n";
constexpr char kMaskWarning[] = "Warning: %s includes an incorrect mask modifier value. Discarding mask modifier.\n";
constexpr char kOffcoreWarning[] =
    "Warning: %s includes an incorrect offcore_msr_value modifier. Discarding the modifier.\n";
constexpr char kThresholdWarning[] =
    "Warning: %s includes an incorrect threshold modifier value. Discarding threshold modifier.\n";
constexpr char kLinkWarning[] =
    "Warning: %s includes an incorrect link modifier value. Discarding link modifier.\n";

constexpr Match P = Match::kPrefix;
constexpr Match W = Match::kWhole;

// Rows of one first character stand together, in their test order.
constexpr Keyword kFilterKeywords[] = {
    {"filter0=", P, Rule::kNumber, ORZU_DRV_FIELD(filter0), Drop::kLeave, kFilter0Warning},
    {"filter1=", P, Rule::kNumber, ORZU_DRV_FIELD(filter1), Drop::kLeave, kFilter1Warning},
    {"nid=", P, Rule::kNumber, ORZU_DRV_FIELD(nid), Drop::kLeave, kNidWarning},
    {"nc=", P, Rule::kDigit, ORZU_DRV_FIELD(nc), Drop::kLeave, nullptr},
    {"os=", P, Rule::kYesNo, ORZU_DRV_FIELD(os), Drop::kSet, nullptr},
    {"opc=", P, Rule::kNumber, ORZU_DRV_FIELD(opc), Drop::kLeave, kOpcWarning},
    {"ocr_msr_val=", P, Rule::kOffcore, ORZU_DRV_FIELD(ocr_msr_val), Drop::kLeave, kOffcoreWarning},
    {"perf_metrics", W, Rule::kFlag, ORZU_DRV_FIELD(perf_metrics), Drop::kClear, nullptr},
    {"request=", P, Rule::kRequest, ORZU_DRV_FIELD(request), Drop::kSet, nullptr},
    {"response=", P, Rule::kResponse, ORZU_DRV_FIELD(response), Drop::kSet, nullptr},
    {"rx_match=", P, Rule::kNumber, ORZU_DRV_FIELD(rx_match), Drop::kLeave, kMatchWarning},
    {"rx_mask=", P, Rule::kNumber, ORZU_DRV_FIELD(rx_mask), Drop::kLeave, kMaskWarning},
    {"state=", P, Rule::kNumberWholeHex, ORZU_DRV_FIELD(state), Drop::kLeave, kStateWarning},
    {"tid=", P, Rule::kNumber, ORZU_DRV_FIELD(tid), Drop::kLeave, kTidWarning},
    {"tx_match=", P, Rule::kNumber, ORZU_DRV_FIELD(tx_match), Drop::kLeave, kMatchWarning},
    {"tx_mask=", P, Rule::kNumber, ORZU_DRV_FIELD(tx_mask), Drop::kLeave, kMaskWarning},
    {"usr=", P, Rule::kYesNo, ORZU_DRV_FIELD(usr), Drop::kSet, nullptr},
};

constexpr Keyword kCoreKeywords[] = {
    {"anythr=", P, Rule::kYesNo, ORZU_DRV_FIELD(anythr), Drop::kLeave, nullptr},
    {"cmask=", P, Rule::kDecimal, ORZU_DRV_FIELD(cmask), Drop::kLeave, nullptr},
    {"cp", W, Rule::kFlag, ORZU_DRV_FIELD(in_checkpoint), Drop::kLeave, nullptr},
    {"e=", P, Rule::kYesNo, ORZU_DRV_FIELD(edge), Drop::kLeave, nullptr},
    {"en=", P, Rule::kYesNo, ORZU_DRV_FIELD(enable), Drop::kLeave, nullptr},
    {"event_select=", P, Rule::kDecimal, ORZU_DRV_FIELD(event_select), Drop::kLeave, nullptr},
    {"freq=", P, Rule::kHex, ORZU_DRV_FIELD(freq), Drop::kLeave, nullptr},
    {"int=", P, Rule::kYesNo, ORZU_DRV_FIELD(int_enable), Drop::kLeave, nullptr},
    {"inv=", P, Rule::kYesNo, ORZU_DRV_FIELD(inv), Drop::kLeave, nullptr},
    {"link=", P, Rule::kNumber, ORZU_DRV_FIELD(link), Drop::kLeave, kLinkWarning},
    {"occ_inv=", P, Rule::kDigit, ORZU_DRV_FIELD(occ_inv), Drop::kLeave, nullptr},
    {"occ_e=", P, Rule::kDigit, ORZU_DRV_FIELD(occ_e), Drop::kLeave, nullptr},
    {"pc=", P, Rule::kYesNo, ORZU_DRV_FIELD(pc), Drop::kLeave, nullptr},
    {"precise=", P, Rule::kYesNo, ORZU_DRV_FIELD(precise), Drop::kSet, nullptr},
    {"port=qpi", P, Rule::kDecimal, ORZU_DRV_FIELD(qpi_port), Drop::kLeave, nullptr},
    {"pdir", W, Rule::kFlag, ORZU_DRV_FIELD(pdir), Drop::kClear, nullptr},
    {"sa=", P, Rule::kDecimal, ORZU_DRV_FIELD(sample_after), Drop::kSet, nullptr},
    {"tx", W, Rule::kFlag, ORZU_DRV_FIELD(in_transaction), Drop::kLeave, nullptr},
    {"t=", P, Rule::kNumber, ORZU_DRV_FIELD(threshold), Drop::kLeave, kThresholdWarning},
    {"umask=", P, Rule::kDecimal, ORZU_DRV_FIELD(umask), Drop::kLeave, nullptr},
};

// The rows [begin, end) of a table whose keywords begin with one letter.
struct Span {
    uint8_t begin;
    uint8_t end;
};
using FirstLetterIndex = std::array<Span, 26>;

template <size_t N>
constexpr FirstLetterIndex index_by_first_letter(const Keyword (&rows)[N]) {
    FirstLetterIndex index{};
    for (size_t i = 0; i < N; ++i) {
        Span& span = index[static_cast<size_t>(rows[i].text[0] - 'a')];
        if (span.begin == span.end) {
            span.begin = static_cast<uint8_t>(i);
        }
        span.end = static_cast<uint8_t>(i + 1);
    }
    return index;
}

// The index holds only if each letter's rows are contiguous.
template <size_t N>
constexpr bool grouped_by_first_letter(const Keyword (&rows)[N]) {
    for (size_t i = 1; i < N; ++i) {
        if (rows[i].text[0] == rows[i - 1].text[0]) {
            continue;
        }
        for (size_t j = 0; j + 1 < i; ++j) {
            if (rows[j].text[0] == rows[i].text[0]) {
                return false;
            }
        }
    }
    return true;
}

template <size_t N>
constexpr bool fields_fit(const Keyword (&rows)[N]) {
    for (const Keyword& row : rows) {
        if (row.text.empty() || row.text[0] < 'a' || row.text[0] > 'z' || row.field.width == 0 ||
            row.field.offset + row.field.width > sizeof(DRV_EVENT)) {
            return false;
        }
    }
    return N < 256;
}

static_assert(grouped_by_first_letter(kFilterKeywords) && fields_fit(kFilterKeywords));
static_assert(grouped_by_first_letter(kCoreKeywords) && fields_fit(kCoreKeywords));

constexpr FirstLetterIndex kFilterIndex = index_by_first_letter(kFilterKeywords);
constexpr FirstLetterIndex kCoreIndex = index_by_first_letter(kCoreKeywords);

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

const Keyword* find_keyword(const Keyword* rows, const FirstLetterIndex& index, const char* token) {
    const unsigned char first = static_cast<unsigned char>(token[0]);
    if (first < 'a' || first > 'z') {
        return nullptr;
    }
    const Span span = index[first - 'a'];
    for (size_t i = span.begin; i < span.end; ++i) {
        const Keyword& row = rows[i];
        const size_t n = row.text.size();
        if (begins_with(token, row.text) && (row.match == Match::kPrefix || token[n] == '\0')) {
            return &row;
        }
    }
    return nullptr;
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

void store(DRV_EVENT* record, Field field, uint64_t value) {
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

void warn(const Keyword& row, const Modifier& m) {
    std::fprintf(stderr, row.warning, m.specification ? m.specification : "");
    std::fflush(stderr);
    *m.drop = 1;
}

bool has_hex_letter(const char* s) {
    for (; *s != '\0'; ++s) {
        if (*s >= 'a' && *s <= 'f') {
            return true;
        }
    }
    return false;
}

void apply_number(const Keyword& row, const Modifier& m) {
    const bool wide = row.field.width == 8;
    const char* v = m.value;
    const auto hex = [wide](const char* s) -> uint64_t { return wide ? hex64(s) : hex32(s); };
    if (v[0] == '0' && v[1] == 'x') {
        store(m.record, row.field, hex(row.rule == Rule::kNumberWholeHex ? v : v + 2));
        return;
    }
    if (has_hex_letter(v)) {
        const uint64_t value = hex(v);
        store(m.record, row.field, value);
        if (value == 0 && row.rule != Rule::kOffcore) {
            warn(row, m);
        }
        return;
    }
    if (v[0] == '0') {
        store(m.record, row.field, 0);
        return;
    }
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
    const uint32_t value = dec32(m.value);
    if (value == 0) {
        return false;
    }
    store(m.record, row.field, value);
    return true;
}

void apply_yes_no(const Keyword& row, const Modifier& m) {
    if (begins_with(m.value, "yes")) {
        store(m.record, row.field, DRV_TRI_YES);
    } else if (begins_with(m.value, "no")) {
        store(m.record, row.field, DRV_TRI_NO);
    } else {
        std::fputs(kYesNoMessage, stderr);
        store(m.record, row.field, DRV_TRI_NOT_GIVEN);
    }
}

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
        used = append_at(m.rebuilt, m.rebuilt_size, 0, m.record->event_name ? m.record->event_name : "");
    } else {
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
    case Rule::kOffcore:
        apply_number(row, m);
        return true;
    case Rule::kDecimal:
        return apply_decimal(row, m);
    case Rule::kHex:
        store(m.record, row.field, hex32(m.value));
        return true;
    case Rule::kYesNo:
        apply_yes_no(row, m);
        return true;
    case Rule::kDigit:
        store(m.record, row.field, static_cast<uint32_t>(digit(m.value)));
        return true;
    case Rule::kFlag:
        store(m.record, row.field, 1);
        return true;
    case Rule::kRequest:
    case Rule::kResponse:
        apply_text(row, m);
        return true;
    }
    return false;
}

void handle(const Keyword* rows, const FirstLetterIndex& index, const char* token, int* unhandled,
            const Modifier& context) {
    const Keyword* row = find_keyword(rows, index, token);
    if (row == nullptr) {
        return;
    }
    Modifier m = context;
    m.value = token + row->text.size();
    if (!apply_rule(*row, m)) {
        return;
    }
    *unhandled = 0;
    if (row->drop == Drop::kSet) {
        *m.drop = 1;
    } else if (row->drop == Drop::kClear) {
        *m.drop = 0;
    }
}

}  // namespace

KeywordTable filter_keywords() { return {kFilterKeywords, std::size(kFilterKeywords)}; }
KeywordTable core_keywords() { return {kCoreKeywords, std::size(kCoreKeywords)}; }

}  // namespace orzu::drv

void drv_event_filter_modifier(DRV_EVENT* record, const char* specification, const char* token, int* unhandled,
                               int* drop, char* rebuilt, size_t rebuilt_size) {
    if (record == nullptr || token == nullptr || unhandled == nullptr || drop == nullptr) {
        return;
    }
    namespace drv = orzu::drv;
    drv::handle(drv::kFilterKeywords, drv::kFilterIndex, token, unhandled,
                drv::Modifier{record, specification, nullptr, drop, rebuilt, rebuilt_size});
}

void drv_event_core_modifier(DRV_EVENT* record, const char* specification, const char* token, int* unhandled,
                             int* drop) {
    if (record == nullptr || token == nullptr || unhandled == nullptr || drop == nullptr) {
        return;
    }
    namespace drv = orzu::drv;
    drv::handle(drv::kCoreKeywords, drv::kCoreIndex, token, unhandled,
                drv::Modifier{record, specification, nullptr, drop, nullptr, 0});
    if (*unhandled == 1) {
        std::fprintf(stderr, drv::kInvalidAttribute, token, record->event_name ? record->event_name : "");
        *drop = 1;
        std::fflush(stderr);
    }
}
