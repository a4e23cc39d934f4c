// Start-up in a fresh process: each iteration spawns startup_child, which
// loads the library, sets up Skylake-SP and answers one existence check,
// and beside it the child that loads libpfm4, initialises it forced to
// Skylake-SP and finds the same event, in turn with an empty child whose
// time is subtracted, so that the figures are what each library adds to a
// process's first answer. Minimum and median of both come from the same
// rounds.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// What a child of a "-loaded" mode reports: the microseconds to its first
// answer once the library is loaded, and its peak resident sizes before and
// after, in KiB. False when the child failed.
struct Report {
    double us = 0;
    long rss_before_kb = 0;
    long rss_after_kb = 0;
};

bool run_reporting_child(const std::vector<std::string>& args, Report& report) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(out.c_str(), "%lf %ld %ld", &report.us, &report.rss_before_kb, &report.rss_after_kb) == 3;
}

// Times of one kind of child, in seconds.
struct Samples {
    std::vector<double> times;

    double min() const { return times.empty() ? 0 : *std::min_element(times.begin(), times.end()); }
    double median() const {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};

// How a round times a child: from spawn to exit, or as the child reports
// it to the first answer, from after loading its library or from just
// before.
enum class Timing { kWholeProcess, kAfterLoad, kFromLoad };

bool time_child(const std::vector<std::string>& args, Timing timing, double& seconds) {
    if (timing == Timing::kWholeProcess) {
        seconds = run_child(args);
        return seconds >= 0;
    }
    Report r;
    if (!run_reporting_child(args, r)) {
        return false;
    }
    seconds = r.us / 1e6;
    return true;
}

// Each iteration is one round: an empty child (whole-process timing only),
// the orzu child and the libpfm4 child, one after the other, so that a
// change of the machine's load falls on both libraries alike. The
// iteration time is orzu's (less the round's empty child); the counters
// give the minimum and median of each over all rounds, in microseconds, and
// the ratio of the medians.
void compare(benchmark::State& state, const std::vector<std::string>& orzu, Timing timing) {
    constexpr const char* kPfmModes[] = {"pfm", "pfm-loaded", "pfm-dlopen"};  // in Timing's order
    const std::vector<std::string> pfm = {child(), kPfmModes[static_cast<int>(timing)], "libpfm.so.4"};
    Samples empty;
    Samples mine;
    Samples theirs;
    for (auto _ : state) {
        double e = 0;
        double o = 0;
        double p = 0;
        if ((timing == Timing::kWholeProcess && !time_child({child(), "empty"}, timing, e)) ||
            !time_child(orzu, timing, o) || !time_child(pfm, timing, p)) {
            state.SkipWithError("a child failed");
            break;
        }
        empty.times.push_back(e);
        mine.times.push_back(std::max(0.0, o - e));
        theirs.times.push_back(std::max(0.0, p - e));
        state.SetIterationTime(mine.times.back());
    }
    state.counters["orzu_min_us"] = mine.min() * 1e6;
    state.counters["orzu_median_us"] = mine.median() * 1e6;
    state.counters["pfm_min_us"] = theirs.min() * 1e6;
    state.counters["pfm_median_us"] = theirs.median() * 1e6;
    state.counters["ratio_median"] = theirs.median() > 0 ? mine.median() / theirs.median() : 0;
    if (timing == Timing::kWholeProcess) {
        state.counters["empty_child_us"] = empty.median() * 1e6;
    }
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

// A fresh process to its first answer, less an empty process, beside
// libpfm4's loaded and forced to Skylake-SP.
void BM_FreshProcessFirstAnswer(benchmark::State& state) {
    compare(state, {child(), "orzu", ORZU_BENCH_BUILD_DIR "/liborzu.so"}, Timing::kWholeProcess);
    state.SetLabel("installed catalogue (image)");
}
BENCHMARK(BM_FreshProcessFirstAnswer)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// The floor of the first answer in a fresh process, beside libpfm4's: as
// many empty shared objects as the first answer loads of ours, alone and
// with the installed image mapped and each of its pages read.
void BM_FreshProcessFloor(benchmark::State& state) {
    std::vector<std::string> args = {child(), "floor", ORZU_BENCH_BUILD_DIR "/bench", "5"};
    if (state.range(0) != 0) {
        args.push_back(ORZU_BENCH_CATALOGUE_DIR "/skylakex/catalogue.orzu-image");
    }
    compare(state, args, Timing::kWholeProcess);
    state.SetLabel(state.range(0) != 0 ? "5 empty modules and the image's pages" : "5 empty modules");
}
BENCHMARK(BM_FreshProcessFloor)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_FreshProcessFirstAnswerJson(benchmark::State& state) {
    compare(state, {child(), "orzu", ORZU_BENCH_BUILD_DIR "/liborzu.so", json_only_root()}, Timing::kWholeProcess);
    state.SetLabel("catalogue=DIR, JSON files");
}
BENCHMARK(BM_FreshProcessFirstAnswerJson)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// The first answer once the library is loaded, beside libpfm4's
// pfm_initialize and first pfm_find_event, both in fresh processes.
void BM_FirstAnswerLibraryLoaded(benchmark::State& state) {
    compare(state, {child(), "orzu-loaded", ORZU_BENCH_BUILD_DIR "/liborzu.so"}, Timing::kAfterLoad);
    state.SetLabel("installed catalogue (image), liborzu already loaded");
}
BENCHMARK(BM_FirstAnswerLibraryLoaded)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// From the collector's dlopen of the library to the first answer, beside
// libpfm4's dlopen (where it builds its tables), pfm_initialize and first
// pfm_find_event.
void BM_FirstAnswerFromDlopen(benchmark::State& state) {
    compare(state, {child(), "orzu-dlopen", ORZU_BENCH_BUILD_DIR "/liborzu.so"}, Timing::kFromLoad);
    state.SetLabel("installed catalogue (image), from dlopen");
}
BENCHMARK(BM_FirstAnswerFromDlopen)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_FirstAnswerLibraryLoadedJson(benchmark::State& state) {
    compare(state, {child(), "orzu-loaded", ORZU_BENCH_BUILD_DIR "/liborzu.so", json_only_root()}, Timing::kAfterLoad);
    state.SetLabel("catalogue=DIR, JSON files, liborzu already loaded");
}
BENCHMARK(BM_FirstAnswerLibraryLoadedJson)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// A catalogue root whose skylakex folder holds one event file of about
// ORZU_BENCH_BIG_MB megabytes (default 200): the skylakex pipeline events
// again and again, each copy's names made its own. Made at run time in a
// temporary folder, removed at exit.
size_t big_megabytes() {
    const char* text = std::getenv("ORZU_BENCH_BIG_MB");
    const long mb = text != nullptr ? std::atol(text) : 200;
    return mb > 0 ? static_cast<size_t>(mb) : 200;
}

std::string big_root(size_t& file_bytes) {
    static size_t bytes = 0;
    static const std::string root = [] {
        const fs::path dir = fs::temp_directory_path() / ("orzu-big-" + std::to_string(getpid()));
        fs::create_directories(dir / "skylakex");
        const fs::path source = fs::path(ORZU_BENCH_CATALOGUE_DIR) / "skylakex";
        std::ifstream in(source / "pipeline.json", std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        const std::string body = text.substr(text.find('[') + 1, text.rfind(']') - text.find('[') - 1);
        const std::string key = "\"EventName\": \"";
        std::ofstream out(dir / "skylakex" / "pipeline.json", std::ios::binary);
        out << "[";
        const size_t target = big_megabytes() << 20;
        for (size_t copy = 0; bytes < target; ++copy) {
            // The first copy keeps the names, so that the child finds its event.
            std::string piece = body;
            const std::string renamed = key + "R" + std::to_string(copy) + "_";
            for (size_t at = copy == 0 ? std::string::npos : piece.find(key); at != std::string::npos;
                 at = piece.find(key, at + renamed.size())) {
                piece.replace(at, key.size(), renamed);
            }
            out << (copy == 0 ? "" : ",") << piece;
            bytes += piece.size() + 1;
        }
        out << "]\n";
        out.close();
        bytes = fs::file_size(dir / "skylakex" / "pipeline.json");
        fs::copy_file(source / "counter.json", dir / "skylakex" / "counter.json");
        fs::copy_file(fs::path(ORZU_BENCH_CATALOGUE_DIR) / "mapfile.csv", dir / "mapfile.csv");
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("orzu-big-" + std::to_string(getpid()))); });
        return dir.string();
    }();
    file_bytes = bytes;
    return root;
}

// The big file read in a fresh process up to the first answer: its time,
// and the growth of the process's peak resident size against the file's.
void BM_BigEventFile(benchmark::State& state) {
    size_t file_bytes = 0;
    const std::string root = big_root(file_bytes);
    Report r;
    for (auto _ : state) {
        if (!run_reporting_child({child(), "orzu-loaded", ORZU_BENCH_BUILD_DIR "/liborzu.so", root}, r)) {
            state.SkipWithError("the child failed");
            break;
        }
        state.SetIterationTime(r.us / 1e6);
    }
    const double grown = static_cast<double>(r.rss_after_kb - r.rss_before_kb) * 1024.0;
    state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
    state.counters["peak_rss_growth_MB"] = grown / 1e6;
    state.counters["rss_per_file"] = grown / static_cast<double>(file_bytes);
    state.SetLabel("catalogue=DIR, one generated event file");
}
BENCHMARK(BM_BigEventFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
