// What the kernel does with a generation's counters beyond what the event
// files say: which counter the NMI watchdog holds, how many general
// counters a core has with SMT off, and where precise distribution is
// counted. One row per generation of formats.cpp, read by the scheduler and
// the reader.
#ifndef ORZU_PLATFORM_COUNTER_RULES_H
#define ORZU_PLATFORM_COUNTER_RULES_H

#include <cstdint>

#include "model/catalogue.h"
#include "model/formats.h"

namespace orzu::evdb {

constexpr int8_t kNoCounter = -1;

struct CounterRules {
    const char* generations;  // generation names (formats.cpp), separated by spaces
    // The counter that the watchdog's pinned cycles event holds on every
    // core PMU: a fixed one where the core has one, else the first general one.
    int8_t watchdog_fixed;
    int8_t watchdog_general;
    uint8_t smt_off_general;  // general counters of a core with SMT off; 0: as many as with SMT on
    int8_t pdir_general;      // the big core's general counter with precise distribution, or kNoCounter
    int8_t pdir_fixed;        // its fixed counter with precise distribution, or kNoCounter
};

// The row of generation `g`; the generic row of its vendor where no row
// names it.
const CounterRules& counter_rules(const Generation& g);

// Whether a precise event of the big core is one that its file places on
// the generation's precise-distribution counter alone: the events that
// take pdir.
bool on_pdir_counter(const Generation& g, const Event& e);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_COUNTER_RULES_H
