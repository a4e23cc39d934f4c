// The tool's metric commands run as a subprocess on the real plug-ins and
// the extracted event files: lists, what a metric needs, values computed
// from a counts file, and the errors of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

namespace {

using nlohmann::json;

constexpr const char* kSkx = "0x50654";

// One run of the tool with what its two streams must and must not contain. The parts are looked
// for one by one, anywhere in the stream, so their order in the table says nothing about the order
// in the output. Where a position matters the part itself has it: a leading "\n" ties it to the
// start of a line, and runs of spaces tie it to a column.
struct MetricToolCase {
    const char* name;
    std::vector<std::string> args;  // "@counts": the counts file of the case
    // Must not be null when the arguments have "@counts", because run() writes it to the file. The
    // text may be a JSON object, perf's JSON lines or its comma-separated lines. In
    // PerfDurationTime the reads of two instances, 250000000 each, and 500000000 writes make
    // 1000000000 transfers in 2 seconds; at 64 bytes each that is 32 in units of 1000000000 bytes
    // per second.
    const char* counts;             // its text; null for none
    // In this table 0 goes with a full answer, 1 with a request that could not be met, such as an
    // unknown name or a missing count, and 2 with a command line that is itself wrong, such as a
    // missing NAME or two options that exclude each other.
    int exit_status;
    std::vector<const char*> out;  // each a part of the standard output
    std::vector<const char*> err;  // each a part of the standard error stream
    // The two lists of absent parts have defaults, so most cases can end after the standard error
    // parts.
    std::vector<const char*> out_absent = {};
    std::vector<const char*> err_absent = {};

    friend std::ostream& operator<<(std::ostream& os, const MetricToolCase& c) { return os << c.name; }
};

// The metric is the retired slots over tma_info_thread_slots, which is 4000 for these 1000 clocks,
// so 2000 gives 0.5. That is not over the first limit of the threshold, 0.7, and the second half
// needs counts that are not here; ThresholdUnder adds them to get a verdict.
constexpr const char* kRetiringCounts =
    R"({"counts": {"UOPS_RETIRED.RETIRE_SLOTS": 2000, "CPU_CLK_UNHALTED.THREAD": 1000},
        "constants": {"#smt_on": 0, "#core_wide": 1}})";

// clang-format off
const MetricToolCase kCases[] = {
    {"ListOfAGroup", {"metrics", "--cpu", kSkx, "--group", "topdownl1"}, nullptr, 0,
     {"METRIC", "tma_retiring ", "tma_backend_bound ", "BvUW;TmaL1;TopdownL1;tma_L1_group"}, {},
     {"tma_info_thread_ipc"}},
    {"ListByPattern", {"metrics", "--cpu", kSkx, "TMA_INFO_THREAD_*"}, nullptr, 0,
     {"tma_info_thread_ipc ", "Instructions Per Cycle"}, {}, {"tma_retiring"}},
    {"ListLong", {"metrics", "--cpu", kSkx, "tma_retiring", "--long"}, nullptr, 0,
     {"\n    This category represents"}, {}},
    {"NoSuchGroup", {"metrics", "--cpu", kSkx, "--group", "NoSuchGroup"}, nullptr, 1, {}, {"no metric group NoSuchGroup"}},
    {"NoMatch", {"metrics", "--cpu", kSkx, "zzz_none"}, nullptr, 1, {}, {"no metric matches zzz_none"}, {"METRIC"}},
    // Groups longer than their column end in "...", the briefs stay aligned.
    {"ListLongGroupsCut", {"metrics", "--cpu", kSkx, "tma_alu_op_utilization"}, nullptr, 0,
     {"TopdownL5;tma_L5_group...  "}, {}, {"tma_ports_utilized_3m_group"}},
    {"GroupsListed", {"metrics", "--cpu", kSkx, "--groups"}, nullptr, 0,
     {"GROUP ", "\nTopdownL1 ", "Metrics for top-down breakdown at level 1"}, {}, {"\ntma_retiring "}},
    {"GroupsByPattern", {"metrics", "--cpu", kSkx, "--groups", "topdownl*"}, nullptr, 0, {"\nTopdownL2 "}, {},
     {"\nBackend "}},
    {"GroupMisspelt", {"metrics", "--cpu", kSkx, "--group", "TopdwnL1"}, nullptr, 1, {},
     {"no metric group TopdwnL1 (did you mean TopdownL1?)"}},
    {"HybridListShowsPmu", {"metrics", "--cpu", "alderlake", "tma_retiring"}, nullptr, 0,
     {"PMU ", "tma_retiring           cpu_atom ", "cpu_core/tma_retiring  cpu_core "}, {}},
    {"Shown", {"metric", "--cpu", kSkx, "tma_dtlb_load"}, nullptr, 0,
     {"  expression  min(9 * cpu@DTLB_LOAD_MISSES.STLB_HIT\\,cmask\\=1@", "  unit        100%",
      "cpu@DTLB_LOAD_MISSES.STLB_HIT,cmask=1@  DTLB_LOAD_MISSES.STLB_HIT:cmask=1", "  metrics     tma_info_thread_clks\n",
      "  grouping    one group"}, {}},
    {"ValueScaled", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "@counts"}, kRetiringCounts, 0,
     {"  value       0.5 (50 %)"}, {}},
    {"MissingCount", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "@counts"},
     R"({"counts": {"UOPS_RETIRED.RETIRE_SLOTS": 2000}, "constants": {"#smt_on": 0, "#core_wide": 1}})", 1,
     {"  value       tma_retiring needs CPU_CLK_UNHALTED.THREAD"}, {"tma_retiring needs CPU_CLK_UNHALTED.THREAD"}},
    {"UnknownMetric", {"metric", "--cpu", kSkx, "tma_retirin"}, nullptr, 1, {}, {"no metric or metric group tma_retirin (did you mean tma_retiring?)"}},
    {"CountsNotJson", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "@counts"}, "{counts", 1, {},
     {"is not a JSON object"}},
    {"CountNotANumber", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "@counts"}, R"({"counts": {"A": "1"}})", 1,
     {}, {"counts A is not a number"}},
    {"CountsFileMissing", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "no-such-counts.json"}, nullptr, 1, {},
     {"--counts: cannot read no-such-counts.json"}},
    {"NameRequired", {"metric", "--cpu", kSkx}, nullptr, 2, {}, {"NAME is required"}},
    // The perf stat line: with SMT on and every CPU counted (#core_wide),
    // four events that fit Skylake-SP's four general counters and a fixed one.
    {"PerfLine", {"metric", "--cpu", kSkx, "tma_bad_speculation", "--perf", "--smt", "on", "--system-wide"}, nullptr, 0,
     {"  perf        perf stat -a -e '{cpu/UOPS_ISSUED.ANY/,cpu/UOPS_RETIRED.RETIRE_SLOTS/,"
      "cpu/INT_MISC.RECOVERY_CYCLES_ANY/,cpu/CPU_CLK_UNHALTED.THREAD_ANY/}:W'\n"}, {}},
    {"PerfLinePerThread", {"metric", "--cpu", kSkx, "tma_bad_speculation", "--perf", "--smt", "on", "--per-thread"},
     nullptr, 0, {"perf stat --per-thread -e '{", "cpu/CPU_CLK_UNHALTED.ONE_THREAD_ACTIVE/}:W,{cpu/CPU_CLK_UNHALTED.REF_XCLK/}:W'"},
     {}},
    {"PerfScopesExclude", {"metric", "--cpu", kSkx, "tma_retiring", "--system-wide", "--per-thread"}, nullptr, 2, {},
     {"excludes"}},
    {"PerfToolEventsOutside", {"metric", "--cpu", kSkx, "tma_info_system_dram_bw_use", "--perf"}, nullptr, 0,
     {"perf stat -e '{uncore_imc/UNC_M_CAS_COUNT.RD/,uncore_imc/UNC_M_CAS_COUNT.WR/}:W,duration_time'"}, {}},
    // The NMI watchdog ungroups a NO_GROUP_EVENTS_NMI metric.
    {"NmiWatchdog", {"metric", "--cpu", kSkx, "tma_dtlb_load", "--nmi-watchdog", "on"}, nullptr, 0,
     {"  grouping    not grouped"}, {}},
    {"NmiWatchdogOff", {"metric", "--cpu", kSkx, "tma_dtlb_load", "--nmi-watchdog", "off"}, nullptr, 0,
     {"  grouping    one group"}, {}},
    // A group stands for its metrics, grouped as the group asks.
    {"GroupExpands", {"metric", "--cpu", kSkx, "topdownl1", "--perf"}, nullptr, 0,
     {"group topdownl1\n  perf  perf stat -e '", "\ntma_backend_bound\n", "\ntma_retiring\n", "  grouping    not grouped"},
     {}, {"  perf        "}},
    {"GroupSuggested", {"metric", "--cpu", kSkx, "TopdwnL1"}, nullptr, 1, {},
     {"no metric or metric group TopdwnL1 (did you mean TopdownL1?)"}},
    // A hybrid part's bare name: each core type's metric, with its PMU.
    {"HybridBareName", {"metric", "--cpu", "alderlake", "tma_retiring"}, nullptr, 0,
     {"tma_retiring\n  pmu         cpu_atom", "cpu_core/tma_retiring\n  pmu         cpu_core"}, {}},
    {"HybridNameOfItsPmu", {"metric", "--cpu", "alderlake", "cpu_core/tma_retiring"}, nullptr, 0,
     {"cpu_core/tma_retiring\n  pmu         cpu_core"}, {}, {"cpu_atom"}},
    // perf's output as counts, its spellings mapped back.
    {"PerfJsonCounts", {"metric", "--cpu", kSkx, "tma_retiring", "--smt", "off", "--system-wide", "--counts", "@counts"},
     "{\"counter-value\" : \"2000.000000\", \"unit\" : \"\", \"event\" : \"cpu/UOPS_RETIRED.RETIRE_SLOTS/\"}\n"
     "{\"counter-value\" : \"1000\", \"event\" : \"cpu/CPU_CLK_UNHALTED.THREAD/\"}\n", 0,
     {"  value       0.5 (50 %)"}, {}},
    {"PerfCsvCounts", {"metric", "--cpu", kSkx, "tma_retiring", "--smt", "off", "--system-wide", "--counts", "@counts"},
     "# started\n2000,,uops_retired.retire_slots,100,100.00,,\n1000,,CPU_CLK_UNHALTED.THREAD,100,100.00,,\n", 0,
     {"  value       0.5 (50 %)"}, {}},
    {"PerfNotCounted", {"metric", "--cpu", kSkx, "tma_retiring", "--smt", "off", "--system-wide", "--counts", "@counts"},
     "2000,,cpu/UOPS_RETIRED.RETIRE_SLOTS/,100,100.00,,\n<not counted>,,cpu/CPU_CLK_UNHALTED.THREAD/,0,0.00,,\n", 1, {},
     {"tma_retiring cannot be computed: cpu/CPU_CLK_UNHALTED.THREAD/ <not counted>"}},
    // duration_time in perf's nanoseconds; the PMU's instances summed.
    {"PerfDurationTime", {"metric", "--cpu", kSkx, "tma_info_system_dram_bw_use", "--counts", "@counts"},
     "250000000,,uncore_imc_0/UNC_M_CAS_COUNT.RD/,100,100.00,,\n250000000,,uncore_imc_1/UNC_M_CAS_COUNT.RD/,100,100.00,,\n"
     "500000000,,uncore_imc/UNC_M_CAS_COUNT.WR/,100,100.00,,\n2000000000,ns,duration_time,100,100.00,,\n", 0,
     {"  value       32\n"}, {}},
    {"UnusedCountWarned", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "@counts"},
     R"({"counts": {"UOPS_RETIRED.RETIRE_SLOTS": 2000, "CPU_CLK_UNHALTED.THREAD": 1000, "FOO": 1},
         "constants": {"#smt_on": 0, "#core_wide": 1}})", 0,
     {"  value       0.5 (50 %)"}, {"warning: --counts: FOO is not an event of the metrics asked for"}},
    {"PerfCountsMalformed", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "@counts"},
     "2000,,cycles,100,100.00,,\nrubbish\n", 1, {}, {": line 2 is not a count of perf stat -x,"}},
    // Thresholds: "tma_retiring > 0.7 | tma_heavy_operations > 0.1".
    {"ThresholdOver", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "@counts"},
     R"({"counts": {"UOPS_RETIRED.RETIRE_SLOTS": 3200, "CPU_CLK_UNHALTED.THREAD": 1000},
         "constants": {"#smt_on": 0, "#core_wide": 1}})", 0,
     {"  value       0.8 (80 %)  over threshold\n"}, {}},
    {"ThresholdUnder", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "@counts"},
     R"({"counts": {"UOPS_RETIRED.RETIRE_SLOTS": 2000, "CPU_CLK_UNHALTED.THREAD": 1000,
                    "UOPS_RETIRED.MACRO_FUSED": 0, "INST_RETIRED.ANY": 2000},
         "constants": {"#smt_on": 0, "#core_wide": 1}})", 0,
     {"  value       0.5 (50 %)  under threshold\n"}, {}, {}, {"warning"}},
    {"ThresholdEvents", {"metric", "--cpu", kSkx, "tma_retiring", "--thresholds", "--smt", "off", "--system-wide"},
     nullptr, 0, {"UOPS_RETIRED.MACRO_FUSED", "INST_RETIRED.ANY"}, {}},
};
// clang-format on

class MetricTool : public ::testing::TestWithParam<MetricToolCase> {
protected:
    // Writes the counts file, if the case asks for one, and runs the tool. Only an argument that
    // is exactly "@counts" is replaced, so "no-such-counts.json" reaches the tool as it stands.
    ChildRun run(const MetricToolCase& c) {
        std::vector<std::string> args = c.args;
        for (std::string& a : args) {
            if (a == "@counts") {
                a = folder_.path() + "/counts.json";
                // The temporary stream closes at the end of the statement, so the child started
                // below reads a complete file.
                std::ofstream(a) << c.counts;
            }
        }
        return run_child(ORZU_TOOL_PATH, args);
    }
    // Each case has a fixture object and so a folder of its own; a counts file cannot leak from
    // one case into the next.
    TempDir folder_;
};

// The same steps serve successes and failures. None of the checks is fatal, so a run with a wrong
// status still shows which parts are missing, together with the stream they were looked for in.
TEST_P(MetricTool, OutputAndStatus) {
    const MetricToolCase& c = GetParam();
    const ChildRun r = run(c);
    EXPECT_EQ(r.exit_code, c.exit_status) << r.err;
    for (const char* part : c.out) {
        EXPECT_NE(r.out.find(part), std::string::npos) << "missing: " << part << "\n" << r.out;
    }
    for (const char* part : c.err) {
        EXPECT_NE(r.err.find(part), std::string::npos) << "missing: " << part << "\n" << r.err;
    }
    // These show that something was left out: a list filtered by group or pattern must lack a
    // metric outside it, which the parts that are present cannot prove.
    for (const char* part : c.out_absent) {
        EXPECT_EQ(r.out.find(part), std::string::npos) << "present: " << part << "\n" << r.out;
    }
    // ThresholdUnder needs this: two of its counts serve only the threshold, and they must not
    // bring the warning about unused counts that UnusedCountWarned expects for FOO.
    for (const char* part : c.err_absent) {
        EXPECT_EQ(r.err.find(part), std::string::npos) << "present: " << part << "\n" << r.err;
    }
}

// The names become parts of test names, so they have to be unique in the table and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, MetricTool, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Asks for a known and an unknown metric in one run: the exit status reports the failure, yet the
// document has an entry for each, in the order asked, and the good one is complete.
TEST(MetricToolJson, MetricsCarryTheirEventsAndValues) {
    TempDir folder;
    const std::string counts = folder.path() + "/counts.json";
    std::ofstream(counts) << kRetiringCounts;
    const ChildRun r =
        run_child(ORZU_TOOL_PATH, {"metric", "--cpu", kSkx, "--json", "tma_retiring", "tma_nope", "--counts", counts});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const json doc = json::parse(r.out);
    const json& m = doc["metrics"][0];
    EXPECT_EQ(m["name"], "tma_retiring");
    // The expression is given as the event files write it, with the name of another metric left in
    // place; the events and metrics below are what it comes to once such names are followed.
    EXPECT_EQ(m["expression"], "UOPS_RETIRED.RETIRE_SLOTS / tma_info_thread_slots");
    // The counts' #core_wide and #smt_on rule out the other clocks.
    EXPECT_EQ(m["events"], json({"UOPS_RETIRED.RETIRE_SLOTS", "CPU_CLK_UNHALTED.THREAD"}));
    // The expression names only the first of these. The other two are reached through it, so the
    // list covers indirect needs as well.
    EXPECT_EQ(m["metrics"], json({"tma_info_thread_slots", "tma_info_core_core_clks", "tma_info_thread_clks"}));
    // An array with one string per group, where the text output joins the same names with
    // semicolons.
    EXPECT_EQ(m["groups"], json({"BvUW", "TmaL1", "TopdownL1", "tma_L1_group"}));
    EXPECT_EQ(m["scale_unit"], "100%");
    EXPECT_EQ(m["threshold"], "tma_retiring > 0.7 | tma_heavy_operations > 0.1");
    EXPECT_EQ(m["value"], 0.5);
    // The scale unit "100%" is split into a factor and a unit: 0.5 times 100 is 50, and "%"
    // remains. The braces make an object here, because each inner pair begins with a string.
    EXPECT_EQ(m["scaled"], json({{"value", 50.0}, {"unit", "%"}}));
    EXPECT_EQ(doc["metrics"][1]["name"], "tma_nope");
    EXPECT_TRUE(doc["metrics"][1].contains("error"));

    // Escapes are removed from the identifiers; a missing count gives null.
    const ChildRun missing =
        run_child(ORZU_TOOL_PATH, {"metric", "--cpu", kSkx, "--json", "tma_dtlb_load", "--counts", counts});
    // The counts file is the one from above, which has no DTLB event, so this metric cannot be
    // computed.
    EXPECT_EQ(missing.exit_code, 1);
    const json missing_doc = json::parse(missing.out);
    const json& d = missing_doc["metrics"][0];
    // In the expression the comma and the equals sign have a backslash in front, as the text case
    // Shown expects; a program that reads the document gets the identifier without them.
    EXPECT_EQ(d["events"][0], "cpu@DTLB_LOAD_MISSES.STLB_HIT,cmask=1@");
    EXPECT_TRUE(d["value"].is_null());
    // The message names the missing event in the same spelling as the events array, so a reader
    // can match the two.
    EXPECT_NE(d["error"]["message"].get<std::string>().find("cpu@DTLB_LOAD_MISSES.STLB_HIT,cmask=1@"),
              std::string::npos);
}

TEST(MetricToolJson, ListOfMetrics) {
    const ChildRun r = run_child(ORZU_TOOL_PATH, {"metrics", "--cpu", kSkx, "--json", "--group", "TopdownL1"});
    // Fatal, because a failed run may have no list to parse, and the tool's own message says more
    // than an error from the parser.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json doc = json::parse(r.out);
    // Fatal as well, since the lines below take the first entry. They also depend on the order of
    // the list, which puts tma_backend_bound in front.
    ASSERT_EQ(doc["metrics"].size(), 4u);
    EXPECT_EQ(doc["metrics"][0]["name"], "tma_backend_bound");
    EXPECT_EQ(doc["metrics"][0]["groups"], json({"BvOB", "TmaL1", "TopdownL1", "tma_L1_group"}));
}

}  // namespace

// The descriptions of --long are wrapped to the output's width: 80
// columns where it is not a terminal.
TEST(MetricToolText, LongDescriptionsFitTheWidth) {
    // The child's output is captured and not shown on a terminal, so the width does not depend on
    // the window in which the tests run.
    const ChildRun r = run_child(ORZU_TOOL_PATH, {"metrics", "--cpu", kSkx, "--long", "--group", "TopdownL1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    size_t wrapped = 0;
    size_t start = 0;
    while (start < r.out.size()) {
        // Without a newline at the end of the text find gives npos, which min cuts down to the
        // size, so the last line is measured too.
        const size_t end = std::min(r.out.find('\n', start), r.out.size());
        const std::string line = r.out.substr(start, end - start);
        // Descriptions are the lines indented by four spaces; the table's own lines start at the
        // margin and may be longer than the width.
        if (line.rfind("    ", 0) == 0) {
            ++wrapped;
            // The size is in bytes, which equals columns only for plain ASCII text; a description
            // with other letters would measure longer than it looks.
            EXPECT_LE(line.size(), 80u) << line;
        }
        // Steps over the newline. After a last line without one, start ends up beyond the size and
        // the loop stops.
        start = end + 1;
    }
    // Keeps the test from passing with nothing measured. The group has four metrics, so more than
    // four indented lines means that at least one description was really broken into several.
    EXPECT_GT(wrapped, 4u);
}

// The top-down tree of a folder made for it, with values known: the
// children of a metric are those of the group named after it, and the
// drill-down keeps the nodes over their thresholds under nodes that are.
class MetricTree : public ::testing::Test {
protected:
    // Writes a whole catalogue for each test: the map, one folder with events and metrics, and the
    // counts beside them. The folder's name has to be the one in the map's row, and the row has to
    // match the processor that nodes() passes.
    void SetUp() override {
        const std::string folder = root_.path() + "/tree";
        std::filesystem::create_directories(std::filesystem::u8path(folder));
        std::ofstream(root_.path() + "/mapfile.csv")
            << "Family-model,Version,Filename,EventType\nGenuineIntel-6-55-[4567],v1,tree,core\n";
        json events = json::array();
        // Counts up so that each event has a code of its own, from 0x10 for EV.T to 0x16 for EV.F.
        int code = 0x10;
        for (const char* name : {"EV.T", "EV.A", "EV.B", "EV.C", "EV.D", "EV.E", "EV.F"}) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%x", code++);
            events.push_back({{"EventName", name}, {"EventCode", hex}, {"UMask", "0x1"}, {"Counter", "0,1,2,3"}});
        }
        std::ofstream(folder + "/core.json") << events.dump();
        // Each metric is one event over EV.T, scaled to percent. EV.T is 100 in the counts file,
        // so the scaled value equals the event's count: 60 for EV.A gives 0.6 and is shown as 60.
        auto metric = [](const char* name, const char* event, const char* group, const char* threshold) {
            return json{{"MetricName", name},
                        {"MetricExpr", std::string(event) + " / EV.T"},
                        {"MetricGroup", group},
                        {"MetricThreshold", threshold},
                        {"ScaleUnit", "100%"}};
        };
        // The groups make the tree: tma_a_one is in tma_top_a_group and so under tma_top_a, and
        // tma_a_one_x is in tma_a_one_group, one level deeper. The two metrics in TopdownL1 are
        // the roots. The threshold of tma_a_one also names its parent, so a verdict may need the
        // value of another node.
        std::ofstream(folder + "/tree-metrics.json")
            << json::array({metric("tma_top_a", "EV.A", "TopdownL1;tma_L1_group", "tma_top_a > 0.5"),
                            metric("tma_top_b", "EV.B", "TopdownL1;tma_L1_group", "tma_top_b > 0.5"),
                            metric("tma_a_one", "EV.C", "tma_top_a_group", "tma_a_one > 0.2 & tma_top_a > 0.5"),
                            metric("tma_a_two", "EV.D", "tma_top_a_group", "tma_a_two > 0.2"),
                            metric("tma_a_one_x", "EV.E", "tma_a_one_group", "tma_a_one_x > 0.1"),
                            metric("tma_b_one", "EV.F", "tma_top_b_group", "tma_b_one > 0.1")})
                   .dump();
        // Chosen so that both verdicts occur on both upper levels: A at 60 is over 0.5 and B at 40
        // is not; C at 30 is over 0.2 and D at 10 is not. F at 50 is over its 0.1 although its
        // parent B is under, which is the case that the drill-down has to drop.
        std::ofstream(counts_)
            << R"({"counts": {"EV.T": 100, "EV.A": 60, "EV.B": 40, "EV.C": 30, "EV.D": 10, "EV.E": 20, "EV.F": 50}})";
    }
    // Each node as "depth name scaled verdict".
    std::vector<std::string> nodes(std::vector<std::string> more) {
        // What a test passes in goes behind these arguments, so it can add a metric to start from
        // or more options.
        std::vector<std::string> args = {"metric", "--catalogue", root_.path(), "--cpu", kSkx, "--json", "--tree"};
        args.insert(args.end(), more.begin(), more.end());
        const ChildRun r = run_child(ORZU_TOOL_PATH, args);
        // Not fatal, since the fatal checks of GoogleTest work only in functions that return
        // nothing; the output goes with it to explain the empty list that may follow.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const json doc = json::parse(r.out, nullptr, false);
        std::vector<std::string> out;
        // A document without a "tree" gives no nodes, and the comparison in the test then shows an
        // empty list.
        for (const json& n : doc.value("tree", json::array())) {
            std::string line = std::to_string(n["depth"].get<int>()) + " " + n["name"].get<std::string>();
            // Only a run with counts has values and verdicts; otherwise the line ends after the
            // name, as in "1 tma_a_one".
            if (n.contains("scaled")) {
                char value[32];
                // "%g" drops the zeros behind the point and keeps six digits, so 60.0 becomes "60"
                // and tiny rounding errors do not show.
                std::snprintf(value, sizeof value, " %g", n["scaled"]["value"].get<double>());
                line += value;
                line += " " + n["threshold_state"].get<std::string>();
            }
            out.push_back(line);
        }
        return out;
    }
    TempDir root_;
    // Built from root_, so it has to be declared after it: members are initialised in the order of
    // their declarations.
    std::string counts_ = root_.path() + "/counts.json";
};

TEST_F(MetricTree, TreeAndDrillDownOfKnownValues) {
    using Lines = std::vector<std::string>;
    // Without a name the tree starts at both roots. Each node is followed by everything below it
    // before its next sibling, so depth and order together fix the shape.
    EXPECT_EQ(nodes({}),
              (Lines{"0 tma_top_a", "1 tma_a_one", "2 tma_a_one_x", "1 tma_a_two", "0 tma_top_b", "1 tma_b_one"}));
    // The depth counts from the metric asked for: tma_a_one is at 1 in the full tree and at 0
    // here.
    EXPECT_EQ(nodes({"tma_a_one"}), (Lines{"0 tma_a_one", "1 tma_a_one_x"}));
    EXPECT_EQ(nodes({"--counts", counts_}),
              (Lines{"0 tma_top_a 60 over", "1 tma_a_one 30 over", "2 tma_a_one_x 20 over", "1 tma_a_two 10 under",
                     "0 tma_top_b 40 under", "1 tma_b_one 50 over"}));
    // tma_b_one is over, under a parent that is not.
    EXPECT_EQ(nodes({"--counts", counts_, "--drill"}),
              (Lines{"0 tma_top_a 60 over", "1 tma_a_one 30 over", "2 tma_a_one_x 20 over"}));
    // The same drill-down as text, compared as a whole to fix its layout. Each level indents by
    // two spaces, and the values line up two columns behind the longest name: tma_a_one_x ends at
    // column 15 with its indent, so each number starts after 17.
    const ChildRun text = run_child(ORZU_TOOL_PATH, {"metric", "--catalogue", root_.path(), "--cpu", kSkx, "--tree",
                                                     "--counts", counts_, "--drill"});
    EXPECT_EQ(text.out,
              "tma_top_a        60 %  over threshold\n"
              "  tma_a_one      30 %  over threshold\n"
              "    tma_a_one_x  20 %  over threshold\n");
    // The drill-down keeps nodes by their verdicts, which need values, so without counts the
    // request is refused as a wrong command line, with status 2.
    const ChildRun alone = run_child(ORZU_TOOL_PATH, {"metric", "--cpu", kSkx, "--tree", "--drill"});
    EXPECT_EQ(alone.exit_code, 2);
    EXPECT_NE(alone.err.find("--drill needs --counts"), std::string::npos) << alone.err;
}
