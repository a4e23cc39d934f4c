#include "model/schedule.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "model/counter_rules.h"

namespace orzu::evdb {
namespace {

// A PMU's counters as slots: general counters 0 to 63, then fixed ones.
constexpr int kFixedSlot = 64;
constexpr int kSlots = kFixedSlot + 32;

uint64_t low_bits(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

int bit_count(uint64_t bits) {
    int n = 0;
    for (; bits != 0; bits &= bits - 1) {
        ++n;
    }
    return n;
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
    struct Held {
        uint8_t registers;
        uint64_t value;
        uint32_t users;
    };
    std::vector<Held> held;                             // distinct (registers, value) asked for
    std::array<int32_t, kMsrRegisters> register_owner;  // index into held, -1 for none

    explicit PmuState(uint32_t p) : pmu(p) {
        owner.fill(-1);
        register_owner.fill(-1);
    }
};

bool may_take(const Demand& d, int slot) {
    return slot < kFixedSlot ? (d.general >> slot & 1) != 0 : (d.fixed >> (slot - kFixedSlot) & 1) != 0;
}

// The slots in the order they are given: fixed counters first, as the
// kernel prefers them, then general ones from counter 0.
int slot_at(int k) { return (k + kFixedSlot) % kSlots; }

// One augmenting path from demand `i` (Kuhn's algorithm). A free counter
// is taken before any member is moved, so that members keep theirs where
// they can.
bool augment(const std::vector<Demand>& demands, PmuState& s, uint32_t i, std::array<bool, kSlots>& seen) {
    const Demand& d = demands[i];
    for (int k = 0; k < kSlots; ++k) {
        const int slot = slot_at(k);
        if (may_take(d, slot) && s.owner[slot] < 0) {
            s.owner[slot] = static_cast<int32_t>(i);
            return true;
        }
    }
    for (int k = 0; k < kSlots; ++k) {
        const int slot = slot_at(k);
        if (!may_take(d, slot) || seen[slot]) {
            continue;
        }
        seen[slot] = true;
        if (s.owner[slot] < 0 || augment(demands, s, static_cast<uint32_t>(s.owner[slot]), seen)) {
            s.owner[slot] = static_cast<int32_t>(i);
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
        PmuState& s = state(d.pmu);
        int held = -1;
        bool new_held = false;
        const auto registers_before = s.register_owner;
        if (d.registers != 0) {
            for (size_t h = 0; h < s.held.size(); ++h) {
                if (s.held[h].registers == d.registers && s.held[h].value == d.value) {
                    held = static_cast<int>(h);
                }
            }
            if (held < 0) {
                s.held.push_back({d.registers, d.value, 0});
                held = static_cast<int>(s.held.size() - 1);
                new_held = true;
                std::array<bool, kMsrRegisters> seen{};
                if (!augment_register(s, held, seen)) {
                    s.held.pop_back();
                    return false;
                }
            }
        }
        std::array<bool, kSlots> seen{};
        if (!augment(demands, s, i, seen)) {
            if (new_held) {
                s.held.pop_back();
                s.register_owner = registers_before;
            }
            return false;
        }
        if (held >= 0) {
            ++s.held[static_cast<size_t>(held)].users;
        }
        members_.push_back(i);
        return true;
    }

    const std::vector<uint32_t>& members() const { return members_; }

    // The counter and MSR of each member.
    void assignment(const std::vector<Demand>& demands, std::vector<Counter>& counters,
                    std::vector<int8_t>& msrs) const {
        for (const PmuState& s : pmus_) {
            for (int slot = 0; slot < kSlots; ++slot) {
                if (s.owner[slot] >= 0) {
                    const bool fixed = slot >= kFixedSlot;
                    counters[static_cast<size_t>(s.owner[slot])] =
                        Counter{fixed, static_cast<uint8_t>(fixed ? slot - kFixedSlot : slot)};
                }
            }
        }
        for (const uint32_t i : members_) {
            msrs[i] = -1;
            const Demand& d = demands[i];
            if (d.registers == 0) {
                continue;
            }
            const PmuState& s =
                *std::find_if(pmus_.begin(), pmus_.end(), [&](const PmuState& p) { return p.pmu == d.pmu; });
            for (int r = 0; r < kMsrRegisters; ++r) {
                const int held = s.register_owner[r];
                if (held >= 0 && s.held[static_cast<size_t>(held)].registers == d.registers &&
                    s.held[static_cast<size_t>(held)].value == d.value) {
                    msrs[i] = static_cast<int8_t>(r);
                }
            }
        }
    }

private:
    PmuState& state(uint32_t pmu) {
        for (PmuState& s : pmus_) {
            if (s.pmu == pmu) {
                return s;
            }
        }
        return pmus_.emplace_back(pmu);
    }

    std::vector<PmuState> pmus_;
    std::vector<uint32_t> members_;
};

// Fewer counters first; of as many, those that need an off-core MSR.
auto tighter(const std::vector<Demand>& demands) {
    return [&demands](uint32_t a, uint32_t b) {
        const Demand& x = demands[a];
        const Demand& y = demands[b];
        const int wx = bit_count(x.general) + bit_count(x.fixed);
        const int wy = bit_count(y.general) + bit_count(y.fixed);
        return wx != wy ? wx < wy : (x.registers != 0) > (y.registers != 0);
    };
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
    } else if ((d.fixed & rules.fixed_on_general) != 0) {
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

bool fits_together(const std::vector<Demand>& demands, const std::vector<uint32_t>& members,
                   std::vector<Counter>& counters, std::vector<int8_t>& msrs) {
    Group group;
    for (const uint32_t i : members) {
        if (demands[i].refusal != Refusal::kNone || !group.add(demands, i)) {
            return false;
        }
    }
    group.assignment(demands, counters, msrs);
    return true;
}

SchedulePlan schedule(const std::vector<Demand>& demands) {
    const size_t n = demands.size();
    SchedulePlan plan;
    plan.group.assign(n, kNoGroup);
    plan.counter.assign(n, Counter{});
    plan.msr.assign(n, -1);
    plan.refusal.resize(n);
    std::vector<uint32_t> live;
    for (uint32_t i = 0; i < n; ++i) {
        plan.refusal[i] = demands[i].refusal;
        if (demands[i].refusal == Refusal::kNone) {
            live.push_back(i);
        }
    }
    if (live.empty()) {
        plan.fits = n == 0;
        return plan;
    }
    std::vector<Group> groups(1);
    bool at_once = true;
    for (const uint32_t i : live) {
        if (!groups[0].add(demands, i)) {
            at_once = false;
            break;
        }
    }
    if (!at_once) {
        // Tightest first: the events with the fewest counters, then those
        // that need an off-core MSR, in their order.
        std::vector<uint32_t> order = live;
        std::stable_sort(order.begin(), order.end(), tighter(demands));
        groups.assign(0, Group{});
        for (const uint32_t i : order) {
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
        std::vector<std::pair<uint32_t, size_t>> first;
        for (size_t g = 0; g < groups.size(); ++g) {
            const auto& m = groups[g].members();
            first.emplace_back(*std::min_element(m.begin(), m.end()), g);
        }
        std::sort(first.begin(), first.end());
        std::vector<Group> ordered;
        for (const auto& f : first) {
            ordered.push_back(std::move(groups[f.second]));
        }
        groups.swap(ordered);
    }
    plan.groups = static_cast<uint32_t>(groups.size());
    plan.fits = plan.groups == 1 && live.size() == n;
    for (uint32_t g = 0; g < plan.groups; ++g) {
        // Counters given as the kernel gives them: tightest event first.
        std::vector<uint32_t> members = groups[g].members();
        std::sort(members.begin(), members.end());
        std::stable_sort(members.begin(), members.end(), tighter(demands));
        Group assigned;
        for (const uint32_t i : members) {
            assigned.add(demands, i);
            plan.group[i] = g;
        }
        assigned.assignment(demands, plan.counter, plan.msr);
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
