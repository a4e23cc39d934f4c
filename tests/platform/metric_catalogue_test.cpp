// The metrics of every event folder that the build extracted: each reads,
// names only metrics that exist and events that the folder or perf knows,
// without circles; and real metrics computed on counts worked by hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "file_path.h"
#include "metrics/metric_catalogue.h"
#include "temp_folder.h"

namespace orzu::metric {
namespace {

namespace fs = std::filesystem;

// The catalogue folder is fixed by the build through a macro, so the tests do not depend on the
// directory they are run from.
const std::string kRoot = ORZU_TEST_CATALOGUE_DIR;

// Resolves with empty Inputs on purpose: while a constant such as #smt_on is unknown, a
// condition's two branches both count, so an event named in just one of them is looked up too.
TEST(MetricCatalogue, EveryMetricOfEveryFolderReadsAndResolves) {
    size_t metrics = 0;
    size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(kRoot)) {
        if (!entry.is_directory()) {
            continue;
        }
        const std::string folder = entry.path().filename().string();
        std::string errors;
        auto events = evdb::load_json(entry.path().string(), errors);
        ASSERT_NE(events, nullptr) << folder << ": " << errors;
        // The string is used for both loads. Clearing it keeps a message of the event load from
        // being taken for one of the metric load below.
        errors.clear();
        auto loaded = Metrics::load(entry.path().string(), errors);
        EXPECT_EQ(errors, "") << folder;
        // A folder with events but no metrics is allowed; it is left out of the folder total at
        // the end.
        if (loaded->all().empty()) {
            continue;
        }
        ++folders;
        for (const Metric& m : loaded->all()) {
            ++metrics;
            std::vector<NeededEvent> needed;
            std::string error;
            // An error here, such as a circle of references, ends the whole test, and the message
            // carries the folder and the metric because the loops set no trace.
            ASSERT_TRUE(loaded->needed_events(m, Inputs{}, events.get(), needed, error))
                << folder << " " << m.name << ": " << error;
            // A name that neither the folder's event files nor perf's own list explains comes back
            // as kUnknown instead of as an error, so it has to be looked for here.
            for (const NeededEvent& e : needed) {
                // The kernel's 6.12 files need no exceptions.
                EXPECT_NE(e.source, NeededEvent::Source::kUnknown)
                    << folder << " " << m.name << " names " << e.identifier;
                EXPECT_FALSE(e.pmu.empty()) << folder << " " << e.identifier;
            }
            for (const std::string& g : m.groups) {
                // A group that a metric names must be found in the listing of groups under the
                // same spelling.
                EXPECT_EQ(loaded->groups().count(g), 1u) << g;
            }
        }
    }
    // Exact totals catch a loader that drops folders or metrics without a message, which the loop
    // above could not notice. They belong to the extracted catalogue and have to be changed
    // together with it.
    EXPECT_EQ(folders, 30u);
    // 4,617 entries, of which amdzen4 repeats two word for word.
    EXPECT_EQ(metrics, 4615u);
}

// Loads the skylakex folder once for the tests of this suite. gtest makes a new fixture object for
// each test, so the loaded data is static; the tests share it and must leave it unchanged.
class Skylakex : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string errors;
        // release takes the object out of its smart pointer, so from here the fixture owns it and
        // TearDownTestSuite has to delete it. Both loads write to one string, which is checked
        // after the second.
        events_ = evdb::load_json(kRoot + "/skylakex", errors).release();
        metrics_ = Metrics::load(kRoot + "/skylakex", errors).release();
        ASSERT_EQ(errors, "");
    }
    static void TearDownTestSuite() {
        delete events_;
        delete metrics_;
    }
    // Finds a metric by name without regard to case, which the TMA_INFO_THREAD_CPI row below
    // relies on. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    static const Metric& metric(const char* name) {
        const Metric* m = metrics_->find(name);
        EXPECT_NE(m, nullptr) << name;
        return *m;
    }
    static evdb::Catalogue* events_;
    static Metrics* metrics_;
};
evdb::Catalogue* Skylakex::events_ = nullptr;
Metrics* Skylakex::metrics_ = nullptr;

struct ComputedCase {
    const char* metric;
    // The first braces hold event counts by name, the second the constants, whose names begin with
    // #.
    Inputs inputs;
    double value;  // worked out by hand in the comment
    // The names that the computation still lacks, in the order reported. When there are some, the
    // result is unknown and the value column is not compared, hence the NaN in those rows.
    std::vector<std::string> needs;
};

// What is missing depends on what is known. With #smt_on given, just the branch taken asks for
// counts: 0 needs none for the utilization, and 1 asks for THREAD_ANY in the core clocks. Without
// it the utilization reports both counts and the constant itself.
const ComputedCase kComputed[] = {
    // 3000 / 1500
    {"tma_info_thread_ipc", {{{"INST_RETIRED.ANY", 3000}, {"CPU_CLK_UNHALTED.THREAD", 1500}}, {}}, 2.0, {}},
    // 1 / (3000 / 1500), through two references, named in another case
    {"TMA_INFO_THREAD_CPI", {{{"INST_RETIRED.ANY", 3000}, {"CPU_CLK_UNHALTED.THREAD", 1500}}, {}}, 0.5, {}},
    // #core_wide 0: core clocks 1000 / 2 * (1 + 100 / 400) = 625, slots
    // 4 * 625 = 2500, retiring 1000 / 2500
    {"tma_retiring",
     {{{"UOPS_RETIRED.RETIRE_SLOTS", 1000},
       {"CPU_CLK_UNHALTED.THREAD", 1000},
       {"CPU_CLK_UNHALTED.ONE_THREAD_ACTIVE", 100},
       {"CPU_CLK_UNHALTED.REF_XCLK", 400}},
      {{"#core_wide", 0}}},
     0.4,
     {}},
    // #core_wide 1 and no SMT: the thread's clocks
    {"tma_info_core_core_clks", {{{"CPU_CLK_UNHALTED.THREAD", 1000}}, {{"#core_wide", 1}, {"#smt_on", 0}}}, 1000, {}},
    // with SMT: CPU_CLK_UNHALTED.THREAD_ANY / 2, which is not given
    {"tma_info_core_core_clks",
     {{{"CPU_CLK_UNHALTED.THREAD", 1000}}, {{"#core_wide", 1}, {"#smt_on", 1}}},
     std::nan(""),
     {"CPU_CLK_UNHALTED.THREAD_ANY"}},
    // 64 * (1e9 + 5e8) / 1e9 / 2
    {"tma_info_system_dram_bw_use",
     {{{"UNC_M_CAS_COUNT.RD", 1e9}, {"UNC_M_CAS_COUNT.WR", 5e8}, {"duration_time", 2}}, {}},
     48,
     {}},
    // no SMT: 0 without any count
    {"tma_info_system_smt_2t_utilization", {{}, {{"#smt_on", 0}}}, 0, {}},
    // nothing given: both branches' counts and the constant
    {"tma_info_system_smt_2t_utilization",
     {},
     std::nan(""),
     {"CPU_CLK_UNHALTED.ONE_THREAD_ACTIVE", "CPU_CLK_UNHALTED.REF_XCLK_ANY", "#smt_on"}},
};

TEST_F(Skylakex, RealMetricsComputeToValuesWorkedByHand) {
    for (const auto& c : kComputed) {
        const Computed r = metrics_->compute(metric(c.metric), c.inputs);
        // A missing count is not an error: ok stays true and known turns false. Errors are kept
        // for metrics that cannot be computed at all.
        ASSERT_TRUE(r.ok) << c.metric << ": " << r.error;
        EXPECT_EQ(r.needs, c.needs) << c.metric;
        EXPECT_EQ(r.known, c.needs.empty()) << c.metric;
        // NaN equals nothing, itself included, so comparing the value of an unknown result would
        // fail.
        if (r.known) {
            EXPECT_DOUBLE_EQ(r.value, c.value) << c.metric;
        }
    }
}

// Checks the text by which an event is asked of perf: an event of a PMU is written pmu/name/,
// while a tool event such as duration_time stands bare although its pmu is set to tool.
TEST_F(Skylakex, NeededEventsCarryTheirPmus) {
    std::vector<NeededEvent> needed;
    std::string error;
    Inputs smt_off;
    smt_off.constants = {{"#core_wide", 0}};
    ASSERT_TRUE(metrics_->needed_events(metric("tma_info_system_dram_bw_use"), smt_off, events_, needed, error));
    // Two CAS counts and the time. The size is asserted first because the entries are then read by
    // index.
    ASSERT_EQ(needed.size(), 3u);
    EXPECT_EQ(needed[0].specification, "uncore_imc/UNC_M_CAS_COUNT.RD/");
    EXPECT_EQ(needed[2].pmu, "tool");
    EXPECT_EQ(needed[2].specification, "duration_time");

    needed.clear();
    ASSERT_TRUE(metrics_->needed_events(metric("C6_Core_Residency"), Inputs{}, events_, needed, error));
    ASSERT_FALSE(needed.empty());
    EXPECT_EQ(needed[0].specification, "cstate_core/c6-residency/");
    // The residency event is known through perf and not through the folder's event files, and its
    // source must say so.
    EXPECT_EQ(needed[0].source, NeededEvent::Source::kPerf);
}

TEST_F(Skylakex, MetricsCarryTheirFileFields) {
    const Metric& m = metric("tma_frontend_bound");
    EXPECT_EQ(m.scale_unit, "100%");
    EXPECT_EQ(m.threshold, "tma_frontend_bound > 0.15");
    // The groups that, when asked for, take this metric's events out of a group; groups_events
    // reads this list.
    EXPECT_EQ(m.no_group, std::vector<std::string>{"TopdownL1"});
    EXPECT_NE(std::find(m.groups.begin(), m.groups.end(), "TopdownL1"), m.groups.end());
    // The file spells the group TopdownL1; the lookup does not regard case.
    EXPECT_FALSE(metrics_->in_group("topdownl1").empty());
    double scale = 0;
    std::string unit;
    // The scale and the unit share one field in the file: 100% is split into the factor 100 and
    // the unit %.
    split_scale_unit(m.scale_unit, scale, unit);
    EXPECT_EQ(scale, 100);
    EXPECT_EQ(unit, "%");
}

// Four of the eight entries are kept: the first good, ring1, ring2 and zero. The second good has
// another expression and is reported; GOOD repeats the first word for word apart from the name's
// case and is dropped without a message. A bad threshold costs zero its threshold but not its
// place.
TEST(MetricCatalogue, MalformedMetricsGetOneMessageEach) {
    TempDir folder;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the load reads it.
    std::ofstream(folder.path() + "/m-metrics.json") << R"([
        {"MetricName": "good", "MetricExpr": "a / b"},
        {"MetricName": "bad", "MetricExpr": "a / "},
        {"MetricName": "good", "MetricExpr": "1"},
        {"MetricName": "GOOD", "MetricExpr": "a / b"},
        {"MetricName": "number", "MetricExpr": 5},
        {"MetricName": "ring1", "MetricExpr": "ring2 + 1"},
        {"MetricName": "ring2", "MetricExpr": "ring1 * 2"},
        {"MetricName": "zero", "MetricExpr": "a % 0", "MetricThreshold": "zero >"}
    ])";
    // A broken event file is the event load's to report; a broken metric
    // file is this read's.
    std::ofstream(folder.path() + "/broken.json") << "[{";
    std::ofstream(folder.path() + "/broken-metrics.json") << "[{";
    std::string errors;
    auto metrics = Metrics::load(folder.path(), errors);
    // The files as messages name them, with the platform's separator.
    const std::string broken = orzu::join_path(folder.path(), "broken-metrics.json");
    const std::string file = orzu::join_path(folder.path(), "m-metrics.json");
    // The files are reported by name, broken-metrics.json first although it was written last, and
    // the messages of one file follow its entries. Nothing is said of broken.json or of the ring
    // metrics.
    EXPECT_EQ(errors, "evdb: " + broken + ": malformed JSON; skipped\n" +  //
                          "evdb: " + file + ": metric bad: MetricExpr: expected a value, found the end; skipped\n" +
                          "evdb: " + file + ": metric good: duplicate name; skipped\n" + "evdb: " + file +
                          ": metric number: a value is not a string; skipped\n" + "evdb: " + file +
                          ": metric zero: MetricThreshold: expected a value, found the end; threshold left out\n");
    ASSERT_EQ(metrics->all().size(), 4u);
    // Each ring metric is well formed alone, so the load accepts both. The circle shows when one
    // is computed, and the message gives the path from the metric asked for back to itself.
    const Computed ring = metrics->compute(*metrics->find("ring1"), Inputs{});
    EXPECT_FALSE(ring.ok);
    EXPECT_EQ(ring.error, "circular reference: ring1 -> ring2 -> ring1");
    // The count of a is given so that the computation gets as far as the remainder; the error then
    // names the metric and is not a missing input.
    const Computed zero = metrics->compute(*metrics->find("zero"), Inputs{{{"a", 1}}, {}});
    EXPECT_EQ(zero.error, "metric zero: remainder by 0");
}

// Several metrics' events found in one pass are each as alone, after a
// metric that fails too: a circle leaves nothing behind for the next.
TEST(MetricCatalogue, NeededEventsOfManyAreEachAsAlone) {
    TempDir folder;
    std::ofstream(folder.path() + "/m-metrics.json") << R"([
        {"MetricName": "ring1", "MetricExpr": "ring2 + a"},
        {"MetricName": "ring2", "MetricExpr": "ring1 * b"},
        {"MetricName": "outer", "MetricExpr": "ring2 + c"},
        {"MetricName": "good", "MetricExpr": "a / inner"},
        {"MetricName": "inner", "MetricExpr": "b + c"}
    ])";
    std::string errors;
    auto metrics = Metrics::load(folder.path(), errors);
    ASSERT_EQ(errors, "");
    std::vector<const Metric*> asked;
    // The order matters: good follows a failed ring1, ring2 is asked for after the walk from ring1
    // has met it, outer reaches the circle from outside, and inner comes after good has used it.
    // The repeats ask once more for a metric that succeeded and one that failed.
    for (const char* name : {"ring1", "good", "ring2", "outer", "inner", "good", "ring2"}) {
        asked.push_back(metrics->find(name));
    }
    std::vector<std::vector<NeededEvent>> many;
    std::vector<std::string> many_errors;
    // Results and errors stand at the index of the metric asked for, and one failure does not stop
    // the rest. No event catalogue is passed, as the comparison is by identifier alone.
    metrics->needed_events(asked, Inputs{}, nullptr, many, many_errors);
    ASSERT_EQ(many.size(), asked.size());
    ASSERT_EQ(many_errors.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i]->name + " at " + std::to_string(i));
        std::vector<NeededEvent> alone;
        std::string error;
        const bool found = metrics->needed_events(*asked[i], Inputs{}, nullptr, alone, error);
        EXPECT_EQ(many_errors[i], error);
        // The result is true exactly when no error was written.
        EXPECT_EQ(found, error.empty());
        std::vector<std::string> ids;
        for (const NeededEvent& e : many[i]) {
            ids.push_back(e.identifier);
        }
        std::vector<std::string> alone_ids;
        for (const NeededEvent& e : alone) {
            alone_ids.push_back(e.identifier);
        }
        // Vectors are compared, so the events must come in the same order as well.
        EXPECT_EQ(ids, alone_ids);
    }
    // Agreement with the single call would also hold if both were wrong the same way, so one
    // success and two failures are pinned here.
    EXPECT_EQ(many_errors[1], "");
    EXPECT_FALSE(many_errors[2].empty());
    EXPECT_FALSE(many_errors[6].empty());
}

struct GroupingCase {
    // The entry's MetricConstraint; "" leaves the key out of the file.
    const char* constraint;
    std::vector<std::string> no_group;
    // The name that the user asked for: the metric, one of its groups, or all.
    const char* asked;
    bool nmi_watchdog;
    bool smt;
    bool grouped;
};

TEST(MetricCatalogue, EventsAreGroupedAsPerfGroupsThem) {
    // The rows pair up: a constraint for the watchdog or SMT ungroups only while that one is on,
    // and the other flag must not matter. A no-group entry counts when the user asked by that
    // group, compared as a whole name without case, so TopdownL and TopdownL2 leave TopdownL1
    // alone. Asking for all ungroups even a metric without constraints.
    const GroupingCase cases[] = {
        {"", {}, "IPC", false, false, true},
        {"", {}, "IPC", true, true, true},
        {"NO_GROUP_EVENTS", {}, "IPC", false, false, false},
        {"NO_GROUP_EVENTS_NMI", {}, "IPC", false, true, true},
        {"NO_GROUP_EVENTS_NMI", {}, "IPC", true, false, false},
        {"NO_GROUP_EVENTS_SMT", {}, "IPC", true, false, true},
        {"NO_GROUP_EVENTS_SMT", {}, "IPC", false, true, false},
        {"NO_NMI_WATCHDOG", {}, "IPC", false, true, true},
        {"NO_NMI_WATCHDOG", {}, "IPC", true, false, false},
        {"", {"TopdownL1", "Default"}, "topdownl1", false, false, false},
        {"", {"TopdownL1", "Default"}, "Default", false, false, false},
        {"", {"TopdownL1", "Default"}, "TopdownL", false, false, true},
        {"", {"TopdownL1", "Default"}, "TopdownL2", false, false, true},
        {"", {}, "all", false, false, false},
    };
    std::string errors;
    for (const GroupingCase& c : cases) {
        // A new folder for each case, so that the load finds this case's one metric and none left
        // from the case before.
        TempDir folder;
        nlohmann::json entry = {{"MetricName", "IPC"}, {"MetricExpr", "a / b"}, {"MetricGroup", "TopdownL1;Default"}};
        if (*c.constraint != '\0') {
            entry["MetricConstraint"] = c.constraint;
        }
        std::string no_group;
        for (const std::string& g : c.no_group) {
            // Several groups share one string with ; between them, as in MetricGroup above.
            no_group += (no_group.empty() ? "" : ";") + g;
        }
        if (!no_group.empty()) {
            entry["MetricgroupNoGroup"] = no_group;
        }
        // A metric file is an array of entries, so the single entry is wrapped in one.
        std::ofstream(folder.path() + "/m-metrics.json") << nlohmann::json::array({entry}).dump();
        auto metrics = Metrics::load(folder.path(), errors);
        ASSERT_EQ(metrics->all().size(), 1u);
        EXPECT_EQ(groups_events(metrics->all()[0], c.asked, c.nmi_watchdog, c.smt), c.grouped)
            << c.constraint << " " << no_group << " asked " << c.asked << " watchdog " << c.nmi_watchdog << " smt "
            << c.smt;
    }
    EXPECT_EQ(errors, "");
}

// perf's No_group holds the metrics that name no group, and lists as a group.
TEST(MetricCatalogue, MetricsWithoutAGroupAreInNoGroup) {
    TempDir folder;
    std::ofstream(folder.path() + "/m-metrics.json") << R"([
        {"MetricName": "grouped", "MetricExpr": "a", "MetricGroup": "G"},
        {"MetricName": "loose", "MetricExpr": "b"},
        {"MetricName": "empty", "MetricExpr": "c", "MetricGroup": ""}
    ])";
    std::string errors;
    auto metrics = Metrics::load(folder.path(), errors);
    ASSERT_EQ(errors, "");
    std::vector<std::string> names;
    for (const Metric* m : metrics->in_group("no_GROUP")) {
        names.push_back(m->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"loose", "empty"}));
    EXPECT_EQ(metrics->groups().count(kNoGroupName), 1u);
    EXPECT_EQ(metrics->in_group("G").size(), 1u);
}

}  // namespace

// Several metrics computed from one input set are each as alone, after a
// metric that fails too: a circle leaves no value behind for the next.
TEST(MetricCatalogue, ComputedManyAreEachAsAlone) {
    TempDir folder;
    std::ofstream(folder.path() + "/m-metrics.json") << R"([
        {"MetricName": "ring1", "MetricExpr": "ring2 + a"},
        {"MetricName": "ring2", "MetricExpr": "ring1 * b"},
        {"MetricName": "outer", "MetricExpr": "ring2 + c"},
        {"MetricName": "good", "MetricExpr": "a / inner"},
        {"MetricName": "inner", "MetricExpr": "b + c"}
    ])";
    std::string errors;
    auto metrics = Metrics::load(folder.path(), errors);
    ASSERT_EQ(errors, "");
    Inputs inputs;
    // inner is 1 + 2 = 3 and good is 6 / 3 = 2. Every event is given, so a metric fails here
    // because of the circle and not for want of a count.
    inputs.counts = {{"a", 6}, {"b", 1}, {"c", 2}};
    std::vector<const Metric*> asked;
    // good is asked for right after a failure, inner after good has already computed it, and ring2
    // both before and after successes, so a value or an error kept from an earlier metric would
    // show.
    for (const char* name : {"ring1", "good", "ring2", "outer", "inner", "good", "ring2"}) {
        asked.push_back(metrics->find(name));
    }
    const std::vector<Computed> many = metrics->compute(asked, inputs);
    ASSERT_EQ(many.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i]->name + " at " + std::to_string(i));
        const Computed alone = metrics->compute(*asked[i], inputs);
        EXPECT_EQ(many[i].ok, alone.ok);
        EXPECT_EQ(many[i].error, alone.error);
        EXPECT_EQ(many[i].known, alone.known);
        // The value is compared only where it means something: a failed metric or one that lacks
        // inputs has none.
        if (alone.ok && alone.known) {
            EXPECT_DOUBLE_EQ(many[i].value, alone.value);
        }
    }
    EXPECT_DOUBLE_EQ(many[1].value, 2.0);  // good: 6 / (1 + 2)
}

}  // namespace orzu::metric
