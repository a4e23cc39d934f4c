// Helpers of the platform tests: the built plug-ins opened by path, and the
// real event files read independently of the plug-ins.
#ifndef ORZU_TESTS_PLATFORM_TEST_UTIL_H
#define ORZU_TESTS_PLATFORM_TEST_UTIL_H

#include "temp_folder.h"
#include "test_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orzu_evdb.h"
#include "orzu_plugin.h"

namespace platform_test {

// Opens built plug-ins by path and resolves their entry points by name, and apart from that reads
// the JSON event files, so that a test can hold a plug-in's answers against the files. The two
// halves meet in the role number: role_of derives it from an event's unit, and
// new_plugins_of_every_role puts the plug-ins in the same order, so a role indexes the vector.
// Nothing here asserts, so a caller checks the module and the pointers it needs before the first
// call. WithPlugins keeps one vector for a whole suite.
inline std::string catalogue_root() { return ORZU_TEST_CATALOGUE_DIR; }

// Each byte becomes one wide character with no UTF-8 decoding, so the text has to be ASCII.
inline std::basic_string<ORZU_WCHAR> wide(const std::string& s) { return {s.begin(), s.end()}; }

// One device's plug-in with its entry points.
struct Plugin {
    // Null when the library did not open. There is no destructor, so copies share one handle and
    // the library stays loaded; the vector below relies on that when it copies its elements from
    // an initializer list.
    void* module = nullptr;
    DLL_Set_GP_Counters_ORZU_fn set_gp = nullptr;
    DLL_Event_Exists_fn exists = nullptr;
    DLL_Get_Str_Tag_Value_fn tag = nullptr;
    DLL_Get_Help_Info_fn help = nullptr;
    DLL_Get_Sample_After_Value_fn sav = nullptr;
    DLL_Get_Event_Modifier_List_fn modifiers = nullptr;
    DLL_Get_Num_Events_With_Option_fn num_events = nullptr;
    DLL_Get_Events_With_Option_fn events = nullptr;
    DLL_Get_Num_Counters_fn counters = nullptr;
    DLL_Set_Up_Registers_ORZU_fn set_up = nullptr;
    DLL_Get_Raw_Config_fn raw = nullptr;
    DLL_Get_Raw_Terms_fn raw_terms = nullptr;
    DLL_Get_Description_fn description = nullptr;
    DLL_Get_Event_Facts_fn facts = nullptr;
    DLL_Get_Modifier_Terms_fn modifier_terms = nullptr;
    DLL_Schedule_Events_ORZU_fn schedule = nullptr;
    DLL_Get_Last_Record_fn last_record = nullptr;

    // Takes a bare file name within the test build folder. On failure all pointers stay null and
    // nothing is printed, which leaves the message to the test.
    explicit Plugin(const std::string& file) {
        module = test_module::open(std::string(ORZU_TEST_BUILD_DIR) + "/" + file);
        if (module == nullptr) {
            return;
        }
        bind(set_gp, "DLL_Set_GP_Counters_ORZU");
        bind(exists, "DLL_Event_Exists");
        bind(tag, "DLL_Get_Str_Tag_Value");
        bind(help, "DLL_Get_Help_Info");
        bind(sav, "DLL_Get_Sample_After_Value");
        bind(modifiers, "DLL_Get_Event_Modifier_List");
        bind(num_events, "DLL_Get_Num_Events_With_Option");
        bind(events, "DLL_Get_Events_With_Option");
        bind(counters, "DLL_Get_Num_Counters");
        bind(set_up, "DLL_Set_Up_Registers_ORZU");
        bind(raw, "DLL_Get_Raw_Config");
        bind(raw_terms, "DLL_Get_Raw_Terms");
        bind(description, "DLL_Get_Description");
        bind(facts, "DLL_Get_Event_Facts");
        bind(modifier_terms, "DLL_Get_Modifier_Terms");
        bind(schedule, "DLL_Schedule_Events_ORZU");
        bind(last_record, "DLL_Get_Last_Record");
    }
    // The function type comes from the member passed in, so the name string alone ties the member
    // to its symbol; the compiler cannot notice a mismatch.
    template <typename Fn>
    void bind(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(test_module::symbol(module, name));
    }

    // The names of a set, in the plug-in's order.
    std::vector<std::string> list(const ORZU_WCHAR* arg, const char* set) const {
        unsigned int count = 0;
        // A failure gives an empty list, which a caller cannot tell from an empty set.
        if (num_events(arg, set, &count) != 0) {
            return {};
        }
        // The second call is told no capacity, so the buffer must hold exactly the number that the
        // first call gave.
        std::vector<PLUGIN_EVENT_ENTRY> entries(count);
        unsigned int position = 0;
        events(arg, set, &position, entries.data());
        std::vector<std::string> names;
        for (const auto& e : entries) {
            names.emplace_back(e.name);
        }
        return names;
    }
};

// The plug-ins of the core, atom and uncore devices, in that order (the
// first two core roles and the uncore), for a suite to open once.
inline std::vector<Plugin>* new_plugins_of_every_role() {
    // The caller owns the vector. The order is fixed: index 0, 1 and 2 are the roles that role_of
    // returns.
    return new std::vector<Plugin>{Plugin(test_module::file_name("evdb_core")),
                                   Plugin(test_module::file_name("evdb_atom")),
                                   Plugin(test_module::file_name("evdb_uncore"))};
}

// A parameterised suite whose tests share the plug-ins of every role, opened
// once for the suite.
template <typename Param>
class WithPlugins : public ::testing::TestWithParam<Param> {
protected:
    // GoogleTest runs this once for each instantiation of a suite, so the pointer is filled and
    // cleared several times where a suite has several.
    static void SetUpTestSuite() { plugins_ = new_plugins_of_every_role(); }
    static void TearDownTestSuite() {
        delete plugins_;
        plugins_ = nullptr;
    }
    static inline std::vector<Plugin>* plugins_ = nullptr;
};

// An event as the files give it, with the role that serves it.
struct FileEvent {
    std::string name;
    int role;           // 0 core, 1 atom, 2 uncore
    std::string topic;  // the file's name without ".json"
    std::map<std::string, std::string> fields;
};

// An event without a unit belongs to the core; any name not listed here counts as uncore.
inline int role_of(const std::string& unit) {
    if (unit.empty() || unit == "cpu" || unit == "cpu_core") {
        return 0;
    }
    return unit == "cpu_atom" ? 1 : 2;
}

inline std::vector<FileEvent> read_folder(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The length test keeps the subtraction from wrapping around on names shorter than the
        // suffix.
        if (name.size() > 5 && name.substr(name.size() - 5) == ".json" &&
            name.find("metrics.json") == std::string::npos) {
            files.push_back(entry.path().string());
        }
    }
    // Directory iteration has no set order. Sorting fixes which of several events of one name
    // comes first, and tests depend on that.
    std::sort(files.begin(), files.end());
    std::vector<FileEvent> events;
    for (const auto& file : files) {
        std::ifstream in(file);
        const auto document = nlohmann::json::parse(in);
        for (const auto& item : document) {
            if (!item.contains("EventName")) {
                continue;
            }
            FileEvent e;
            e.name = item["EventName"].get<std::string>();
            e.topic = std::filesystem::path(file).stem().string();
            for (const auto& field : item.items()) {
                // The conversion throws on a value that is not a JSON string, so a number in an
                // event's field ends the read.
                e.fields[field.key()] = field.value().get<std::string>();
            }
            // Asking with count first keeps operator[] from adding an empty Unit to the fields
            // that tests compare.
            e.role = role_of(e.fields.count("Unit") ? e.fields["Unit"] : "");
            events.push_back(e);
        }
    }
    return events;
}

// Plain files beside the folders are passed over, and the names are sorted for a stable order.
inline std::vector<std::string> processor_folders() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(catalogue_root())) {
        if (entry.is_directory()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace platform_test

#endif  // ORZU_TESTS_PLATFORM_TEST_UTIL_H
