// Handles of several threads on the real picker and plug-ins: each thread
// gets exactly what a lone handle gets, whatever the others do meanwhile.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "orzu.h"
#include "orzu_evdb.h"
#include "platform_test_util.h"
#include "wide.h"

using namespace platform_test;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 25;

struct Answers {
    int set_up = -1;
    std::array<int, 3> exists{};
    std::vector<std::array<uint32_t, 3>> counts;
    std::vector<std::string> pmus;
    std::array<int32_t, 3> run_info{};
    int run_status = -1;
};

bool operator==(const Answers& a, const Answers& b) {
    return a.set_up == b.set_up && a.exists == b.exists && a.counts == b.counts && a.pmus == b.pmus &&
           a.run_info == b.run_info && a.run_status == b.run_status;
}

// One session of a handle: set-up, existence checks, the PMU list and a
// register set-up of three specifications.
Answers session(const ORZU_WCHAR* argument) {
    Answers a;
    void* handle = nullptr;
    if (ORZU_open(&handle) != STATUS_OK) {
        return a;
    }
    PLATFORM_ENVIRONMENT env{};
    env.cpu_version_info = 0x50654;
    a.set_up = ORZU_set_platform_environment(handle, &env, argument);
    const ORZU_WCHAR* names[] = {ORZU_T("INST_RETIRED.ANY"), ORZU_T("UNC_CHA_CLOCKTICKS"), ORZU_T("NO_SUCH.EVENT")};
    for (size_t i = 0; i < a.exists.size(); ++i) {
        a.exists[i] = ORZU_check_event_exists(handle, names[i]);
    }
    A_PMU list[4] = {};
    unsigned int count = 4;
    if (ORZU_get_pmu_list(handle, list, &count) == STATUS_OK) {
        for (unsigned int i = 0; i < count && list[i].name != nullptr; ++i) {
            a.pmus.emplace_back(list[i].name);
            a.counts.push_back({list[i].general_counters, list[i].fixed_counters, list[i].unit_count});
        }
    }
    ORZU_free_pmu_list(nullptr, list, &count);
    const ORZU_WCHAR* specs[] = {ORZU_T("INST_RETIRED.ANY_P:cmask=2:inv=yes"), ORZU_T("NO_SUCH.EVENT"),
                                 ORZU_T("UNC_M_CAS_COUNT.RD:umask=300")};
    EVENT_RUN_ENTRY entries[3];
    for (size_t i = 0; i < 3; ++i) {
        std::memset(&entries[i], 0, sizeof entries[i]);
        const WideString spec = specs[i];
        std::memcpy(entries[i].specification, spec.c_str(), (spec.size() + 1) * sizeof(ORZU_WCHAR));
    }
    int setup = 0;
    a.run_status = ORZU_get_run_info_for_events(handle, 3, entries, &setup);
    for (size_t i = 0; i < 3; ++i) {
        a.run_info[i] = entries[i].run_info;
    }
    ORZU_close(handle);
    return a;
}

class ManyThreads : public ::testing::TestWithParam<bool> {};

TEST_P(ManyThreads, EachHandleGetsWhatALoneHandleGets) {
    const WideString named = wide("catalogue=" + catalogue_root());
    const ORZU_WCHAR* argument = GetParam() ? named.c_str() : nullptr;
    const Answers lone = session(argument);
    ASSERT_EQ(lone.set_up, STATUS_OK);
    ASSERT_EQ(lone.exists[0], STATUS_OK);
    ASSERT_EQ(lone.run_status, STATUS_OK);
    std::atomic<int> differing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                if (!(session(argument) == lone)) {
                    ++differing;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(differing.load(), 0) << "of " << kThreads * kRounds << " sessions";
}

INSTANTIATE_TEST_SUITE_P(Real, ManyThreads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "named_folder" : "installed_files"; });

}  // namespace
