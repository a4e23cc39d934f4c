// Allocation failures through the module's allocation seam: the parser
// answers STATUS_NO_MEMORY for its own allocations and leaves nothing
// allocated; a handler that cannot copy its value drops the token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "drv_event.h"
#include "drv_event_internal.h"
#include "orzu.h"
#include "parse_check.h"

using drv_test::check_parse;
using drv_test::kNameUntouched;
using drv_test::Storage;

namespace {

// Fails the allocation numbered fail_at (from 1) and counts the rest.
struct Counter {
    int fail_at = 0;
    int calls = 0;
    int live = 0;
};
Counter counter;

void* counting_alloc(size_t size) {
    if (++counter.calls == counter.fail_at) {
        return nullptr;
    }
    ++counter.live;
    return std::malloc(size);
}

void counting_free(void* p) {
    if (p != nullptr) {
        --counter.live;
    }
    std::free(p);
}

class AllocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        counter = Counter{};
        orzu::drv::alloc_fn = counting_alloc;
        orzu::drv::free_fn = counting_free;
    }
    void TearDown() override {
        orzu::drv::alloc_fn = std::malloc;
        orzu::drv::free_fn = std::free;
    }
};

struct FailureCase {
    int fail_at;
    long name_at;
    drv_test::Fields fields;
    int status;
    const char* spec_string;
    const char* request;
    const char* response;
};

// Allocations in order: 1 rebuilt buffer, 2 copy of tid=3, 3 copy of
// request=ab, 4 request value, 5 copy of response=cd, 6 response value,
// 7 copy of umask=1, 8 spec_string.
constexpr char kSpec[] = "EV:tid=3:request=ab:response=cd:umask=1";
const FailureCase kFailures[] = {
    {1, kNameUntouched, nullptr, STATUS_NO_MEMORY, nullptr, nullptr, nullptr},
    {2, 0, nullptr, STATUS_NO_MEMORY, nullptr, nullptr, nullptr},
    {3, 0, FIELDS(r.tid = 3), STATUS_NO_MEMORY, nullptr, nullptr, nullptr},
    {4, 0, FIELDS(r.tid = 3; r.umask = 1), STATUS_OK, "EV:tid=3:response=CD:umask=1", nullptr, "CD"},
    {5, 0, FIELDS(r.tid = 3), STATUS_NO_MEMORY, nullptr, nullptr, nullptr},
    {6, 0, FIELDS(r.tid = 3; r.umask = 1), STATUS_OK, "EV:request=AB:umask=1", "AB", nullptr},
    {7, 0, FIELDS(r.tid = 3), STATUS_NO_MEMORY, nullptr, nullptr, nullptr},
    {8, 0, FIELDS(r.tid = 3; r.umask = 1), STATUS_NO_MEMORY, nullptr, nullptr, nullptr},
    {9, 0, FIELDS(r.tid = 3; r.umask = 1), STATUS_OK, "EV:request=AB:response=CD:umask=1", "AB", "CD"},
};

TEST_F(AllocationTest, EachFailingAllocationLeavesNothingBehind) {
    for (Storage storage : {Storage::kSetUp, Storage::kScratch}) {
        for (const FailureCase& c : kFailures) {
            SCOPED_TRACE("failing allocation " + std::to_string(c.fail_at) +
                         (storage == Storage::kSetUp ? " in set-up storage" : " in scratch storage"));
            counter = Counter{c.fail_at, 0, 0};
            check_parse(kSpec, storage,
                        {c.status, c.name_at, c.fields, c.spec_string, c.request, c.response, ""});
            EXPECT_EQ(counter.calls, c.status == STATUS_NO_MEMORY ? c.fail_at : 8);
            EXPECT_EQ(counter.live, 0);
        }
    }
}

// A request replaced later in the same parse is released; what the record
// held on entry never is.
TEST_F(AllocationTest, RepeatedRequestReleasesOnlyItsOwnEarlierCopy) {
    DRV_EVENT record = drv_test::initial_record(Storage::kScratch);
    char spec[] = "EV:request=a:response=b:request=c:response=d:request=e";
    ASSERT_EQ(drv_event_parse(&record, spec), STATUS_OK);
    EXPECT_STREQ(record.request, "E");
    EXPECT_STREQ(record.response, "D");
    EXPECT_STREQ(record.spec_string, "EV:request=E");
    EXPECT_EQ(counter.live, 3);
    drv_event_release_strings(&record);
    EXPECT_EQ(counter.live, 0);
}

TEST_F(AllocationTest, HandlerWithoutMemoryKeepsFieldAndDropsToken) {
    DRV_EVENT record = drv_test::initial_record(Storage::kScratch);
    const DRV_EVENT initial = record;
    char name[] = "EV";
    record.event_name = name;
    char rebuilt[32] = "EV:tid=3";
    int unhandled = 1;
    int drop = 0;
    counter.fail_at = 1;
    drv_event_filter_modifier(&record, name, "response=x", &unhandled, &drop, rebuilt, sizeof rebuilt);
    EXPECT_EQ(record.response, initial.response);
    EXPECT_EQ(unhandled, 0);
    EXPECT_EQ(drop, 1);
    EXPECT_STREQ(rebuilt, "EV:tid=3");
    EXPECT_EQ(counter.live, 0);
}

}  // namespace
