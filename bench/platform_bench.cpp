// The real picker and plug-ins through the library, side by side with
// libpfm4 doing the same work: start-up, event lookup and the encoding of
// specifications with modifiers. libpfm4 encodes only for an active PMU, so
// the run activates the Skylake-SP PMU with LIBPFM_FORCE_PMU.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <perfmon/pfmlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/schedule.h"
#include "orzu.h"
#include "orzu_evdb.h"
#include "orzu_plugin.h"

namespace {

constexpr uint32_t kSkylakeX = 0x50654;
const std::string kFolder = std::string(ORZU_BENCH_CATALOGUE_DIR) + "/skylakex";

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The installed files (a null argument), or the same files named as a
// folder.
std::u16string argument(bool named) {
    return wide(named ? "catalogue=" + std::string(ORZU_BENCH_CATALOGUE_DIR) : std::string{});
}

void force_skx() {
    static const bool done = [] {
        setenv("LIBPFM_FORCE_PMU", "skx", 1);
        return pfm_initialize() == PFM_SUCCESS;
    }();
    (void)done;
}

// The plug-ins called directly see no picker: the argument names the
// processor.
std::u16string plugin_argument() { return wide("catalogue=" + std::string(ORZU_BENCH_CATALOGUE_DIR) + ";cpu=0x50654"); }

struct Session {
    void* handle = nullptr;
    explicit Session(bool named) {
        force_skx();
        ORZU_open(&handle);
        PLATFORM_ENVIRONMENT env{};
        env.cpu_version_info = kSkylakeX;
        const std::u16string arg = argument(named);
        if (ORZU_set_platform_environment(handle, &env, named ? arg.c_str() : nullptr) != STATUS_OK) {
            std::abort();
        }
    }
    ~Session() { ORZU_close(handle); }
};

// The core events of the catalogue, as names, for lookups and encodings.
std::vector<std::string> core_names() {
    std::string errors;
    auto c = orzu::evdb::load_json(kFolder, errors);
    std::vector<std::string> names;
    for (uint32_t index : c->members(orzu::evdb::kRoleCore)) {
        names.emplace_back(c->name(c->event(index)));
    }
    return names;
}

// libpfm4's names of the catalogue's core events that libpfm4 knows:
// "EVENT.UMASK" becomes "skx::EVENT:UMASK".
std::vector<std::string> pfm_names() {
    force_skx();
    std::vector<std::string> names;
    for (std::string name : core_names()) {
        const size_t dot = name.find('.');
        if (dot != std::string::npos) {
            name[dot] = ':';
        }
        name = "skx::" + name;
        if (pfm_find_event(name.c_str()) >= 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Start-up: a handle, its platform environment and a first question, which
// loads the catalogue; catalogues stay loaded for the process, so this is
// the cost after the first time.
void BM_StartUp(benchmark::State& state) {
    const bool named = state.range(0) != 0;
    for (auto _ : state) {
        Session s(named);
        benchmark::DoNotOptimize(ORZU_check_event_exists(s.handle, u"INST_RETIRED.ANY"));
    }
    state.SetLabel(named ? "catalogue=DIR (skylakex)" : "installed files (skylakex)");
}
BENCHMARK(BM_StartUp)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The first load of a catalogue, once per process in real use.
void BM_FirstLoad(benchmark::State& state) {
    size_t bytes = 0;
    size_t events = 0;
    for (auto _ : state) {
        std::string errors;
        auto c = orzu::evdb::load_json(kFolder, errors);
        bytes = c->memory_bytes();
        events = c->size();
        benchmark::DoNotOptimize(c.get());
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["model_bytes"] = static_cast<double>(bytes);
    size_t file_bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".json" && name.find("metric") == std::string::npos) {
            file_bytes += entry.file_size();
        }
    }
    state.counters["json_bytes"] = static_cast<double>(file_bytes);
    state.counters["model_per_json"] = static_cast<double>(bytes) / static_cast<double>(file_bytes);
    state.SetLabel("files (skylakex)");
}
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond);

// Native libpfm4 start-up, first time (after pfm_terminate) and again.
void BM_PfmInitialize(benchmark::State& state) {
    force_skx();
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        if (cold) {
            pfm_terminate();
        }
        benchmark::DoNotOptimize(pfm_initialize());
    }
    state.SetLabel(cold ? "after pfm_terminate" : "already initialised");
}
BENCHMARK(BM_PfmInitialize)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The catalogue's core names that libpfm4 knows too, in orzu's spelling:
// both sides look up the same events.
std::vector<std::string> shared_core_names() {
    std::vector<std::string> names;
    for (std::string name : pfm_names()) {
        name = name.substr(std::strlen("skx::"));
        const size_t colon = name.find(':');
        if (colon != std::string::npos) {
            name[colon] = '.';
        }
        names.push_back(name);
    }
    return names;
}

// A collector's lookup: its own handle (one per thread) on the installed
// files, the names libpfm4's lookup below is given.
void BM_CheckEventExists(benchmark::State& state) {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> made;
        for (const std::string& name : shared_core_names()) {
            made.push_back(wide(name));
        }
        return made;
    }();
    Session s(false);
    size_t i = static_cast<size_t>(state.thread_index()) * 131;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ORZU_check_event_exists(s.handle, names[i % names.size()].c_str()));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckEventExists)->ThreadRange(1, 8)->UseRealTime();

// The plug-in's own part of a lookup, without the library's conversion,
// parse and entry-point resolution.
void BM_PluginEventExists(benchmark::State& state) {
    void* module = dlopen(ORZU_BENCH_BUILD_DIR "/libevdb_core.so", RTLD_NOW);
    auto exists = reinterpret_cast<DLL_Event_Exists_fn>(dlsym(module, "DLL_Event_Exists"));
    std::string errors;
    auto c = orzu::evdb::load_json(kFolder, errors);
    std::vector<std::string> names;
    for (uint32_t index : c->members(orzu::evdb::kRoleCore)) {
        names.emplace_back(c->name(c->event(index)));
    }
    const std::u16string arg = plugin_argument();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(exists(arg.c_str(), names[i].c_str()));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    dlclose(module);
}
BENCHMARK(BM_PluginEventExists);

void BM_PfmFindEvent(benchmark::State& state) {
    const std::vector<std::string> names = pfm_names();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pfm_find_event(names[i].c_str()));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_PfmFindEvent);

constexpr size_t kSpecs = 256;

// One handle per thread, as a collector with one per thread has.
void BM_RunInfoForEvents(benchmark::State& state) {
    Session s(false);
    const auto names = core_names();
    std::vector<EVENT_RUN_ENTRY> entries(kSpecs);
    for (size_t i = 0; i < kSpecs; ++i) {
        const std::u16string spec = wide(names[i % names.size()] + ":cmask=2:inv=yes:e=yes");
        std::memset(&entries[i], 0, sizeof entries[i]);
        std::memcpy(entries[i].specification, spec.c_str(), (spec.size() + 1) * sizeof(ORZU_WCHAR));
    }
    int setup = 0;
    for (auto _ : state) {
        ORZU_get_run_info_for_events(s.handle, kSpecs, entries.data(), &setup);
        benchmark::DoNotOptimize(entries.data());
    }
    if (setup != static_cast<int>(kSpecs)) {
        state.SkipWithError("not every specification was encoded");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSpecs));
}
BENCHMARK(BM_RunInfoForEvents)->Unit(benchmark::kMicrosecond)->ThreadRange(1, 8)->UseRealTime();

// The plug-in's own part of the set-up, on records as the parser fills them.
void BM_PluginSetUp(benchmark::State& state) {
    void* module = dlopen(ORZU_BENCH_BUILD_DIR "/libevdb_core.so", RTLD_NOW);
    auto set_up = reinterpret_cast<DLL_Set_Up_Registers_ORZU_fn>(dlsym(module, "DLL_Set_Up_Registers_ORZU"));
    const auto names = core_names();
    std::vector<std::string> specs;
    for (size_t i = 0; i < kSpecs; ++i) {
        specs.push_back(names[i % names.size()] + ":cmask=2:inv=yes:e=yes");
    }
    std::vector<DRV_EVENT> records(kSpecs);
    for (size_t i = 0; i < kSpecs; ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        records[i].event_name = const_cast<char*>(names[i % names.size()].c_str());
        records[i].spec_string = const_cast<char*>(specs[i].c_str());
        records[i].cmask = 2;
        records[i].inv = DRV_TRI_YES;
        records[i].edge = DRV_TRI_YES;
    }
    const std::u16string arg = plugin_argument();
    int setup = 0;
    for (auto _ : state) {
        set_up(2, arg.c_str(), records.data(), kSpecs, &setup);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSpecs));
    dlclose(module);
}
BENCHMARK(BM_PluginSetUp)->Unit(benchmark::kMicrosecond);

// A 32-event set: scheduled (which encodes each event to learn its off-core
// value, then groups them), against the register set-ups of its events.
constexpr size_t kSetSize = 32;

struct EventSet {
    void* module = dlopen(ORZU_BENCH_BUILD_DIR "/libevdb_core.so", RTLD_NOW);
    std::vector<std::string> names = core_names();
    std::vector<DRV_EVENT> records = std::vector<DRV_EVENT>(kSetSize);
    std::u16string arg = plugin_argument();

    EventSet() {
        // Every 7th event of the catalogue, so that restricted, fixed and
        // off-core events are among them, as the parser fills their records.
        for (size_t i = 0; i < kSetSize; ++i) {
            std::memset(&records[i], 0, sizeof records[i]);
            records[i].event_name = const_cast<char*>(names[(i * 7) % names.size()].c_str());
            records[i].spec_string = records[i].event_name;
        }
    }
    ~EventSet() { dlclose(module); }
    EventSet(const EventSet&) = delete;
    EventSet& operator=(const EventSet&) = delete;
};

void BM_Schedule32(benchmark::State& state) {
    EventSet set;
    auto schedule = reinterpret_cast<DLL_Schedule_Events_ORZU_fn>(dlsym(set.module, "DLL_Schedule_Events_ORZU"));
    ORZU_SCHEDULE_ENVIRONMENT env{};
    env.flags = ORZU_SCHEDULE_NMI_WATCHDOG;
    uint32_t groups = 0;
    for (auto _ : state) {
        ORZU_SCHEDULE* plan = nullptr;
        schedule(set.arg.c_str(), set.records.data(), kSetSize, &env, &plan);
        groups = plan->groups;
        std::free(plan);
    }
    state.counters["groups"] = groups;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSetSize));
}
BENCHMARK(BM_Schedule32)->Unit(benchmark::kMicrosecond);

// The scheduler's own part, on the catalogue's events, as metric grouping
// calls it.
void BM_ScheduleCatalogue32(benchmark::State& state) {
    std::string errors;
    const auto c = orzu::evdb::load_json(kFolder, errors);
    const auto names = core_names();
    std::vector<orzu::evdb::ScheduledEvent> events(kSetSize);
    for (size_t i = 0; i < kSetSize; ++i) {
        events[i].event = c->find(orzu::evdb::kRoleCore, names[(i * 7) % names.size()]);
    }
    orzu::evdb::ScheduleEnvironment env;
    env.nmi_watchdog = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orzu::evdb::schedule_events(*c, events, env).groups);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSetSize));
}
BENCHMARK(BM_ScheduleCatalogue32)->Unit(benchmark::kMicrosecond);

void BM_SetUp32(benchmark::State& state) {
    EventSet set;
    auto set_up = reinterpret_cast<DLL_Set_Up_Registers_ORZU_fn>(dlsym(set.module, "DLL_Set_Up_Registers_ORZU"));
    int setup = 0;
    for (auto _ : state) {
        set_up(2, set.arg.c_str(), set.records.data(), kSetSize, &setup);
        benchmark::DoNotOptimize(set.records.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSetSize));
}
BENCHMARK(BM_SetUp32)->Unit(benchmark::kMicrosecond);

// The same set-ups one event at a time, as a collector tries each event.
void BM_SetUpEach32(benchmark::State& state) {
    EventSet set;
    auto set_up = reinterpret_cast<DLL_Set_Up_Registers_ORZU_fn>(dlsym(set.module, "DLL_Set_Up_Registers_ORZU"));
    int setup = 0;
    for (auto _ : state) {
        for (DRV_EVENT& record : set.records) {
            set_up(2, set.arg.c_str(), &record, 1, &setup);
        }
        benchmark::DoNotOptimize(set.records.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSetSize));
}
BENCHMARK(BM_SetUpEach32)->Unit(benchmark::kMicrosecond);

void BM_PfmGetOsEventEncoding(benchmark::State& state) {
    const auto names = pfm_names();
    std::vector<std::string> specs;
    for (size_t i = 0; i < kSpecs; ++i) {
        specs.push_back(names[i % names.size()] + ":c=2:i=1:e=1");
    }
    uint64_t codes[4];
    for (auto _ : state) {
        for (const auto& spec : specs) {
            pfm_pmu_encode_arg_t arg;
            std::memset(&arg, 0, sizeof arg);
            arg.size = sizeof arg;
            arg.codes = codes;
            arg.count = 4;
            benchmark::DoNotOptimize(pfm_get_os_event_encoding(spec.c_str(), PFM_PLM0 | PFM_PLM3, PFM_OS_NONE, &arg));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSpecs));
}
BENCHMARK(BM_PfmGetOsEventEncoding)->Unit(benchmark::kMicrosecond);

}  // namespace
