// Internals shared by the exported operations: the context handle, the
// failure and trace lines, device walks and owners of malloc'ed memory.
#ifndef ORZU_INTERNAL_H
#define ORZU_INTERNAL_H

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "orzu.h"
#include "orzu_plugin.h"
#include "sampling_utils.h"

namespace orzu {

constexpr uint32_t kFirstGuard = 0x23456234u;
constexpr uint32_t kNameWord = 0x4F525A55u;  // "ORZU"
constexpr uint32_t kSecondGuard = 0x56234562u;

struct Handle {
    uint32_t first_guard;
    uint32_t name_word;
    PLATFORM_DEVICE_LIST* devices;  // the picker's; never released here
    ORZU_WCHAR* plugin_argument;    // owned
    uint32_t second_guard;
};

// STATUS_OK, STATUS_INVALID_HANDLE or STATUS_INVALID_ARGUMENT (after the
// bad-magic trace). Writes no failure line: the caller's site does.
int orzu_is_my_ptr(const void* handle);

// One failure line; `line` is the failing site's own source line.
void log_failure(int line, int status);

// Trace lines; the format is the whole line, "\n" included.
template <typename... Args>
void trace(const char* format, Args... args) {
    LOGIT_A(LOG_MASK_TRACE, format, args...);
}

// Writes the failure line for `status` at the calling site and yields it.
#define ORZU_FAIL(status) (::orzu::log_failure(__LINE__, (status)), (status))

// Validates `handle`; on failure writes the failure line and returns.
#define ORZU_CHECK_HANDLE(handle)                                        \
    do {                                                                 \
        const int orzu_handle_status_ = ::orzu::orzu_is_my_ptr(handle); \
        if (orzu_handle_status_ != STATUS_OK) {                          \
            return ORZU_FAIL(orzu_handle_status_);                       \
        }                                                                \
    } while (0)

inline Handle* as_handle(void* handle) { return static_cast<Handle*>(handle); }

// Owns memory from malloc (the utilities' allocating conversions, the
// parser's strings).
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

inline uint32_t device_count(const Handle* h) { return h->devices ? h->devices->count : 0; }
inline PLATFORM_DEVICE* device_at(const Handle* h, uint32_t i) { return &h->devices->devices[i]; }
inline bool is_loaded(const PLATFORM_DEVICE* d) { return d->module != OSI_DLL_INVALID; }

// Resolves an entry point in a device's plug-in; null when absent.
template <typename Fn>
Fn resolve(const PLATFORM_DEVICE* d, const char* name) {
    return reinterpret_cast<Fn>(OSI_DLL_Sym(d->module, name));
}

}  // namespace orzu

#endif  // ORZU_INTERNAL_H
