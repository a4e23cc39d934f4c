// The metric command against perf itself: every metric's perf stat line
// parses with the installed perf, against a sysfs tree of the processor's
// PMUs made for the run (SYSFS_PATH), and no group holds more events than
// its PMU has counters; and perf's own output of those events, as perf stat
// -j and -x, print it, gives every metric the value that orzu's own counts
// file gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::vector<std::string> kMachine = {"--system-wide", "--smt", "on", "--nmi-watchdog", "off"};

std::string perf_program() {
    const char* path = std::getenv("PATH");
    std::string dirs = path == nullptr ? "" : path;
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "perf";
        std::error_code ec;
        if (end > start && fs::exists(candidate, ec)) {
            return candidate.string();
        }
        start = end + 1;
    }
    return "";
}

json tool_json(const std::vector<std::string>& args) {
    const ChildRun r = run_child(ORZU_TOOL_PATH, args);
    json doc = json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(doc.is_object()) << args[0] << " " << args[2] << ": " << r.err;
    return doc.is_object() ? doc : json::object();
}

std::vector<std::string> metric_names(const std::string& cpu) {
    std::vector<std::string> out;
    const json doc = tool_json({"metrics", "--cpu", cpu, "--json"});
    for (const json& m : doc["metrics"]) {
        out.push_back(m["name"].get<std::string>());
    }
    return out;
}

// Every metric of the folder with its events and perf line.
json every_metric(const std::string& cpu, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"metric", "--cpu", cpu, "--json", "--perf"};
    args.insert(args.end(), kMachine.begin(), kMachine.end());
    args.insert(args.end(), more.begin(), more.end());
    const std::vector<std::string> names = metric_names(cpu);
    args.insert(args.end(), names.begin(), names.end());
    return tool_json(args)["metrics"];
}

// "pmu/NAME,term=1,flag/mods": its PMU, name and the keys of its terms.
struct Spelled {
    std::string pmu;
    std::string name;
    std::vector<std::string> terms;
};

bool spelled(const std::string& perf, Spelled& out) {
    const size_t slash = perf.find('/');
    const size_t last = perf.rfind('/');
    if (slash == std::string::npos || last == slash) {
        return false;
    }
    out.pmu = perf.substr(0, slash);
    std::string inner = perf.substr(slash + 1, last - slash - 1);
    size_t start = 0;
    bool first = true;
    while (start <= inner.size()) {
        const size_t end = std::min(inner.find(',', start), inner.size());
        const std::string part = inner.substr(start, end - start);
        if (first) {
            out.name = part;
        } else {
            out.terms.push_back(part.substr(0, part.find('=')));
        }
        first = false;
        start = end + 1;
    }
    return true;
}

// A sysfs tree of the PMUs that the events name: each with a type, the
// formats of its terms and its events; an uncore PMU as two instances with
// a cpumask, a hybrid core PMU with its CPUs, as the kernel lists them.
void write_sysfs(const std::string& root, const json& metrics) {
    std::map<std::string, std::set<std::string>> events;
    std::map<std::string, std::set<std::string>> terms;
    for (const json& m : metrics) {
        for (const json& e : m.value("programmed", json::array())) {
            Spelled s;
            if (spelled(e["perf"].get<std::string>(), s)) {
                events[s.pmu].insert(s.name);
                terms[s.pmu].insert(s.terms.begin(), s.terms.end());
            }
        }
    }
    int type = 10;
    for (const auto& [pmu, names] : events) {
        const bool uncore = pmu.rfind("uncore_", 0) == 0;
        for (const std::string& instance :
             uncore ? std::vector<std::string>{pmu + "_0", pmu + "_1"} : std::vector<std::string>{pmu}) {
            const std::string dir = root + "/bus/event_source/devices/" + instance;
            fs::create_directories(dir + "/format");
            fs::create_directories(dir + "/events");
            write_file(dir + "/type", std::to_string(type++) + "\n");
            if (uncore) {
                write_file(dir + "/cpumask", "0\n");
            }
            if (pmu.rfind("cpu_", 0) == 0) {
                write_file(dir + "/cpus", "0-3\n");
            }
            write_file(dir + "/format/event", "config:0-7\n");
            write_file(dir + "/format/umask", "config:8-15\n");
            int bit = 0;
            for (const std::string& term : terms[pmu]) {
                if (term != "event" && term != "umask" && term.rfind("config", 0) != 0) {
                    write_file(dir + "/format/" + term,
                               "config1:" + std::to_string(bit) + "-" + std::to_string(bit + 7) + "\n");
                    bit += 8;
                }
            }
            for (const std::string& name : names) {
                write_file(dir + "/events/" + name, "event=0x1\n");
            }
        }
    }
}

// The value of perf's -e in a perf stat line.
std::string events_of(const std::string& line) {
    const size_t at = line.find("-e '");
    return at == std::string::npos ? "" : line.substr(at + 4, line.size() - at - 5);
}

// The counters of the core PMUs (general and fixed) and of the uncore units.
std::map<std::string, int> counter_limits(const std::string& cpu) {
    std::map<std::string, int> out;
    const json doc = tool_json({"pmus", "--cpu", cpu, "--json"});
    for (const json& p : doc["pmus"]) {
        const int general = p["general_counters"].get<int>();
        const int fixed = p["fixed_counters"].get<int>();
        const std::string name = p["name"].get<std::string>();
        out[name] = name == "uncore" ? general : general + fixed;
    }
    return out;
}

// A perf syntax error, as perf reports one (exit 129), rather than a
// failure to open the events of a made-up tree.
bool parse_failed(const ChildRun& r) {
    return r.exit_code == 129 || r.err.find("event syntax error") != std::string::npos ||
           r.err.find("Cannot find PMU") != std::string::npos;
}

class PerfLines : public ::testing::TestWithParam<const char*> {};

TEST_P(PerfLines, EveryMetricsLineParsesWithPerfAndFitsThePmusCounters) {
    const std::string perf = perf_program();
    if (perf.empty()) {
        GTEST_SKIP() << "perf is not installed";
    }
    const json metrics = every_metric(GetParam());
    ASSERT_GT(metrics.size(), 50u);
    TempDir root;
    write_sysfs(root.path(), metrics);
    const std::map<std::string, int> limits = counter_limits(GetParam());
    std::string all;
    for (const json& m : metrics) {
        const std::string name = m["name"].get<std::string>();
        ASSERT_TRUE(m.contains("perf_command")) << name;
        const std::string events = events_of(m["perf_command"].get<std::string>());
        ASSERT_FALSE(events.empty()) << name;
        all += (all.empty() ? "" : ",") + events;
        // Each group "{a,b,...}": its events, those of topdown-* aside, which
        // the PMU reads from the slots counter.
        for (size_t open = events.find('{'); open != std::string::npos; open = events.find('{', open + 1)) {
            const std::string group = events.substr(open + 1, events.find('}', open) - open - 1);
            Spelled first;
            ASSERT_TRUE(spelled(group.substr(0, group.find('/', group.find('/') + 1) + 1), first)) << group;
            int counted = 0;
            for (const json& e : m["programmed"]) {
                const std::string p = e["perf"].get<std::string>();
                if (group.find(p) != std::string::npos && p.find("/topdown-") == std::string::npos) {
                    ++counted;
                }
            }
            const std::string pmu = first.pmu.rfind("uncore_", 0) == 0 ? "uncore" : first.pmu;
            auto limit = limits.find(pmu);
            if (limit != limits.end()) {
                EXPECT_LE(counted, limit->second) << name << ": {" << group << "}";
            }
        }
    }
    const std::map<std::string, std::string> env = {{"SYSFS_PATH", root.path()}};
    const ChildRun together = run_child(perf, {"stat", "-e", all, "true"}, env);
    if (!parse_failed(together)) {
        return;
    }
    for (const json& m : metrics) {
        const ChildRun r = run_child(perf, {"stat", "-e", events_of(m["perf_command"]), "true"}, env);
        EXPECT_FALSE(parse_failed(r)) << m["name"] << ": " << m["perf_command"] << "\n" << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, PerfLines, ::testing::Values("skylakex", "sapphirerapids", "alderlake", "amdzen4"),
                         [](const auto& info) { return std::string(info.param); });

// Each event of every metric once, with a count of its own.
struct EventCount {
    std::string identifier;
    std::string perf;
    double value;
};

std::vector<EventCount> event_counts(const json& metrics) {
    std::vector<EventCount> out;
    std::set<std::string> seen;
    for (const json& m : metrics) {
        for (const json& e : m.value("programmed", json::array())) {
            const std::string id = e["identifier"].get<std::string>();
            if (seen.insert(id).second) {
                out.push_back(
                    EventCount{id, e["perf"].get<std::string>(), 1000.0 + 37.0 * static_cast<double>(out.size())});
            }
        }
    }
    return out;
}

std::map<std::string, json> values_with(const std::string& cpu, const std::string& counts_file) {
    std::map<std::string, json> out;
    const json metrics = every_metric(cpu, {"--counts", counts_file});
    for (const json& m : metrics) {
        out[m["name"].get<std::string>()] = m.value("value", json(nullptr));
    }
    return out;
}

// perf stat -j and -x, documents of every metric's events, as perf prints
// them (uncore counts split between two instances in the -x, one, and
// duration_time in nanoseconds), give the values of orzu's own file.
TEST(PerfCounts, PerfOutputGivesTheValuesOfOrzusOwnCounts) {
    const std::string cpu = "skylakex";
    const json metrics = every_metric(cpu);
    const std::vector<EventCount> counts = event_counts(metrics);
    ASSERT_GT(counts.size(), 100u);
    TempDir folder;
    json own = json::object();
    std::string perf_json;
    std::string perf_csv = "# started on Mon Jan  4 22:00:00 2027\n\n";
    for (const EventCount& c : counts) {
        const bool duration = c.identifier == "duration_time";
        own[c.identifier] = duration ? 1.5 : c.value;
        const double printed = duration ? 1.5e9 : c.value;
        perf_json += json{{"counter-value", std::to_string(printed)},
                          {"unit", ""},
                          {"event", c.perf},
                          {"event-runtime", 1000},
                          {"pcnt-running", 100.0}}
                         .dump() +
                     "\n";
        if (c.perf.rfind("uncore_", 0) == 0) {
            const std::string instance = c.perf.substr(0, c.perf.find('/'));
            const std::string rest = c.perf.substr(c.perf.find('/'));
            for (const char* n : {"_0", "_1"}) {
                perf_csv += std::to_string(printed / 2) + ",," + instance + n + rest + ",1000,100.00,,\n";
            }
        } else {
            perf_csv += std::to_string(printed) + "," + (duration ? "ns" : "") + "," + c.perf + ",1000,100.00,,\n";
        }
    }
    write_file(folder.file("own.json"),
               json{{"counts", own}, {"constants", {{"#smt_on", 1}, {"#core_wide", 1}}}}.dump());
    write_file(folder.file("perf.json"), perf_json);
    write_file(folder.file("perf.csv"), perf_csv);
    const std::map<std::string, json> expected = values_with(cpu, folder.file("own.json"));
    size_t computed = 0;
    for (const auto& [name, value] : expected) {
        computed += value.is_number() ? 1 : 0;
    }
    // All but those that wait for a constant of the machine (#num_cpus_online, ...).
    EXPECT_GT(computed, expected.size() * 9 / 10);
    for (const char* file : {"perf.json", "perf.csv"}) {
        const std::map<std::string, json> got = values_with(cpu, folder.file(file));
        ASSERT_EQ(got.size(), expected.size()) << file;
        for (const auto& [name, value] : expected) {
            const json& other = got.at(name);
            if (value.is_number() && other.is_number()) {
                EXPECT_NEAR(other.get<double>(), value.get<double>(), 1e-9 * std::fabs(value.get<double>()))
                    << file << " " << name;
            } else {
                EXPECT_EQ(other, value) << file << " " << name;
            }
        }
    }
}

}  // namespace
