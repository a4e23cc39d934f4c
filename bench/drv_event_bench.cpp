// Nanoseconds per specification for drv_event_parse on realistic
// specifications, next to a floor that does only the work every parse must
// do: copy the text, split it at ':' and make the same number of small heap
// allocations (rebuilt buffer, one copy per modifier, request and response
// values, the final string).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "drv_event.h"

namespace {

// BM_Floor has room for two copied values, so text_values must stay between 0 and 2.
struct Specification {
    const char* label;
    const char* text;
    int text_values;  // request= and response= values the parser copies
};

constexpr Specification kSpecifications[] = {
    {"bare name", "INST_RETIRED.ANY", 0},
    {"four core modifiers", "INST_RETIRED.ANY:umask=0x41:cmask=2:inv=yes:e=yes", 0},
    {"off-core request and response", "OFFCORE_RESPONSE.ANY:request=Dmnd_Data_Rd:response=Any_Response:t=2", 2},
    {"uncore filters", "UNC_CHA_TOR_INSERTS.IA:filter0=0x1f:filter1=0x40432:tid=0x3:nid=1:state=0x11", 0},
};

// Both benchmarks copy a text and its terminator into a buffer of this size without a length
// check, so each entry above must be shorter than 256 characters.
constexpr size_t kBufferSize = 256;

const Specification& specification_of(benchmark::State& state) {
    // DenseRange passes the index, 0 to kLast, so it needs no bounds check here.
    const Specification& s = kSpecifications[state.range(0)];
    state.SetLabel(s.label);
    return s;
}

void finish(benchmark::State& state, const Specification& s) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::strlen(s.text)));
}

void BM_Parse(benchmark::State& state) {
    const Specification& s = specification_of(state);
    const size_t size = std::strlen(s.text) + 1;
    char buffer[kBufferSize];
    DRV_EVENT record;
    // Cleared once, before the timing; later rounds parse into the record as the release call left
    // it.
    std::memset(&record, 0, sizeof record);
    for (auto _ : state) {
        std::memcpy(buffer, s.text, size);
        benchmark::DoNotOptimize(drv_event_parse(&record, buffer));
        // Timed along with the parse, just as BM_Floor's frees are timed.
        drv_event_release_strings(&record);
        benchmark::ClobberMemory();
    }
    finish(state, s);
}

void BM_Floor(benchmark::State& state) {
    const Specification& s = specification_of(state);
    const size_t size = std::strlen(s.text) + 1;
    char buffer[kBufferSize];
    char* values[2];
    for (auto _ : state) {
        // strtok_r writes terminators over the ':' characters, so without a fresh copy the second
        // round would find no modifiers.
        std::memcpy(buffer, s.text, size);
        // The zero fill supplies the terminator that the copy of the name leaves out: the 16
        // characters of INST_RETIRED.ANY land in at least 17 bytes.
        auto* rebuilt = static_cast<char*>(std::calloc(size, 1));
        char* context = nullptr;
        char* name = strtok_r(buffer, ":", &context);
        std::memcpy(rebuilt, name, std::strlen(name));
        while (char* token = strtok_r(nullptr, ":", &context)) {
            const size_t n = std::strlen(token) + 1;
            auto* copy = static_cast<char*>(std::malloc(n));
            std::memcpy(copy, token, n);
            // Keeps the compiler from dropping an allocation whose content is never used.
            benchmark::DoNotOptimize(copy);
            std::free(copy);
        }
        for (int i = 0; i < s.text_values; ++i) {
            // Sixteen bytes would hold Dmnd_Data_Rd and its terminator (13); only the allocation
            // matters, so nothing is written.
            values[i] = static_cast<char*>(std::malloc(16));
            benchmark::DoNotOptimize(values[i]);
        }
        const size_t n = std::strlen(rebuilt) + 1;
        auto* result = static_cast<char*>(std::malloc(n));
        std::memcpy(result, rebuilt, n);
        std::free(rebuilt);
        benchmark::DoNotOptimize(result);
        std::free(result);
        for (int i = 0; i < s.text_values; ++i) {
            std::free(values[i]);
        }
        benchmark::ClobberMemory();
    }
    finish(state, s);
}

// DenseRange includes both ends, so four entries give 3.
constexpr int kLast = static_cast<int>(sizeof kSpecifications / sizeof kSpecifications[0]) - 1;
BENCHMARK(BM_Parse)->DenseRange(0, kLast);
BENCHMARK(BM_Floor)->DenseRange(0, kLast);

}  // namespace
