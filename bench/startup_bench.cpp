// Start-up in a fresh process: each iteration spawns startup_child, which
// loads the library, sets up Skylake-SP and answers one existence check
// (or loads libpfm4, initialises it forced to Skylake-SP and finds the same
// event), and waits for it. The time of an empty child, measured here
// beforehand, is subtracted, so that the figure is what the library (or
// libpfm4) adds to a process's first answer.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds that one child took, or a negative value when it failed.
double run_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string child() { return ORZU_BENCH_BUILD_DIR "/bench/startup_child"; }

// The median time of an empty child.
double empty_child() {
    static const double median = [] {
        std::vector<double> times;
        for (int i = 0; i < 201; ++i) {
            times.push_back(run_child({child(), "empty"}));
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }();
    return median;
}

void measure(benchmark::State& state, const std::vector<std::string>& args) {
    const double empty = empty_child();
    for (auto _ : state) {
        const double t = run_child(args);
        if (t < 0) {
            state.SkipWithError("the child failed");
            break;
        }
        state.SetIterationTime(std::max(0.0, t - empty));
    }
    state.counters["empty_child_us"] = empty * 1e6;
}

// A copy of the skylakex event files without their image, so that the
// folder is read from its JSON files.
std::string json_only_root() {
    static const std::string root = [] {
        const fs::path dir = fs::temp_directory_path() / ("orzu-startup-" + std::to_string(getpid()));
        fs::create_directories(dir / "skylakex");
        for (const auto& entry : fs::directory_iterator(fs::path(ORZU_BENCH_CATALOGUE_DIR) / "skylakex")) {
            if (entry.path().extension() == ".json") {
                fs::copy_file(entry.path(), dir / "skylakex" / entry.path().filename());
            }
        }
        fs::copy_file(fs::path(ORZU_BENCH_CATALOGUE_DIR) / "mapfile.csv", dir / "mapfile.csv");
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("orzu-startup-" + std::to_string(getpid()))); });
        return dir.string();
    }();
    return root;
}

void BM_FreshProcessFirstAnswer(benchmark::State& state) {
    measure(state, {child(), "orzu", ORZU_BENCH_BUILD_DIR "/liborzu.so"});
    state.SetLabel("installed catalogue (image)");
}
BENCHMARK(BM_FreshProcessFirstAnswer)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_FreshProcessFirstAnswerJson(benchmark::State& state) {
    measure(state, {child(), "orzu", ORZU_BENCH_BUILD_DIR "/liborzu.so", json_only_root()});
    state.SetLabel("catalogue=DIR, JSON files");
}
BENCHMARK(BM_FreshProcessFirstAnswerJson)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_PfmFreshProcessFirstAnswer(benchmark::State& state) {
    measure(state, {child(), "pfm", "libpfm.so.4"});
    state.SetLabel("libpfm4 forced to skx");
}
BENCHMARK(BM_PfmFreshProcessFirstAnswer)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace
