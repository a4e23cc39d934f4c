// The modifier keywords of event specifications: how each is matched, how
// its value is read into which DRV_EVENT field, and which of the parser's
// two handlers walks it. The parser's handlers walk this table; the
// plug-ins' modifier lists and encoder refer to its rows by KeywordId.
#ifndef ORZU_COMMON_MODIFIER_TABLE_H
#define ORZU_COMMON_MODIFIER_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orzu.h"
#include "orzu_plugin.h"

namespace orzu {

// How a token is matched against a keyword.
enum class Match : uint8_t {
    kPrefix,  // the token begins with the keyword
    kWhole,   // the token is the keyword
};

// What the text after the keyword means.
enum class Rule : uint8_t {
    kNumber,          // hex form, hex letters, leading zero, decimal; warns on 0
    kNumberWholeHex,  // kNumber, but the hex form hands its "0x" to the conversion
    kOffcore,         // kNumber without the check after the hex-letters step
    kDecimal,         // leading zero, else decimal; 0 leaves the token unrecognised
    kHex,             // base 16, stored whatever it yields
    kYesNo,           // tri-state flag
    kDigit,           // 1, 0 or -1
    kFlag,            // flag byte set to 1
    kRequest,         // upper-case copy; rewrites the rebuilt string
    kResponse,        // upper-case copy; appended to the rebuilt string
};

// What a recognised token does to the parser's drop flag besides warnings.
enum class Drop : uint8_t {
    kLeave,  // kept unless its value rule warns
    kSet,    // never in the rebuilt string
    kClear,  // drop written 0
};

// A record field as offset and width (1, 4 or 8 bytes; 8 for pointers).
struct RecordField {
    uint16_t offset;
    uint8_t width;
};

struct Keyword {
    std::string_view text;  // as spelled after lower-casing; as modifier lists show it
    Match match;
    Rule rule;
    RecordField field;
    Drop drop;
    const char* warning;  // printf format with the event name as %s, or null
};

// The parser's modifier handlers. The filter handler sees every token
// first; the core handler sees those that it leaves unrecognised.
enum class Handler : uint8_t { kFilter, kCore };

// The table's rows by name, in table order.
enum class KeywordId : uint8_t {
    kFilter0,
    kFilter1,
    kNid,
    kNc,
    kOs,
    kOpc,
    kOcrMsrVal,
    kPerfMetrics,
    kRequest,
    kResponse,
    kRxMatch,
    kRxMask,
    kState,
    kTid,
    kTxMatch,
    kTxMask,
    kUsr,
    kAnythr,
    kCmask,
    kCp,
    kEdge,
    kEnable,
    kEventSelect,
    kFreq,
    kInt,
    kInv,
    kLink,
    kOccInv,
    kOccE,
    kPc,
    kPrecise,
    kQpiPort,
    kPdir,
    kSampleAfter,
    kTx,
    kThreshold,
    kUmask,
};

struct KeywordRow {
    KeywordId id;  // the row's own place, checked
    Handler handler;
    Keyword keyword;
    const char* meaning;  // what the modifier asks of the counter, as tools explain it
};

namespace modifier_warnings {

inline constexpr char kFilter0[] =
    "Warning: %s includes an incorrect filter0 modifier value. Discarding filter0 modifier.\n";
inline constexpr char kFilter1[] =
    "Warning: %s includes an incorrect filter1 modifier value. Discarding filter1 modifier.\n";
inline constexpr char kNid[] = "Warning: %s includes an incorrect nid modifier value. Discarding nid modifier.\n";
inline constexpr char kOpc[] = "Warning: %s includes an incorrect opc modifier value. Discarding opc modifier.\n";
inline constexpr char kState[] = "Warning: %s includes an incorrect state modifier value. Discarding state modifier.\n";
inline constexpr char kTid[] = "Warning: %s includes an incorrect tid modifier value. Discarding tid modifier.\n";
inline constexpr char kMatch[] = "Warning: %s includes an incorrect match modifier value. Discarding match modifier.\n";
inline constexpr char kMask[] = "Warning: %s includes an incorrect mask modifier value. Discarding mask modifier.\n";
inline constexpr char kOffcore[] =
    "Warning: %s includes an incorrect offcore_msr_value modifier. Discarding the modifier.\n";
inline constexpr char kThreshold[] =
    "Warning: %s includes an incorrect threshold modifier value. Discarding threshold modifier.\n";
inline constexpr char kLink[] = "Warning: %s includes an incorrect link modifier value. Discarding link modifier.\n";

}  // namespace modifier_warnings

namespace modifier_table_rows {

using K = KeywordId;
using R = Rule;
namespace w = modifier_warnings;
constexpr Handler F = Handler::kFilter;
constexpr Handler C = Handler::kCore;
constexpr Match P = Match::kPrefix;
constexpr Match W = Match::kWhole;
constexpr Drop L = Drop::kLeave;

#define ORZU_DRV_FIELD(member) \
    ::orzu::RecordField { offsetof(DRV_EVENT, member), sizeof(DRV_EVENT::member) }

// Each handler walks its rows of the token's first letter in table order,
// and the first that matches takes the token (keyword_match.h).
// clang-format off
inline constexpr KeywordRow kKeywordRows[] = {
    {K::kFilter0, F, {"filter0=", P, R::kNumber, ORZU_DRV_FIELD(filter0), L, w::kFilter0}, "uncore filter register 0 (config1)"},
    {K::kFilter1, F, {"filter1=", P, R::kNumber, ORZU_DRV_FIELD(filter1), L, w::kFilter1}, "uncore filter register 1 (config2)"},
    {K::kNid, F, {"nid=", P, R::kNumber, ORZU_DRV_FIELD(nid), L, w::kNid}, "uncore filter: node id"},
    {K::kNc, F, {"nc=", P, R::kDigit, ORZU_DRV_FIELD(nc), L, nullptr}, "uncore filter: non-coherent requests"},
    {K::kOs, F, {"os=", P, R::kYesNo, ORZU_DRV_FIELD(os), Drop::kSet, nullptr}, "count in kernel mode"},
    {K::kOpc, F, {"opc=", P, R::kNumber, ORZU_DRV_FIELD(opc), L, w::kOpc}, "uncore filter: opcode"},
    {K::kOcrMsrVal, F, {"ocr_msr_val=", P, R::kOffcore, ORZU_DRV_FIELD(ocr_msr_val), L, w::kOffcore}, "off-core response MSR value"},
    {K::kPerfMetrics, F, {"perf_metrics", W, R::kFlag, ORZU_DRV_FIELD(perf_metrics), Drop::kClear, nullptr}, "read the topdown metrics"},
    {K::kRequest, F, {"request=", P, R::kRequest, ORZU_DRV_FIELD(request), Drop::kSet, nullptr}, "off-core request type"},
    {K::kResponse, F, {"response=", P, R::kResponse, ORZU_DRV_FIELD(response), Drop::kSet, nullptr}, "off-core response type"},
    {K::kRxMatch, F, {"rx_match=", P, R::kNumber, ORZU_DRV_FIELD(rx_match), L, w::kMatch}, "receive match"},
    {K::kRxMask, F, {"rx_mask=", P, R::kNumber, ORZU_DRV_FIELD(rx_mask), L, w::kMask}, "receive mask"},
    {K::kState, F, {"state=", P, R::kNumberWholeHex, ORZU_DRV_FIELD(state), L, w::kState}, "uncore filter: cache line state"},
    {K::kTid, F, {"tid=", P, R::kNumber, ORZU_DRV_FIELD(tid), L, w::kTid}, "uncore filter: thread id"},
    {K::kTxMatch, F, {"tx_match=", P, R::kNumber, ORZU_DRV_FIELD(tx_match), L, w::kMatch}, "transmit match"},
    {K::kTxMask, F, {"tx_mask=", P, R::kNumber, ORZU_DRV_FIELD(tx_mask), L, w::kMask}, "transmit mask"},
    {K::kUsr, F, {"usr=", P, R::kYesNo, ORZU_DRV_FIELD(usr), Drop::kSet, nullptr}, "count in user mode"},
    {K::kAnythr, C, {"anythr=", P, R::kYesNo, ORZU_DRV_FIELD(anythr), L, nullptr}, "count on any thread of the core"},
    {K::kCmask, C, {"cmask=", P, R::kDecimal, ORZU_DRV_FIELD(cmask), L, nullptr}, "counter mask: cycles with at least this many events"},
    {K::kCp, C, {"cp", W, R::kFlag, ORZU_DRV_FIELD(in_checkpoint), L, nullptr}, "count in transactions, checkpointed"},
    {K::kEdge, C, {"e=", P, R::kYesNo, ORZU_DRV_FIELD(edge), L, nullptr}, "edge detect: count transitions"},
    {K::kEnable, C, {"en=", P, R::kYesNo, ORZU_DRV_FIELD(enable), L, nullptr}, "enable the counter"},
    {K::kEventSelect, C, {"event_select=", P, R::kDecimal, ORZU_DRV_FIELD(event_select), L, nullptr}, "event select code"},
    {K::kFreq, C, {"freq=", P, R::kHex, ORZU_DRV_FIELD(freq), L, nullptr}, "sampling frequency"},
    {K::kInt, C, {"int=", P, R::kYesNo, ORZU_DRV_FIELD(int_enable), L, nullptr}, "interrupt on overflow"},
    {K::kInv, C, {"inv=", P, R::kYesNo, ORZU_DRV_FIELD(inv), L, nullptr}, "invert the counter mask"},
    {K::kLink, C, {"link=", P, R::kNumber, ORZU_DRV_FIELD(link), L, w::kLink}, "link"},
    {K::kOccInv, C, {"occ_inv=", P, R::kDigit, ORZU_DRV_FIELD(occ_inv), L, nullptr}, "invert the occupancy threshold"},
    {K::kOccE, C, {"occ_e=", P, R::kDigit, ORZU_DRV_FIELD(occ_e), L, nullptr}, "occupancy edge detect"},
    {K::kPc, C, {"pc=", P, R::kYesNo, ORZU_DRV_FIELD(pc), L, nullptr}, "pin control"},
    {K::kPrecise, C, {"precise=", P, R::kYesNo, ORZU_DRV_FIELD(precise), Drop::kSet, nullptr}, "precise sampling (PEBS)"},
    {K::kQpiPort, C, {"port=qpi", P, R::kDecimal, ORZU_DRV_FIELD(qpi_port), L, nullptr}, "QPI port"},
    {K::kPdir, C, {"pdir", W, R::kFlag, ORZU_DRV_FIELD(pdir), Drop::kClear, nullptr}, "precise distribution of instructions retired"},
    {K::kSampleAfter, C, {"sa=", P, R::kDecimal, ORZU_DRV_FIELD(sample_after), Drop::kSet, nullptr}, "sample-after value: events between samples"},
    {K::kTx, C, {"tx", W, R::kFlag, ORZU_DRV_FIELD(in_transaction), L, nullptr}, "count in transactions"},
    {K::kThreshold, C, {"t=", P, R::kNumber, ORZU_DRV_FIELD(threshold), L, w::kThreshold}, "threshold: cycles with at least this many events"},
    {K::kUmask, C, {"umask=", P, R::kDecimal, ORZU_DRV_FIELD(umask), L, nullptr}, "unit mask"},
};
// clang-format on

#undef ORZU_DRV_FIELD

}  // namespace modifier_table_rows

using modifier_table_rows::kKeywordRows;

constexpr const Keyword& keyword(KeywordId id) { return kKeywordRows[static_cast<size_t>(id)].keyword; }

// The ORZU_MODIFIER_* kind under which a modifier list shows a keyword of
// this rule; 0 for the rules that no kind describes.
constexpr uint32_t list_kind(Rule rule) {
    switch (rule) {
        case Rule::kYesNo: return ORZU_MODIFIER_YES_NO;
        case Rule::kDecimal:
        case Rule::kDigit: return ORZU_MODIFIER_DECIMAL;  // a digit: 1 or 0, which a one-bit field takes
        case Rule::kNumber:
        case Rule::kNumberWholeHex:
        case Rule::kOffcore: return ORZU_MODIFIER_NUMBER;
        case Rule::kFlag: return ORZU_MODIFIER_FLAG;
        case Rule::kHex:
        case Rule::kRequest:
        case Rule::kResponse: return 0;
    }
    return 0;
}

}  // namespace orzu

#endif  // ORZU_COMMON_MODIFIER_TABLE_H
