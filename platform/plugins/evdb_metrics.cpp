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
#include "orzu_metrics.h"
#include "plugins/counted_events.h"
#include "plugins/metric_expansion.h"
#include "plugins/perf_terms.h"

namespace orzu::evdb {
namespace {

using metric::Metric;
using metric::Metrics;
using metric::NeededEvent;

// Null, which about_metrics answers with EVDB_STATUS_NO_CATALOGUE, stands for three cases: no
// catalogue, a catalogue with no folder to read metrics from, and a load_metrics that gave
// nothing. The result is stored in l itself, so the pointer stays good for as long as l keeps it.
const Metrics* metrics_of(const Loaded& l) {
    if (l.catalogue() == nullptr || l.folder.empty()) {
        return nullptr;
    }
    // The read goes through metrics_read so that it happens once per Loaded. Its outcome is kept
    // whatever it was: errors are printed during that one read, and later calls take l.metrics as
    // it was left, without another try.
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
        if (ms == nullptr) {
            return EVDB_STATUS_NO_CATALOGUE;
        }
        // serving may run the body again when a damaged record ends the first try, so a body has
        // to set its results afresh on each run and leave nothing allocated behind when a
        // DamagedRecord passes through it.
        return serving(l, [&](const Catalogue* c) { return c == nullptr ? EVDB_STATUS_NO_CATALOGUE : body(*ms, *c); });
    });
}

// "PMU/NAME" finds the metric of that Unit ("cpu" the core PMU's); a bare
// name the first of that name.
const Metric* find_metric(const Metrics& ms, std::string_view name) {
    // The text is split at its first slash: "cpu/ipc" gives the Unit "cpu", which becomes the
    // empty string that core metrics carry in linux_pmu, and the name "ipc". Passing &pmu, even
    // when it is empty, is what restricts the search to one Unit; the bare search below passes
    // none.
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
    // A qualified name that found nothing also ends here and is looked up whole, slash included,
    // as a plain metric name.
    return ms.find(name);
}

// The name under which a list shows `m`: bare where the bare name finds it.
std::string listed_name(const Metrics& ms, const Metric& m) {
    // The comparison is of addresses, not names: of several metrics called "bw", the one that the
    // bare search returns is listed as "bw" and the others as "cpu/bw" or "<linux_pmu>/bw".
    // find_metric takes that form apart again, so a listed name can be passed back in to reach a
    // metric of that Unit.
    return ms.find(m.name) == &m ? m.name : (m.linux_pmu.empty() ? "cpu" : m.linux_pmu) + "/" + m.name;
}

// The copy, with its NUL, is made with malloc because it goes to the caller, who then owns it and
// releases it with free. On failure *out is null, so a caller's slot does not keep an old pointer.
bool handed_over(const std::string& text, char** out) {
    *out = static_cast<char*>(std::malloc(text.size() + 1));
    if (*out == nullptr) {
        return false;
    }
    std::memcpy(*out, text.c_str(), text.size() + 1);
    return true;
}

int hand_over(const std::string& text, char** out) { return handed_over(text, out) ? STATUS_OK : STATUS_NO_MEMORY; }

// The order settles names that mean more than one thing: a metric hides a group of the same name,
// and "all" means every metric only when neither a metric nor a group answers to it. An empty
// result means that the name is unknown, which expand_all reports as EVDB_STATUS_NO_SUCH_METRIC.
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
    // Comparing at position 0 makes this a prefix test. Such a key is a call with its argument,
    // not a # literal, so it is kept exactly as given.
    if (name.rfind("has_event(", 0) == 0) {
        return name;
    }
    // The # may be left out: "smt_on" and "#smt_on" both become "#smt_on" before the canonical
    // spelling is sought. A literal that canonical_literal does not know keeps the spelling given,
    // with its #.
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

// A null array is accepted with a count of 0. The names have to be checked before inputs_of runs,
// since it makes string keys of them and a null pointer cannot become a string.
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

// The arrays of a call about many metrics: each name given, and each
// message slot cleared before anything can fail.
bool many_arguments_valid(const char* const* metrics, unsigned int metric_count, const void* answers,
                          const int* statuses, char** messages) {
    // answers is untyped because it is only tested for null here: it is the array of values for
    // one entry point and of verdicts for another. With no metrics all four arrays may be null, as
    // nothing below touches them.
    if (metric_count != 0 && (metrics == nullptr || answers == nullptr || statuses == nullptr || messages == nullptr)) {
        return false;
    }
    for (unsigned int i = 0; i < metric_count; ++i) {
        messages[i] = nullptr;
        if (metrics[i] == nullptr) {
            return false;
        }
    }
    return true;
}

// Where a name is given twice the later value replaces the earlier. Count names are used as they
// stand, while constants go through constant_key first, so "smt_on" and "#smt_on" are one constant
// and the later of the two holds.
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
    // A failed evaluation is tested before an unknown value, so a result with an error reports
    // that error and not its missing inputs. why is left alone on success, and compute_many relies
    // on this to tell which metrics have a line to hand over.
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
        // emplace leaves an existing entry as it is, so a "#smt_on" among the caller's constants
        // wins over the flag. With ORZU_METRIC_ANY_SMT the constant stays unset unless the caller
        // gave it, although smt still steers the grouping and scheduling below.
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
    // The closing entry gives the last name an end as well, so that names[i] owns the range
    // first[i] up to first[i + 1]. Names that stand for 2, 0 and 1 metrics give 0, 2, 2, 3: the
    // second range is empty, which marks an unknown name.
    first.push_back(asked.size());
    std::vector<std::vector<NeededEvent>> needed;
    std::vector<std::string> errors;
    // needed and errors run parallel to asked and are read below with the same index k. A
    // DamagedRecord thrown here passes outside the try block, at a point where this run has put no
    // expansion in out.
    ms.needed_events(asked, inputs, &c, needed, errors, (flags & ORZU_METRIC_THRESHOLDS) != 0);
    // Written once every expansion is made: a try that a damaged record of
    // an image ends (serving) leaves no message and no expansion behind.
    std::string messages;
    try {
        for (unsigned int i = 0; i < count; ++i) {
            out[i] = nullptr;
            // Each name succeeds or fails by itself. The loop stops at the first of its metrics
            // with an error, so a group adds at most one message, gets no expansion, and the names
            // after it are still worked through.
            statuses[i] = first[i] == first[i + 1] ? EVDB_STATUS_NO_SUCH_METRIC : STATUS_OK;
            for (size_t k = first[i]; k < first[i + 1] && statuses[i] == STATUS_OK; ++k) {
                if (!errors[k].empty()) {
                    messages += EVDB_MESSAGE_PREFIX + errors[k] + "\n";
                    statuses[i] = EVDB_STATUS_METRIC_FAILED;
                }
            }
            if (statuses[i] != STATUS_OK) {
                continue;
            }
            std::vector<ExpandedEvent> events;
            // Metrics of one name share their events. If the first needs X and Y and the second Y
            // and Z, events holds X, Y, Z and the groups refer to them as {0, 1} and {1, 2}. The
            // sharing ends with the name, since these containers are made anew for each.
            std::map<std::string, uint32_t> index_of;  // by identifier
            std::vector<ExpandedGroup> groups;
            // counted and catalogue_events have one entry per entry of events, in the same order,
            // because the group indices are used for all three. Anything that adds to one of them
            // has to add to the others.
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
                    // The new index is the size of events before the insertion, which is the place
                    // the event is about to take. The key is copied into the map here, so moving e
                    // afterwards does no harm; when the identifier was already there, e is left
                    // unused and it->second gives the earlier place.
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
            // The counter groups can be formed only now, when all the metrics of the name are
            // known, because they are worked out over the shared events. A null from lay_out
            // becomes STATUS_NO_MEMORY for this name alone.
            out[i] =
                lay_out(events, groups,
                        scheduled(c, metric::counter_groups(counted, of_metrics), catalogue_events, smt, watchdog));
            statuses[i] = out[i] != nullptr ? STATUS_OK : STATUS_NO_MEMORY;
        }
    } catch (const DamagedRecord&) {
        // Every slot is freed, those not reached included, so the entry points have to null the
        // whole array before calling; free accepts null. Clearing the slots again matters because
        // the exception goes on to serving, and another run must not meet freed pointers.
        for (unsigned int i = 0; i < count; ++i) {
            std::free(out[i]);
            out[i] = nullptr;
        }
        throw;
    }
    std::fputs(messages.c_str(), stderr);
    std::fflush(stderr);
}

// The values of `metrics`, or with `verdicts` their thresholds' verdicts,
// as DLL_Metric_Compute_Many gives them.
int compute_many(const Metrics& ms, const char* const* metrics, unsigned int metric_count, const metric::Inputs& inputs,
                 double* values, int* statuses, char** messages, unsigned int* verdicts) {
    std::vector<const Metric*> asked(metric_count);  // null: no such metric
    // found leaves out the unknown names, so its results do not line up with metrics. For A, an
    // unknown name and B, asked is {A, null, B} and found is {A, B}.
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
        // next moves on only for a metric that was found. In the example of A, an unknown name and
        // B, i = 0 takes computed[0], i = 1 has already gone on to the next name, and i = 2 takes
        // computed[1]. A new early exit for a found metric has to come after this line.
        const metric::Computed& r = computed[next++];
        // A metric without a threshold fails in compute_thresholds, but that is no error to the
        // caller: the status is 0, the verdict stays ORZU_METRIC_NO_VERDICT and no message is
        // made.
        if (verdicts != nullptr && !r.ok && asked[i]->threshold.empty()) {
            statuses[i] = STATUS_OK;  // no threshold: no verdict
            continue;
        }
        statuses[i] = reported(*asked[i], r, why[i]);
        values[i] = statuses[i] == STATUS_OK ? r.value : 0;
        // NaN compares unequal to 0 and would count as over the threshold, so it is kept out and
        // leaves ORZU_METRIC_NO_VERDICT with a status of 0. Otherwise 0 is under and any other
        // value is over.
        if (verdicts != nullptr && statuses[i] == STATUS_OK && !std::isnan(r.value)) {
            verdicts[i] = r.value == 0 ? ORZU_METRIC_UNDER : ORZU_METRIC_OVER;
        }
    }
    for (unsigned int i = 0; i < metric_count; ++i) {
        if (!why[i].empty() && !handed_over(why[i], &messages[i])) {
            // When one copy fails, the ones already handed over are taken back, so that a caller
            // told STATUS_NO_MEMORY owns no messages. Metrics without a line have null slots,
            // cleared by many_arguments_valid, and the failed slot was nulled by handed_over.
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

// A null group lists every metric, one name to a line. The text is the caller's to free and is
// null whenever the arguments were accepted but the status is not 0.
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
            // A group can be known and still have no members here. It is then found among
            // ms.groups() and answered with an empty text and status 0, while a name found in
            // neither place is EVDB_STATUS_NO_SUCH_METRIC.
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

// Each line is a group's name, a tab and its description. A folder without groups still gives an
// allocated, empty text, which the caller frees like any other.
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

// Unlike the text of DLL_Metric_Names, the strings given here belong to the metric and must not be
// freed. The initialisers go by position, so they have to follow the field order of
// ORZU_METRIC_INFO; two strings exchanged by mistake would still compile.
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

// This is expand_all with an array of one name. The status of that name becomes the result of the
// call, where the calls for many names keep it in statuses.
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
    // All the slots have to be null before expand_all, which frees them if a damaged record ends
    // its run.
    for (unsigned int i = 0; i < name_count; ++i) {
        expansions[i] = nullptr;
        if (names[i] == nullptr) {
            return STATUS_INVALID_ARGUMENT;
        }
    }
    return about_metrics("DLL_Metric_Expand_Many", arg, [&](const Metrics& ms, const Catalogue& c) {
        expand_all(ms, c, names, name_count, flags, orzu::metric::Inputs{}, expansions, statuses);
        // Status 0 says only that the names were worked through; each one's outcome is in
        // statuses. When there is no catalogue or no metrics the call returns before expand_all,
        // and statuses is not written.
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
        // Constants alone are passed, with no counts, since an expansion is what tells the caller
        // which events to count. They can change which events an expression needs, and a given
        // "#smt_on" takes precedence over the flag.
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
            // The reason for a failure goes out with its status, and if the line cannot be
            // allocated STATUS_NO_MEMORY replaces that status. *value is written on success alone,
            // whereas compute_many sets a failed metric's value to 0.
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
    if (!named_inputs(counts, count_count) || !named_inputs(constants, constant_count) ||
        !many_arguments_valid(metrics, metric_count, values, statuses, messages)) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_metrics("DLL_Metric_Compute_Many", arg, [&](const Metrics& ms, const Catalogue&) {
        // The null for verdicts is what selects values instead of thresholds in compute_many.
        // Failures of single metrics are in statuses and messages, and the call itself still
        // returns 0.
        return compute_many(ms, metrics, metric_count, inputs_of(counts, count_count, constants, constant_count),
                            values, statuses, messages, nullptr);
    });
}

EVDB_EXPORT int DLL_Metric_Thresholds(const ORZU_WCHAR* arg, const char* const* metrics, unsigned int metric_count,
                                      const ORZU_METRIC_INPUT* counts, unsigned int count_count,
                                      const ORZU_METRIC_INPUT* constants, unsigned int constant_count,
                                      unsigned int* verdicts, int* statuses, char** messages) {
    if (!named_inputs(counts, count_count) || !named_inputs(constants, constant_count) ||
        !many_arguments_valid(metrics, metric_count, verdicts, statuses, messages)) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_metrics("DLL_Metric_Thresholds", arg, [&](const Metrics& ms, const Catalogue&) {
        // compute_many writes a number for each metric in either mode, so it needs somewhere to
        // put them. Here they are the results of the threshold expressions, which are dropped once
        // the verdicts have been drawn from them.
        std::vector<double> values(metric_count);
        return compute_many(ms, metrics, metric_count, inputs_of(counts, count_count, constants, constant_count),
                            values.data(), statuses, messages, verdicts);
    });
}
