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
    bool groups = false;  // list the groups with their descriptions
};

struct MetricOptions {
    std::string counts_file;   // "" for none, "-" the standard input
    bool perf = false;         // the perf stat line
    bool system_wide = false;  // #core_wide 1, perf stat -a
    bool per_thread = false;   // #core_wide 0, perf stat --per-thread
    std::string smt;           // "on", "off", or "" for either
    std::string nmi_watchdog;  // "on", "off", or "" for the host's
    bool thresholds = false;   // the thresholds' events too
    bool tree = false;         // the top-down tree under the names given (none: its first level)
    bool drill = false;        // of the tree, only the branches over their thresholds
};

MetricsResult list_metrics(const Settings& settings, const MetricsQuery& query);
MetricResult show_metrics(const Settings& settings, const std::vector<std::string>& names,
                          const MetricOptions& options);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_METRICS_H
