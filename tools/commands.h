// The orzu tool's commands: each asks the library (and, for what only the
// plug-ins can tell, their documented inspection entry points) and returns
// what it found as a result of results.h, without printing anything.
#ifndef ORZU_TOOL_COMMANDS_H
#define ORZU_TOOL_COMMANDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "library.h"
#include "results.h"
#include "search.h"

namespace orzu::tool {

struct Settings {
    std::string command;  // the subcommand, for messages
    std::string cpu_text;
    std::string catalogue;
    bool json = false;
    bool log = false;
    bool no_pager = false;
    bool strict = false;  // encode: the tool's own warnings fail too
    uint32_t cpu = 0;
    std::string cpuid;  // --cpu as a cpuid string, which names the vendor too; "" otherwise
};

// What `orzu events` lists.
struct EventQuery {
    std::string pmu;
    std::string set = "all";
    std::vector<std::string> patterns;     // any of them; none: every event
    std::vector<std::string> description;  // words that the descriptions must all contain
    bool long_form = false;
    bool deprecated = false;  // also the events that the files deprecate
};

// What `orzu schedule` asks about.
struct ScheduleQuery {
    std::vector<std::string> specifications;
    bool smt = true;
    bool nmi_watchdog = false;
    uint32_t gp_counters = 0;  // 0: the files' count
};

constexpr unsigned int kCpuTypes = 129;
constexpr const char* kExampleCpu = "0x50654";
constexpr const char* kTooLong = "(longer than the 511 characters that the library can answer with)";

// Tags that the catalogues give their events, in the order shown.
inline constexpr const char* kInfoTags[] = {
    "EventCode", "UMask",   "UMaskExt",   "CounterMask", "Invert",           "EdgeDetect",
    "AnyThread", "Counter", "Unit",       "PEBS",        "MSRIndex",         "MSRValue",
    "Offcore",   "PerPkg",  "Deprecated", "Errata",      "SampleAfterValue", "BriefDescription",
};

// What --cpu names, as a signature (0: this machine's processor), with a
// note on how it was read; `error` says why it names no processor.
struct CpuChoice {
    uint32_t signature = 0;
    std::string cpuid;  // the cpuid string given, which names the vendor too
    std::string note;
    std::string error;
};
CpuChoice choose_cpu(const std::string& text, const std::string& catalogue);

// Each folder of the mapfile.csv that `catalogue` (or the installed event
// files) has, with a signature that selects it, in the file's order.
std::vector<FolderSignature> folder_signatures(const std::string& catalogue);

// "OPERATION failed: STATUS_NAME (N)".
std::string describe(const Failure& f);

class Commands {
public:
    explicit Commands(const Settings& settings) : settings_(settings) {}

    VersionResult version();
    CpuTypesResult cpu_types(bool all);
    ProcessorResult processor(uint32_t cpu);
    CheckResult check(const std::string& dir);
    PmusResult pmus();
    EventsResult events(const EventQuery& query);
    InfoResult info(const std::vector<std::string>& names);
    EncodeResult encode(const std::vector<std::string>& specifications);
    ScheduleResult schedule(const ScheduleQuery& query);

private:
    bool start(bool with_platform, Outcome& out);
    InfoItem info_one(const std::string& name, Outcome& out);
    EncodeItem encode_one(const std::string& specification, Outcome& out);
    // The plan of `query`, filled into `out`; false after a message when the
    // library has none.
    bool plan(const ScheduleQuery& query, ScheduleResult& out);
    std::string platform_advice(int status) const;
    std::string catalogue_advice(int status) const;
    EventText description_of(const std::string& name);
    std::string pmu_advice(const std::string& name);
    struct PerfPmu {
        std::string pmu;   // as the library names it
        std::string unit;  // the events' Unit tag
        std::string perf;  // perf's PMU of that unit
    };
    std::vector<PerfPmu> perf_pmus(const std::vector<Pmu>& pmus);
    const std::vector<std::string>& all_event_names();
    std::string perf_name_hint(const std::string& name, std::string& suggestion);
    std::string perf_syntax_hint(const std::string& name, std::string& suggestion);
    std::vector<std::string> core_events_of(unsigned long code, unsigned long umask);
    std::string not_found(const std::string& name, const std::string& cause, std::string& suggestion);
    // The command that lists every event of the processor and catalogue named.
    std::string list_command() const;

    Settings settings_;
    Library library_;
    std::vector<std::string> all_names_;
    bool all_names_loaded_ = false;
    std::vector<PerfPmu> perf_pmus_;
    bool perf_pmus_loaded_ = false;
};

}  // namespace orzu::tool

#endif  // ORZU_TOOL_COMMANDS_H
