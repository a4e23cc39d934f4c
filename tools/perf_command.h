// The perf stat command line that counts what a metric expansion needs,
// grouped as perf groups it: each counter group "{...}:W" (perf's weak
// groups, which perf splits again where the kernel cannot schedule one),
// the events counted on their own and perf's tool events after them.
#ifndef ORZU_TOOL_PERF_COMMAND_H
#define ORZU_TOOL_PERF_COMMAND_H

#include <string>

#include "orzu_metrics.h"

namespace orzu::tool {

// How perf is to count: the whole system (-a), each thread of the command
// it runs on its own (--per-thread), or perf's default, the command's
// threads together.
enum class PerfScope { kCommand, kSystemWide, kPerThread };

// The value of perf's -e for the expansion's counter groups.
std::string perf_events(const ORZU_METRIC_EXPANSION& x);

// "perf stat -a -e '...'", the events quoted for a POSIX shell.
std::string perf_stat_line(const ORZU_METRIC_EXPANSION& x, PerfScope scope);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_PERF_COMMAND_H
