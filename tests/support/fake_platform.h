// A fake platform picker and fake event-database plug-ins, served through
// the fake module loader of fake_utils.h. Each plug-in has programmed
// answers and records what it was asked.
#ifndef ORZU_TESTS_FAKE_PLATFORM_H
#define ORZU_TESTS_FAKE_PLATFORM_H

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_utils.h"
#include "orzu.h"
#include "orzu_plugin.h"

namespace fake {

struct PluginCall {
    std::string entry;     // entry-point name
    bool has_arg = false;  // the plug-in argument string was not null
    WideString arg;
    std::string name;         // event name, or the tag for the list entry points
    std::string tag;          // tag of DLL_Get_Str_Tag_Value
    bool has_buffer = false;  // a buffer or array was passed
    unsigned count = 0;       // count or position on entry
};

struct Plugin {
    // Programmed answers; a status of 0 is success.
    int exists_status = 0;
    int tag_status = 0;
    std::string tag_value = "tag-value";
    int help_status = 0;
    std::string help_text = "help-text";
    unsigned help_value = 0;
    int sav_status = 0;
    unsigned sav = 0;
    int modifiers_status = 0;
    unsigned modifier_count = 0;
    int num_events_status = 0;
    int events_status = 0;
    std::vector<std::pair<std::string, uint32_t>> events;
    unsigned counters[3] = {0, 0, 0};  // first, second, third
    // Called by DLL_Set_Up_Registers_ORZU with its arguments.
    std::function<void(int mode, DRV_EVENT* events, unsigned count, int* setup_out)> set_up;
    std::set<std::string> absent;  // entry points this plug-in lacks

    // Recorded.
    std::vector<PluginCall> calls;
    std::vector<unsigned long long> told_gp_counters;

    // The calls of one entry point.
    std::vector<PluginCall> calls_of(const std::string& entry) const;
};

class Platform {
public:
    static constexpr int kMaxPlugins = 4;

    // Resets the fake utilities and makes this the current platform.
    Platform();
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // A device with a loadable plug-in at "plugin<N>.so"; returns the plug-in.
    Plugin& add_device(const std::string& pmu, uint32_t kind = PLATFORM_DEVICE_KIND_REQUIRED);
    // A device whose plug-in path names no loadable library.
    void add_unloadable_device(const std::string& pmu, uint32_t kind = PLATFORM_DEVICE_KIND_REQUIRED);
    // A device without a plug-in path.
    void add_device_without_path(const std::string& pmu, uint32_t kind = PLATFORM_DEVICE_KIND_REQUIRED);

    // Picker behaviour, read by install().
    bool picker_loadable = true;
    bool picker_has_entry = true;
    bool picker_returns_null = false;
    // Each pick returns a list of its own instead of the one list(), as a
    // picker does for handles that are set up on several threads at once.
    bool list_per_pick = false;

    // Registers the picker and the plug-ins with the fake loader.
    void install();
    // install(), ORZU_open and ORZU_set_platform_environment with `argument`;
    // then clears the log. Returns the handle (null on failure).
    void* open(const ORZU_WCHAR* argument = ORZU_T("arg"), uint64_t cpu_version_info = 0x50654,
               uint64_t gp_counters = 4);

    PLATFORM_DEVICE_LIST* list() { return &list_; }
    PLATFORM_DEVICE& device(size_t i) { return devices_[i]; }
    Plugin& plugin(size_t i) { return plugins_[i]; }
    WideString plugin_path(size_t i) const;

    // What the picker was asked.
    std::vector<unsigned long long> picked;
    bool picker_record_was_zero = true;

    PLATFORM_DEVICE_LIST* pick(unsigned long long cpu_version_info, void* out_record, int reserved);

private:
    void add(const std::string& pmu, uint32_t kind, const char* path);

    std::deque<std::string> strings_;
    std::vector<PLATFORM_DEVICE> devices_;
    std::deque<std::vector<PLATFORM_DEVICE>> picked_devices_;
    std::deque<PLATFORM_DEVICE_LIST> picked_lists_;
    std::deque<Plugin> plugins_;
    PLATFORM_DEVICE_LIST list_{};
};

// The platform under test (the fake entry points report to it).
Platform& current_platform();

// The ASCII text of a wide string.
std::string narrow(const ORZU_WCHAR* wide);

}  // namespace fake

#endif  // ORZU_TESTS_FAKE_PLATFORM_H
