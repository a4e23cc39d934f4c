/*
 * Answers the two metric commands: one lists metrics or groups by pattern, the other shows chosen
 * metrics with their events and, given a counts file, their values. Both start a MetricsSession
 * first and ask the plug-in through it. To show metrics, the names asked for are resolved to
 * metrics or groups and expanded into events in a batch; those events then key the counts from
 * which values and verdicts are computed. Results are matched back by position, so the lists of
 * names, statuses and values must keep one order. The top-down tree branches off before the names
 * are resolved and runs its own expansion and computation.
 */
#include "metrics.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "ascii.h"
#include "counts.h"
#include "file_path.h"
#include "metric_counts.h"
#include "metrics_session.h"
#include "orzu_metrics.h"
#include "perf_command.h"
#include "search.h"
#include "text.h"

namespace orzu::tool {
namespace {

// Why a metric could not be expanded, as its status tells.
const char* expansion_failure(int status) {
    struct Row {
        int status;
        const char* why;
    };
    static const Row kRows[] = {
        {EVDB_STATUS_METRIC_FAILED,
         "its expression cannot be worked out (a remainder by 0, or metrics that name each other)"},
        {STATUS_NO_MEMORY, "out of memory"},
    };
    // A status without a row falls through to the general answer below, so a row is needed only
    // where the reason is a different one.
    for (const Row& row : kRows) {
        if (row.status == status) {
            return row.why;
        }
    }
    return "its events cannot be found";
}

// What went wrong, then the operation that said so with its status.
ErrorInfo status_error(const char* operation, int status, const std::string& what) {
    // With nothing in `what`, the message is the described status alone; otherwise the two are
    // joined as "what; status text". The suggestion is left empty for the caller to fill in.
    const std::string said = describe(Failure{operation, status});
    return ErrorInfo{operation, status, std::nullopt, what.empty() ? said : what + "; " + said, ""};
}

// The first level of the top-down tree.
constexpr const char* kFirstLevel = "TopdownL1";

// Whether the host's NMI watchdog is on, where the kernel says.
bool host_nmi_watchdog() {
    std::ifstream in("/proc/sys/kernel/nmi_watchdog");
    int value = 0;
    // Where the file is missing or holds no number, the read fails and the answer is false, the
    // same as for a watchdog that is off.
    return in >> value && value != 0;
}

// What one name asked for stands for: metrics (a hybrid part's bare name
// gives each core type's), or the metrics of a group.
struct Asked {
    std::string name;
    std::string group;                 // the group's name where it is one
    std::vector<std::string> metrics;  // as the plug-in lists them
    std::optional<ErrorInfo> error;
};

// The group whose metrics a top-down metric divides into.
std::string children_group(const std::string& listed) {
    // Drops a core type's prefix before adding the suffix: "core/alpha" and "alpha" both give
    // "alpha_group". The group can therefore hold metrics of other core types, which tree_of
    // filters out by their pmu.
    const size_t slash = listed.find('/');
    return (slash == std::string::npos ? listed : listed.substr(slash + 1)) + "_group";
}

// The top-down tree under `roots` (none: the first level's metrics), each
// node once, depth first in the files' order; with counts, each value and
// its verdict, and with --drill only the nodes over their thresholds, each
// looked into only where it is over.
MetricResult& tree_of(MetricsSession& session, const std::vector<std::string>& roots, const MetricOptions& options,
                      const CountsDocument& doc, MetricResult& out) {
    out.tree_form = true;
    std::vector<std::string> starts = roots;
    if (starts.empty()) {
        session.names(kFirstLevel, starts);
    }
    struct Pending {
        std::string name;
        std::string parent;
        size_t depth;
    };
    // An explicit stack takes the place of recursion. Nodes are pushed in reverse so that they pop
    // in listed order: with roots A and B, and A's children a1 and a2, the stack gives A, a1, a2,
    // B. A parent thus always stands before its children in `out.tree`, which the drill pass below
    // depends on.
    std::vector<Pending> stack;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        stack.push_back(Pending{*it, "", 0});
    }
    std::set<std::string> seen;
    while (!stack.empty()) {
        const Pending at = stack.back();
        stack.pop_back();
        // An unknown root is recorded as a failure with the nearest known name, and the walk goes
        // on with the remaining roots.
        ORZU_METRIC_INFO info;
        if (session.info(at.name, info) != STATUS_OK) {
            std::vector<std::string> all;
            session.names(nullptr, all);
            const std::string near = nearest(at.name, all);
            out.fail("no metric " + at.name + (near.empty() ? "" : " (did you mean " + near + "?)"));
            continue;
        }
        // A metric can be reached through more than one parent; the first visit wins and fixes its
        // parent and depth. The check also ends the walk where groups lead back to a metric
        // already shown.
        if (!seen.insert(at.name).second) {
            continue;
        }
        TreeNode node;
        node.name = at.name;
        node.pmu = info.pmu;
        node.parent = at.parent;
        node.depth = at.depth;
        node.scale = info.scale;
        node.unit = info.unit;
        out.tree.push_back(node);
        std::vector<std::string> children;
        // The status is not needed: a metric without a group of children leaves `children` empty,
        // which makes it a leaf.
        session.names(children_group(at.name).c_str(), children);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            ORZU_METRIC_INFO child;
            // Keeps a branch on its own core type, since the children's group is looked up without
            // the prefix. A child whose info cannot be had is passed over silently, unlike a root.
            if (session.info(*it, child) == STATUS_OK && std::string(child.pmu) == info.pmu) {
                stack.push_back(Pending{*it, at.name, at.depth + 1});
            }
        }
    }
    // Without counts there are no verdicts, so the whole tree is returned here and the drill
    // option has no effect.
    if (options.counts_file.empty()) {
        return out;
    }
    out.computed = true;
    // `names` follows `out.tree` one for one, so index i below means the same metric in the nodes,
    // values, statuses, messages and verdicts.
    std::vector<std::string> names;
    for (const TreeNode& n : out.tree) {
        names.push_back(n.name);
    }
    std::vector<MetricsSession::Expansion> expansions;
    // Thresholds are asked for whether or not the options want them, because the verdicts need the
    // counts of their events too. The statuses are not kept: a metric that cannot be expanded has
    // a null expansion, which adds no keys.
    session.expand_all(names, ORZU_METRIC_ANY_SMT | ORZU_METRIC_THRESHOLDS, {}, expansions);
    EventKeys keys;
    for (const MetricsSession::Expansion& x : expansions) {
        for (uint32_t i = 0; x != nullptr && i < x->event_count; ++i) {
            keys.add(x->events[i].identifier, x->events[i].perf);
        }
    }
    Counted counted;
    std::vector<std::string> given;
    std::vector<double> given_values;
    // A constant is passed only where an option settles it; with no option nothing is added here.
    // When both scopes are set, system-wide decides and #core_wide is 1.
    if (!options.smt.empty()) {
        given.emplace_back("#smt_on");
        given_values.push_back(options.smt == "on" ? 1 : 0);
    }
    if (options.system_wide || options.per_thread) {
        given.emplace_back("#core_wide");
        given_values.push_back(options.system_wide ? 1 : 0);
    }
    count_inputs(doc, keys, given, given_values, counted, out.warnings);
    std::vector<double> values;
    std::vector<int> statuses;
    std::vector<std::string> messages;
    session.compute_all(names, counted.counts, counted.constants, values, statuses, messages);
    const std::vector<std::string> verdicts = session.thresholds(names, counted.counts, counted.constants);
    std::vector<TreeNode> shown;
    // A child is shown only if its parent was shown. One pass is enough because parents come
    // first: if A is under its threshold, it never enters `open`, so a1 is dropped even when a1
    // itself is over. A node whose value failed gets no verdict and closes its branch in the same
    // way.
    std::set<std::string> open;  // the nodes whose children are shown
    for (size_t i = 0; i < out.tree.size(); ++i) {
        TreeNode& n = out.tree[i];
        if (statuses[i] == STATUS_OK) {
            n.value = values[i];
            n.threshold_state = verdicts[i];
        } else {
            n.error = messages[i].empty() ? status_name(statuses[i]) : messages[i];
        }
        if (!options.drill) {
            continue;
        }
        if ((n.parent.empty() || open.count(n.parent) != 0) && n.threshold_state == "over") {
            open.insert(n.name);
            shown.push_back(n);
        }
    }
    if (options.drill) {
        out.tree = std::move(shown);
    }
    return out;
}

}  // namespace

// Lists groups or metrics, keeping those that match at least one pattern, or all of them when no
// pattern is given. The group listing returns early and does not look at `query.group`.
MetricsResult list_metrics(const Settings& settings, const MetricsQuery& query) {
    MetricsResult out;
    out.long_form = query.long_form;
    MetricsSession session;
    if (!session.start(settings, out)) {
        return out;
    }
    std::vector<std::pair<std::string, std::string>> groups;
    if (query.groups) {
        out.group_list = true;
        const int status = session.groups(groups);
        if (status != STATUS_OK) {
            out.stop(status_error("DLL_Metric_Groups", status, ""));
            return out;
        }
        for (const auto& [name, description] : groups) {
            bool wanted = query.patterns.empty();
            for (const std::string& p : query.patterns) {
                wanted = wanted || name_matches(name, p);
            }
            if (wanted) {
                out.groups.push_back(MetricGroupRow{name, description});
            }
        }
        // An empty list is an error only when patterns were given; a plug-in that simply has no
        // groups gives an empty list and no error.
        if (out.groups.empty() && !query.patterns.empty()) {
            out.error =
                ErrorInfo{"", std::nullopt, std::nullopt, "no metric group matches " + join(query.patterns, " "), ""};
            out.fail(out.error->message);
        }
        return out;
    }
    std::vector<std::string> names;
    // A null group asks for every metric; otherwise the plug-in does the filtering by group and
    // the patterns narrow its answer further.
    const int status = session.names(query.group.empty() ? nullptr : query.group.c_str(), names);
    if (status == EVDB_STATUS_NO_SUCH_METRIC) {
        // The groups are fetched only now, to suggest the nearest name. If that fails too,
        // `groups` is empty and there is nothing to suggest from.
        session.groups(groups);
        std::vector<std::string> known;
        for (const auto& [name, description] : groups) {
            known.push_back(name);
        }
        const std::string near = nearest(query.group, known);
        ErrorInfo e =
            status_error("DLL_Metric_Names", status,
                         "no metric group " + query.group + (near.empty() ? "" : " (did you mean " + near + "?)"));
        e.suggestion = near;
        out.stop(e);
        return out;
    }
    if (status != STATUS_OK) {
        out.stop(status_error("DLL_Metric_Names", status, ""));
        return out;
    }
    for (const std::string& name : names) {
        bool wanted = query.patterns.empty();
        for (const std::string& p : query.patterns) {
            wanted = wanted || name_matches(name, p);
        }
        ORZU_METRIC_INFO info;
        // The info is asked for only when the name is wanted, and a metric whose info cannot be
        // had is left out of the list.
        if (!wanted || session.info(name, info) != STATUS_OK) {
            continue;
        }
        out.metrics.push_back(
            MetricRow{name, split(info.groups, ';', EmptyParts::kLeftOut), info.brief, info.description, info.pmu});
    }
    if (out.metrics.empty() && !query.patterns.empty()) {
        out.error = ErrorInfo{"", std::nullopt, std::nullopt, "no metric matches " + join(query.patterns, " "), ""};
        out.fail(out.error->message);
    }
    return out;
}

// Works in passes over the names asked: resolve them, settle the machine state, expand, compute,
// then build one item for each metric. A name that cannot be resolved becomes an item with an
// error and does not stop the others.
MetricResult show_metrics(const Settings& settings, const std::vector<std::string>& names,
                          const MetricOptions& options) {
    MetricResult out;
    CountsDocument doc;
    const bool with_counts = !options.counts_file.empty();
    std::string error;
    // The counts are read before the session starts, so an unreadable file is reported without
    // setting up the library.
    if (with_counts && !load_counts(options.counts_file, doc, error)) {
        out.stop(ErrorInfo{"", std::nullopt, std::nullopt, error, ""});
        return out;
    }
    MetricsSession session;
    if (!session.start(settings, out)) {
        return out;
    }
    std::vector<std::string> all_names;
    session.names(nullptr, all_names);
    std::vector<std::pair<std::string, std::string>> groups;
    session.groups(groups);

    if (options.tree) {
        return tree_of(session, names, options, doc, out);
    }
    // What each name stands for.
    std::vector<Asked> asked;
    for (const std::string& name : names) {
        // The reference stays good only until the next emplace_back, so it must not be kept beyond
        // this turn of the loop.
        Asked& a = asked.emplace_back();
        a.name = name;
        ORZU_METRIC_INFO info;
        // Metrics are tried before groups, so a name that is both is taken as the metric.
        if (session.info(name, info) == STATUS_OK) {
            a.metrics.push_back(name);
            // A hybrid part's bare name: each core type's metric.
            if (name.find('/') == std::string::npos) {
                for (const std::string& listed : all_names) {
                    const size_t slash = listed.find('/');
                    if (slash != std::string::npos && same_folded(listed.substr(slash + 1), name)) {
                        a.metrics.push_back(listed);
                    }
                }
            }
            continue;
        }
        std::vector<std::string> members;
        // The group is kept as one unit with its members listed, since it is expanded by its own
        // name but computed metric by metric.
        if (session.names(name.c_str(), members) == STATUS_OK) {
            a.group = name;
            a.metrics = members;
            continue;
        }
        std::vector<std::string> candidates = all_names;
        for (const auto& [group, description] : groups) {
            candidates.push_back(group);
        }
        const std::string near = nearest(name, candidates);
        a.error =
            status_error("DLL_Metric_Info", EVDB_STATUS_NO_SUCH_METRIC,
                         "no metric or metric group " + name + (near.empty() ? "" : " (did you mean " + near + "?)"));
        a.error->suggestion = near;
    }

    // The machine states that the options and the counts give.
    std::vector<std::string> given;
    std::vector<double> given_values;
    // The SMT state is settled from weakest to strongest: either state by default, then a constant
    // in the counts file, then the option. A file with #smt_on 1 and the option "off" ends with no
    // SMT flag. These steps assign `flags` whole, so the watchdog and threshold bits must be added
    // after them.
    unsigned int flags = ORZU_METRIC_ANY_SMT;
    for (const auto& [name, value] : doc.constants) {
        if (same_folded(name, "#smt_on") || same_folded(name, "smt_on")) {
            flags = value != 0 ? ORZU_METRIC_SMT_ON : 0;
        }
    }
    if (!options.smt.empty()) {
        flags = options.smt == "on" ? ORZU_METRIC_SMT_ON : 0;
        given.emplace_back("#smt_on");
        given_values.push_back(options.smt == "on" ? 1 : 0);
    }
    if (options.system_wide || options.per_thread) {
        given.emplace_back("#core_wide");
        given_values.push_back(options.system_wide ? 1 : 0);
    }
    const bool watchdog = options.nmi_watchdog.empty() ? host_nmi_watchdog() : options.nmi_watchdog == "on";
    flags |= (watchdog ? ORZU_METRIC_NMI_WATCHDOG : 0) | (options.thresholds ? ORZU_METRIC_THRESHOLDS : 0);
    // The entries point into the strings of `doc` and `given`; neither may change from here on
    // while `machine` is in use.
    std::vector<ORZU_METRIC_INPUT> machine;
    for (const auto& [name, value] : doc.constants) {
        machine.push_back(ORZU_METRIC_INPUT{name.c_str(), value});
    }
    for (size_t i = 0; i < given.size(); ++i) {
        machine.push_back(ORZU_METRIC_INPUT{given[i].c_str(), given_values[i]});
    }

    // One expansion for each metric asked by name and each group.
    std::vector<std::string> units;
    for (const Asked& a : asked) {
        if (!a.error) {
            if (a.group.empty()) {
                units.insert(units.end(), a.metrics.begin(), a.metrics.end());
            } else {
                units.push_back(a.group);
            }
        }
    }
    std::vector<MetricsSession::Expansion> expansions;
    const std::vector<int> expanded = session.expand_all(units, flags, machine, expansions);

    // The counts, keyed as the expansions' events.
    Counted counted;
    std::vector<std::string> computed_names;
    std::vector<double> values;
    std::vector<int> statuses;
    std::vector<std::string> messages;
    std::vector<std::string> verdicts;
    if (with_counts) {
        // The thresholds' events are counts that the verdicts use.
        std::vector<MetricsSession::Expansion> with_thresholds;
        // A second expansion is needed only when the first was made without thresholds. Its events
        // serve as keys for the counts and are not shown among the items' events.
        if ((flags & ORZU_METRIC_THRESHOLDS) == 0) {
            session.expand_all(units, flags | ORZU_METRIC_THRESHOLDS, machine, with_thresholds);
        }
        EventKeys keys;
        // A failed expansion is null and adds no keys.
        for (const auto* made : {&expansions, &with_thresholds}) {
            for (const MetricsSession::Expansion& x : *made) {
                for (uint32_t i = 0; x != nullptr && i < x->event_count; ++i) {
                    keys.add(x->events[i].identifier, x->events[i].perf);
                }
            }
        }
        // The inputs in `counted` point into its own storage, so it has to outlive the compute and
        // threshold calls.
        count_inputs(doc, keys, given, given_values, counted, out.warnings);
        for (const Asked& a : asked) {
            computed_names.insert(computed_names.end(), a.metrics.begin(), a.metrics.end());
        }
        session.compute_all(computed_names, counted.counts, counted.constants, values, statuses, messages);
        verdicts = session.thresholds(computed_names, counted.counts, counted.constants);
    }
    // System-wide comes first here as it does for #core_wide, so the perf line and the constant
    // agree when both options are set.
    const PerfScope scope = options.system_wide ? PerfScope::kSystemWide
                                                : (options.per_thread ? PerfScope::kPerThread : PerfScope::kCommand);

    // Both positions must advance exactly as the lists were filled. In the example of 3 metrics
    // and a group of 5, `unit` goes 0, 3, 4 while `computed` runs from 0 to 8.
    size_t unit = 0;      // into `units`
    size_t computed = 0;  // into `computed_names`
    for (const Asked& a : asked) {
        // An error item moves neither position, because its name was left out of both lists.
        if (a.error) {
            MetricItem item;
            item.name = a.name;
            item.error = a.error;
            out.fail(a.error->message);
            out.items.push_back(std::move(item));
            continue;
        }
        for (size_t k = 0; k < a.metrics.size(); ++k) {
            // Metrics asked by name have an expansion each; all members of a group share the
            // group's one.
            const size_t at = a.group.empty() ? unit + k : unit;
            const ORZU_METRIC_EXPANSION* x = expansions[at].get();
            MetricItem item;
            item.name = a.metrics[k];
            item.group = a.group;
            ORZU_METRIC_INFO info;
            if (session.info(item.name, info) == STATUS_OK) {
                item.pmu = info.pmu;
                item.expression = info.expression;
                item.groups = split(info.groups, ';', EmptyParts::kLeftOut);
                item.scale_unit = info.scale_unit;
                item.threshold = info.threshold;
                item.brief = info.brief;
                item.description = info.description;
                item.scale = info.scale;
                item.unit = info.unit;
            }
            // The metric's own part of the expansion.
            const ORZU_METRIC_GROUP* g = nullptr;
            for (uint32_t i = 0; x != nullptr && i < x->group_count && g == nullptr; ++i) {
                // An expansion of a single metric has its part first, so it is taken without
                // comparing names. In a group's expansion the part is found by the metric's name.
                if (a.group.empty() ? i == 0 : x->groups[i].metric == item.name) {
                    g = &x->groups[i];
                }
            }
            if (g != nullptr) {
                item.grouped = g->grouped != 0;
                for (uint32_t i = 0; i < g->metric_count; ++i) {
                    item.metrics.emplace_back(g->metrics[i]);
                }
                for (uint32_t i = 0; i < g->event_count; ++i) {
                    // The part holds indexes into the expansion's event table, not the events
                    // themselves, so parts can share an event.
                    const ORZU_METRIC_EVENT& e = x->events[g->events[i]];
                    item.events.push_back(NeededEventRow{e.identifier, e.pmu, e.specification, e.perf});
                }
            } else if (expanded[at] != STATUS_OK) {
                // Where a group's expansion fails, this is reported once for each of its metrics.
                // The item is still added, without events.
                out.fail(item.name + ": " + expansion_failure(expanded[at]) + " (" + status_name(expanded[at]) + ")");
            }
            if (options.perf && x != nullptr) {
                // The line is made from the whole expansion, so each member of a group carries the
                // command for the entire group.
                item.perf_command = perf_stat_line(*x, scope);
            }
            if (with_counts) {
                item.computed = true;
                // Events that perf could not count are looked for first, and their reasons are
                // joined with commas. They take precedence over the compute status, so the user
                // sees perf's reason.
                std::string uncounted;
                for (const NeededEventRow& e : item.events) {
                    auto it = counted.uncounted.find(e.identifier);
                    if (it != counted.uncounted.end()) {
                        uncounted += (uncounted.empty() ? "" : ", ") + it->second;
                    }
                }
                if (!uncounted.empty()) {
                    item.value_error =
                        ErrorInfo{"", std::nullopt, std::nullopt, item.name + " cannot be computed: " + uncounted, ""};
                    out.fail(item.value_error->message);
                } else if (statuses[computed] == STATUS_OK) {
                    item.value = values[computed];
                    item.threshold_state = verdicts[computed];
                } else {
                    item.value_error =
                        status_error(session.compute_operation(), statuses[computed], messages[computed]);
                    out.fail(item.value_error->message);
                }
                // Advances whether the value was found or not; skipping it on an error would give
                // the next metric this one's result.
                ++computed;
            }
            out.items.push_back(std::move(item));
        }
        // Steps over the units this name added: one for each metric, or a single one for a group.
        unit += a.group.empty() ? a.metrics.size() : 1;
    }
    return out;
}

}  // namespace orzu::tool
