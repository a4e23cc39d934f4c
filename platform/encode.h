// Turns a catalogue event and the modifier fields of a DRV_EVENT record into
// the counter's raw configuration, through the unit's format.
#ifndef ORZU_PLATFORM_ENCODE_H
#define ORZU_PLATFORM_ENCODE_H

#include <cstddef>

#include "catalogue.h"
#include "modifier_table.h"
#include "orzu_evdb.h"
#include "orzu_plugin.h"

namespace orzu::evdb {

// Where a modifier applies beyond its field being in the unit's format.
enum class Offer : uint8_t { kField, kAlways, kPrecise, kPdir, kOffcore };

// One modifier of the modifier list and the encoder: a keyword of the
// modifier table (its spelling, value rule and record field) and what the
// platform makes of it.
struct ModifierRow {
    KeywordId keyword;
    Term term;  // the format field it sets; kTermCount for none (kOffcore: the event's MSR term)
    Offer offer;
    bool uncore;  // offered for uncore units (core modifiers otherwise)
};

extern const ModifierRow kModifierRows[];
extern const size_t kModifierRowCount;

// Whether the modifier list of `e` shows `row`.
bool offers(const Catalogue& c, const Event& e, const ModifierRow& row);

// Fills `out` (its run_info included) and returns the run_info. A record's
// value overrides the catalogue's where the record gives one: a non-zero
// number, or a yes/no flag that is not 0. A given value that the unit's
// format cannot hold gives EVDB_RUN_BAD_VALUE.
int32_t encode(const Catalogue& c, const Event& e, const DRV_EVENT& record, ORZU_RAW_CONFIG& out);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_ENCODE_H
