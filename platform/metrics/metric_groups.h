// The counter groups in which perf programs a metric's events: each
// grouped metric's events in one group per PMU, in perf's order within it
// (TOPDOWN.SLOTS, then the topdown-* events, then as first named), perf's
// tool events (duration_time, ...) outside every group, and no group
// needing more general-purpose counters than its PMU has.
#ifndef ORZU_PLATFORM_METRIC_GROUPS_H
#define ORZU_PLATFORM_METRIC_GROUPS_H

#include <cstdint>
#include <string>
#include <vector>

namespace orzu::metric {

// What an event takes to be counted.
struct CountedEvent {
    std::string pmu;       // Linux PMU: "cpu", "uncore_cha", "msr", "tool"
    bool tool = false;     // perf's own, counted outside groups
    bool slots = false;    // TOPDOWN.SLOTS, which leads its group
    bool topdown = false;  // a topdown-* event, right after the slots
    // The fixed counter that it takes (0 the first), kGeneralCounter, or
    // kNoCounter for events that take none of the PMU's counters.
    int fixed = kGeneralCounter;
    // The general-purpose counters of its PMU that may count it; 0: no limit.
    uint32_t counters = 0;

    static constexpr int kGeneralCounter = -1;
    static constexpr int kNoCounter = -2;
};

// The events of one metric asked for, indices into the events, and whether
// perf groups them.
struct MetricEvents {
    std::vector<uint32_t> events;
    bool grouped = true;
};

struct CounterGroup {
    std::string pmu;
    std::vector<uint32_t> events;  // indices into the events, in perf's order
    bool grouped = true;           // false: each event on its own
};

// The groups of several metrics as perf forms them when they are asked for
// together: the largest first, a grouped metric whose events an earlier
// grouped one holds left out, the events of the ungrouped metrics each
// once, ungrouped, before the groups, and the tool events last.
std::vector<CounterGroup> counter_groups(const std::vector<CountedEvent>& events,
                                         const std::vector<MetricEvents>& metrics);

}  // namespace orzu::metric

#endif  // ORZU_PLATFORM_METRIC_GROUPS_H
