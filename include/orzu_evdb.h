/*
 * The event-database plug-ins of Linux x86 platforms (libevdb_core.so,
 * libevdb_atom.so, libevdb_uncore.so): what they answer beyond the entry
 * points that every plug-in has, for tools and tests.
 *
 * Plug-in argument string (the plugin_argument of
 * ORZU_set_platform_environment): options "key=value" separated by ";",
 * e.g. u"catalogue=/usr/share/events/x86;cpu=0x50654".
 *   catalogue=DIR  read the JSON event files of the folder DIR/NAME, where
 *                  DIR/mapfile.csv (else the installed map, else the
 *                  processor type table's event object name) names the
 *                  processor's folder (e.g. "skylakex"); without it the
 *                  installed event files are served (share/orzu/events/x86,
 *                  found relative to the plug-ins' own folder).
 *   cpu=SIGNATURE  the processor whose catalogue is served, as its CPUID
 *                  leaf-1 signature (hexadecimal with "0x", else decimal);
 *                  without it, the processor that the picker chose last
 *                  (the environment record's cpu_version_info; 0 there
 *                  means the processor the code runs on).
 * Unknown keys are reported on the standard error stream and ignored. A
 * catalogue is loaded on the first call that needs it and kept for the
 * life of the process.
 *
 * Devices, decided by the picker from the installed files of the processor:
 * "cpu" (libevdb_core.so), or where the files split events by core type
 * "cpu_core" (libevdb_core.so) and "cpu_atom" (libevdb_atom.so), each
 * serving only the events of its core type; and "uncore"
 * (libevdb_uncore.so, optional) where the files have uncore units. Existence, tags,
 * help and lists answer for the device's own events; the sample-after
 * value, the modifier list and the register set-up, which the library asks
 * of the first device only, find every event of the platform (the device's
 * own first where two core types share a name).
 *
 * Answers:
 *   tags            the event's values under their JSON field names
 *                   ("EventCode", "UMask", "BriefDescription", "Counter",
 *                   "SampleAfterValue", ...), as the files write them
 *   help            PublicDescription where it fits ORZU_TEXT_CAPACITY,
 *                   else BriefDescription (else PublicDescription cut to
 *                   fit); the help value is event code | unit mask << 8
 *   sample-after    SampleAfterValue; 2000003 where the files give none
 *   modifier list   ORZU_MODIFIER elements (orzu.h)
 *   sets            "ALL": every event of the device. "DEFAULT": the
 *                   architectural events (core cycles, instructions,
 *                   reference cycles, branches, mispredicted branches,
 *                   last-level cache references and misses); the uncore's
 *                   clock ticks. "CALIBRATION": the core-cycle and
 *                   retired-instruction events (the uncore's clock ticks),
 *                   steady rates to calibrate sample-after values against.
 *                   An entry's value is the event's sample-after value.
 *   counter counts  first: programmable counters per unit; second: fixed
 *                   counters; third: kinds of unit the device serves (1 for
 *                   a core device). DLL_Get_Num_Counters takes no argument
 *                   string, so they describe the processor that the picker
 *                   chose last (ORZU_set_platform_environment), as its
 *                   installed files give them: counter.json, else the
 *                   events' Counter fields, else (AMD's files) the counters
 *                   that Linux programs; whatever folder the catalogue calls
 *                   name. A non-zero DLL_Set_GP_Counters_ORZU value caps the
 *                   core devices' first count.
 *
 * Statuses of the catalogue entry points, besides 0 (success):
 * STATUS_INVALID_ARGUMENT for a null pointer, STATUS_BUFFER_TOO_SMALL for a
 * modifier capacity below the needed count, and the codes below.
 */
#ifndef ORZU_EVDB_H
#define ORZU_EVDB_H

#include <stddef.h>
#include <stdint.h>

#include "orzu.h"

#define EVDB_STATUS_NO_SUCH_EVENT 200 /* the device serves no event of that name */
#define EVDB_STATUS_NO_CATALOGUE 201  /* no catalogue for the processor, or it cannot be read */
#define EVDB_STATUS_NO_SUCH_TAG 202   /* the event has no value for the tag, or the set is unknown */

/* run_info values that DLL_Set_Up_Registers_ORZU writes into each record. */
#define EVDB_RUN_ENCODED 0            /* the counter configuration was built */
#define EVDB_RUN_UNKNOWN_EVENT (-2)   /* no event of that name in the platform's catalogue */
#define EVDB_RUN_BAD_VALUE (-3)       /* a modifier value does not fit its register field */
#define EVDB_RUN_NO_CATALOGUE (-4)    /* no catalogue for the processor */

/*
 * The raw counter configuration of one record of the last
 * DLL_Set_Up_Registers_ORZU call, in the form of Linux perf_event_attr:
 * config is the event-select value (core: event 7:0, umask 15:8, usr 16,
 * os 17, edge 18, pc 19, int 20, anythr 21, en 22, inv 23, cmask 31:24,
 * event 11:8 at 35:32, extended umask from bit 32 on Intel; uncore: event
 * 7:0, umask 15:8, edge 18, en 22, inv 23, threshold 31:24); config1 holds
 * the off-core response value or the first unit filter, config2 the second
 * filter.
 */
typedef struct ORZU_RAW_CONFIG {
    uint64_t config;
    uint64_t config1;
    uint64_t config2;
    uint32_t msr_index; /* off-core response MSR, or 0 */
    int32_t run_info;   /* as written into the record */
    char pmu[32];       /* Linux PMU of the event: "cpu", "cpu_core", "cpu_atom" or "uncore_<unit>" */
} ORZU_RAW_CONFIG;

#ifdef __cplusplus
static_assert(sizeof(ORZU_RAW_CONFIG) == 64, "ORZU_RAW_CONFIG layout");
static_assert(offsetof(ORZU_RAW_CONFIG, config1) == 8, "ORZU_RAW_CONFIG layout");
static_assert(offsetof(ORZU_RAW_CONFIG, config2) == 16, "ORZU_RAW_CONFIG layout");
static_assert(offsetof(ORZU_RAW_CONFIG, msr_index) == 24, "ORZU_RAW_CONFIG layout");
static_assert(offsetof(ORZU_RAW_CONFIG, run_info) == 28, "ORZU_RAW_CONFIG layout");
static_assert(offsetof(ORZU_RAW_CONFIG, pmu) == 32, "ORZU_RAW_CONFIG layout");
#endif

struct DRV_EVENT;

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Copies the configuration of record `index` of the last
 * DLL_Set_Up_Registers_ORZU call of this module into *out. 0 on success;
 * STATUS_INVALID_ARGUMENT for a null out or an index past that call's count.
 */
ORZU_API int DLL_Get_Raw_Config(unsigned int index, ORZU_RAW_CONFIG* out);
typedef int (*DLL_Get_Raw_Config_fn)(unsigned int index, ORZU_RAW_CONFIG* out); /* "DLL_Get_Raw_Config" */

/*
 * Copies record `index` of the last DLL_Set_Up_Registers_ORZU call of this
 * module, as the plug-in received it and with the run_info it wrote, into
 * *out (a 376-byte DRV_EVENT). Its string pointers (event_name, spec_string,
 * request, response) point to the module's own copies, valid until the next
 * set-up call. 0 on success; STATUS_INVALID_ARGUMENT as for
 * DLL_Get_Raw_Config.
 */
ORZU_API int DLL_Get_Last_Record(unsigned int index, struct DRV_EVENT* out);
typedef int (*DLL_Get_Last_Record_fn)(unsigned int index, struct DRV_EVENT* out); /* "DLL_Get_Last_Record" */

#ifdef __cplusplus
}
#endif

#endif /* ORZU_EVDB_H */
