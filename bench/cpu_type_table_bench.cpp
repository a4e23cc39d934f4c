// The signature lookup scans all 129 rows once; these cases time an exact
// hit, a stepping that falls back to a neighbour, and a model with no row.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "cpu_type_table.h"

namespace {

void lookup(benchmark::State& state, uint32_t signature) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(orzu::cpu_type_by_signature(signature));
    }
}

BENCHMARK_CAPTURE(lookup, exact, uint32_t{0x00050654});
BENCHMARK_CAPTURE(lookup, nearest_stepping, uint32_t{0x00050658});
BENCHMARK_CAPTURE(lookup, no_row, uint32_t{0x00060663});

}  // namespace
