// The orzu tool's metric commands: `metrics` lists a folder's metrics,
// `metric` shows what metrics compute and need, and with a counts file
// their values. They ask the first device's plug-in (orzu_metrics.h).
#ifndef ORZU_TOOL_METRICS_H
#define ORZU_TOOL_METRICS_H

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "results.h"

namespace orzu::tool {

struct MetricsQuery {
    std::vector<std::string> patterns;  // as for events; none: every metric
    std::string group;                  // only the metrics of this group (any case)
    bool long_form = false;
};

struct MetricRow {
    std::string name;
    std::vector<std::string> groups;
    std::string brief;
    std::string description;
};

struct MetricsResult : Outcome {
    std::vector<MetricRow> metrics;
    bool long_form = false;
    std::optional<ErrorInfo> error;  // nothing matched
};

struct NeededEventRow {
    std::string identifier;
    std::string pmu;
    std::string specification;  // orzu's; "" where orzu has none
    std::string perf;
};

struct MetricItem {
    std::string name;  // as asked
    std::optional<ErrorInfo> error;
    std::string pmu;
    std::string expression;
    std::vector<std::string> groups;
    std::string scale_unit;
    std::string threshold;
    std::string brief;
    std::string description;
    std::vector<std::string> metrics;  // that it names, directly or not
    std::vector<NeededEventRow> events;
    bool grouped = true;
    // With counts: the value (none with `value_error`), and scaled by ScaleUnit.
    bool computed = false;
    std::optional<double> value;
    std::optional<ErrorInfo> value_error;
    double scale = 1;
    std::string unit;
};

struct MetricResult : Outcome {
    std::vector<MetricItem> items;
};

MetricsResult list_metrics(const Settings& settings, const MetricsQuery& query);
// `counts_file`: "" for none.
MetricResult show_metrics(const Settings& settings, const std::vector<std::string>& names,
                          const std::string& counts_file);

std::string text_of(const MetricsResult& r);
std::string text_of(const MetricResult& r);
nlohmann::ordered_json json_of(const MetricsResult& r);
nlohmann::ordered_json json_of(const MetricResult& r);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_METRICS_H
