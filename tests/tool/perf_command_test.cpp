// The perf stat line of an expansion: its counter groups in order, weak
// groups in braces, the events on their own bare, quoted for the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "perf_command.h"

namespace orzu::tool {
namespace {

// Builds an expansion by hand, from event spellings and groups of indices into them, so that the
// tests can compare the perf text made from it with exact strings. The vectors own what x points
// at, so x is good only while its Built lives, and a copy's x would still point into the source.
struct Built {
    std::vector<ORZU_METRIC_EVENT> events;
    std::vector<std::vector<uint32_t>> members;
    std::vector<ORZU_METRIC_COUNTER_GROUP> groups;
    ORZU_METRIC_EXPANSION x{};

    Built(std::vector<const char*> perf, std::vector<std::pair<std::vector<uint32_t>, bool>> shape) {
        for (const char* p : perf) {
            events.push_back(ORZU_METRIC_EVENT{p, "cpu", "", p, ORZU_METRIC_SOURCE_CATALOGUE, 0});
        }
        for (auto& [indices, grouped] : shape) {
            members.push_back(indices);
        }
        // Each group borrows the index array of members[g], so members must stay unchanged from
        // here on.
        for (size_t g = 0; g < shape.size(); ++g) {
            groups.push_back(ORZU_METRIC_COUNTER_GROUP{
                "cpu", members[g].data(), static_cast<uint32_t>(members[g].size()), shape[g].second ? 1u : 0u});
        }
        // Taken after the last push_back, as growth may move the arrays and leave these pointers
        // dangling.
        x.events = events.data();
        x.event_count = static_cast<uint32_t>(events.size());
        x.counter_groups = groups.data();
        x.counter_group_count = static_cast<uint32_t>(groups.size());
    }
};

TEST(PerfCommand, GroupsAndScopesAsPerfTakesThem) {
    // Groups set the order, not events: {2} comes first, so msr/tsc/ leads although it is third in
    // the list.
    const Built b({"cpu/A/", "cpu/B,cmask=1/u", "msr/tsc/", "duration_time"},
                  {{{2}, false}, {{0, 1}, true}, {{3}, false}});
    EXPECT_EQ(perf_events(b.x), "msr/tsc/,{cpu/A/,cpu/B,cmask=1/u}:W,duration_time");
    EXPECT_EQ(perf_stat_line(b.x, PerfScope::kCommand),
              "perf stat -e 'msr/tsc/,{cpu/A/,cpu/B,cmask=1/u}:W,duration_time'");
    EXPECT_EQ(perf_stat_line(b.x, PerfScope::kSystemWide),
              "perf stat -a -e 'msr/tsc/,{cpu/A/,cpu/B,cmask=1/u}:W,duration_time'");
    EXPECT_EQ(perf_stat_line(b.x, PerfScope::kPerThread),
              "perf stat --per-thread -e 'msr/tsc/,{cpu/A/,cpu/B,cmask=1/u}:W,duration_time'");
    // Inside single quotes the shell needs '\'' for a quote: close, escaped quote, reopen. A
    // flagged group of one still gets braces.
    const Built quote({"cpu/it's/"}, {{{0}, true}});
    EXPECT_EQ(perf_stat_line(quote.x, PerfScope::kCommand), "perf stat -e '{cpu/it'\\''s/}:W'");
    const Built none({}, {});
    EXPECT_EQ(perf_events(none.x), "");
}

}  // namespace
}  // namespace orzu::tool
