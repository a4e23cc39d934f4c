/*
 * Looks a literal up in two fixed lists, the first by its lowered spelling and the second as
 * written.
 */
#include "metrics/metric_literals.h"

#include "ascii.h"

namespace orzu::metric {
namespace {

// Kept in lower case, since the lowered text is compared with them: "#SMT_ON" gives "#smt_on",
// while "#Num_Cpus" gives "".
constexpr const char* kAnyCase[] = {"#smt_on", "#system_tsc_freq"};
constexpr const char* kExact[] = {"#num_cpus", "#num_cpus_online", "#core_wide", "#num_packages",
                                  "#num_dies", "#num_cores",       "#slots",     "#has_pmem"};

}  // namespace

std::string canonical_literal(std::string_view literal) {
    const std::string lower = ascii_lowered(literal);
    for (const char* name : kAnyCase) {
        if (lower == name) {
            return lower;
        }
    }
    for (const char* name : kExact) {
        if (literal == name) {
            return std::string(literal);
        }
    }
    return {};
}

}  // namespace orzu::metric
