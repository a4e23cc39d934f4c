// A counts file as the metric commands take it: read, and turned into the
// inputs of the metrics' entry points.
#ifndef ORZU_TOOL_METRIC_COUNTS_H
#define ORZU_TOOL_METRIC_COUNTS_H

#include <map>
#include <string>
#include <vector>

#include "counts.h"
#include "orzu_metrics.h"

namespace orzu::tool {

// The keys of the counts as the metrics' identifiers, perf's spellings
// mapped back and its units taken as the metrics take them; the events
// perf could not count, with its reason. A key that names no event of
// these metrics gets a warning.
struct Counted {
    std::vector<std::string> storage;  // the names that the inputs point into
    std::vector<ORZU_METRIC_INPUT> counts;
    std::vector<ORZU_METRIC_INPUT> constants;
    std::map<std::string, std::string> uncounted;  // identifier: perf's reason
};

// The counts file `file` ("-" the standard input); false with `error`
// where it cannot be read or parsed.
bool load_counts(const std::string& file, CountsDocument& doc, std::string& error);

// The inputs of `doc` with the constants given beside it; a key that names
// no event of `keys` gets a warning.
void count_inputs(const CountsDocument& doc, const EventKeys& keys, const std::vector<std::string>& given_constants,
                  const std::vector<double>& given_values, Counted& out, std::vector<std::string>& warnings);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_METRIC_COUNTS_H
