// The #literals of metric expressions: properties of the machine that a
// collector measures on, which the caller supplies as constants.
#ifndef ORZU_PLATFORM_METRIC_LITERALS_H
#define ORZU_PLATFORM_METRIC_LITERALS_H

#include <string>
#include <string_view>

namespace orzu::metric {

// The name under which a literal's constant is given: "#smt_on" and
// "#system_tsc_freq" are matched in any case, as perf matches them, the
// others ("#num_packages", "#core_wide", ...) exactly. Empty for a literal
// that perf does not know.
std::string canonical_literal(std::string_view literal);

}  // namespace orzu::metric

#endif  // ORZU_PLATFORM_METRIC_LITERALS_H
