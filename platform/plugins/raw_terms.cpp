#include "plugins/raw_terms.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "model/encode.h"

namespace orzu::evdb {
namespace {

ORZU_RAW_TERM raw_term(const char* name, uint64_t value, uint32_t kind, uint32_t width) {
    ORZU_RAW_TERM t;
    std::memset(&t, 0, sizeof t);
    std::strncpy(t.name, name, sizeof t.name - 1);
    t.value = value;
    t.kind = kind;
    t.width = width;
    return t;
}

}  // namespace

// A configuration taken apart by the unit's format. Of the off-core terms,
// which share config1, only the event's own is shown; raw words name the
// bits that no shown term covers. The period is perf's: uncore PMUs refuse
// to sample, and an event whose file gives no sample-after value has none.
std::vector<ORZU_RAW_TERM> raw_terms(const Catalogue& c, const Event& e, const ORZU_RAW_CONFIG& raw,
                                     uint32_t record_sample_after) {
    const UnitFormat& format = *c.unit_of(e).format;
    const ConfigWords words = {raw.config, raw.config1, raw.config2};
    ConfigWords covered = {0, 0, 0};
    std::vector<std::pair<int, ORZU_RAW_TERM>> placed;  // by the position of the field's lowest bit
    for (int t = 0; t < kTermConfig1; ++t) {
        const Term term = static_cast<Term>(t);
        const Field& f = format.field(term);
        const bool offcore_term = term == kTermOffcoreRsp || term == kTermLdlat || term == kTermFrontend;
        if (!format.has(term) || term == kTermUmaskRepeat || (offcore_term && term != e.msr_term)) {
            continue;
        }
        const uint64_t value = format.extract(term, words);
        if (value != 0 || f.control || term == kTermEvent) {
            placed.emplace_back(f.piece[0].word * 64 + f.piece[0].low,
                                raw_term(f.name, value, f.control ? ORZU_TERM_CONTROL : ORZU_TERM_FIELD, f.width));
        }
        for (uint8_t i = 0; i < f.pieces; ++i) {
            const Piece& p = f.piece[i];
            covered[p.word] |= (p.width == 64 ? ~uint64_t{0} : (uint64_t{1} << p.width) - 1) << p.low;
        }
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ORZU_RAW_TERM> out;
    for (const auto& p : placed) {
        out.push_back(p.second);
    }
    constexpr const char* kWordNames[kConfigWords] = {"config", "config1", "config2"};
    for (int w = 0; w < kConfigWords; ++w) {
        if ((words[w] & ~covered[w]) != 0) {
            out.push_back(raw_term(kWordNames[w], words[w] & ~covered[w], ORZU_TERM_RAW, 64));
        }
    }
    if (e.role == kRoleUncore) {
        return out;
    }
    uint32_t period = record_sample_after;
    if (period == 0 && perf_encoding(c, e) != nullptr) {
        period = kPerfEncodingPeriod;
    } else if (period == 0 && c.tag(e, "SampleAfterValue") != nullptr) {
        period = e.sample_after;
    }
    if (period != 0) {
        out.push_back(raw_term("period", period, ORZU_TERM_PERIOD, 64));
    }
    return out;
}

}  // namespace orzu::evdb
