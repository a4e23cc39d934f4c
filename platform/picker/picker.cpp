// The platform picker: the devices of an x86 processor, each served by an
// event-database plug-in that lies in the picker's own folder.
//
// The devices come from the processor's catalogue: the one that the
// plug-in argument string names, which the library hands to
// DLL_Platform_Picker_With_Argument, else the one in the default root (the
// plain DLL_Platform_Picker sees no argument). A processor is supported
// when that catalogue has events for it. Where the files split
// core events by core type, each core type is a device of its own, named
// as Linux names its PMU ("cpu_core", "cpu_atom", "cpu_lowpower", ...) and
// served by the library of its role; else the one core device is "cpu".
// Where they have uncore units, the optional device "uncore" follows.
//
// The processor chosen is recorded in the catalogue library that the
// plug-ins share, as the calling thread's and the process's last choice:
// catalogue calls whose argument names no processor, and the counter
// counts, which take no argument string, describe the calling thread's
// (a thread that made no set-up, the process's).
//
// The library writes module handles into a device list, so no list is
// handed to two threads: each thread gets its own list per processor, kept
// for the life of the process (this module is linked not to be unloaded,
// or pins itself on Windows, so the lists stay valid after the library
// closes it). A thread's
// set-ups run one at a time, so the handles set up in one thread never see
// each other's writes half done.
#if !defined(_WIN32)
#include <pthread.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/evdb_catalogue.h"
#include "catalogue/own_module.h"
#include "orzu_plugin.h"

namespace {

std::string own_folder() {
    const void* self = reinterpret_cast<const void*>(&own_folder);
    const std::string folder = orzu::evdb::folder_of(orzu::evdb::module_path_of(self));
    return folder.empty() ? "." : folder;
}

// A plug-in's file, as the build names the library.
std::string plugin_file(std::string_view library) {
#if defined(_WIN32)
    return std::string(library) + ".dll";
#else
    return "lib" + std::string(library) + ".so";
#endif
}

// The library of a core role: its place in the build's list.
std::string core_plugin(orzu::evdb::Role role) {
    std::string_view names = ORZU_CORE_TYPE_LIBRARIES;
    for (int r = 0; r < role; ++r) {
        names.remove_prefix(names.find(',') + 1);
    }
    return plugin_file(names.substr(0, names.find(',')));
}

struct DeviceSpec {
    std::string library;
    std::string pmu;
    uint32_t kind;
};

// One malloc'ed block: the list header, the devices, then their strings.
PLATFORM_DEVICE_LIST* build(const std::vector<DeviceSpec>& specs) {
    const std::string folder = own_folder();
    const auto count = static_cast<uint32_t>(specs.size());
    size_t bytes = sizeof(PLATFORM_DEVICE_LIST) + count * sizeof(PLATFORM_DEVICE);
    for (const DeviceSpec& spec : specs) {
        bytes += orzu::join_path(folder, spec.library).size() + 1 + spec.pmu.size() + 1;
    }
    // Held until it is whole: a path that cannot be made leaves nothing.
    std::unique_ptr<char, decltype(&std::free)> held(static_cast<char*>(std::calloc(1, bytes)), &std::free);
    char* block = held.get();
    if (block == nullptr) {
        return nullptr;
    }
    auto* list = reinterpret_cast<PLATFORM_DEVICE_LIST*>(block);
    list->devices = reinterpret_cast<PLATFORM_DEVICE*>(block + sizeof(PLATFORM_DEVICE_LIST));
    list->count = count;
    char* text = block + sizeof(PLATFORM_DEVICE_LIST) + count * sizeof(PLATFORM_DEVICE);
    for (uint32_t i = 0; i < count; ++i) {
        PLATFORM_DEVICE& d = list->devices[i];
        const std::string path = orzu::join_path(folder, specs[i].library);
        d.plugin_path = text;
        std::memcpy(text, path.c_str(), path.size() + 1);
        text += path.size() + 1;
        d.pmu_name = text;
        std::memcpy(text, specs[i].pmu.c_str(), specs[i].pmu.size() + 1);
        text += specs[i].pmu.size() + 1;
        d.module = -1;
        d.kind = specs[i].kind;
    }
    held.release();
    return list;
}

std::vector<DeviceSpec> devices_of(const orzu::evdb::Catalogue& c) {
    using namespace orzu::evdb;
    std::vector<DeviceSpec> specs;
    if (c.hybrid()) {
        for (int r = kRoleCore; r < kCoreTypeSlots; ++r) {
            const auto role = static_cast<Role>(r);
            if (c.member_count(role) != 0) {
                specs.push_back({core_plugin(role), c.core_unit(role)->pmu, PLATFORM_DEVICE_KIND_REQUIRED});
            }
        }
    } else {
        specs.push_back({core_plugin(kRoleCore), "cpu", PLATFORM_DEVICE_KIND_REQUIRED});
    }
    if (c.member_count(kRoleUncore) != 0) {
        specs.push_back({plugin_file(ORZU_UNCORE_LIBRARY), "uncore", PLATFORM_DEVICE_KIND_OPTIONAL});
    }
    return specs;
}

// This thread's lists, by the catalogue that decided them (an image's,
// and its files' once it has given way to them). Every thread's lists stay
// reachable from one registry, as they are never released.
struct ThreadLists {
    std::map<const orzu::evdb::Catalogue*, PLATFORM_DEVICE_LIST*> lists;
};

ThreadLists* register_thread() {
    static std::mutex mutex;
    static auto* registry = new std::vector<std::unique_ptr<ThreadLists>>;
    std::lock_guard<std::mutex> lock(mutex);
    registry->push_back(std::make_unique<ThreadLists>());
    return registry->back().get();
}

#if defined(_WIN32)
ThreadLists* this_threads_lists() {
    thread_local ThreadLists* const mine = register_thread();
    return mine;
}
#else
// Thread-specific data rather than a thread_local variable: the dynamic
// thread-local storage of a library loaded at run time is what leak
// checkers walk least reliably.
ThreadLists* this_threads_lists() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        return pthread_key_create(&made, nullptr) == 0 ? made : pthread_key_t{};
    }();
    auto* mine = static_cast<ThreadLists*>(pthread_getspecific(key));
    if (mine == nullptr) {
        mine = register_thread();
        pthread_setspecific(key, mine);
    }
    return mine;
}
#endif

}  // namespace

namespace {

PLATFORM_DEVICE_LIST* pick(const char* entry, unsigned long long cpu_version_info, const ORZU_WCHAR* arg) {
    // An allocation failure is reported and gives no list, with errno
    // ENOMEM, which tells it from an unsupported processor.
    PLATFORM_DEVICE_LIST* list = nullptr;
    // CPUID's signature is 32 bits wide: higher bits name no processor.
    if (cpu_version_info > UINT32_MAX) {
        return nullptr;
    }
    const int status = orzu::evdb::guarded(entry, [&] {
        const auto signature = static_cast<uint32_t>(cpu_version_info);
        const orzu::evdb::Catalogue* catalogue = orzu::evdb::set_picked(signature, arg).catalogue();
        if (catalogue == nullptr || catalogue->size() == 0) {
            return STATUS_OK;
        }
        PLATFORM_DEVICE_LIST*& kept = this_threads_lists()->lists[catalogue];
        if (kept == nullptr) {
            kept = build(devices_of(*catalogue));
        }
        list = kept;
        return STATUS_OK;
    });
    if (status == STATUS_NO_MEMORY) {
        errno = ENOMEM;
    }
    return list;
}

}  // namespace

EVDB_EXPORT PLATFORM_DEVICE_LIST* DLL_Platform_Picker(unsigned long long cpu_version_info, void* out_record,
                                                      int reserved) {
    (void)out_record;
    (void)reserved;
    return pick("DLL_Platform_Picker", cpu_version_info, nullptr);
}

EVDB_EXPORT PLATFORM_DEVICE_LIST* DLL_Platform_Picker_With_Argument(unsigned long long cpu_version_info,
                                                                    void* out_record, int reserved,
                                                                    const ORZU_WCHAR* arg) {
    (void)out_record;
    (void)reserved;
    return pick("DLL_Platform_Picker_With_Argument", cpu_version_info, arg);
}
