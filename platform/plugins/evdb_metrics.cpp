// The plug-ins' metric entry points (include/orzu_metrics.h): the metrics
// of the folder that the argument string names, read once per folder and
// kept beside its catalogue.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"
#include "catalogue/evdb_catalogue.h"
#include "metrics/metric_catalogue.h"
#include "metrics/metric_groups.h"
#include "metrics/metric_image.h"
#include "metrics/metric_literals.h"
#include "model/encode.h"
#include "model/schedule.h"
#include "orzu_metrics.h"

namespace orzu::evdb {
namespace {

using metric::Metric;
using metric::Metrics;
using metric::NeededEvent;

const Metrics* metrics_of(const Loaded& l) {
    if (l.catalogue == nullptr || l.folder.empty()) {
        return nullptr;
    }
    l.metrics_read.run([&l] {
        std::string errors;
        std::shared_ptr<const Metrics> read = metric::load_metrics(l.folder, errors);
        if (!errors.empty()) {
            std::fputs(errors.c_str(), stderr);
            std::fflush(stderr);
        }
        l.metrics = std::move(read);
    });
    return l.metrics.get();
}

// The body of an entry point about the metrics that `arg` names.
template <typename Body>
int about_metrics(const char* entry, const ORZU_WCHAR* arg, Body&& body) {
    return guarded(entry, [&] {
        const Loaded& l = loaded_for(arg);
        const Metrics* ms = metrics_of(l);
        return ms == nullptr ? EVDB_STATUS_NO_CATALOGUE : body(*ms, *l.catalogue);
    });
}

// "PMU/NAME" finds the metric of that Unit ("cpu" the core PMU's); a bare
// name the first of that name.
const Metric* find_metric(const Metrics& ms, std::string_view name) {
    const size_t slash = name.find('/');
    if (slash != std::string_view::npos) {
        std::string pmu(name.substr(0, slash));
        if (pmu == "cpu") {
            pmu.clear();
        }
        if (const Metric* m = ms.find(name.substr(slash + 1), &pmu)) {
            return m;
        }
    }
    return ms.find(name);
}

// The name under which a list shows `m`: bare where the bare name finds it.
std::string listed_name(const Metrics& ms, const Metric& m) {
    return ms.find(m.name) == &m ? m.name : (m.linux_pmu.empty() ? "cpu" : m.linux_pmu) + "/" + m.name;
}

bool handed_over(const std::string& text, char** out) {
    *out = static_cast<char*>(std::malloc(text.size() + 1));
    if (*out == nullptr) {
        return false;
    }
    std::memcpy(*out, text.c_str(), text.size() + 1);
    return true;
}

int hand_over(const std::string& text, char** out) { return handed_over(text, out) ? STATUS_OK : STATUS_NO_MEMORY; }

// A perf term's number, in decimal; false where it is none.
bool decimal(std::string_view value, std::string& out) {
    const std::string text(value);
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || text[0] == '-') {
        return false;
    }
    out = std::to_string(n);
    return true;
}

// The modifier of `e`'s list that sets the field that `term` names in the
// unit's format, or in another's where the unit calls it otherwise (the
// files write "cmask" for units whose driver says "threshold"): the last
// that the encoder applies, as the last wins where two set one field; null
// where none does.
const ModifierRow* row_for_term(const Catalogue& c, const Event& e, std::string_view term) {
    const Term own = c.unit_of(e).format->named(term);
    const Term t = own != kTermCount ? own : term_named(term);
    const ModifierRow* found = nullptr;
    for (size_t i = 0; t != kTermCount && i < kModifierRowCount; ++i) {
        const ModifierRow& row = kModifierRows[i];
        if (offers(c, e, row) && term_of(e, row) == t) {
            found = &row;
        }
    }
    return found;
}

// A perf event term of `e` ("cmask=1", "edge", "config1=0x40433") as the
// orzu modifier that sets the same field; false where orzu has none.
bool modifier_of(const Catalogue& c, const Event& e, std::string_view term, std::string& out) {
    const size_t eq = term.find('=');
    const std::string_view value = eq == std::string_view::npos ? std::string_view("1") : term.substr(eq + 1);
    std::string number;
    const ModifierRow* row = row_for_term(c, e, term.substr(0, eq));
    if (row == nullptr || !decimal(value, number)) {
        return false;
    }
    const Keyword& k = keyword(row->keyword);
    out = std::string(k.text);
    switch (k.rule) {
        case Rule::kYesNo: out += number == "0" ? "no" : "yes"; return true;
        case Rule::kFlag: return number == "1";
        case Rule::kDigit: out += number; return number == "0" || number == "1";
        case Rule::kNumber:
        case Rule::kNumberWholeHex:
        case Rule::kOffcore:
        case Rule::kDecimal: out += number; return true;
        case Rule::kHex:
        case Rule::kRequest:
        case Rule::kResponse: break;
    }
    return false;
}

// perf's modifiers after the event ("u", "k"), as orzu's.
bool privilege_of(std::string_view modifiers, std::string& out) {
    if (modifiers.empty()) {
        return true;
    }
    if (modifiers == "u") {
        out = ":usr=yes";
    } else if (modifiers == "k") {
        out = ":os=yes";
    } else {
        return false;
    }
    return true;
}

const Event* find_event(const Catalogue& c, std::string_view name, Role first) {
    if (const Event* e = c.find(first, name)) {
        return e;
    }
    for (int r = 0; r < kRoleCount; ++r) {
        if (const Event* e = c.find(static_cast<Role>(r), name)) {
            return e;
        }
    }
    return nullptr;
}

// A needed event as the register set-up takes it, with the PMU of the
// catalogue's unit; the specification stays "" where orzu has no event or
// no modifier for one of its terms.
void to_orzu(const Catalogue& c, const Metric& m, NeededEvent& e, std::string& specification) {
    if (e.source != NeededEvent::Source::kCatalogue) {
        return;
    }
    // The event's terms follow its name; perf's modifiers follow the last
    // '@' of the identifier, or its ':'.
    const size_t last_at = e.identifier.rfind('@');
    const size_t colon = e.identifier.find(':');
    const std::string_view modifiers =
        last_at != std::string::npos
            ? std::string_view(e.identifier).substr(last_at + 1)
            : (colon != std::string::npos ? std::string_view(e.identifier).substr(colon + 1) : std::string_view());
    std::string_view rest = e.event;
    const size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    const Event* found = find_event(c, name, m.pmu == "cpu_atom" ? kRoleAtom : kRoleCore);
    if (found == nullptr) {
        return;
    }
    e.pmu = c.unit_of(*found).pmu;
    std::string out = (e.pmu == "cpu" ? std::string() : e.pmu + "/") + std::string(name);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!rest.empty()) {
        const size_t next = rest.find(',');
        std::string modifier;
        if (!modifier_of(c, *found, rest.substr(0, next), modifier)) {
            return;
        }
        out += ":" + modifier;
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    std::string privilege;
    if (!privilege_of(modifiers, privilege)) {
        return;
    }
    specification = out + privilege;
}

// perf's events of the core PMUs that take a fixed counter: its index.
struct FixedEvent {
    const char* name;
    int counter;
};
constexpr FixedEvent kPerfFixed[] = {{"instructions", 0}, {"cycles", 1}, {"ref-cycles", 2}, {"slots", 3}};

bool is_core_pmu(const std::string& pmu) { return pmu == "cpu" || pmu == "cpu_core" || pmu == "cpu_atom"; }

// What a needed event takes to be counted: the counters of its PMU that
// the catalogue gives (the uncore units' own from their events' Counter
// fields), a fixed counter where the event has one and no terms.
metric::CountedEvent counted_event(const Catalogue& c, const Metric& m, const NeededEvent& e, const Event*& found_out) {
    using metric::CountedEvent;
    found_out = nullptr;
    CountedEvent out;
    out.pmu = e.pmu;
    const std::string name = e.event.substr(0, e.event.find(','));
    const bool terms = name.size() != e.event.size();
    const Role core = m.pmu == "cpu_atom" ? kRoleAtom : kRoleCore;
    if (e.pmu == "tool" || (e.source == NeededEvent::Source::kPerf && !is_core_pmu(e.pmu))) {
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
    if (role == kRoleUncore && found->counters != 0) {
        uint32_t highest = 0;
        for (uint32_t bit = 0; bit < 64; ++bit) {
            if ((found->counters >> bit) & 1u) {
                highest = bit + 1;
            }
        }
        out.counters = highest;
    }
    if (found->fixed != 0 && !terms) {
        out.fixed = found->fixed - 1;
    }
    out.slots = orzu::same_folded(name, "TOPDOWN.SLOTS");
    return out;
}

// The counter groups checked by the scheduler where every event of a group
// is the catalogue's: a group that does not fit at once (events that only
// some counters count, an off-core register that two would hold) is split
// into the scheduler's groups, an event that fits nowhere left on its own.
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
        if (plan.fits || plan.groups == 0) {
            out.push_back(std::move(g));
            continue;
        }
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

uint32_t source_code(NeededEvent::Source s) {
    switch (s) {
        case NeededEvent::Source::kCatalogue: return ORZU_METRIC_SOURCE_CATALOGUE;
        case NeededEvent::Source::kPerf: return ORZU_METRIC_SOURCE_PERF;
        case NeededEvent::Source::kRaw: return ORZU_METRIC_SOURCE_RAW;
        case NeededEvent::Source::kUnknown: break;
    }
    return ORZU_METRIC_SOURCE_UNKNOWN;
}

struct ExpandedEvent {
    NeededEvent needed;
    std::string specification;
};

struct ExpandedGroup {
    std::string metric;
    std::vector<uint32_t> events;
    std::vector<std::string> metrics;
    bool grouped = true;
};

// One malloc'ed block: the expansion, its events, its groups, the groups'
// name arrays and index arrays, then every string.
ORZU_METRIC_EXPANSION* lay_out(const std::vector<ExpandedEvent>& events, const std::vector<ExpandedGroup>& groups,
                               const std::vector<metric::CounterGroup>& counter_groups) {
    size_t names = 0;
    size_t indices = 0;
    size_t chars = 0;
    for (const metric::CounterGroup& g : counter_groups) {
        indices += g.events.size();
        chars += g.pmu.size() + 1;
    }
    for (const ExpandedEvent& e : events) {
        chars += e.needed.identifier.size() + e.needed.pmu.size() + e.specification.size() +
                 e.needed.specification.size() + 4;
    }
    for (const ExpandedGroup& g : groups) {
        names += g.metrics.size();
        indices += g.events.size();
        chars += g.metric.size() + 1;
        for (const std::string& n : g.metrics) {
            chars += n.size() + 1;
        }
    }
    const size_t events_at = sizeof(ORZU_METRIC_EXPANSION);
    const size_t groups_at = events_at + events.size() * sizeof(ORZU_METRIC_EVENT);
    const size_t counter_groups_at = groups_at + groups.size() * sizeof(ORZU_METRIC_GROUP);
    const size_t names_at = counter_groups_at + counter_groups.size() * sizeof(ORZU_METRIC_COUNTER_GROUP);
    const size_t indices_at = names_at + names * sizeof(const char*);
    const size_t chars_at = indices_at + indices * sizeof(uint32_t);
    auto* block = static_cast<char*>(std::calloc(1, chars_at + chars));
    if (block == nullptr) {
        return nullptr;
    }
    auto* x = reinterpret_cast<ORZU_METRIC_EXPANSION*>(block);
    auto* out_events = reinterpret_cast<ORZU_METRIC_EVENT*>(block + events_at);
    auto* out_groups = reinterpret_cast<ORZU_METRIC_GROUP*>(block + groups_at);
    auto* out_counter_groups = reinterpret_cast<ORZU_METRIC_COUNTER_GROUP*>(block + counter_groups_at);
    auto* out_names = reinterpret_cast<const char**>(block + names_at);
    auto* out_indices = reinterpret_cast<uint32_t*>(block + indices_at);
    char* text = block + chars_at;
    auto put = [&text](const std::string& s) {
        char* at = text;
        std::memcpy(at, s.c_str(), s.size() + 1);
        text += s.size() + 1;
        return at;
    };
    x->events = out_events;
    x->groups = out_groups;
    x->event_count = static_cast<uint32_t>(events.size());
    x->group_count = static_cast<uint32_t>(groups.size());
    x->counter_groups = out_counter_groups;
    x->counter_group_count = static_cast<uint32_t>(counter_groups.size());
    for (const ExpandedEvent& e : events) {
        out_events->identifier = put(e.needed.identifier);
        out_events->pmu = put(e.needed.pmu);
        out_events->specification = put(e.specification);
        out_events->perf = put(e.needed.specification);
        out_events->source = source_code(e.needed.source);
        ++out_events;
    }
    for (const ExpandedGroup& g : groups) {
        out_groups->metric = put(g.metric);
        out_groups->events = out_indices;
        out_groups->event_count = static_cast<uint32_t>(g.events.size());
        for (uint32_t index : g.events) {
            *out_indices++ = index;
        }
        out_groups->metrics = out_names;
        out_groups->metric_count = static_cast<uint32_t>(g.metrics.size());
        for (const std::string& n : g.metrics) {
            *out_names++ = put(n);
        }
        out_groups->grouped = g.grouped ? 1 : 0;
        ++out_groups;
    }
    for (const metric::CounterGroup& g : counter_groups) {
        out_counter_groups->pmu = put(g.pmu);
        out_counter_groups->events = out_indices;
        out_counter_groups->event_count = static_cast<uint32_t>(g.events.size());
        for (uint32_t index : g.events) {
            *out_indices++ = index;
        }
        out_counter_groups->grouped = g.grouped ? 1 : 0;
        ++out_counter_groups;
    }
    return x;
}

std::vector<const Metric*> metrics_named(const Metrics& ms, std::string_view name) {
    if (const Metric* m = find_metric(ms, name)) {
        return {m};
    }
    std::vector<const Metric*> out = ms.in_group(name);
    if (out.empty() && name == "all") {
        for (const Metric& m : ms.all()) {
            out.push_back(&m);
        }
    }
    return out;
}

// A constant's key: "#smt_on" in the spelling that the expressions' literals
// are looked up under.
std::string constant_key(const std::string& name) {
    if (name.rfind("has_event(", 0) == 0) {
        return name;
    }
    const std::string literal = name.empty() || name[0] != '#' ? "#" + name : name;
    const std::string canonical = metric::canonical_literal(literal);
    return canonical.empty() ? literal : canonical;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        out += (out.empty() ? "" : ", ") + n;
    }
    return out;
}

bool named_inputs(const ORZU_METRIC_INPUT* inputs, unsigned int count) {
    if (inputs == nullptr && count != 0) {
        return false;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (inputs[i].name == nullptr) {
            return false;
        }
    }
    return true;
}

metric::Inputs inputs_of(const ORZU_METRIC_INPUT* counts, unsigned int count_count, const ORZU_METRIC_INPUT* constants,
                         unsigned int constant_count) {
    metric::Inputs inputs;
    for (unsigned int i = 0; i < count_count; ++i) {
        inputs.counts[counts[i].name] = counts[i].value;
    }
    for (unsigned int i = 0; i < constant_count; ++i) {
        inputs.constants[constant_key(constants[i].name)] = constants[i].value;
    }
    return inputs;
}

// A computed value as DLL_Metric_Compute reports it: the status, and the
// line saying why where it is not 0.
int reported(const Metric& m, const metric::Computed& r, std::string& why) {
    if (!r.ok) {
        why = r.error;
        return EVDB_STATUS_METRIC_FAILED;
    }
    if (!r.known) {
        why = m.name + " needs " + joined(r.needs);
        return EVDB_STATUS_MISSING_INPUT;
    }
    return STATUS_OK;
}

// What each of `names` needs counted, as DLL_Metric_Expand gives it:
// statuses[i], and out[i] where it is 0. The metrics that they name are
// evaluated once for all of them.
void expand_all(const Metrics& ms, const Catalogue& c, const char* const* names, unsigned int count, unsigned int flags,
                const metric::Inputs& given, ORZU_METRIC_EXPANSION** out, int* statuses) {
    const bool smt = (flags & ORZU_METRIC_SMT_ON) != 0;
    const bool watchdog = (flags & ORZU_METRIC_NMI_WATCHDOG) != 0;
    metric::Inputs inputs = given;
    if ((flags & ORZU_METRIC_ANY_SMT) == 0) {
        inputs.constants.emplace("#smt_on", smt ? 1 : 0);
    }
    // Every metric asked for, those of names[i] from first[i] on.
    std::vector<const Metric*> asked;
    std::vector<size_t> first;
    for (unsigned int i = 0; i < count; ++i) {
        first.push_back(asked.size());
        const std::vector<const Metric*> named = metrics_named(ms, names[i]);
        asked.insert(asked.end(), named.begin(), named.end());
    }
    first.push_back(asked.size());
    std::vector<std::vector<NeededEvent>> needed;
    std::vector<std::string> errors;
    ms.needed_events(asked, inputs, &c, needed, errors, (flags & ORZU_METRIC_THRESHOLDS) != 0);
    for (unsigned int i = 0; i < count; ++i) {
        out[i] = nullptr;
        statuses[i] = first[i] == first[i + 1] ? EVDB_STATUS_NO_SUCH_METRIC : STATUS_OK;
        for (size_t k = first[i]; k < first[i + 1] && statuses[i] == STATUS_OK; ++k) {
            if (!errors[k].empty()) {
                std::fprintf(stderr, EVDB_MESSAGE_PREFIX "%s\n", errors[k].c_str());
                std::fflush(stderr);
                statuses[i] = EVDB_STATUS_METRIC_FAILED;
            }
        }
        if (statuses[i] != STATUS_OK) {
            continue;
        }
        std::vector<ExpandedEvent> events;
        std::map<std::string, uint32_t> index_of;  // by identifier
        std::vector<ExpandedGroup> groups;
        std::vector<metric::CountedEvent> counted;
        std::vector<const Event*> catalogue_events;  // per event: the catalogue's, or null
        std::vector<metric::MetricEvents> of_metrics;
        for (size_t k = first[i]; k < first[i + 1]; ++k) {
            const Metric& m = *asked[k];
            ExpandedGroup& g = groups.emplace_back();
            g.metric = listed_name(ms, m);
            g.grouped = metric::groups_events(m, names[i], watchdog, smt);
            for (const Metric* ref : ms.referenced(m)) {
                g.metrics.push_back(listed_name(ms, *ref));
            }
            for (NeededEvent& e : needed[k]) {
                auto [it, added] = index_of.emplace(e.identifier, static_cast<uint32_t>(events.size()));
                if (added) {
                    ExpandedEvent& x = events.emplace_back();
                    x.needed = std::move(e);
                    to_orzu(c, m, x.needed, x.specification);
                    const Event* found = nullptr;
                    counted.push_back(counted_event(c, m, x.needed, found));
                    catalogue_events.push_back(found);
                }
                g.events.push_back(it->second);
            }
            of_metrics.push_back(metric::MetricEvents{g.events, g.grouped});
        }
        out[i] = lay_out(events, groups,
                         scheduled(c, metric::counter_groups(counted, of_metrics), catalogue_events, smt, watchdog));
        statuses[i] = out[i] != nullptr ? STATUS_OK : STATUS_NO_MEMORY;
    }
}

// The values of `metrics`, or with `verdicts` their thresholds' verdicts,
// as DLL_Metric_Compute_Many gives them.
int compute_many(const Metrics& ms, const char* const* metrics, unsigned int metric_count, const metric::Inputs& inputs,
                 double* values, int* statuses, char** messages, unsigned int* verdicts) {
    std::vector<const Metric*> asked(metric_count);  // null: no such metric
    std::vector<const Metric*> found;
    for (unsigned int i = 0; i < metric_count; ++i) {
        asked[i] = find_metric(ms, metrics[i]);
        if (asked[i] != nullptr) {
            found.push_back(asked[i]);
        }
    }
    const std::vector<metric::Computed> computed =
        verdicts == nullptr ? ms.compute(found, inputs) : ms.compute_thresholds(found, inputs);
    // The lines are made first and handed over last, so that a failed
    // allocation leaves nothing to free.
    std::vector<std::string> why(metric_count);
    size_t next = 0;
    for (unsigned int i = 0; i < metric_count; ++i) {
        values[i] = 0;
        if (verdicts != nullptr) {
            verdicts[i] = ORZU_METRIC_NO_VERDICT;
        }
        if (asked[i] == nullptr) {
            statuses[i] = EVDB_STATUS_NO_SUCH_METRIC;
            continue;
        }
        const metric::Computed& r = computed[next++];
        if (verdicts != nullptr && !r.ok && asked[i]->threshold.empty()) {
            statuses[i] = STATUS_OK;  // no threshold: no verdict
            continue;
        }
        statuses[i] = reported(*asked[i], r, why[i]);
        values[i] = statuses[i] == STATUS_OK ? r.value : 0;
        if (verdicts != nullptr && statuses[i] == STATUS_OK && !std::isnan(r.value)) {
            verdicts[i] = r.value == 0 ? ORZU_METRIC_UNDER : ORZU_METRIC_OVER;
        }
    }
    for (unsigned int i = 0; i < metric_count; ++i) {
        if (!why[i].empty() && !handed_over(why[i], &messages[i])) {
            for (unsigned int k = 0; k < i; ++k) {
                std::free(messages[k]);
                messages[k] = nullptr;
            }
            return STATUS_NO_MEMORY;
        }
    }
    return STATUS_OK;
}

}  // namespace
}  // namespace orzu::evdb

using namespace orzu::evdb;

EVDB_EXPORT int DLL_Metric_Names(const ORZU_WCHAR* arg, const char* group, char** text) {
    if (text == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    *text = nullptr;
    return about_metrics("DLL_Metric_Names", arg, [&](const Metrics& ms, const Catalogue&) {
        std::string out;
        if (group == nullptr) {
            for (const Metric& m : ms.all()) {
                out += listed_name(ms, m) + "\n";
            }
        } else {
            const std::vector<const Metric*> members = ms.in_group(group);
            bool known = !members.empty();
            for (const auto& [name, description] : ms.groups()) {
                known = known || orzu::same_folded(name, group);
            }
            if (!known) {
                return EVDB_STATUS_NO_SUCH_METRIC;
            }
            for (const Metric* m : members) {
                out += listed_name(ms, *m) + "\n";
            }
        }
        return hand_over(out, text);
    });
}

EVDB_EXPORT int DLL_Metric_Groups(const ORZU_WCHAR* arg, char** text) {
    if (text == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    *text = nullptr;
    return about_metrics("DLL_Metric_Groups", arg, [&](const Metrics& ms, const Catalogue&) {
        std::string out;
        for (const auto& [name, description] : ms.groups()) {
            out += name + "\t" + description + "\n";
        }
        return hand_over(out, text);
    });
}

EVDB_EXPORT int DLL_Metric_Info(const ORZU_WCHAR* arg, const char* metric, ORZU_METRIC_INFO* out) {
    if (metric == nullptr || out == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_metrics("DLL_Metric_Info", arg, [&](const Metrics& ms, const Catalogue&) {
        const Metric* m = find_metric(ms, metric);
        if (m == nullptr) {
            return EVDB_STATUS_NO_SUCH_METRIC;
        }
        // The metrics are kept for the life of the process, and so their texts.
        *out = ORZU_METRIC_INFO{m->name.c_str(),       m->linux_pmu.c_str(),     m->expression.c_str(),
                                m->group_text.c_str(), m->scale_unit.c_str(),    m->unit.c_str(),
                                m->threshold.c_str(),  m->brief.c_str(),         m->description.c_str(),
                                m->constraint.c_str(), m->no_group_text.c_str(), m->scale};
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Metric_Expand(const ORZU_WCHAR* arg, const char* name, unsigned int flags,
                                  ORZU_METRIC_EXPANSION** out) {
    if (name == nullptr || out == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    *out = nullptr;
    return about_metrics("DLL_Metric_Expand", arg, [&](const Metrics& ms, const Catalogue& c) {
        int status = STATUS_OK;
        expand_all(ms, c, &name, 1, flags, orzu::metric::Inputs{}, out, &status);
        return status;
    });
}

EVDB_EXPORT int DLL_Metric_Expand_Many(const ORZU_WCHAR* arg, const char* const* names, unsigned int name_count,
                                       unsigned int flags, ORZU_METRIC_EXPANSION** expansions, int* statuses) {
    if (name_count != 0 && (names == nullptr || expansions == nullptr || statuses == nullptr)) {
        return STATUS_INVALID_ARGUMENT;
    }
    for (unsigned int i = 0; i < name_count; ++i) {
        expansions[i] = nullptr;
        if (names[i] == nullptr) {
            return STATUS_INVALID_ARGUMENT;
        }
    }
    return about_metrics("DLL_Metric_Expand_Many", arg, [&](const Metrics& ms, const Catalogue& c) {
        expand_all(ms, c, names, name_count, flags, orzu::metric::Inputs{}, expansions, statuses);
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Metric_Expand_Given(const ORZU_WCHAR* arg, const char* const* names, unsigned int name_count,
                                        unsigned int flags, const ORZU_METRIC_INPUT* constants,
                                        unsigned int constant_count, ORZU_METRIC_EXPANSION** expansions,
                                        int* statuses) {
    if (name_count != 0 && (names == nullptr || expansions == nullptr || statuses == nullptr)) {
        return STATUS_INVALID_ARGUMENT;
    }
    if (!named_inputs(constants, constant_count)) {
        return STATUS_INVALID_ARGUMENT;
    }
    for (unsigned int i = 0; i < name_count; ++i) {
        expansions[i] = nullptr;
        if (names[i] == nullptr) {
            return STATUS_INVALID_ARGUMENT;
        }
    }
    return about_metrics("DLL_Metric_Expand_Given", arg, [&](const Metrics& ms, const Catalogue& c) {
        expand_all(ms, c, names, name_count, flags, inputs_of(nullptr, 0, constants, constant_count), expansions,
                   statuses);
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Metric_Compute(const ORZU_WCHAR* arg, const char* metric, const ORZU_METRIC_INPUT* counts,
                                   unsigned int count_count, const ORZU_METRIC_INPUT* constants,
                                   unsigned int constant_count, double* value, char** message) {
    if (metric == nullptr || value == nullptr || message == nullptr || !named_inputs(counts, count_count) ||
        !named_inputs(constants, constant_count)) {
        return STATUS_INVALID_ARGUMENT;
    }
    *message = nullptr;
    return about_metrics("DLL_Metric_Compute", arg, [&](const Metrics& ms, const Catalogue&) {
        const Metric* m = find_metric(ms, metric);
        if (m == nullptr) {
            return EVDB_STATUS_NO_SUCH_METRIC;
        }
        const orzu::metric::Computed r = ms.compute(*m, inputs_of(counts, count_count, constants, constant_count));
        std::string why;
        const int status = reported(*m, r, why);
        if (status != STATUS_OK) {
            return handed_over(why, message) ? status : STATUS_NO_MEMORY;
        }
        *value = r.value;
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Metric_Compute_Many(const ORZU_WCHAR* arg, const char* const* metrics, unsigned int metric_count,
                                        const ORZU_METRIC_INPUT* counts, unsigned int count_count,
                                        const ORZU_METRIC_INPUT* constants, unsigned int constant_count, double* values,
                                        int* statuses, char** messages) {
    if (metric_count != 0 && (metrics == nullptr || values == nullptr || statuses == nullptr || messages == nullptr)) {
        return STATUS_INVALID_ARGUMENT;
    }
    if (!named_inputs(counts, count_count) || !named_inputs(constants, constant_count)) {
        return STATUS_INVALID_ARGUMENT;
    }
    for (unsigned int i = 0; i < metric_count; ++i) {
        messages[i] = nullptr;
        if (metrics[i] == nullptr) {
            return STATUS_INVALID_ARGUMENT;
        }
    }
    return about_metrics("DLL_Metric_Compute_Many", arg, [&](const Metrics& ms, const Catalogue&) {
        return compute_many(ms, metrics, metric_count, inputs_of(counts, count_count, constants, constant_count),
                            values, statuses, messages, nullptr);
    });
}

EVDB_EXPORT int DLL_Metric_Thresholds(const ORZU_WCHAR* arg, const char* const* metrics, unsigned int metric_count,
                                      const ORZU_METRIC_INPUT* counts, unsigned int count_count,
                                      const ORZU_METRIC_INPUT* constants, unsigned int constant_count,
                                      unsigned int* verdicts, int* statuses, char** messages) {
    if (metric_count != 0 &&
        (metrics == nullptr || verdicts == nullptr || statuses == nullptr || messages == nullptr)) {
        return STATUS_INVALID_ARGUMENT;
    }
    if (!named_inputs(counts, count_count) || !named_inputs(constants, constant_count)) {
        return STATUS_INVALID_ARGUMENT;
    }
    for (unsigned int i = 0; i < metric_count; ++i) {
        messages[i] = nullptr;
        if (metrics[i] == nullptr) {
            return STATUS_INVALID_ARGUMENT;
        }
    }
    return about_metrics("DLL_Metric_Thresholds", arg, [&](const Metrics& ms, const Catalogue&) {
        std::vector<double> values(metric_count);
        return compute_many(ms, metrics, metric_count, inputs_of(counts, count_count, constants, constant_count),
                            values.data(), statuses, messages, verdicts);
    });
}
