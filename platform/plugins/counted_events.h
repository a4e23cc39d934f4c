// What the needed events of metrics take to be counted, and their counter
// groups as the scheduler splits them.
#ifndef ORZU_PLATFORM_PLUGINS_COUNTED_EVENTS_H
#define ORZU_PLATFORM_PLUGINS_COUNTED_EVENTS_H

#include <vector>

#include "metrics/metric_catalogue.h"
#include "metrics/metric_groups.h"
#include "model/catalogue.h"

namespace orzu::evdb {

// What a needed event takes to be counted: the counters of its PMU that
// the catalogue gives (the uncore units' own from their events' Counter
// fields), a fixed counter where the event has one and no terms.
// `found_out` is the catalogue's event, or null.
metric::CountedEvent counted_event(const Catalogue& c, const metric::Metric& m, const metric::NeededEvent& e,
                                   const Event*& found_out);

// The counter groups checked by the scheduler where every event of a group
// is the catalogue's: a group that does not fit at once (events that only
// some counters count, an off-core register that two would hold) is split
// into the scheduler's groups, an event that fits nowhere left on its own.
std::vector<metric::CounterGroup> scheduled(const Catalogue& c, std::vector<metric::CounterGroup> groups,
                                            const std::vector<const Event*>& events, bool smt, bool watchdog);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_PLUGINS_COUNTED_EVENTS_H
