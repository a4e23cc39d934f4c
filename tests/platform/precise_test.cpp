// Precise sampling as the files allow it, and the scheduling entry point,
// through the plug-ins on the real event files: what the set-up keeps of a
// record, what it writes on the standard error stream, and the perf line
// derived from what it kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_event.h"
#include "fields.h"
#include "orzu_plugin.h"
#include "platform_test_util.h"
#include "stderr_capture.h"
#include "wide.h"

using namespace platform_test;

namespace {

// Joins the two settings the plug-ins read into one wide string, so kSkx gives
// "catalogue=<root>;cpu=0x50654". It returns by value, and callers keep the result in a named
// variable because they pass its c_str() on to the plug-in.
WideString argument_for(const char* cpu) { return wide("catalogue=" + catalogue_root() + ";cpu=" + cpu); }

// One row of the table below. Rows are filled by position, and precise and pdir share a type, so
// swapping those two would still compile and quietly change what is expected.
struct PreciseCase {
    const char* cpu;
    const char* specification;
    uint8_t precise;      // the kept record's
    uint8_t pdir;         // the kept record's
    // Differs from the input even when a modifier is honoured:
    // "MEM_INST_RETIRED.ALL_LOADS:precise=yes:pdir" comes back without precise=yes although
    // precise stays kYes, and usr=yes is absent too. A pdir that was kept does appear.
    const char* rebuilt;  // the kept record's rebuilt specification
    // Compared with the whole captured text, newline included; an empty string demands that the
    // set-up wrote nothing.
    const char* lines;    // on the standard error stream
    // The p modifiers follow the kept fields: none when neither is kept, "pp" for precise alone,
    // "ppp" once pdir is kept, even where precise is kNone as in the icelake row.
    const char* perf;     // the perf line of what was kept
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PreciseCase; a failing row is then named by processor and event.
void PrintTo(const PreciseCase& c, std::ostream* os) { *os << c.cpu << " " << c.specification; }

class Precise : public WithPlugins<PreciseCase> {};

TEST_P(Precise, TheSetUpKeepsWhatTheFilesAllow) {
    const PreciseCase& c = GetParam();
    const WideString arg = argument_for(c.cpu);
    // The parser takes a non-const buffer, so the literal is copied into a string it may write to.
    std::string text = c.specification;
    DRV_EVENT record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(drv_event_parse(&record, text.data()), STATUS_OK);
    const Plugin& core = (*plugins_)[0];
    std::string lines;
    {
        // The capture lives for this block alone and starts after parsing, so lines holds just
        // what set_up wrote. The text has to be read before the block ends.
        StderrCapture capture;
        ASSERT_EQ(core.set_up(2, arg.c_str(), &record, 1, nullptr), 0);
        lines = capture.text();
    }
    // The caller's strings go before the kept record is read, so the checks below need a kept
    // record that does not lean on them.
    drv_event_release_strings(&record);
    EXPECT_EQ(lines, c.lines);
    DRV_EVENT kept;
    ASSERT_EQ(core.last_record(0, &kept), 0);
    EXPECT_EQ(kept.run_info, EVDB_RUN_ENCODED);
    EXPECT_EQ(kept.precise, c.precise);
    EXPECT_EQ(kept.pdir, c.pdir);
    EXPECT_STREQ(kept.spec_string, c.rebuilt);
    ORZU_RAW_CONFIG raw;
    ASSERT_EQ(core.raw(0, &raw), 0);
    // Asked twice: a null buffer yields the number of terms, then a vector of that size is filled.
    unsigned int count = 0;
    ASSERT_EQ(core.raw_terms(0, nullptr, &count), 0);
    std::vector<ORZU_RAW_TERM> terms(count);
    ASSERT_EQ(core.raw_terms(0, terms.data(), &count), 0);
    EXPECT_EQ(orzu::tool::perf_event(raw, terms, &kept).text, c.perf);
}

constexpr const char* kSkx = "0x50654";
constexpr const char* kIcl = "0x706E5";
constexpr const char* kZen3 = "0xA00F11";
constexpr uint8_t kYes = DRV_TRI_YES;
// The state of a precise= that was never written, not an explicit no. A request that is left out
// is expected to end up here as well.
constexpr uint8_t kNone = DRV_TRI_NOT_GIVEN;

// The files: L1D.REPLACEMENT and UNC_CHA_CLOCKTICKS give no PEBS;
// skylakex's INST_RETIRED.PREC_DIST gives "PEBS": "2" on counter 1, its
// precise-distribution counter; icelake's gives "PEBS": "1" on fixed
// counter 0, its precise-distribution counter there; AMD's give no PEBS.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Files, Precise,
    ::testing::Values(
        PreciseCase{kSkx, "L1D.REPLACEMENT:precise=yes", kNone, 0, "L1D.REPLACEMENT",
                    "evdb: L1D.REPLACEMENT:precise=yes: the event has no precise sampling (PEBS); precise= left out\n",
                    "cpu/event=0x51,umask=1,period=2000003/"},
        PreciseCase{kSkx, "UNC_CHA_CLOCKTICKS:precise=yes", kNone, 0, "UNC_CHA_CLOCKTICKS",
                    "evdb: UNC_CHA_CLOCKTICKS:precise=yes: the event has no precise sampling (PEBS); precise= left "
                    "out\n",
                    "uncore_cha/event=0/"},
        PreciseCase{kSkx, "INST_RETIRED.PREC_DIST", kYes, 0, "INST_RETIRED.PREC_DIST",
                    "evdb: INST_RETIRED.PREC_DIST: the event counts only precisely (PEBS 2); sampled with "
                    "precise=yes\n",
                    "cpu/event=0xc0,umask=1,period=2000003/pp"},
        PreciseCase{kSkx, "INST_RETIRED.PREC_DIST:pdir", kYes, 1, "INST_RETIRED.PREC_DIST:pdir",
                    "evdb: INST_RETIRED.PREC_DIST: the event counts only precisely (PEBS 2); sampled with "
                    "precise=yes\n",
                    "cpu/event=0xc0,umask=1,period=2000003/ppp"},
        PreciseCase{kSkx, "L1D.REPLACEMENT:pdir:usr=yes", kNone, 0, "L1D.REPLACEMENT",
                    "evdb: L1D.REPLACEMENT:pdir: no counter of the event has precise distribution; pdir left out\n",
                    "cpu/event=0x51,umask=1,period=2000003/u"},
        PreciseCase{kSkx, "MEM_INST_RETIRED.ALL_LOADS:precise=yes:pdir", kYes, 0, "MEM_INST_RETIRED.ALL_LOADS",
                    "evdb: MEM_INST_RETIRED.ALL_LOADS:pdir: no counter of the event has precise distribution; pdir "
                    "left out\n",
                    "cpu/event=0xd0,umask=0x81,period=2000003/pp"},
        PreciseCase{kIcl, "INST_RETIRED.PREC_DIST:pdir", kNone, 1, "INST_RETIRED.PREC_DIST:pdir", "",
                    "cpu/event=0,umask=1,period=2000003/ppp"},
        PreciseCase{kZen3, "ex_ret_instr:precise=yes", kNone, 0, "ex_ret_instr",
                    "evdb: ex_ret_instr:precise=yes: the event has no precise sampling (PEBS); precise= left out\n",
                    "cpu/event=0xc0/"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });
// clang-format on

// The scheduling entry point on records as the parser makes them: the
// off-core value is the one the record encodes, pdir takes the
// precise-distribution counter alone.
struct ScheduleCase {
    // Shown by SCOPED_TRACE with any failure inside the row.
    const char* label;
    const char* cpu;
    uint32_t flags;
    std::vector<const char*> specifications;
    // Runs parallel to specifications and is indexed by the same i, so both lists need the same
    // length.
    std::vector<const char*> placed;  // "G:COUNTER" or "-:REASON"
    uint32_t groups;
    // Needs one group and every event placed: two groups make it false, and so does the row whose
    // single group leaves two events with a reason.
    bool fits;
};

class ScheduleEntry : public WithPlugins<int> {};

// Puts a placement into the table's short form: group 0 on counter 4 reads "0:4", and group 1 on
// ORZU_SCHEDULE_FIXED + 0 reads "1:Fixed counter 0". The reason is read only when there is no
// group.
std::string placed(const ORZU_SCHEDULED_EVENT& e) {
    if (e.group == ORZU_SCHEDULE_NO_GROUP) {
        return std::string("-:") + e.reason;
    }
    // Fixed counters share one number range with the general ones, starting at
    // ORZU_SCHEDULE_FIXED, which is subtracted to get the counter's own index.
    const bool fixed = e.counter >= ORZU_SCHEDULE_FIXED;
    return std::to_string(e.group) + ":" + (fixed ? "Fixed counter " : "") +
           std::to_string(fixed ? e.counter - ORZU_SCHEDULE_FIXED : e.counter);
}

// In the first row the event's own off-core value is 0x10001, so the three records carry three
// different values. Two registers can hold two of them, and the third event moves to group 1,
// where counter 0 is free again.
TEST_F(ScheduleEntry, RecordsAreScheduledAsTheirSetUpWouldProgramThem) {
    // clang-format off
    const ScheduleCase cases[] = {
        {"one off-core value given three ways: two registers hold it twice over", kSkx, 0,
         {"OFFCORE_RESPONSE.DEMAND_DATA_RD.ANY_RESPONSE", "OFFCORE_RESPONSE.DEMAND_DATA_RD.ANY_RESPONSE:ocr_msr_val=0x20001",
          "OFFCORE_RESPONSE.DEMAND_DATA_RD.ANY_RESPONSE:ocr_msr_val=0x40001"},
         {"0:0", "0:1", "1:0"}, 2, false},
        {"pdir on skylakex: counter 1 alone", kSkx, 0,
         {"INST_RETIRED.PREC_DIST:pdir", "INST_RETIRED.PREC_DIST:pdir"}, {"0:1", "1:1"}, 2, false},
        {"pdir on icelake: fixed counter 0 alone; instructions also on a general counter", kIcl,
         ORZU_SCHEDULE_NMI_WATCHDOG, {"INST_RETIRED.PREC_DIST:pdir", "INST_RETIRED.PREC_DIST:pdir", "INST_RETIRED.ANY"},
         {"0:Fixed counter 0", "1:Fixed counter 0", "0:0"}, 2, false},
        {"pdir refused elsewhere asks for nothing", kSkx, 0,
         {"L1D.REPLACEMENT:pdir", "NO_SUCH.EVENT", "L1D.REPLACEMENT:cmask=256"},
         {"0:0", "-:no such event in the processor's catalogue", "-:its register set-up failed"}, 1, false},
        {"SMT off: eight counters", kSkx, ORZU_SCHEDULE_SMT_OFF,
         {"L1D.REPLACEMENT", "L1D.REPLACEMENT", "L1D.REPLACEMENT", "L1D.REPLACEMENT", "L1D.REPLACEMENT"},
         {"0:0", "0:1", "0:2", "0:3", "0:4"}, 1, true},
    };
    // clang-format on
    const Plugin& core = (*plugins_)[0];
    ASSERT_NE(core.schedule, nullptr);
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.label);
        const WideString arg = argument_for(c.cpu);
        // Writable copies for the parser, all made before the first parse so that no buffer moves
        // while the records are in use.
        std::vector<std::string> texts(c.specifications.begin(), c.specifications.end());
        std::vector<DRV_EVENT> records(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            std::memset(&records[i], 0, sizeof records[i]);
            ASSERT_EQ(drv_event_parse(&records[i], texts[i].data()), STATUS_OK);
        }
        // Zeroed, so gp_counters stays 0, which sets no cap: the SMT off row still uses counters 0
        // to 4.
        ORZU_SCHEDULE_ENVIRONMENT env{};
        env.flags = c.flags;
        ORZU_SCHEDULE* plan = nullptr;
        // Succeeds even when some events cannot be placed; those are reported one by one in the
        // plan.
        ASSERT_EQ(core.schedule(arg.c_str(), records.data(), static_cast<unsigned>(records.size()), &env, &plan), 0);
        ASSERT_NE(plan, nullptr);
        // The plan has an entry for each record in the caller's order, unplaced ones included; the
        // loop below indexes it on that basis.
        ASSERT_EQ(plan->count, records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(placed(plan->events[i]), c.placed[i]) << c.specifications[i];
            // The caller's record is left as it was.
            EXPECT_STREQ(records[i].spec_string, c.specifications[i]);
            // Released only after spec_string has been compared.
            drv_event_release_strings(&records[i]);
        }
        EXPECT_EQ(plan->groups, c.groups);
        EXPECT_EQ(plan->fits, c.fits ? 1u : 0u);
        std::free(plan);
    }
}

TEST_F(ScheduleEntry, AnswersWhatEachEventMayUse) {
    const WideString arg = argument_for(kSkx);
    std::string text = "OFFCORE_RESPONSE.DEMAND_DATA_RD.ANY_RESPONSE";
    DRV_EVENT record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(drv_event_parse(&record, text.data()), STATUS_OK);
    ORZU_SCHEDULE_ENVIRONMENT env{};
    // Caps the general counters at three, so the mask 0xF for counters 0 to 3 shrinks to 0x7.
    env.gp_counters = 3;
    ORZU_SCHEDULE* plan = nullptr;
    ASSERT_EQ((*plugins_)[0].schedule(arg.c_str(), &record, 1, &env, &plan), 0);
    drv_event_release_strings(&record);
    // Points into the plan, so it must not be used once the plan is freed.
    const ORZU_SCHEDULED_EVENT& e = plan->events[0];
    EXPECT_STREQ(e.pmu, "cpu");
    EXPECT_EQ(e.general, 0x7u);  // "0,1,2,3" within the cap of 3
    EXPECT_EQ(e.fixed, 0u);
    // msrs lists both registers the event could use, while msr is the one it was given; a lone
    // event takes the first.
    EXPECT_EQ(e.msrs[0], 0x1A6u);
    EXPECT_EQ(e.msrs[1], 0x1A7u);
    EXPECT_EQ(e.msr, 0x1A6u);
    EXPECT_EQ(e.msr_value, 0x10001u);
    EXPECT_EQ(plan->fits, 1u);
    std::free(plan);

    // A null record list with a count of 1, a null environment and a null place for the plan are
    // each refused with an error code.
    EXPECT_EQ((*plugins_)[0].schedule(arg.c_str(), nullptr, 1, &env, &plan), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ((*plugins_)[0].schedule(arg.c_str(), &record, 1, nullptr, &plan), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ((*plugins_)[0].schedule(arg.c_str(), &record, 1, &env, nullptr), STATUS_INVALID_ARGUMENT);
    plan = nullptr;
    // With a count of 0 the null record list is accepted. The result is still an allocated plan,
    // which is empty, counts as fitting and has to be freed.
    ASSERT_EQ((*plugins_)[0].schedule(arg.c_str(), nullptr, 0, &env, &plan), 0);
    EXPECT_EQ(plan->count, 0u);
    EXPECT_EQ(plan->fits, 1u);
    std::free(plan);
}

}  // namespace
