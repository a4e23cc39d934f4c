// Handles used on several threads at once, one handle per thread: each
// thread gets exactly the answers that its handle gets when it is alone.
// The library keeps no state outside its handles, so any difference (and,
// under ThreadSanitizer, any race) is a fault.
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "queries_fixture.h"
#include "wide.h"

using namespace queries;

namespace {

constexpr int kThreads = 8;
constexpr int kSessions = 20;

// Everything one session of a handle sees, written out so that two
// sessions compare as text and a difference reads plainly.
std::string session(int thread) {
    std::ostringstream seen;
    const std::string own = std::to_string(thread);
    const WideString argument = fake::u16("thread=" + own);
    const WideString name = fake::u16("EV_" + own);

    void* handle = nullptr;
    seen << "open " << ORZU_open(&handle) << "\n";
    PLATFORM_ENVIRONMENT environment{};
    environment.cpu_version_info = 0x50654;
    environment.gp_counters = 4;
    seen << "set-up " << ORZU_set_platform_environment(handle, &environment, argument.c_str()) << "\n";

    for (const WideString& specification :
         {name, name + fake::u16(":umask=" + std::to_string(thread + 1)), fake::u16(":") + name}) {
        seen << "exists " << fake::narrow(specification.c_str()) << " "
             << ORZU_check_event_exists(handle, specification.c_str()) << "\n";
    }

    unsigned char modifiers[16];
    unsigned modifier_count = sizeof modifiers;
    seen << "modifiers " << ORZU_get_event_modifiers(handle, name.c_str(), &modifier_count, modifiers) << " "
         << modifier_count << "\n";

    A_PMU pmus[4] = {};
    unsigned pmu_count = 4;
    seen << "pmus " << ORZU_get_pmu_list(handle, pmus, &pmu_count) << " " << pmu_count;
    for (unsigned i = 0; i < pmu_count && i < 4; ++i) {
        seen << " " << (pmus[i].name != nullptr ? pmus[i].name : "(null)") << "/" << pmus[i].general_counters << "/"
             << pmus[i].fixed_counters << "/" << pmus[i].unit_count;
    }
    seen << "\n";
    ORZU_free_pmu_list(handle, pmus, &pmu_count);

    const std::vector<WideString> specifications = {
        name + fake::u16(":umask=" + std::to_string(thread + 1) + ":cmask=2"),
        name + fake::u16(":inv=yes"),
        fake::u16("OTHER_EVENT_" + own),
    };
    std::vector<EVENT_RUN_ENTRY> entries(specifications.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        std::memset(&entries[i], 0, sizeof entries[i]);
        std::memcpy(entries[i].specification, specifications[i].c_str(),
                    (specifications[i].size() + 1) * sizeof(ORZU_WCHAR));
    }
    int setup = 0;
    seen << "run info "
         << ORZU_get_run_info_for_events(handle, static_cast<unsigned>(entries.size()), entries.data(), &setup);
    for (const EVENT_RUN_ENTRY& entry : entries) {
        seen << " " << entry.run_info;
    }
    seen << "\n";

    seen << "close " << ORZU_close(handle) << "\n";
    return seen.str();
}

class ThreadsTest : public ::testing::Test {
protected:
    fake::Platform platform;

    void SetUp() override {
        platform.list_per_pick = true;
        fake::Plugin& core = platform.add_device("cpu_core");
        core.counters[0] = 8;
        core.counters[1] = 3;
        core.modifier_count = 3;
        // The run information tells the records apart by what the parser
        // put in them.
        core.set_up = [](int, DRV_EVENT* events, unsigned count, int*) {
            for (unsigned i = 0; events != nullptr && i < count; ++i) {
                const DRV_EVENT& e = events[i];
                events[i].run_info = static_cast<int>(e.umask * 1000 + e.cmask * 100 + (e.inv == DRV_TRI_YES) * 10 +
                                                      std::strlen(e.event_name));
            }
        };
        fake::Plugin& uncore = platform.add_device("uncore", PLATFORM_DEVICE_KIND_OPTIONAL);
        uncore.counters[0] = 4;
        uncore.counters[2] = 28;
        platform.install();
    }
};

TEST_F(ThreadsTest, EachHandleGetsWhatItGetsAlone) {
    std::vector<std::string> alone;
    for (int t = 0; t < kThreads; ++t) {
        alone.push_back(session(t));
    }
    // The answers depend on the thread's own specifications, so a handle
    // that saw another's would differ.
    ASSERT_NE(alone[0], alone[1]);
    EXPECT_NE(alone[0].find("run info 0 1204 14 13"), std::string::npos) << alone[0];

    std::vector<std::vector<std::string>> together(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &together] {
            for (int s = 0; s < kSessions; ++s) {
                together[t].push_back(session(t));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        ASSERT_EQ(together[t].size(), static_cast<size_t>(kSessions));
        for (const std::string& seen : together[t]) {
            EXPECT_EQ(seen, alone[t]);
        }
    }

    // Every plug-in call carried the argument of the handle that asked.
    for (const fake::PluginCall& call : platform.plugin(0).calls_of("DLL_Event_Exists")) {
        const std::string argument = fake::narrow(call.arg.c_str());
        const std::string own = argument.substr(argument.find('=') + 1);
        EXPECT_EQ(call.name.substr(call.name.rfind('_') + 1), own) << call.name << " asked with " << argument;
    }
}

}  // namespace
