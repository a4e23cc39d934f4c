// Every command's --json document, on success and on failure, against one
// table of the members that each kind of object has and their types: the
// shapes that the JSON section of docs/tool.md lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

namespace {

// Ordered, as the tool writes it: "schema" comes first.
using json = nlohmann::ordered_json;

// A member's type: "string", "integer", "number", "boolean", "hex" (a
// hexadecimal string), "[T]" an array of T, "{T}" an object of any keys
// whose values are T, a kind of object of kSchema by its name; alternatives
// joined by "|". A member whose name ends in "?" may be left out.
using Members = std::map<std::string, std::string>;

// The documents are rows like the objects inside them, so one lookup by kind serves both. The
// table is checked in both directions: a member that the tool starts to write needs an entry here,
// and one that it may leave out needs the "?". The table itself is never checked up front: a
// misspelt kind shows up as a fault only when some document has a value of that type.
const std::map<std::string, Members> kSchema = {
    {"error",
     {{"command", "string"},
      {"operation", "string|null"},
      {"status", "integer|null"},
      {"status_name", "string|null"},
      {"message", "string"},
      {"run_info?", "integer"},
      {"suggestion?", "string"}}},
    {"error_document", {{"schema", "integer"}, {"error", "error"}}},
    {"pmus_document", {{"schema", "integer"}, {"pmus", "[pmu]"}}},
    {"pmu",
     {{"name", "string"}, {"general_counters", "integer"}, {"fixed_counters", "integer"}, {"unit_count", "integer"}}},
    {"events_document", {{"schema", "integer"}, {"set", "string"}, {"events", "[event]"}, {"error?", "error"}}},
    {"event",
     {{"pmu", "string"},
      {"name", "string"},
      {"sample_after", "integer|null"},
      {"topic", "string"},
      {"deprecated", "boolean"},
      {"description?", "string"}}},
    {"info_document", {{"schema", "integer"}, {"events", "[info]"}}},
    {"info",
     {{"name", "string"},
      {"exists", "boolean"},
      {"tags?", "{string}"},
      {"placeholders?", "[string]"},
      {"help?", "string"},
      {"help_value?", "hex"},
      {"help_cut?", "string"},
      {"topic?", "string"},
      {"deprecated?", "boolean"},
      {"sample_after?", "integer"},
      {"counters?", "string"},
      {"precise?", "string"},
      {"modifiers?", "[modifier]"},
      {"too_long?", "[string]"},
      {"notes?", "[string]"},
      {"warnings?", "[string]"},
      {"error?", "error"}}},
    {"modifier", {{"name", "string"}, {"rule", "string"}}},
    {"encode_document", {{"schema", "integer"}, {"specifications", "[specification]"}}},
    {"specification",
     {{"specification", "string"},
      {"warnings?", "[string]"},
      {"notes?", "[string]"},
      {"translated?", "boolean"},
      {"run_info?", "integer"},
      {"run_info_meaning?", "string"},
      {"event?", "string"},
      {"rebuilt?", "string"},
      {"fields?", "{integer|boolean|string}"},
      {"raw?", "raw"},
      {"error?", "error"}}},
    {"raw",
     {{"pmu", "string"},
      {"config", "hex"},
      {"config1", "hex"},
      {"config2", "hex"},
      {"msr_index", "integer"},
      {"bits", "{integer}"},
      {"perf", "string|null"},
      {"perf_note?", "string"}}},
    {"schedule_document",
     {{"schema", "integer"}, {"fits", "boolean"}, {"groups", "[group]"}, {"refused", "[refused]"}}},
    {"group", {{"events", "[scheduled]"}}},
    {"scheduled", {{"specification", "string"}, {"pmu", "string"}, {"counter", "string"}}},
    {"refused", {{"specification", "string"}, {"reason", "string"}}},
    {"cpu_types_document", {{"schema", "integer"}, {"cpu_types", "[cpu_type]"}, {"folders", "[folder_signature]"}}},
    {"cpu_type", {{"type", "integer"}, {"event_object_name", "string"}, {"groups", "integer"}}},
    {"folder_signature", {{"folder", "string"}, {"signature", "hex"}, {"cpuid", "string"}}},
    {"processor_document",
     {{"schema", "integer"},
      {"signature", "hex"},
      {"cpuid", "string"},
      {"type", "integer"},
      {"event_object_name", "string"},
      {"folder", "string"},
      {"rule", "string"},
      {"generation", "string"},
      {"error?", "error"}}},
    {"check_document", {{"schema", "integer"}, {"folders", "[folder_check]"}, {"map?", "map_check"}}},
    {"folder_check",
     {{"folder", "string"}, {"events_served", "integer"}, {"problems", "[problem]"}, {"notes", "[problem]"}}},
    {"map_check", {{"path", "string"}, {"rows", "integer"}, {"problems", "[problem]"}}},
    {"problem",
     {{"message", "string"},
      {"file?", "string"},
      {"entry?", "integer"},
      {"line?", "integer"},
      {"column?", "integer"},
      {"event?", "string"},
      {"field?", "string"},
      {"value?", "string"},
      {"reason?", "string"}}},
    {"version_document", {{"schema", "integer"}, {"tool", "string"}, {"interface", "interface"}}},
    {"interface", {{"major", "integer"}, {"minor", "integer"}}},
    {"metrics_document", {{"schema", "integer"}, {"metrics", "[metric_row]"}, {"error?", "error"}}},
    {"metric_row",
     {{"name", "string"}, {"pmu", "string"}, {"groups", "[string]"}, {"brief", "string"}, {"description?", "string"}}},
    {"metric_groups_document", {{"schema", "integer"}, {"groups", "[metric_group]"}, {"error?", "error"}}},
    {"metric_group", {{"name", "string"}, {"description", "string"}}},
    {"metric_document", {{"schema", "integer"}, {"metrics", "[metric]"}}},
    {"metric_tree_document", {{"schema", "integer"}, {"tree", "[tree_node]"}}},
    {"tree_node",
     {{"name", "string"},
      {"pmu", "string"},
      {"parent", "string|null"},
      {"depth", "integer"},
      {"value?", "number|null"},
      {"scaled?", "scaled"},
      {"threshold_state?", "string|null"},
      {"error?", "string"}}},
    {"metric",
     {{"name", "string"},
      {"expression?", "string"},
      {"events?", "[string]"},
      {"metrics?", "[string]"},
      {"groups?", "[string]"},
      {"scale_unit?", "string"},
      {"threshold?", "string"},
      {"pmu?", "string"},
      {"brief?", "string"},
      {"description?", "string"},
      {"grouped?", "boolean"},
      {"programmed?", "[programmed]"},
      {"value?", "number|null"},
      {"scaled?", "scaled"},
      {"threshold_state?", "string|null"},
      {"asked_group?", "string"},
      {"perf_command?", "string"},
      {"error?", "error"}}},
    {"programmed", {{"identifier", "string"}, {"pmu", "string"}, {"specification", "string"}, {"perf", "string"}}},
    {"scaled", {{"value", "number|null"}, {"unit", "string"}}},
};

// Splits a type at the bars outside all brackets. "string|null" gives "string" and "null", while
// "{integer|boolean|string}" comes back whole, because its bars belong to the type of the object's
// values and are split later, when check_value gets the inner text.
std::vector<std::string> alternatives(const std::string& type) {
    std::vector<std::string> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < type.size(); ++i) {
        // An opening bracket of either sort adds one, a closing one takes one away, and other
        // characters leave the depth as it is. The two sorts are not told apart, so the table has
        // to nest them properly.
        depth += type[i] == '[' || type[i] == '{' ? 1 : type[i] == ']' || type[i] == '}' ? -1 : 0;
        if (type[i] == '|' && depth == 0) {
            out.push_back(type.substr(start, i - start));
            // The next piece begins behind the bar: in "string|null" the bar is at 6, so the first
            // piece is characters 0 to 5 and the second starts at 7.
            start = i + 1;
        }
    }
    // No bar follows the last piece, so it is added here. A type without alternatives is returned
    // as the single entry, which means that check_value has at least one choice to try.
    out.push_back(type.substr(start));
    return out;
}

// Declared ahead because the two functions call each other: fits goes down into members and
// elements through check_value, which splits their types and calls fits for each alternative.
void check_value(const json& value, const std::string& type, const std::string& where,
                 std::vector<std::string>& faults);

// The faults of `value` as one alternative, in `faults`; true when none.
bool fits(const json& value, const std::string& type, const std::string& where, std::vector<std::string>& faults) {
    // The verdict is whether the list grew during this call, so faults found deeper down count
    // against this value too, and entries that a caller already had in the list do not.
    const size_t before = faults.size();
    if (type == "string" || type == "integer" || type == "number" || type == "boolean" || type == "null" ||
        type == "hex") {
        // "number" accepts whole numbers as well, so 32 passes as either type, but 0.5 is no
        // "integer". The expression for "hex" must match the whole string: lower-case digits
        // behind "0x", at least one of them, so "0x3c" passes and "0x3C", "0x" and the bare number
        // 60 do not.
        const bool ok = type == "string"    ? value.is_string()
                        : type == "integer" ? value.is_number_integer()
                        : type == "number"  ? value.is_number()
                        : type == "boolean" ? value.is_boolean()
                        : type == "null"    ? value.is_null()
                                            : value.is_string() &&
                                               std::regex_match(value.get<std::string>(), std::regex("0x[0-9a-f]+"));
        if (!ok) {
            faults.push_back(where + ": " + value.dump() + " is no " + type);
        }
    } else if (type.front() == '[') {
        if (!value.is_array()) {
            faults.push_back(where + ": not an array");
        } else {
            // An empty array has nothing to check and passes whatever its element type is, so a
            // case shows the shape of an element only if its command really returns one.
            for (size_t i = 0; i < value.size(); ++i) {
                // Taking off the first and last character leaves the element type: "[string]" has
                // 8 characters, and the 6 from position 1 are "string". The index joins the path,
                // so a fault reads like "/events/0/name: ...".
                check_value(value[i], type.substr(1, type.size() - 2), where + "/" + std::to_string(i), faults);
            }
        }
    } else if (type.front() == '{') {
        if (!value.is_object()) {
            faults.push_back(where + ": not an object");
        } else {
            // The keys are data here, such as the names of fields or tags, so none is looked up in
            // the table; only the values are checked. For "{integer|boolean|string}" the inner
            // text still has its bars, and each value may pick its own alternative.
            for (const auto& [key, member] : value.items()) {
                check_value(member, type.substr(1, type.size() - 2), where + "/" + key, faults);
            }
        }
    } else {
        // What is neither a basic type nor bracketed has to be the name of a kind. An unknown name
        // becomes a fault and not a silent pass, so a typing error in the table cannot switch off
        // the check of an object.
        const auto kind = kSchema.find(type);
        if (kind == kSchema.end()) {
            faults.push_back(where + ": the table has no kind " + type);
        } else if (!value.is_object()) {
            faults.push_back(where + ": not an object (" + type + ")");
        } else {
            // First direction: from the table to the object. An optional member that is present
            // must still have its type; only its absence is forgiven.
            for (const auto& [name, member_type] : kind->second) {
                // The mark belongs to the table, not to the document: "help?" is looked up in the
                // object as "help".
                const bool optional = name.back() == '?';
                const std::string key = optional ? name.substr(0, name.size() - 1) : name;
                if (value.contains(key)) {
                    check_value(value[key], member_type, where + "/" + key, faults);
                } else if (!optional) {
                    faults.push_back(where + ": no member " + key + " (" + type + ")");
                }
            }
            // Second direction: from the object to the table. The table may hold a key in either
            // spelling, so both "topic" and "topic?" are tried before the member is called
            // unknown. Without this pass, new or renamed optional members would go unnoticed.
            for (const auto& [key, member] : value.items()) {
                if (kind->second.count(key) == 0 && kind->second.count(key + "?") == 0) {
                    faults.push_back(where + ": member " + key + " is not in " + type);
                }
            }
        }
    }
    return faults.size() == before;
}

// Passes as soon as one alternative fits, and then adds nothing to the list. If none fits, only
// the faults of the first alternative are reported: the number 5 for "string|null" gives "5 is no
// string" and not a second line about null. The alternative worth reading about therefore goes
// first in the table.
void check_value(const json& value, const std::string& type, const std::string& where,
                 std::vector<std::string>& faults) {
    const std::vector<std::string> choices = alternatives(type);
    std::vector<std::string> first;
    for (const std::string& choice : choices) {
        // Each attempt has its own list, so the faults of a rejected alternative do not reach the
        // caller when a later one fits.
        std::vector<std::string> these;
        if (fits(value, choice, where, these)) {
            return;
        }
        // A rejected alternative has at least one fault, so this is true for the first choice
        // alone and later ones do not replace it.
        if (first.empty()) {
            first = these;
        }
    }
    faults.insert(faults.end(), first.begin(), first.end());
}

// What every error object says beyond its types: the command, and the
// operation (where one answered) among the words of the message, with the
// name of its status.
void check_errors(const json& node, const std::string& command, std::vector<std::string>& faults) {
    // Walks the whole document, because errors sit at the top of some documents and inside single
    // entries of others. Strings, numbers and null end the recursion. For an array the keys are
    // the indices as text, so they cannot be mistaken for "error".
    if (node.is_array() || node.is_object()) {
        for (const auto& [key, member] : node.items()) {
            // A node of the metric tree has an "error" that is a plain string; it has no members
            // to compare and falls to the other branch, where the walk ends.
            if (key == "error" && member.is_object()) {
                if (member.value("command", "") != command) {
                    faults.push_back("error names command " + member.value("command", "") + ", not " + command);
                }
                // A missing operation is read as null, the same as one written as null: no
                // operation answered, and there is no name to look for in the message.
                const json operation = member.value("operation", json());
                const std::string message = member.value("message", "");
                if (operation.is_string() && message.find(operation.get<std::string>()) == std::string::npos) {
                    faults.push_back("error of " + operation.get<std::string>() + " says: " + message);
                }
                // Operation and status come as a pair: both null when the tool itself refused, or
                // both set when an operation returned the status. One without the other is a
                // fault.
                if (operation.is_null() != member.value("status", json()).is_null()) {
                    faults.push_back("error with a status but no operation, or the other way: " + member.dump());
                }
                // Null is let through here, even beside a status; only a name that is given has to
                // contain "STATUS_".
                const json name = member.value("status_name", json());
                if (name.is_string() && name.get<std::string>().find("STATUS_") == std::string::npos) {
                    faults.push_back("error status without its name: " + member.dump());
                }
            } else {
                check_errors(member, command, faults);
            }
        }
    }
}

// One run of the tool and what is expected of it. The command has to be the first argument,
// because the test takes it from there to compare with the command that the error objects name.
// "--json" is left out of the arguments, as the test adds it.
struct SchemaCase {
    const char* name;
    std::vector<std::string> args;  // "@catalogue": the JSON event files; "@drop": a root of event files with
                                    // problems; "@counts": a counts file
    int exit_status;
    const char* kind;  // of kSchema: the document's

    // Lets GoogleTest print a case by its name where it shows the parameter, instead of the bytes
    // of the struct.
    friend std::ostream& operator<<(std::ostream& os, const SchemaCase& c) { return os << c.name; }
};

constexpr const char* kSkx = "0x50654";

// clang-format off
const SchemaCase kCases[] = {
    {"Pmus", {"pmus", "--cpu", kSkx}, 0, "pmus_document"},
    {"PmusUnknownProcessor", {"pmus", "--cpu", "0x12345"}, 1, "error_document"},
    {"EventsLong", {"events", "--cpu", kSkx, "--long", "INST_RETIRED.*"}, 0, "events_document"},
    {"EventsNoMatch", {"events", "--cpu", kSkx, "NO_SUCH_THING"}, 1, "events_document"},
    {"EventsUnknownPmu", {"events", "--cpu", kSkx, "--pmu", "cpux"}, 1, "error_document"},
    {"Info", {"info", "--cpu", kSkx, "INST_RETIRED.ANY_P", "CPU_CLK_UNHALTED.THREAD"}, 0, "info_document"},
    {"InfoUnknownEvent", {"info", "--cpu", kSkx, "INST_RETIRED.ANY_PP"}, 1, "info_document"},
    {"Encode", {"encode", "--cpu", kSkx, "INST_RETIRED.ANY_P:cmask=2:inv=yes:usr=no", "UNC_C_CLOCKTICKS:t=3",
                "INST_RETIRED.ANY_P:usr=no:os=no"}, 0, "encode_document"},
    {"EncodeUnknownEvent", {"encode", "--cpu", kSkx, "INST_RETIRD.ANY_P"}, 1, "encode_document"},
    {"EncodeNoSuchField", {"encode", "--cpu", "0x806F8", "INST_RETIRED.ANY_P:anythr=yes"}, 1, "encode_document"},
    {"EncodeBadSpecifications", {"encode", "--cpu", kSkx, ":::", "\\", std::string(300, 'A')}, 1, "encode_document"},
    {"Schedule", {"schedule", "--cpu", kSkx, "--nmi-watchdog", "on", "L1D.REPLACEMENT", "L1D_PEND_MISS.PENDING",
                  "L1D_PEND_MISS.FB_FULL", "L2_RQSTS.ALL_CODE_RD", "CPU_CLK_UNHALTED.THREAD"}, 0, "schedule_document"},
    {"ScheduleRefused", {"schedule", "--cpu", kSkx, "--gp-counters", "1", "INST_RETIRED.PREC_DIST", "NO.SUCH"}, 1,
     "schedule_document"},
    {"CpuTypes", {"cpu-types", "--all"}, 0, "cpu_types_document"},
    {"CpuTypesOfASignature", {"cpu-types", "--cpu", kSkx}, 0, "processor_document"},
    {"CpuTypesWithoutAFolder", {"cpu-types", "--cpu", "0x12345"}, 1, "processor_document"},
    {"Check", {"check", "@catalogue/skylakex/cache.json"}, 0, "check_document"},
    {"CheckProblems", {"check", "@drop"}, 1, "check_document"},
    {"Version", {"version"}, 0, "version_document"},
    {"Metrics", {"metrics", "--cpu", kSkx, "--long", "tma_retiring"}, 0, "metrics_document"},
    {"MetricsNoMatch", {"metrics", "--cpu", kSkx, "zzz_none"}, 1, "metrics_document"},
    {"MetricsNoGroup", {"metrics", "--cpu", kSkx, "--group", "NoSuchGroup"}, 1, "error_document"},
    {"MetricGroups", {"metrics", "--cpu", kSkx, "--groups"}, 0, "metric_groups_document"},
    {"MetricTree", {"metric", "--cpu", kSkx, "--tree", "tma_retiring", "--counts", "@counts"}, 0,
     "metric_tree_document"},
    {"Metric", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "@counts"}, 0, "metric_document"},
    {"MetricUnknownAndWaiting", {"metric", "--cpu", kSkx, "tma_retirin", "tma_dtlb_load", "--counts", "@counts"}, 1,
     "metric_document"},
    {"MetricCountsUnreadable", {"metric", "--cpu", kSkx, "tma_retiring", "--counts", "@drop/none.json"}, 1,
     "error_document"},
};
// clang-format on

// A root of event files whose map has a row without its folder and whose
// folder has a malformed file and a duplicate name; a counts file.
class SchemaTest : public testing::TestWithParam<SchemaCase> {
protected:
    // Runs once before the first case. The cases share the folder because they only read it; one
    // that changed a file would affect those after it.
    static void SetUpTestSuite() {
        root_ = new TempDir;
        const std::string drop = root_->file("drop");
        std::filesystem::create_directories(std::filesystem::u8path(drop + "/skylakex"));
        write(drop + "/mapfile.csv",
              "Family-model,Version,Filename,EventType\n"
              "GenuineIntel-6-55-[4567],v1,skylakex,core\n"
              "GenuineIntel-6-8F,v1,sapphirerapids,core\n");
        // An array and an object that are opened and never closed, so the parser reaches the end
        // of the file in the middle of a value.
        write(drop + "/skylakex/broken.json", "[{");
        // The two entries share their name but not their code. The braces with a string in front
        // become objects, and json::array keeps the outer list an array.
        write(drop + "/skylakex/core.json", json::array({{{"EventName", "GOOD"}, {"EventCode", "0x3c"}},
                                                         {{"EventName", "GOOD"}, {"EventCode", "0x3d"}}})
                                                .dump());
        write(root_->file("counts.json"),
              R"({"counts": {"UOPS_RETIRED.RETIRE_SLOTS": 2000, "CPU_CLK_UNHALTED.THREAD": 1000},
                  "constants": {"#smt_on": 0, "#core_wide": 1}})");
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    // Binary mode keeps "\n" as one byte on Windows too. The stream is a temporary that closes at
    // the end of the statement, so the text is on disk before a child process looks for it.
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(std::filesystem::u8path(path), std::ios::binary) << text;
    }
    static TempDir* root_;
};
// GoogleTest makes a new fixture object for each case, so the folder hangs on a static pointer; it
// is valid between the set-up and the tear-down of the suite.
TempDir* SchemaTest::root_ = nullptr;

TEST_P(SchemaTest, DocumentHasTheTablesMembersAndTypes) {
    const SchemaCase& c = GetParam();
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
        // rfind with position 0 tests for a prefix. The mark has 10 characters, so
        // "@catalogue/skylakex/cache.json" keeps "/skylakex/cache.json" behind the real root.
        if (a.rfind("@catalogue", 0) == 0) {
            a = ORZU_TEST_CATALOGUE + a.substr(10);
        } else if (a.rfind("@drop", 0) == 0) {
            // "@drop" alone gives the root itself, and "@drop/none.json" a path in it that the
            // set-up does not create, which is how a case gets a counts file that cannot be read.
            a = root_->file("drop") + a.substr(5);
        } else if (a == "@counts") {
            a = root_->file("counts.json");
        }
    }
    args.push_back("--json");
    const ChildRun run = run_child(ORZU_TOOL_PATH, args);
    SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
    // Not fatal: the document is checked even when the status is wrong, since a failed command has
    // to write a well-formed one too.
    EXPECT_EQ(run.exit_code, c.exit_status);
    // With exceptions switched off, text that is not JSON gives a discarded value, which the next
    // line turns into a readable failure.
    const json document = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << "not JSON";
    ASSERT_TRUE(document.is_object());
    // The checks up to here are fatal because the next one takes the key of the first member,
    // which only an object with members has.
    ASSERT_FALSE(document.empty());
    // This relies on ordered_json, which keeps the order of the text. The plain json type sorts
    // its keys and would put "error" or "events" in front of "schema".
    EXPECT_EQ(document.begin().key(), "schema");
    EXPECT_EQ(document.value("schema", 0), 1);
    std::vector<std::string> faults;
    // The root has an empty path, so the faults of its members start with "/".
    check_value(document, c.kind, "", faults);
    check_errors(document, c.args.front(), faults);
    // Each fault is a failure of its own, so one run lists all the differences of a document.
    for (const std::string& fault : faults) {
        ADD_FAILURE() << fault;
    }
}

// The case's name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Commands, SchemaTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SchemaCase>& info) { return std::string(info.param.name); });

}  // namespace
