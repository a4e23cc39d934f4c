// The platform picker: the devices of an x86 processor, each served by an
// event-database plug-in that lies in the picker's own folder.
//
// The picker does not see the plug-in argument string, so it decides the
// devices from the processor type table alone: a processor is supported
// when its row names an event catalogue or a libpfm4 PMU. Hybrid rows
// (flag 1) get the core devices "cpu_core" and "cpu_atom", others the core
// device "cpu"; every supported processor also gets the optional uncore
// device "uncore", whose plug-in lists nothing where the catalogue that is
// served has no uncore units.
//
// The processor chosen is recorded in the catalogue library that the
// plug-ins share: their counter counts take no argument string, and until a
// catalogue call names a catalogue they describe this processor's.
//
// A device list is built once per processor signature and kept for the life
// of the process: this module is linked not to be unloaded, so the lists
// stay valid and reachable after the library closes it.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "cpu_type_table.h"
#include "host_cpu.h"
#include "platform.h"
#include "state.h"

namespace {

struct CachedList {
    uint32_t signature;
    PLATFORM_DEVICE_LIST* list;
    CachedList* next;
};

std::mutex g_mutex;
CachedList* g_lists = nullptr;

std::string own_folder() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr) {
        return ".";
    }
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool named(const char* text) { return text != nullptr && *text != '\0' && std::strcmp(text, "Unknown") != 0; }

struct DeviceSpec {
    const char* library;
    const char* pmu;
    uint32_t kind;
};

// One malloc'ed block: the list header, the devices, then their strings.
PLATFORM_DEVICE_LIST* build(const DeviceSpec* specs, uint32_t count) {
    const std::string folder = own_folder();
    size_t bytes = sizeof(PLATFORM_DEVICE_LIST) + count * sizeof(PLATFORM_DEVICE);
    for (uint32_t i = 0; i < count; ++i) {
        bytes += folder.size() + 1 + std::strlen(specs[i].library) + 1 + std::strlen(specs[i].pmu) + 1;
    }
    auto* block = static_cast<char*>(std::calloc(1, bytes));
    if (block == nullptr) {
        return nullptr;
    }
    auto* list = reinterpret_cast<PLATFORM_DEVICE_LIST*>(block);
    list->devices = reinterpret_cast<PLATFORM_DEVICE*>(block + sizeof(PLATFORM_DEVICE_LIST));
    list->count = count;
    char* text = block + sizeof(PLATFORM_DEVICE_LIST) + count * sizeof(PLATFORM_DEVICE);
    for (uint32_t i = 0; i < count; ++i) {
        PLATFORM_DEVICE& d = list->devices[i];
        const std::string path = folder + "/" + specs[i].library;
        d.plugin_path = text;
        std::memcpy(text, path.c_str(), path.size() + 1);
        text += path.size() + 1;
        d.pmu_name = text;
        std::memcpy(text, specs[i].pmu, std::strlen(specs[i].pmu) + 1);
        text += std::strlen(specs[i].pmu) + 1;
        d.module = -1;
        d.kind = specs[i].kind;
    }
    return list;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PLATFORM_DEVICE_LIST* DLL_Platform_Picker(
    unsigned long long cpu_version_info, void* out_record, int reserved) {
    (void)out_record;
    (void)reserved;
    const uint32_t signature =
        cpu_version_info != 0 ? static_cast<uint32_t>(cpu_version_info) : orzu::evdb::host_signature();
    const orzu::CpuTypeRow* row = orzu::cpu_type_by_signature(signature);
    if (row == nullptr || (!named(row->event_object_name) && !named(row->database_object))) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    for (CachedList* c = g_lists; c != nullptr; c = c->next) {
        if (c->signature == signature) {
            orzu::evdb::set_picked(signature);
            return c->list;
        }
    }
    static constexpr DeviceSpec kPlain[] = {
        {"libevdb_core.so", "cpu", PLATFORM_DEVICE_KIND_REQUIRED},
        {"libevdb_uncore.so", "uncore", PLATFORM_DEVICE_KIND_OPTIONAL},
    };
    static constexpr DeviceSpec kHybrid[] = {
        {"libevdb_core.so", "cpu_core", PLATFORM_DEVICE_KIND_REQUIRED},
        {"libevdb_atom.so", "cpu_atom", PLATFORM_DEVICE_KIND_REQUIRED},
        {"libevdb_uncore.so", "uncore", PLATFORM_DEVICE_KIND_OPTIONAL},
    };
    PLATFORM_DEVICE_LIST* list = row->flag == 1 ? build(kHybrid, 3) : build(kPlain, 2);
    auto* cached = static_cast<CachedList*>(std::malloc(sizeof(CachedList)));
    if (list == nullptr || cached == nullptr) {
        std::free(list);
        std::free(cached);
        return nullptr;
    }
    *cached = CachedList{signature, list, g_lists};
    g_lists = cached;
    orzu::evdb::set_picked(signature);
    return list;
}
