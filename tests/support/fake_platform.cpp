/*
 * Builds a fake picker and up to four fake plug-ins and registers them with the fake module
 * loader, so that the library under test finds them by path and entry-point name. The entry points
 * are plain functions without a context argument, so they reach their data through one global
 * platform pointer and a slot number fixed at compile time. Each call is recorded under the shared
 * state lock and then answered from the values the test programmed. A test creates a Platform,
 * adds devices, adjusts the answers, and then calls install() or open().
 */
#include "fake_platform.h"

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace fake {
namespace {

// Not owned: the constructor sets it and the destructor clears it, so one Platform at a time can
// be current.
Platform* g_platform = nullptr;

PluginCall call_record(const char* entry, const ORZU_WCHAR* arg, const char* name) {
    PluginCall call;
    call.entry = entry;
    call.has_arg = arg != nullptr;
    // A std::string must not be built from null, so has_arg is what tells a null argument from an
    // empty one.
    if (arg != nullptr) {
        call.arg = arg;
    }
    if (name != nullptr) {
        call.name = name;
    }
    return call;
}

// Takes the state lock itself. The lock is not recursive, so a caller must not already hold it.
void record(Plugin& plugin, PluginCall call) {
    std::lock_guard<std::mutex> hold(state_lock());
    plugin.calls.push_back(std::move(call));
}

// The entry points of plug-in number Slot.
template <int Slot>
struct Entries {
    // Looked up afresh on each call, because the functions below are static and can hold no object
    // of their own.
    static Plugin& self() { return current_platform().plugin(Slot); }

    static void set_gp_counters(unsigned long long gp) {
        std::lock_guard<std::mutex> hold(state_lock());
        self().told_gp_counters.push_back(gp);
    }

    static int event_exists(const ORZU_WCHAR* arg, const char* name) {
        record(self(), call_record("DLL_Event_Exists", arg, name));
        return self().exists_status;
    }

    static int get_str_tag_value(const ORZU_WCHAR* arg, const char* name, const char* tag, char** value) {
        PluginCall call = call_record("DLL_Get_Str_Tag_Value", arg, name);
        call.tag = tag;
        record(self(), call);
        // On failure the output is left untouched. On success it points into the plug-in's own
        // string, which keeps ownership and must not change while the caller reads it.
        if (self().tag_status == 0) {
            *value = const_cast<char*>(self().tag_value.c_str());
        }
        return self().tag_status;
    }

    static int get_help_info(const ORZU_WCHAR* arg, const char* name, char** text, unsigned* value) {
        record(self(), call_record("DLL_Get_Help_Info", arg, name));
        if (self().help_status == 0) {
            *text = const_cast<char*>(self().help_text.c_str());
            *value = self().help_value;
        }
        return self().help_status;
    }

    static int get_sample_after_value(const ORZU_WCHAR* arg, const char* name, unsigned* sav) {
        record(self(), call_record("DLL_Get_Sample_After_Value", arg, name));
        if (self().sav_status == 0) {
            *sav = self().sav;
        }
        return self().sav_status;
    }

    static int get_event_modifier_list(const ORZU_WCHAR* arg, const char* name, unsigned* count, void* buffer) {
        PluginCall call = call_record("DLL_Get_Event_Modifier_List", arg, name);
        call.has_buffer = buffer != nullptr;
        call.count = *count;
        record(self(), call);
        // Serves the usual pair of calls: a null buffer asks for the size, a second call has it
        // filled. The fill is sized by modifier_count and not by the incoming *count, so the
        // buffer must hold at least that many bytes. The 0xAB pattern lets a test recognise what
        // the plug-in wrote.
        if (buffer == nullptr) {
            *count = self().modifier_count;
        } else {
            std::memset(buffer, 0xAB, self().modifier_count);
        }
        return self().modifiers_status;
    }

    static int get_num_events_with_option(const ORZU_WCHAR* arg, const char* tag, unsigned* count) {
        record(self(), call_record("DLL_Get_Num_Events_With_Option", arg, tag));
        if (self().num_events_status == 0) {
            *count = static_cast<unsigned>(self().events.size());
        }
        return self().num_events_status;
    }

    static int get_events_with_option(const ORZU_WCHAR* arg, const char* tag, unsigned* position,
                                      PLUGIN_EVENT_ENTRY* events) {
        PluginCall call = call_record("DLL_Get_Events_With_Option", arg, tag);
        call.has_buffer = events != nullptr;
        call.count = *position;
        record(self(), call);
        // A failing call leaves both the array and the position as they were.
        if (self().events_status != 0) {
            return self().events_status;
        }
        for (const auto& event : self().events) {
            // The position is both input and output, so several plug-ins can append to one array:
            // with two events and *position at 3, entries 3 and 4 are filled and *position ends at
            // 5.
            PLUGIN_EVENT_ENTRY& entry = events[(*position)++];
            std::strncpy(entry.name, event.first.c_str(), sizeof entry.name - 1);
            entry.value = event.second;
        }
        return 0;
    }

    static void get_num_counters(unsigned* first, unsigned* second, unsigned* third) {
        record(self(), call_record("DLL_Get_Num_Counters", nullptr, nullptr));
        *first = self().counters[0];
        *second = self().counters[1];
        *third = self().counters[2];
    }

    static int set_up_registers(int mode, const ORZU_WCHAR* arg, DRV_EVENT* events, unsigned count, int* setup_out) {
        PluginCall call = call_record("DLL_Set_Up_Registers_ORZU", arg, nullptr);
        call.has_buffer = events != nullptr;
        call.count = count;
        record(self(), call);
        // Optional, as calling an empty std::function would throw. It runs after record() has
        // released the state lock, so it may use the other doubles.
        if (self().set_up) {
            self().set_up(mode, events, count, setup_out);
        }
        return 0;
    }

    static SymbolTable table(const std::set<std::string>& absent) {
        SymbolTable all = {
            {"DLL_Set_GP_Counters_ORZU", reinterpret_cast<void*>(&set_gp_counters)},
            {"DLL_Event_Exists", reinterpret_cast<void*>(&event_exists)},
            {"DLL_Get_Str_Tag_Value", reinterpret_cast<void*>(&get_str_tag_value)},
            {"DLL_Get_Help_Info", reinterpret_cast<void*>(&get_help_info)},
            {"DLL_Get_Sample_After_Value", reinterpret_cast<void*>(&get_sample_after_value)},
            {"DLL_Get_Event_Modifier_List", reinterpret_cast<void*>(&get_event_modifier_list)},
            {"DLL_Get_Num_Events_With_Option", reinterpret_cast<void*>(&get_num_events_with_option)},
            {"DLL_Get_Events_With_Option", reinterpret_cast<void*>(&get_events_with_option)},
            {"DLL_Get_Num_Counters", reinterpret_cast<void*>(&get_num_counters)},
            {"DLL_Set_Up_Registers_ORZU", reinterpret_cast<void*>(&set_up_registers)},
        };
        // A removed name makes the fake symbol lookup give null, as for a library that does not
        // export it. Names that are not in the table are ignored.
        for (const std::string& name : absent) {
            all.erase(name);
        }
        return all;
    }
};

SymbolTable plugin_table(size_t slot, const std::set<std::string>& absent) {
    // A template argument must be a compile-time constant, so each slot needs its own case.
    // Raising kMaxPlugins requires more cases here.
    switch (slot) {
        case 0: return Entries<0>::table(absent);
        case 1: return Entries<1>::table(absent);
        case 2: return Entries<2>::table(absent);
        case 3: return Entries<3>::table(absent);
    }
    throw std::out_of_range("too many fake plug-ins");
}

// The symbol table holds plain function addresses, so this free function stands between the loader
// and the member function.
PLATFORM_DEVICE_LIST* picker_entry(unsigned long long cpu_version_info, void* out_record, int reserved) {
    return current_platform().pick(cpu_version_info, out_record, reserved);
}

}  // namespace

// Returns copies in call order and takes no lock, so it is for use once the threads making calls
// have ended.
std::vector<PluginCall> Plugin::calls_of(const std::string& entry) const {
    std::vector<PluginCall> out;
    for (const PluginCall& call : calls) {
        if (call.entry == entry) {
            out.push_back(call);
        }
    }
    return out;
}

Platform& current_platform() { return *g_platform; }

Platform::Platform() {
    // Drops modules, injections and log lines left by an earlier test before this platform becomes
    // reachable.
    reset();
    g_platform = this;
}

Platform::~Platform() { g_platform = nullptr; }

// Must give the same text as add_device() puts in the device, since the fake loader matches whole
// paths.
WideString Platform::plugin_path(size_t i) const { return u16("plugin" + std::to_string(i) + ".so"); }

void Platform::add(const std::string& pmu, uint32_t kind, const char* path) {
    PLATFORM_DEVICE device{};
    strings_.push_back(pmu);
    // The device keeps a bare pointer into strings_. Growing a deque at its end does not move its
    // elements, so earlier pointers stay valid; a vector could move short strings.
    device.pmu_name = &strings_.back()[0];
    if (path != nullptr) {
        strings_.emplace_back(path);
        device.plugin_path = &strings_.back()[0];
    }
    device.module = 0x5EED;  // the library must overwrite it
    device.kind = kind;
    devices_.push_back(device);
    // Refreshed after every addition, because growing the vector may move the devices. A reference
    // from device() can go stale in the same way.
    list_.devices = devices_.data();
    list_.count = static_cast<uint32_t>(devices_.size());
}

Plugin& Platform::add_device(const std::string& pmu, uint32_t kind) {
    // Counts plug-ins, not devices: a loadable, an unloadable and another loadable device get
    // plugin0.so, missing1.so and plugin1.so.
    const size_t slot = plugins_.size();
    if (slot >= kMaxPlugins) {
        throw std::out_of_range("too many fake plug-ins");
    }
    plugins_.emplace_back();
    add(pmu, kind, ("plugin" + std::to_string(slot) + ".so").c_str());
    // The reference survives later additions, as plugins_ is a deque.
    return plugins_.back();
}

void Platform::add_unloadable_device(const std::string& pmu, uint32_t kind) {
    // Nothing registers this path with the loader, so opening it yields -1. The device index keeps
    // the names distinct.
    add(pmu, kind, ("missing" + std::to_string(devices_.size()) + ".so").c_str());
}

void Platform::add_device_without_path(const std::string& pmu, uint32_t kind) { add(pmu, kind, nullptr); }

void Platform::install() {
    if (picker_loadable) {
        SymbolTable picker;
        // Without the entry the picker still opens, but the lookup of its function gives null,
        // which is a different failure from a picker that does not open.
        if (picker_has_entry) {
            picker["DLL_Platform_Picker"] = reinterpret_cast<void*>(&picker_entry);
        }
        modules().add(ORZU_PICKER_FILE_NAME, picker);
    }
    for (size_t slot = 0; slot < plugins_.size(); ++slot) {
        // The absent set is read here, so it must be filled before install() or open(); later
        // changes have no effect until the next install().
        modules().add(plugin_path(slot), plugin_table(slot, plugins_[slot].absent));
    }
}

void* Platform::open(const ORZU_WCHAR* argument, uint64_t cpu_version_info, uint64_t gp_counters) {
    install();
    void* handle = nullptr;
    if (ORZU_open(&handle) != STATUS_OK) {
        return nullptr;
    }
    PLATFORM_ENVIRONMENT environment{};
    environment.cpu_version_info = cpu_version_info;
    environment.gp_counters = gp_counters;
    if (ORZU_set_platform_environment(handle, &environment, argument) != STATUS_OK) {
        // The handle is already open at this point, so it is closed before null is returned.
        ORZU_close(handle);
        return nullptr;
    }
    // Leaves the test only the lines its own calls produce. On the failure paths above the log is
    // kept, and picks and plug-in calls stay recorded in either case.
    log() = Log{};
    return handle;
}

PLATFORM_DEVICE_LIST* Platform::pick(unsigned long long cpu_version_info, void* out_record, int) {
    // Held to the end, as concurrent picks append to the recorded calls and to the per-pick lists.
    std::lock_guard<std::mutex> hold(state_lock());
    picked.push_back(cpu_version_info);
    const auto* bytes = static_cast<const unsigned char*>(out_record);
    for (int i = 0; i < PLATFORM_PICKER_RECORD_SIZE; ++i) {
        if (bytes[i] != 0) {
            // Never set back to true here, so one non-zero byte in any pick is remembered.
            picker_record_was_zero = false;
        }
    }
    // Consulted on every pick, as is list_per_pick, so a change after install() still takes
    // effect.
    if (picker_returns_null) {
        return nullptr;
    }
    if (!list_per_pick) {
        return &list_;
    }
    // A copy of the devices for this pick alone; it lives as long as the platform.
    picked_devices_.emplace_back(devices_);
    // Both containers are deques, so lists handed out by earlier picks stay valid as more are
    // added.
    picked_lists_.push_back({picked_devices_.back().data(), list_.count, 0});
    return &picked_lists_.back();
}

std::string narrow(const ORZU_WCHAR* wide) {
    std::string out;
    for (; *wide != 0; ++wide) {
        // Keeps one char per unit, so only ASCII survives unchanged. The input must be non-null
        // and end in zero.
        out.push_back(static_cast<char>(*wide));
    }
    return out;
}

}  // namespace fake
