// The metrics of a whole folder (skylakex) at scale: listing every metric
// and computing every one from one set of counts, through the plug-in's
// entry points and through the tool, beside the tool's `events` of the
// same folder, which the metrics work should not exceed.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orzu_metrics.h"

// Declared outside the unnamed namespace, where it would get internal linkage and no longer name
// the C library's variable.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// kArg and kSkx are built from this string during static initialisation, which follows the order
// in the file, so it must stay above them.
const std::string kRoot = ORZU_BENCH_CATALOGUE_DIR;
const std::string kTool = ORZU_BENCH_BUILD_DIR "/orzu";

// Widens each char by itself, which is right for ASCII text only.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
const std::u16string kArg = wide("catalogue=" + kRoot + ";cpu=0x50654");

struct Api {
    DLL_Metric_Names_fn names;
    DLL_Metric_Info_fn info;
    DLL_Metric_Expand_fn expand;
    DLL_Metric_Compute_fn compute;
    DLL_Metric_Compute_Many_fn compute_many;
};

const Api& api() {
    // Runs once, on the first call. The library is never closed, so the entry points stay valid
    // for the whole process.
    static const Api a = [] {
        void* m = dlopen(ORZU_BENCH_BUILD_DIR "/libevdb_core.so", RTLD_NOW);
        if (m == nullptr) {
            std::abort();
        }
        return Api{reinterpret_cast<DLL_Metric_Names_fn>(dlsym(m, "DLL_Metric_Names")),
                   reinterpret_cast<DLL_Metric_Info_fn>(dlsym(m, "DLL_Metric_Info")),
                   reinterpret_cast<DLL_Metric_Expand_fn>(dlsym(m, "DLL_Metric_Expand")),
                   reinterpret_cast<DLL_Metric_Compute_fn>(dlsym(m, "DLL_Metric_Compute")),
                   reinterpret_cast<DLL_Metric_Compute_Many_fn>(dlsym(m, "DLL_Metric_Compute_Many"))};
    }();
    return a;
}

// Splits the plug-in's single text into one name per line. The lines are copied, so the text,
// which the caller must free, can go before the return.
std::vector<std::string> all_names() {
    char* text = nullptr;
    if (api().names(kArg.c_str(), nullptr, &text) != 0) {
        std::abort();
    }
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    std::free(text);
    return out;
}

// One count for every event that any metric needs, and the machine's constants.
struct Counts {
    // The entries of counts are built from the c_str() of these strings, so the vector must not
    // change once they exist.
    std::vector<std::string> names;
    std::vector<ORZU_METRIC_INPUT> counts;
    std::vector<ORZU_METRIC_INPUT> constants;
    std::string file;  // the same as a counts file for the tool
};

const Counts& counts() {
    static const Counts c = [] {
        Counts out;
        ORZU_METRIC_EXPANSION* x = nullptr;
        if (api().expand(kArg.c_str(), "all", ORZU_METRIC_ANY_SMT, &x) != 0) {
            std::abort();
        }
        // The identifiers are copied out because the one free below releases the expansion.
        for (uint32_t i = 0; i < x->event_count; ++i) {
            out.names.emplace_back(x->events[i].identifier);
        }
        std::free(x);
        std::string json = "{\"counts\": {";
        // Starts only when names is complete: a growing vector would move its strings and could
        // leave earlier c_str() pointers dangling. Event i gets 1000 + i in both forms, so the
        // first has 1000.0 in the array and 1000 in the JSON text.
        for (size_t i = 0; i < out.names.size(); ++i) {
            out.counts.push_back({out.names[i].c_str(), 1000.0 + static_cast<double>(i)});
            std::string key;
            for (char ch : out.names[i]) {
                // A backslash or quote in an event name gets a backslash before it, so that the
                // JSON string does not end early.
                key += ch == '\\' || ch == '"' ? std::string("\\") + ch : std::string(1, ch);
            }
            json += (i ? ", \"" : "\"") + key + "\": " + std::to_string(1000 + i);
        }
        static const char* const kConstants[] = {"#smt_on",       "#core_wide", "#num_cpus_online", "#num_cores",
                                                 "#num_packages", "#num_dies",  "#system_tsc_freq"};
        json += "}, \"constants\": {";
        for (size_t i = 0; i < std::size(kConstants); ++i) {
            // Only the first constant, #smt_on, is 1; the others are 2, here and in the JSON text
            // alike.
            out.constants.push_back({kConstants[i], i == 0 ? 1.0 : 2.0});
            json += std::string(i ? ", \"" : "\"") + kConstants[i] + "\": " + (i == 0 ? "1" : "2");
        }
        json += "}}\n";
        out.file = ORZU_BENCH_BUILD_DIR "/bench/metrics_bench_counts.json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a tool process can open it.
        std::ofstream(out.file) << json;
        // Returned without copying the strings (elided or moved), which keeps the stored c_str()
        // pointers valid.
        return out;
    }();
    return c;
}

// The timed part includes fetching and splitting the name list as well as one info call per name.
void BM_PluginListEveryMetric(benchmark::State& state) {
    size_t listed = 0;
    for (auto _ : state) {
        const std::vector<std::string> names = all_names();
        for (const std::string& n : names) {
            ORZU_METRIC_INFO info;
            benchmark::DoNotOptimize(api().info(kArg.c_str(), n.c_str(), &info));
        }
        listed = names.size();
    }
    state.counters["metrics"] = static_cast<double>(listed);
}
BENCHMARK(BM_PluginListEveryMetric)->Unit(benchmark::kMicrosecond);

// Names and counts are prepared before the loop; each timed call is handed the whole set of counts
// and constants again.
void BM_PluginComputeEveryMetric(benchmark::State& state) {
    const std::vector<std::string> names = all_names();
    const Counts& c = counts();
    size_t computed = 0;
    for (auto _ : state) {
        // Reset each round, so that the counter reports one pass over the metrics and not the sum
        // of all rounds.
        computed = 0;
        for (const std::string& n : names) {
            double value = 0;
            char* message = nullptr;
            // Adds 1 for a status of 0 and nothing for any other.
            computed +=
                api().compute(kArg.c_str(), n.c_str(), c.counts.data(), static_cast<unsigned int>(c.counts.size()),
                              c.constants.data(), static_cast<unsigned int>(c.constants.size()), &value, &message) == 0;
            // Still null if the call set no message, and freeing null does nothing.
            std::free(message);
        }
    }
    state.counters["computed"] = static_cast<double>(computed);
    state.counters["counts"] = static_cast<double>(c.counts.size());
}
BENCHMARK(BM_PluginComputeEveryMetric)->Unit(benchmark::kMicrosecond);

// The same in one call, the counts taken once.
void BM_PluginComputeEveryMetricInOneCall(benchmark::State& state) {
    const std::vector<std::string> names = all_names();
    std::vector<const char*> asked;
    // Borrows the characters of names, which must stay unchanged while asked is in use.
    for (const std::string& n : names) {
        asked.push_back(n.c_str());
    }
    const Counts& c = counts();
    const auto n = static_cast<unsigned int>(names.size());
    // The call gets bare pointers and n, so each of the three result arrays needs n elements.
    std::vector<double> values(n);
    std::vector<int> statuses(n);
    std::vector<char*> messages(n);
    size_t computed = 0;
    for (auto _ : state) {
        api().compute_many(kArg.c_str(), asked.data(), n, c.counts.data(), static_cast<unsigned int>(c.counts.size()),
                           c.constants.data(), static_cast<unsigned int>(c.constants.size()), values.data(),
                           statuses.data(), messages.data());
        computed = 0;
        for (unsigned int i = 0; i < n; ++i) {
            computed += statuses[i] == 0;
            // Freed within the timed loop, as in the benchmark above, so the two figures compare.
            std::free(messages[i]);
        }
    }
    state.counters["computed"] = static_cast<double>(computed);
}
BENCHMARK(BM_PluginComputeEveryMetricInOneCall)->Unit(benchmark::kMicrosecond);

// Seconds that one run of the tool took, its output thrown away; negative
// when it could not run (exit 1, a metric that waits for a count or
// constant, still ran the whole way).
double run_tool(const std::vector<std::string>& args) {
    // posix_spawn does no PATH search, so the first argument is the tool's full path. The pointers
    // borrow from kTool and args, which outlive the call.
    std::vector<char*> argv = {const_cast<char*>(kTool.c_str())};
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects standard output in the child only; its error output still shows.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The argument list and file actions are ready by now, so the time covers the spawn, the run
    // and the wait.
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Exit statuses 0 and 1 give the time; 2 or death by a signal gives -1.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? seconds : -1;
}

void tool_bench(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        const double seconds = run_tool(args);
        if (seconds < 0) {
            state.SkipWithError("the tool failed");
            return;
        }
        // Reports the child's measured time, which the UseManualTime of each registration below
        // makes the benchmark's figure.
        state.SetIterationTime(seconds);
    }
}

// The same folder and processor as kArg, so the tool and the plug-in work on the same catalogue.
const std::vector<std::string> kSkx = {"--cpu", "0x50654", "--catalogue", kRoot};

void BM_ToolEvents(benchmark::State& state) {
    std::vector<std::string> args = {"events", "--no-pager"};
    args.insert(args.end(), kSkx.begin(), kSkx.end());
    tool_bench(state, args);
}
BENCHMARK(BM_ToolEvents)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ToolMetrics(benchmark::State& state) {
    std::vector<std::string> args = {"metrics", "--no-pager"};
    args.insert(args.end(), kSkx.begin(), kSkx.end());
    tool_bench(state, args);
}
BENCHMARK(BM_ToolMetrics)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ToolComputeEveryMetric(benchmark::State& state) {
    // The first call of counts() writes the file, so it is in place before the tool starts and its
    // making is not timed.
    std::vector<std::string> args = {"metric", "--counts", counts().file};
    args.insert(args.end(), kSkx.begin(), kSkx.end());
    // Every name goes on one command line, so a single process computes them all.
    for (const std::string& n : all_names()) {
        args.push_back(n);
    }
    tool_bench(state, args);
}
BENCHMARK(BM_ToolComputeEveryMetric)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
