// The orzu tool's view of the library: one context handle with its platform
// environment, and each question as a call that returns what the library
// answered together with its status. Only the public operations are used,
// as a collector would use them.
#ifndef ORZU_TOOL_LIBRARY_H
#define ORZU_TOOL_LIBRARY_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orzu.h"
#include "orzu_evdb.h"
#include "orzu_plugin.h"

namespace orzu::tool {

// A failed operation: its name and the status it returned.
struct Failure {
    std::string operation;
    int status = STATUS_OK;
};

struct Pmu {
    std::string name;
    uint32_t general_counters = 0;
    uint32_t fixed_counters = 0;
    uint32_t unit_count = 0;
};

struct ListedEvent {
    std::string pmu;
    std::string name;
    uint32_t value = 0;
    std::string topic;  // perf's heading of the event's file, e.g. "uncore memory"; "" when unknown
    bool deprecated = false;
    bool value_given = true;  // false where the event's file gives no SampleAfterValue
};

struct Modifier {
    std::string name;
    uint32_t rule = 0;
};

// What the plug-in made of one specification in its register set-up.
struct Encoding {
    int32_t run_info = 0;
    bool translated = false;          // false: the library handed the plug-in no records
    std::optional<DRV_EVENT> record;  // strings point into the plug-in's copies
    std::optional<ORZU_RAW_CONFIG> raw;
    std::vector<ORZU_RAW_TERM> terms;  // `raw` taken apart by its PMU's format; none when it cannot be
    std::string warnings;              // what the translation wrote on the standard error stream
};

class StderrCapture;

class Library {
public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::optional<Failure> open();
    // cpu 0 lets the picker and plug-ins take the processor the tool runs on;
    // a cpuid string (GenuineIntel-18-1) names its vendor to them too.
    std::optional<Failure> set_platform(uint32_t cpu, const std::string& catalogue, const std::string& cpuid = {});
    // After set_platform: a failure when the plug-ins have no catalogue to serve.
    std::optional<Failure> catalogue_missing() const;

    std::optional<Failure> pmus(std::vector<Pmu>& out);
    std::optional<Failure> events(const std::string& pmu, int option, std::vector<ListedEvent>& out);
    int event_exists(const std::string& name);
    std::optional<Failure> attribute(const std::string& name, const std::string& tag, std::string& out);
    std::optional<Failure> help(const std::string& name, std::string& text, unsigned int& value);
    std::optional<Failure> sample_after(const std::string& name, unsigned int& out);
    std::optional<Failure> modifiers(const std::string& name, std::vector<Modifier>& out);
    std::optional<Failure> encode(const std::string& specification, Encoding& out);
    // Which counters the specifications take together, as a collector asks:
    // their register set-up, whose records the first device's plug-in
    // keeps (DLL_Get_Last_Record), scheduled by it (DLL_Schedule_Events_ORZU);
    // the plan, malloc'ed, in `out`.
    std::optional<Failure> schedule(const std::vector<std::string>& specifications,
                                    const ORZU_SCHEDULE_ENVIRONMENT& environment, ORZU_SCHEDULE*& out);
    // The whole description, which the library's answers may cut: from the
    // first device's plug-in (DLL_Get_Description).
    std::optional<Failure> description(const std::string& name, std::string& out);
    // Entry point `name` of the first device's plug-in (null where it has
    // none), with the argument string that the set-up gave the plug-ins
    // (empty: none), for the questions that only the plug-ins answer.
    void* plugin_entry(const char* name);
    const std::string& plugin_argument() const { return argument_; }
    // The event's file, PMU, code, unit mask and deprecation, and the
    // modifiers that the register set-up takes for it with the fields they
    // set: from the first device's plug-in too (DLL_Get_Event_Facts,
    // DLL_Get_Modifier_Terms), which also answers for uncore events.
    std::optional<Failure> facts(const std::string& name, ORZU_EVENT_FACTS& out);
    std::optional<Failure> modifier_terms(const std::string& name, std::vector<ORZU_MODIFIER_TERM>& out);
    std::optional<Failure> event_object_name(unsigned int cpu_type, std::string& out);
    std::optional<Failure> groups(unsigned int cpu_type, unsigned int& out);

    // What the library wrote on the standard error stream during the calls
    // on an event since the last take, each line once (encode keeps its own).
    std::vector<std::string> take_warnings();

    // Runs `calls`, many questions about events, with the standard error
    // stream captured once for them all, which each question would
    // otherwise capture on its own at the cost of several system calls.
    // What they write is taken as theirs would be, the plug-ins' notes
    // kept.
    void in_one_capture(const std::function<void()>& calls);

private:
    // Runs `call` with the standard error stream captured (unless
    // in_one_capture captures it already), keeping each translation
    // warning once; `notes` false drops the plug-ins' notes.
    template <typename Call>
    auto quietly(Call call, bool notes = true);
    // Keeps each line of a capture's warnings once.
    void keep_once(const std::string& captured);
    // Finds the plug-in's inspection entry points, once.
    std::optional<Failure> inspection();

    std::unique_ptr<StderrCapture> capture_;
    bool capturing_ = false;  // in in_one_capture
    std::vector<std::string> warnings_;
    void* handle_ = nullptr;
    uint32_t cpu_ = 0;
    std::string argument_;  // the plug-in argument string of the set-up
    int catalogue_status_ = STATUS_OK;
    bool inspection_looked_up_ = false;
    std::optional<Failure> inspection_failure_;
    DLL_Get_Description_fn description_ = nullptr;
    DLL_Get_Event_Facts_fn facts_ = nullptr;
    DLL_Get_Modifier_Terms_fn modifier_terms_ = nullptr;
};

std::optional<Failure> library_version(unsigned int& major, unsigned int& minor);

// The picker's answers to the questions that need no set-up: which event
// folder processor `cpu` (0: this machine's) resolves to and why
// (`catalogue` as for set_platform), and what a read of a folder of event
// files would leave out.
std::optional<Failure> describe_processor(uint32_t cpu, const std::string& catalogue, ORZU_PROCESSOR_INFO& out,
                                          const std::string& cpuid = {});
std::optional<Failure> check_folder(const std::string& folder, std::string& report, unsigned int& events);
// The problems of a root's mapfile.csv, one line each, and its rows kept.
std::optional<Failure> check_map(const std::string& root, std::string& report, unsigned int& rows);

// This machine's processor signature, as the picker tells it; 0 when the
// picker cannot be had.
uint32_t host_signature();

// The platform picker's and the utilities library's files, for advice.
std::string picker_file();
extern const char* const kUtilsFile;

// Sets an environment variable of this process (that the utilities library
// reads at its first log call).
void set_environment(const char* name, const char* value);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_LIBRARY_H
