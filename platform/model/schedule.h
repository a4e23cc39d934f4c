// Which counters a set of events takes together: for each event the
// counters and the shared register that may count it on this processor,
// whether the set fits at once, and else a plan of groups that each fit.
// The rules come from the catalogue (its events' Counter and MSRIndex, its
// counter counts) and the generation's CounterRules.
#ifndef ORZU_PLATFORM_SCHEDULE_H
#define ORZU_PLATFORM_SCHEDULE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/catalogue.h"

namespace orzu::evdb {

// What the collector's processor does besides its files.
struct ScheduleEnvironment {
    uint32_t gp_counters = 0;   // the collector's cap on a core's general counters; 0: none
    bool smt = true;            // SMT on: a core's counters are shared by its threads
    bool nmi_watchdog = false;  // the kernel's watchdog holds a counter of every core PMU
};

// A counter, general or fixed, of an event's PMU.
struct Counter {
    bool fixed = false;
    uint8_t index = 0;
};
// The counter as the files write counters: "2", "Fixed counter 1".
std::string counter_text(Counter c);

// Why an event fits in no group, even alone.
enum class Refusal : uint8_t {
    kNone,
    kNoCounter,     // no counter of this processor counts it
    kWatchdog,      // the counters that count it are held by the watchdog
    kUnknownEvent,  // the catalogue has no such event
    kNotSetUp,      // its register set-up failed
};
// A sentence for a refusal; "" for kNone.
const char* refusal_text(Refusal r);

// What one event asks of its PMU.
struct Demand {
    uint32_t pmu = 0;       // its unit in the catalogue: events of different units never compete
    uint64_t general = 0;   // the general counters that may count it, one bit each
    uint32_t fixed = 0;     // the fixed counters that may count it, one bit each
    uint8_t registers = 0;  // the off-core MSRs (msr_register) that may hold its value, one bit each; 0: none
    uint64_t value = 0;     // the value that its MSR must hold
    Refusal refusal = Refusal::kNone;
};

// An event to schedule: one of the catalogue, the value of its off-core
// register (the encoded config1, with the record's modifiers) and whether
// it asks for precise distribution.
struct ScheduledEvent {
    const Event* event = nullptr;  // null: refused as unknown
    uint64_t shared_value = 0;
    bool pdir = false;
    Refusal refusal = Refusal::kNone;  // set by a caller that could not set it up
};

constexpr uint32_t kNoGroup = ~uint32_t{0};

struct SchedulePlan {
    bool fits = false;  // every event in group 0, at once
    uint32_t groups = 0;
    std::vector<uint32_t> group;   // per event: its group, kNoGroup when refused
    std::vector<Counter> counter;  // per event: its counter in its group
    std::vector<int8_t> msr;       // per event: the msr_register its value goes to, -1 for none
    std::vector<Refusal> refusal;  // per event
};

Demand demand_of(const Catalogue& c, const ScheduledEvent& event, const ScheduleEnvironment& env);

// The plan of the demands, in their order: each group fits at once (a
// counter each, no counter twice, each off-core MSR holding one value),
// every demand that fits alone is in one group, and a set that fits at once
// is one group. Groups are found tightest event first, each joining the
// first group that it fits (counters by bipartite matching).
SchedulePlan schedule(const std::vector<Demand>& demands);

// The same for events of the catalogue.
SchedulePlan schedule_events(const Catalogue& c, const std::vector<ScheduledEvent>& events,
                             const ScheduleEnvironment& env);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_SCHEDULE_H
