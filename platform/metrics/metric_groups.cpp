#include "metrics/metric_groups.h"

#include <algorithm>
#include <map>
#include <set>

namespace orzu::metric {
namespace {

// perf's order inside a group of one PMU: the slots, the topdown events,
// then the others as named.
int rank(const CountedEvent& e) { return e.slots ? 0 : (e.topdown ? 1 : 2); }

// A group being filled: the general counters its events take, the least
// that any of them may use, and the fixed counters taken.
struct OpenGroup {
    uint32_t general = 0;
    uint32_t limit = 0;  // 0: no limit
    std::set<int> fixed;

    bool takes_general(const CountedEvent& e) const {
        return e.fixed == CountedEvent::kGeneralCounter || (e.fixed >= 0 && fixed.count(e.fixed) != 0);
    }
    bool fits(const CountedEvent& e) const {
        if (!takes_general(e)) {
            return true;
        }
        const uint32_t l = e.counters == 0 ? limit : (limit == 0 ? e.counters : std::min(limit, e.counters));
        return l == 0 || general + 1 <= l;
    }
    void add(const CountedEvent& e) {
        if (takes_general(e)) {
            ++general;
            if (e.counters != 0) {
                limit = limit == 0 ? e.counters : std::min(limit, e.counters);
            }
        } else if (e.fixed >= 0) {
            fixed.insert(e.fixed);
        }
    }
};

// Splits the events of one PMU so that no group needs more general
// counters than its events may use; a fixed counter taken twice in a group
// makes the second event take a general one.
void add_groups(const std::vector<CountedEvent>& events, const std::string& pmu, std::vector<uint32_t> members,
                std::vector<CounterGroup>& out) {
    std::stable_sort(members.begin(), members.end(),
                     [&events](uint32_t a, uint32_t b) { return rank(events[a]) < rank(events[b]); });
    OpenGroup open;
    size_t first = out.size();
    for (uint32_t index : members) {
        const CountedEvent& e = events[index];
        if (out.size() == first || !open.fits(e)) {
            out.push_back(CounterGroup{pmu, {}, true});
            open = OpenGroup{};
        }
        out.back().events.push_back(index);
        open.add(e);
    }
}

size_t counted(const std::vector<CountedEvent>& events, const MetricEvents& m) {
    return static_cast<size_t>(
        std::count_if(m.events.begin(), m.events.end(), [&events](uint32_t i) { return !events[i].tool; }));
}

}  // namespace

std::vector<CounterGroup> counter_groups(const std::vector<CountedEvent>& events,
                                         const std::vector<MetricEvents>& metrics) {
    std::vector<size_t> order(metrics.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return counted(events, metrics[a]) > counted(events, metrics[b]); });
    std::vector<CounterGroup> out;
    CounterGroup loose;  // the ungrouped metrics' events, each once
    std::vector<bool> loose_has(events.size(), false);
    std::vector<bool> tool_has(events.size(), false);
    std::vector<uint32_t> tools;
    std::vector<std::set<uint32_t>> grouped_sets;
    std::vector<CounterGroup> grouped;
    for (size_t at : order) {
        const MetricEvents& m = metrics[at];
        std::set<uint32_t> mine;
        for (uint32_t i : m.events) {
            if (events[i].tool) {
                if (!tool_has[i]) {
                    tool_has[i] = true;
                    tools.push_back(i);
                }
            } else {
                mine.insert(i);
            }
        }
        if (!m.grouped) {
            for (uint32_t i : m.events) {
                if (!events[i].tool && !loose_has[i]) {
                    loose_has[i] = true;
                    loose.events.push_back(i);
                }
            }
            continue;
        }
        if (mine.empty() || std::any_of(grouped_sets.begin(), grouped_sets.end(), [&mine](const std::set<uint32_t>& s) {
                return std::includes(s.begin(), s.end(), mine.begin(), mine.end());
            })) {
            continue;
        }
        grouped_sets.push_back(mine);
        // One group per PMU, the PMUs in name order as perf sorts them.
        std::map<std::string, std::vector<uint32_t>> by_pmu;
        for (uint32_t i : m.events) {
            if (!events[i].tool) {
                by_pmu[events[i].pmu].push_back(i);
            }
        }
        for (auto& [pmu, members] : by_pmu) {
            add_groups(events, pmu, std::move(members), grouped);
        }
    }
    for (uint32_t i : loose.events) {
        out.push_back(CounterGroup{events[i].pmu, {i}, false});
    }
    out.insert(out.end(), grouped.begin(), grouped.end());
    for (uint32_t i : tools) {
        out.push_back(CounterGroup{events[i].pmu, {i}, false});
    }
    return out;
}

}  // namespace orzu::metric
