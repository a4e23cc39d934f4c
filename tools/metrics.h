// The orzu tool's metric commands: `metrics` lists a folder's metrics,
// `metric` shows what metrics compute and need, and with a counts file
// their values. They ask the first device's plug-in (orzu_metrics.h).
#ifndef ORZU_TOOL_METRICS_H
#define ORZU_TOOL_METRICS_H

#include <string>
#include <vector>

#include "commands.h"
#include "results.h"

namespace orzu::tool {

struct MetricsQuery {
    std::vector<std::string> patterns;  // as for events; none: every metric
    std::string group;                  // only the metrics of this group (any case)
    bool long_form = false;
};

MetricsResult list_metrics(const Settings& settings, const MetricsQuery& query);
// `counts_file`: "" for none.
MetricResult show_metrics(const Settings& settings, const std::vector<std::string>& names,
                          const std::string& counts_file);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_METRICS_H
