// The plug-in's metric entry points as the metric commands call them, after
// the library's set-up.
#ifndef ORZU_TOOL_METRICS_SESSION_H
#define ORZU_TOOL_METRICS_SESSION_H

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "orzu_metrics.h"
#include "text.h"

namespace orzu::tool {

// Owns a text that the plug-in allocated and releases it with free on every way out of a method. A
// null pointer is fine, as free ignores it. Keep it a local that is not copied: a copy would free
// the same text twice.
struct FreeText {
    char* p = nullptr;
    ~FreeText() { std::free(p); }
};

// The plug-in's metric entry points, after the library's set-up.
class MetricsSession {
public:
    // Has to return true before any other method is called, since those call the required entry
    // points without checking them. Steps run in order and the first failure ends the start: open
    // the library, set the platform, check the catalogue, then look up the entry points. The
    // failure is already written to `out` when this returns false.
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
        expand_given_ = reinterpret_cast<DLL_Metric_Expand_Given_fn>(library_.plugin_entry("DLL_Metric_Expand_Given"));
        groups_ = reinterpret_cast<DLL_Metric_Groups_fn>(library_.plugin_entry("DLL_Metric_Groups"));
        thresholds_ = reinterpret_cast<DLL_Metric_Thresholds_fn>(library_.plugin_entry("DLL_Metric_Thresholds"));
        // Only these four are required. The others may stay null, and the methods that use them
        // fall back to the single-metric calls, return a status or give empty verdicts.
        if (names_ == nullptr || info_ == nullptr || expand_ == nullptr || compute_ == nullptr) {
            return stop(Failure{"DLL_Metric_Names", STATUS_SYMBOL_NOT_FOUND});
        }
        // The converted argument is kept in a member because arg() hands out a pointer into it for
        // each call.
        argument_ = to_wide(library_.plugin_argument());
        return true;
    }

    // An argument that is not set is passed as null rather than as an empty string.
    const ORZU_WCHAR* arg() const { return library_.plugin_argument().empty() ? nullptr : argument_.c_str(); }

    // A null `group` asks for all metrics. `out` is replaced only on success; on failure it keeps
    // what the caller had in it. Empty lines are dropped, so a newline at the end adds no empty
    // name.
    int names(const char* group, std::vector<std::string>& out) {
        FreeText text;
        const int status = names_(arg(), group, &text.p);
        if (status == STATUS_OK) {
            out = split(text.p, '\n', EmptyParts::kLeftOut);
        }
        return status;
    }
    // The groups' names, each with its description.
    int groups(std::vector<std::pair<std::string, std::string>>& out) {
        // Cleared first, so that after any failure the list is empty, unlike in names(), which
        // leaves it alone.
        out.clear();
        if (groups_ == nullptr) {
            return STATUS_SYMBOL_NOT_FOUND;
        }
        FreeText text;
        const int status = groups_(arg(), &text.p);
        if (status == STATUS_OK) {
            for (const std::string& line : split(text.p, '\n', EmptyParts::kLeftOut)) {
                // Each line is a name, a tab and a description: "Mem\tMemory use" gives "Mem" and
                // "Memory use". Without a tab the whole line is the name and the description is
                // empty.
                const size_t tab = line.find('\t');
                out.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
            }
        }
        return status;
    }
    // Callers read `out` only after STATUS_OK.
    int info(const std::string& name, ORZU_METRIC_INFO& out) { return info_(arg(), name.c_str(), &out); }
    // The expansion of each of `names`, null where its status is not 0; in
    // one call where the plug-in has it.
    using Expansion = std::unique_ptr<ORZU_METRIC_EXPANSION, decltype(&std::free)>;
    // Tries the entry points from the most capable down: the batch call that takes constants, the
    // batch call without them, then one call for each name. `constants` has an effect only on the
    // first route. The statuses and `out` both follow the order of `names`, one entry each.
    std::vector<int> expand_all(const std::vector<std::string>& names, unsigned int flags,
                                const std::vector<ORZU_METRIC_INPUT>& constants, std::vector<Expansion>& out) {
        const size_t n = names.size();
        // Starts as nulls, so that a name for which nothing was made ends up as an empty pointer.
        std::vector<ORZU_METRIC_EXPANSION*> made(n, nullptr);
        std::vector<int> statuses(n, STATUS_OK);
        if (expand_given_ != nullptr) {
            std::vector<const char*> asked;
            for (const std::string& name : names) {
                asked.push_back(name.c_str());
            }
            const int status = expand_given_(arg(), asked.data(), static_cast<unsigned int>(n), flags, constants.data(),
                                             static_cast<unsigned int>(constants.size()), made.data(), statuses.data());
            // A failure of the call as a whole counts for every name and overrides whatever single
            // statuses were set.
            if (status != STATUS_OK) {
                statuses.assign(n, status);
            }
        } else if (expand_many_ == nullptr) {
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
        // Every pointer is wrapped whatever its status, so an expansion that was made is freed
        // even when its call failed.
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
        // Copied here because the plug-in's text is freed when the method returns.
        message = text.p != nullptr ? text.p : "";
        return status;
    }

    // The operation whose statuses compute_all gives.
    const char* compute_operation() const {
        // Must test the same pointer as compute_all, so that an error names the entry point that
        // was really called.
        return compute_many_ != nullptr ? "DLL_Metric_Compute_Many" : "DLL_Metric_Compute";
    }

    // Every metric of `names` from the same inputs, in one call where the
    // plug-in has it.
    void compute_all(const std::vector<std::string>& names, const std::vector<ORZU_METRIC_INPUT>& counts,
                     const std::vector<ORZU_METRIC_INPUT>& constants, std::vector<double>& values,
                     std::vector<int>& statuses, std::vector<std::string>& messages) {
        const size_t n = names.size();
        // Sized before either route is taken: the loop writes by index and the batch call writes
        // straight into these arrays, which need room for n entries.
        values.assign(n, 0);
        statuses.assign(n, STATUS_OK);
        messages.assign(n, "");
        if (compute_many_ == nullptr) {
            for (size_t i = 0; i < n; ++i) {
                statuses[i] = compute(names[i], counts, constants, values[i], messages[i]);
            }
            return;
        }
        // The pointers refer to the strings in `names`, which must stay unchanged until the call
        // returns.
        std::vector<const char*> asked;
        for (const std::string& name : names) {
            asked.push_back(name.c_str());
        }
        std::vector<char*> texts(n, nullptr);
        const int status =
            compute_many_(arg(), asked.data(), static_cast<unsigned int>(n), counts.data(),
                          static_cast<unsigned int>(counts.size()), constants.data(),
                          static_cast<unsigned int>(constants.size()), values.data(), statuses.data(), texts.data());
        // When the call as a whole failed, its status replaces each metric's own and the messages
        // stay empty. The texts are freed in either case, after the message has been copied.
        for (size_t i = 0; i < n; ++i) {
            if (status != STATUS_OK) {
                statuses[i] = status;
            } else if (texts[i] != nullptr) {
                messages[i] = texts[i];
            }
            std::free(texts[i]);
        }
    }

    // The verdicts of the thresholds of `names`: "over", "under" or "".
    std::vector<std::string> thresholds(const std::vector<std::string>& names,
                                        const std::vector<ORZU_METRIC_INPUT>& counts,
                                        const std::vector<ORZU_METRIC_INPUT>& constants) {
        const size_t n = names.size();
        // Always one entry for each name, so callers can index it alongside the values. Where the
        // plug-in has no threshold entry point, all of them are "".
        std::vector<std::string> out(n);
        if (thresholds_ == nullptr || n == 0) {
            return out;
        }
        std::vector<const char*> asked;
        for (const std::string& name : names) {
            asked.push_back(name.c_str());
        }
        std::vector<unsigned int> verdicts(n, ORZU_METRIC_NO_VERDICT);
        std::vector<int> statuses(n, STATUS_OK);
        std::vector<char*> texts(n, nullptr);
        const int status =
            thresholds_(arg(), asked.data(), static_cast<unsigned int>(n), counts.data(),
                        static_cast<unsigned int>(counts.size()), constants.data(),
                        static_cast<unsigned int>(constants.size()), verdicts.data(), statuses.data(), texts.data());
        for (size_t i = 0; i < n; ++i) {
            // The texts are not used here but are still the caller's to free.
            std::free(texts[i]);
            // A verdict counts only if the call, the metric's own status and the verdict itself
            // all hold; a failure gives "" rather than an error.
            if (status == STATUS_OK && statuses[i] == STATUS_OK && verdicts[i] != ORZU_METRIC_NO_VERDICT) {
                out[i] = verdicts[i] == ORZU_METRIC_OVER ? "over" : "under";
            }
        }
        return out;
    }

private:
    Library library_;
    // Backs the pointer that arg() returns, so it must live as long as the session makes calls.
    WideString argument_;
    // Required: start() fails when one of these four is null.
    DLL_Metric_Names_fn names_ = nullptr;
    DLL_Metric_Info_fn info_ = nullptr;
    DLL_Metric_Expand_fn expand_ = nullptr;
    DLL_Metric_Compute_fn compute_ = nullptr;
    // Optional: each may be null after a successful start, so test it before calling.
    DLL_Metric_Compute_Many_fn compute_many_ = nullptr;
    DLL_Metric_Expand_Many_fn expand_many_ = nullptr;
    DLL_Metric_Expand_Given_fn expand_given_ = nullptr;
    DLL_Metric_Groups_fn groups_ = nullptr;
    DLL_Metric_Thresholds_fn thresholds_ = nullptr;
};

}  // namespace orzu::tool

#endif  // ORZU_TOOL_METRICS_SESSION_H
