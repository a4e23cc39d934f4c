// Throughput of the conversions on event-name-sized and buffer-sized text,
// and the cost of a log call while logging is off.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "sampling_utils.h"

namespace {

// Repeats a 51-byte line until it is long enough, then cuts it. Length 24 keeps exactly
// "CPU_CLK_UNHALTED.THREAD:"; 500 takes ten copies, 510 bytes, less the last ten.
std::string ascii_text(std::size_t length) {
    std::string text;
    while (text.size() < length) {
        text += "CPU_CLK_UNHALTED.THREAD:umask=0x41:cmask=2:inv=yes ";
    }
    text.resize(length);
    return text;
}

// Two-, three- and four-byte characters among ASCII, about 60 bytes a round.
std::string mixed_text(std::size_t length) {
    std::string text;
    while (text.size() < length) {
        text += "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 event:umask=0x41 \xE6\x97\xA5\xE6\x9C\xAC ";
    }
    // The cut goes back to an ASCII byte, so no character is split; a whole multi-byte one at the
    // end goes too. The result can therefore be shorter than asked: 35 gives 32 bytes, ending in
    // the space after "0x41".
    while (text.size() > length || (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 ||
           static_cast<unsigned char>(text.back()) >= 0xC0) {
        text.pop_back();
    }
    return text;
}

// Call it after the timed loop, when the iteration count is final. The bytes are those of the
// UTF-8 text in both directions, so their rates compare.
void set_bytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Utf8ToWcsAscii(benchmark::State& state) {
    std::string text = ascii_text(static_cast<std::size_t>(state.range(0)));
    VEXLOR_WCHAR out[512];
    for (auto _ : state) {
        // Passed by address, so a call may change it; setting it here gives each iteration the
        // full buffer.
        unsigned capacity = 512;
        benchmark::DoNotOptimize(utf8_to_wcs(text.c_str(), out, &capacity));
        benchmark::ClobberMemory();
    }
    set_bytes(state, text.size());
}
BENCHMARK(BM_Utf8ToWcsAscii)->Arg(24)->Arg(500);

void BM_Utf8ToWcsMixed(benchmark::State& state) {
    std::string text = mixed_text(static_cast<std::size_t>(state.range(0)));
    VEXLOR_WCHAR out[512];
    for (auto _ : state) {
        unsigned capacity = 512;
        benchmark::DoNotOptimize(utf8_to_wcs(text.c_str(), out, &capacity));
        benchmark::ClobberMemory();
    }
    set_bytes(state, text.size());
}
BENCHMARK(BM_Utf8ToWcsMixed)->Arg(500);

void BM_Utf8ToWcsMalloced(benchmark::State& state) {
    std::string text = ascii_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        VEXLOR_WCHAR* out = nullptr;
        benchmark::DoNotOptimize(utf8_to_wcs_malloced(text.c_str(), &out));
        // Inside the loop, so the figure includes the release as well as the allocation, and
        // memory doesn't grow with the iterations.
        std::free(out);
    }
    set_bytes(state, text.size());
}
BENCHMARK(BM_Utf8ToWcsMalloced)->Arg(24)->Arg(500)->Arg(64 << 10);

void BM_WcsToUtf8Malloced(benchmark::State& state, std::string (*make)(std::size_t)) {
    std::string text = make(static_cast<std::size_t>(state.range(0)));
    VEXLOR_WCHAR* wide = nullptr;
    // The wide input is made once, outside the timing, and every iteration reads it.
    if (utf8_to_wcs_malloced(text.c_str(), &wide) != 0) {
        state.SkipWithError("conversion of the input failed");
        return;
    }
    for (auto _ : state) {
        char* out = nullptr;
        benchmark::DoNotOptimize(wcs_to_utf8_malloced(wide, &out));
        std::free(out);
    }
    std::free(wide);
    set_bytes(state, text.size());
}
BENCHMARK_CAPTURE(BM_WcsToUtf8Malloced, ascii, ascii_text)->Arg(24)->Arg(500)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_WcsToUtf8Malloced, mixed, mixed_text)->Arg(500)->Arg(64 << 10);

// Run without VEXLOR_LOG_FILE: the price every trace line pays in production.
void BM_LogFilteredOut(benchmark::State& state) {
    for (auto _ : state) {
        LOGIT_A(LOG_MASK_TRACE, "<orzu_entry::bench> %s %I64u\n", "name", 42ull);
    }
}
// Eight threads against one shows whether the disabled call slows down under contention.
BENCHMARK(BM_LogFilteredOut)->Threads(1)->Threads(8);

}  // namespace
