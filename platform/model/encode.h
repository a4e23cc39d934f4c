// Turns a catalogue event and the modifier fields of a DRV_EVENT record into
// the counter's raw configuration, through the unit's format.
#ifndef ORZU_PLATFORM_ENCODE_H
#define ORZU_PLATFORM_ENCODE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "model/catalogue.h"
#include "modifier_table.h"
#include "orzu_evdb.h"
#include "orzu_plugin.h"

namespace orzu::evdb {

// What the modifier list and the encoder make of one keyword of the
// modifier table, as columns: a row is offered for an event when each of
// its columns holds for it, and sets the field that `term` names.
struct ModifierRow {
    KeywordId keyword;
    Term term;               // the field that it sets, which the unit's format must have; kTermCount: none
    bool uncore;             // offered for uncore units (core units otherwise)
    uint8_t needs = 0;       // the event flags (kPrecise, kPdir, kOffcore) that the event must have
    Term msr = kTermCount;   // offered where the event's MSR term is this one; kTermCount: whatever it is
    bool programmed = true;  // false: a field that Linux does not program: never listed, refused when asked for
};

// A row's `term` that stands for the event's MSR term (offcore_rsp, ldlat
// or frontend): the off-core value that the event's file gives.
constexpr Term kTermEventMsr = static_cast<Term>(kTermCount + 1);

extern const ModifierRow kModifierRows[];
extern const size_t kModifierRowCount;

// The field that `row` sets for `e`, or kTermCount.
Term term_of(const Event& e, const ModifierRow& row);

// Whether the modifier list of `e` shows `row`.
bool offers(const Catalogue& c, const Event& e, const ModifierRow& row);

// perf's own encoding of an architectural event that a fixed counter
// counts, which replaces the files' fields (jevents' real_event): Linux
// schedules a fixed counter by event code and unit mask alone, and knows the
// files' "event 0, unit mask = counter + 1" only for some counters of some
// processors.
struct PerfEncoding {
    std::string_view name;
    uint8_t event;
    uint8_t umask;
    bool any;
};
constexpr uint32_t kPerfEncodingPeriod = 2000003;  // the period that perf gives these events

// The encoding of perf's event of that name, in any case, or null.
const PerfEncoding* perf_encoding_named(std::string_view name);
// The encoding that replaces the fields of `e`, or null: core events of
// perf's names only, which the catalogue marks kPerfEncoded.
const PerfEncoding* perf_encoding(const Catalogue& c, const Event& e);

// Fills `out` (its run_info included) and returns the run_info. A record's
// value overrides the catalogue's where the record gives one: a yes/no flag
// that is yes or no, a flag that is set, a value that is not 0, and a value
// of 0 that the rebuilt specification (record.spec_string) names. A modifier whose field the unit's format lacks gives
// EVDB_RUN_NO_SUCH_FIELD (a flag given as "no" asks for nothing and is
// taken); a value that its field cannot hold, EVDB_RUN_BAD_VALUE.
int32_t encode(const Catalogue& c, const Event& e, const DRV_EVENT& record, ORZU_RAW_CONFIG& out);

// Precise sampling as the event's file allows it, decided before the
// record is encoded and kept: precise=yes on an event without PEBS (every
// uncore event) and pdir on one that no precise-distribution counter
// counts are taken out of the record (pdir out of its rebuilt
// specification too), each with a warning line; an event that counts only
// precisely ("PEBS": "2") is given precise=yes, with a note. The lines
// (evdb_message's) are appended to `messages`.
void settle_precise(const Catalogue& c, const Event& e, DRV_EVENT& record, std::string& messages);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_ENCODE_H
