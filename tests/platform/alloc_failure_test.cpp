// Allocations inside the picker and the plug-ins, acted on one at a time.
// Failures: every allocation of a load and of the queries is made to fail in
// turn, and each call ends with a status, never with an exception through
// the C boundary; once the allocator recovers, every answer is what it
// would have been. Pauses: a load held inside its work holds up no call on
// another catalogue.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "failing_allocator.h"
#include "file_path.h"
#include "orzu_plugin.h"
#include "platform_test_util.h"
#include "simdjson_first_use.h"

using namespace platform_test;

namespace {

// A small root, so that a load has few enough allocations to fail each.
void write_root(const TempDir& root) {
    std::filesystem::create_directory(std::filesystem::u8path(root.file("tiny")));
    std::ofstream(root.file("mapfile.csv")) << "Family-model,Version,Filename,EventType\n"
                                               "GenuineIntel-6-55-[4567],v1,tiny,core\n";
    std::ofstream(root.file("tiny/pipeline.json")) << R"([
  {"EventCode": "0xc0", "UMask": "0x00", "EventName": "INST_RETIRED.ANY_P", "BriefDescription": "Instructions",
   "Counter": "0,1,2,3", "SampleAfterValue": "2000003"},
  {"EventCode": "0xc4", "UMask": "0x10", "EventName": "BR_INST_RETIRED.NOT_TAKEN", "BriefDescription": "Branches",
   "Counter": "0,1,2,3", "SampleAfterValue": "400009"}
])";
    std::ofstream(root.file("tiny/counter.json"))
        << R"([{"Unit": "core", "CountersNumFixed": "3", "CountersNumGeneric": "4"}])";
}

constexpr int kSkipped = -1;

// A call with its allocations counted; none once the armed failure has
// happened, so that the next round fails the next allocation of what this
// round left undone (a load that failed is made again).
template <typename F>
int counted(F&& f) {
    return failing_allocator::failed() ? kSkipped : failing_allocator::counted(f);
}

struct Session {
    std::vector<int> statuses;
    std::vector<std::string> events;
    unsigned int sample_after = 0;
    unsigned int modifiers = 0;
    int run_info = 1;
};

// Every kind of query of one plug-in, each status kept.
Session ask(const Plugin& p, const ORZU_WCHAR* arg) {
    Session s;
    const char* name = "BR_INST_RETIRED.NOT_TAKEN";
    char* text = nullptr;
    unsigned int value = 0;
    s.statuses.push_back(counted([&] { return p.exists(arg, name); }));
    s.statuses.push_back(counted([&] { return p.tag(arg, name, "EventCode", &text); }));
    s.statuses.push_back(counted([&] { return p.help(arg, name, &text, &value); }));
    s.statuses.push_back(counted([&] { return p.sav(arg, name, &s.sample_after); }));
    s.statuses.push_back(counted([&] { return p.modifiers(arg, "INST_RETIRED.ANY_P", &s.modifiers, nullptr); }));
    unsigned int count = 0;
    s.statuses.push_back(counted([&] { return p.num_events(arg, "ALL", &count); }));
    std::vector<PLUGIN_EVENT_ENTRY> entries(count);
    unsigned int position = 0;
    if (count != 0) {
        s.statuses.push_back(counted([&] { return p.events(arg, "ALL", &position, entries.data()); }));
    }
    for (unsigned int i = 0; i < position; ++i) {
        s.events.emplace_back(entries[i].name);
    }
    DRV_EVENT record;
    std::memset(&record, 0, sizeof record);
    record.event_name = const_cast<char*>("INST_RETIRED.ANY_P");
    int encoded = 0;
    s.statuses.push_back(counted([&] { return p.set_up(2, arg, &record, 1, &encoded); }));
    s.run_info = record.run_info;
    return s;
}

TEST(AllocationFailure, EveryFailingAllocationGivesAStatusAndLosesNothing) {
    make_simdjson_records();
    TempDir root;
    write_root(root);
    const auto arg = wide("catalogue=" + root.path() + ";cpu=0x50654");
    Plugin core(test_module::file_name("evdb_core"));
    ASSERT_NE(core.module, nullptr);
    int failures = 0;
    for (size_t n = 1;; ++n) {
        failing_allocator::fail_allocation(n);
        const Session s = ask(core, arg.c_str());
        if (!failing_allocator::disarm()) {
            break;  // no allocation was left to fail
        }
        ++failures;
        for (int status : s.statuses) {
            EXPECT_TRUE(status == STATUS_OK || status == STATUS_NO_MEMORY || status == kSkipped)
                << "allocation " << n << ": status " << status;
        }
        ASSERT_LT(n, 100000u);
    }
    EXPECT_GT(failures, 10);
    const Session s = ask(core, arg.c_str());
    EXPECT_EQ(s.events, (std::vector<std::string>{"INST_RETIRED.ANY_P", "BR_INST_RETIRED.NOT_TAKEN"}));
    EXPECT_EQ(s.sample_after, 400009u);
    EXPECT_GT(s.modifiers, 0u);
    EXPECT_EQ(s.run_info, EVDB_RUN_ENCODED);
}

TEST(AllocationFailure, ThePickerGivesNoListRatherThanEndingTheProcess) {
    void* picker =
        test_module::open(std::string(ORZU_TEST_BUILD_DIR) + "/" + test_module::file_name("platform_picker"));
    ASSERT_NE(picker, nullptr);
    auto pick = reinterpret_cast<DLL_Platform_Picker_fn>(test_module::symbol(picker, "DLL_Platform_Picker"));
    ASSERT_NE(pick, nullptr);
    // A processor no other test of this program asks about, so that its
    // catalogue and device list are made under the failures.
    constexpr unsigned long long kProcessor = 0x806F8;
    unsigned char record[56] = {};
    for (size_t n = 1;; ++n) {
        failing_allocator::fail_allocation(n);
        counted([&] { return pick(kProcessor, record, 0) != nullptr ? 0 : 1; });
        if (!failing_allocator::disarm()) {
            break;
        }
        ASSERT_LT(n, 1000000u);
    }
    const PLATFORM_DEVICE_LIST* list = pick(kProcessor, record, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->count, 0u);
}

std::promise<bool>* g_paused = nullptr;  // true: the load is held
std::promise<void>* g_release = nullptr;

void hold_the_load() {
    g_paused->set_value(true);
    g_release->get_future().wait();
}

// A folder's listing gives up with bad_alloc, which the entry points turn
// into a status, at each of its allocations: the standard library's folder
// iteration would end the process there instead.
TEST(AllocationFailure, AFolderListingThrowsRatherThanEndingTheProcess) {
    TempDir dir;
    for (int i = 0; i < 40; ++i) {
        std::ofstream(dir.file("an_event_file_with_a_name_past_the_short_string_" + std::to_string(i) + ".json"));
    }
    for (size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        std::vector<orzu::FolderEntry> entries;
        std::error_code ec;
        bool listed = false;
        failing_allocator::fail_allocation(n);
        try {
            listed = failing_allocator::counted([&] { return orzu::list_folder(dir.path(), entries, ec); });
        } catch (const std::bad_alloc&) {
            failing_allocator::set_counting(false);
        }
        if (!failing_allocator::disarm()) {
            ASSERT_TRUE(listed) << ec.message();
            EXPECT_EQ(entries.size(), 40u);
            break;
        }
    }
}

TEST(LoadLocks, ALoadInProgressHoldsUpNoCallOnACatalogueAlreadyLoaded) {
    Plugin core(test_module::file_name("evdb_core"));
    ASSERT_NE(core.module, nullptr);
    // The installed catalogue, loaded before.
    ASSERT_EQ(core.exists(wide("cpu=0x50654").c_str(), "INST_RETIRED.ANY"), STATUS_OK);
    // The allocations of a first call on a root like the one below, the
    // second time round (the first also makes what a process makes once):
    // the last ones are those of the folder's load.
    size_t total = 0;
    for (int round = 0; round < 2; ++round) {
        TempDir rehearsal;
        write_root(rehearsal);
        const auto rehearsal_arg = wide("catalogue=" + rehearsal.path() + ";cpu=0x50654");
        failing_allocator::disarm();
        failing_allocator::counted([&] { return core.exists(rehearsal_arg.c_str(), "INST_RETIRED.ANY_P"); });
        total = failing_allocator::allocations();
        failing_allocator::disarm();
    }
    ASSERT_GT(total, 2u);

    TempDir root;
    write_root(root);
    const auto arg = wide("catalogue=" + root.path() + ";cpu=0x50654");
    std::promise<bool> paused;
    std::promise<void> release;
    g_paused = &paused;
    g_release = &release;
    std::thread loader([&] {
        failing_allocator::pause_at_allocation(total - 1, hold_the_load);
        failing_allocator::counted([&] { return core.exists(arg.c_str(), "INST_RETIRED.ANY_P"); });
        if (failing_allocator::allocations() < total - 1) {
            paused.set_value(false);  // the load ended before the allocation counted on
        }
        failing_allocator::disarm();
    });
    if (!paused.get_future().get()) {
        release.set_value();
        loader.join();
        FAIL() << "the load was not held";
    }
    // The installed catalogue again, through an argument spelt anew, which
    // is resolved under the cache's lock.
    const auto other = wide("cpu=329300");
    auto asked = std::async(std::launch::async, [&] { return core.exists(other.c_str(), "INST_RETIRED.ANY"); });
    const bool answered = asked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    loader.join();
    EXPECT_TRUE(answered) << "the call waited for another folder's load";
    EXPECT_EQ(asked.get(), STATUS_OK);
}

}  // namespace
