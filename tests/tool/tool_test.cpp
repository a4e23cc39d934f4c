// The orzu tool run as a subprocess: key lines of its plain output, fields
// of its JSON output, its error messages and exit statuses, one case per row.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "new_processor.h"

namespace {

using nlohmann::json;

// What one run of the tool left behind, kept apart from ChildRun so that the tests of this kind
// see just a status and two texts. run_tool fills the members by position from a finished child,
// so their order here must stay status, standard output, standard error.
struct ToolRun {
    // The start value matches no expected status: the rows ask for 0 for success, 1 for a request
    // that failed and 2 for a usage error. A ToolRun that was not filled in therefore cannot pass
    // for a good run.
    int exit_status = -1;
    // The two streams stay separate because many rows turn on which one a line went to. With
    // --log, for example, the trace lines must be on the error stream while the table, or a JSON
    // document, stays whole on the standard output.
    std::string out;
    std::string err;
};

// The tool's output is the same on every system: "\n" line endings, also
// on Windows.
ToolRun run_tool(const std::vector<std::string>& args) {
    // The arguments go over as a list, with no shell line built here, so a row writes an argument
    // just as the tool should receive it; the row NoEventMatchesArgumentAsGiven relies on this
    // with its quotes, its space and its last backslash.
    const ChildRun child = run_child(ORZU_TOOL_PATH, args);
    // The child's signal is not carried over. The tests under a memory limit, which must tell a
    // signal from an ordinary exit, work with ChildRun itself for that reason.
    return ToolRun{child.exit_code, child.out, child.err};
}

// Regular expressions (ECMAScript), matched against one line at a time.
bool some_line_matches(const std::string& text, const char* pattern) {
    // Declared outside the try block because the search below still needs it; assign, unlike a
    // constructor call inside the block, leaves the object in scope once the pattern has been
    // accepted.
    std::regex re;
    try {
        // nosubs drops the captures, which nobody reads here. Parentheses in a pattern still
        // group, and the literal ones of a message must be escaped, as in "\\(did you mean
        // cpu\\?\\)".
        re.assign(pattern, std::regex::ECMAScript | std::regex::nosubs);
    } catch (const std::regex_error&) {
        // The failure must be recorded here and not just answered with false: for a pattern in
        // out_absent or err_absent false is the wanted answer, so a mistyped pattern would
        // otherwise pass unnoticed. ADD_FAILURE does not end the test, and the caller goes on to
        // its next pattern.
        ADD_FAILURE() << "bad pattern " << pattern;
        return false;
    }
    // Offset of the line being looked at. The text is walked in place, without copies of its
    // lines.
    size_t start = 0;
    // The bound is inclusive, so an empty text is searched once, as one empty line, and a text
    // that ends in a newline has an empty line after it. For "a\n" the lines are [0,1) and the
    // empty [2,2). The pattern "." does not match an empty line, which is how a row can ask for a
    // silent stream.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends where the text ends.
        end = end == std::string::npos ? text.size() : end;
        // The two iterators bound one line, so ^ and $ stand for its beginning and its end, and a
        // pattern cannot reach over a line break. It is a search and not a full match: a pattern
        // without anchors, such as "deprecated", is found anywhere in the line.
        if (std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(start),
                              text.begin() + static_cast<std::ptrdiff_t>(end), re)) {
            return true;
        }
        // Steps over the newline. After the last line end equals text.size(), so start becomes one
        // more than that and the loop ends.
        start = end + 1;
    }
    return false;
}

// One member that the tool's JSON output must have, with its value. The expected value is itself a
// json, so a row can ask for a number, a string, null, an empty array or a whole object, as the
// schedule rows do with their events.
struct JsonField {
    // A JSON Pointer: names and array indexes from the root of the document, each after a slash,
    // the indexes counted from 0. "/pmus/1/name" is the name of the second entry of "pmus".
    const char* pointer;
    // nullptr stands for a JSON null that must be present. A member that is missing altogether
    // fails earlier, at the check that the pointer leads somewhere.
    json expected;
};

// One row of the table: a command line and what must come of it. The rows are filled by position,
// so the place of a list decides its meaning: {"."} as the fourth list after the status forbids
// text on the standard output, and one place further on the error stream.
struct ToolCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores alone; GoogleTest refuses other names and duplicates.
    const char* name;
    // The words after the program's name. A placeholder counts only at the very beginning of an
    // argument, and PrintsAndExitsAsExpected puts the real path in its place. It also takes
    // "@badmetrics", the folder whose metrics a check reports on.
    std::vector<std::string> args;  // "@catalogue[/FOLDER]": the JSON event files; "@long", "@drop", "@badmap",
                                    // "@new": LongTextCatalogue; "@drop/FILE" a file of the drop, "@new/FOLDER"
                                    // a folder of the new processor's root
    int exit_status;
    // The order of the patterns is not checked, and one line may satisfy several of them, so a row
    // does not prove that lines follow one another or that there are no others.
    std::vector<const char*> out_lines;        // each matched by some line of the standard output
    std::vector<const char*> err_lines;        // the same for the standard error stream
    // With an empty list the output is not parsed at all. With a single field the whole standard
    // output must be valid JSON, which also shows that no plain line has slipped in among it.
    std::vector<JsonField> json_fields;        // the standard output is one JSON document
    // The default lets a row end before this list when it forbids nothing. A row that forbids
    // something on the error stream alone must still give an empty list here to reach the next
    // member.
    std::vector<const char*> out_absent = {};  // no line of the standard output matches these
    std::vector<const char*> err_absent = {};  // the same for the standard error stream

    // GoogleTest prints a parameter through this operator. Without it a failing case would be
    // described by the raw bytes of the struct, pointers included, which differ from run to run
    // and tell a reader nothing.
    friend std::ostream& operator<<(std::ostream& os, const ToolCase& c) { return os << c.name; }
};

// Read by its digits, the signature is family 6, model 0x55 (the upper 5 and the 5 before the 4
// are its two halves) and stepping 4: the "GenuineIntel-6-55-4" that the row CpuByCpuidString
// gives. Several expected messages spell 0x50654 out in their patterns, so a change here means a
// change there too.
constexpr const char* kSkx = "0x50654";  // Skylake-SP

// clang-format off
const ToolCase kCases[] = {
    // The installed event files.
    {"PmusPlain", {"pmus", "--cpu", kSkx}, 0,
     {"^PMU +GENERAL +FIXED +UNITS$", "^cpu +4 +3 +1$", "^uncore +4 +1 +9$"}, {}, {}},
    {"PmusJson", {"pmus", "--cpu", kSkx, "--json"}, 0, {}, {},
     {{"/pmus/0/name", "cpu"}, {"/pmus/0/general_counters", 4}, {"/pmus/0/fixed_counters", 3},
      {"/pmus/0/unit_count", 1}, {"/pmus/1/name", "uncore"}, {"/pmus/1/unit_count", 9}}},
    {"EventsCalibrationPlain", {"events", "--cpu", kSkx, "--pmu", "cpu", "--set", "calibration"}, 0,
     {"^PMU +SAMPLE-AFTER +EVENT$", "^cpu +2000003 +CPU_CLK_UNHALTED\\.THREAD$", "^cpu +2000003 +INST_RETIRED\\.ANY$"}, {}, {},
     {"^uncore ", "BRANCH"}},
    {"EventsEveryPmuDefaultJson", {"events", "--cpu", kSkx, "--set", "default", "--json"}, 0, {}, {},
     {{"/set", "default"}, {"/events/0/pmu", "cpu"}, {"/events/0/name", "LONGEST_LAT_CACHE.MISS"},
      {"/events/8/pmu", "uncore_cha"}, {"/events/8/name", "UNC_CHA_CLOCKTICKS"}, {"/events/8/sample_after", nullptr},
      {"/events/0/sample_after", 100003}}},
    {"InfoPlain", {"info", "--cpu", kSkx, "INST_RETIRED.ANY_P"}, 0,
     {"^INST_RETIRED\\.ANY_P$", "^  EventCode +0xC0$", "^  sample-after +2000003$", "^  help value +0xc0$",
      "^  code +0xc0$", "^  umask +0x0$", "^  pmu +cpu$", "^  topic +pipeline$", "^  modifiers$",
      "^    cmask=DECIMAL +counter mask: cycles with at least this many events,$", "^ {26}in range \\[0-255\\]$",
      "^    e=yes/no +edge detect: count transitions; becomes edge$",
      "^    Counts the number of instructions \\(EOMs\\) retired"},
     {}, {}, {"^  deprecated", "thresh"}},
    // The uncore's modifiers, which the library's list leaves out for UNC_
    // names, come from the plug-in, with the fields they become.
    {"InfoUncoreModifiers", {"info", "--cpu", kSkx, "UNC_CHA_CLOCKTICKS"}, 0,
     {"^  pmu +uncore_cha$", "^  topic +uncore cache$", "^  modifiers$",
      "^    \\(from the plug-in: the library lists none for this name\\)$",
      "^    cmask=DECIMAL +counter mask: cycles with at least this many events,$",
      "^ {26}in range \\[0-255\\]; becomes thresh=$", "^ {26}range \\[0-0xff\\]; becomes thresh=$",
      "^    tid=NUMBER +uncore filter: thread id, in range \\[0-0x1ff\\]; becomes$"},
     {}, {}, {"\\(none\\)"}},
    {"InfoDeprecated", {"info", "--cpu", kSkx, "UNC_C_CLOCKTICKS"}, 0, {"^  deprecated +yes$"}, {}, {}},
    // An event with all its unit masks.
    {"InfoEveryUnitMaskOfAPrefix", {"info", "--cpu", kSkx, "br_inst_retired.*"}, 0,
     {"^BR_INST_RETIRED\\.ALL_BRANCHES$", "^BR_INST_RETIRED\\.NEAR_CALL$", "^BR_INST_RETIRED\\.FAR_BRANCH$"}, {}, {},
     {"^BR_MISP", "^br_inst_retired"}},
    {"InfoPrefixOfNoEvent", {"info", "--cpu", kSkx, "NO_SUCH_EVENT.*"}, 1, {},
     {"^orzu info: event not found: NO_SUCH_EVENT\\.\\*"}, {}},
    // Grouped by the files' topics, as perf lists them.
    {"EventsUnderTopicHeadings", {"events", "--cpu", kSkx, "--no-pager", "br_inst_retired.all_branches", "unc_m_clockticks"}, 0,
     {"^pipeline:$", "^cpu +400009 +BR_INST_RETIRED\\.ALL_BRANCHES$", "^uncore memory:$"}, {}, {}},
    {"EventsLeaveOutDeprecatedOnes", {"events", "--cpu", kSkx, "--no-pager", "clockticks"}, 0,
     {"^uncore_cha +- +UNC_CHA_CLOCKTICKS$", "^uncore_imc +- +UNC_M_CLOCKTICKS$"}, {}, {}, {"UNC_C_CLOCKTICKS", "deprecated"}},
    {"EventsShowDeprecatedOnesMarked", {"events", "--cpu", kSkx, "--no-pager", "--deprecated", "unc_c_clockticks"}, 0,
     {"^uncore cache:$", "^uncore_cha +- +UNC_C_CLOCKTICKS \\(deprecated\\)$"}, {}, {}},
    {"EventsJsonTopicAndDeprecation", {"events", "--cpu", kSkx, "--json", "--deprecated", "UNC_C_CLOCKTICKS"}, 0, {}, {},
     {{"/events/0/name", "UNC_C_CLOCKTICKS"}, {"/events/0/topic", "uncore cache"}, {"/events/0/deprecated", true}}},
    // Each word of --desc, anywhere in the descriptions.
    {"DescEveryWord", {"events", "--cpu", kSkx, "--no-pager", "--desc", "root square", "--desc", "DIVIDE"}, 0,
     {"^cpu +2000003 +ARITH\\.DIVIDER_ACTIVE$"}, {}, {}},
    {"DescEveryWordOrNothing", {"events", "--cpu", kSkx, "--desc", "square root nowhere"}, 1, {},
     {"^orzu events: no event matches --desc \"square root nowhere\""}, {}},
    // The brief text is not repeated where the long one says it.
    {"LongTextsOnceEach", {"events", "--cpu", kSkx, "--no-pager", "--long", "L2_RQSTS.ALL_DEMAND_MISS"}, 0,
     {"^    Demand requests that miss L2 cache\\.?$"}, {}, {}, {"cache Demand"}},
    {"InfoJson", {"info", "--cpu", kSkx, "--json", "INST_RETIRED.ANY_P"}, 0, {}, {},
     {{"/events/0/exists", true}, {"/events/0/tags/EventCode", "0xC0"}, {"/events/0/sample_after", 2000003},
      {"/events/0/help_value", "0xc0"}, {"/events/0/modifiers/0/name", "umask"},
      {"/events/0/topic", "pipeline"}, {"/events/0/deprecated", false},
      {"/events/0/modifiers/0/rule", "decimal"}}},
    {"EncodePlain", {"encode", "--cpu", kSkx, "INST_RETIRED.ANY_P:CMASK=2:inv=yes"}, 0,
     {"^INST_RETIRED\\.ANY_P:CMASK=2:inv=yes$", "^  rebuilt +INST_RETIRED\\.ANY_P:CMASK=2:inv=yes$",
      "^  run info +0 \\(encoded\\)$", "^  field cmask +2$", "^  field inv +yes$", "^  pmu +cpu$",
      "^  config +0x2d300c0 +event=0xc0 usr os int en inv cmask=0x2$", "^  perf +cpu/event=0xc0,inv,cmask=2,period=2000003/$"},
     {}, {}},
    {"EncodeWarningsJson", {"encode", "--cpu", kSkx, "--json", "INST_RETIRED.ANY_P:tid=zz:usr=no"}, 1, {},
     {"^orzu encode: \"INST_RETIRED\\.ANY_P:tid=zz:usr=no\" has 1 warning: the library left out what it could not read"},
     {{"/specifications/0/translated", true},
      {"/specifications/0/warnings/0",
       "Warning: INST_RETIRED.ANY_P includes an incorrect tid modifier value. Discarding tid modifier."},
      {"/specifications/0/rebuilt", "INST_RETIRED.ANY_P"}, {"/specifications/0/fields/usr", false},
      {"/specifications/0/run_info", 0}, {"/specifications/0/raw/config", "0x5200c0"},
      {"/specifications/0/raw/pmu", "cpu"}}},
    {"EncodeUncoreJson", {"encode", "--cpu", kSkx, "--json", "UNC_C_CLOCKTICKS:t=3"}, 0, {}, {},
     {{"/specifications/0/fields/threshold", 3}, {"/specifications/0/raw/pmu", "uncore_cha"},
      {"/specifications/0/raw/bits/thresh", 3}}},
    // The perf line is what perf would be given.
    {"EncodeFixedCounterEventsAsPerf", {"encode", "--cpu", kSkx, "CPU_CLK_UNHALTED.THREAD"}, 0,
     {"^  config +0x53003c +event=0x3c usr os int en$", "^  perf +cpu/event=0x3c,period=2000003/$"}, {}, {}},
    {"EncodeUncoreAndAmdWithoutPeriod", {"encode", "--cpu", kSkx, "UNC_C_CLOCKTICKS:t=3"}, 0,
     {"^  perf +uncore_cha/event=0,thresh=3/$"}, {}, {}},
    {"EncodeAmdWithoutSampleAfterValue", {"encode", "--cpu", "0xA00F11", "ex_ret_brn"}, 0,
     {"^  perf +cpu/event=0xc2/$"}, {}, {}},
    {"EncodePreciseAsPerfSpellsIt", {"encode", "--cpu", kSkx, "MEM_INST_RETIRED.ALL_LOADS:precise=yes:usr=yes"}, 0,
     {"^  perf +cpu/event=0xd0,umask=0x81,period=2000003/upp$"}, {}, {}},
    {"EncodeNeitherPrivilegeHasANoteJson", {"encode", "--cpu", kSkx, "--json", "INST_RETIRED.ANY_P:usr=no:os=no"}, 0,
     {}, {},
     {{"/specifications/0/raw/config", "0x5000c0"}, {"/specifications/0/raw/perf", nullptr},
      {"/specifications/0/raw/perf_note", "counts in neither user nor kernel mode, which perf cannot ask for"}}},
    {"EncodeNoSuchFieldSaysSo", {"encode", "--cpu", "0x806F8", "INST_RETIRED.ANY_P:anythr=yes"}, 1,
     {"^  run info +-5 \\(the event's PMU has no such field for a modifier, or Linux does not program it\\)$"},
     {"cannot encode \"INST_RETIRED\\.ANY_P:anythr=yes\": ORZU_get_run_info_for_events gave run information -5, the event's PMU has no such field"},
     {}},
    {"CpuTypesPlain", {"cpu-types"}, 0,
     {"^TYPE +EVENT OBJECT +GROUPS$", "^ +37 +skylakex +1$", "^ +11 +westmereex +15$", "^ +86 +amdzen5 +15$"}, {}, {},
     {"^ +0 +Unknown +1$"}},
    {"CpuTypesAllJson", {"cpu-types", "--all", "--json"}, 0, {}, {},
     {{"/cpu_types/0/event_object_name", "Unknown"}, {"/cpu_types/37/event_object_name", "skylakex"},
      {"/cpu_types/86/groups", 15}, {"/cpu_types/87/event_object_name", "Unknown"}, {"/cpu_types/128/type", 128}}},
    {"VersionPlain", {"version"}, 0, {"^orzu [0-9.]+, library interface 2\\.0$"}, {}, {}},
    {"VersionJson", {"version", "--json"}, 0, {}, {}, {{"/interface/major", 2}, {"/interface/minor", 0}}},
    {"LogShowsTraceLines", {"pmus", "--cpu", kSkx, "--log"}, 0, {"^cpu "},
     {"^<orzu_entry::ORZU_get_pmu_list> buffer too small\\. need space for 2 devices$"}, {}},
    {"LogLinesAreNoWarnings", {"encode", "--cpu", kSkx, "--log", "INST_RETIRED.ANY_P:tid=zz"}, 1,
     {"^  warning +Warning: INST_RETIRED\\.ANY_P includes an incorrect tid modifier value"},
     {"^<orzu_entry::orzu_get_run_info_for_events> entering with number of events=1$"}, {}, {"^  warning +<"}},

    // The JSON event files.
    {"CataloguePmus", {"pmus", "--cpu", kSkx, "--catalogue", "@catalogue"}, 0, {"^cpu +4 +3 +1$"}, {}, {}},
    {"CatalogueInfo", {"info", "--cpu", kSkx, "--catalogue", "@catalogue", "INST_RETIRED.ANY"}, 0,
     {"^  UMask +0x1$", "^  Counter +Fixed counter 0$",
      "^  help \\(the library answers the brief description in its place\\)$",
      "^    Counts the number of instructions retired from execution\\. For instructions$"},
     {}, {}, {"^  brief$"}},
    {"TextTooLongForTheLibrary", {"info", "--cpu", kSkx, "--catalogue", "@long", "LONG.BRIEF"}, 0,
     {"^  BriefDescription +\\(longer than the 511 characters", "^  sample-after +100003$"}, {}, {}},
    {"HelpCutByTheLibraryIsShownWholeAndMarked", {"info", "--cpu", kSkx, "--catalogue", "@long", "LONG.BRIEF"}, 0,
     {"^  help \\(the library answers its first 511 bytes\\)$", "^    x{600}$"}, {}, {}},
    {"HelpCutByTheLibraryIsShownWholeJson",
     {"info", "--cpu", kSkx, "--catalogue", "@long", "--json", "LONG.BRIEF"}, 0, {}, {},
     {{"/events/0/help", std::string(600, 'x')}, {"/events/0/help_cut", "the library answers its first 511 bytes"}}},
    {"LongPublicDescriptionInPlaceOfTheBrief", {"info", "--cpu", kSkx, "CPU_CLK_UNHALTED.THREAD"}, 0,
     {"^  help \\(the library answers the brief description in its place\\)$", "SpeedStep Technology or TM2"}, {},
     {}},
    {"DescFindsWordsOfLongDescriptions", {"events", "--cpu", kSkx, "--no-pager", "--desc", "speedstep"}, 0,
     {"^cpu +2000003 +CPU_CLK_UNHALTED\\.THREAD$"}, {}, {}},
    {"DescOfAShadowedAtomEventIsItsOwn",
     {"events", "--cpu", "0x906a3", "--no-pager", "--long", "--pmu", "cpu_atom", "cpu_atom/UOPS_RETIRED.MS"}, 0,
     {"^cpu_atom +2000003 +cpu_atom/UOPS_RETIRED\\.MS$", "^    Microcode Sequencer \\(MS\\)\\. This includes uops"}, {}, {}},
    {"TextTooLongForTheLibraryJson", {"info", "--cpu", kSkx, "--catalogue", "@long", "--json", "LONG.BRIEF"}, 0, {},
     {}, {{"/events/0/too_long/0", "BriefDescription"}, {"/events/0/tags/EventCode", "0xc0"}}},
    {"CatalogueEncodeOffcoreJson",
     {"encode", "--cpu", kSkx, "--catalogue", "@catalogue", "--json",
      "OFFCORE_RESPONSE.ALL_DATA_RD.ANY_RESPONSE:ocr_msr_val=0x10001"},
     0, {}, {},
     {{"/specifications/0/fields/ocr_msr_val", 0x10001}, {"/specifications/0/raw/config1", "0x10001"},
      {"/specifications/0/raw/msr_index", 0x1a6},
      {"/specifications/0/raw/perf", "cpu/event=0xb7,umask=1,offcore_rsp=0x10001,period=100003/"}}},
    {"CatalogueEventsDefault",
     {"events", "--cpu", kSkx, "--catalogue", "@catalogue", "--pmu", "cpu", "--set", "default"}, 0,
     {"^cpu +2000003 +INST_RETIRED\\.ANY$", "^cpu +400009 +BR_INST_RETIRED\\.ALL_BRANCHES$"}, {}, {}},

    // Errors.
    {"UnknownEventSuggestsNearMiss", {"info", "--cpu", kSkx, "--catalogue", "@catalogue", "INST_RETIRED.ANYY"}, 1, {},
     {"^orzu info: event not found: INST_RETIRED\\.ANYY \\(did you mean INST_RETIRED\\.ANY\\?\\); "
      "ORZU_check_event_exists failed: EVDB_STATUS_NO_SUCH_EVENT \\(200\\)$"},
     {}},
    {"UnknownEventJson", {"info", "--cpu", kSkx, "--json", "INST_RETIRED.ANY_PP"}, 1, {},
     {"did you mean INST_RETIRED\\.ANY_P\\?"},
     {{"/events/0/exists", false}, {"/events/0/error/status_name", "EVDB_STATUS_NO_SUCH_EVENT"},
      {"/events/0/error/suggestion", "INST_RETIRED.ANY_P"}}},
    {"UnknownEventWithoutNearMiss", {"info", "--cpu", kSkx, "NOTHING_OF_THE_KIND"}, 1, {},
     {"^orzu info: event not found: NOTHING_OF_THE_KIND \\(list the events with: orzu events --cpu 0x50654\\); "}, {}},
    {"UnknownEventHintKeepsTheCatalogue", {"info", "--cpu", kSkx, "--catalogue", "@catalogue", "NOTHING_OF_THE_KIND"}, 1,
     {}, {"\\(list the events with: orzu events --cpu 0x50654 --catalogue .+\\); "}, {}},
    {"EncodeUnknownEventJson", {"encode", "--cpu", kSkx, "--json", "INST_RETIRD.ANY_P"}, 1, {}, {},
     {{"/specifications/0/run_info", -2}, {"/specifications/0/error/run_info", -2},
      {"/specifications/0/error/suggestion", "INST_RETIRED.ANY_P"}}},
    {"EncodeUnknownEvent", {"encode", "--cpu", kSkx, "INST_RETIRD.ANY_P:cmask=1"}, 1,
     {"^  run info +-2 \\(unknown event\\)$"},
     {"^orzu encode: event not found: INST_RETIRD\\.ANY_P \\(did you mean INST_RETIRED\\.ANY_P\\?\\); "
      "ORZU_get_run_info_for_events gave run information -2"},
     {}},
    {"EncodeSpecificationWithoutName", {"encode", "--cpu", kSkx, ":::"}, 1, {},
     {"^orzu encode: bad specification \":::\": there is no event name; a specification begins with it"}, {}, {"."}},
    {"EncodeModifiersWithoutName", {"encode", "--cpu", kSkx, ":cmask=2"}, 1, {},
     {"^orzu encode: bad specification \":cmask=2\": there is no event name; .*e\\.g\\. INST_RETIRED\\.ANY_P:cmask=2$"},
     {}, {"."}, {"cmask=2 \\(", "event not found"}},
    {"EncodeEmptySaysItOnce", {"encode", "--cpu", kSkx, ""}, 1, {},
     {"^orzu encode: bad specification \"\": there is no event name"}, {}, {"."}, {"Event name not provided"}},
    {"EncodeOneBadOfTwo", {"encode", "--cpu", kSkx, "--json", "\\", "INST_RETIRED.ANY_P"}, 1, {}, {},
     {{"/specifications/0/translated", false}, {"/specifications/1/translated", true},
      {"/specifications/1/run_info", 0}}},
    {"UnknownProcessor", {"pmus", "--cpu", "0x12345"}, 1, {},
     {"^orzu pmus: ORZU_set_platform_environment failed: STATUS_UNSUPPORTED_PLATFORM \\(144\\): processor 0x12345 is not "
      "in the catalogue .*--cpu 0x50654"},
     {}},
    {"UnknownProcessorJson", {"pmus", "--cpu", "0x12345", "--json"}, 1, {}, {},
     {{"/error/operation", "ORZU_set_platform_environment"}, {"/error/status", 144},
      {"/error/status_name", "STATUS_UNSUPPORTED_PLATFORM"}}},
    // A processor added as data alone (tests/support/new_processor.h): every
    // command serves it from its row and folder, with its own layouts.
    {"NewProcessorRowDecides", {"cpu-types", "--cpu", "GenuineIntel-18-E", "--catalogue", "@new"}, 0,
     {"^cpuid +GenuineIntel-18-E-0$", "^folder +.*newgen$", "^because +.*mapfile\\.csv line 2: GenuineIntel-18-\\[EF\\]$"},
     {}, {}},
    {"NewProcessorPmus", {"pmus", "--cpu", "GenuineIntel-18-E", "--catalogue", "@new"}, 0,
     {"^cpu_core +4 +0 +1$", "^cpu_atom +2 +0 +1$", "^cpu_lowpower +3 +2 +1$", "^uncore +4 +0 +1$"}, {}, {}},
    // A signature alone: the rows name one vendor.
    {"NewProcessorBySignature", {"events", "--cpu", "0x300FE0", "--catalogue", "@new"}, 0,
     {"^cpu_core +100003 +WIDE\\.MASK$", "^cpu_atom +2000003 +ATOM\\.CYCLES$", "^cpu_lowpower +1000003 +LOW\\.RETIRED$",
      "^cpu_lowpower +500009 +cpu_lowpower/ATOM\\.CYCLES$", "^uncore_cha +- +UNC_CHA_NEW$"},
     {}, {}},
    {"NewProcessorEventsOfTheThirdCoreType",
     {"events", "--cpu", "GenuineIntel-18-E", "--catalogue", "@new", "--pmu", "cpu_lowpower"}, 0,
     {"^cpu_lowpower +1000003 +LOW\\.RETIRED$"}, {}, {}, {"WIDE\\.MASK", "UNC_CHA_NEW"}},
    {"NewProcessorInfoOfTheThirdCoreType",
     {"info", "--cpu", "GenuineIntel-18-E", "--catalogue", "@new", "cpu_lowpower/ATOM.CYCLES"}, 0,
     {"^  pmu +cpu_lowpower$", "^  SampleAfterValue +500009$"}, {}, {}},
    {"NewProcessorEncodesTheThirdCoreTypeWithItsLayout",
     {"encode", "--cpu", "GenuineIntel-18-E", "--catalogue", "@new", "LOW.RETIRED", "LOW.RETIRED:umask=511:cmask=2",
      "cpu_lowpower/ATOM.CYCLES"}, 0,
     {"^  config +0x10000005302c0 ", "^  perf +cpu_lowpower/event=0xc0,umask=0x102,period=1000003/$",
      "^  config +0x100000253ffc0 ", "^  perf +cpu_lowpower/event=0xc0,umask=0x1ff,cmask=2,period=1000003/$",
      "^  perf +cpu_lowpower/event=0x3c,umask=3,period=500009/$"},
     {}, {}},
    {"NewProcessorMetricOfTheThirdCoreType",
     {"metric", "--cpu", "GenuineIntel-18-E", "--catalogue", "@new", "low_share"}, 0,
     {"^  pmu +cpu_lowpower$", "^  events +LOW\\.RETIRED +cpu_lowpower/LOW\\.RETIRED$",
      "^ +ATOM\\.CYCLES +cpu_lowpower/ATOM\\.CYCLES$"}, {}, {}},
    {"NewProcessorCheckLeavesNoCoreTypeOut", {"check", "@new/newgen"}, 1, {"newgen: 5 events served, 2 problems$"},
     {}, {}, {"core type"}},
    {"MoreCoreTypesThanRolesAreNamedOnce", {"check", "@new/crowded"}, 1,
     {"crowded: 4 events served, 1 problem",
      "crowded: more core types than the 4 that the plug-ins serve; the 2 events of Unit cpu_later, cpu_last are left "
      "out$"},
     {}, {}},
    {"MoreCoreTypesThanRolesJson", {"check", "--json", "@new/crowded"}, 1, {}, {},
     {{"/folders/0/events_served", 4},
      {"/folders/0/problems/0/reason",
       "more core types than the 4 that the plug-ins serve; the 2 events of Unit cpu_later, cpu_last are left out"}}},
    {"NewProcessorInfo", {"info", "--cpu", "GenuineIntel-18-E", "--catalogue", "@new", "WIDE.MASK"}, 0,
     {"^  pmu +cpu_core$", "^    umask=DECIMAL +unit mask, in range \\[0-65535\\]$"}, {}, {}},
    {"NewProcessorEncodesWithItsLayout",
     {"encode", "--cpu", "GenuineIntel-18-E", "--catalogue", "@new", "WIDE.MASK", "WIDE.MASK:cmask=3:umask=677"}, 0,
     {"^  config +0x1000053ffc2 ", "^  perf +cpu_core/event=0xc2,umask=0x1ff,period=100003/$",
      "^  config +0x2000353a5c2 ", "^  perf +cpu_core/event=0xc2,umask=0x2a5,cmask=3,period=100003/$"},
     {"thresh: \"config1:0-x\" a bit is not a number; skipped$"}, {}},
    {"NewProcessorMetric", {"metric", "--cpu", "GenuineIntel-18-E", "--catalogue", "@new", "wide_share"}, 0,
     {"^  pmu +cpu_core$", "^  events +WIDE\\.MASK +cpu_core/WIDE\\.MASK$"}, {}, {}},
    // Family 18 as any other: a model that no row has is refused by the map named.
    {"NewProcessorOtherModelRefused", {"pmus", "--cpu", "GenuineIntel-18-1", "--catalogue", "@new"}, 1, {},
     {"^orzu pmus: no event files for processor 0x300f10 in .* \\(.*mapfile\\.csv: no row matches "
      "GenuineIntel-18-1-0\\); name a folder"},
     {}},
    {"NoCatalogueForProcessor", {"pmus", "--cpu", "0x90672", "--catalogue", "@long"}, 1, {},
     {"^orzu pmus: no event files for processor 0x90672 in .*; name a folder that has them, or leave --catalogue "
      "out for the installed ones \\(ORZU_set_platform_environment failed: STATUS_UNSUPPORTED_PLATFORM \\(144\\)\\)$"},
     {}, {"."}},
    // The catalogue named decides the devices, so the set-up is refused.
    {"NoCatalogueForProcessorJson", {"pmus", "--cpu", "0x90672", "--catalogue", "@long", "--json"}, 1, {}, {},
     {{"/error/operation", "ORZU_set_platform_environment"}, {"/error/status", 144}}},
    {"NoCatalogueInfoSaysItOnce", {"info", "--cpu", "0x90672", "--catalogue", "@long", "X"}, 1, {},
     {"^orzu info: no event files for processor 0x90672"}, {}, {"."}},
    {"UnknownPmu", {"events", "--cpu", kSkx, "--pmu", "cpux"}, 1, {},
     {"^orzu events: ORZU_get_events_with_option failed: STATUS_NO_MATCHING_PMU \\(183\\): no PMU named cpux \\(did you "
      "mean cpu\\?\\); the PMUs are cpu, uncore, or as perf names them uncore_cha, "},
     {}, {"."}},
    {"UnknownPmuJson", {"events", "--cpu", kSkx, "--pmu", "cpux", "--json"}, 1, {}, {},
     {{"/error/operation", "ORZU_get_events_with_option"}, {"/error/status", 183}}},
    {"PmuAsPerfNamesIt", {"events", "--cpu", kSkx, "--pmu", "uncore_cha"}, 0, {"^uncore_cha +- +UNC_CHA_CLOCKTICKS$"},
     {}, {}, {"UNC_M_", "^cpu "}},
    {"PmuAsItsUnit", {"events", "--cpu", kSkx, "--pmu", "IMC", "unc_m_cas_count"}, 0,
     {"^uncore_imc +- +UNC_M_CAS_COUNT\\.RD$"}, {}, {}, {"UNC_CHA_"}},
    {"PmuAsSysfsNamesAnInstance", {"events", "--cpu", kSkx, "--pmu", "uncore_imc_0"}, 0,
     {"^uncore_imc +- +UNC_M_CAS_COUNT\\.RD$"}, {}, {}, {"UNC_CHA_"}},
    // A topic word lists the events under that heading.
    {"EventsOfATopic", {"events", "--cpu", kSkx, "--no-pager", "Uncore-Memory"}, 0,
     {"^uncore memory:$", "UNC_M_CAS_COUNT\\.RD$"}, {}, {}, {"^pipeline:$", "UNC_CHA_CLOCKTICKS"}},
    {"EventsOfATopicAsHeaded", {"events", "--cpu", kSkx, "--no-pager", "floating point"}, 0,
     {"^floating point:$"}, {}, {}, {"^pipeline:$"}},
    {"PmuMisspeltAsItsUnit", {"events", "--cpu", kSkx, "--pmu", "chaa"}, 1, {},
     {"^orzu events: .*no PMU named chaa \\(did you mean cha\\?\\)"}, {}},
    {"NoEventMatches", {"events", "--cpu", kSkx, "NO_SUCH_THING"}, 1, {},
     {"^orzu events: no event matches NO_SUCH_THING; list them all with: orzu events --cpu 0x50654$"}, {}, {"."}},
    {"NoEventMatchesHintKeepsTheCatalogue", {"events", "--cpu", kSkx, "--catalogue", "@catalogue", "NO_SUCH_THING"}, 1,
     {}, {"^orzu events: no event matches NO_SUCH_THING; list them all with: orzu events --cpu 0x50654 --catalogue .+$"},
     {}, {"."}},
    {"EncodeDeprecatedNamesItsReplacement", {"encode", "--cpu", kSkx, "UNC_C_CLOCKTICKS"}, 0,
     {"^  warning +UNC_C_CLOCKTICKS is deprecated; the event files name UNC_CHA_CLOCKTICKS in its place$"}, {}, {}},
    {"InfoOfAMetric", {"info", "--cpu", kSkx, "tma_retiring"}, 1, {},
     {"^orzu info: event not found: tma_retiring is a metric \\(see orzu metric tma_retiring\\); "}, {}},
    {"NoEventMatchesNearestSuggested", {"events", "--cpu", kSkx, "INST_RETRED.ANY"}, 1, {},
     {"^orzu events: no event matches INST_RETRED\\.ANY \\(did you mean INST_RETIRED\\.ANY\\?\\); list them all "
      "with: orzu events --cpu 0x50654$"}, {}, {"."}},
    // An argument reaches the tool as it was given: UTF-8, a space, quotes, a backslash at the end.
    {"NoEventMatchesArgumentAsGiven", {"events", "--cpu", kSkx, "caf\xc3\xa9 \"x\" y\\"}, 1, {},
     {"^orzu events: no event matches caf\xc3\xa9 \"x\" y\\\\; list them all with: orzu events --cpu 0x50654$"}, {},
     {"."}},

    // Finding events as people type them.
    {"EventsBySubstringInAnyCase", {"events", "--cpu", kSkx, "inst_retired.any"}, 0,
     {"^cpu +2000003 +INST_RETIRED\\.ANY$", "^cpu +2000003 +INST_RETIRED\\.ANY_P$"}, {}, {},
     {"CPU_CLK_UNHALTED"}},
    {"EventsByGlob", {"events", "--cpu", kSkx, "--pmu", "CPU", "br_*.all_branches"}, 0,
     {"^cpu +400009 +BR_INST_RETIRED\\.ALL_BRANCHES$", "^cpu +400009 +BR_MISP_RETIRED\\.ALL_BRANCHES$"}, {}, {},
     {"ALL_BRANCHES_PEBS", "^uncore"}},
    {"EventsByDescriptionJson", {"events", "--cpu", kSkx, "--desc", "SQUARE ROOT", "--long", "--json"}, 0, {}, {},
     {{"/events/0/name", "ARITH.DIVIDER_ACTIVE"},
      {"/events/0/description", "Cycles when divide unit is busy executing divide or square root operations. "
                                "Accounts for integer and floating-point operations."}}},
    {"EventsLongShowsDescriptions", {"events", "--cpu", kSkx, "--long", "ARITH.DIVIDER_ACTIVE"}, 0,
     {"^cpu +2000003 +ARITH\\.DIVIDER_ACTIVE$", "^    Cycles when divide unit is busy executing divide or square"},
     {}, {}},
    {"SetNamesInAnyCase", {"events", "--cpu", kSkx, "--pmu", "cpu", "--set", "CALIBRATION"}, 0,
     {"^cpu +2000003 +INST_RETIRED\\.ANY$"}, {}, {}},

    // Counters and groups. skylakex: four general counters per thread, eight
    // with SMT off; INST_RETIRED.PREC_DIST on counter 1 alone; the watchdog
    // on fixed counter 1.
    {"ScheduleGroupsWhatDoesNotFitJson",
     {"schedule", "--cpu", kSkx, "--json", "--nmi-watchdog", "on", "L1D.REPLACEMENT", "L1D_PEND_MISS.PENDING",
      "L1D_PEND_MISS.FB_FULL", "L2_RQSTS.ALL_CODE_RD", "CPU_CLK_UNHALTED.THREAD", "INST_RETIRED.PREC_DIST"}, 0, {}, {},
     {{"/fits", false},
      {"/groups/0/events/0", {{"specification", "L1D.REPLACEMENT"}, {"pmu", "cpu"}, {"counter", "0"}}},
      {"/groups/0/events/3", {{"specification", "INST_RETIRED.PREC_DIST"}, {"pmu", "cpu"}, {"counter", "1"}}},
      {"/groups/1/events", {{{"specification", "L2_RQSTS.ALL_CODE_RD"}, {"pmu", "cpu"}, {"counter", "0"}},
                            {{"specification", "CPU_CLK_UNHALTED.THREAD"}, {"pmu", "cpu"}, {"counter", "1"}}}},
      {"/refused", json::array()}}},
    {"ScheduleFitsWithSmtOff",
     {"schedule", "--cpu", kSkx, "--smt", "off", "L1D.REPLACEMENT", "L1D_PEND_MISS.PENDING", "L1D_PEND_MISS.FB_FULL",
      "L2_RQSTS.ALL_CODE_RD", "CPU_CLK_UNHALTED.THREAD"}, 0,
     {"^fits at once$", "^0 +L2_RQSTS\\.ALL_CODE_RD +cpu +3 +0,1,2,3,4,5,6,7$",
      "^0 +CPU_CLK_UNHALTED\\.THREAD +cpu +Fixed counter 1 +0,1,2,3,4,5,6,7; Fixed counter 1$"}, {}, {}},
    {"ScheduleRefusesWhatFitsNowhere",
     {"schedule", "--cpu", kSkx, "--gp-counters", "1", "INST_RETIRED.PREC_DIST", "NO.SUCH", "L1D.REPLACEMENT"}, 1,
     {"^does not fit at once: 1 group$",
      "^refused: INST_RETIRED\\.PREC_DIST: no counter of this processor counts it$"},
     {"^orzu schedule: \"NO\\.SUCH\" fits in no group: no such event in the processor's catalogue$"}, {}},
    // The plan needs the set-up's records, but what the set-up notes of
    // precise sampling is encode's to say.
    {"ScheduleLeavesTheSetUpsNotesOut",
     {"schedule", "--cpu", kSkx, "L1D.REPLACEMENT:precise=yes", "INST_RETIRED.PREC_DIST",
      "CPU_CLK_UNHALTED.THREAD:pdir"}, 0, {"^fits at once$"}, {}, {}, {}, {"."}},
    {"ScheduleTakesOnOrOff", {"schedule", "--cpu", kSkx, "--smt", "maybe", "L1D.REPLACEMENT"}, 2, {},
     {"^orzu schedule: --smt: maybe not in \\{on,off\\}"}, {}},
    {"EncodeWarnsWhatDoesNotFitAtOnce",
     {"encode", "--cpu", kSkx, "INST_RETIRED.PREC_DIST", "INST_RETIRED.PREC_DIST:pdir"}, 1, {},
     {"^orzu encode: the specifications do not fit the counters at once: they take 2 groups; orzu schedule shows "
      "them$"}, {}},
    {"EncodeSaysNothingOfASetThatFits",
     {"encode", "--cpu", kSkx, "INST_RETIRED.PREC_DIST", "L1D.REPLACEMENT", "UNC_CHA_CLOCKTICKS"}, 0, {}, {}, {},
     {}, {"fit"}},
    // Precise sampling as the files allow it, in the perf line too.
    {"EncodePreciseAsTheFilesAllow",
     {"encode", "--cpu", kSkx, "L1D.REPLACEMENT:precise=yes", "UNC_CHA_CLOCKTICKS:precise=yes",
      "INST_RETIRED.PREC_DIST"}, 0,
     {"^  perf +cpu/event=0x51,umask=1,period=2000003/$", "^  perf +uncore_cha/event=0/$",
      "^  perf +cpu/event=0xc0,umask=1,period=2000003/pp$"},
     {"^evdb: L1D\\.REPLACEMENT:precise=yes: the event has no precise sampling \\(PEBS\\); precise= left out$",
      "^evdb: UNC_CHA_CLOCKTICKS:precise=yes: the event has no precise sampling \\(PEBS\\); precise= left out$",
      "^evdb: INST_RETIRED\\.PREC_DIST: the event counts only precisely \\(PEBS 2\\); sampled with precise=yes$"},
     {}},
    {"EncodePdirOnlyWhereTheCounterHasIt",
     {"encode", "--cpu", kSkx, "INST_RETIRED.PREC_DIST:pdir"}, 0,
     {"^  perf +cpu/event=0xc0,umask=1,period=2000003/ppp$"}, {}, {}},
    {"EncodePdirRefusedElsewhere",
     {"encode", "--cpu", kSkx, "L1D.REPLACEMENT:pdir"}, 0,
     {"^  perf +cpu/event=0x51,umask=1,period=2000003/$"},
     {"^evdb: L1D\\.REPLACEMENT:pdir: no counter of the event has precise distribution; pdir left out$"}, {}},
    {"InfoShowsCountersAndPrecise",
     {"info", "--cpu", kSkx, "INST_RETIRED.PREC_DIST", "L1D.REPLACEMENT", "CPU_CLK_UNHALTED.REF_TSC"}, 0,
     {"^  counters +1$", "^  precise +only, pdir$", "^  counters +0,1,2,3$", "^  precise +no$",
      "^  counters +Fixed counter 2$"}, {}, {}},

    // How a specification will be read.
    {"EncodeExplainsDecimalFields", {"encode", "--cpu", kSkx, "INST_RETIRED.ANY_P:umask=0x41:cmask=010"}, 0,
     {"^  warning +umask=0x41 is read as 0: the field takes decimal; write umask=65$",
      "^  warning +cmask=010 is read as 0: the field takes decimal; write cmask=10, or cmask=8 if 010 is octal$"},
     {}, {}},
    {"EncodeExplainsOtherToolsSpellingsJson",
     {"encode", "--cpu", kSkx, "--json", "INST_RETIRED.ANY_P:u:c=2:i:e"}, 1, {}, {},
     {{"/specifications/0/notes/0", ":u is how other tools write it; here, write usr=yes"},
      {"/specifications/0/notes/1", ":c=2 is how other tools write a counter mask; here, write cmask=2"},
      {"/specifications/0/notes/2", ":i is how other tools write it; here, write inv=yes"},
      {"/specifications/0/notes/3", ":e is how other tools write it; here, write e=yes"}}},
    {"EncodeMisspeltModifier", {"encode", "--cpu", kSkx, "INST_RETIRED.ANY_P:cmsk=2"}, 1,
     {"^  warning +:cmsk=2: the event takes no modifier cmsk= \\(did you mean cmask=\\?\\)$"}, {}, {}},
    {"EncodeExplainsMoreSpellingsJson",
     {"encode", "--cpu", kSkx, "--json", "INST_RETIRED.ANY_P:t:p:uk:edge=1:invert=1"}, 1, {}, {},
     {{"/specifications/0/notes/0", ":t is how other tools write it; here, write anythr=yes"},
      {"/specifications/0/notes/1", ":p is how other tools write it; here, write precise=yes"},
      {"/specifications/0/notes/2", ":uk is how other tools write it; here, write usr=yes:os=yes"},
      {"/specifications/0/notes/3", ":edge=1 is how other tools write it; here, write e=yes"},
      {"/specifications/0/notes/4", ":invert=1 is how other tools write it; here, write inv=yes"}}},
    {"EncodeYesNoWarningNamesEventAndModifier", {"encode", "--cpu", kSkx, "INST_RETIRED.ANY_P:inv=maybe"}, 1,
     {"^  warning +Warning: INST_RETIRED\\.ANY_P: inv=maybe: Expecting YES/NO - discarding this attribute$"}, {},
     {}, {}, {"^Expecting"}},
    {"InfoShowsTheLibrarysWarningOnce", {"info", "--cpu", kSkx, "INST_RETIRED.ANY_P:inv=maybe"}, 0,
     {"^  warning +Warning: INST_RETIRED\\.ANY_P: inv=maybe: Expecting YES/NO"}, {}, {}, {}, {"."}},
    {"EncodeStrictFailsOnNotes", {"encode", "--cpu", kSkx, "--strict", "INST_RETIRED.ANY_P:umask=0x41"}, 1,
     {"^  warning +umask=0x41 is read as 0"}, {"^orzu encode: \"INST_RETIRED\\.ANY_P:umask=0x41\" has 1 warning"}, {}},
    {"EncodeNotesAloneDoNotFail", {"encode", "--cpu", kSkx, "INST_RETIRED.ANY_P:umask=0x41"}, 0,
     {"^  warning +umask=0x41 is read as 0"}, {}, {}},
    {"EncodePerfGenericEvent", {"encode", "--cpu", kSkx, "cycles"}, 1, {},
     {"^orzu encode: event not found: cycles is perf's generic event; here, name the processor's own: "
      "CPU_CLK_UNHALTED\\.THREAD;"}, {}},
    // perf's own syntax gets the specification that asks for the same.
    {"EncodePerfSyntax", {"encode", "--cpu", kSkx, "cpu/INST_RETIRED.ANY_P,cmask=2/u"}, 1, {},
     {"^orzu encode: event not found: cpu/INST_RETIRED\\.ANY_P,cmask=2/u is perf's syntax; here, write "
      "INST_RETIRED\\.ANY_P:cmask=2:usr=yes:os=no;"}, {}},
    {"EncodePerfSyntaxByCodeJson", {"encode", "--cpu", kSkx, "--json", "cpu/event=0xc0,umask=0/"}, 1, {}, {},
     {{"/specifications/0/error/suggestion", "INST_RETIRED.ANY_P"}}},
    {"EncodePerfSyntaxOfAnotherPmu", {"encode", "--cpu", "0x906a3", "cpu_atom/UOPS_RETIRED.MS,inv,edge/pp"}, 1, {},
     {"; here, write cpu_atom/UOPS_RETIRED\\.MS/:inv=yes:e=yes:precise=yes;"}, {}},
    {"EncodePerfSyntaxWithoutCounterpart", {"encode", "--cpu", kSkx, "cpu/INST_RETIRED.ANY_P,period=100/"}, 1, {},
     {"is perf's syntax, and its term period=100 has no counterpart here;"}, {}},
    {"EncodePerfSyntaxUnknownModifier", {"encode", "--cpu", kSkx, "cpu/INST_RETIRED.ANY_P/uz"}, 1, {},
     {"is perf's syntax, and its modifier z has no counterpart here;"}, {}},
    {"EncodePerfSyntaxUnknownCode", {"encode", "--cpu", kSkx, "cpu/event=0xff,umask=0x77/"}, 1, {},
     {"is perf's syntax \\(event code 0xff, unit mask 0x77\\); here, events are named, and no event"}, {}},
    {"EncodePerfPmuAndNameAloneIsTheLibrarys", {"encode", "--cpu", kSkx, "cpu/INST_RETIRED.ANY_P/"}, 0,
     {"^  perf +cpu/event=0xc0,period=2000003/$"}, {}, {}},
    {"InfoPerfGenericEventJson", {"info", "--cpu", kSkx, "--json", "instructions"}, 1, {}, {},
     {{"/events/0/error/suggestion", "INST_RETIRED.ANY"}}},
    {"EncodePerfRawEvent", {"encode", "--cpu", kSkx, "r00c0"}, 1, {},
     {"^orzu encode: event not found: r00c0 is perf's raw event \\(event code 0xc0, unit mask 0x0\\); here, name "
      "the event: INST_RETIRED\\.ANY_P;"}, {}},
    {"InfoExplainsASpecification", {"info", "--cpu", kSkx, "INST_RETIRED.ANY_P:k"}, 0,
     {"^  warning +:k is how other tools write it; here, write os=yes$"}, {}, {}},
    {"PlainNamesHaveNoNotesJson", {"encode", "--cpu", kSkx, "--json", "INST_RETIRED.ANY_P:cmask=2"}, 0, {}, {},
     {{"/specifications/0/notes", json::array()}}},
    {"UsageBadSet", {"events", "--set", "some"}, 2, {}, {"^orzu events: --set: some not in \\{all,default,calibration\\}$"}, {}},
    {"UsageBadCpu", {"pmus", "--cpu", "0xzz"}, 2, {}, {"^orzu pmus: --cpu: not a signature, cpuid string or event folder: 0xzz"}, {}},
    {"UsageNoEvent", {"info", "--cpu", kSkx}, 2, {}, {"^orzu info: EVENT is required$"}, {}},
    {"UsageNoSubcommand", {}, 2, {}, {"^orzu: no command given; the commands are pmus, events, "}, {}},
    {"UsageUnknownCommand", {"bogus"}, 2, {}, {"^orzu: unknown command bogus; the commands are pmus, "}, {}},
    {"UsageMisspeltCommand", {"evnts"}, 2, {}, {"^orzu: unknown command evnts \\(did you mean events\\?\\)"}, {}},
    {"UsageOptionWhereItMeansNothing", {"version", "--cpu", "zz"}, 2, {}, {"^orzu version: .*--cpu"}, {}},
    // The help names what the command list does not; the manual has examples and the environment.
    {"HelpNamesCompletionAndManual", {"--help"}, 0, {"^Also: orzu help COMMAND .*orzu completion bash\\|zsh .*orzu --man "},
     {}, {}},
    {"ManualHasExamplesAndEnvironment", {"--man"}, 0,
     {"^\\.SH EXAMPLES$", "^\\.B orzu metric \\\\-\\\\-cpu 0x50654 tma_retiring", "^\\.SH ENVIRONMENT$", "^\\.B NO_COLOR$"},
     {}, {}},
    // Options before the command are the command's.
    {"OptionsBeforeTheCommand", {"--cpu", kSkx, "--json", "pmus"}, 0, {}, {}, {{"/pmus/0/general_counters", 4}}},
    {"OptionsBeforeAndAfterTheCommand", {"--json", "pmus", "--cpu", kSkx}, 0, {}, {}, {{"/pmus/0/name", "cpu"}}},
    // A usage error is one line, with a JSON document under --json.
    {"UsageErrorIsOneLine", {"info", "--cpu", kSkx}, 2, {}, {"^orzu info: EVENT is required$"}, {}, {},
     {"--help"}},
    {"UsageErrorJson", {"info", "--cpu", kSkx, "--json"}, 2, {}, {"^orzu info: EVENT is required$"},
     {{"/error/command", "info"}, {"/error/message", "EVENT is required"}}},
    {"UsageUnknownOptionSuggested", {"pmus", "--cpu", kSkx, "--jsn"}, 2, {},
     {"^orzu pmus: .*--jsn \\(did you mean --json\\?\\)$"}, {}},
    {"UsageOptionTwice", {"pmus", "--cpu", kSkx, "--cpu", "0x806F8"}, 2, {}, {"^orzu pmus: --cpu is given more than once$"},
     {}},
    {"VersionOption", {"--version"}, 0, {"^orzu [0-9.]+, library interface 2\\.0$"}, {}, {}},
    {"HelpCommand", {"help"}, 0, {"^Usage: orzu \\[OPTIONS\\] \\[SUBCOMMAND\\]$", "^  encode "}, {}, {}},
    {"HelpOfACommand", {"help", "encode"}, 0, {"^Usage: .*encode \\[OPTIONS\\] SPEC\\.\\.\\.$"}, {}, {}},

    // A processor as people name it.
    {"CpuDigitsAloneAreHexadecimal", {"pmus", "--cpu", "50654"}, 0, {"^uncore +4 +1 +9$"},
     {"^orzu pmus: note: --cpu 50654 is read as 0x50654: digits alone are hexadecimal"}, {}},
    {"CpuByCpuidString", {"cpu-types", "--cpu", "GenuineIntel-6-55-4"}, 0,
     {"^signature +0x50654$", "^event object +skylakex$"}, {}, {}},
    {"CpuByFolderName", {"cpu-types", "--cpu", "sapphirerapids"}, 0, {"^folder +.*[/\\\\]sapphirerapids$"}, {}, {}},
    {"CpuByFolderNameInACatalogue", {"pmus", "--cpu", "SkylakeX", "--catalogue", "@catalogue"}, 0,
     {"^uncore +4 +1 +9$"}, {}, {}},
    {"CpuPartOfAFolderName", {"pmus", "--cpu", "zen4"}, 2, {}, {"^orzu pmus: --cpu: .*zen4 \\(did you mean amdzen4\\?\\)"},
     {}},
    {"CpuMisspeltFolderName", {"pmus", "--cpu", "sapphirerapid"}, 2, {},
     {"^orzu pmus: --cpu: .*\\(did you mean sapphirerapids\\?\\)"}, {}},
    {"CpuTypesListFolderSignatures", {"cpu-types"}, 0,
     {"^FOLDER +SIGNATURE +CPUID$", "^skylakex +0x5065[0-4] +GenuineIntel-6-55-[0-4]$",
      "^cascadelakex +0x5065[5-9a-f] +GenuineIntel-6-55-[5-9A-F]$", "^amdzen2 +0x830f00 +AuthenticAMD-23-30-0$"},
     {}, {}},
    {"CpuTypesFoldersJson", {"cpu-types", "--json"}, 0, {}, {},
     {{"/folders/0/folder", "alderlake"}, {"/folders/0/cpuid", "GenuineIntel-6-97-0"}}},

    // Placeholder texts are shown as missing.
    {"PlaceholderTextsAreMissing", {"info", "--cpu", kSkx, "--catalogue", "@long", "PLACEHOLDER.TEXTS"}, 0,
     {"^PLACEHOLDER\\.TEXTS$", "^  EventCode +0xc1$"}, {}, {}, {"^  brief$", "^  help$", "TBD"}},
    {"PlaceholderTextsAreMissingJson",
     {"info", "--cpu", kSkx, "--catalogue", "@long", "--json", "PLACEHOLDER.TEXTS"}, 0, {}, {},
     {{"/events/0/placeholders/0", "BriefDescription"}, {"/events/0/help", ""}}},
    {"NamesInAnyCaseJson", {"events", "--cpu", kSkx, "--pmu", "CPU", "--set", "Default", "--json", "inst_retired.*"}, 0,
     {}, {}, {{"/set", "default"}, {"/events/0/pmu", "cpu"}, {"/events/0/name", "INST_RETIRED.ANY"}}},

    // Which folder a processor gets, and what a folder of files would lose.
    {"CpuTypeOfASignature", {"cpu-types", "--cpu", kSkx}, 0,
     {"^type +37$", "^event object +skylakex$", "^folder +.*[/\\\\]skylakex$",
      "^because +.*mapfile\\.csv line [0-9]+: GenuineIntel-6-55-\\[01234\\]$"},
     {}, {}},
    {"CpuTypeOfAMapOnlyProcessorJson", {"cpu-types", "--cpu", "0xB70F00", "--json"}, 0, {}, {},
     {{"/cpuid", "AuthenticAMD-26-70-0"}, {"/type", 0}, {"/event_object_name", "Unknown"}}},
    {"CpuTypeOfAnUnknownProcessor", {"cpu-types", "--cpu", "0x12345"}, 1, {"^folder +none$"},
     {"^orzu cpu-types: no event folder for signature 0x12345: .*mapfile.csv: no row matches signature 0x12345 as "
      "GenuineIntel-3-4-5 or AuthenticAMD-3-4-5$"},
     {}},
    {"CheckReportsWhatWouldBeLost", {"check", "@drop"}, 1,
     {": 1 events served, 3 problems, 1 note$", "broken\\.json: line 1, column 3: malformed JSON; skipped$",
      "^  note: evdb: .*/drop: no processor generation has a folder of this name",
      ": entry 2: event WIDE: UMask 0x1ff does not fit the umask field of cpu; skipped$", ": entry 3: event GOOD: duplicate name; skipped$"},
     {"^orzu check: some processors, event files or events would be left out"}, {}},
    {"CheckProblemsAsMembersJson", {"check", "--json", "@drop"}, 1, {}, {},
     {{"/folders/0/problems/0/line", 1}, {"/folders/0/problems/0/column", 3},
      {"/folders/0/problems/0/reason", "malformed JSON"}, {"/folders/0/problems/1/entry", 2},
      {"/folders/0/problems/1/event", "WIDE"}, {"/folders/0/problems/1/field", "UMask"},
      {"/folders/0/problems/1/value", "0x1ff"}, {"/folders/0/problems/1/reason", "does not fit the umask field of cpu"}}},
    {"CheckACleanFolderJson", {"check", "--json", "@catalogue/skylakex"}, 0, {}, {},
     {{"/folders/0/events_served", 3783}, {"/folders/0/problems", json::array()}}},
    {"CheckServesIioUnitMasksWithNotes", {"check", "@catalogue/graniterapids"}, 0,
     {": 1115 events served, nothing left out, 6 notes$",
      "^  note: evdb: .*uncore-io\\.json: entry [0-9]+: event UNC_IIO_NUM_OUTSTANDING_REQ_OF_CPU\\.DATA: UMask 0x700f020 is wider "
      "than the umask field of uncore_iio .*; read as umask 0x20 with PortMask and FCMask as given$"},
     {}, {}},
    {"CheckTheInstalledTreeLosesNothing", {"check", "@catalogue"}, 0, {"[/\\\\]sierraforest: 860 events served"}, {}, {},
     {"problems?$", "skipped"}},
    // A root's map is checked too: a pattern that cannot be read, a folder that is not there.
    {"CheckABadMap", {"check", "@badmap"}, 1,
     {"[/\\\\]mapfile\\.csv: 2 rows, 2 problems$", "^  evdb: mapfile\\.csv line 3: bad pattern GenuineIntel-6-\\( ",
      "^  evdb: mapfile\\.csv line 4: no folder sapphirerapids for GenuineIntel-6-8F$", "[/\\\\]skylakex: 1 events served"},
     {}, {}},
    // A file alone, or a processor's folder as the catalogue of any command.
    {"CheckOneFile", {"check", "@catalogue/skylakex/cache.json"}, 0,
     {"[/\\\\]skylakex[/\\\\]cache\\.json: 148 events served, nothing left out$"}, {}, {}},
    {"CheckOneFileWithProblems", {"check", "@drop/core.json"}, 1,
     {"core\\.json: 1 events served, 2 problems", ": entry 3: event GOOD: duplicate name; skipped$"},
     {"^orzu check: some processors, event files or events would be left out"}, {}, {"broken\\.json"}},
    {"PmusOfAProcessorFolder", {"pmus", "--cpu", kSkx, "--catalogue", "@catalogue/skylakex"}, 0,
     {"^cpu +4 +3 +1$", "^uncore +4 +1 +9$"}, {}, {}},
    {"CpuTypeOfAProcessorFolder", {"cpu-types", "--cpu", kSkx, "--catalogue", "@catalogue/skylakex"}, 0,
     {"^folder +.*[/\\\\]skylakex$", "^because +the catalogue named is one processor's folder of event files$"},
     {}, {}},
    {"CheckReportsMetricExceptions", {"check", "@badmetrics"}, 1,
     {": 1 events served, 4 problems, 2 notes$",
      "metrics\\.json: metric unfinished: MetricExpr: expected a value, found the end; skipped$",
      "badmetrics: metric ping: circular reference: ping -> pong -> ping$",
      "badmetrics: metric stray: NO_SUCH\\.EVENT is no metric, no event of the folder and none of perf's own$",
      "^  note: evdb: .*badmetrics: metrics name perf's own events, which no event file lists: duration_time$"},
     {"^orzu check: some processors, event files or events would be left out"}, {}},
    {"MetricOfACircleSaysSo", {"metric", "--catalogue", "@badmetrics", "ping"}, 1, {"^ping$"},
     {"^orzu metric: ping: its expression cannot be worked out \\(a remainder by 0, or metrics that name each other\\) "
      "\\(EVDB_STATUS_METRIC_FAILED\\)$"}, {}},
    {"CheckABadMapJson", {"check", "--json", "@badmap"}, 1, {}, {}, {{"/map/rows", 2}}},
    {"CheckIioNotesJson", {"check", "--json", "@catalogue/sierraforest"}, 0, {}, {},
     {{"/folders/0/events_served", 860}, {"/folders/0/problems", json::array()}}},
    {"EncodeIioUnitMaskByItsMasks", {"encode", "--cpu", "0xA06D1", "UNC_IIO_NUM_OUTSTANDING_REQ_OF_CPU.DATA"}, 0,
     {"^  perf +uncore_iio/event=0x88,umask=0x20,ch_mask=0xff,fc_mask=7/$"}, {}, {}},
    // Hybrid parts: a name of both core types is cpu_core's; the PMU picks.
    {"EncodeAtomEventInPerfSpelling", {"encode", "--cpu", "0x906a3", "cpu_atom/UOPS_RETIRED.MS/"}, 0,
     {"^  pmu +cpu_atom$", "^  perf +cpu_atom/event=0xc2,umask=1,period=2000003/$"}, {}, {}},
    {"EncodeWithPmu", {"encode", "--cpu", "0x906a3", "--pmu", "cpu_atom", "UOPS_RETIRED.MS:cmask=2"}, 0,
     {"^  pmu +cpu_atom$", "^  perf +cpu_atom/event=0xc2,umask=1,cmask=2,period=2000003/$"}, {}, {}},
    {"EncodeBareSharedNameIsTheCore", {"encode", "--cpu", "0x906a3", "UOPS_RETIRED.MS"}, 0, {"^  pmu +cpu_core$"},
     {}, {}},
    {"InfoWithPmu", {"info", "--cpu", "0x906a3", "--pmu", "cpu_atom", "UOPS_RETIRED.MS"}, 0,
     {"^cpu_atom/UOPS_RETIRED\\.MS$", "^  UMask +0x1$", "^  Unit +cpu_atom$"}, {}, {}},
    {"EventsListShadowedAtomEvents", {"events", "--cpu", "0x906a3", "--no-pager", "UOPS_RETIRED.MS"}, 0,
     {"^cpu_core +2000003 +UOPS_RETIRED\\.MS$", "^cpu_atom +2000003 +cpu_atom/UOPS_RETIRED\\.MS$"}, {}, {}},
    {"HelpOfSubcommand", {"encode", "--help"}, 0, {"^Usage: .*encode \\[OPTIONS\\] SPEC\\.\\.\\.$", "--catalogue"},
     {}, {}},
};
// clang-format on

// A catalogue folder of one Skylake-SP event whose brief description is
// longer than the library's answer buffer.
class LongTextCatalogue {
public:
    // Writes the whole tree before any case runs. Beside skylakex, which serves the rows with
    // "@long", it holds a folder for each of the other written placeholders, so that the faults
    // planted for one do not show up in the counts of another. No mapfile.csv is written at the
    // root itself: a processor is found there by the name of its folder, and 0x90672 has none.
    LongTextCatalogue() {
        // The name matters: it is the event object name of signature 0x50654, by which the tool
        // finds the folder for the rows that pass kSkx together with "@long".
        const std::string folder = root_.file("skylakex");
        // u8path reads the string as UTF-8. On Windows a plain narrow string would be read in the
        // system's code page, and a temporary directory with other letters in its path would be
        // missed.
        std::filesystem::create_directory(std::filesystem::u8path(folder));
        // json::array keeps the outer braces an array, while each inner list of name and value
        // pairs turns into an object. The 600 characters exceed the 511 that the library answers,
        // so the rows can tell the cut text from the whole one, which they look for as x{600}. The
        // second event's texts are both "TBD", which must be shown as missing.
        const json events = json::array({{{"EventName", "LONG.BRIEF"},
                                          {"EventCode", "0xc0"},
                                          {"UMask", "0x1"},
                                          {"Counter", "0,1,2,3"},
                                          {"SampleAfterValue", "100003"},
                                          {"BriefDescription", std::string(600, 'x')}},
                                         {{"EventName", "PLACEHOLDER.TEXTS"},
                                          {"EventCode", "0xc1"},
                                          {"BriefDescription", "TBD"},
                                          {"PublicDescription", "TBD"}}});
        // dump without an indent puts the file on one line. No row on this file looks at line
        // numbers; those that do use texts written out by hand below.
        write_file(folder + "/pipeline.json", events.dump());
        // A vendor's drop with what a read leaves out: a malformed file, a
        // unit mask that no format holds and a name given twice.
        const std::string drop = root_.file("drop");
        // No processor generation is called "drop", and the row on this folder expects a note that
        // says so beside its three problems. A new name would have to be changed in that row's
        // patterns as well.
        std::filesystem::create_directory(std::filesystem::u8path(drop));
        write_file(drop + "/broken.json", "[{");
        // The reports count the entries from 1. Entry 2 is left out because 0x1ff takes nine bits,
        // one more than the cpu's umask field holds; entry 3 because GOOD is already there,
        // although its code differs. So one event is served with two problems from this file, and
        // three with broken.json.
        write_file(drop + "/core.json", json::array({{{"EventName", "GOOD"}, {"EventCode", "0x3c"}},
                                                     {{"EventName", "WIDE"}, {"EventCode", "0x3c"}, {"UMask", "0x1ff"}},
                                                     {{"EventName", "GOOD"}, {"EventCode", "0x3d"}}})
                                            .dump());
        // Metrics that a check reports: one that does not parse, two that
        // name each other, one that names an event nobody serves, and one
        // that needs perf's own duration_time.
        const std::string badmetrics = root_.file("badmetrics");
        // As with the drop, the folder's name belongs to no generation, which gives one of the two
        // notes that its row expects; the other is about duration_time.
        std::filesystem::create_directory(std::filesystem::u8path(badmetrics));
        // GOOD is the one event that the metrics below can name and find. It is also the "1 events
        // served" of the folder's summary.
        write_file(badmetrics + "/pipeline.json", json::array({{{"EventName", "GOOD"}, {"EventCode", "0x3c"}}}).dump());
        // The metric fine is no problem: duration_time is perf's own, so it leads to a note. The
        // expression of unfinished stops after its plus sign. ping needs pong and pong needs ping,
        // reported as ping -> pong -> ping, and the metric command is asked for ping as well.
        // stray parses, but NO_SUCH.EVENT is neither a metric, an event of the folder nor perf's
        // own.
        write_file(badmetrics + "/metrics.json",
                   json::array({{{"MetricName", "fine"}, {"MetricExpr", "GOOD / duration_time"}},
                                {{"MetricName", "unfinished"}, {"MetricExpr", "GOOD +"}},
                                {{"MetricName", "ping"}, {"MetricExpr", "pong * 2"}},
                                {{"MetricName", "pong"}, {"MetricExpr", "ping + GOOD"}},
                                {{"MetricName", "stray"}, {"MetricExpr", "NO_SUCH.EVENT / GOOD"}}})
                       .dump());
        // A root whose map has a bad pattern and a row without its folder.
        const std::string badmap = root_.file("badmap");
        // create_directories makes badmap and the folder in it with one call; create_directory
        // would fail here, since badmap does not exist yet.
        std::filesystem::create_directories(std::filesystem::u8path(badmap + "/skylakex"));
        // The folder of the one good map row needs an event, because the check is expected to go
        // on past the map's problems and still report "skylakex: 1 events served".
        write_file(badmap + "/skylakex/pipeline.json",
                   json::array({{{"EventName", "GOOD"}, {"EventCode", "0x3c"}}}).dump());
        write_file(badmap + "/mapfile.csv",
                   "Family-model,Version,Filename,EventType\n"
                   "GenuineIntel-6-55-[4567],v1,skylakex,core\n"
                   "GenuineIntel-6-(,v1,broken,core\n"
                   "GenuineIntel-6-8F,v1,sapphirerapids,core\n");
        // The root of a processor known by its data alone, which the rows name by "@new". It is
        // written before the crowded folder, which lies inside it.
        new_processor::write(root_.file("new"));
        // Has more core types than the plug-ins serve. The rows check this folder directly, as
        // "@new/crowded", and expect its 4 served events and one problem that names the units left
        // out.
        new_processor::write_crowded(root_.file("new/crowded"));
    }
    // Refers to the string inside root_, so it is valid as long as this object is. The test takes
    // an empty path to mean that there is no temporary directory.
    const std::string& root() const { return root_.path(); }

private:
    // Initialised before the constructor's body, which places all its folders under it. The object
    // must outlive the suite's runs, since the tool is handed paths into this directory.
    TempDir root_;
};

// The fixture of the table's cases. They share one written tree, made once for the suite, because
// writing it anew for several hundred child processes would gain nothing. In return no case may
// change the tree: the outcome would then depend on the order of the cases.
class ToolTest : public testing::TestWithParam<ToolCase> {
protected:
    // GoogleTest calls this once, before the first case of the suite. It is static, so it has no
    // fixture object to keep the catalogue in and leaves it in a static pointer.
    static void SetUpTestSuite() { long_text_ = new LongTextCatalogue; }
    // Called once after the suite's last case, when no child can still be reading the files: a
    // case waits for its child's status and output before it ends.
    static void TearDownTestSuite() {
        delete long_text_;
        // With --gtest_repeat the suite is set up and torn down again in the same process; the
        // null keeps a pointer to a deleted catalogue from lasting between the rounds.
        long_text_ = nullptr;
    }
    // Static because GoogleTest makes a new ToolTest for each case, and a plain member would write
    // the tree again each time.
    static LongTextCatalogue* long_text_;
};
// The declaration in the class is not inline, so the variable needs this definition. It is null
// until SetUpTestSuite runs.
LongTextCatalogue* ToolTest::long_text_ = nullptr;

// Runs one row: placeholders become paths, the tool runs once, and then the status, the lines of
// both streams and the JSON members are checked. Most checks are EXPECTs, so one failing run shows
// all that differs; an ASSERT stands where going on would make no sense or would throw.
TEST_P(ToolTest, PrintsAndExitsAsExpected) {
    const ToolCase& c = GetParam();
    // A copy, because the row is const and the paths that replace its placeholders are known only
    // now: the temporary root is a new directory at run time, long after the table was built.
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
        // rfind with position 0 can match at the beginning alone, so this asks whether the
        // argument starts with the placeholder, without searching the rest of it.
        if (a.rfind("@catalogue", 0) == 0) {
            // What follows the placeholder stays: "@catalogue/skylakex/cache.json" becomes the
            // catalogue's path with "/skylakex/cache.json" after it, and a bare "@catalogue"
            // becomes the path itself.
            a = ORZU_TEST_CATALOGUE + a.substr(std::strlen("@catalogue"));
        } else if (a == "@long") {
            // Ends the case before the tool is run. With an empty path the tool would be given an
            // empty --catalogue, and the mismatches that follow would hide the real cause.
            ASSERT_FALSE(long_text_->root().empty()) << "no temporary catalogue";
            a = long_text_->root();
        } else if (a.rfind("@drop", 0) == 0) {
            // The rest is kept as for "@catalogue", so "@drop/core.json" checks that one file and
            // "@drop" the whole folder. The difference is tested: the file alone must not report
            // broken.json.
            a = long_text_->root() + "/drop" + a.substr(std::strlen("@drop"));
        } else if (a == "@badmap") {
            // Compared as a whole: nothing may follow this placeholder, and an argument such as
            // "@badmap/skylakex" would reach the tool unchanged.
            a = long_text_->root() + "/badmap";
        } else if (a == "@badmetrics") {
            a = long_text_->root() + "/badmetrics";
        } else if (a.rfind("@new", 0) == 0) {
            // Serves the root itself, "@new", as the catalogue of a command, and its folders,
            // "@new/newgen" and "@new/crowded", as what a check is given.
            a = long_text_->root() + "/new" + a.substr(std::strlen("@new"));
        }
    }
    const ToolRun run = run_tool(args);
    // Both streams are attached to any failure below until the end of the case, so a failing
    // pattern can be compared with what the tool really printed without running it again.
    SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
    // Not an ASSERT: when the status is wrong, the missing or unexpected lines checked next
    // usually tell why.
    EXPECT_EQ(run.exit_status, c.exit_status);
    for (const char* line : c.out_lines) {
        // The pattern goes into the message because the trace shows the output but not which of
        // the row's patterns was missed.
        EXPECT_TRUE(some_line_matches(run.out, line)) << "no output line matches " << line;
    }
    for (const char* line : c.err_lines) {
        EXPECT_TRUE(some_line_matches(run.err, line)) << "no error line matches " << line;
    }
    for (const char* line : c.out_absent) {
        // Holds for a stream that is empty as well, so a forbidden pattern proves little alone;
        // rows pair it with lines that must be there or, with ".", use it to ask for no text at
        // all.
        EXPECT_FALSE(some_line_matches(run.out, line)) << "an output line matches " << line;
    }
    for (const char* line : c.err_absent) {
        // Used for what must not be said on this stream in an otherwise expected run, such as a
        // second message about the same mistake, a hint at --help, or a note that belongs to
        // another command.
        EXPECT_FALSE(some_line_matches(run.err, line)) << "an error line matches " << line;
    }
    // Rows without fields skip the parse, as their output is plain text. Rows for failing commands
    // can have fields too: under --json the error is itself a document, with members such as
    // "/error/status".
    if (!c.json_fields.empty()) {
        // The null is the unused callback, and false turns exceptions off: text that is not JSON
        // gives a discarded value, which the next line reports, in place of an exception that
        // would end the case with less to go on. Text after the document counts as a mistake too.
        const json document = json::parse(run.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << "not JSON";
        for (const JsonField& field : c.json_fields) {
            // Throws if the text is no valid pointer, for example when the first slash is missing.
            // The pointers are literals of the table, so that would be a mistake in a row and not
            // in the tool.
            const json::json_pointer pointer(field.pointer);
            // Must come before at(), which throws for a member that is not there. Being an ASSERT,
            // it also ends the case, so the row's later fields are not looked at.
            ASSERT_TRUE(document.contains(pointer)) << field.pointer;
            // The kinds must agree along with the values: the number 4 is not the string "4", and
            // "0x1ff" is compared as text. Whether a whole number is held as signed or unsigned
            // makes no difference. An object must match in all its members, with none left over.
            EXPECT_EQ(document.at(pointer), field.expected) << field.pointer;
        }
    }
}

// The load of every catalogue's files serves all their events: no command
// on Granite Rapids or Sierra Forest has a skipped entry to report.
TEST(ToolOnIioUnitMasks, CommandsSayNothingOnTheErrorStream) {
    // Compares the whole stream with the empty string, which is stricter than a forbidden "." in
    // the table: even a lone line break would fail here.
    for (const char* cpu : {"0xA06D1", "0xA06F3"}) {
        // The command names no event and no catalogue, so anything on the error stream would come
        // from setting up the processor from the installed files, where the wide unit masks are
        // read.
        const ToolRun run = run_tool({"pmus", "--cpu", cpu});
        EXPECT_EQ(run.exit_status, 0) << cpu;
        EXPECT_EQ(run.err, "") << cpu;
    }
}

// The specification offered for perf's syntax asks for what perf's did.
TEST(ToolPerfSyntax, TheOfferedSpecificationEncodesAsPerfsOwn) {
    // Each pair is perf's spelling and the perf line that the offered specification must encode
    // to. The period is added from the event's sample-after value. A umask=0 is not written out,
    // so it is gone from the second line, and /uk in the third asks for both modes, which is the
    // default and leaves no letter after the last slash.
    const std::pair<const char*, const char*> cases[] = {
        {"cpu/INST_RETIRED.ANY_P,cmask=2/u", "cpu/event=0xc0,cmask=2,period=2000003/u"},
        {"cpu/event=0xc0,umask=0,inv,cmask=1/k", "cpu/event=0xc0,inv,cmask=1,period=2000003/k"},
        {"cpu/BR_INST_RETIRED.NEAR_CALL,edge/uk", "cpu/event=0xc4,umask=2,edge,period=100007/"},
    };
    for (const auto& [perf, encoded] : cases) {
        SCOPED_TRACE(perf);
        // The status of this first run is left unchecked: the tool refuses perf's syntax and exits
        // with 1, and what counts here is the specification that its error offers.
        const json offered = json::parse(run_tool({"encode", "--cpu", kSkx, "--json", perf}).out, nullptr, false);
        // Also catches output that is not JSON: a discarded value contains no pointer, so the test
        // stops here instead of throwing at the next line.
        ASSERT_TRUE(offered.contains(json::json_pointer("/specifications/0/error/suggestion")));
        // Converted to a string implicitly; a suggestion of another kind, such as null, would
        // throw and fail the test.
        const std::string specification = offered.at(json::json_pointer("/specifications/0/error/suggestion"));
        // The suggestion goes back to the tool unchanged, as a user would paste it. For the first
        // pair that is INST_RETIRED.ANY_P:cmask=2:usr=yes:os=no, which must come out as
        // "cpu/event=0xc0,cmask=2,period=2000003/u".
        const ToolRun run = run_tool({"encode", "--cpu", kSkx, "--json", specification});
        // Status 0 rules out a suggestion that the tool itself would then answer with a library
        // warning, since such a warning makes encode exit with 1.
        EXPECT_EQ(run.exit_status, 0) << run.err;
        const json document = json::parse(run.out, nullptr, false);
        // Looked for first because at() below throws when the member is missing, as it would be
        // for an offer that was not translated.
        ASSERT_TRUE(document.contains(json::json_pointer("/specifications/0/raw/perf"))) << run.out;
        EXPECT_EQ(document.at(json::json_pointer("/specifications/0/raw/perf")), encoded) << specification;
    }
}

// This machine's processor is named by 0 and by host alike, whichever it is.
TEST(ToolHost, ZeroAndHostNameThisProcessor) {
    // Nothing is assumed about the machine that runs the tests: the two spellings are compared
    // with each other and not with a known processor.
    const ToolRun zero = run_tool({"cpu-types", "--cpu", "0", "--json"});
    const ToolRun host = run_tool({"cpu-types", "--cpu", "host", "--json"});
    // 2 is the status of a usage error, so this says that 0 is accepted as a processor. Status 1
    // is allowed, because the machine may have a processor for which there is no event folder.
    EXPECT_NE(zero.exit_status, 2) << zero.err;
    EXPECT_EQ(zero.exit_status, host.exit_status);
    // The documents are compared as text, to the last byte, so the spelling that was used must not
    // appear in the output.
    EXPECT_EQ(zero.out, host.out);
    // The default is the very value that is forbidden, so a document without a signature fails
    // just as one that answers 0x0: the 0 must have been replaced by the machine's own signature.
    EXPECT_NE(json::parse(zero.out, nullptr, false).value("signature", "0x0"), "0x0");
}

// Makes one test per row and names it after the row, as in
// Cases/ToolTest.PrintsAndExitsAsExpected/PmusPlain, so a single row can be picked with
// --gtest_filter and keeps its name when others are added before it.
INSTANTIATE_TEST_SUITE_P(Cases, ToolTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

#if !defined(_WIN32)
// Counts the places where part begins. The search resumes one character further on and not after
// the match, so overlapping places count too: "aa" is found twice in "aaa". The callers compare
// such counts with each other, so it matters only that the rule is the same throughout.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// A list longer than the terminal goes through PAGER. Once the pager has
// started, the list is its own: a pager that fails makes the tool fail,
// and the list is never written a second time.
TEST(Pager, APagersFailureIsTheTools) {
    // Without --no-pager, so that on a terminal the list may go through PAGER. The same arguments
    // serve the plain run, which makes the two counts comparable.
    const std::vector<std::string> args = {"events", "--cpu", kSkx};
    // Also the beginning of INST_RETIRED.ANY_P, so one list holds it more than once. The number
    // itself does not matter, only how it compares between two runs.
    const std::string marker = "INST_RETIRED.ANY";
    // How often the marker stands in one whole list, taken from a run without the terminal.
    // Counting and not comparing texts leaves room for a different layout on a terminal.
    const size_t listed = occurrences(run_child(ORZU_TOOL_PATH, args).out, marker);
    // With 0 the products below would all be 0, and a list that never appeared would pass as one
    // that did.
    ASSERT_GT(listed, 0u);
    // A PAGER value and what must follow from it: the tool's own status, whether the list is seen,
    // and the exact text on the error stream.
    struct PagerCase {
        const char* pager;
        int exit_code;
        // 0 means that the pager swallowed the list, 1 that it was shown once. Since the count is
        // compared exactly, a list written a second time would give twice `listed` and fail.
        size_t shown;  // times the list reaches the terminal, in `listed`s
        // Compared whole, so an empty string asks for silence and no second message may follow the
        // expected one.
        std::string err;
    };
    // The third pager has started and read the list before it exits with 127, the status by which
    // a shell reports a command it cannot find. The tool must treat it as a pager that failed and
    // not as one that is missing. The fourth really cannot start: nothing has been handed over
    // yet, so the text is shown unpaged and the tool succeeds.
    const PagerCase cases[] = {
        {"cat", 0, 1, ""},
        {"false", 1, 0, "orzu: the pager \"false\" failed with exit status 1\n"},
        {"sh -c 'cat >/dev/null; exit 127'", 1, 0,
         "orzu: the pager \"sh -c 'cat >/dev/null; exit 127'\" failed with exit status 127\n"},
        {"nosuchpager", 0, 1, "orzu: the pager \"nosuchpager\" cannot be started; the text follows unpaged\n"},
    };
    for (const PagerCase& c : cases) {
        SCOPED_TRACE(c.pager);
        // The terminal is what makes the tool consider a pager at all; the map sets PAGER in the
        // child for this run, so the case does not depend on the environment of whoever runs the
        // tests.
        const ChildRun run = run_child_on_terminal(ORZU_TOOL_PATH, args, {{"PAGER", c.pager}});
        EXPECT_EQ(run.exit_code, c.exit_code);
        // For "false" this asks for 0: the pager showed nothing, and the tool must not make up for
        // it by printing the list itself.
        EXPECT_EQ(occurrences(run.out, marker), c.shown * listed);
        EXPECT_EQ(run.err, c.err);
    }
}

// Limits on the address space are found in steps of 256 KiB.
constexpr size_t kLimitStep = size_t{256} << 10;

// The least limit under which `succeeds` holds, by bisection between 1 MiB
// and 1 GiB; 0 when it fails even under the greatest.
size_t least_limit(const std::function<bool(size_t)>& succeeds) {
    // Both bounds count steps and not bytes: 1 MiB is 4 steps of 256 KiB. This lower end is taken
    // to fail and is not tried.
    size_t fails = (size_t{1} << 20) / kLimitStep;
    // 1 GiB is 4096 steps. From here on `holds` is a limit that was seen to work and `fails` one
    // that was not, and the loop draws them together.
    size_t holds = (size_t{1} << 30) / kLimitStep;
    // The upper end has to be tried, because the loop never tests it: without this, a command that
    // fails for another reason would seem to need exactly 1 GiB. The callers assert that the
    // answer is not 0.
    if (!succeeds(holds * kLimitStep)) {
        return 0;
    }
    // Ends when the two are neighbours. The first distance of 4092 steps is halved each time, so
    // at most 12 runs follow the one above. The search relies on success at one limit meaning
    // success at all greater ones.
    while (holds - fails > 1) {
        // With a distance of at least 2 the middle lies strictly between the bounds, so each round
        // moves one of them and the loop cannot stand still. The first middle is 4 + 4092 / 2 =
        // 2050 steps.
        const size_t middle = fails + (holds - fails) / 2;
        (succeeds(middle * kLimitStep) ? holds : fails) = middle;
    }
    // Back to bytes. The answer is a limit that really worked, exact to one step: unless the
    // search ran down to its lower end, the limit 256 KiB below it was seen to fail.
    return holds * kLimitStep;
}

// Under a limit just short of what a command needs, it fails whole with
// its out-of-memory message: no abort, no partial answer. (Under much
// less, the process cannot start: the loader or the C++ runtime ends it
// before the tool's first line runs.)
TEST(MemoryLimit, CheckSaysItIsOutOfMemory) {
#if defined(ORZU_TEST_SANITIZED)
    // Returns from the test, so the search below is compiled in such a build but not run.
    GTEST_SKIP() << "the sanitizers' runtime reserves more address space than any such limit";
#endif
    // Checking one processor's folder loads all its event files, and the table's row on the same
    // folder expects status 0. A failure under a limit is thus due to the limit and not to the
    // files.
    const std::vector<std::string> args = {"check", std::string(ORZU_TEST_CATALOGUE) + "/skylakex"};
    // Success is judged by the status alone, which is enough because a check that finds a problem
    // in the files, or runs out of memory, exits with 1.
    const size_t least = least_limit(
        [&args](size_t limit) { return run_child_with_memory_limit(ORZU_TOOL_PATH, args, limit).exit_code == 0; });
    // Needed before the subtraction below: the sizes are unsigned, and taking a megabyte from 0
    // would wrap round to an enormous limit under which nothing fails.
    ASSERT_GT(least, 0u);
    // The catalogue's load needs megabytes: each of these fails in it.
    for (size_t short_by = 1; short_by <= 4; ++short_by) {
        // Goes down by 1 MiB at a time, from 1 to 4 MiB under the least limit that works, so the
        // memory runs out at four different points of the load.
        const size_t limit = least - short_by * (size_t{1} << 20);
        SCOPED_TRACE(limit);
        const ChildRun run = run_child_with_memory_limit(ORZU_TOOL_PATH, args, limit);
        // 0 means that no signal ended the child. An allocation failure that nobody caught would
        // end it by abort, and show here.
        EXPECT_EQ(run.signal, 0);
        // The status of an ordinary failure of the command, the same that a row for a refused
        // request expects.
        EXPECT_EQ(run.exit_code, 1);
        // Nothing may be on the standard output, since part of a report could be taken for the
        // whole one by whoever reads it.
        EXPECT_EQ(run.out, "");
        // Searched for as a piece of the stream and not compared with all of it. The line break at
        // the end is part of the search, so nothing may follow "out of memory" on its line.
        EXPECT_NE(run.err.find("orzu check: DLL_Check_Folder failed: STATUS_NO_MEMORY (26): out of memory\n"),
                  std::string::npos)
            << run.err;
    }
}

// A list that would go to the pager, short of memory anywhere on its way:
// the tool fails with its message and shows none of the list.
TEST(MemoryLimit, ThePagedListIsWholeOrNotShown) {
#if defined(ORZU_TEST_SANITIZED)
    // Skipped for the same builds as the test above, since this one also searches for a least
    // limit.
    GTEST_SKIP() << "the sanitizers' runtime reserves more address space than any such limit";
#endif
    const std::vector<std::string> args = {"events", "--cpu", kSkx};
    const std::string marker = "INST_RETIRED.ANY";
    // The measure for the limited runs: the same list without a limit and without a pager.
    const size_t listed = occurrences(run_child(ORZU_TOOL_PATH, args).out, marker);
    // A count of 0 would make the condition below hold for a run that shows nothing, and the
    // search would settle on a limit that is too low.
    ASSERT_GT(listed, 0u);
    // cat passes on what it gets, so whatever the tool hands to the pager is seen on the terminal
    // and can be counted.
    const std::map<std::string, std::string> pager = {{"PAGER", "cat"}};
    // Status 0 alone is not enough here: the run must also show the whole list exactly once. A
    // limit under which the list came out short or doubled counts as a failing one.
    const size_t least = least_limit([&](size_t limit) {
        const ChildRun run = run_child_on_terminal(ORZU_TOOL_PATH, args, pager, limit);
        return run.exit_code == 0 && occurrences(run.out, marker) == listed;
    });
    // As in the test above, a 0 would wrap round in the subtraction that follows.
    ASSERT_GT(least, 0u);
    for (size_t short_by = 1; short_by <= 8; ++short_by) {
        // Finer steps than for the check, 256 KiB each, down to 2 MiB below the least limit: the
        // shortage should strike at different stages, from loading the events to handing the text
        // to the pager.
        const size_t limit = least - short_by * kLimitStep;
        SCOPED_TRACE(limit);
        const ChildRun run = run_child_on_terminal(ORZU_TOOL_PATH, args, pager, limit);
        // Asks that the shortage ends in an ordinary exit at each of the eight limits, also where
        // it strikes late, with the list already worked out.
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exit_code, 1);
        // Not even a part of the list may reach the terminal. This holds only if the text is
        // complete before any of it is handed to the pager.
        EXPECT_EQ(occurrences(run.out, marker), 0u);
        // Two forms are accepted, because the point at which memory runs out is not fixed: a bare
        // "out of memory", or a failed operation that ends in STATUS_NO_MEMORY (26). Either may
        // begin with "orzu:" or "orzu events:". The anchors make the message a line of its own.
        EXPECT_TRUE(some_line_matches(run.err, R"(^orzu( events)?: (out of memory|.* STATUS_NO_MEMORY \(26\))$)"))
            << run.err;
    }
}
#endif

}  // namespace
