#include "encode.h"

#include <cstring>

namespace orzu::evdb {

// In the order of the modifier list. "t=" follows "cmask=": on an uncore
// unit both set the threshold, and the threshold keyword wins.
const ModifierRow kModifierRows[] = {
    {"umask=", ORZU_MODIFIER_DECIMAL, offsetof(DRV_EVENT, umask), Slot::kValue32, kTermUmask, Offer::kField, false},
    {"cmask=", ORZU_MODIFIER_DECIMAL, offsetof(DRV_EVENT, cmask), Slot::kValue32, kTermCmask, Offer::kField, false},
    {"inv=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, inv), Slot::kTriState, kTermInv, Offer::kField, false},
    {"e=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, edge), Slot::kTriState, kTermEdge, Offer::kField, false},
    {"usr=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, usr), Slot::kTriState, kTermUsr, Offer::kField, false},
    {"os=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, os), Slot::kTriState, kTermOs, Offer::kField, false},
    {"int=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, int_enable), Slot::kTriState, kTermInt, Offer::kField, false},
    {"en=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, enable), Slot::kTriState, kTermEn, Offer::kField, false},
    {"pc=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, pc), Slot::kTriState, kTermPc, Offer::kField, false},
    {"anythr=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, anythr), Slot::kTriState, kTermAny, Offer::kField, false},
    {"event_select=", ORZU_MODIFIER_DECIMAL, offsetof(DRV_EVENT, event_select), Slot::kValue32, kTermEvent,
     Offer::kField, false},
    {"sa=", ORZU_MODIFIER_DECIMAL, offsetof(DRV_EVENT, sample_after), Slot::kValue32, kTermCount, Offer::kAlways,
     false},
    {"tx", ORZU_MODIFIER_FLAG, offsetof(DRV_EVENT, in_transaction), Slot::kFlag, kTermInTx, Offer::kField, false},
    {"cp", ORZU_MODIFIER_FLAG, offsetof(DRV_EVENT, in_checkpoint), Slot::kFlag, kTermInTxCp, Offer::kField, false},
    {"precise=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, precise), Slot::kTriState, kTermCount, Offer::kPrecise,
     false},
    {"pdir", ORZU_MODIFIER_FLAG, offsetof(DRV_EVENT, pdir), Slot::kFlag, kTermCount, Offer::kPdir, false},
    {"ocr_msr_val=", ORZU_MODIFIER_NUMBER, offsetof(DRV_EVENT, ocr_msr_val), Slot::kValue64, kTermCount,
     Offer::kOffcore, false},
    // Uncore units.
    {"umask=", ORZU_MODIFIER_DECIMAL, offsetof(DRV_EVENT, umask), Slot::kValue32, kTermUmask, Offer::kField, true},
    {"cmask=", ORZU_MODIFIER_DECIMAL, offsetof(DRV_EVENT, cmask), Slot::kValue32, kTermCmask, Offer::kField, true},
    {"t=", ORZU_MODIFIER_NUMBER, offsetof(DRV_EVENT, threshold), Slot::kValue32, kTermCmask, Offer::kField, true},
    {"e=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, edge), Slot::kTriState, kTermEdge, Offer::kField, true},
    {"inv=", ORZU_MODIFIER_YES_NO, offsetof(DRV_EVENT, inv), Slot::kTriState, kTermInv, Offer::kField, true},
    {"filter0=", ORZU_MODIFIER_NUMBER, offsetof(DRV_EVENT, filter0), Slot::kValue32, kTermConfig1, Offer::kField,
     true},
    {"filter1=", ORZU_MODIFIER_NUMBER, offsetof(DRV_EVENT, filter1), Slot::kValue32, kTermConfig2, Offer::kField,
     true},
    {"tid=", ORZU_MODIFIER_NUMBER, offsetof(DRV_EVENT, tid), Slot::kValue32, kTermFilterTid, Offer::kField, true},
    {"nid=", ORZU_MODIFIER_NUMBER, offsetof(DRV_EVENT, nid), Slot::kValue32, kTermFilterNid, Offer::kField, true},
    {"opc=", ORZU_MODIFIER_NUMBER, offsetof(DRV_EVENT, opc), Slot::kValue32, kTermFilterOpc, Offer::kField, true},
    {"state=", ORZU_MODIFIER_NUMBER, offsetof(DRV_EVENT, state), Slot::kValue32, kTermFilterState, Offer::kField,
     true},
    {"event_select=", ORZU_MODIFIER_DECIMAL, offsetof(DRV_EVENT, event_select), Slot::kValue32, kTermEvent,
     Offer::kField, true},
};
const size_t kModifierRowCount = std::size(kModifierRows);

namespace {

// The record's value of a row, 0 when the record does not give it; a
// yes/no flag reads 1 for yes and 2 for no, so that 0 stays "not given".
uint64_t given(const DRV_EVENT& record, const ModifierRow& row) {
    const auto* base = reinterpret_cast<const unsigned char*>(&record) + row.offset;
    switch (row.slot) {
        case Slot::kValue32: {
            uint32_t v;
            std::memcpy(&v, base, sizeof v);
            return v;
        }
        case Slot::kValue64: {
            uint64_t v;
            std::memcpy(&v, base, sizeof v);
            return v;
        }
        case Slot::kTriState: return *base == DRV_TRI_YES ? 1 : *base == DRV_TRI_NO ? 2 : 0;
        case Slot::kFlag: return *base != 0 ? 1 : 0;
    }
    return 0;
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
        const uint64_t value = given(record, row);
        if (value == 0 || row.uncore != uncore) {
            continue;
        }
        const Term t = term_of(e, row);
        if (t == kTermCount) {
            if (row.offer == Offer::kOffcore) {
                return out.run_info = EVDB_RUN_BAD_VALUE;  // the event takes no off-core value
            }
            continue;  // sa=, precise=, pdir: no field of the configuration
        }
        const uint64_t placed = row.slot == Slot::kTriState ? (value == 1 ? 1 : 0) : value;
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
