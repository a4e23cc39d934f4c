// What the needed events of metrics take to be counted, and their counter
// groups as the scheduler splits them.
#include "plugins/counted_events.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "ascii.h"
#include "model/schedule.h"
#include "plugins/perf_terms.h"

namespace orzu::evdb {
namespace {

using metric::Metric;
using metric::NeededEvent;

// perf's events of the core PMUs that take a fixed counter: its index.
struct FixedEvent {
    const char* name;
    int counter;
};
// The index doubles as a position among the fixed counters: an entry applies only if the core has
// more fixed counters than its index, and index 3 is also what marks an event as slots.
constexpr FixedEvent kPerfFixed[] = {{"instructions", 0}, {"cycles", 1}, {"ref-cycles", 2}, {"slots", 3}};

}  // namespace

// Works through the cases from least to most known: events outside the core PMU's counters, perf's
// own core events, names the catalogue lacks, then catalogue events. Each case returns early, so
// found_out stays null unless the last one is reached.
metric::CountedEvent counted_event(const Catalogue& c, const Metric& m, const NeededEvent& e, const Event*& found_out) {
    using metric::CountedEvent;
    found_out = nullptr;
    CountedEvent out;
    out.pmu = e.pmu;
    // The name ends at the first comma and the rest is terms; without a comma, find gives npos and
    // the whole string is the name.
    const std::string name = e.event.substr(0, e.event.find(','));
    const bool terms = name.size() != e.event.size();
    const Role core = c.core_role_of(m.pmu);
    if (e.pmu == "tool" || (e.source == NeededEvent::Source::kPerf && !is_core_unit(e.pmu))) {
        out.tool = e.pmu == "tool";
        out.fixed = CountedEvent::kNoCounter;
        return out;
    }
    if (e.source == NeededEvent::Source::kPerf) {
        out.counters = c.counts(core).general;
        if (name.rfind("topdown-", 0) == 0) {
            out.topdown = true;
            out.fixed = CountedEvent::kNoCounter;
            return out;
        }
        for (const FixedEvent& f : kPerfFixed) {
            // With three fixed counters, "slots" fails 3 < 3, so out.fixed keeps its initial
            // value.
            if (name == f.name && static_cast<uint32_t>(f.counter) < c.counts(core).fixed) {
                out.fixed = f.counter;
                out.slots = f.counter == 3;
            }
        }
        return out;
    }
    const Event* found = e.source == NeededEvent::Source::kCatalogue ? find_event(c, name, core) : nullptr;
    if (found == nullptr) {
        out.counters = c.counts(e.pmu.rfind("uncore", 0) == 0 ? kRoleUncore : core).general;
        return out;
    }
    found_out = found;
    const Role role = static_cast<Role>(found->role);
    out.counters = c.counts(role).general;
    // The count is the highest usable counter's index plus one, not the number of bits set: a mask
    // of 0b1100 gives 4. An empty mask keeps the role's general count.
    if (role == kRoleUncore && found->counters != 0) {
        uint32_t highest = 0;
        for (uint32_t bit = 0; bit < 64; ++bit) {
            if ((found->counters >> bit) & 1u) {
                highest = bit + 1;
            }
        }
        out.counters = highest;
    }
    // The catalogue's fixed number is one-based, with 0 for none, while out.fixed counts from 0.
    if (found->fixed != 0 && !terms) {
        out.fixed = found->fixed - 1;
    }
    out.slots = orzu::same_folded(name, "TOPDOWN.SLOTS");
    return out;
}

// The numbers in a group's events are indexes into `events`, which must cover them all; a null
// entry there leaves its group as it came.
std::vector<metric::CounterGroup> scheduled(const Catalogue& c, std::vector<metric::CounterGroup> groups,
                                            const std::vector<const Event*>& events, bool smt, bool watchdog) {
    ScheduleEnvironment env;
    env.smt = smt;
    env.nmi_watchdog = watchdog;
    std::vector<metric::CounterGroup> out;
    for (metric::CounterGroup& g : groups) {
        const bool all_known =
            std::all_of(g.events.begin(), g.events.end(), [&events](uint32_t i) { return events[i] != nullptr; });
        if (!g.grouped || g.events.size() < 2 || !all_known) {
            out.push_back(std::move(g));
            continue;
        }
        std::vector<ScheduledEvent> asked;
        for (uint32_t i : g.events) {
            ScheduledEvent e;
            e.event = events[i];
            e.shared_value = events[i]->config[1];
            asked.push_back(e);
        }
        const SchedulePlan plan = schedule_events(c, asked, env);
        // A plan without groups keeps the group whole; splitting by it would leave every event
        // alone.
        if (plan.fits || plan.groups == 0) {
            out.push_back(std::move(g));
            continue;
        }
        // The plan's groups get their places before any lone event is appended, so first +
        // plan.group[k] stays right as out grows. With first = 2 and two groups, they are out[2]
        // and out[3], and a lone event lands at out[4].
        const size_t first = out.size();
        out.resize(first + plan.groups, metric::CounterGroup{g.pmu, {}, true});
        for (size_t k = 0; k < g.events.size(); ++k) {
            if (plan.group[k] == kNoGroup) {
                out.push_back(metric::CounterGroup{g.pmu, {g.events[k]}, false});
            } else {
                out[first + plan.group[k]].events.push_back(g.events[k]);
            }
        }
    }
    return out;
}

}  // namespace orzu::evdb
