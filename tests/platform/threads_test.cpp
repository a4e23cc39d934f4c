// Handles of several threads on the real picker and plug-ins: each thread
// gets exactly what a lone handle of its processor gets, whatever the
// others set up meanwhile.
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

// Skylake-SP, Sapphire Rapids, Alder Lake (two core types), Zen 4 and
// Haswell-EP: different event counts, devices and counter counts.
constexpr uint64_t kProcessors[] = {0x50654, 0x806F8, 0x906A3, 0xA10F11, 0x306F2};
constexpr uint64_t kCap = 3;

struct Answers {
    int set_up = -1;
    std::array<int, 4> exists{};
    std::array<unsigned int, 2> sample_after{};
    std::string help;
    std::string attribute;
    unsigned int modifiers = 0;
    std::vector<std::string> pmus;
    std::vector<std::array<uint32_t, 3>> counts;
    std::vector<std::string> events;  // of the first PMU, ALL
    int events_status = -1;
    std::array<int32_t, 3> run_info{};
    int run_status = -1;

    bool operator==(const Answers& o) const {
        return set_up == o.set_up && exists == o.exists && sample_after == o.sample_after && help == o.help &&
               attribute == o.attribute && modifiers == o.modifiers && pmus == o.pmus && counts == o.counts &&
               events == o.events && events_status == o.events_status && run_info == o.run_info &&
               run_status == o.run_status;
    }
};

std::string narrow(const ORZU_WCHAR* text) {
    std::string out;
    for (; *text != 0; ++text) {
        out.push_back(static_cast<char>(*text));
    }
    return out;
}

// The two-call list of a PMU's events: the count, then the fill into a
// buffer of exactly that size, where another thread's set-up in between
// once made the fill write past it.
int list_events(void* handle, const char* pmu, std::vector<std::string>& names) {
    unsigned int count = 0;
    int status = ORZU_get_events_with_option(handle, ORZU_OPTION_ALL, &count, nullptr, pmu);
    if (status != STATUS_BUFFER_TOO_SMALL) {
        return status;
    }
    std::vector<EVENT_LIST_ENTRY> list(count);
    status = ORZU_get_events_with_option(handle, ORZU_OPTION_ALL, &count, list.data(), pmu);
    for (unsigned int i = 0; status == STATUS_OK && i < count; ++i) {
        names.push_back(narrow(list[i].name));
    }
    return status;
}

// One session of a handle: set-up, lookups, lists, counter counts and a
// register set-up, every answer kept.
Answers session(uint64_t processor, const ORZU_WCHAR* argument) {
    Answers a;
    void* handle = nullptr;
    if (ORZU_open(&handle) != STATUS_OK) {
        return a;
    }
    PLATFORM_ENVIRONMENT env{};
    env.cpu_version_info = processor;
    env.gp_counters = kCap;
    a.set_up = ORZU_set_platform_environment(handle, &env, argument);
    const ORZU_WCHAR* names[] = {ORZU_T("INST_RETIRED.ANY"), ORZU_T("BR_INST_RETIRED.NOT_TAKEN"),
                                 ORZU_T("UNC_CHA_CLOCKTICKS"), ORZU_T("ls_not_halted_cyc")};
    for (size_t i = 0; i < a.exists.size(); ++i) {
        a.exists[i] = ORZU_check_event_exists(handle, names[i]);
    }
    ORZU_get_sample_after_value(handle, names[1], &a.sample_after[0]);
    ORZU_get_sample_after_value(handle, names[3], &a.sample_after[1]);
    ORZU_WCHAR text[ORZU_TEXT_CAPACITY] = {};
    unsigned int value = 0;
    if (ORZU_get_help_info(handle, names[1], text, &value) == STATUS_OK) {
        a.help = narrow(text) + "/" + std::to_string(value);
    }
    if (ORZU_get_event_attribute_value_string(handle, names[1], ORZU_T("EventCode"), text) == STATUS_OK) {
        a.attribute = narrow(text);
    }
    ORZU_get_event_modifiers(handle, names[0], &a.modifiers, nullptr);
    A_PMU list[4] = {};
    unsigned int count = 4;
    if (ORZU_get_pmu_list(handle, list, &count) == STATUS_OK) {
        for (unsigned int i = 0; i < count && list[i].name != nullptr; ++i) {
            a.pmus.emplace_back(list[i].name);
            a.counts.push_back({list[i].general_counters, list[i].fixed_counters, list[i].unit_count});
        }
    }
    ORZU_free_pmu_list(nullptr, list, &count);
    if (!a.pmus.empty()) {
        a.events_status = list_events(handle, a.pmus[0].c_str(), a.events);
    }
    const ORZU_WCHAR* specs[] = {ORZU_T("INST_RETIRED.ANY_P:cmask=2:inv=yes"), ORZU_T("BR_INST_RETIRED.NOT_TAKEN"),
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

struct Case {
    const char* name;
    int threads;
    bool named_folder;  // catalogue= (without cpu=), else a null argument
};

class ManyThreads : public ::testing::TestWithParam<Case> {};

// Thread t serves processor t mod 5: a session's answers must be those of
// a lone handle of that processor, also for the list whose buffer is sized
// by the count call.
TEST_P(ManyThreads, EachHandleGetsWhatALoneHandleOfItsProcessorGets) {
    const Case& c = GetParam();
    const WideString named = wide("catalogue=" + catalogue_root());
    const ORZU_WCHAR* argument = c.named_folder ? named.c_str() : nullptr;
    std::vector<Answers> lone;
    for (uint64_t processor : kProcessors) {
        lone.push_back(session(processor, argument));
        ASSERT_EQ(lone.back().set_up, STATUS_OK) << std::hex << processor;
        ASSERT_EQ(lone.back().events_status, STATUS_OK) << std::hex << processor;
        ASSERT_FALSE(lone.back().events.empty()) << std::hex << processor;
    }
    ASSERT_NE(lone[0].events.size(), lone[1].events.size());
    ASSERT_EQ(lone[0].counts[0][0], kCap);  // the cap of the set-up holds
    constexpr int kRounds = 6;
    std::atomic<int> differing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
        threads.emplace_back([&, t] {
            const size_t which = static_cast<size_t>(t) % std::size(kProcessors);
            for (int round = 0; round < kRounds; ++round) {
                if (!(session(kProcessors[which], argument) == lone[which])) {
                    ++differing;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(differing.load(), 0) << "of " << c.threads * kRounds << " sessions";
}

INSTANTIATE_TEST_SUITE_P(Real, ManyThreads,
                         ::testing::Values(Case{"threads8_installed_files", 8, false},
                                           Case{"threads8_named_folder", 8, true},
                                           Case{"threads32_installed_files", 32, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two handles in one thread serve the processor of the thread's last
// set-up unless their argument names one: with cpu=, each keeps its own.
TEST(OneThread, HandlesWhoseArgumentNamesTheProcessorKeepTheirAnswers) {
    const WideString skx = wide("cpu=0x50654");
    const WideString spr = wide("cpu=0x806F8");
    const Answers lone = session(0x50654, skx.c_str());
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(ORZU_open(&a), STATUS_OK);
    ASSERT_EQ(ORZU_open(&b), STATUS_OK);
    PLATFORM_ENVIRONMENT env{};
    env.cpu_version_info = 0x50654;
    ASSERT_EQ(ORZU_set_platform_environment(a, &env, skx.c_str()), STATUS_OK);
    env.cpu_version_info = 0x806F8;
    ASSERT_EQ(ORZU_set_platform_environment(b, &env, spr.c_str()), STATUS_OK);
    std::vector<std::string> events;
    EXPECT_EQ(list_events(a, "cpu", events), STATUS_OK);
    EXPECT_EQ(events, lone.events);
    unsigned int sav = 0;
    EXPECT_EQ(ORZU_get_sample_after_value(a, ORZU_T("BR_INST_RETIRED.NOT_TAKEN"), &sav), STATUS_OK);
    EXPECT_EQ(sav, lone.sample_after[0]);
    ORZU_close(a);
    ORZU_close(b);
}

}  // namespace
