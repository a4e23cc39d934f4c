#include "model/sets.h"

#include <cstring>

namespace orzu::evdb {
namespace {

// How a row's name picks events.
enum class Pick : uint8_t {
    kName,      // the event's name is the row's
    kContains,  // the event's name contains the row's
};

// One row: the events that it picks and the sets that it puts them in. An
// event is in a set when any row of its unit kind puts it there.
struct SetRow {
    bool uncore;  // picks uncore events (core events otherwise)
    Pick pick;
    const char* name;
    bool in_default;
    bool in_calibration;
};

// The architectural events, of Intel's and AMD's files: core cycles and
// retired instructions are steady rates that calibrate sample-after values;
// the uncore's clock ticks stand for both sets.
constexpr SetRow kSetRows[] = {
    // Core cycles.
    {false, Pick::kName, "CPU_CLK_UNHALTED.THREAD", true, true},
    {false, Pick::kName, "CPU_CLK_UNHALTED.CORE", true, true},
    {false, Pick::kName, "CPU_CLK_UNHALTED.THREAD_P", true, true},
    {false, Pick::kName, "ls_not_halted_cyc", true, true},
    {false, Pick::kName, "CYCLES_NOT_IN_HALT", true, true},
    // Retired instructions.
    {false, Pick::kName, "INST_RETIRED.ANY", true, true},
    {false, Pick::kName, "ex_ret_instr", true, true},
    // Reference cycles, branches, mispredicted branches, last-level cache.
    {false, Pick::kName, "CPU_CLK_UNHALTED.REF_TSC", true, false},
    {false, Pick::kName, "BR_INST_RETIRED.ALL_BRANCHES", true, false},
    {false, Pick::kName, "ex_ret_brn", true, false},
    {false, Pick::kName, "BR_MISP_RETIRED.ALL_BRANCHES", true, false},
    {false, Pick::kName, "ex_ret_brn_misp", true, false},
    {false, Pick::kName, "LONGEST_LAT_CACHE.REFERENCE", true, false},
    {false, Pick::kName, "LONGEST_LAT_CACHE.MISS", true, false},
    // Uncore clock ticks.
    {true, Pick::kContains, "CLOCKTICKS", true, true},
};

bool picks(const SetRow& row, const char* name) {
    return row.pick == Pick::kName ? std::strcmp(name, row.name) == 0 : std::strstr(name, row.name) != nullptr;
}

}  // namespace

void build_sets(const Catalogue& c, Role role, std::vector<uint32_t> (&sets)[kSetCount]) {
    const bool uncore = role == kRoleUncore;
    for (const uint32_t index : c.members(role)) {
        const Event& e = c.event(index);
        const char* name = c.name(e);
        // A deprecated event has a successor that the sets count instead.
        if ((e.flags & kDeprecated) != 0) {
            continue;
        }
        bool in[kSetCount] = {false, false};
        for (const SetRow& row : kSetRows) {
            if (row.uncore == uncore && picks(row, name)) {
                in[kSetDefault] = in[kSetDefault] || row.in_default;
                in[kSetCalibration] = in[kSetCalibration] || row.in_calibration;
            }
        }
        for (int s = 0; s < kSetCount; ++s) {
            if (in[s]) {
                sets[s].push_back(index);
            }
        }
    }
}

}  // namespace orzu::evdb
