// A counts file as the metric commands take it: read, and turned into the
// inputs of the metrics' entry points.
#include "metric_counts.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include "file_path.h"

namespace orzu::tool {
namespace {

// The text of a counts file, or of the standard input for "-".
bool read_text(const std::string& file, std::string& text) {
    std::ifstream opened;
    if (file != "-") {
        opened.open(orzu::native_path(file), std::ios::binary);
        if (!opened) {
            return false;
        }
    }
    std::istream& in = file == "-" ? std::cin : opened;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
}

}  // namespace

bool load_counts(const std::string& file, CountsDocument& doc, std::string& error) {
    std::string text;
    if (!read_text(file, text)) {
        error = "--counts: cannot read " + file;
        return false;
    }
    std::string fault;
    if (parse_counts(text, doc, fault)) {
        return true;
    }
    // "FILE is not ...", "FILE: counts A ...", "FILE: line 3 ...".
    const char* joint = fault.rfind("is ", 0) == 0 ? " " : (fault.rfind(':', 0) == 0 ? "" : ": ");
    error = "--counts: " + file + joint + fault;
    return false;
}

void count_inputs(const CountsDocument& doc, const EventKeys& keys, const std::vector<std::string>& given_constants,
                  const std::vector<double>& given_values, Counted& out, std::vector<std::string>& warnings) {
    const bool perf = doc.format != CountsDocument::Format::kOrzu;
    std::vector<std::pair<std::string, double>> counts;
    std::map<std::string, size_t> at;  // by identifier
    // perf's lines of one event (its PMU's instances) add up; orzu's last
    // value of a key counts.
    auto put = [&](const std::string& id, double value) {
        auto [it, added] = at.emplace(id, counts.size());
        if (added) {
            counts.emplace_back(id, value);
        } else {
            counts[it->second].second = perf ? counts[it->second].second + value : value;
        }
    };
    for (const auto& [key, value] : doc.counts) {
        const std::string* id = keys.find(key);
        if (id == nullptr) {
            // source_count(ID) and strcmp_cpuid_str(ID) are answers, not events.
            if (key.find('(') == std::string::npos) {
                warnings.push_back("--counts: " + key + " is not an event of the metrics asked for");
            }
            put(key, value);
            continue;
        }
        put(*id, perf ? perf_count_value(*id, value) : value);
    }
    for (const auto& [key, reason] : doc.uncounted) {
        const std::string* id = keys.find(key);
        if (id == nullptr) {
            warnings.push_back("--counts: " + key + " is not an event of the metrics asked for");
            continue;
        }
        out.uncounted.emplace(*id, key + " " + reason);
    }
    std::vector<std::pair<std::string, double>> constants = doc.constants;
    for (size_t i = 0; i < given_constants.size(); ++i) {
        constants.emplace_back(given_constants[i], given_values[i]);
    }
    out.storage.clear();
    out.storage.reserve(counts.size() + constants.size());
    for (const auto& [name, value] : counts) {
        out.storage.push_back(name);
        out.counts.push_back(ORZU_METRIC_INPUT{out.storage.back().c_str(), value});
    }
    for (const auto& [name, value] : constants) {
        out.storage.push_back(name);
        out.constants.push_back(ORZU_METRIC_INPUT{out.storage.back().c_str(), value});
    }
}

}  // namespace orzu::tool
