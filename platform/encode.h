// Turns a catalogue event and the modifier fields of a DRV_EVENT record into
// the counter's raw configuration.
#ifndef ORZU_PLATFORM_ENCODE_H
#define ORZU_PLATFORM_ENCODE_H

#include "catalogue.h"
#include "drv_event_record.h"
#include "orzu_evdb.h"

namespace orzu::evdb {

// Fills `out` (its run_info included) and returns the run_info. A record's
// value overrides the catalogue's where the record gives one: a non-zero
// number, or a yes/no flag that is not 0.
int32_t encode(const Catalogue& c, const Event& e, const DRV_EVENT& record, ORZU_RAW_CONFIG& out);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_ENCODE_H
