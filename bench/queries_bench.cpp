// The library's own cost of an existence check and of the register set-up,
// measured through a fake plug-in that answers at once. The fake logger
// keeps lines in memory, so the log and the fakes' call records are
// cleared in every iteration; that clearing is part of the figures.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "orzu.h"

namespace {

void forget(fake::Plugin& plugin) {
    fake::log().lines.clear();
    fake::modules().looked_up.clear();
    plugin.calls.clear();
}

void BM_CheckEventExists(benchmark::State& state) {
    fake::Platform platform;
    fake::Plugin& plugin = platform.add_device("core");
    void* handle = platform.open();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ORZU_check_event_exists(handle, u"CPU_CLK_UNHALTED.THREAD:umask=0x41:cmask=2"));
        forget(plugin);
    }
    state.SetItemsProcessed(state.iterations());
    ORZU_close(handle);
}
BENCHMARK(BM_CheckEventExists);

void BM_GetRunInfoForEvents(benchmark::State& state) {
    const std::u16string specifications[] = {
        u"CPU_CLK_UNHALTED.THREAD",
        u"INST_RETIRED.ANY:sa=2000003",
        u"MEM_LOAD_RETIRED.L3_MISS:umask=0x41:cmask=2:inv=yes:e=yes",
        u"OCR.DEMAND_DATA_RD.ANY_RESPONSE:request=Dmnd_Data_Rd:response=any:ocr_msr_val=0x10001",
    };
    const auto count = static_cast<unsigned>(state.range(0));
    std::vector<EVENT_RUN_ENTRY> entries(count);
    for (unsigned i = 0; i < count; ++i) {
        const std::u16string& text = specifications[i % 4];
        std::memset(&entries[i], 0, sizeof entries[i]);
        std::memcpy(entries[i].specification, text.c_str(), (text.size() + 1) * sizeof(ORZU_WCHAR));
    }
    fake::Platform platform;
    fake::Plugin& plugin = platform.add_device("core");
    plugin.set_up = [](int, DRV_EVENT* events, unsigned n, int*) {
        for (unsigned i = 0; i < n; ++i) {
            events[i].run_info = static_cast<int>(i);
        }
    };
    void* handle = platform.open();
    int setup = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ORZU_get_run_info_for_events(handle, count, entries.data(), &setup));
        benchmark::ClobberMemory();
        forget(plugin);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["per_spec"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ORZU_close(handle);
}
BENCHMARK(BM_GetRunInfoForEvents)->Arg(1)->Arg(16)->Arg(256);

}  // namespace
