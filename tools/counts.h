// Counts for the metric command, in the three forms it reads: its own
// {"counts": {ID: number}, "constants": {"#smt_on": 1}}, perf stat -j (one
// JSON object a line, the values as strings) and perf stat -x, (one line of
// comma-separated fields an event). Each is read in one pass, in time
// linear in the text.
#ifndef ORZU_TOOL_COUNTS_H
#define ORZU_TOOL_COUNTS_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orzu::tool {

struct CountsDocument {
    enum class Format { kOrzu, kPerfJson, kPerfCsv };
    Format format = Format::kOrzu;
    // By key as written, in order of first appearance. A key given twice:
    // orzu's last value counts; perf's lines (one a CPU or a PMU instance)
    // are summed.
    std::vector<std::pair<std::string, double>> counts;
    std::vector<std::pair<std::string, double>> constants;
    // The events that perf could not count, with its reason:
    // "<not counted>", "<not supported>".
    std::vector<std::pair<std::string, std::string>> uncounted;
};

// False, with `error` naming the line or the member at fault, where `text`
// is none of the three forms.
bool parse_counts(std::string_view text, CountsDocument& out, std::string& error);

// perf's spellings of the events that metrics need, for the keys of a
// counts document: an identifier as the expressions write it
// ("cpu@INST_RETIRED.ANY@", "INST_RETIRED.ANY"), the event as perf is given
// it ("cpu/INST_RETIRED.ANY/", "msr/tsc/"), a core event without its PMU,
// an uncore PMU's instance ("uncore_imc_0/..." for "uncore_imc/..."), in
// any case.
class EventKeys {
public:
    void add(const std::string& identifier, const std::string& perf);
    // The identifier that `key` counts, or null.
    const std::string* find(std::string_view key) const;

private:
    std::unordered_map<std::string, std::string> by_spelling_;
};

// perf prints duration_time in nanoseconds and its metrics take seconds.
double perf_count_value(std::string_view identifier, double value);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_COUNTS_H
