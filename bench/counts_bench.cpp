// Reading counts documents of 1,000 to 100,000 counts: the time per count
// stays flat, as the readers take one pass and build no tree.
#include <benchmark/benchmark.h>

#include <string>

#include "counts.h"

namespace {

using orzu::tool::CountsDocument;

// Every count gets its own name and value, so no two entries collide: i = 0 gives cpu/EVENT_0.ANY/
// with 1000, i = 1 gives cpu/EVENT_1.ANY/ with 1001.
std::string document(CountsDocument::Format format, int counts) {
    std::string text = format == CountsDocument::Format::kOrzu ? "{\"counts\": {" : "";
    for (int i = 0; i < counts; ++i) {
        const std::string name = "cpu/EVENT_" + std::to_string(i) + ".ANY/";
        const std::string value = std::to_string(1000 + i);
        switch (format) {
            // The comma goes before each entry but the first, so none trails before the closing
            // braces.
            case CountsDocument::Format::kOrzu: text += (i == 0 ? "\"" : ", \"") + name + "\": " + value; break;
            case CountsDocument::Format::kPerfJson:
                // One object per line with no enclosing array, hence no opening or closing text
                // for this format.
                text += "{\"counter-value\" : \"" + value + ".000000\", \"unit\" : \"\", \"event\" : \"" + name +
                        "\", \"event-runtime\" : 1000, \"pcnt-running\" : 100.00}\n";
                break;
            case CountsDocument::Format::kPerfCsv: text += value + ",," + name + ",1000,100.00,,\n"; break;
        }
    }
    return format == CountsDocument::Format::kOrzu ? text + "}}" : text;
}

void read_counts(benchmark::State& state, CountsDocument::Format format) {
    const int counts = static_cast<int>(state.range(0));
    // Built before the loop, so generating the text is not timed.
    const std::string text = document(format, counts);
    for (auto _ : state) {
        // A new document each time keeps the size check below independent of earlier iterations.
        CountsDocument doc;
        std::string error;
        // The size check also stops a parse that reports success but drops entries, which would
        // look faster.
        if (!orzu::tool::parse_counts(text, doc, error) || doc.counts.size() != static_cast<size_t>(counts)) {
            state.SkipWithError(error.c_str());
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations() * counts);
}

void BM_CountsOwn(benchmark::State& state) { read_counts(state, CountsDocument::Format::kOrzu); }
void BM_CountsPerfJson(benchmark::State& state) { read_counts(state, CountsDocument::Format::kPerfJson); }
void BM_CountsPerfCsv(benchmark::State& state) { read_counts(state, CountsDocument::Format::kPerfCsv); }

// Runs with 1000, 10000 and 100000 counts.
BENCHMARK(BM_CountsOwn)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountsPerfJson)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountsPerfCsv)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
