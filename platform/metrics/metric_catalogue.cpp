// The questions that the metrics of a folder answer: which metric a name
// finds, what metrics compute from counts and what events they need.
#include "metrics/metric_catalogue.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "ascii.h"
#include "metrics/metric_literals.h"

namespace orzu::metric {
namespace {

// References nest a few levels in the files; deeper is a fault.
constexpr size_t kMaxReferenceDepth = 64;
// perf's events that no event file lists.
bool perf_event(const std::string& pmu, const std::string& event) {
    auto starts = [](const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; };
    auto ends = [](const std::string& s, const char* suffix) {
        const size_t n = std::char_traits<char>::length(suffix);
        return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
    };
    if (pmu == "tool") {
        return event == "duration_time" || event == "user_time" || event == "system_time";
    }
    if (pmu == "msr") {
        return event == "tsc" || event == "aperf" || event == "mperf" || event == "smi" || event == "pperf" ||
               event == "irperf";
    }
    if (starts(pmu, "cstate_")) {
        return starts(event, "c") && ends(event, "-residency");
    }
    if (pmu == "power") {
        return starts(event, "energy-");
    }
    if (evdb::is_core_unit(pmu)) {
        // The transactional-memory events that the kernel lists for the
        // core PMU where the processor has them.
        return starts(event, "topdown-") || event == "slots" || event == "cycles" || event == "instructions" ||
               event == "ref-cycles" || event == "cycles-t" || event == "cycles-ct" || starts(event, "tx-") ||
               starts(event, "el-");
    }
    return false;
}

const evdb::Event* find_event(const evdb::Catalogue* c, const std::string& name, evdb::Role first) {
    if (c == nullptr) {
        return nullptr;
    }
    if (const evdb::Event* e = c->find(first, name)) {
        return e;
    }
    for (int r = 0; r < evdb::kRoleCount; ++r) {
        if (const evdb::Event* e = c->find(static_cast<evdb::Role>(r), name)) {
            return e;
        }
    }
    return nullptr;
}

// The value of a metric and of the metrics it names, each computed once.
class Computation : public Resolver {
public:
    Computation(const Metrics& metrics, const Inputs& inputs, const evdb::Catalogue* catalogue, const Metric& root)
        : metrics_(metrics), inputs_(inputs), catalogue_(catalogue), root_(&root) {}

    std::string error;

    // Another metric of the same PMU: names resolve alike, so the values
    // already computed hold for it too.
    void restart(const Metric& root) {
        root_ = &root;
        error.clear();
    }

    // The value of an expression of `root` other than its own, such as its
    // threshold, with the metrics it names computed as for the value.
    Operand expression(const Metric& root, const Expression& e) {
        const Result r = e.evaluate(*this);
        if (!r.ok) {
            fail("threshold of " + root.name + ": " + r.error);
            return Operand{};
        }
        return Operand{r.known, r.value, r.needs};
    }

    Operand metric(const Metric& m) {
        auto memo = memo_.find(&m);
        if (memo != memo_.end()) {
            return memo->second;
        }
        if (std::find(active_.begin(), active_.end(), &m) != active_.end()) {
            fail("circular reference: " + chain() + " -> " + m.name);
            return Operand{};
        }
        if (active_.size() >= kMaxReferenceDepth) {
            fail("metrics name each other deeper than " + std::to_string(kMaxReferenceDepth) + ": " + chain());
            return Operand{};
        }
        active_.push_back(&m);
        const Result r = m.parsed.evaluate(*this);
        active_.pop_back();
        if (!r.ok) {
            fail("metric " + m.name + ": " + r.error);
            return Operand{};
        }
        Operand o{r.known, r.value, r.needs};
        memo_.emplace(&m, o);
        return o;
    }

    Operand identifier(const std::string& name) override {
        if (const Metric* ref = metrics_.find(name, &root_->pmu)) {
            return metric(*ref);
        }
        auto it = inputs_.counts.find(name);
        return it == inputs_.counts.end() ? Operand::waiting_for(name) : Operand::of(it->second);
    }
    Operand literal(const std::string& name) override {
        const std::string key = canonical_literal(name);
        auto it = inputs_.constants.find(key);
        return it == inputs_.constants.end() ? Operand::waiting_for(key) : Operand::of(it->second);
    }
    // Each count given is of one event unless the caller says otherwise.
    Operand source_count(const std::string& name) override {
        auto it = inputs_.counts.find("source_count(" + name + ")");
        if (it != inputs_.counts.end()) {
            return Operand::of(it->second);
        }
        return inputs_.counts.count(name) != 0 ? Operand::of(1) : Operand::waiting_for(name);
    }
    // A caller says whether an event exists with "has_event(ID)" among the
    // constants; a count given for it says it does.
    Operand has_event(const std::string& name) override {
        auto declared = inputs_.constants.find("has_event(" + name + ")");
        if (declared != inputs_.constants.end()) {
            return Operand::of(declared->second != 0 ? 1 : 0);
        }
        if (inputs_.counts.count(name) != 0) {
            return Operand::of(1);
        }
        const NeededEvent e = Metrics::event_of(name, *root_, catalogue_);
        return Operand::of(e.source == NeededEvent::Source::kUnknown ? 0 : 1);
    }
    // The processor is given as the constant "cpuid" is not known here: a
    // caller that needs it gives the comparison's result as a count.
    Operand cpuid_matches(const std::string& pattern) override {
        const std::string key = "strcmp_cpuid_str(" + pattern + ")";
        auto it = inputs_.counts.find(key);
        return it == inputs_.counts.end() ? Operand::waiting_for(key) : Operand::of(it->second);
    }

private:
    void fail(std::string message) {
        if (error.empty()) {
            error = std::move(message);
        }
    }
    std::string chain() const {
        std::string out;
        for (const Metric* m : active_) {
            out += (out.empty() ? "" : " -> ") + m->name;
        }
        return out;
    }

    const Metrics& metrics_;
    const Inputs& inputs_;
    const evdb::Catalogue* catalogue_;
    const Metric* root_;
    std::map<const Metric*, Operand> memo_;
    std::vector<const Metric*> active_;
};

}  // namespace

bool groups_events(const Metric& m, std::string_view asked, bool nmi_watchdog, bool smt) {
    if (asked == "all") {
        return false;
    }
    const std::string sought = ascii_lowered(asked);
    for (const std::string& g : m.no_group) {
        if (ascii_lowered(g) == sought) {
            return false;
        }
    }
    switch (m.grouping) {
        case Grouping::kNoGroup: return false;
        case Grouping::kNoGroupNmi: return !nmi_watchdog;
        case Grouping::kNoGroupSmt: return !smt;
        case Grouping::kGroup: break;
    }
    return true;
}
const Metric* Metrics::find(std::string_view name, const std::string* pmu) const {
    auto it = by_name_.find(ascii_lowered(name));
    if (it == by_name_.end()) {
        return nullptr;
    }
    for (size_t index : it->second) {
        if (pmu == nullptr || metrics_[index].pmu == *pmu || metrics_[index].linux_pmu == *pmu) {
            return &metrics_[index];
        }
    }
    return nullptr;
}

std::vector<const Metric*> Metrics::in_group(std::string_view group) const {
    std::vector<const Metric*> out;
    const std::string sought = ascii_lowered(group);
    for (const Metric& m : metrics_) {
        if (m.groups.empty() && sought == ascii_lowered(kNoGroupName)) {
            out.push_back(&m);
            continue;
        }
        for (const std::string& g : m.groups) {
            if (ascii_lowered(g) == sought) {
                out.push_back(&m);
                break;
            }
        }
    }
    return out;
}

namespace {

// The computation of `m`'s PMU, made for the first metric of that PMU and
// restarted for each next one, so that the metrics that several of them
// name are computed once. A failed evaluation erases it: the next starts
// afresh.
using ByPmu = std::map<std::string, Computation>;
ByPmu::iterator computation_for(ByPmu& by_pmu, const Metrics& metrics, const Inputs& inputs,
                                const evdb::Catalogue* catalogue, const Metric& m) {
    auto it = by_pmu.find(m.pmu);
    if (it == by_pmu.end()) {
        it = by_pmu
                 .emplace(std::piecewise_construct, std::forward_as_tuple(m.pmu),
                          std::forward_as_tuple(metrics, inputs, catalogue, m))
                 .first;
    }
    it->second.restart(m);
    return it;
}

Computed computed_of(Computation& c, const Metric& m) {
    const Operand o = c.metric(m);
    Computed out;
    if (!c.error.empty()) {
        out.error = c.error;
        return out;
    }
    out.ok = true;
    out.known = o.known;
    out.value = o.value;
    out.needs = o.needs;
    return out;
}

}  // namespace

Computed Metrics::compute(const Metric& m, const Inputs& inputs) const {
    Computation c(*this, inputs, nullptr, m);
    return computed_of(c, m);
}

std::vector<Computed> Metrics::compute(const std::vector<const Metric*>& ms, const Inputs& inputs) const {
    std::vector<Computed> out;
    out.reserve(ms.size());
    ByPmu by_pmu;
    for (const Metric* m : ms) {
        const auto it = computation_for(by_pmu, *this, inputs, nullptr, *m);
        out.push_back(computed_of(it->second, *m));
        if (!out.back().ok) {
            by_pmu.erase(it);
        }
    }
    return out;
}

std::vector<Computed> Metrics::compute_thresholds(const std::vector<const Metric*>& ms, const Inputs& inputs) const {
    std::vector<Computed> out;
    out.reserve(ms.size());
    ByPmu by_pmu;
    for (const Metric* m : ms) {
        Computed& r = out.emplace_back();
        if (m->threshold.empty()) {
            r.error = "no threshold";
            continue;
        }
        const auto it = computation_for(by_pmu, *this, inputs, nullptr, *m);
        const Operand o = it->second.expression(*m, m->parsed_threshold);
        if (!it->second.error.empty()) {
            r.error = it->second.error;
            by_pmu.erase(it);
            continue;
        }
        r.ok = true;
        r.known = o.known;
        r.value = o.value;
        r.needs = o.needs;
    }
    return out;
}

std::vector<const Metric*> Metrics::referenced(const Metric& m) const {
    std::vector<const Metric*> out;
    std::vector<const Metric*> pending = {&m};
    while (!pending.empty()) {
        const Metric* at = pending.back();
        pending.pop_back();
        // Depth-first, each metric's names in their order.
        std::vector<const Metric*> named;
        for (const Expression::Name& n : at->parsed.names()) {
            if (n.use != Expression::Use::kIdentifier) {
                continue;
            }
            const Metric* ref = find(n.text, &m.pmu);
            if (ref != nullptr && ref != &m && std::find(out.begin(), out.end(), ref) == out.end()) {
                out.push_back(ref);
                named.push_back(ref);
            }
        }
        pending.insert(pending.end(), named.rbegin(), named.rend());
    }
    return out;
}

namespace {

// What an identifier stands for, for the metrics of one PMU: many metrics
// name the same events, which are worked out once.
using KnownEvents = std::unordered_map<std::string, NeededEvent>;

bool needs_of(Computation& c, const Metric& m, const evdb::Catalogue* catalogue, std::vector<NeededEvent>& out,
              std::string& error, KnownEvents* known = nullptr, bool threshold = false) {
    Operand o = c.metric(m);
    if (threshold && !m.threshold.empty() && c.error.empty()) {
        const Operand t = c.expression(m, m.parsed_threshold);
        for (const std::string& need : t.needs) {
            if (std::find(o.needs.begin(), o.needs.end(), need) == o.needs.end()) {
                o.needs.push_back(need);
            }
        }
    }
    if (!c.error.empty()) {
        error = c.error;
        return false;
    }
    for (const std::string& need : o.needs) {
        if (need.empty() || need[0] == '#' || need.rfind("strcmp_cpuid_str(", 0) == 0) {
            continue;  // constants
        }
        if (known == nullptr) {
            out.push_back(Metrics::event_of(need, m, catalogue));
            continue;
        }
        auto it = known->find(need);
        if (it == known->end()) {
            it = known->emplace(need, Metrics::event_of(need, m, catalogue)).first;
        }
        out.push_back(it->second);
    }
    return true;
}

}  // namespace

bool Metrics::needed_events(const Metric& m, const Inputs& inputs, const evdb::Catalogue* catalogue,
                            std::vector<NeededEvent>& out, std::string& error) const {
    Computation c(*this, inputs, catalogue, m);
    return needs_of(c, m, catalogue, out, error);
}

void Metrics::needed_events(const std::vector<const Metric*>& ms, const Inputs& inputs,
                            const evdb::Catalogue* catalogue, std::vector<std::vector<NeededEvent>>& out,
                            std::vector<std::string>& errors, bool thresholds) const {
    out.assign(ms.size(), {});
    errors.assign(ms.size(), "");
    ByPmu by_pmu;
    std::map<std::string, KnownEvents> known_of_pmu;
    for (size_t i = 0; i < ms.size(); ++i) {
        const Metric& m = *ms[i];
        const auto it = computation_for(by_pmu, *this, inputs, catalogue, m);
        if (!needs_of(it->second, m, catalogue, out[i], errors[i], &known_of_pmu[m.pmu], thresholds)) {
            // A failed evaluation may have kept the values of the metrics
            // that named the failing one.
            by_pmu.erase(it);
        }
    }
}

NeededEvent Metrics::event_of(const std::string& identifier, const Metric& m, const evdb::Catalogue* catalogue) {
    NeededEvent e;
    e.identifier = identifier;
    const size_t at = identifier.find('@');
    const size_t last = identifier.rfind('@');
    std::string modifiers;
    const evdb::Role role = catalogue != nullptr ? catalogue->core_role_of(m.pmu) : evdb::kRoleCore;
    // The core PMU of a hybrid part's metric; an uncore unit's metric names
    // the core's events as the core PMU's.
    const std::string core_pmu = m.pmu.rfind("cpu", 0) == 0 ? m.pmu : "";
    if (at != std::string::npos && last > at) {
        // PMU@EVENT,TERMS@, PMU@TERMS@ (raw terms), or EVENT@TERMS@.
        const std::string prefix = identifier.substr(0, at);
        const std::string inner = identifier.substr(at + 1, last - at - 1);
        modifiers = identifier.substr(last + 1);
        const std::string first = inner.substr(0, inner.find(','));
        e.pmu = prefix;
        e.event = inner;
        if (perf_event(prefix, first)) {
            e.source = NeededEvent::Source::kPerf;
        } else if (find_event(catalogue, first, role) != nullptr) {
            e.source = NeededEvent::Source::kCatalogue;
        } else if (const evdb::Event* found = find_event(catalogue, prefix, role)) {
            e.source = NeededEvent::Source::kCatalogue;
            e.pmu = found->role != evdb::kRoleUncore && !core_pmu.empty() ? core_pmu : catalogue->unit_of(*found).pmu;
            e.event = prefix + "," + inner;
        } else if (first.find('=') != std::string::npos) {
            e.source = NeededEvent::Source::kRaw;
        }
    } else {
        const size_t colon = identifier.find(':');
        e.event = identifier.substr(0, colon);
        modifiers = colon == std::string::npos ? "" : identifier.substr(colon + 1);
        // perf finds a bare name among every PMU's own events, in any case.
        const std::string core = core_pmu.empty() ? "cpu" : core_pmu;
        const std::string folded = ascii_lowered(e.event);
        if (perf_event("tool", e.event)) {
            e.pmu = "tool";
            e.source = NeededEvent::Source::kPerf;
        } else if (perf_event(core, folded) || perf_event("msr", folded)) {
            e.pmu = perf_event(core, folded) ? core : "msr";
            e.event = folded;
            e.source = NeededEvent::Source::kPerf;
        } else if (const evdb::Event* found = find_event(catalogue, e.event, role)) {
            e.source = NeededEvent::Source::kCatalogue;
            const evdb::Unit& unit = catalogue->unit_of(*found);
            e.pmu = found->role != evdb::kRoleUncore && !core_pmu.empty() ? core_pmu : unit.pmu;
        } else {
            e.pmu = core;
        }
    }
    e.specification = e.pmu == "tool" ? e.event : e.pmu + "/" + e.event + "/" + modifiers;
    return e;
}

}  // namespace orzu::metric
