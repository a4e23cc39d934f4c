#include "encode.h"

#include <cstring>

namespace orzu::evdb {

using K = KeywordId;

// In the order of the modifier list. "t=" follows "cmask=": on an uncore
// unit both set the threshold, and the threshold keyword wins.
constexpr ModifierRow kModifierRows[] = {
    {K::kUmask, kTermUmask, Offer::kField, false},
    {K::kCmask, kTermCmask, Offer::kField, false},
    {K::kInv, kTermInv, Offer::kField, false},
    {K::kEdge, kTermEdge, Offer::kField, false},
    {K::kUsr, kTermUsr, Offer::kField, false},
    {K::kOs, kTermOs, Offer::kField, false},
    {K::kInt, kTermInt, Offer::kField, false},
    {K::kEnable, kTermEn, Offer::kField, false},
    {K::kPc, kTermPc, Offer::kField, false},
    {K::kAnythr, kTermAny, Offer::kField, false},
    {K::kEventSelect, kTermEvent, Offer::kField, false},
    {K::kSampleAfter, kTermCount, Offer::kAlways, false},
    {K::kTx, kTermInTx, Offer::kField, false},
    {K::kCp, kTermInTxCp, Offer::kField, false},
    {K::kPrecise, kTermCount, Offer::kPrecise, false},
    {K::kPdir, kTermCount, Offer::kPdir, false},
    {K::kOcrMsrVal, kTermCount, Offer::kOffcore, false},
    // Uncore units.
    {K::kUmask, kTermUmask, Offer::kField, true},
    {K::kCmask, kTermCmask, Offer::kField, true},
    {K::kThreshold, kTermCmask, Offer::kField, true},
    {K::kEdge, kTermEdge, Offer::kField, true},
    {K::kInv, kTermInv, Offer::kField, true},
    {K::kFilter0, kTermConfig1, Offer::kField, true},
    {K::kFilter1, kTermConfig2, Offer::kField, true},
    {K::kTid, kTermFilterTid, Offer::kField, true},
    {K::kNid, kTermFilterNid, Offer::kField, true},
    {K::kOpc, kTermFilterOpc, Offer::kField, true},
    {K::kState, kTermFilterState, Offer::kField, true},
    {K::kEventSelect, kTermEvent, Offer::kField, true},
};
const size_t kModifierRowCount = std::size(kModifierRows);

namespace {

// The list shows each keyword under the kind of its value rule, and its
// names fit the list's elements.
constexpr bool listable() {
    for (const ModifierRow& row : kModifierRows) {
        const Keyword& k = keyword(row.keyword);
        if (list_kind(k.rule) == 0 || k.text.size() >= ORZU_MODIFIER_NAME_CAPACITY) {
            return false;
        }
    }
    return true;
}
static_assert(listable(), "the modifier list shows a keyword that it cannot describe");

// The record's value of a keyword, 0 when the record does not give it; a
// yes/no flag reads 1 for yes and 2 for no, so that 0 stays "not given".
uint64_t given(const DRV_EVENT& record, const Keyword& k) {
    const auto* base = reinterpret_cast<const unsigned char*>(&record) + k.field.offset;
    if (k.rule == Rule::kYesNo) {
        return *base == DRV_TRI_YES ? 1 : *base == DRV_TRI_NO ? 2 : 0;
    }
    switch (k.field.width) {
        case 1: return *base != 0 ? 1 : 0;
        case 4: {
            uint32_t v;
            std::memcpy(&v, base, sizeof v);
            return v;
        }
        default: {
            uint64_t v;
            std::memcpy(&v, base, sizeof v);
            return v;
        }
    }
}

Term term_of(const Event& e, const ModifierRow& row) {
    return row.offer == Offer::kOffcore ? static_cast<Term>(e.msr_term) : row.term;
}

}  // namespace

bool offers(const Catalogue& c, const Event& e, const ModifierRow& row) {
    if (row.uncore != (e.role == kRoleUncore)) {
        return false;
    }
    switch (row.offer) {
        case Offer::kAlways: return true;
        case Offer::kPrecise: return (e.flags & kPrecise) != 0;
        case Offer::kPdir: return (e.flags & kPdir) != 0;
        case Offer::kOffcore: return (e.flags & kOffcore) != 0;
        case Offer::kField: return c.unit_of(e).format->has(row.term);
    }
    return false;
}

int32_t encode(const Catalogue& c, const Event& e, const DRV_EVENT& record, ORZU_RAW_CONFIG& out) {
    const Unit& unit = c.unit_of(e);
    const UnitFormat& format = *unit.format;
    std::memset(out.pmu, 0, sizeof out.pmu);
    std::strncpy(out.pmu, unit.pmu.c_str(), sizeof out.pmu - 1);
    out.msr_index = e.msr_index;
    ConfigWords words = {e.config[0], e.config[1], e.config[2]};
    const bool uncore = e.role == kRoleUncore;
    // Core counters count in both privilege levels, with interrupt and
    // enable set, unless the record says otherwise.
    for (const Term t : {kTermUsr, kTermOs, kTermInt, kTermEn}) {
        format.place(t, 1, words);
    }
    for (size_t i = 0; i < kModifierRowCount; ++i) {
        const ModifierRow& row = kModifierRows[i];
        if (row.uncore != uncore) {
            continue;
        }
        const Keyword& k = keyword(row.keyword);
        const uint64_t value = given(record, k);
        if (value == 0) {
            continue;
        }
        const Term t = term_of(e, row);
        if (t == kTermCount) {
            if (row.offer == Offer::kOffcore) {
                return out.run_info = EVDB_RUN_BAD_VALUE;  // the event takes no off-core value
            }
            continue;  // sa=, precise=, pdir: no field of the configuration
        }
        const uint64_t placed = k.rule == Rule::kYesNo ? (value == 1 ? 1 : 0) : value;
        if (!format.place(t, placed, words)) {
            return out.run_info = EVDB_RUN_BAD_VALUE;
        }
    }
    // perf's and libpfm4's convention: a privilege level asked for alone
    // counts that level only.
    if (!uncore) {
        if (record.usr == DRV_TRI_YES && record.os == DRV_TRI_NOT_GIVEN) {
            format.place(kTermOs, 0, words);
        } else if (record.os == DRV_TRI_YES && record.usr == DRV_TRI_NOT_GIVEN) {
            format.place(kTermUsr, 0, words);
        }
    }
    out.config = words[0];
    out.config1 = words[1];
    out.config2 = words[2];
    return out.run_info = EVDB_RUN_ENCODED;
}

}  // namespace orzu::evdb
