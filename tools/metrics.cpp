#include "metrics.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "file_path.h"
#include "orzu_metrics.h"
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
    for (const Row& row : kRows) {
        if (row.status == status) {
            return row.why;
        }
    }
    return "its events cannot be found";
}

using json = nlohmann::ordered_json;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        if (!part.empty()) {
            out.push_back(part);
        }
    }
    return out;
}

struct FreeText {
    char* p = nullptr;
    ~FreeText() { std::free(p); }
};

// The plug-in's metric entry points, after the library's set-up.
class MetricsSession {
public:
    bool start(const Settings& s, Outcome& out) {
        auto stop = [&out](const Failure& f) {
            out.stop(ErrorInfo{f.operation, f.status, std::nullopt, describe(f), ""});
            return false;
        };
        if (auto f = library_.open()) {
            return stop(*f);
        }
        if (auto f = library_.set_platform(s.cpu, s.catalogue, s.cpuid)) {
            return stop(*f);
        }
        if (auto f = library_.catalogue_missing()) {
            return stop(*f);
        }
        names_ = reinterpret_cast<DLL_Metric_Names_fn>(library_.plugin_entry("DLL_Metric_Names"));
        info_ = reinterpret_cast<DLL_Metric_Info_fn>(library_.plugin_entry("DLL_Metric_Info"));
        expand_ = reinterpret_cast<DLL_Metric_Expand_fn>(library_.plugin_entry("DLL_Metric_Expand"));
        compute_ = reinterpret_cast<DLL_Metric_Compute_fn>(library_.plugin_entry("DLL_Metric_Compute"));
        compute_many_ = reinterpret_cast<DLL_Metric_Compute_Many_fn>(library_.plugin_entry("DLL_Metric_Compute_Many"));
        expand_many_ = reinterpret_cast<DLL_Metric_Expand_Many_fn>(library_.plugin_entry("DLL_Metric_Expand_Many"));
        if (names_ == nullptr || info_ == nullptr || expand_ == nullptr || compute_ == nullptr) {
            return stop(Failure{"DLL_Metric_Names", STATUS_SYMBOL_NOT_FOUND});
        }
        argument_ = to_wide(library_.plugin_argument());
        return true;
    }

    const ORZU_WCHAR* arg() const { return library_.plugin_argument().empty() ? nullptr : argument_.c_str(); }

    int names(const char* group, std::vector<std::string>& out) {
        FreeText text;
        const int status = names_(arg(), group, &text.p);
        if (status == STATUS_OK) {
            out = split(text.p, '\n');
        }
        return status;
    }
    int info(const std::string& name, ORZU_METRIC_INFO& out) { return info_(arg(), name.c_str(), &out); }
    // The expansion of each of `names`, null where its status is not 0; in
    // one call where the plug-in has it.
    using Expansion = std::unique_ptr<ORZU_METRIC_EXPANSION, decltype(&std::free)>;
    std::vector<int> expand_all(const std::vector<std::string>& names, unsigned int flags,
                                std::vector<Expansion>& out) {
        const size_t n = names.size();
        std::vector<ORZU_METRIC_EXPANSION*> made(n, nullptr);
        std::vector<int> statuses(n, STATUS_OK);
        if (expand_many_ == nullptr) {
            for (size_t i = 0; i < n; ++i) {
                statuses[i] = expand_(arg(), names[i].c_str(), flags, &made[i]);
            }
        } else {
            std::vector<const char*> asked;
            for (const std::string& name : names) {
                asked.push_back(name.c_str());
            }
            const int status =
                expand_many_(arg(), asked.data(), static_cast<unsigned int>(n), flags, made.data(), statuses.data());
            if (status != STATUS_OK) {
                statuses.assign(n, status);
            }
        }
        out.clear();
        for (ORZU_METRIC_EXPANSION* x : made) {
            out.emplace_back(x, &std::free);
        }
        return statuses;
    }
    int compute(const std::string& name, const std::vector<ORZU_METRIC_INPUT>& counts,
                const std::vector<ORZU_METRIC_INPUT>& constants, double& value, std::string& message) {
        FreeText text;
        const int status = compute_(arg(), name.c_str(), counts.data(), static_cast<unsigned int>(counts.size()),
                                    constants.data(), static_cast<unsigned int>(constants.size()), &value, &text.p);
        message = text.p != nullptr ? text.p : "";
        return status;
    }

    // The operation whose statuses compute_all gives.
    const char* compute_operation() const {
        return compute_many_ != nullptr ? "DLL_Metric_Compute_Many" : "DLL_Metric_Compute";
    }

    // Every metric of `names` from the same inputs, in one call where the
    // plug-in has it.
    void compute_all(const std::vector<std::string>& names, const std::vector<ORZU_METRIC_INPUT>& counts,
                     const std::vector<ORZU_METRIC_INPUT>& constants, std::vector<double>& values,
                     std::vector<int>& statuses, std::vector<std::string>& messages) {
        const size_t n = names.size();
        values.assign(n, 0);
        statuses.assign(n, STATUS_OK);
        messages.assign(n, "");
        if (compute_many_ == nullptr) {
            for (size_t i = 0; i < n; ++i) {
                statuses[i] = compute(names[i], counts, constants, values[i], messages[i]);
            }
            return;
        }
        std::vector<const char*> asked;
        for (const std::string& name : names) {
            asked.push_back(name.c_str());
        }
        std::vector<char*> texts(n, nullptr);
        const int status =
            compute_many_(arg(), asked.data(), static_cast<unsigned int>(n), counts.data(),
                          static_cast<unsigned int>(counts.size()), constants.data(),
                          static_cast<unsigned int>(constants.size()), values.data(), statuses.data(), texts.data());
        for (size_t i = 0; i < n; ++i) {
            if (status != STATUS_OK) {
                statuses[i] = status;
            } else if (texts[i] != nullptr) {
                messages[i] = texts[i];
            }
            std::free(texts[i]);
        }
    }

private:
    Library library_;
    WideString argument_;
    DLL_Metric_Names_fn names_ = nullptr;
    DLL_Metric_Info_fn info_ = nullptr;
    DLL_Metric_Expand_fn expand_ = nullptr;
    DLL_Metric_Compute_fn compute_ = nullptr;
    DLL_Metric_Compute_Many_fn compute_many_ = nullptr;
    DLL_Metric_Expand_Many_fn expand_many_ = nullptr;
};

// What went wrong, then the operation that said so with its status.
ErrorInfo status_error(const char* operation, int status, const std::string& what) {
    const std::string said = describe(Failure{operation, status});
    return ErrorInfo{operation, status, std::nullopt, what.empty() ? said : what + "; " + said, ""};
}

// The counts file: {"counts": {IDENTIFIER: number}, "constants": {"#smt_on": 1}}.
bool read_counts(const std::string& file, std::vector<std::string>& names, std::vector<ORZU_METRIC_INPUT>& counts,
                 std::vector<ORZU_METRIC_INPUT>& constants, std::string& error) {
    std::ifstream in(orzu::native_path(file), std::ios::binary);
    if (!in) {
        error = "--counts: cannot read " + file;
        return false;
    }
    const json doc = json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) {
        error = "--counts: " + file + " is not a JSON object";
        return false;
    }
    // The names stay in `names`, which the inputs point into.
    std::vector<std::pair<std::string, double>> given[2];
    const char* keys[2] = {"counts", "constants"};
    for (int k = 0; k < 2; ++k) {
        auto it = doc.find(keys[k]);
        if (it == doc.end()) {
            continue;
        }
        if (!it->is_object()) {
            error = std::string("--counts: ") + file + ": \"" + keys[k] + "\" is not an object";
            return false;
        }
        for (const auto& [name, value] : it->items()) {
            if (!value.is_number()) {
                error = std::string("--counts: ") + file + ": " + keys[k] + " " + name + " is not a number";
                return false;
            }
            given[k].emplace_back(name, value.get<double>());
        }
    }
    names.clear();
    for (auto& g : given) {
        for (auto& [name, value] : g) {
            names.push_back(name);
        }
    }
    size_t at = 0;
    for (int k = 0; k < 2; ++k) {
        for (auto& [name, value] : given[k]) {
            (k == 0 ? counts : constants).push_back(ORZU_METRIC_INPUT{names[at++].c_str(), value});
        }
    }
    return true;
}

}  // namespace

MetricsResult list_metrics(const Settings& settings, const MetricsQuery& query) {
    MetricsResult out;
    out.long_form = query.long_form;
    MetricsSession session;
    if (!session.start(settings, out)) {
        return out;
    }
    std::vector<std::string> names;
    const int status = session.names(query.group.empty() ? nullptr : query.group.c_str(), names);
    if (status == EVDB_STATUS_NO_SUCH_METRIC) {
        out.stop(status_error("DLL_Metric_Names", status, "no metric group " + query.group));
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
        if (!wanted || session.info(name, info) != STATUS_OK) {
            continue;
        }
        out.metrics.push_back(MetricRow{name, split(info.groups, ';'), info.brief, info.description});
    }
    if (out.metrics.empty() && !query.patterns.empty()) {
        out.error = ErrorInfo{"", std::nullopt, std::nullopt, "no metric matches " + join(query.patterns, " "), ""};
        out.fail(out.error->message);
    }
    return out;
}

MetricResult show_metrics(const Settings& settings, const std::vector<std::string>& names,
                          const std::string& counts_file) {
    MetricResult out;
    std::vector<std::string> input_names;
    std::vector<ORZU_METRIC_INPUT> counts;
    std::vector<ORZU_METRIC_INPUT> constants;
    std::string error;
    if (!counts_file.empty() && !read_counts(counts_file, input_names, counts, constants, error)) {
        out.stop(ErrorInfo{"", std::nullopt, std::nullopt, error, ""});
        return out;
    }
    MetricsSession session;
    if (!session.start(settings, out)) {
        return out;
    }
    // The events of either SMT state, unless the counts file says which.
    unsigned int flags = ORZU_METRIC_ANY_SMT;
    for (const ORZU_METRIC_INPUT& c : constants) {
        const std::string name = c.name;
        if (name.size() == std::string("#smt_on").size() - (name[0] == '#' ? 0 : 1) &&
            contains_folded(name, "smt_on")) {
            flags = c.value != 0 ? ORZU_METRIC_SMT_ON : 0;
        }
    }
    std::vector<double> values;
    std::vector<int> statuses;
    std::vector<std::string> messages;
    if (!counts_file.empty()) {
        session.compute_all(names, counts, constants, values, statuses, messages);
    }
    // The fields of each metric, then the expansions of those found.
    std::vector<ORZU_METRIC_INFO> infos(names.size());
    std::vector<int> found(names.size());
    std::vector<std::string> known;
    for (size_t at = 0; at < names.size(); ++at) {
        found[at] = session.info(names[at], infos[at]);
        if (found[at] == STATUS_OK) {
            known.push_back(names[at]);
        }
    }
    std::vector<MetricsSession::Expansion> expansions;
    const std::vector<int> expanded = session.expand_all(known, flags, expansions);
    std::vector<std::string> all_names;
    size_t next = 0;  // into `known`
    for (size_t at = 0; at < names.size(); ++at) {
        const std::string& name = names[at];
        MetricItem item;
        item.name = name;
        const ORZU_METRIC_INFO& info = infos[at];
        const int status = found[at];
        if (status != STATUS_OK) {
            if (all_names.empty()) {
                session.names(nullptr, all_names);
            }
            const std::string near = nearest(name, all_names);
            item.error = status_error("DLL_Metric_Info", status,
                                      status == EVDB_STATUS_NO_SUCH_METRIC
                                          ? "no metric " + name + (near.empty() ? "" : " (did you mean " + near + "?)")
                                          : "");
            item.error->suggestion = near;
            out.fail(item.error->message);
            out.items.push_back(std::move(item));
            continue;
        }
        item.pmu = info.pmu;
        item.expression = info.expression;
        item.groups = split(info.groups, ';');
        item.scale_unit = info.scale_unit;
        item.threshold = info.threshold;
        item.brief = info.brief;
        item.description = info.description;
        item.scale = info.scale;
        item.unit = info.unit;
        const ORZU_METRIC_EXPANSION* x = expansions[next].get();
        const int status_of_expansion = expanded[next++];
        if (status_of_expansion == STATUS_OK && x->group_count == 1) {
            const ORZU_METRIC_GROUP& g = x->groups[0];
            item.grouped = g.grouped != 0;
            for (uint32_t i = 0; i < g.metric_count; ++i) {
                item.metrics.emplace_back(g.metrics[i]);
            }
            for (uint32_t i = 0; i < x->event_count; ++i) {
                const ORZU_METRIC_EVENT& e = x->events[i];
                item.events.push_back(NeededEventRow{e.identifier, e.pmu, e.specification, e.perf});
            }
        } else if (status_of_expansion != STATUS_OK) {
            out.fail(name + ": " + expansion_failure(status_of_expansion) + " (" + status_name(status_of_expansion) +
                     ")");
        }
        if (!counts_file.empty()) {
            item.computed = true;
            if (statuses[at] == STATUS_OK) {
                item.value = values[at];
            } else {
                item.value_error = status_error(session.compute_operation(), statuses[at], messages[at]);
                out.fail(item.value_error->message);
            }
        }
        out.items.push_back(std::move(item));
    }
    return out;
}

}  // namespace orzu::tool
