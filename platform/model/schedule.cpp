#include "model/schedule.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "model/counter_rules.h"
#include "model/encode.h"

namespace orzu::evdb {
namespace {

// A PMU's counters as slots: general counters 0 to 63, then fixed ones.
constexpr int kFixedSlot = 64;
constexpr int kSlots = kFixedSlot + 32;

uint64_t low_bits(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

int bit_count(uint64_t bits) { return __builtin_popcountll(bits); }

// The event code that the set-up programs: perf's for the events that it
// encodes by name, else the file's.
uint64_t encoded_event(const Catalogue& c, const Event& e) {
    const PerfEncoding* p = perf_encoding(c, e);
    const ConfigWords words = {e.config[0], e.config[1], e.config[2]};
    return p != nullptr ? p->event : c.unit_of(e).format->extract(kTermEvent, words);
}

// The MSRs that the event's file lists ("0x1a6,0x1a7", "0x1a6, 0x1a7"), one
// bit each of msr_register; the one it was read with where the tag is gone.
uint8_t registers_of(const Catalogue& c, const Event& e) {
    uint8_t registers = 0;
    if (const char* tag = c.tag(e, "MSRIndex")) {
        std::string_view text = tag;
        while (!text.empty()) {
            const size_t comma = text.find(',');
            std::string_view item = text.substr(0, comma);
            while (!item.empty() && item.front() == ' ') {
                item.remove_prefix(1);
            }
            uint64_t msr = 0;
            const int index = parse_number(item, 0xFFFFFFFF, msr) ? msr_register(static_cast<uint32_t>(msr)) : -1;
            registers |= index >= 0 ? static_cast<uint8_t>(1u << index) : 0;
            text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        }
    }
    const int own = msr_register(e.msr_index);
    return registers != 0 ? registers : own >= 0 ? static_cast<uint8_t>(1u << own) : 0;
}

// The counters of one PMU within a group, and what its off-core MSRs hold.
struct PmuState {
    uint32_t pmu = 0;
    std::array<int32_t, kSlots> owner;  // the demand on each slot, -1 for none
    uint64_t used_general = 0;          // the slots that have an owner, one bit each
    uint32_t used_fixed = 0;
    struct Held {
        uint8_t registers;
        uint64_t value;
    };
    // The distinct (registers, value) asked for: each holds a register of
    // its own, so there are no more of them than registers.
    std::array<Held, kMsrRegisters> held;
    int held_count = 0;
    std::array<int32_t, kMsrRegisters> register_owner;  // index into held, -1 for none

    explicit PmuState(uint32_t p) : pmu(p) {
        owner.fill(-1);
        register_owner.fill(-1);
    }

    void take(int slot, uint32_t i) {
        owner[slot] = static_cast<int32_t>(i);
        if (slot >= kFixedSlot) {
            used_fixed |= uint32_t{1} << (slot - kFixedSlot);
        } else {
            used_general |= uint64_t{1} << slot;
        }
    }
};

int lowest_bit(uint64_t bits) { return __builtin_ctzll(bits); }

// The counters already tried on an augmenting path.
struct Seen {
    uint64_t general = 0;
    uint32_t fixed = 0;
};

// One augmenting path from demand `i` (Kuhn's algorithm). A free counter
// is taken before any member is moved, so that members keep theirs where
// they can; fixed counters come first, as the kernel prefers them, then
// general ones from counter 0.
bool augment(const std::vector<Demand>& demands, PmuState& s, uint32_t i, Seen& seen) {
    const Demand& d = demands[i];
    if (const uint32_t free = d.fixed & ~s.used_fixed) {
        s.take(kFixedSlot + lowest_bit(free), i);
        return true;
    }
    if (const uint64_t free = d.general & ~s.used_general) {
        s.take(lowest_bit(free), i);
        return true;
    }
    // Every counter of the demand has an owner here, whom a deeper path may
    // have tried already.
    for (uint32_t bits = d.fixed; bits != 0; bits &= bits - 1) {
        const int n = lowest_bit(bits);
        if ((seen.fixed >> n & 1) != 0) {
            continue;
        }
        seen.fixed |= uint32_t{1} << n;
        if (augment(demands, s, static_cast<uint32_t>(s.owner[kFixedSlot + n]), seen)) {
            s.take(kFixedSlot + n, i);
            return true;
        }
    }
    for (uint64_t bits = d.general; bits != 0; bits &= bits - 1) {
        const int n = lowest_bit(bits);
        if ((seen.general >> n & 1) != 0) {
            continue;
        }
        seen.general |= uint64_t{1} << n;
        if (augment(demands, s, static_cast<uint32_t>(s.owner[n]), seen)) {
            s.take(n, i);
            return true;
        }
    }
    return false;
}

bool augment_register(PmuState& s, int held, std::array<bool, kMsrRegisters>& seen) {
    for (int r = 0; r < kMsrRegisters; ++r) {
        if ((s.held[held].registers >> r & 1) == 0 || seen[r]) {
            continue;
        }
        seen[r] = true;
        if (s.register_owner[r] < 0 || augment_register(s, s.register_owner[r], seen)) {
            s.register_owner[r] = held;
            return true;
        }
    }
    return false;
}

// A group being built: each PMU's matching, grown one demand at a time.
class Group {
public:
    // Adds demand `i` when it fits with the members, and says whether it did.
    bool add(const std::vector<Demand>& demands, uint32_t i) {
        const Demand& d = demands[i];
        // A group only grows: counters that one demand could not get, no
        // demand of fewer counters of the same PMU gets either.
        if (d.registers == 0 && refused_ && d.pmu == refused_pmu_ && (d.general & ~refused_general_) == 0 &&
            (d.fixed & ~refused_fixed_) == 0) {
            return false;
        }
        PmuState& s = state(d.pmu);
        int held = -1;
        bool new_held = false;
        const auto registers_before = s.register_owner;
        if (d.registers != 0) {
            for (int h = 0; h < s.held_count; ++h) {
                if (s.held[h].registers == d.registers && s.held[h].value == d.value) {
                    held = h;
                }
            }
            if (held < 0) {
                if (s.held_count == kMsrRegisters) {
                    return false;
                }
                held = s.held_count++;
                s.held[held] = {d.registers, d.value};
                new_held = true;
                std::array<bool, kMsrRegisters> seen{};
                if (!augment_register(s, held, seen)) {
                    --s.held_count;
                    return false;
                }
            }
        }
        Seen seen;
        if (!augment(demands, s, i, seen)) {
            if (new_held) {
                --s.held_count;
                s.register_owner = registers_before;
            }
            if (d.registers == 0) {
                refused_ = true;
                refused_pmu_ = d.pmu;
                refused_general_ = d.general;
                refused_fixed_ = d.fixed;
            }
            return false;
        }
        first_ = std::min(first_, i);
        return true;
    }

    // The member first in the demands' order.
    uint32_t first() const { return first_; }

    // The group, counter and MSR of each member: the owners of the
    // counters, one each.
    void assignment(const std::vector<Demand>& demands, uint32_t group, SchedulePlan& plan) const {
        for (size_t k = 0; k < pmu_count_; ++k) {
            const PmuState& s = k == 0 ? first_pmu_ : more_[k - 1];
            for (uint64_t bits = s.used_general; bits != 0; bits &= bits - 1) {
                place(demands, s, lowest_bit(bits), group, plan);
            }
            for (uint32_t bits = s.used_fixed; bits != 0; bits &= bits - 1) {
                place(demands, s, kFixedSlot + lowest_bit(bits), group, plan);
            }
        }
    }

private:
    static void place(const std::vector<Demand>& demands, const PmuState& s, int slot, uint32_t group,
                      SchedulePlan& plan) {
        const auto i = static_cast<uint32_t>(s.owner[slot]);
        const bool fixed = slot >= kFixedSlot;
        plan.group[i] = group;
        plan.counter[i] = Counter{fixed, static_cast<uint8_t>(fixed ? slot - kFixedSlot : slot)};
        const Demand& d = demands[i];
        for (int r = 0; d.registers != 0 && r < kMsrRegisters; ++r) {
            const int held = s.register_owner[r];
            if (held >= 0 && s.held[held].registers == d.registers && s.held[held].value == d.value) {
                plan.msr[i] = static_cast<int8_t>(r);
            }
        }
    }

    // Most groups are of one PMU, whose state the group holds itself.
    PmuState& state(uint32_t pmu) {
        if (pmu_count_ == 0) {
            first_pmu_ = PmuState(pmu);
            pmu_count_ = 1;
        }
        if (first_pmu_.pmu == pmu) {
            return first_pmu_;
        }
        for (PmuState& s : more_) {
            if (s.pmu == pmu) {
                return s;
            }
        }
        ++pmu_count_;
        return more_.emplace_back(pmu);
    }

    PmuState first_pmu_{0};
    std::vector<PmuState> more_;
    size_t pmu_count_ = 0;
    uint32_t first_ = kNoGroup;
    // The counters of the last demand without an off-core register that
    // did not fit.
    bool refused_ = false;
    uint32_t refused_pmu_ = 0;
    uint64_t refused_general_ = 0;
    uint32_t refused_fixed_ = 0;
};

// The order in which demands are placed, as one key: fewer counters
// first; of as many, those that need an off-core MSR; then their order.
uint64_t tightness(const Demand& d, uint32_t index) {
    const auto weight = static_cast<uint64_t>(bit_count(d.general) + bit_count(d.fixed));
    return weight << 33 | uint64_t{d.registers == 0} << 32 | index;
}

}  // namespace

std::string counter_text(Counter c) {
    return c.fixed ? "Fixed counter " + std::to_string(c.index) : std::to_string(c.index);
}

const char* refusal_text(Refusal r) {
    switch (r) {
        case Refusal::kNone: return "";
        case Refusal::kNoCounter: return "no counter of this processor counts it";
        case Refusal::kWatchdog: return "its counter is held by the NMI watchdog";
        case Refusal::kUnknownEvent: return "no such event in the processor's catalogue";
        case Refusal::kNotSetUp: return "its register set-up failed";
    }
    return "";
}

Demand demand_of(const Catalogue& c, const ScheduledEvent& event, const ScheduleEnvironment& env) {
    Demand d;
    d.refusal = event.refusal;
    if (d.refusal == Refusal::kNone && event.event == nullptr) {
        d.refusal = Refusal::kUnknownEvent;
    }
    if (d.refusal != Refusal::kNone) {
        return d;
    }
    const Event& e = *event.event;
    d.pmu = e.unit;
    d.general = e.counters;
    d.fixed = e.fixed != 0 ? uint32_t{1} << (e.fixed - 1) : 0;
    if (e.msr_term != kTermCount) {
        d.registers = registers_of(c, e);
        d.value = event.shared_value;
    }
    if (e.role == kRoleUncore) {
        if (d.general == 0 && d.fixed == 0) {
            d.general = low_bits(unnamed_counters(c.unit_of(e).name));
        }
        d.refusal = d.general == 0 && d.fixed == 0 ? Refusal::kNoCounter : Refusal::kNone;
        return d;
    }
    const CounterRules& rules = counter_rules(c.generation());
    uint32_t n = c.counts(static_cast<Role>(e.role)).general;
    if (d.general == 0 && d.fixed == 0) {
        d.general = low_bits(n);  // files that name no counter: every one
    }
    if (!env.smt && rules.smt_off_general > n) {
        // The thread has the core's counters; events that the files let
        // go on every counter of a thread go on every one of the core.
        if (d.general == low_bits(n)) {
            d.general = low_bits(rules.smt_off_general);
        }
        n = rules.smt_off_general;
    }
    if (event.pdir) {
        d.general &= rules.pdir_general != kNoCounter ? uint64_t{1} << rules.pdir_general : 0;
        d.fixed &= rules.pdir_fixed != kNoCounter ? uint32_t{1} << rules.pdir_fixed : 0;
    } else if (d.fixed != 0 && encoded_event(c, e) != 0) {
        // The kernel extends a fixed counter's event with a real event code
        // (instructions 0xc0, core cycles 0x3c) to every general counter; a
        // pseudo-encoding (event 0: reference cycles, slots) stays on its
        // fixed counter.
        d.general |= low_bits(n);
    }
    if (env.gp_counters != 0 && env.gp_counters < n) {
        n = env.gp_counters;
    }
    d.general &= low_bits(n);
    if (d.general == 0 && d.fixed == 0) {
        d.refusal = Refusal::kNoCounter;
    } else if (env.nmi_watchdog) {
        d.general &= rules.watchdog_general != kNoCounter ? ~(uint64_t{1} << rules.watchdog_general) : ~uint64_t{0};
        d.fixed &= rules.watchdog_fixed != kNoCounter ? ~(uint32_t{1} << rules.watchdog_fixed) : ~uint32_t{0};
        d.refusal = d.general == 0 && d.fixed == 0 ? Refusal::kWatchdog : Refusal::kNone;
    }
    return d;
}

SchedulePlan schedule(const std::vector<Demand>& demands) {
    const size_t n = demands.size();
    SchedulePlan plan;
    plan.group.assign(n, kNoGroup);
    plan.counter.assign(n, Counter{});
    plan.msr.assign(n, -1);
    plan.refusal.resize(n);
    std::vector<uint64_t> order;
    order.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        plan.refusal[i] = demands[i].refusal;
        if (demands[i].refusal == Refusal::kNone) {
            order.push_back(tightness(demands[i], i));
        }
    }
    // Tightest first, as the kernel gives counters: the events with the
    // fewest counters, then those that need an off-core MSR, in their order.
    // Each joins the first group that it fits, so that a set that fits at
    // once, every part of which fits too, is all of group 0.
    std::sort(order.begin(), order.end());
    std::vector<Group> groups;
    groups.reserve(order.size());
    for (const uint64_t key : order) {
        const auto i = static_cast<uint32_t>(key);
        bool placed = false;
        for (Group& g : groups) {
            if (g.add(demands, i)) {
                placed = true;
                break;
            }
        }
        if (!placed) {
            groups.emplace_back().add(demands, i);
        }
    }
    // Groups in the order of their first events.
    std::vector<std::pair<uint32_t, uint32_t>> first;
    first.reserve(groups.size());
    for (uint32_t g = 0; g < groups.size(); ++g) {
        first.emplace_back(groups[g].first(), g);
    }
    std::sort(first.begin(), first.end());
    plan.groups = static_cast<uint32_t>(groups.size());
    plan.fits = plan.groups <= 1 && order.size() == n;
    for (uint32_t g = 0; g < plan.groups; ++g) {
        groups[first[g].second].assignment(demands, g, plan);
    }
    return plan;
}

SchedulePlan schedule_events(const Catalogue& c, const std::vector<ScheduledEvent>& events,
                             const ScheduleEnvironment& env) {
    std::vector<Demand> demands;
    demands.reserve(events.size());
    for (const ScheduledEvent& e : events) {
        demands.push_back(demand_of(c, e, env));
    }
    return schedule(demands);
}

}  // namespace orzu::evdb
