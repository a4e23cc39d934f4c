/*
 * The plug-in interface: the records and entry points through which the
 * library talks to the platform picker and the event-database plug-ins.
 * C linkage; every offset is part of the interface.
 *
 * DRV_EVENT: one event specification translated into the values its
 * modifiers gave, exchanged as raw memory with the event-database
 * plug-ins.
 *
 * Tri-state flags: 0 not given (or neither yes nor no), 1 yes, 0xFF no.
 * Flag bytes: 1 once the keyword was given. Decimal values that were
 * negative hold their two's-complement bits.
 *
 * Building a picker or a plug-in: a loadable module that exports its entry
 * points by their names below, marked ORZU_PLUGIN_EXPORT (C linkage,
 * exported from a DLL, visible under -fvisibility=hidden). It does not link
 * the orzu library, which loads it; the sampling utilities
 * (sampling_utils.h: logging, module loading, UTF conversion) are linked,
 * and the library has them loaded already. A picker's device list must
 * outlive the picker's unloading, so a picker stays loaded: on Linux linked
 * with -Wl,-z,nodelete, on Windows pinned (GetModuleHandleExW with
 * GET_MODULE_HANDLE_EX_FLAG_PIN).
 * The library loads the picker (ORZU_PICKER_FILE_NAME) from its own folder,
 * and a device's plugin_path may be a bare file name from that folder.
 * With the installed pkg-config module orzu-plugin:
 *   cc -shared -fPIC -fvisibility=hidden $(pkg-config --cflags orzu-plugin) \
 *       plugin.c $(pkg-config --libs orzu-plugin) -o libplugin.so
 * (MinGW-w64: the same without -fPIC, "-o plugin.dll"). With the installed
 * CMake package:
 *   find_package(orzu 2 REQUIRED)
 *   add_library(plugin MODULE plugin.c)
 *   set_target_properties(plugin PROPERTIES C_VISIBILITY_PRESET hidden)
 *   target_link_libraries(plugin PRIVATE orzu::plugin)
 * orzu::plugin brings the headers, the utilities and position-independent
 * code.
 */
#ifndef ORZU_PLUGIN_H
#define ORZU_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#include "orzu.h"

/* Marks an entry point's definition, e.g. ORZU_PLUGIN_EXPORT int DLL_Event_Exists(...). */
#if defined(__cplusplus)
#define ORZU_PLUGIN_EXTERN_C extern "C"
#else
#define ORZU_PLUGIN_EXTERN_C
#endif
#if defined(_WIN32)
#define ORZU_PLUGIN_EXPORT ORZU_PLUGIN_EXTERN_C __declspec(dllexport)
#else
#define ORZU_PLUGIN_EXPORT ORZU_PLUGIN_EXTERN_C __attribute__((visibility("default")))
#endif

/*
 * Scheduling (DLL_Schedule_Events_ORZU): which counters a set of events
 * takes together.
 *
 * ORZU_SCHEDULE_ENVIRONMENT: the collector's processor beyond its event
 * files. A zero-filled record asks about the files' counters with SMT on,
 * no watchdog and no cap.
 */
#define ORZU_SCHEDULE_SMT_OFF 1      /* a thread has its core's counters to itself */
#define ORZU_SCHEDULE_NMI_WATCHDOG 2 /* the kernel's NMI watchdog holds a counter of each core PMU */
typedef struct ORZU_SCHEDULE_ENVIRONMENT {
    uint32_t gp_counters; /* 0 cap on a core's general counters; 0: the files' count */
    uint32_t flags;       /* 4 ORZU_SCHEDULE_* */
    uint64_t reserved8;   /* 8 0 */
} ORZU_SCHEDULE_ENVIRONMENT;

/* An event's counter in ORZU_SCHEDULED_EVENT: a general counter's number,
   or ORZU_SCHEDULE_FIXED plus a fixed counter's number. */
#define ORZU_SCHEDULE_FIXED 0x100u
#define ORZU_SCHEDULE_NO_GROUP 0xFFFFFFFFu

/* What the plan says of one event. */
typedef struct ORZU_SCHEDULED_EVENT {
    char pmu[32];       /*   0 Linux PMU as ORZU_RAW_CONFIG names it; "" for an event not found */
    uint64_t general;   /*  32 general counters that may count it here, one bit each */
    uint32_t fixed;     /*  40 fixed counters that may count it here, one bit each */
    uint32_t group;     /*  44 its group, ORZU_SCHEDULE_NO_GROUP when refused */
    uint32_t counter;   /*  48 its counter in its group (see ORZU_SCHEDULE_FIXED) */
    uint32_t msr;       /*  52 the shared register (off-core response, load latency, front end) that
                                holds its value in its group, 0 for none */
    uint32_t msrs[2];   /*  56 the shared registers that may hold it (the file's MSRIndex), 0 for none */
    uint64_t msr_value; /*  64 the value that its shared register holds */
    char reason[96];    /*  72 why it fits in no group, even alone; "" when it has a group */
} ORZU_SCHEDULED_EVENT;

/* A plan: one malloc'ed block, freed with free(), whose events follow it. */
typedef struct ORZU_SCHEDULE {
    uint32_t count;               /*  0 events, in the order given */
    uint32_t groups;              /*  4 groups of the plan */
    uint32_t fits;                /*  8 1: every event fits at once, all in group 0 */
    uint32_t reserved12;          /* 12 */
    ORZU_SCHEDULED_EVENT* events; /* 16 count records, in the same block */
} ORZU_SCHEDULE;

#ifdef __cplusplus
static_assert(sizeof(ORZU_SCHEDULE_ENVIRONMENT) == 16, "ORZU_SCHEDULE_ENVIRONMENT layout");
static_assert(sizeof(ORZU_SCHEDULED_EVENT) == 168, "ORZU_SCHEDULED_EVENT layout");
static_assert(offsetof(ORZU_SCHEDULED_EVENT, general) == 32, "ORZU_SCHEDULED_EVENT layout");
static_assert(offsetof(ORZU_SCHEDULED_EVENT, msrs) == 56, "ORZU_SCHEDULED_EVENT layout");
static_assert(offsetof(ORZU_SCHEDULED_EVENT, msr_value) == 64, "ORZU_SCHEDULED_EVENT layout");
static_assert(offsetof(ORZU_SCHEDULED_EVENT, reason) == 72, "ORZU_SCHEDULED_EVENT layout");
static_assert(sizeof(ORZU_SCHEDULE) == 24, "ORZU_SCHEDULE layout");
static_assert(offsetof(ORZU_SCHEDULE, events) == 16, "ORZU_SCHEDULE layout");
#endif

#define DRV_TRI_NOT_GIVEN 0x00
#define DRV_TRI_YES 0x01
#define DRV_TRI_NO 0xFF

typedef struct DRV_EVENT {
    char* event_name;        /*   0 name, points into the parsed specification */
    char* spec_string;       /*   8 rebuilt specification, malloc'ed */
    uint32_t reserved16;     /*  16 */
    int32_t run_info;        /*  20 -1 until the plug-in writes it */
    uint32_t event_select;   /*  24 event_select= */
    uint32_t sample_after;   /*  28 sa= */
    char* request;           /*  32 request=, upper-cased, malloc'ed */
    char* response;          /*  40 response=, upper-cased, malloc'ed */
    uint32_t reserved48;     /*  48 */
    uint32_t threshold;      /*  52 t= */
    uint32_t reserved56;     /*  56 */
    uint8_t precise;         /*  60 precise=, tri-state */
    uint8_t pdir;            /*  61 pdir, flag byte */
    uint8_t reserved62[2];   /*  62 */
    uint32_t umask;          /*  64 umask= */
    uint8_t usr;             /*  68 usr=, tri-state */
    uint8_t os;              /*  69 os=, tri-state */
    uint8_t edge;            /*  70 e=, tri-state */
    uint8_t pc;              /*  71 pc=, tri-state */
    uint8_t int_enable;      /*  72 int=, tri-state */
    uint8_t enable;          /*  73 en=, tri-state */
    uint8_t inv;             /*  74 inv=, tri-state */
    uint8_t reserved75;      /*  75 */
    uint32_t cmask;          /*  76 cmask= */
    uint8_t anythr;          /*  80 anythr=, tri-state */
    uint8_t reserved81[91];  /*  81 */
    uint32_t qpi_port;       /* 172 port=qpiN */
    uint8_t reserved176[19]; /* 176 */
    uint8_t in_checkpoint;   /* 195 cp, flag byte */
    uint8_t in_transaction;  /* 196 tx, flag byte */
    uint8_t reserved197[3];  /* 197 */
    int32_t occ_e;           /* 200 occ_e=, 1, 0 or -1 */
    int32_t occ_inv;         /* 204 occ_inv=, 1, 0 or -1 */
    uint8_t reserved208[16]; /* 208 */
    uint32_t state;          /* 224 state= */
    uint32_t link;           /* 228 link= */
    uint32_t opc;            /* 232 opc= */
    uint32_t nid;            /* 236 nid= */
    uint32_t tid;            /* 240 tid= */
    int32_t nc;              /* 244 nc=, 1, 0 or -1 */
    uint32_t filter0;        /* 248 filter0= */
    uint32_t filter1;        /* 252 filter1= */
    uint32_t freq;           /* 256 freq=, base 16 */
    uint32_t reserved260;    /* 260 */
    uint64_t tx_mask;        /* 264 tx_mask= */
    uint64_t tx_match;       /* 272 tx_match= */
    uint64_t rx_mask;        /* 280 rx_mask= */
    uint64_t rx_match;       /* 288 rx_match= */
    uint8_t reserved296[56]; /* 296 */
    uint8_t perf_metrics;    /* 352 perf_metrics, flag byte */
    uint8_t reserved353[7];  /* 353 */
    uint64_t ocr_msr_val;    /* 360 ocr_msr_val= */
    uint64_t reserved368;    /* 368 */
} DRV_EVENT;

/*
 * Every field of DRV_EVENT in record order, as X(member, offset, kind),
 * kind one of TEXT (a string pointer), VALUE32, VALUE64, SIGNED (int32:
 * run_info and the digit modifiers), TRI (tri-state byte), FLAG (flag byte)
 * and RESERVED. The layout checks below and tools that show a record read
 * this one list.
 */
#define DRV_EVENT_FIELDS(X)       \
    X(event_name, 0, TEXT)        \
    X(spec_string, 8, TEXT)       \
    X(reserved16, 16, RESERVED)   \
    X(run_info, 20, SIGNED)       \
    X(event_select, 24, VALUE32)  \
    X(sample_after, 28, VALUE32)  \
    X(request, 32, TEXT)          \
    X(response, 40, TEXT)         \
    X(reserved48, 48, RESERVED)   \
    X(threshold, 52, VALUE32)     \
    X(reserved56, 56, RESERVED)   \
    X(precise, 60, TRI)           \
    X(pdir, 61, FLAG)             \
    X(reserved62, 62, RESERVED)   \
    X(umask, 64, VALUE32)         \
    X(usr, 68, TRI)               \
    X(os, 69, TRI)                \
    X(edge, 70, TRI)              \
    X(pc, 71, TRI)                \
    X(int_enable, 72, TRI)        \
    X(enable, 73, TRI)            \
    X(inv, 74, TRI)               \
    X(reserved75, 75, RESERVED)   \
    X(cmask, 76, VALUE32)         \
    X(anythr, 80, TRI)            \
    X(reserved81, 81, RESERVED)   \
    X(qpi_port, 172, VALUE32)     \
    X(reserved176, 176, RESERVED) \
    X(in_checkpoint, 195, FLAG)   \
    X(in_transaction, 196, FLAG)  \
    X(reserved197, 197, RESERVED) \
    X(occ_e, 200, SIGNED)         \
    X(occ_inv, 204, SIGNED)       \
    X(reserved208, 208, RESERVED) \
    X(state, 224, VALUE32)        \
    X(link, 228, VALUE32)         \
    X(opc, 232, VALUE32)          \
    X(nid, 236, VALUE32)          \
    X(tid, 240, VALUE32)          \
    X(nc, 244, SIGNED)            \
    X(filter0, 248, VALUE32)      \
    X(filter1, 252, VALUE32)      \
    X(freq, 256, VALUE32)         \
    X(reserved260, 260, RESERVED) \
    X(tx_mask, 264, VALUE64)      \
    X(tx_match, 272, VALUE64)     \
    X(rx_mask, 280, VALUE64)      \
    X(rx_match, 288, VALUE64)     \
    X(reserved296, 296, RESERVED) \
    X(perf_metrics, 352, FLAG)    \
    X(reserved353, 353, RESERVED) \
    X(ocr_msr_val, 360, VALUE64)  \
    X(reserved368, 368, RESERVED)

#ifdef __cplusplus
static_assert(sizeof(DRV_EVENT) == 376, "DRV_EVENT is 376 bytes");
#define DRV_EVENT_AT(member, offset, kind) static_assert(offsetof(DRV_EVENT, member) == (offset), #member);
DRV_EVENT_FIELDS(DRV_EVENT_AT)
#undef DRV_EVENT_AT
/* The fields fill the record: no padding hides between them. */
#define DRV_EVENT_SIZE_OF(member, offset, kind) +sizeof(DRV_EVENT::member)
static_assert(0 DRV_EVENT_FIELDS(DRV_EVENT_SIZE_OF) == sizeof(DRV_EVENT),
              "DRV_EVENT: a field is narrower than the space up to the next; give it its full width");
#undef DRV_EVENT_SIZE_OF
#endif

/* The platform picker's file, which the library loads from its own folder. */
#if defined(_WIN32)
#define ORZU_PICKER_FILE_NAME L"platform_picker.dll"
#else
#define ORZU_PICKER_FILE_NAME u"libplatform_picker.so"
#endif

/* Device kinds. */
#define PLATFORM_DEVICE_KIND_REQUIRED 0 /* loaded and told gp_counters; must load */
#define PLATFORM_DEVICE_KIND_OPTIONAL 1 /* loaded if possible */

typedef struct PLATFORM_DEVICE {
    char* plugin_path;       /*   0 UTF-8 path of the plug-in library, or null */
    long long module;        /*   8 written by the library: loaded module, or -1 */
    uint64_t reserved16;     /*  16 */
    char* pmu_name;          /*  24 UTF-8 PMU name */
    uint64_t reserved32;     /*  32 */
    uint32_t kind;           /*  40 PLATFORM_DEVICE_KIND_*, other values: never loaded */
    uint8_t reserved44[116]; /*  44 */
} PLATFORM_DEVICE;

typedef struct PLATFORM_DEVICE_LIST {
    PLATFORM_DEVICE* devices; /* 0 contiguous devices */
    uint32_t count;           /* 8 */
    uint32_t reserved12;      /* 12 */
} PLATFORM_DEVICE_LIST;

/* One record of DLL_Get_Events_With_Option. */
typedef struct PLUGIN_EVENT_ENTRY {
    char name[512]; /*   0 UTF-8 event name */
    uint32_t value; /* 512 passed on to the caller uninterpreted */
} PLUGIN_EVENT_ENTRY;

/* Size of the picker's out record. */
#define PLATFORM_PICKER_RECORD_SIZE 56

#ifdef __cplusplus
static_assert(sizeof(PLATFORM_DEVICE) == 160, "PLATFORM_DEVICE layout");
static_assert(offsetof(PLATFORM_DEVICE, plugin_path) == 0, "PLATFORM_DEVICE layout");
static_assert(offsetof(PLATFORM_DEVICE, module) == 8, "PLATFORM_DEVICE layout");
static_assert(offsetof(PLATFORM_DEVICE, reserved16) == 16, "PLATFORM_DEVICE layout");
static_assert(offsetof(PLATFORM_DEVICE, pmu_name) == 24, "PLATFORM_DEVICE layout");
static_assert(offsetof(PLATFORM_DEVICE, reserved32) == 32, "PLATFORM_DEVICE layout");
static_assert(offsetof(PLATFORM_DEVICE, kind) == 40, "PLATFORM_DEVICE layout");
static_assert(offsetof(PLATFORM_DEVICE, reserved44) == 44, "PLATFORM_DEVICE layout");
static_assert(sizeof(PLATFORM_DEVICE_LIST) == 16, "PLATFORM_DEVICE_LIST layout");
static_assert(offsetof(PLATFORM_DEVICE_LIST, count) == 8, "PLATFORM_DEVICE_LIST layout");
static_assert(sizeof(PLUGIN_EVENT_ENTRY) == 516, "PLUGIN_EVENT_ENTRY layout");
static_assert(offsetof(PLUGIN_EVENT_ENTRY, value) == 512, "PLUGIN_EVENT_ENTRY layout");
#endif

/*
 * Entry points, one type each, with the name they are found by (the library
 * resolves each by name at each use, in the device's own plug-in).
 *
 * DLL_Platform_Picker(cpu_version_info, out_record, reserved): the picker's
 *   device list for a processor (its CPUID leaf-1 signature; 0: the one the
 *   code runs on), or null when the platform is not supported. out_record
 *   is a zero-filled PLATFORM_PICKER_RECORD_SIZE-byte record the library
 *   never reads; reserved is 0. The list belongs to the picker and must stay
 *   valid after the picker library is unloaded; the library writes each
 *   device's module handle into it and never releases it.
 *
 * DLL_Platform_Picker_With_Argument(cpu_version_info, out_record, reserved,
 *   arg): where a picker exports it, the library calls it in place of
 *   DLL_Platform_Picker, with the plug-in argument string of the set-up
 *   (possibly null), so that the catalogue that the string names decides
 *   the devices; the same list rules hold.
 *
 * DLL_Set_GP_Counters_ORZU(gp_counters): the collector's counter budget,
 *   given to each required (kind 0) plug-in at set-up.
 *
 * The catalogue entry points take first the handle's plug-in argument string
 * (`arg`, UTF-16, possibly null), then UTF-8 names and tags. They return 0
 * on success, another status otherwise (the library passes it on, or goes on
 * to the next device where its walk says so). Texts returned through a
 * char** (DLL_Get_Str_Tag_Value, DLL_Get_Help_Info) belong to the plug-in:
 * they stay valid at least until the library has converted them, and the
 * library never releases them.
 *   DLL_Event_Exists(arg, name): 0 when the plug-in knows the event.
 *   DLL_Get_Str_Tag_Value(arg, name, tag, &text): the event's value of tag.
 *   DLL_Get_Help_Info(arg, name, &text, &value): help text and help value.
 *   DLL_Get_Sample_After_Value(arg, name, &value).
 *   DLL_Get_Event_Modifier_List(arg, name, &count, buffer): with a null
 *     buffer, the number of modifiers in *count; else the buffer (of *count
 *     elements in the plug-in's element format) filled.
 *   DLL_Get_Num_Events_With_Option(arg, tag, &count): the number of events
 *     in the set named by tag ("ALL", "DEFAULT", "CALIBRATION").
 *   DLL_Get_Events_With_Option(arg, tag, &position, entries): the set's
 *     events written to entries[position] on, and position advanced past
 *     them. The library counts with the entry point above on every device
 *     of the PMU, allocates one array of the total, and then fills it
 *     device by device with one position, so that each device's entries
 *     follow those of the devices before it; a plug-in writes no more
 *     entries than its count announced.
 *   DLL_Get_Num_Counters(&first, &second, &third): the counts of an A_PMU
 *     entry (general, fixed, units); no argument string, no status.
 *   DLL_Set_Up_Registers_ORZU(mode, arg, records, count, &setup_out): the
 *     register set-up of count DRV_EVENT records; mode is 2. The plug-in
 *     writes each record's run_info, which the library copies to the
 *     caller's entries; setup_out is the caller's own out-value, handed
 *     through, and the result is not used. The records and their strings
 *     belong to the library and are released when the call returns: a
 *     plug-in that keeps them copies.
 *   DLL_Schedule_Events_ORZU(arg, records, count, environment, &plan): which
 *     counters the events of count DRV_EVENT records (as the register
 *     set-up takes them) take together on the processor that arg names:
 *     for each event the counters and shared register that may count it,
 *     and a plan of groups, each of which fits at once with the counter
 *     and register given to each member, every event in one group, as few
 *     groups as first placing the events with the fewest counters finds;
 *     one group when the whole set fits at once. An event that fits in no
 *     group even alone has no group and says why. The counters are those
 *     of the files (Counter, counter.json), within the environment's cap,
 *     with the kernel's rules for the processor's generation: the
 *     watchdog's counter, a core's counters with SMT off, the fixed
 *     counters whose events a general counter also counts, the counter of
 *     precise distribution for pdir. *plan receives a malloc'ed
 *     ORZU_SCHEDULE that the caller frees. 0 on success, also when events
 *     are refused; STATUS_INVALID_ARGUMENT for a null pointer;
 *     STATUS_NO_MEMORY. An optional entry point: a plug-in without it
 *     answers no scheduling question. The library does not ask it: a
 *     collector sets its specifications up (ORZU_get_run_info_for_events),
 *     reads the records back from the first device's plug-in
 *     (DLL_Get_Last_Record, orzu_evdb.h, found as that header says) and
 *     passes them here with the set-up's argument string.
 */
typedef PLATFORM_DEVICE_LIST* (*DLL_Platform_Picker_fn)(unsigned long long cpu_version_info, void* out_record,
                                                        int reserved); /* "DLL_Platform_Picker" */
typedef PLATFORM_DEVICE_LIST* (*DLL_Platform_Picker_With_Argument_fn)(
    unsigned long long cpu_version_info, void* out_record, int reserved,
    const ORZU_WCHAR* arg);                                                  /* "DLL_Platform_Picker_With_Argument" */
typedef void (*DLL_Set_GP_Counters_ORZU_fn)(unsigned long long gp_counters); /* "DLL_Set_GP_Counters_ORZU" */
typedef int (*DLL_Event_Exists_fn)(const ORZU_WCHAR* arg, const char* event_name); /* "DLL_Event_Exists" */
typedef int (*DLL_Get_Str_Tag_Value_fn)(const ORZU_WCHAR* arg, const char* event_name, const char* tag_name,
                                        char** value); /* "DLL_Get_Str_Tag_Value" */
typedef int (*DLL_Get_Help_Info_fn)(const ORZU_WCHAR* arg, const char* event_name, char** help_text,
                                    unsigned int* help_value); /* "DLL_Get_Help_Info" */
typedef int (*DLL_Get_Sample_After_Value_fn)(const ORZU_WCHAR* arg, const char* event_name,
                                             unsigned int* sav); /* "DLL_Get_Sample_After_Value" */
typedef int (*DLL_Get_Event_Modifier_List_fn)(const ORZU_WCHAR* arg, const char* event_name, unsigned int* count,
                                              void* buffer); /* "DLL_Get_Event_Modifier_List" */
typedef int (*DLL_Get_Num_Events_With_Option_fn)(const ORZU_WCHAR* arg, const char* tag_name,
                                                 unsigned int* count); /* "DLL_Get_Num_Events_With_Option" */
typedef int (*DLL_Get_Events_With_Option_fn)(const ORZU_WCHAR* arg, const char* tag_name, unsigned int* position,
                                             PLUGIN_EVENT_ENTRY* events); /* "DLL_Get_Events_With_Option" */
typedef void (*DLL_Get_Num_Counters_fn)(unsigned int* first, unsigned int* second,
                                        unsigned int* third); /* "DLL_Get_Num_Counters" */
typedef int (*DLL_Set_Up_Registers_ORZU_fn)(int mode, const ORZU_WCHAR* arg, DRV_EVENT* events, unsigned int count,
                                            int* setup_out); /* "DLL_Set_Up_Registers_ORZU" */
typedef int (*DLL_Schedule_Events_ORZU_fn)(const ORZU_WCHAR* arg, const DRV_EVENT* events, unsigned int count,
                                           const ORZU_SCHEDULE_ENVIRONMENT* environment,
                                           ORZU_SCHEDULE** plan); /* "DLL_Schedule_Events_ORZU" */

#endif /* ORZU_PLUGIN_H */
