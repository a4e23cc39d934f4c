// orzu schedule: which counters specifications take together, the groups
// they need when they do not fit at once, and why an event fits nowhere.
#include <cstdlib>
#include <memory>

#include "commands.h"
#include "commands_shared.h"

namespace orzu::tool {
namespace {

// Numbers from ORZU_SCHEDULE_FIXED up stand for fixed counters and are shown by their distance
// from it; lower ones are general counters and stand as they are.
std::string counter_text(uint32_t counter) {
    return counter >= ORZU_SCHEDULE_FIXED ? "Fixed counter " + std::to_string(counter - ORZU_SCHEDULE_FIXED)
                                          : std::to_string(counter);
}

// "0,1,2,3; Fixed counter 1": the general counters as a Counter field lists
// them, then the fixed ones.
std::string counters_text(const ORZU_SCHEDULED_EVENT& e) {
    std::string general;
    // Bit N stands for counter N, so a mask of 0b1011 gives "0,1,3".
    for (uint32_t bit = 0; bit < 64; ++bit) {
        if ((e.general >> bit & 1) != 0) {
            general += (general.empty() ? "" : ",") + std::to_string(bit);
        }
    }
    std::string text = general;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((e.fixed >> bit & 1) != 0) {
            // Rebased so that counter_text words the bit as a fixed counter: bit 1 gives "Fixed
            // counter 1".
            text += (text.empty() ? "" : "; ") + counter_text(ORZU_SCHEDULE_FIXED + bit);
        }
    }
    return text.empty() ? "none" : text;
}

}  // namespace

// Returns false only when the library call itself fails. An event that fits in no group is still
// an answer: it lands in out.refused, and schedule() words it as a failure.
bool Commands::plan(const ScheduleQuery& query, ScheduleResult& out) {
    ORZU_SCHEDULE_ENVIRONMENT environment{};
    environment.gp_counters = query.gp_counters;
    environment.flags = (query.smt ? 0 : ORZU_SCHEDULE_SMT_OFF) | (query.nmi_watchdog ? ORZU_SCHEDULE_NMI_WATCHDOG : 0);
    ORZU_SCHEDULE* plan = nullptr;
    if (const auto failure = library_.schedule(query.specifications, environment, plan)) {
        out.fail("cannot schedule the specifications: " + describe(*failure));
        return false;
    }
    const std::unique_ptr<ORZU_SCHEDULE, decltype(&std::free)> owned(plan, &std::free);
    out.fits = plan->fits != 0;
    // Sized before the loop, which indexes it by each event's group.
    out.groups.resize(plan->groups);
    for (uint32_t i = 0; i < plan->count; ++i) {
        const ORZU_SCHEDULED_EVENT& e = plan->events[i];
        // The plan's events stand in the order of the specifications, one for one.
        const std::string& specification = query.specifications[i];
        // Must come before the index into out.groups, as this value is no group's number.
        if (e.group == ORZU_SCHEDULE_NO_GROUP) {
            out.refused.push_back({specification, e.reason});
            continue;
        }
        out.groups[e.group].push_back({specification, e.pmu, counter_text(e.counter), counters_text(e)});
    }
    return true;
}

ScheduleResult Commands::schedule(const ScheduleQuery& query) {
    ScheduleResult out;
    if (!start(true, out) || !plan(query, out)) {
        return out;
    }
    for (const RefusedRow& r : out.refused) {
        out.fail("\"" + r.specification + "\" fits in no group: " + r.reason);
    }
    return out;
}

}  // namespace orzu::tool
