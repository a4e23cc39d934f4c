// The orzu tool's view of the library: one context handle with its platform
// environment, and each question as a call that returns what the library
// answered together with its status. Only the public operations are used,
// as a collector would use them.
#ifndef ORZU_TOOL_LIBRARY_H
#define ORZU_TOOL_LIBRARY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orzu_plugin.h"
#include "orzu.h"
#include "orzu_evdb.h"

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
};

struct Modifier {
    std::string name;
    uint32_t rule = 0;
};

// What the plug-in made of one specification in its register set-up.
struct Encoding {
    int32_t run_info = 0;
    bool translated = false;  // false: the library handed the plug-in no records
    std::optional<DRV_EVENT> record;  // strings point into the plug-in's copies
    std::optional<ORZU_RAW_CONFIG> raw;
    std::string warnings;  // what the translation wrote on the standard error stream
};

class Library {
public:
    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::optional<Failure> open();
    // cpu 0 lets the picker and plug-ins take the processor the tool runs on.
    std::optional<Failure> set_platform(uint32_t cpu, const std::string& catalogue);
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
    std::optional<Failure> event_object_name(unsigned int cpu_type, std::string& out);
    std::optional<Failure> groups(unsigned int cpu_type, unsigned int& out);

private:
    void* handle_ = nullptr;
    int catalogue_status_ = STATUS_OK;
};

std::optional<Failure> library_version(unsigned int& major, unsigned int& minor);

// The first device's plug-in's answers for tools, loaded from the tool's
// own library folder where no platform environment has loaded it: which
// event folder a processor resolves to and why (`catalogue` as for
// set_platform), and what a read of a folder of event files would leave out.
std::optional<Failure> describe_processor(uint32_t cpu, const std::string& catalogue, ORZU_PROCESSOR_INFO& out);
std::optional<Failure> check_folder(const std::string& folder, std::string& report, unsigned int& events);

// The first device's plug-in on x86 platforms, whose inspection entry points
// (DLL_Get_Raw_Config and the like) the tool reads after a set-up.
extern const char* const kFirstPluginFile;
// The platform picker and the utilities library, as the library looks for them.
extern const char* const kPickerFile;
extern const char* const kUtilsFile;

// A library that this process has loaded already, found by its file name
// without loading it again; null when it is not loaded. Each non-null
// answer is given back with close_loaded_plugin.
void* open_loaded_plugin(const char* file);
// Loads a library of the tool's own installation (never from the current
// folder or a search path); null when it cannot be loaded.
void* load_tool_library(const char* file);
void* plugin_symbol(void* module, const char* name);
void close_loaded_plugin(void* module);

// Sets an environment variable of this process (that the utilities library
// reads at its first log call).
void set_environment(const char* name, const char* value);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_LIBRARY_H
