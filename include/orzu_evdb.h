/*
 * The event-database plug-ins of Linux x86 platforms (libevdb_core.so,
 * libevdb_atom.so, libevdb_core2.so, libevdb_core3.so, libevdb_uncore.so):
 * what they answer beyond the entry
 * points that every plug-in has, for tools and tests.
 *
 * Plug-in argument string (the plugin_argument of
 * ORZU_set_platform_environment): options "key=value" separated by ";",
 * e.g. u"catalogue=/usr/share/events/x86;cpu=0x50654". A value that holds
 * ";" or begins with '"' is written in double quotes, each '"' in it
 * doubled: u"catalogue=\"/data/a;b\"" names the folder /data/a;b. A quoted
 * value must end with its closing quote, at the end of the string or before
 * the ";" of the next option; one that does not is reported as unknown.
 *   catalogue=DIR  read the JSON event files of the folder DIR/NAME, where
 *                  DIR/mapfile.csv (else the installed map, else the
 *                  processor type table's event object name) names the
 *                  processor's folder (e.g. "skylakex"); without it the
 *                  installed event files are served (share/orzu/events/x86,
 *                  found relative to the plug-ins' own folder).
 *   cpu=SIGNATURE  the processor whose catalogue is served, as its CPUID
 *                  leaf-1 signature (hexadecimal with "0x", else decimal),
 *                  or perf's cpuid string (GenuineIntel-18-1-0), which
 *                  names its vendor too; a signature alone is matched
 *                  against every vendor's rows of the map (the host's
 *                  vendor is read from CPUID leaf 0);
 *                  without it, the processor of the last set-up made in the
 *                  calling thread (the environment record's
 *                  cpu_version_info that the picker was given; 0 there
 *                  means the processor the code runs on), and in a thread
 *                  that made none, of the process's last set-up.
 *   sysfs=DIR      the PMU devices folder whose register formats
 *                  (DIR/PMU/format/TERM, as /sys/bus/event_source/devices
 *                  has them) the processor served takes; without it, the
 *                  host kernel's, for the host's own processor only.
 * The entry points see the argument string, never the handle: a collector
 * with one handle per thread gets each handle's own answers; two handles of
 * one thread that serve different processors name them with cpu=.
 * Unknown keys are reported on the standard error stream and ignored. A
 * catalogue is loaded on the first call that needs it and kept for the
 * life of the process.
 *
 * Devices, decided by the picker from the processor's files, in the
 * catalogue that the set-up's argument string names (the library hands it
 * to DLL_Platform_Picker_With_Argument), else the installed ones:
 * "cpu" (libevdb_core.so), or where the files split events by core type
 * one device per core type, named as Linux names its PMU and each serving
 * only the events of its core type: "cpu_core" (libevdb_core.so),
 * "cpu_atom" (libevdb_atom.so), and any other core type of the files
 * ("cpu_lowpower", ...) by the next of libevdb_core2.so and
 * libevdb_core3.so in the order the files first name them; a core type
 * past those is left out, with one message that names it. Then "uncore"
 * (libevdb_uncore.so, optional) where the files have uncore units. Existence, tags,
 * help and lists answer for the device's own events; the sample-after
 * value, the modifier list and the register set-up, which the library asks
 * of the first device only, find every event of the platform (the device's
 * own first where two core types share a name).
 *
 * Names: found in any case, listed as the files write them. Where two units
 * of the uncore have an event of one name, both are served: a bare name
 * finds the one first in file order (files by name, entries in order), and
 * "pmu/NAME" (e.g. "uncore_sbox/UNC_C_BOUNCE_CONTROL", or perf's
 * "uncore_sbox/UNC_C_BOUNCE_CONTROL/") finds the one of that PMU; lists show
 * the first under its bare name and the others as "pmu/NAME". A name that a
 * list entry (511 bytes) cannot carry whole is not served; the load reports
 * it once on the standard error stream.
 *
 * Where several core types have an event of one name, a bare name finds
 * the first device's in the first device's lookups (sample-after value,
 * modifier list, register set-up; then the others' in device order) and
 * each device's own in the others; "cpu_core/NAME", "cpu_atom/NAME" and
 * perf's "cpu_atom/NAME/" find that core type's event in every lookup. A
 * later core type's device therefore lists such an event as "PMU/NAME"
 * ("cpu_atom/NAME"), so that a name taken from its list reaches its event
 * in the register set-up too; its other events, and every event on the
 * first, are listed under their bare names.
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
 *                   Events that the files deprecate are in ALL only.
 *                   An entry's value is the event's sample-after value.
 *   counter counts  first: programmable counters per unit; second: fixed
 *                   counters; third: kinds of unit the device serves (1 for
 *                   a core device). DLL_Get_Num_Counters takes no argument
 *                   string, so they describe the processor of the calling
 *                   thread's last set-up (ORZU_set_platform_environment), as its
 *                   installed files give them: counter.json, else the
 *                   events' Counter fields, else (AMD's files) the counters
 *                   that Linux programs; whatever folder the catalogue calls
 *                   name. A non-zero DLL_Set_GP_Counters_ORZU value caps the
 *                   core devices' first count. Neither entry point takes a
 *                   handle, so the cap and the processor are those of the
 *                   calling thread's last set-up (in a thread that made
 *                   none, the process's last).
 *
 * Finding the plug-in: the inspection entry points below answer for the
 * last register set-up that the calling thread made in the module they are
 * called in (each thread's set-ups are its own, and a thread that made none
 * has none to inspect), and the library's register set-ups go to the first
 * device's plug-in. A tool finds it as the library
 * does: it loads the picker with OSI_DLL_Open(ORZU_PICKER_FILE_NAME, 0),
 * calls DLL_Platform_Picker with the processor signature of the set-up
 * (the environment record's cpu_version_info), opens devices[0].plugin_path
 * (a UTF-8 full path) with OSI_DLL_Open and finds the entry points with
 * OSI_DLL_Sym. The picker records the processor it is asked about, as a
 * set-up does, so asking about the processor of the last set-up changes
 * nothing; its device lists stay valid for the life of the process.
 * DLL_Describe_Processor and DLL_Check_Folder need no set-up: the picker
 * exports them too and answers them for any processor, also one that no
 * plug-in serves, so a tool asks the picker.
 *
 * Lists: DLL_Get_Events_With_Option writes no more entries than the
 * calling thread's last DLL_Get_Num_Events_With_Option of that set
 * announced, so a buffer sized from the count is never overrun.
 *
 * Statuses of the catalogue entry points, besides 0 (success):
 * STATUS_INVALID_ARGUMENT for a null pointer, STATUS_BUFFER_TOO_SMALL for a
 * modifier capacity below the needed count, STATUS_NO_MEMORY when an
 * allocation fails (with one line on the standard error stream; no entry
 * point of the picker or the plug-ins lets an exception out), and the codes
 * below.
 */
#ifndef ORZU_EVDB_H
#define ORZU_EVDB_H

#include <stddef.h>
#include <stdint.h>

#include "orzu.h"

#define EVDB_STATUS_NO_SUCH_EVENT 200 /* the device serves no event of that name */
#define EVDB_STATUS_NO_CATALOGUE 201  /* no catalogue for the processor, or it cannot be read */
#define EVDB_STATUS_NO_SUCH_TAG 202   /* the event has no value for the tag, or the set is unknown */

/* The start of each line that the picker and the plug-ins write on the
   standard error stream ("evdb: mapfile.csv line 3: not a row; skipped"),
   by which a tool tells their lines from the library's. */
#define EVDB_MESSAGE_PREFIX "evdb: "

/* run_info values that DLL_Set_Up_Registers_ORZU writes into each record. */
#define EVDB_RUN_ENCODED 0          /* the counter configuration was built */
#define EVDB_RUN_UNKNOWN_EVENT (-2) /* no event of that name in the platform's catalogue */
#define EVDB_RUN_BAD_VALUE (-3)     /* a modifier value does not fit its register field */
#define EVDB_RUN_NO_CATALOGUE (-4)  /* no catalogue for the processor */
/* A modifier sets a field that the event's PMU lacks or that Linux does not
   program: anythr=yes where AnyThread is deprecated, cmask= on an AMD L3
   counter, pc=yes. */
#define EVDB_RUN_NO_SUCH_FIELD (-5)

/*
 * The raw counter configuration of one record of the last
 * DLL_Set_Up_Registers_ORZU call, in the form of Linux perf_event_attr.
 * Every field lies where the Linux driver of the event's PMU puts it (the
 * PMU's sysfs "format" files): the plug-in places the event file's fields
 * (EventCode, UMask, CounterMask, Invert, EdgeDetect, AnyThread, PortMask
 * as ch_mask, FCMask as fc_mask, MSRValue as offcore_rsp, ldlat or frontend,
 * Filter terms, AMD's EnAllCores, EnAllSlices, SliceId, ThreadMask and
 * RdWrMask) and then the record's modifiers through one format table per
 * processor generation. An event whose file gives a field that its PMU's
 * format cannot hold is not listed; a modifier value that does not fit its
 * field gives EVDB_RUN_BAD_VALUE, a modifier of a field that the PMU lacks
 * EVDB_RUN_NO_SUCH_FIELD. A value-taking modifier given as 0 (cmask=0,
 * umask=0, t=0, ...) replaces the file's value; the plug-in learns which
 * were given from the record's rebuilt specification. The events that
 * perf encodes by name (INST_RETIRED.ANY and .ANY_P as event 0xc0,
 * CPU_CLK_UNHALTED.THREAD and .CORE as 0x3c, .THREAD_ANY as 0x3c with any,
 * .REF as event 0 unit mask 3) take perf's encoding in place of their
 * files' fields, as Linux schedules them on their fixed counters.
 *
 * Core counters (cpu, cpu_core, cpu_atom) also carry the event-select
 * control bits that perf sets from its modifiers: usr 16, os 17, int 20 and
 * en 22, each 1 unless the record says no. Privilege follows perf's and
 * libpfm4's modifiers: usr=yes alone counts user mode only (os 0), os=yes
 * alone kernel mode only (usr 0); both, neither, or either set to no keep
 * each bit as given (no clears it, otherwise 1). Uncore configurations
 * carry no privilege, interrupt or enable bit: the kernel sets them.
 */
typedef struct ORZU_RAW_CONFIG {
    uint64_t config;
    uint64_t config1;
    uint64_t config2;
    uint32_t msr_index; /* off-core response MSR, or 0 */
    int32_t run_info;   /* as written into the record */
    char pmu[32];       /* Linux PMU of the event as perf names it: "cpu", "cpu_core", "cpu_atom",
                           "cpu_lowpower", "uncore_cha", "uncore_imc", "uncore_iio", "uncore_ubox", "amd_l3",
                           "amd_df", "amd_umc", ... */
} ORZU_RAW_CONFIG;

#ifdef __cplusplus
static_assert(sizeof(ORZU_RAW_CONFIG) == 64, "ORZU_RAW_CONFIG layout");
static_assert(offsetof(ORZU_RAW_CONFIG, config1) == 8, "ORZU_RAW_CONFIG layout");
static_assert(offsetof(ORZU_RAW_CONFIG, config2) == 16, "ORZU_RAW_CONFIG layout");
static_assert(offsetof(ORZU_RAW_CONFIG, msr_index) == 24, "ORZU_RAW_CONFIG layout");
static_assert(offsetof(ORZU_RAW_CONFIG, run_info) == 28, "ORZU_RAW_CONFIG layout");
static_assert(offsetof(ORZU_RAW_CONFIG, pmu) == 32, "ORZU_RAW_CONFIG layout");
#endif

/* One field of a raw configuration, as the PMU's format names it. */
#define ORZU_TERM_FIELD 0   /* a format term, e.g. "umask" */
#define ORZU_TERM_CONTROL 1 /* a core control bit: "usr", "os", "int", "en" */
#define ORZU_TERM_PERIOD 2  /* "period": the sample-after value */
#define ORZU_TERM_RAW 3     /* "config", "config1", "config2": bits that no term names */
typedef struct ORZU_RAW_TERM {
    char name[24]; /* NUL-terminated */
    uint64_t value;
    uint32_t kind;  /* ORZU_TERM_* */
    uint32_t width; /* bits of the field; 64 for raw words and the period */
} ORZU_RAW_TERM;

#ifdef __cplusplus
static_assert(sizeof(ORZU_RAW_TERM) == 40, "ORZU_RAW_TERM layout");
static_assert(offsetof(ORZU_RAW_TERM, value) == 24, "ORZU_RAW_TERM layout");
static_assert(offsetof(ORZU_RAW_TERM, kind) == 32, "ORZU_RAW_TERM layout");
static_assert(offsetof(ORZU_RAW_TERM, width) == 36, "ORZU_RAW_TERM layout");
#endif

/* How a processor resolves to its event folder, for tools. */
typedef struct ORZU_PROCESSOR_INFO {
    uint32_t signature;         /* CPUID leaf-1 signature asked about (0: the host's, written back) */
    uint32_t cpu_type;          /* its row of the processor type table, 0 when none */
    char cpuid[64];             /* the processor as mapfile.csv patterns see it, e.g. "GenuineIntel-6-55-4" */
    char event_object_name[64]; /* the type table's event object name, "Unknown" when none */
    char folder[512];           /* the event folder that would be served, resolved; "" when none */
    char rule[256];             /* why: "mapfile.csv line N: PATTERN", or "processor type table row N";
                                   with no folder, why the map that decided gives none */
    char generation[32];        /* whose register formats its events take, e.g. "skylakex"; "generic" when
                                   no generation is known for the processor */
} ORZU_PROCESSOR_INFO;

#ifdef __cplusplus
static_assert(sizeof(ORZU_PROCESSOR_INFO) == 936, "ORZU_PROCESSOR_INFO layout");
static_assert(offsetof(ORZU_PROCESSOR_INFO, cpuid) == 8, "ORZU_PROCESSOR_INFO layout");
static_assert(offsetof(ORZU_PROCESSOR_INFO, event_object_name) == 72, "ORZU_PROCESSOR_INFO layout");
static_assert(offsetof(ORZU_PROCESSOR_INFO, folder) == 136, "ORZU_PROCESSOR_INFO layout");
static_assert(offsetof(ORZU_PROCESSOR_INFO, rule) == 648, "ORZU_PROCESSOR_INFO layout");
static_assert(offsetof(ORZU_PROCESSOR_INFO, generation) == 904, "ORZU_PROCESSOR_INFO layout");
#endif

struct DRV_EVENT;

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Which folder the catalogue calls with argument string `arg` would serve
 * for processor `signature`, and why. 0 on success, also when no folder
 * matches (folder then "", and rule says why where a map decided); STATUS_INVALID_ARGUMENT for a null out.
 */
int DLL_Describe_Processor(const ORZU_WCHAR* arg, uint32_t signature, ORZU_PROCESSOR_INFO* out);
typedef int (*DLL_Describe_Processor_fn)(const ORZU_WCHAR* arg, uint32_t signature,
                                         ORZU_PROCESSOR_INFO* out); /* "DLL_Describe_Processor" */

/*
 * Reads the event files of `folder` (UTF-8) afresh, as a catalogue load
 * reads them, and reports what that load would leave out: *report receives
 * a malloc'ed text of one line per file or entry skipped, with the reason
 * (the caller frees it), and *events the number of events that would be
 * served. Lines that begin with EVDB_CHECK_NOTE follow them: entries that
 * are served, but read otherwise than written (an IIO unit mask wider than
 * the umask field whose high bits contradict the entry's PortMask and
 * FCMask is read as its low byte, with PortMask and FCMask as given, as
 * later files write it), and a folder whose name no processor generation
 * has, which is read with the fields that every generation programs. 0 on success, also when lines are reported;
 * EVDB_STATUS_NO_CATALOGUE when the folder has no event files (the report
 * says why); STATUS_INVALID_ARGUMENT for a null pointer; STATUS_NO_MEMORY.
 */
#define EVDB_CHECK_NOTE "note: "
int DLL_Check_Folder(const char* folder, char** report, unsigned int* events);
typedef int (*DLL_Check_Folder_fn)(const char* folder, char** report, unsigned int* events); /* "DLL_Check_Folder" */

/*
 * Checks the processor map of a root of event folders (UTF-8): the rows of
 * root/mapfile.csv that a catalogue call would leave out (not a row, a bad
 * pattern) and the rows whose folder is not under the root. *report
 * receives a malloc'ed text of one line per problem (the caller frees it),
 * *rows the number of rows kept. 0 on success, also when lines are
 * reported; EVDB_STATUS_NO_CATALOGUE when the map cannot be read (the
 * report says why); STATUS_INVALID_ARGUMENT for a null pointer;
 * STATUS_NO_MEMORY.
 */
int DLL_Check_Map(const char* root, char** report, unsigned int* rows);
typedef int (*DLL_Check_Map_fn)(const char* root, char** report, unsigned int* rows); /* "DLL_Check_Map" */

/*
 * Copies the configuration of record `index` of the calling thread's last
 * DLL_Set_Up_Registers_ORZU call of this module into *out. 0 on success;
 * STATUS_INVALID_ARGUMENT for a null out or an index past that call's count.
 */
int DLL_Get_Raw_Config(unsigned int index, ORZU_RAW_CONFIG* out);
typedef int (*DLL_Get_Raw_Config_fn)(unsigned int index, ORZU_RAW_CONFIG* out); /* "DLL_Get_Raw_Config" */

/*
 * The configuration of record `index` of the calling thread's last
 * DLL_Set_Up_Registers_ORZU call of this module taken apart by its PMU's format: the non-zero terms in
 * the format's order, the core control bits (all four, 0 or 1), the
 * sample-after value as "period" where perf would be given one (the record's
 * sa=, else the SampleAfterValue of the event's file, 2000003 for the
 * events that perf encodes by name; none for an event whose file gives none
 * and on uncore PMUs, which do not sample), and any set bits that no term
 * names as "config", "config1" or "config2". With
 * a null `terms`, writes the number of terms to *count; else writes up to
 * *count of them and sets *count to the number written. 0 on success;
 * STATUS_INVALID_ARGUMENT for a null count or an index without an encoded
 * record.
 */
int DLL_Get_Raw_Terms(unsigned int index, ORZU_RAW_TERM* terms, unsigned int* count);
typedef int (*DLL_Get_Raw_Terms_fn)(unsigned int index, ORZU_RAW_TERM* terms,
                                    unsigned int* count); /* "DLL_Get_Raw_Terms" */

/*
 * Copies record `index` of the calling thread's last
 * DLL_Set_Up_Registers_ORZU call of this module, as the plug-in received it
 * and with the run_info it wrote, into *out (a 376-byte DRV_EVENT). Its
 * string pointers (event_name, spec_string, request, response) point to the
 * module's own copies, valid until the thread's next set-up call and while
 * the thread runs. 0 on success; STATUS_INVALID_ARGUMENT as for
 * DLL_Get_Raw_Config. The records read back are what a collector hands
 * DLL_Schedule_Events_ORZU (orzu_plugin.h) to learn whether its
 * specifications fit the counters at once.
 */
int DLL_Get_Last_Record(unsigned int index, struct DRV_EVENT* out);
typedef int (*DLL_Get_Last_Record_fn)(unsigned int index, struct DRV_EVENT* out); /* "DLL_Get_Last_Record" */

/*
 * The whole description of event `event_name` (modifiers after ':' or '\\'
 * ignored), which help answers cut to ORZU_TEXT_CAPACITY or replaced by the
 * brief one: *text receives its PublicDescription, else its
 * BriefDescription, as the files write it (UTF-8, NUL-terminated, owned by
 * the plug-in and valid for the life of the process). The event is found as
 * the sample-after value finds it, among every event of the platform (the
 * device's own first; "pmu/NAME" for the one of that PMU), so that a tool
 * asks the first device's plug-in about any event. 0 on success;
 * EVDB_STATUS_NO_SUCH_EVENT, EVDB_STATUS_NO_CATALOGUE, EVDB_STATUS_NO_SUCH_TAG
 * (neither description given); STATUS_INVALID_ARGUMENT for a null pointer.
 */
int DLL_Get_Description(const ORZU_WCHAR* arg, const char* event_name, char** text);
typedef int (*DLL_Get_Description_fn)(const ORZU_WCHAR* arg, const char* event_name,
                                      char** text); /* "DLL_Get_Description" */

/*
 * What the files say of event `event_name` (found as DLL_Get_Description
 * finds it) beyond its tags: the file it comes from, its PMU, its code and
 * unit mask as read, and whether the files deprecate it.
 */
typedef struct ORZU_EVENT_FACTS {
    char topic[64];      /* the event file's name without ".json", e.g. "cache", "uncore-memory" */
    char pmu[32];        /* as ORZU_RAW_CONFIG names it: "cpu", "uncore_cha", ... */
    uint64_t umask;      /* UMask (with UMaskExt above bit 8) */
    uint32_t code;       /* EventCode (with ExtSel above bit 8) */
    uint32_t deprecated; /* 1 where the files mark it "Deprecated": "1", else 0 */
} ORZU_EVENT_FACTS;
#ifdef __cplusplus
static_assert(sizeof(ORZU_EVENT_FACTS) == 112, "ORZU_EVENT_FACTS layout");
static_assert(offsetof(ORZU_EVENT_FACTS, umask) == 96, "ORZU_EVENT_FACTS layout");
#endif

/*
 * Fills *out for event `event_name`. 0 on success; EVDB_STATUS_NO_SUCH_EVENT,
 * EVDB_STATUS_NO_CATALOGUE; STATUS_INVALID_ARGUMENT for a null pointer.
 */
int DLL_Get_Event_Facts(const ORZU_WCHAR* arg, const char* event_name, ORZU_EVENT_FACTS* out);
typedef int (*DLL_Get_Event_Facts_fn)(const ORZU_WCHAR* arg, const char* event_name,
                                      ORZU_EVENT_FACTS* out); /* "DLL_Get_Event_Facts" */

/*
 * A modifier that the plug-in's register set-up takes for an event, with
 * the field of the event's PMU that it sets.
 */
typedef struct ORZU_MODIFIER_TERM {
    char modifier[ORZU_MODIFIER_NAME_CAPACITY]; /* as modifier lists name it: "cmask=" */
    char term[24];    /* the PMU's format term that it sets ("cmask", on uncore units "thresh"); "" for none */
    char meaning[80]; /* what it asks of the counter, e.g. "counter mask: cycles with at least this many events" */
    uint32_t rule;    /* ORZU_MODIFIER_* */
    uint32_t width;   /* bits of that field, so values 0 to 2^width - 1; 0 for none */
} ORZU_MODIFIER_TERM;
#ifdef __cplusplus
static_assert(sizeof(ORZU_MODIFIER_TERM) == 136, "ORZU_MODIFIER_TERM layout");
static_assert(offsetof(ORZU_MODIFIER_TERM, rule) == 128, "ORZU_MODIFIER_TERM layout");
#endif

/*
 * The modifiers that the register set-up takes for event `event_name`
 * (found as DLL_Get_Description finds it), in the order of its modifier
 * list: those of core events, and of uncore events too (which the library's
 * modifier list leaves out for UNC_ names). With a null `terms`, writes the
 * number to *count; else writes up to *count of them and sets *count to the
 * number written. 0 on success; EVDB_STATUS_NO_SUCH_EVENT,
 * EVDB_STATUS_NO_CATALOGUE; STATUS_INVALID_ARGUMENT for a null name or count.
 */
int DLL_Get_Modifier_Terms(const ORZU_WCHAR* arg, const char* event_name, ORZU_MODIFIER_TERM* terms,
                           unsigned int* count);
typedef int (*DLL_Get_Modifier_Terms_fn)(const ORZU_WCHAR* arg, const char* event_name, ORZU_MODIFIER_TERM* terms,
                                         unsigned int* count); /* "DLL_Get_Modifier_Terms" */

#ifdef __cplusplus
}
#endif

#endif /* ORZU_EVDB_H */
