/*
 * orzu: access to the processor's performance-monitoring event catalogue
 * for the data collector of a sampling profiler.
 *
 * A caller opens a context handle, sets its platform environment (which
 * loads the platform's event-database plug-ins through the platform
 * picker), asks catalogue questions and finally closes the handle.
 *
 * Every operation returns an int status: STATUS_OK (0) on success, one of
 * the codes below, or a non-zero status passed on unchanged from the
 * sampling utilities' string conversions (63 null string, 84 not valid
 * UTF-8 or UTF-16, 103 answer too long for its buffer, 26 no memory) or
 * from a plug-in (the Linux x86 platform's plug-ins add 200 no such event,
 * 201 no catalogue for the processor, 202 no such attribute or set:
 * orzu_evdb.h).
 *
 * All wide strings are NUL-terminated UTF-16 (ORZU_WCHAR); write literals
 * with ORZU_T("..."). Caller buffers for single textual answers hold
 * ORZU_TEXT_CAPACITY (512) wide characters, the NUL included: an answer of
 * more than 511 UTF-16 units is not cut but refused with 103, the buffer
 * then holding an empty string.
 *
 * Text to print: the answers are UTF-16. Convert them to UTF-8 before
 * printing (the sampling utilities' wcs_to_utf8_malloced, or iconv or
 * WideCharToMultiByte); on Windows, where ORZU_WCHAR is wchar_t, wprintf
 * with "%ls" or WriteConsoleW also do. On Linux, ORZU_WCHAR is char16_t:
 * printf's "%ls" (32-bit wchar_t) prints it wrongly.
 *
 * Lists follow one protocol: the caller passes its capacity in entries;
 * when that is too small the operation writes the needed count back and
 * returns STATUS_BUFFER_TOO_SMALL (103), and the caller calls again with
 * room for that many. What *count holds on success differs: the event list
 * writes the number of entries written; the modifier and PMU lists leave
 * the caller's capacity there, so the number of entries is the needed count
 * of the first call (each operation's comment shows the two calls).
 *
 * A handle must not be used by two threads at once; handles of different
 * threads are independent.
 */
#ifndef ORZU_H
#define ORZU_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t ORZU_WCHAR;
#else
#ifndef __cplusplus
#include <uchar.h>
#endif
typedef char16_t ORZU_WCHAR; /* wchar_t is 32 bits here */
#endif

/* A wide literal of type const ORZU_WCHAR[], e.g. ORZU_T("INST_RETIRED.ANY"). */
#if defined(_WIN32)
#define ORZU_T(text) L##text
#else
#define ORZU_T(text) u##text
#endif

#if defined(_WIN32)
#if defined(ORZU_BUILDING_LIBRARY)
#define ORZU_API /* exported through orzu.def alone */
#else
#define ORZU_API __declspec(dllimport)
#endif
#else
#define ORZU_API __attribute__((visibility("default")))
#endif

/*
 * Status codes. A caller that shows a status to a person can print the
 * comment's text beside the name, e.g. "STATUS_NO_MATCHING_PMU (183): no
 * device has the requested PMU name"; for the codes of the sampling
 * utilities and the plug-ins (see above):
 *   26  out of memory                 63  null string
 *   84  not valid UTF-8 or UTF-16     103 answer too long for its buffer
 *   200 no such event                 201 no catalogue for the processor
 *   202 no such attribute or set
 */
#define STATUS_OK 0                     /* success */
#define STATUS_NO_EVENT_NAME 9          /* a specification is null or names no event */
#define STATUS_INVALID_HANDLE 22        /* null handle, or a device that must answer has no plug-in loaded */
#define STATUS_NO_MEMORY 26             /* an allocation failed */
#define STATUS_SYMBOL_NOT_FOUND 38      /* picker or plug-in lacks an entry point, or the picker cannot be loaded */
#define STATUS_INVALID_ARGUMENT 63      /* bad guard words, null required pointer, option or type out of range */
#define STATUS_BUFFER_TOO_SMALL 103     /* element count too small; the needed count was written back */
#define STATUS_UNSUPPORTED_PLATFORM 144 /* no device list for this processor, or a required plug-in cannot load */
#define STATUS_NO_MATCHING_PMU 183      /* no device has the requested PMU name */

/* Capacity, in wide characters, of every caller buffer for a textual answer. */
#define ORZU_TEXT_CAPACITY 512

/* Option values of ORZU_get_events_with_option. */
#define ORZU_OPTION_ALL 0         /* every event of the PMU */
#define ORZU_OPTION_DEFAULT 1     /* the PMU's default set */
#define ORZU_OPTION_CALIBRATION 2 /* the PMU's calibration set */

/* The caller's platform record; only the named members are read. */
typedef struct PLATFORM_ENVIRONMENT {
    uint32_t reserved0;
    uint32_t cpu_type_flag;    /* processor type number, as for ORZU_get_em_max_groups_number */
    uint64_t cpu_version_info; /* processor version value (CPUID leaf-1 signature), given to the picker */
    uint64_t reserved16;
    uint64_t gp_counters; /* handed to every required plug-in */
} PLATFORM_ENVIRONMENT;

/* One entry of ORZU_get_events_with_option's list. */
typedef struct EVENT_LIST_ENTRY {
    ORZU_WCHAR name[ORZU_TEXT_CAPACITY]; /* event name */
    uint32_t value;                      /* the plug-in's value for the event, uninterpreted */
} EVENT_LIST_ENTRY;

/*
 * One entry of ORZU_get_pmu_list's list. The name is allocated by the
 * library with malloc and belongs to the caller, who releases it with
 * ORZU_free_pmu_list: what the library allocates goes back through the
 * library. On Windows that malloc is msvcrt.dll's, so free() of the name is
 * right only in a caller on that same C runtime (MinGW's default); a caller
 * built for another (the Universal CRT, Microsoft's compiler, a static
 * runtime) frees on a heap that never had the name and must call
 * ORZU_free_pmu_list, from C through a one-line C++ file as shown at
 * ORZU_get_version. On Linux free() of each name does the same. The three counts are what
 * the PMU's plug-in reports through DLL_Get_Num_Counters(first, second,
 * third), which receives the addresses of general_counters, fixed_counters
 * and unit_count, in that order.
 */
typedef struct A_PMU {
    char* name;
    uint32_t general_counters; /* first count: programmable counters per unit */
    uint32_t unit_count;       /* third count: kinds of unit the device serves (1 for a core
                                  device; Skylake-SP's uncore: 9, CHA to PCU), not instances */
    uint32_t fixed_counters;   /* second count: fixed-function counters */
    uint32_t reserved20;
} A_PMU;

/*
 * The characters that end an event specification's name and separate its
 * modifiers, either of them anywhere: "EV:umask=0x41\cmask=2".
 */
#define ORZU_SPECIFICATION_DELIMITERS ":\\"

/* One entry of ORZU_get_run_info_for_events. */
typedef struct EVENT_RUN_ENTRY {
    ORZU_WCHAR specification[514]; /* NUL-terminated event specification, e.g. EV:umask=0x41:cmask=2 */
    int32_t run_info;              /* written: the plug-in's run information for the event */
} EVENT_RUN_ENTRY;

/*
 * One element of ORZU_get_event_modifiers' buffer as the platform's
 * event-database plug-ins write it: the modifier's keyword as it is written
 * in an event specification (with its "=" where it takes a value) and the
 * rule by which its value is read.
 */
#define ORZU_MODIFIER_NAME_CAPACITY 24
#define ORZU_MODIFIER_YES_NO 1  /* yes or no */
#define ORZU_MODIFIER_DECIMAL 2 /* a decimal number */
#define ORZU_MODIFIER_NUMBER 3  /* a number, hexadecimal with "0x" or with letters a-f */
#define ORZU_MODIFIER_FLAG 4    /* the keyword alone, no value */

typedef struct ORZU_MODIFIER {
    char name[ORZU_MODIFIER_NAME_CAPACITY]; /* NUL-terminated UTF-8 keyword, e.g. "cmask=" */
    uint32_t rule;                          /* ORZU_MODIFIER_* */
    uint32_t reserved28;
} ORZU_MODIFIER;

#ifdef __cplusplus
static_assert(sizeof(PLATFORM_ENVIRONMENT) == 32, "PLATFORM_ENVIRONMENT layout");
static_assert(offsetof(PLATFORM_ENVIRONMENT, cpu_type_flag) == 4, "PLATFORM_ENVIRONMENT layout");
static_assert(offsetof(PLATFORM_ENVIRONMENT, cpu_version_info) == 8, "PLATFORM_ENVIRONMENT layout");
static_assert(offsetof(PLATFORM_ENVIRONMENT, reserved16) == 16, "PLATFORM_ENVIRONMENT layout");
static_assert(offsetof(PLATFORM_ENVIRONMENT, gp_counters) == 24, "PLATFORM_ENVIRONMENT layout");
static_assert(sizeof(EVENT_LIST_ENTRY) == 1028, "EVENT_LIST_ENTRY layout");
static_assert(offsetof(EVENT_LIST_ENTRY, value) == 1024, "EVENT_LIST_ENTRY layout");
static_assert(sizeof(A_PMU) == 24, "A_PMU layout");
static_assert(offsetof(A_PMU, general_counters) == 8, "A_PMU layout");
static_assert(offsetof(A_PMU, unit_count) == 12, "A_PMU layout");
static_assert(offsetof(A_PMU, fixed_counters) == 16, "A_PMU layout");
static_assert(offsetof(A_PMU, reserved20) == 20, "A_PMU layout");
static_assert(sizeof(EVENT_RUN_ENTRY) == 1032, "EVENT_RUN_ENTRY layout");
static_assert(offsetof(EVENT_RUN_ENTRY, run_info) == 1028, "EVENT_RUN_ENTRY layout");
static_assert(sizeof(ORZU_MODIFIER) == 32, "ORZU_MODIFIER layout");
static_assert(offsetof(ORZU_MODIFIER, rule) == 24, "ORZU_MODIFIER layout");
static_assert(offsetof(ORZU_MODIFIER, reserved28) == 28, "ORZU_MODIFIER layout");
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Makes a context handle in *handle_out. 63: null handle_out; 26: no memory. */
ORZU_API int ORZU_open(void** handle_out);

/* Unloads the handle's plug-ins and releases the handle. */
ORZU_API int ORZU_close(void* handle);

/*
 * Asks the platform picker for the devices of the processor named by
 * platform->cpu_version_info and loads their plug-ins. plugin_argument (may
 * be null) is copied; every plug-in entry point receives the copy first.
 * 38: picker missing; 144: processor not supported or a required plug-in
 * cannot be loaded; 63: a required device names no plug-in, or null platform.
 */
ORZU_API int ORZU_set_platform_environment(void* handle, const PLATFORM_ENVIRONMENT* platform,
                                           const ORZU_WCHAR* plugin_argument);

/*
 * 0 when a plug-in knows the event named by the specification wc_event_name
 * (its modifiers are ignored); otherwise the last device's answer, e.g. 200
 * no such event or 201 no catalogue. STATUS_INVALID_HANDLE when the handle
 * has no device to ask; STATUS_NO_EVENT_NAME for a specification without a
 * name; 84 for a name that is not valid UTF-16.
 */
ORZU_API int ORZU_check_event_exists(void* handle, const ORZU_WCHAR* wc_event_name);

/*
 * The value of the attribute wc_tag_name of an event (e.g. "EventCode",
 * "BriefDescription"), in wc_tag_value (ORZU_TEXT_CAPACITY). 202 when the
 * event has no such attribute, 200 when no device knows the event, 103 when
 * the value is longer than the buffer. The devices are asked in turn and a
 * failure is the last one's answer: for a core event without the tag that
 * is 200 where an uncore device follows (which does not know the event),
 * 202 where none does. To tell an unknown tag from an unknown event, ask
 * ORZU_check_event_exists first: 0 there means the tag is what is missing.
 */
ORZU_API int ORZU_get_event_attribute_value_string(void* handle, const ORZU_WCHAR* wc_event_name,
                                                   const ORZU_WCHAR* wc_tag_name, ORZU_WCHAR* wc_tag_value);

/*
 * The help text of an event in wc_help_info (ORZU_TEXT_CAPACITY) and the
 * plug-in's help value (the Linux x86 plug-ins: event code | unit mask <<
 * 8). The Linux x86 plug-ins choose a text that fits the buffer.
 */
ORZU_API int ORZU_get_help_info(void* handle, const ORZU_WCHAR* wc_event_name, ORZU_WCHAR* wc_help_info,
                                unsigned int* help_value);

/* The sample-after value of an event, asked of the first device. 200: no such event. */
ORZU_API int ORZU_get_sample_after_value(void* handle, const ORZU_WCHAR* wc_event_name, unsigned int* sav);

/*
 * The events of the PMU pmu_name in the set selected by option
 * (ORZU_OPTION_*), from every device of that PMU name. *event_list_bufsize
 * is the capacity of list in entries; when it is too small the needed count
 * is written back and 103 returned. On success it holds the number of
 * entries written. 183: no such PMU; 63: option out of range, or a null list
 * for an empty set; 202: a plug-in does not know the set. Pass a list of at
 * least one entry also to learn the size:
 *
 *     EVENT_LIST_ENTRY one[1];
 *     unsigned int n = 1;
 *     int s = ORZU_get_events_with_option(h, ORZU_OPTION_ALL, &n, one, "cpu");
 *     if (s == STATUS_BUFFER_TOO_SMALL) {
 *         EVENT_LIST_ENTRY* all = malloc(n * sizeof *all);
 *         s = ORZU_get_events_with_option(h, ORZU_OPTION_ALL, &n, all, "cpu");
 *     }   (n now holds the number of entries written)
 */
ORZU_API int ORZU_get_events_with_option(void* handle, int option, unsigned int* event_list_bufsize,
                                         EVENT_LIST_ENTRY* list, const char* pmu_name);

/*
 * The modifiers that an event accepts, in the element format of the first
 * device's plug-in. *count is the capacity of buffer in
 * modifiers; when it is too small the needed count is written back and 103
 * returned. Events whose name begins "UNC" have none: *count becomes 0.
 * On success *count keeps the capacity passed: the number of modifiers is
 * the needed count of the first call.
 *
 *     unsigned int n = 0;
 *     ORZU_MODIFIER probe[1];
 *     int s = ORZU_get_event_modifiers(h, ORZU_T("INST_RETIRED.ANY_P"), &n, probe);
 *     if (s == STATUS_BUFFER_TOO_SMALL) {
 *         ORZU_MODIFIER* m = calloc(n, sizeof *m);
 *         s = ORZU_get_event_modifiers(h, ORZU_T("INST_RETIRED.ANY_P"), &n, m);
 *     }   (m holds n modifiers; s == 0 with n still 0: none)
 */
ORZU_API int ORZU_get_event_modifiers(void* handle, const ORZU_WCHAR* wc_event_name, unsigned int* count, void* buffer);

/*
 * One entry per device: a copy of its PMU name and its counter counts.
 * *count is the capacity of list; when it is too small the number of
 * devices is written back and 103 returned. Release the names with
 * ORZU_free_pmu_list (C on Linux or msvcrt.dll: free() each name; see
 * A_PMU), also after a failure part-way.
 * 22: a device's plug-in is not loaded; 38: it lacks DLL_Get_Num_Counters.
 * On success *count keeps the capacity passed, and entries past the number
 * of devices (the needed count of the first call) are left as they were:
 * zero the list, so that freeing it frees only what was filled.
 *
 *     unsigned int n = 0;
 *     int s = ORZU_get_pmu_list(h, NULL, &n);   (103, n = number of devices)
 *     A_PMU* pmus = calloc(n, sizeof *pmus);
 *     s = ORZU_get_pmu_list(h, pmus, &n);
 *     ...
 *     ORZU_free_pmu_list(h, pmus, &n);   (C on the library's runtime: free() each pmus[i].name)
 */
ORZU_API int ORZU_get_pmu_list(void* handle, A_PMU* list, unsigned int* count);

/* The event object name of processor type cpu_type (0..128) in name_out (ORZU_TEXT_CAPACITY). */
ORZU_API int ORZU_get_processor_event_object_name_using_cpu_type(void* handle, unsigned long long cpu_type,
                                                                 ORZU_WCHAR* name_out);

/* The number of event-multiplexing groups of processor type cpu_type_flag: 15 or 1. groups_out must not be null. */
ORZU_API int ORZU_get_em_max_groups_number(void* handle, unsigned int cpu_type_flag, unsigned int* groups_out);

/*
 * Translates count event specifications and has the first device's plug-in
 * set up its registers for them; each entry's run_info receives what the
 * plug-in wrote (the Linux x86 plug-ins: 0 encoded, -2 unknown event, -3 a
 * value does not fit its field, -4 no catalogue; orzu_evdb.h). setup_out is
 * passed to the plug-in, which writes there how many records it encoded (0
 * is written there for count 0). The records that the plug-in receives are released when it
 * returns: a plug-in must copy whatever it keeps of them. When a
 * specification cannot be converted or parsed, or the records cannot be
 * allocated, the plug-in receives a null array, no run_info is written and
 * that conversion's, parser's or STATUS_NO_MEMORY status is returned.
 */
ORZU_API int ORZU_get_run_info_for_events(void* handle, unsigned int count, EVENT_RUN_ENTRY* entries, int* setup_out);

#ifdef __cplusplus
} /* extern "C" */

/*
 * The interface version: 2.0; STATUS_INVALID_ARGUMENT for a null pointer.
 * Exported under its C++ name, so C cannot call it: a C caller compiles a
 * one-line C++ file that passes the call on, e.g.
 *     extern "C" int my_orzu_version(unsigned int* a, unsigned int* b) { return ORZU_get_version(a, b); }
 * and likewise for ORZU_free_pmu_list, which a C caller on another C runtime
 * than the library's needs (A_PMU).
 */
ORZU_API int ORZU_get_version(unsigned int* major, unsigned int* minor);

/*
 * Releases the names of the first *count entries of a list filled by
 * ORZU_get_pmu_list and sets them to null. The handle is not used and may
 * be null. Exported under its C++ name.
 */
ORZU_API int ORZU_free_pmu_list(void* handle, A_PMU* list, unsigned int* count);
#endif

#endif /* ORZU_H */
