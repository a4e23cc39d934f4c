// Allocation failures at the C level (malloc, calloc, realloc, and so the
// C library's own allocations inside fopen, opendir, dlopen and the like)
// through a whole first session of a collector on the real library, picker
// and plug-ins: each allocation of the session is made to fail in turn, in
// a process of its own. Every call ends with its answer or
// STATUS_NO_MEMORY, never with another status, an exit or an abort; once
// the allocator recovers, the answers are the whole catalogue's.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "orzu.h"
#include "orzu_metrics.h"
#include "platform_test_util.h"
#include "simdjson_first_use.h"

using namespace platform_test;

namespace {

// A root of its own, so that its folder is loaded under the failures.
void write_root(const TempDir& root) {
    std::filesystem::create_directory(std::filesystem::u8path(root.file("tiny")));
    std::ofstream(root.file("mapfile.csv")) << "Family-model,Version,Filename,EventType\n"
                                               "GenuineIntel-6-55-[4567],v1,tiny,core\n";
    std::ofstream(root.file("tiny/pipeline.json")) << R"([
  {"EventCode": "0xc0", "UMask": "0x00", "EventName": "INST_RETIRED.ANY_P", "BriefDescription": "Instructions",
   "Counter": "0,1,2,3", "SampleAfterValue": "2000003"}])";
    std::ofstream(root.file("tiny/tiny-metrics.json")) << R"([
  {"MetricName": "IPC", "MetricExpr": "INST_RETIRED.ANY_P / BR_INST_RETIRED.NOT_TAKEN", "MetricGroup": "Summary",
   "BriefDescription": "Instructions per branch", "ScaleUnit": "1per_branch"},
  {"MetricName": "Half", "MetricExpr": "IPC / 2", "MetricGroup": "Summary;Extra"}])";
    std::ofstream(root.file("tiny/metricgroups.json")) << R"({"Summary": "The summary", "Extra": "More"})";
    std::ofstream(root.file("tiny/other.json")) << R"([
  {"EventCode": "0xc4", "UMask": "0x10", "EventName": "BR_INST_RETIRED.NOT_TAKEN", "BriefDescription": "Branches",
   "Counter": "0,1,2,3", "SampleAfterValue": "400009"}])";
}

constexpr int kSkipped = -1;

// A call with its allocations counted; none once the armed failure has
// happened.
template <typename F>
int counted(F&& f) {
    return failing_allocator::failed() ? kSkipped : failing_allocator::counted(f);
}

struct Answers {
    std::vector<int> statuses;
    unsigned int sample_after[2] = {0, 0};
    std::string metrics;  // the names that DLL_Metric_Names gives
};

// The core plug-in's DLL_Metric_Names, once the library has loaded it.
DLL_Metric_Names_fn metric_names() {
    void* core = ::dlopen((std::string(ORZU_TEST_BUILD_DIR) + "/" + test_module::file_name("evdb_core")).c_str(),
                          RTLD_NOW | RTLD_NOLOAD);
    return core != nullptr ? reinterpret_cast<DLL_Metric_Names_fn>(::dlsym(core, "DLL_Metric_Names")) : nullptr;
}

// A session: a handle, its environment, a question about an event of each
// file, and the handle closed.
Answers session(const ORZU_WCHAR* arg) {
    Answers a;
    void* handle = nullptr;
    a.statuses.push_back(counted([&] { return ORZU_open(&handle); }));
    if (handle == nullptr) {
        return a;
    }
    PLATFORM_ENVIRONMENT environment{};
    environment.cpu_version_info = 0x50654;
    a.statuses.push_back(counted([&] { return ORZU_set_platform_environment(handle, &environment, arg); }));
    const ORZU_WCHAR* names[] = {ORZU_T("INST_RETIRED.ANY_P"), ORZU_T("BR_INST_RETIRED.NOT_TAKEN")};
    for (int i = 0; i < 2; ++i) {
        a.statuses.push_back(counted([&] { return ORZU_check_event_exists(handle, names[i]); }));
        a.statuses.push_back(
            counted([&] { return ORZU_get_sample_after_value(handle, names[i], &a.sample_after[i]); }));
    }
    if (DLL_Metric_Names_fn names = metric_names()) {
        char* text = nullptr;
        a.statuses.push_back(counted([&] { return names(arg, nullptr, &text); }));
        a.metrics = text != nullptr ? text : "";
        std::free(text);
    }
    ORZU_close(handle);
    return a;
}

// Whether a session's statuses are each its answer or out of memory.
bool only_answers_or_out_of_memory(const Answers& a) {
    for (int status : a.statuses) {
        if (status != STATUS_OK && status != STATUS_NO_MEMORY && status != kSkipped) {
            return false;
        }
    }
    return true;
}

bool whole(const Answers& a) {
    return a.statuses == std::vector<int>(7, STATUS_OK) && a.sample_after[0] == 2000003u &&
           a.sample_after[1] == 400009u && a.metrics == "IPC\nHalf\n";
}

struct Round {
    int exit_code = -1;  // -1: the child did not exit by itself (a signal)
    size_t allocations = 0;
    bool failed = false;  // the armed allocation was reached
};

// One round in a child process of its own, so that each starts from
// nothing loaded: the `n`-th allocation of the session fails (none for 0),
// then a second session must get the whole catalogue. The child exits 0
// when both did as they should, 1 otherwise, after a line on stderr.
Round run_round(size_t n, const ORZU_WCHAR* arg) {
    int pipe_ends[2];
    Round round;
    if (::pipe(pipe_ends) != 0) {
        return round;
    }
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        failing_allocator::fail_allocation(n);
        const Answers first = session(arg);
        const size_t allocations[2] = {failing_allocator::allocations(), failing_allocator::disarm() ? 1u : 0u};
        const Answers second = session(arg);
        bool ok = true;
        if (!only_answers_or_out_of_memory(first)) {
            std::fprintf(stderr, "allocation %zu: a status other than the answer or out of memory:", n);
            ok = false;
        } else if (!whole(second)) {
            std::fprintf(stderr, "allocation %zu: the next session is not whole:", n);
            ok = false;
        }
        if (!ok) {
            for (int status : first.statuses) {
                std::fprintf(stderr, " %d", status);
            }
            std::fprintf(stderr, " then");
            for (int status : second.statuses) {
                std::fprintf(stderr, " %d", status);
            }
            std::fprintf(stderr, "; metrics \"%s\", sample-after %u %u\n", second.metrics.c_str(),
                         second.sample_after[0], second.sample_after[1]);
        }
        const ssize_t written = ::write(pipe_ends[1], allocations, sizeof allocations);
        ::_exit(ok && written == sizeof allocations ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    size_t allocations[2] = {0, 0};
    if (child > 0 && ::read(pipe_ends[0], allocations, sizeof allocations) == sizeof allocations) {
        round.allocations = allocations[0];
        round.failed = allocations[1] != 0;
    }
    ::close(pipe_ends[0]);
    int wait_status = 0;
    if (child > 0 && ::waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status)) {
        round.exit_code = WEXITSTATUS(wait_status);
    }
    return round;
}

TEST(CAllocationFailure, EveryFailingAllocationOfASessionGivesOutOfMemoryAndKeepsNothingHalfMade) {
    make_simdjson_records();
    TempDir root;
    write_root(root);
    const auto arg = wide("catalogue=" + root.path());
    const Round clean = run_round(0, arg.c_str());
    ASSERT_EQ(clean.exit_code, 0);
    ASSERT_GT(clean.allocations, 100u);
    size_t failures = 0;
    for (size_t n = 1; n <= clean.allocations; ++n) {
        const Round round = run_round(n, arg.c_str());
        EXPECT_EQ(round.exit_code, 0) << "allocation " << n << " of " << clean.allocations;
        failures += round.failed ? 1 : 0;
    }
    EXPECT_EQ(failures, clean.allocations);
}

}  // namespace
