// The counts documents that the metric command reads: its own JSON, perf
// stat -j and perf stat -x,, told apart by their text; and perf's
// spellings of events mapped back to the metrics' identifiers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "counts.h"

namespace orzu::tool {
namespace {

using Format = CountsDocument::Format;
using Pairs = std::vector<std::pair<std::string, double>>;
using Reasons = std::vector<std::pair<std::string, std::string>>;

// One text with all that parse_counts must make of it. The lists are compared as vectors, so the
// order of entries matters as much as their values.
struct DocumentCase {
    const char* name;
    const char* text;
    Format format;
    // Expected in order of first appearance. A name repeated in orzu's own JSON keeps its last
    // value, so A given as 1 and then 3 is 3 and still stands before B; events repeated in perf's
    // output are added up, 1000 + 500 = 1500.
    Pairs counts;
    // Filled by orzu's own form alone; the cases in perf's two forms expect it empty.
    Pairs constants;
    // Events that perf lists without a number, paired with perf's own words for it. They must not
    // appear in counts as zero.
    Reasons uncounted;
};

// The CSV rows cover what splitting at commas gets wrong: an event with a comma of its own
// (cmask=1/u), and a CPU or a time before the value. CPU0 with 10 and CPU1 with 5 give cycles 15.
// A JSON line holding just a metric-value adds nothing.
const DocumentCase kDocuments[] = {
    {"Own",
     R"({"counts": {"A": 1, "B": 2.5, "A": 3}, "constants": {"#smt_on": 1}, "note": {"x": [1, "y"]}})",
     Format::kOrzu,
     {{"A", 3}, {"B", 2.5}},
     {{"#smt_on", 1}},
     {}},
    {"OwnEmpty", "{}", Format::kOrzu, {}, {}, {}},
    {"PerfJson",
     "{\"counter-value\" : \"1000.000000\", \"unit\" : \"\", \"event\" : \"cpu/INST_RETIRED.ANY/\", "
     "\"event-runtime\" : 100, \"pcnt-running\" : 100.00}\n"
     "{\"metric-value\" : \"0.5\", \"metric-unit\" : \"IPC\"}\n"
     "{\"counter-value\" : \"<not counted>\", \"unit\" : \"\", \"event\" : \"cpu/CYCLES-T/\"}\n"
     "{\"counter-value\" : \"2000\", \"event\" : \"duration_time\"}\n"
     "{\"counter-value\" : \"500\", \"event\" : \"cpu/INST_RETIRED.ANY/\"}\n",
     Format::kPerfJson,
     {{"cpu/INST_RETIRED.ANY/", 1500}, {"duration_time", 2000}},
     {},
     {{"cpu/CYCLES-T/", "<not counted>"}}},
    {"PerfCsv",
     "# started on Mon Jan  4 22:00:00 2027\n\n"
     "1000,,cpu/INST_RETIRED.ANY/,100,100.00,,\n"
     "7,,cpu/DTLB_LOAD_MISSES.STLB_HIT,cmask=1/u,100,100.00,,\n"
     "<not supported>,,msr/smi/,0,0.00,,\n"
     "2000000,ns,duration_time,2000000,100.00,,\n",
     Format::kPerfCsv,
     {{"cpu/INST_RETIRED.ANY/", 1000}, {"cpu/DTLB_LOAD_MISSES.STLB_HIT,cmask=1/u", 7}, {"duration_time", 2000000}},
     {},
     {{"msr/smi/", "<not supported>"}}},
    // Per CPU (-A) and per interval (-I): the leading field is not the value.
    {"PerfCsvPerCpu",
     "CPU0,10,,cycles,100,100.00,,\nCPU1,5,,cycles,100,100.00,,\n",
     Format::kPerfCsv,
     {{"cycles", 15}},
     {},
     {}},
    {"PerfCsvInterval",
     "1.000100,10,,cycles,100,100.00,,\n2.000200,<not counted>,,instructions,0,0.00,,\n",
     Format::kPerfCsv,
     {{"cycles", 10}},
     {},
     {{"instructions", "<not counted>"}}},
};

TEST(Counts, DocumentsAreReadInEachForm) {
    for (const DocumentCase& c : kDocuments) {
        SCOPED_TRACE(c.name);
        CountsDocument doc;
        std::string error;
        // Stops the whole test, since the fields compared below mean nothing after a failed parse.
        ASSERT_TRUE(parse_counts(c.text, doc, error)) << error;
        EXPECT_EQ(doc.format, c.format);
        EXPECT_EQ(doc.counts, c.counts);
        EXPECT_EQ(doc.constants, c.constants);
        EXPECT_EQ(doc.uncounted, c.uncounted);
    }
}

struct FaultCase {
    const char* text;
    // Compared whole, so any change of wording in the parser must be made here too. Lines are
    // counted from one.
    const char* error;
};

TEST(Counts, MalformedDocumentsNameTheirFault) {
    const FaultCase cases[] = {
        {"{counts", "is not a JSON object (malformed at byte 2)"},
        {"[1, 2]", "is not a JSON object"},
        {R"({"counts": [1]})", ": \"counts\" is not an object"},
        {R"({"constants": 5})", ": \"constants\" is not an object"},
        {R"({"counts": {"A": "1"}})", ": counts A is not a number"},
        {R"({"counts": {"A": null}})", ": counts A is not a number"},
        {R"({"counts": {"A": {"B": 1}}})", ": counts A is not a number"},
        {"{\"counter-value\" : \"1\", \"event\" : \"cycles\"}\nnot json\n", "line 2 is not a JSON object"},
        {"{\"counter-value\" : \"many\", \"event\" : \"cycles\"}\n", "line 1: counter-value many is not a number"},
        {"1000,,cycles,100,100.00,,\ncycles\n", "line 2 is not a count of perf stat -x,"},
        {"abc,,cycles\n", "line 1 is not a count of perf stat -x,"},
    };
    for (const FaultCase& c : cases) {
        CountsDocument doc;
        std::string error;
        EXPECT_FALSE(parse_counts(c.text, doc, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(Counts, PerfSpellingsFindTheIdentifiers) {
    // Each key joins a metric's identifier to perf's spelling of the event; find takes either,
    // whatever the case of its letters.
    EventKeys keys;
    keys.add("INST_RETIRED.ANY", "cpu/INST_RETIRED.ANY/");
    keys.add("cpu@DTLB_LOAD_MISSES.STLB_HIT,cmask=1@", "cpu/DTLB_LOAD_MISSES.STLB_HIT,cmask=1/");
    // The PMU is part of the match: cpu_atom/TOPDOWN.SLOTS/ must not find this key.
    keys.add("cpu_core@TOPDOWN.SLOTS@", "cpu_core/TOPDOWN.SLOTS/");
    keys.add("TSC", "msr/tsc/");
    // Perf may number the units of an uncore PMU, so uncore_imc_0 matches uncore_imc, but
    // uncore_imc_ without digits does not.
    keys.add("UNC_M_CAS_COUNT.RD", "uncore_imc/UNC_M_CAS_COUNT.RD/");
    keys.add("duration_time", "duration_time");
    keys.add(" SPACED ", "");  // a key of orzu's own file, as written
    const std::pair<const char*, const char*> cases[] = {
        {"cpu/INST_RETIRED.ANY/", "INST_RETIRED.ANY"},
        {"inst_retired.any", "INST_RETIRED.ANY"},
        {"INST_RETIRED.ANY", "INST_RETIRED.ANY"},
        {"cpu/dtlb_load_misses.stlb_hit,cmask=1/", "cpu@DTLB_LOAD_MISSES.STLB_HIT,cmask=1@"},
        {"cpu_core/TOPDOWN.SLOTS/", "cpu_core@TOPDOWN.SLOTS@"},
        {"msr/tsc/", "TSC"},
        {"uncore_imc_0/UNC_M_CAS_COUNT.RD/", "UNC_M_CAS_COUNT.RD"},
        {"uncore_imc/unc_m_cas_count.rd/", "UNC_M_CAS_COUNT.RD"},
        {"duration_time", "duration_time"},
        {" SPACED ", " SPACED "},
        {"spaced", " SPACED "},
        {"cpu_atom/TOPDOWN.SLOTS/", nullptr},
        {"cycles", nullptr},
        {"uncore_imc_/UNC_M_CAS_COUNT.RD/", nullptr},
    };
    for (const auto& [key, identifier] : cases) {
        const std::string* found = keys.find(key);
        if (identifier == nullptr) {
            // The message is evaluated just when the check fails, which is when found is not null,
            // so the dereference holds.
            EXPECT_EQ(found, nullptr) << key << " found " << *found;
        } else {
            // Must be an ASSERT, because the next line dereferences found.
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(*found, identifier) << key;
        }
    }
    // Nanoseconds become seconds here, 2e9 to 2, and not in parse_counts, which keeps
    // duration_time as perf wrote it. Other events pass unchanged.
    EXPECT_DOUBLE_EQ(perf_count_value("duration_time", 2e9), 2);
    EXPECT_DOUBLE_EQ(perf_count_value("INST_RETIRED.ANY", 2e9), 2e9);
}

}  // namespace
}  // namespace orzu::tool
