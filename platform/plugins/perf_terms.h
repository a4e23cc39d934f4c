// The perf line of a metric's event as orzu's event specification: the
// catalogue's event that it names and the modifiers that set its terms.
#ifndef ORZU_PLATFORM_PLUGINS_PERF_TERMS_H
#define ORZU_PLATFORM_PLUGINS_PERF_TERMS_H

#include <string>
#include <string_view>

#include "metrics/metric_catalogue.h"
#include "model/catalogue.h"

namespace orzu::evdb {

// The event of that name, of role `first` where it has one, else of the
// first role that has it; null where none has.
const Event* find_event(const Catalogue& c, std::string_view name, Role first);

// A needed event as the register set-up takes it, with the PMU of the
// catalogue's unit; the specification stays "" where orzu has no event or
// no modifier for one of its terms.
void to_orzu(const Catalogue& c, const metric::Metric& m, metric::NeededEvent& e, std::string& specification);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_PLUGINS_PERF_TERMS_H
