// What the orzu tool's commands find out, as plain data: each command
// returns one of these, and the text and JSON renderers show it.
#ifndef ORZU_TOOL_RESULTS_H
#define ORZU_TOOL_RESULTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fields.h"
#include "library.h"
#include "search.h"

namespace orzu::tool {

// A failure as the user is told of it: the operation that answered (empty
// for the tool's own findings) with its status or run information, the
// message, and for an unknown event the nearest known name.
struct ErrorInfo {
    std::string operation;
    std::optional<int> status;
    std::optional<int> run_info;
    std::string message;
    std::string suggestion;
};

// What every command gives besides its answer.
struct Outcome {
    std::vector<std::string> messages;  // for the standard error stream, one line each, in order
    std::optional<ErrorInfo> fatal;     // set when there is no answer at all
    std::vector<std::string> warnings;  // for the standard error stream, without failing the command

    void fail(const std::string& message) { messages.push_back(message); }
    void stop(const ErrorInfo& error) {
        messages.push_back(error.message);
        fatal = error;
    }
};

struct VersionResult : Outcome {
    unsigned int major = 0;
    unsigned int minor = 0;
};

struct CpuTypeEntry {
    unsigned int type = 0;
    std::string event_object_name;
    unsigned int groups = 0;
};

// An event folder and a processor that the map sends to it.
struct FolderSignature {
    std::string folder;
    uint32_t signature = 0;
    std::string cpuid;
};

struct CpuTypesResult : Outcome {
    std::vector<CpuTypeEntry> types;
    std::vector<FolderSignature> folders;
};

// What one signature gives (cpu-types --cpu).
struct ProcessorResult : Outcome {
    ORZU_PROCESSOR_INFO info{};
    std::optional<ErrorInfo> missing;  // no folder for it
};

struct FolderCheck {
    std::string folder;
    unsigned int events = 0;
    std::vector<std::string> problems;
    std::vector<std::string> notes;  // entries served, but read otherwise than written
};

struct MapCheck {
    std::string path;
    unsigned int rows = 0;
    std::vector<std::string> problems;
};

struct CheckResult : Outcome {
    std::optional<MapCheck> map;  // a root's mapfile.csv
    std::vector<FolderCheck> folders;
};

struct PmusResult : Outcome {
    std::vector<Pmu> pmus;
};

struct EventsResult : Outcome {
    std::string set;
    bool long_form = false;
    std::vector<ListedEvent> events;
    std::vector<std::string> descriptions;  // one per event when long_form
    std::vector<EventText> texts;           // the same, as shown in text
    std::optional<ErrorInfo> error;         // a PMU that could not be listed, or nothing matched
};

struct InfoItem {
    std::string name;
    bool exists = false;
    std::vector<std::pair<std::string, std::string>> tags;  // in the order shown
    std::vector<std::string> placeholders;                  // tags whose text is a placeholder
    std::vector<std::string> too_long;                      // tags, or "help", too long for the library
    std::optional<std::string> help;  // the whole description where the library's answer holds less
    std::string help_cut;             // how the library's answer falls short of `help`; "" when it does not
    unsigned int help_value = 0;
    std::optional<unsigned int> sample_after;
    std::optional<std::string> counters;  // that may count it on this processor: "0,1,2,3; Fixed counter 1"
    std::string precise;                  // "no", "yes", "only", each with ", pdir" where it takes pdir
    std::vector<Modifier> modifiers;
    std::optional<ORZU_EVENT_FACTS> facts;  // the plug-in's: file, PMU, code, unit mask, deprecation
    std::vector<ORZU_MODIFIER_TERM> terms;  // the plug-in's: the modifiers that it takes, with their fields
    std::vector<std::string> notes;         // how the library will read the specification
    std::vector<std::string> warnings;      // what the library wrote while it was asked
    std::optional<ErrorInfo> error;
};

struct InfoResult : Outcome {
    std::vector<InfoItem> events;
};

// The raw configuration of an encoded record, taken apart.
struct RawView {
    ORZU_RAW_CONFIG config{};
    std::vector<FieldValue> bits;
    std::string perf;       // empty where perf cannot ask for the configuration
    std::string perf_note;  // why, then
};

struct EncodeItem {
    std::string specification;
    std::vector<std::string> warnings;  // what the translation wrote
    std::vector<std::string> notes;     // how the library will read the specification
    std::optional<bool> translated;     // unset: the specification never reached the library
    std::optional<int32_t> run_info;
    std::optional<std::string> event_name;
    std::optional<std::string> rebuilt;
    std::vector<FieldValue> fields;
    bool has_fields = false;
    std::optional<RawView> raw;
    std::optional<ErrorInfo> error;
};

struct EncodeResult : Outcome {
    std::vector<EncodeItem> specifications;
};

// One event of a schedule: its counter in its group, and the counters that
// may count it, as the files write counters.
struct ScheduledRow {
    std::string specification;
    std::string pmu;
    std::string counter;   // "2", "Fixed counter 1"
    std::string counters;  // "0,1,2,3; Fixed counter 1"
};

struct RefusedRow {
    std::string specification;
    std::string reason;
};

struct ScheduleResult : Outcome {
    bool fits = false;
    std::vector<std::vector<ScheduledRow>> groups;
    std::vector<RefusedRow> refused;
};

struct MetricRow {
    std::string name;
    std::vector<std::string> groups;
    std::string brief;
    std::string description;
    std::string pmu;  // the metric's Unit: "cpu_core", "cpu_atom"; "" for the core PMU
};

struct MetricGroupRow {
    std::string name;
    std::string description;
};

struct MetricsResult : Outcome {
    std::vector<MetricRow> metrics;
    bool long_form = false;
    bool group_list = false;  // the groups, not the metrics
    std::vector<MetricGroupRow> groups;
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
    // With counts, where the metric has a threshold: "over" or "under" it;
    // "" where there is no verdict.
    std::string threshold_state;
    std::string group;         // the group asked for that brought it in; "" when named itself
    std::string perf_command;  // with --perf: the perf stat line of what was asked
};

// A metric of the top-down tree: its children are the metrics of the group
// named after it ("tma_retiring_group"), on its PMU.
struct TreeNode {
    std::string name;
    std::string pmu;
    std::string parent;  // "" for a root
    size_t depth = 0;
    // With counts: the value (none with `error`), scaled by ScaleUnit.
    std::optional<double> value;
    std::string error;
    double scale = 1;
    std::string unit;
    std::string threshold_state;  // "over", "under", "" where there is no verdict
};

struct MetricResult : Outcome {
    std::vector<MetricItem> items;
    bool tree_form = false;  // the tree, not the items
    bool computed = false;   // the tree's values from counts
    std::vector<TreeNode> tree;
};

}  // namespace orzu::tool

#endif  // ORZU_TOOL_RESULTS_H
