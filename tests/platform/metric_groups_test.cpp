// The counter groups formed for metrics: per PMU, in perf's order, tool
// events outside, and never more general counters than a PMU has.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "metrics/metric_groups.h"

namespace orzu::metric {
namespace {

constexpr int kGeneral = CountedEvent::kGeneralCounter;
constexpr int kNone = CountedEvent::kNoCounter;

// A group written as perf's event list writes it: "{a,b}" or "a".
std::string shown(const std::vector<CounterGroup>& groups, const std::vector<std::string>& names) {
    std::string out;
    for (const CounterGroup& g : groups) {
        std::string members;
        for (uint32_t i : g.events) {
            members += (members.empty() ? "" : ",") + names[i];
        }
        out += (out.empty() ? "" : " ") + (g.grouped ? "{" + members + "}" : members);
    }
    return out;
}

struct Named {
    const char* name;
    CountedEvent event;
};

CountedEvent core(int fixed = kGeneral, uint32_t counters = 4) {
    return CountedEvent{"cpu", false, false, false, fixed, counters};
}
CountedEvent uncore(const char* pmu, uint32_t counters) {
    return CountedEvent{pmu, false, false, false, kGeneral, counters};
}

const Named kEvents[] = {
    {"a", core()},
    {"b", core()},
    {"c", core()},
    {"d", core()},
    {"e", core()},
    {"inst", core(0)},
    {"cycles", core(1)},
    {"slots", CountedEvent{"cpu", false, true, false, 3, 8}},
    {"td", CountedEvent{"cpu", false, false, true, kNone, 0}},
    {"cha1", uncore("uncore_cha", 4)},
    {"irp1", uncore("uncore_irp", 2)},
    {"irp2", uncore("uncore_irp", 2)},
    {"irp3", uncore("uncore_irp", 2)},
    {"duration_time", CountedEvent{"tool", true, false, false, kNone, 0}},
    {"tsc", CountedEvent{"msr", false, false, false, kNone, 0}},
    {"cycles2", core(1)},
};

struct Case {
    std::vector<std::vector<const char*>> metrics;  // a name starting with '!' marks an ungrouped metric
    const char* groups;
};

TEST(MetricGroups, FormedAsPerfFormsThem) {
    const Case cases[] = {
        {{{"a", "b"}}, "{a,b}"},
        // Fixed counters take no general one: four general and two fixed fit.
        {{{"a", "inst", "b", "cycles", "c", "d"}}, "{a,inst,b,cycles,c,d}"},
        // A fifth general event opens a second group.
        {{{"a", "b", "c", "d", "e"}}, "{a,b,c,d} {e}"},
        // A fixed counter taken twice: the second event takes a general one.
        {{{"a", "b", "c", "cycles", "cycles2", "d"}}, "{a,b,c,cycles,cycles2} {d}"},
        // One group per PMU, in name order, tool events outside and last.
        {{{"a", "cha1", "duration_time", "tsc", "b"}}, "{a,b} {tsc} {cha1} duration_time"},
        // The slots lead, the topdown events follow.
        {{{"a", "td", "slots", "b"}}, "{slots,td,a,b}"},
        // A PMU's own count: two for the IRP boxes.
        {{{"irp1", "irp2", "irp3"}}, "{irp1,irp2} {irp3}"},
        // Ungrouped metrics' events each once, before the groups.
        {{{"!a", "b", "duration_time"}, {"!b", "c"}, {"d", "e"}}, "a b c {d,e} duration_time"},
        // The largest metric first; one whose events it holds adds nothing.
        {{{"a"}, {"a", "b", "c"}, {"b", "c"}, {"c", "d"}}, "{a,b,c} {c,d}"},
        {{{"duration_time"}}, "duration_time"},
    };
    std::vector<CountedEvent> events;
    std::vector<std::string> names;
    for (const Named& n : kEvents) {
        events.push_back(n.event);
        names.emplace_back(n.name);
    }
    for (const Case& c : cases) {
        std::vector<MetricEvents> metrics;
        for (const auto& m : c.metrics) {
            MetricEvents& into = metrics.emplace_back();
            for (const char* name : m) {
                const bool loose = name[0] == '!';
                into.grouped = into.grouped && !loose;
                const std::string sought = name + (loose ? 1 : 0);
                const auto at = std::find(names.begin(), names.end(), sought);
                ASSERT_NE(at, names.end()) << sought;
                into.events.push_back(static_cast<uint32_t>(at - names.begin()));
            }
        }
        EXPECT_EQ(shown(counter_groups(events, metrics), names), c.groups) << c.groups;
    }
}

}  // namespace
}  // namespace orzu::metric
