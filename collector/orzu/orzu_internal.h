// Internals shared by the exported operations: the context handle, the
// failure and trace lines, the UTF-8 copy of a caller's text, device walks
// and owners of malloc'ed memory.
//
// Each operation checks in a fixed order, and the first check that fails
// decides its status. "name" is the UTF-8 copy of the caller's event name;
// "FAIL" marks the statuses that get a failure line at their site (the
// others return quietly); a device "cannot be asked" when it is not loaded
// (STATUS_INVALID_HANDLE) or its plug-in lacks the entry point
// (STATUS_SYMBOL_NOT_FOUND), which is never a failure line.
//
//   operation                  order of checks                          devices asked
//   open                       out pointer, allocation                  -
//   close                      handle (FAIL)                            -
//   get_version                out pointers                             -
//   set_platform_environment   record, handle (FAIL), picker (FAIL),    each device's plug-in is loaded;
//                              its list (FAIL), plug-ins (FAIL)         a required one must load
//   check_event_exists         name (FAIL), handle (FAIL), parse        each in turn until one knows it;
//                              (FAIL), a device list                    one that cannot be asked ends it
//   get_event_attribute_...    name (FAIL), tag (FAIL), handle (FAIL)   each in turn until one answers;
//                                                                       one that cannot be asked is passed
//                                                                       over; no answer: FAIL
//   get_help_info              handle (FAIL), name (FAIL), out pointer  as existence; a plug-in's own
//                                                                       failure: FAIL
//   get_sample_after_value     name (FAIL), handle (FAIL), out pointer  the first device (plug-in: FAIL)
//   get_event_modifiers        name pointer, handle (FAIL), existence   the first device, unless the
//                              (FAIL), out count, name (FAIL)           name begins "UNC" (plug-in: FAIL)
//   get_events_with_option     handle (FAIL), PMU name, option, the     every device of the PMU (a
//                              counts, a matching PMU, out count,       plug-in's failure: FAIL)
//                              size, allocation (FAIL), list, the
//                              records, their conversion (FAIL)
//   get_pmu_list               handle (FAIL), out count, size, list,    every device; a name copy that
//                              then per device: loaded, name copy,      cannot be allocated: FAIL
//                              entry point
//   get_run_info_for_events    count 0, handle (FAIL), entries, the     the first device, also for an
//                              records, the first device                array abandoned on the way;
//                                                                       yields the abandoning status
//   cpu type operations        as written there; no device              -
#ifndef ORZU_INTERNAL_H
#define ORZU_INTERNAL_H

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "orzu.h"
#include "orzu_plugin.h"
#include "sampling_utils.h"

// The utilities state the library's wide character and the numbers of
// their statuses on their own; they must be the library's.
static_assert(std::is_same<VEXLOR_WCHAR, ORZU_WCHAR>::value, "sampling_utils.h: VEXLOR_WCHAR is ORZU_WCHAR");
static_assert(VEXLOR_STATUS_NULL_INPUT == STATUS_INVALID_ARGUMENT &&
                  VEXLOR_STATUS_TOO_SMALL == STATUS_BUFFER_TOO_SMALL && VEXLOR_STATUS_NO_MEMORY == STATUS_NO_MEMORY,
              "sampling_utils.h: a conversion status differs from the library's status of the same meaning");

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

// One failure line; `line` is the failing site's number.
void log_failure(int line, int status);

// The library's sources that write failure lines. Every line names the
// same path, so each source numbers its sites from its own base (its
// place here times kLinesPerSource) and a number names one site.
enum class FailureSource : int {
    kHandle = 1,
    kLookups,
    kLists,
    kPmuList,
    kRunInfo,
    kCpuTypes,
};
constexpr int kLinesPerSource = 1000;

// The number of the site at source line `Line` of `source`.
template <int Line>
constexpr int failure_site(FailureSource source) {
    static_assert(Line > 0 && Line < kLinesPerSource, "a source that writes failure lines outgrew kLinesPerSource");
    return static_cast<int>(source) * kLinesPerSource + Line;
}

// Trace lines; the format is the whole line, "\n" included.
template <typename... Args>
void trace(const char* format, Args... args) {
    LOGIT_A(LOG_MASK_TRACE, format, args...);
}

// Writes the failure line for `status` at the calling site and yields it;
// the calling source names itself as kFailureSource.
#define ORZU_FAIL(status) (::orzu::log_failure(::orzu::failure_site<__LINE__>(kFailureSource), (status)), (status))

// Validates `handle`; on failure writes the failure line and returns.
#define ORZU_CHECK_HANDLE(handle)                                       \
    do {                                                                \
        const int orzu_handle_status_ = ::orzu::orzu_is_my_ptr(handle); \
        if (orzu_handle_status_ != STATUS_OK) {                         \
            return ORZU_FAIL(orzu_handle_status_);                      \
        }                                                               \
    } while (0)

inline Handle* as_handle(void* handle) { return static_cast<Handle*>(handle); }

// Owns memory from malloc (the utilities' allocating conversions, the
// parser's strings).
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

// The UTF-8 copy of a caller's wide text into `out`; the conversion's
// status.
inline int utf8_copy(const ORZU_WCHAR* text, MallocPtr<char>& out) {
    char* copy = nullptr;
    const int status = wcs_to_utf8_malloced(text, &copy);
    out.reset(status == STATUS_OK ? copy : nullptr);
    return status;
}

inline uint32_t device_count(const Handle* h) { return h->devices ? h->devices->count : 0; }
inline PLATFORM_DEVICE* device_at(const Handle* h, uint32_t i) { return &h->devices->devices[i]; }
inline bool is_loaded(const PLATFORM_DEVICE* d) { return d->module != OSI_DLL_INVALID; }

// Resolves an entry point in a device's plug-in; null when absent.
template <typename Fn>
Fn resolve(const PLATFORM_DEVICE* d, const char* name) {
    return reinterpret_cast<Fn>(OSI_DLL_Sym(d->module, name));
}

// Entry point `name` of a device into `out`: STATUS_INVALID_HANDLE when the
// device is not loaded, STATUS_SYMBOL_NOT_FOUND when its plug-in lacks it.
template <typename Fn>
int device_entry(const PLATFORM_DEVICE* d, const char* name, Fn& out) {
    out = nullptr;
    if (!is_loaded(d)) {
        return STATUS_INVALID_HANDLE;
    }
    out = resolve<Fn>(d, name);
    return out != nullptr ? STATUS_OK : STATUS_SYMBOL_NOT_FOUND;
}

// Entry point `name` of the first device, for the operations that ask it
// alone; STATUS_INVALID_HANDLE also when there is no device.
template <typename Fn>
int first_device_entry(const Handle* h, const char* name, Fn& out) {
    out = nullptr;
    return device_count(h) == 0 ? STATUS_INVALID_HANDLE : device_entry(device_at(h, 0), name, out);
}

// What a walk does with a device that cannot be asked.
enum class Unaskable {
    kEndsTheWalk,   // the walk yields its status
    kIsPassedOver,  // its status stands unless a later device answers
};

// The outcome of a walk: STATUS_OK once a device answered, else
// STATUS_NO_MEMORY if a plug-in ran out of memory (a later device's "no"
// does not hide that the question went unanswered), else the last status
// seen (STATUS_OK when there was no device); `asked` tells whether
// that status is a plug-in's answer rather than a device that could not be
// asked.
struct WalkResult {
    int status;
    bool asked;
};

// Asks the devices in order through entry point `name`, calling `ask(fn)`
// for each one that can be asked, until one answers STATUS_OK.
template <typename Fn, typename Ask>
WalkResult ask_devices_in_turn(const Handle* h, const char* name, Unaskable policy, Ask ask) {
    WalkResult result{STATUS_OK, false};
    bool out_of_memory = false;
    const uint32_t count = device_count(h);
    for (uint32_t i = 0; i < count; ++i) {
        Fn fn = nullptr;
        const int reachable = device_entry(device_at(h, i), name, fn);
        if (reachable != STATUS_OK) {
            result = WalkResult{reachable, false};
            if (policy == Unaskable::kEndsTheWalk) {
                break;
            }
            continue;
        }
        result = WalkResult{ask(fn), true};
        if (result.status == STATUS_OK) {
            return result;
        }
        out_of_memory = out_of_memory || result.status == STATUS_NO_MEMORY;
    }
    return out_of_memory ? WalkResult{STATUS_NO_MEMORY, true} : result;
}

}  // namespace orzu

#endif  // ORZU_INTERNAL_H
