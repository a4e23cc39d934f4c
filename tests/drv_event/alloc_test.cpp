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

// A specification this short keeps the parser's temporaries on the stack,
// so the allocations in order are: 1 request value, 2 response value,
// 3 spec_string.
constexpr char kSpec[] = "EV:tid=3:request=ab:response=cd:umask=1";
constexpr int kAllocations = 3;
const FailureCase kFailures[] = {
    {1, 0, FIELDS(r.tid = 3; r.umask = 1), STATUS_OK, "EV:tid=3:response=CD:umask=1", nullptr, "CD"},
    {2, 0, FIELDS(r.tid = 3; r.umask = 1), STATUS_OK, "EV:request=AB:umask=1", "AB", nullptr},
    {3, 0, FIELDS(r.tid = 3; r.umask = 1), STATUS_NO_MEMORY, nullptr, nullptr, nullptr},
    {4, 0, FIELDS(r.tid = 3; r.umask = 1), STATUS_OK, "EV:request=AB:response=CD:umask=1", "AB", "CD"},
};

TEST_F(AllocationTest, EachFailingAllocationLeavesNothingBehind) {
    for (Storage storage : {Storage::kSetUp, Storage::kScratch}) {
        for (const FailureCase& c : kFailures) {
            SCOPED_TRACE("failing allocation " + std::to_string(c.fail_at) +
                         (storage == Storage::kSetUp ? " in set-up storage" : " in scratch storage"));
            counter = Counter{c.fail_at, 0, 0};
            check_parse(kSpec, storage, {c.status, c.name_at, c.fields, c.spec_string, c.request, c.response, ""});
            EXPECT_EQ(counter.calls, c.status == STATUS_NO_MEMORY ? c.fail_at : kAllocations);
            EXPECT_EQ(counter.live, 0);
        }
    }
}

// A specification too long for the stack takes one scratch block first:
// 1 scratch, 2 request value, 3 response value, 4 spec_string.
TEST_F(AllocationTest, LongSpecificationFailsCleanlyAtEachAllocation) {
    std::string cmasks;
    while (2 * (sizeof kSpec + cmasks.size()) <= orzu::drv::kScratchOnStack) {
        cmasks += ":cmask=2";
    }
    const std::string spec = kSpec + cmasks;
    const std::string without_request = "EV:tid=3:response=CD:umask=1" + cmasks;
    const std::string without_response = "EV:request=AB:umask=1" + cmasks;
    const std::string complete = "EV:request=AB:response=CD:umask=1" + cmasks;
    const drv_test::Fields fields = FIELDS(r.tid = 3; r.umask = 1; r.cmask = 2);
    const FailureCase failures[] = {
        {1, kNameUntouched, nullptr, STATUS_NO_MEMORY, nullptr, nullptr, nullptr},
        {2, 0, fields, STATUS_OK, without_request.c_str(), nullptr, "CD"},
        {3, 0, fields, STATUS_OK, without_response.c_str(), "AB", nullptr},
        {4, 0, fields, STATUS_NO_MEMORY, nullptr, nullptr, nullptr},
        {5, 0, fields, STATUS_OK, complete.c_str(), "AB", "CD"},
    };
    for (const FailureCase& c : failures) {
        SCOPED_TRACE("failing allocation " + std::to_string(c.fail_at));
        counter = Counter{c.fail_at, 0, 0};
        check_parse(spec, Storage::kScratch, {c.status, c.name_at, c.fields, c.spec_string, c.request, c.response, ""});
        EXPECT_EQ(counter.calls, c.status == STATUS_NO_MEMORY ? c.fail_at : 4);
        EXPECT_EQ(counter.live, 0);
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
