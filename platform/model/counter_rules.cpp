#include "model/counter_rules.h"

#include <string_view>

#include "model/generation.h"

namespace orzu::evdb {
namespace {

// clang-format off
constexpr CounterRules kRules[] = {
    // generations, watchdog fixed, watchdog general, SMT off, pdir general, pdir fixed
    // Sandy Bridge to Skylake: eight counters per core, four per thread with SMT; PDIR on counter 1.
    {"sandybridge haswell jaketown ivytown haswellx broadwellx skylakex", 1, kNoCounter, 8, 1, kNoCounter},
    // Ice Lake and later big cores: precise distribution on fixed counter 0.
    {"icelake icelakex sapphirerapids graniterapids alderlake meteorlake", 1, kNoCounter, 0, kNoCounter, 0},
    {"nehalem knightslanding snowridgex elkhartlake alderlaken sierraforest", 1, kNoCounter, 0, kNoCounter, kNoCounter},
    // AMD cores have no fixed counter: the watchdog's event, scheduled first, takes counter 0.
    {"zen1 zen3 zen4", kNoCounter, 0, 0, kNoCounter, kNoCounter},
};
// clang-format on
constexpr CounterRules kGenericIntel = kRules[2];
constexpr CounterRules kGenericAmd = kRules[3];

bool listed_in(std::string_view name, std::string_view names) {
    while (!names.empty()) {
        const size_t space = names.find(' ');
        if (names.substr(0, space) == name) {
            return true;
        }
        names = space == std::string_view::npos ? std::string_view{} : names.substr(space + 1);
    }
    return false;
}

}  // namespace

// A short walk of the rows by name, on each question: the plug-ins keep no
// thread-local cache, whose dynamic storage leak checkers cannot walk.
const CounterRules& counter_rules(const Generation& g) {
    if (g.base != nullptr) {
        return counter_rules(*g.base);  // layouts read at run time keep their generation's counters
    }
    const std::string_view name = generation_name(g);
    for (const CounterRules& row : kRules) {
        if (listed_in(name, row.generations)) {
            return row;
        }
    }
    return is_amd(g) ? kGenericAmd : kGenericIntel;
}

bool on_pdir_counter(const Generation& g, const Event& e) {
    const CounterRules& rules = counter_rules(g);
    if ((e.flags & kPrecise) == 0 || e.role != kRoleCore) {
        return false;
    }
    const bool general =
        rules.pdir_general != kNoCounter && e.fixed == 0 && e.counters == uint64_t{1} << rules.pdir_general;
    const bool fixed = rules.pdir_fixed != kNoCounter && e.counters == 0 && e.fixed == rules.pdir_fixed + 1;
    return general || fixed;
}

}  // namespace orzu::evdb
