// The context handle, its life cycle and the platform environment.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "orzu_internal.h"

#if defined(_WIN32)
// Keeps the NT statuses of the same names (STATUS_INVALID_HANDLE, ...) out.
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
#endif

namespace {
constexpr orzu::FailureSource kFailureSource = orzu::FailureSource::kHandle;
}  // namespace

namespace orzu {

void log_failure(int line, int status) {
    LOGIT_A(LOG_MASK_FAILURE, "%s (%s, %d) value: 0x%x\n", "Operation failed with error code ", "collector/orzu/orzu",
            line, static_cast<unsigned int>(status));
}

namespace {

// Closed records kept back from the allocator, so that an open right after
// a close gets a new address and the closed handle stays refused.
constexpr std::size_t kHeldBack = 64;

// The open handles, so that a pointer is checked before anything it points
// to is read: a closed, copied or foreign pointer is refused, and no record
// is released twice. A sorted array from malloc: the library exports no
// instantiation of a standard container.
struct Registry {
    std::mutex lock;
    const void** open = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
    Handle* held_back[kHeldBack] = {};
    std::size_t next_held = 0;

    // The place of `handle` in `open`, or where it would go.
    std::size_t place(const void* handle) const {
        std::size_t low = 0;
        std::size_t high = count;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (std::less<const void*>()(open[middle], handle)) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low;
    }
    bool has(const void* handle) const {
        const std::size_t at = place(handle);
        return at < count && open[at] == handle;
    }
    bool add(const void* handle) {
        if (count == capacity) {
            const std::size_t grown = capacity == 0 ? 16 : capacity * 2;
            auto* larger = static_cast<const void**>(std::realloc(open, grown * sizeof *open));
            if (larger == nullptr) {
                return false;
            }
            open = larger;
            capacity = grown;
        }
        const std::size_t at = place(handle);
        std::memmove(open + at + 1, open + at, (count - at) * sizeof *open);
        open[at] = handle;
        ++count;
        return true;
    }
    void remove(const void* handle) {
        const std::size_t at = place(handle);
        if (at < count && open[at] == handle) {
            std::memmove(open + at, open + at + 1, (count - at - 1) * sizeof *open);
            --count;
        }
    }
};

// Constant-initialised, so that it is there before any caller's first open.
// What it holds is released when the library unloads; a handle closed after
// that is no longer known and gets its status.
struct RegistryStorage {
    Registry registry;
    ~RegistryStorage() {
        std::lock_guard<std::mutex> guard(registry.lock);
        for (Handle*& held : registry.held_back) {
            std::free(held);
            held = nullptr;
        }
        std::free(registry.open);
        registry.open = nullptr;
        registry.count = 0;
        registry.capacity = 0;
    }
};
RegistryStorage storage;

Registry* registry() noexcept { return &storage.registry; }

// Counts the closes, so that a thread may trust the handle it found open
// last until some handle closes: threads that each use their own handle
// check it without taking the registry's lock, which would make them wait
// for one another on every call.
std::atomic<uint64_t> g_closes{0};

struct LastFound {
    const void* handle = nullptr;
    uint64_t closes = 0;
};
thread_local LastFound t_last_found;

bool is_open(const void* handle) noexcept {
    LastFound& last = t_last_found;
    if (last.handle == handle && last.closes == g_closes.load(std::memory_order_acquire)) {
        return true;
    }
    Registry* r = registry();
    std::lock_guard<std::mutex> guard(r->lock);
    if (!r->has(handle)) {
        return false;
    }
    last = LastFound{handle, g_closes.load(std::memory_order_relaxed)};
    return true;
}

// Records `h` as open; false when out of memory.
bool record_open(Handle* h) noexcept {
    Registry* r = registry();
    std::lock_guard<std::mutex> guard(r->lock);
    return r->add(h);
}

// Ends `h`'s record: refused from now on, its memory released once
// kHeldBack later records have closed.
void record_closed(Handle* h) noexcept {
    Registry* r = registry();
    std::lock_guard<std::mutex> guard(r->lock);
    r->remove(h);
    g_closes.fetch_add(1, std::memory_order_release);
    Handle*& slot = r->held_back[r->next_held];
    std::free(slot);
    slot = h;
    r->next_held = (r->next_held + 1) % kHeldBack;
}

}  // namespace

int orzu_is_my_ptr(const void* handle) {
    if (handle == nullptr) {
        return STATUS_INVALID_HANDLE;
    }
    const Handle* h = static_cast<const Handle*>(handle);
    if (!is_open(handle) || h->first_guard != kFirstGuard || h->second_guard != kSecondGuard) {
        trace("<orzu_entry::orzu_is_my_ptr> Bad magic values\n");
        return STATUS_INVALID_ARGUMENT;
    }
    return STATUS_OK;
}

namespace {

void report_unsupported_platform() {
    std::fputs("Error: Platform Picker - Unsupported Architecture\n", stderr);
    std::fflush(stderr);
}

ORZU_WCHAR* copy_wide(const ORZU_WCHAR* text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    auto* copy = static_cast<ORZU_WCHAR*>(std::malloc((length + 1) * sizeof(ORZU_WCHAR)));
    if (copy != nullptr) {
        std::memcpy(copy, text, (length + 1) * sizeof(ORZU_WCHAR));
    }
    return copy;
}

// Unloads every plug-in recorded in the handle's device list.
void unload_plugins(Handle* h) {
    const uint32_t count = device_count(h);
    for (uint32_t i = 0; i < count; ++i) {
        const PLATFORM_DEVICE* device = device_at(h, i);
        if (is_loaded(device)) {
            OSI_DLL_Close(device->module);
        }
    }
}

}  // namespace
}  // namespace orzu

using namespace orzu;

extern "C" ORZU_API int ORZU_open(void** handle_out) {
    if (handle_out == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    auto* h = static_cast<Handle*>(std::malloc(sizeof(Handle)));
    if (h == nullptr) {
        return STATUS_NO_MEMORY;
    }
    if (!record_open(h)) {
        std::free(h);
        return STATUS_NO_MEMORY;
    }
    *handle_out = h;
    h->first_guard = kFirstGuard;
    h->second_guard = kSecondGuard;
    h->name_word = kNameWord;
    h->devices = nullptr;
    h->plugin_argument = nullptr;
    return STATUS_OK;
}

extern "C" ORZU_API int ORZU_close(void* handle) {
    ORZU_CHECK_HANDLE(handle);
    Handle* h = as_handle(handle);
    // Spoil the guards so that a stale pointer no longer validates.
    h->name_word -= 1;
    h->first_guard -= 1;
    h->second_guard += 1;
    unload_plugins(h);
    std::free(h->plugin_argument);
    h->plugin_argument = nullptr;
    record_closed(h);
    return STATUS_OK;
}

ORZU_API int ORZU_get_version(unsigned int* major, unsigned int* minor) {
    if (major == nullptr || minor == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    *major = ORZU_VERSION_MAJOR;
    *minor = ORZU_VERSION_MINOR;
    return STATUS_OK;
}

namespace {

// Converts a device's plug-in path and loads it; -1 when it cannot be loaded.
// A failed conversion is reported with two failure lines and its status, a
// load that fails for want of memory with STATUS_NO_MEMORY: a plug-in of
// either kind is then not missing, and the next set-up loads it.
int load_plugin(const PLATFORM_DEVICE* device, long long* module) {
    ORZU_WCHAR* wide_path = nullptr;
    const int status = utf8_to_wcs_malloced(device->plugin_path, &wide_path);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    MallocPtr<ORZU_WCHAR> path_owner(wide_path);
    errno = 0;
    *module = OSI_DLL_Open(wide_path, 0);
    if (*module == OSI_DLL_INVALID && errno == ENOMEM) {
        return ORZU_FAIL(STATUS_NO_MEMORY);
    }
    return STATUS_OK;
}

int load_required_plugin(PLATFORM_DEVICE* device, unsigned long long gp_counters) {
    if (device->plugin_path == nullptr) {
        return ORZU_FAIL(STATUS_INVALID_ARGUMENT);
    }
    long long module = OSI_DLL_INVALID;
    const int status = load_plugin(device, &module);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    if (module == OSI_DLL_INVALID) {
        report_unsupported_platform();
        return ORZU_FAIL(STATUS_UNSUPPORTED_PLATFORM);
    }
    auto set_gp_counters =
        reinterpret_cast<DLL_Set_GP_Counters_ORZU_fn>(OSI_DLL_Sym(module, "DLL_Set_GP_Counters_ORZU"));
    if (set_gp_counters == nullptr) {
        OSI_DLL_Close(module);
        return ORZU_FAIL(STATUS_SYMBOL_NOT_FOUND);
    }
    set_gp_counters(gp_counters);
    device->module = module;
    return STATUS_OK;
}

int load_optional_plugin(PLATFORM_DEVICE* device) {
    if (device->plugin_path == nullptr) {
        return STATUS_OK;
    }
    long long module = OSI_DLL_INVALID;
    const int status = load_plugin(device, &module);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    device->module = module;
    return STATUS_OK;
}

}  // namespace

extern "C" ORZU_API int ORZU_set_platform_environment(void* handle, const PLATFORM_ENVIRONMENT* platform,
                                                      const ORZU_WCHAR* plugin_argument) {
    if (platform == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    trace(
        "<orzu_entry::ORZU_set_platform_environment> entering with cpu_type_flag=%u, "
        "cpu_version_info=%I64u\n",
        platform->cpu_type_flag, static_cast<unsigned long long>(platform->cpu_version_info));
    ORZU_CHECK_HANDLE(handle);
    Handle* h = as_handle(handle);

    // Out of memory, which the C interfaces of the loader and the picker
    // tell by errno, is no missing picker and no unsupported processor.
    errno = 0;
    const long long picker = OSI_DLL_Open(ORZU_PICKER_FILE_NAME, 0);
    if (picker == OSI_DLL_INVALID) {
        return ORZU_FAIL(errno == ENOMEM ? STATUS_NO_MEMORY : STATUS_SYMBOL_NOT_FOUND);
    }
    auto pick = reinterpret_cast<DLL_Platform_Picker_fn>(OSI_DLL_Sym(picker, "DLL_Platform_Picker"));
    if (pick == nullptr) {
        OSI_DLL_Close(picker);
        return ORZU_FAIL(STATUS_SYMBOL_NOT_FOUND);
    }

    // A picker that reads the argument string lets the catalogue it names
    // decide the devices.
    auto pick_with = reinterpret_cast<DLL_Platform_Picker_With_Argument_fn>(
        OSI_DLL_Sym(picker, "DLL_Platform_Picker_With_Argument"));
    unsigned char out_record[PLATFORM_PICKER_RECORD_SIZE] = {};
    errno = 0;
    PLATFORM_DEVICE_LIST* devices = pick_with != nullptr
                                        ? pick_with(platform->cpu_version_info, out_record, 0, plugin_argument)
                                        : pick(platform->cpu_version_info, out_record, 0);
    const bool out_of_memory = devices == nullptr && errno == ENOMEM;
    // The earlier environment's plug-ins would be recorded nowhere once the
    // list is replaced.
    unload_plugins(h);
    h->devices = devices;
    if (devices == nullptr) {
        OSI_DLL_Close(picker);
        if (out_of_memory) {
            return ORZU_FAIL(STATUS_NO_MEMORY);
        }
        report_unsupported_platform();
        return ORZU_FAIL(STATUS_UNSUPPORTED_PLATFORM);
    }
    OSI_DLL_Close(picker);

    std::free(h->plugin_argument);
    h->plugin_argument = copy_wide(plugin_argument);

    const uint32_t count = devices->count;
    for (uint32_t i = 0; i < count; ++i) {
        devices->devices[i].module = OSI_DLL_INVALID;
    }
    for (uint32_t i = 0; i < count; ++i) {
        PLATFORM_DEVICE* device = &devices->devices[i];
        int status = STATUS_OK;
        if (device->kind == PLATFORM_DEVICE_KIND_REQUIRED) {
            status = load_required_plugin(device, platform->gp_counters);
        } else if (device->kind == PLATFORM_DEVICE_KIND_OPTIONAL) {
            status = load_optional_plugin(device);
        }
        if (status != STATUS_OK) {
            return status;
        }
    }
    return STATUS_OK;
}
