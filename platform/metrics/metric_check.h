// What a check of an event folder says of its metrics: the messages of
// reading them (a metric that does not parse among them), each name of an
// expression that is neither a metric, an event of the folder's catalogue,
// one of perf's own events nor a PMU's raw terms, and each metric whose
// references form a circle. The events of perf's own that the metrics name
// are listed once, as such, in a note; the rest are problems, as a metric
// that names what nobody serves cannot be computed.
#ifndef ORZU_PLATFORM_METRIC_CHECK_H
#define ORZU_PLATFORM_METRIC_CHECK_H

#include <string>

#include "model/catalogue.h"

namespace orzu::metric {

// "evdb: ..." lines, one per exception, the notes marked EVDB_CHECK_NOTE;
// "" when there are none.
std::string check_metrics(const std::string& folder, const evdb::Catalogue* catalogue);

}  // namespace orzu::metric

#endif  // ORZU_PLATFORM_METRIC_CHECK_H
