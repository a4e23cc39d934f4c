// The metrics of an event folder: the objects with a "MetricName" in its
// JSON files (Intel's *metrics.json, AMD's recommended.json and
// pipeline.json), the descriptions of metricgroups.json, and what a metric
// needs counted and computes from counts. Read from the files when first
// asked for; the event catalogue names the PMU of each event.
#ifndef ORZU_PLATFORM_METRIC_CATALOGUE_H
#define ORZU_PLATFORM_METRIC_CATALOGUE_H

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "metrics/metric_expr.h"
#include "model/catalogue.h"

namespace orzu::metric {

// perf's pseudo-group of the metrics that name no group.
constexpr const char* kNoGroupName = "No_group";

// perf's MetricConstraint values.
enum class Grouping : uint8_t { kGroup, kNoGroup, kNoGroupNmi, kNoGroupSmt };

struct Metric {
    std::string name;
    std::string pmu;        // the file's Unit ("cpu_core", "cpu_atom", "iMC", ...); "" for the core PMU
    std::string linux_pmu;  // the Unit as perf names the PMU: "uncore_imc" for "iMC", "cpu_core" as it is
    std::string expression;
    std::string brief;
    std::string description;
    std::string scale_unit;     // "100%", "1GB/s", ...; "" when none
    double scale = 1;           // of scale_unit
    std::string unit;           // of scale_unit: "%", "GB/s"
    std::string threshold;      // "" when none
    std::string constraint;     // "" when none
    std::string group_text;     // MetricGroup as written, "a;b"
    std::string no_group_text;  // MetricgroupNoGroup as written
    std::vector<std::string> groups;
    std::vector<std::string> no_group;  // groups asked for by which its events are not grouped
    Grouping grouping = Grouping::kGroup;
    Expression parsed;
    Expression parsed_threshold;  // of `threshold`, where there is one
};

// One event that a metric needs: the identifier of its count, as the
// expression names it, and what a collector programs.
struct NeededEvent {
    std::string identifier;     // the key of its count
    std::string pmu;            // Linux PMU, e.g. "cpu", "cpu_core", "uncore_cha", "msr"; "tool" for perf's own
    std::string event;          // the event with its terms, e.g. "TOPDOWN.SLOTS" or "EVENT,config1=0x40433"
    std::string specification;  // as perf would be given it, e.g. "cpu_core/TOPDOWN.SLOTS/"
    // Where the event is known: the folder's catalogue serves it, perf
    // knows it without event files (duration_time, msr/tsc/, the C-state
    // residencies, topdown-* of the core PMU), the identifier gives the
    // PMU's raw terms (cha_0@event=0x0@), or none of these.
    enum class Source : uint8_t { kCatalogue, kPerf, kRaw, kUnknown };
    Source source = Source::kUnknown;
};

// The scale of a ScaleUnit: "100%" is 100 and "%", "6.1e-5MiB" 6.1e-5 and
// "MiB"; a unit without a number scales by 1.
void split_scale_unit(const std::string& scale_unit, double& scale, std::string& unit);

// Whether the events of `m` are programmed as one group when the caller
// asked for `asked` (the metric's name, a group's, or "all"), as perf
// decides: one group per metric, unless its MetricConstraint forbids it
// (always, with the NMI watchdog on, or with SMT on) or `asked` is among its
// MetricgroupNoGroup groups (any case). perf reads "all" as every group,
// so that asking for it groups nothing.
bool groups_events(const Metric& m, std::string_view asked, bool nmi_watchdog, bool smt);

// Counts, and constants under their canonical literal names (#smt_on).
struct Inputs {
    std::map<std::string, double> counts;
    std::map<std::string, double> constants;
};

struct Computed {
    bool ok = false;
    bool known = false;
    double value = 0;
    std::vector<std::string> needs;  // counts and constants that the value waits for
    std::string error;
};

class Metrics {
public:
    // Reads the folder's metric entries; problems go to `errors`, one
    // "evdb: ..." line each, and the entries concerned are left out.
    static std::unique_ptr<Metrics> load(const std::string& folder, std::string& errors);
    // The metrics of fields that `load` read before (the catalogue image's
    // copy), each expression parsed again; null when one does not parse.
    static std::unique_ptr<Metrics> of_fields(std::vector<Metric> metrics, std::map<std::string, std::string> groups);
    // The files that `load` reads, sorted; false with `error` set when the
    // folder cannot be listed.
    static bool files(const std::string& folder, std::vector<std::string>& out, std::string& error);

    const std::vector<Metric>& all() const { return metrics_; }
    // Group name and description, by name; the groups that metrics name
    // and those of metricgroups.json.
    const std::map<std::string, std::string>& groups() const { return groups_; }

    // By name in any case; with `pmu`, the metric of that Unit or Linux
    // PMU ("" the core PMU's), else the first in file order.
    const Metric* find(std::string_view name, const std::string* pmu = nullptr) const;
    // The metrics of a group (any case), in order; kNoGroupName is the
    // group of those that name none.
    std::vector<const Metric*> in_group(std::string_view group) const;

    // The metric's value, from `inputs`; the metrics it names are computed
    // as well. Without some counts, what the value waits for.
    Computed compute(const Metric& m, const Inputs& inputs) const;
    // The values of several metrics from one set of inputs: the metrics
    // that they name are computed once for all that share a PMU.
    std::vector<Computed> compute(const std::vector<const Metric*>& ms, const Inputs& inputs) const;

    // Whether the metric's value is over its threshold (value 1) or not
    // (0), from `inputs`, as `compute` gives a value; not `known` where a
    // count is missing, and `error` "no threshold" where it has none.
    std::vector<Computed> compute_thresholds(const std::vector<const Metric*>& ms, const Inputs& inputs) const;

    // The metrics that `m` names, directly or through others, each once.
    std::vector<const Metric*> referenced(const Metric& m) const;

    // What the metric needs counted with `inputs`' constants (and counts
    // already known), each event once, its PMU found in `catalogue`
    // (null: none).
    bool needed_events(const Metric& m, const Inputs& inputs, const evdb::Catalogue* catalogue,
                       std::vector<NeededEvent>& out, std::string& error) const;
    // The same for several metrics, the metrics that they name evaluated
    // once for all that share a PMU: out[i] for ms[i], and errors[i] ""
    // where its events were found.
    // With `thresholds`, each metric needs the events of its threshold too,
    // as perf counts them unless told not to.
    void needed_events(const std::vector<const Metric*>& ms, const Inputs& inputs, const evdb::Catalogue* catalogue,
                       std::vector<std::vector<NeededEvent>>& out, std::vector<std::string>& errors,
                       bool thresholds = false) const;

    // What an identifier stands for as an event.
    static NeededEvent event_of(const std::string& identifier, const Metric& m, const evdb::Catalogue* catalogue);

private:
    // Derives the fields that the texts give and indexes `m` by name.
    void add(Metric m);

    std::vector<Metric> metrics_;
    std::map<std::string, std::string> groups_;
    std::unordered_map<std::string, std::vector<size_t>> by_name_;  // lower-case name: indices
};

}  // namespace orzu::metric

#endif  // ORZU_PLATFORM_METRIC_CATALOGUE_H
