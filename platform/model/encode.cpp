#include "model/encode.h"

#include "evdb_message.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "ascii.h"
#include "keyword_match.h"

namespace orzu::evdb {

using K = KeywordId;

constexpr bool kCore = false;
constexpr bool kUncore = true;

// In the order of the modifier list. "t=" follows "cmask=": on an uncore
// unit both set the threshold, and the threshold keyword wins. pc= would set
// bit 19, which the kernel leaves out of every event it programs. An
// off-core field (ldlat, frontend, offcore_rsp) shares config1 with the
// others: a row that sets one names it in `msr` too, so that it is offered
// only for the events whose file feeds that field.
constexpr ModifierRow kModifierRows[] = {
    // keyword, term, unit kind, event flags, MSR term, programmed
    {K::kUmask, kTermUmask, kCore},
    {K::kCmask, kTermCmask, kCore},
    {K::kInv, kTermInv, kCore},
    {K::kEdge, kTermEdge, kCore},
    {K::kUsr, kTermUsr, kCore},
    {K::kOs, kTermOs, kCore},
    {K::kInt, kTermInt, kCore},
    {K::kEnable, kTermEn, kCore},
    {K::kPc, kTermPc, kCore, 0, kTermCount, false},
    {K::kAnythr, kTermAny, kCore},
    {K::kEventSelect, kTermEvent, kCore},
    {K::kSampleAfter, kTermCount, kCore},
    {K::kTx, kTermInTx, kCore},
    {K::kCp, kTermInTxCp, kCore},
    {K::kPrecise, kTermCount, kCore, kPrecise},
    {K::kPdir, kTermCount, kCore, kPdir},
    {K::kOcrMsrVal, kTermEventMsr, kCore, kOffcore},
    {K::kUmask, kTermUmask, kUncore},
    {K::kCmask, kTermCmask, kUncore},
    {K::kThreshold, kTermCmask, kUncore},
    {K::kEdge, kTermEdge, kUncore},
    {K::kInv, kTermInv, kUncore},
    {K::kFilter0, kTermConfig1, kUncore},
    {K::kFilter1, kTermConfig2, kUncore},
    {K::kTid, kTermFilterTid, kUncore},
    {K::kNid, kTermFilterNid, kUncore},
    {K::kOpc, kTermFilterOpc, kUncore},
    {K::kState, kTermFilterState, kUncore},
    {K::kNc, kTermFilterNc, kUncore},
    {K::kEventSelect, kTermEvent, kUncore},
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
static_assert(listable(),
              "kModifierRows: a row's keyword has a value rule that no ORZU_MODIFIER_* kind describes, or a name "
              "too long for ORZU_MODIFIER_NAME_CAPACITY: give the rule a kind in list_kind (modifier_table.h) or "
              "leave the row out");

// clang-format off
constexpr PerfEncoding kPerfEncodings[] = {
    {"INST_RETIRED.ANY", 0xc0, 0, false},          {"INST_RETIRED.ANY_P", 0xc0, 0, false},
    {"CPU_CLK_UNHALTED.REF", 0x00, 0x03, false},   {"CPU_CLK_UNHALTED.THREAD", 0x3c, 0, false},
    {"CPU_CLK_UNHALTED.CORE", 0x3c, 0, false},     {"CPU_CLK_UNHALTED.THREAD_ANY", 0x3c, 0, true},
};
// clang-format on

constexpr size_t kKeywordCount = std::size(kKeywordRows);

// Which keywords a record gives. Its fields read 0 both for a value given as
// 0 and for one not given; the rebuilt specification tells them apart, as it
// keeps every modifier that the parser took without a warning (and no
// other). A record without one, built by hand, gives the values that are
// not 0.
class Given {
public:
    explicit Given(const DRV_EVENT& record) : record_(record), known_(record.spec_string != nullptr) {
        if (!known_) {
            return;
        }
        // The first token is the event's name. The C library's scan for
        // the delimiters is vectorised: names are long, modifiers short.
        const char* rest = record.spec_string;
        rest += std::strspn(rest, ORZU_SPECIFICATION_DELIMITERS);
        rest += std::strcspn(rest, ORZU_SPECIFICATION_DELIMITERS);
        while (*rest != '\0') {
            ++rest;
            const size_t length = std::strcspn(rest, ORZU_SPECIFICATION_DELIMITERS);
            if (length != 0) {
                if (const KeywordRow* row = parsed_keyword<Case::kFolded>(std::string_view(rest, length))) {
                    named_[static_cast<size_t>(row->id)] = true;
                }
            }
            rest += length;
        }
    }

    // The value that the record asks `k`'s field to hold: a yes/no flag reads
    // 1 for yes and 0 for no; false when the record does not give it.
    bool value(KeywordId id, uint64_t& out) const {
        const Keyword& k = keyword(id);
        const auto* base = reinterpret_cast<const unsigned char*>(&record_) + k.field.offset;
        if (k.rule == Rule::kYesNo) {
            out = *base == DRV_TRI_YES ? 1 : 0;
            return *base == DRV_TRI_YES || *base == DRV_TRI_NO;
        }
        switch (k.field.width) {
            case 1: out = *base != 0 ? 1 : 0; break;
            case 4: {
                uint32_t v;
                std::memcpy(&v, base, sizeof v);
                out = v;
                break;
            }
            default: std::memcpy(&out, base, sizeof out); break;
        }
        // A value that is not 0 is given, as are the modifiers that the
        // rebuilt string names; it leaves out none that take a value except
        // sa=, which is read from the record alone.
        return out != 0 || (known_ && named_[static_cast<size_t>(id)]);
    }

private:
    const DRV_EVENT& record_;
    bool known_;
    bool named_[kKeywordCount] = {};
};

// Whether the event columns of `row` hold for `e`.
bool applies(const Event& e, const ModifierRow& row) {
    return row.uncore == (e.role == kRoleUncore) && (e.flags & row.needs) == row.needs &&
           (row.msr == kTermCount || e.msr_term == row.msr);
}

// A row's off-core field is the one of its MSR column, so that no row sets
// an off-core field for an event whose file feeds another.
constexpr bool offcore_fields_named() {
    for (const ModifierRow& row : kModifierRows) {
        const bool offcore = row.term == kTermOffcoreRsp || row.term == kTermLdlat || row.term == kTermFrontend;
        if (offcore && row.msr != row.term) {
            return false;
        }
    }
    return true;
}
static_assert(offcore_fields_named(),
              "kModifierRows: a row that sets an off-core field (offcore_rsp, ldlat, frontend) names the same "
              "term in its MSR column");

}  // namespace

Term term_of(const Event& e, const ModifierRow& row) {
    return row.term == kTermEventMsr ? static_cast<Term>(e.msr_term) : row.term;
}

const PerfEncoding* perf_encoding_named(std::string_view name) {
    for (const PerfEncoding& p : kPerfEncodings) {
        if (same_folded(name, p.name)) {
            return &p;
        }
    }
    return nullptr;
}

const PerfEncoding* perf_encoding(const Catalogue& c, const Event& e) {
    if ((e.flags & kPerfEncoded) == 0 || e.role == kRoleUncore) {
        return nullptr;
    }
    return perf_encoding_named(c.name(e));
}

bool offers(const Catalogue& c, const Event& e, const ModifierRow& row) {
    if (!row.programmed || !applies(e, row)) {
        return false;
    }
    const Term t = term_of(e, row);
    return t == kTermCount ? row.term == kTermCount : c.unit_of(e).format->has(t);
}

int32_t encode(const Catalogue& c, const Event& e, const DRV_EVENT& record, ORZU_RAW_CONFIG& out) {
    const Unit& unit = c.unit_of(e);
    const UnitFormat& format = *unit.format;
    std::memset(out.pmu, 0, sizeof out.pmu);
    std::strncpy(out.pmu, unit.pmu.c_str(), sizeof out.pmu - 1);
    out.msr_index = e.msr_index;
    ConfigWords words = {e.config[0], e.config[1], e.config[2]};
    if (const PerfEncoding* p = perf_encoding(c, e)) {
        words[0] = words[1] = words[2] = 0;
        format.place(kTermEvent, p->event, words);
        format.place(kTermUmask, p->umask, words);
        if (p->any && !format.place(kTermAny, 1, words)) {
            return out.run_info = EVDB_RUN_NO_SUCH_FIELD;
        }
    }
    const bool uncore = e.role == kRoleUncore;
    // Core counters count in both privilege levels, with interrupt and
    // enable set, unless the record says otherwise.
    for (const Term t : {kTermUsr, kTermOs, kTermInt, kTermEn}) {
        format.place(t, 1, words);
    }
    const Given given(record);
    for (size_t i = 0; i < kModifierRowCount; ++i) {
        const ModifierRow& row = kModifierRows[i];
        if (row.uncore != uncore) {
            continue;
        }
        uint64_t value = 0;
        if (!given.value(row.keyword, value)) {
            continue;
        }
        const Term t = term_of(e, row);
        if (t == kTermCount && row.term != kTermCount) {
            return out.run_info = EVDB_RUN_BAD_VALUE;  // the event takes no off-core value
        }
        if (t == kTermCount) {
            continue;  // sa=, precise=, pdir: no field of the configuration
        }
        if (!row.programmed || !applies(e, row) || !format.has(t)) {
            if (keyword(row.keyword).rule == Rule::kYesNo && value == 0) {
                continue;  // "no" for a field that the unit lacks: it reads 0 there
            }
            return out.run_info = EVDB_RUN_NO_SUCH_FIELD;
        }
        if (!format.place(t, value, words)) {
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

namespace {

// Takes the token `token` out of the rebuilt specification, in place: the
// text only shrinks.
void drop_token(char* spec, std::string_view token) {
    if (spec == nullptr) {
        return;
    }
    char* at = spec;
    bool name = true;
    while (*at != '\0') {
        char* start = at;
        while (!ends_token(*at)) {
            ++at;
        }
        const std::string_view text(start, static_cast<size_t>(at - start));
        if (!name && same_folded(text, token) && start != spec) {
            // The token and the delimiter before it.
            std::memmove(start - 1, at, std::strlen(at) + 1);
            at = start - 1;
            continue;
        }
        name = false;
        at += *at != '\0' ? 1 : 0;
    }
}

}  // namespace

void settle_precise(const Catalogue& c, const Event& e, DRV_EVENT& record, std::string& messages) {
    // The name is copied only into a message: most set-ups write none.
    const auto named = [&](std::string_view what) { return std::string(c.name(e)).append(what); };
    if (record.precise == DRV_TRI_YES && (e.flags & kPrecise) == 0) {
        record.precise = DRV_TRI_NOT_GIVEN;
        messages +=
            orzu::evdb_message(named(":precise=yes"), "the event has no precise sampling (PEBS)", "precise= left out");
    }
    if (record.pdir != 0 && (e.flags & kPdir) == 0) {
        record.pdir = 0;
        drop_token(record.spec_string, keyword(KeywordId::kPdir).text);
        messages +=
            orzu::evdb_message(named(":pdir"), "no counter of the event has precise distribution", "pdir left out");
    }
    if ((e.flags & kPreciseOnly) != 0 && record.precise != DRV_TRI_YES) {
        record.precise = DRV_TRI_YES;
        messages +=
            orzu::evdb_message(c.name(e), "the event counts only precisely (PEBS 2)", "sampled with precise=yes");
    }
}

}  // namespace orzu::evdb
