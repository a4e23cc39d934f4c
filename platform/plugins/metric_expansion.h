// A metric expansion as DLL_Metric_Expand hands it over: its events, its
// metrics' groups and its counter groups laid out in one block.
#ifndef ORZU_PLATFORM_PLUGINS_METRIC_EXPANSION_H
#define ORZU_PLATFORM_PLUGINS_METRIC_EXPANSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/metric_catalogue.h"
#include "metrics/metric_groups.h"
#include "orzu_metrics.h"

namespace orzu::evdb {

struct ExpandedEvent {
    metric::NeededEvent needed;
    std::string specification;
};

struct ExpandedGroup {
    std::string metric;
    std::vector<uint32_t> events;
    std::vector<std::string> metrics;
    bool grouped = true;
};

// One malloc'ed block: the expansion, its events, its groups, the groups'
// name arrays and index arrays, then every string.
ORZU_METRIC_EXPANSION* lay_out(const std::vector<ExpandedEvent>& events, const std::vector<ExpandedGroup>& groups,
                               const std::vector<metric::CounterGroup>& counter_groups);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_PLUGINS_METRIC_EXPANSION_H
