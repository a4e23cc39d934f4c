/*
 * Turns a metric expansion into a perf stat command: perf_events joins the counter groups into one
 * event list, which perf_stat_line quotes and puts after the options that kScopes gives for the
 * scope.
 */
#include "perf_command.h"

#include "text.h"

namespace orzu::tool {
namespace {

struct ScopeRow {
    PerfScope scope;
    const char* options;
};
constexpr ScopeRow kScopes[] = {
    {PerfScope::kCommand, ""},
    {PerfScope::kSystemWide, " -a"},
    {PerfScope::kPerThread, " --per-thread"},
};

}  // namespace

std::string perf_events(const ORZU_METRIC_EXPANSION& x) {
    std::string out;
    for (uint32_t g = 0; g < x.counter_group_count; ++g) {
        const ORZU_METRIC_COUNTER_GROUP& group = x.counter_groups[g];
        std::string members;
        for (uint32_t i = 0; i < group.event_count; ++i) {
            members += (i == 0 ? "" : ",") + std::string(x.events[group.events[i]].perf);
        }
        // A grouped pair a, b followed by an ungrouped c gives "{a,b}:W,c"; the comma is written
        // only once something precedes it.
        out += (out.empty() ? "" : ",") + (group.grouped != 0 ? "{" + members + "}:W" : members);
    }
    return out;
}

std::string perf_stat_line(const ORZU_METRIC_EXPANSION& x, PerfScope scope) {
    std::string options;
    for (const ScopeRow& row : kScopes) {
        if (row.scope == scope) {
            options = row.options;
        }
    }
    return "perf stat" + options + " -e " + shell_quoted(perf_events(x));
}

}  // namespace orzu::tool
