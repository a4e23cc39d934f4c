// The module entry points: argument refusals here, loading in the platform
// part. Nothing may throw back into a C caller.
#include <atomic>
#include <cerrno>
#include <cstring>

#include "loader_platform.h"
#include "per_thread.h"
#include "sampling_utils.h"

namespace {

// Symbols found, per thread: the system's lookup takes the loader's lock,
// which threads that look up the same entry points over and over would
// otherwise all queue on. Any open or close anywhere empties every thread's
// cache, as a module handle may then name another module.
std::atomic<unsigned long> g_modules_changed{0};

struct CachedSymbol {
    long long module;
    void* address;  // null: an empty slot
    char name[48];  // a copy: the caller's text may not outlive the call
};

struct SymbolCache {
    static constexpr unsigned kSlots = 32;
    unsigned long generation = 0;
    unsigned next = 0;
    CachedSymbol slots[kSlots];
};
SymbolCache& thread_symbols() {
    static orzu::PerThread<SymbolCache>* caches = new orzu::PerThread<SymbolCache>;
    return caches->get();
}

void modules_changed() { g_modules_changed.fetch_add(1, std::memory_order_acq_rel); }

void* cached_symbol(long long module, const char* name) {
    SymbolCache* mine = nullptr;
    try {
        mine = &thread_symbols();
    } catch (...) {
        return vexlor::platform_symbol(module, name);  // no memory for a cache: asked of the system
    }
    SymbolCache& cache = *mine;
    const unsigned long generation = g_modules_changed.load(std::memory_order_acquire);
    if (cache.generation != generation) {
        cache.generation = generation;
        cache.next = 0;
        std::memset(cache.slots, 0, sizeof cache.slots);
    }
    for (const CachedSymbol& slot : cache.slots) {
        if (slot.address != nullptr && slot.module == module && std::strcmp(slot.name, name) == 0) {
            return slot.address;
        }
    }
    void* address = vexlor::platform_symbol(module, name);
    // Symbols not found are asked of the system each time; names too long
    // for a slot are never kept.
    const size_t length = std::strlen(name);
    if (address != nullptr && length < sizeof(CachedSymbol::name)) {
        CachedSymbol& slot = cache.slots[cache.next];
        slot.module = module;
        slot.address = address;
        std::memcpy(slot.name, name, length + 1);
        cache.next = (cache.next + 1) % SymbolCache::kSlots;
    }
    return address;
}

}  // namespace

extern "C" {

long long OSI_DLL_Open(const VEXLOR_WCHAR* path, int /*flags: reserved, always 0*/) {
    if (path == nullptr) {
        return OSI_DLL_INVALID;
    }
    try {
        const long long module = vexlor::platform_open(path);
        modules_changed();
        return module;
    } catch (...) {
        errno = ENOMEM;  // out of memory while building the path
        return OSI_DLL_INVALID;
    }
}

void* OSI_DLL_Sym(long long module, const char* name) {
    if (module == OSI_DLL_INVALID || module == 0 || name == nullptr) {
        return nullptr;
    }
    return cached_symbol(module, name);
}

void OSI_DLL_Close(long long module) {
    if (module == OSI_DLL_INVALID || module == 0) {
        return;
    }
    vexlor::platform_close(module);
    modules_changed();
}

}  // extern "C"
