/*
 * The outside components that serve the event catalogue: the platform
 * picker, which lists the platform's devices, and the event-database
 * plug-ins, one per device, found by entry-point name. C linkage.
 */
#ifndef ORZU_INTERFACES_PLATFORM_H
#define ORZU_INTERFACES_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "orzu.h"
#include "../drv_event/drv_event_record.h"

#if defined(_WIN32)
#define ORZU_PICKER_FILE_NAME L"platform_picker.dll"
#else
#define ORZU_PICKER_FILE_NAME u"libplatform_picker.so"
#endif

/* Device kinds. */
#define PLATFORM_DEVICE_KIND_REQUIRED 0 /* loaded and told gp_counters; must load */
#define PLATFORM_DEVICE_KIND_OPTIONAL 1 /* loaded if possible */

typedef struct PLATFORM_DEVICE {
    char* plugin_path;        /*   0 UTF-8 path of the plug-in library, or null */
    long long module;         /*   8 written by the library: loaded module, or -1 */
    uint64_t reserved16;      /*  16 */
    char* pmu_name;           /*  24 UTF-8 PMU name */
    uint64_t reserved32;      /*  32 */
    uint32_t kind;            /*  40 PLATFORM_DEVICE_KIND_*, other values: never loaded */
    uint8_t reserved44[116];  /*  44 */
} PLATFORM_DEVICE;

typedef struct PLATFORM_DEVICE_LIST {
    PLATFORM_DEVICE* devices; /* 0 contiguous devices */
    uint32_t count;           /* 8 */
    uint32_t reserved12;      /* 12 */
} PLATFORM_DEVICE_LIST;

/* One record of DLL_Get_Events_With_Option. */
typedef struct PLUGIN_EVENT_ENTRY {
    char name[512];  /*   0 UTF-8 event name */
    uint32_t value;  /* 512 passed on to the caller uninterpreted */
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

/* Entry points, one type each, with the name they are found by. */
typedef PLATFORM_DEVICE_LIST* (*DLL_Platform_Picker_fn)(unsigned long long cpu_version_info,
                                                        void* out_record, int reserved); /* "DLL_Platform_Picker" */
typedef void (*DLL_Set_GP_Counters_ORZU_fn)(unsigned long long gp_counters);              /* "DLL_Set_GP_Counters_ORZU" */
typedef int (*DLL_Event_Exists_fn)(const ORZU_WCHAR* arg, const char* event_name);        /* "DLL_Event_Exists" */
typedef int (*DLL_Get_Str_Tag_Value_fn)(const ORZU_WCHAR* arg, const char* event_name,
                                        const char* tag_name, char** value);             /* "DLL_Get_Str_Tag_Value" */
typedef int (*DLL_Get_Help_Info_fn)(const ORZU_WCHAR* arg, const char* event_name,
                                    char** help_text, unsigned int* help_value);         /* "DLL_Get_Help_Info" */
typedef int (*DLL_Get_Sample_After_Value_fn)(const ORZU_WCHAR* arg, const char* event_name,
                                             unsigned int* sav);                         /* "DLL_Get_Sample_After_Value" */
typedef int (*DLL_Get_Event_Modifier_List_fn)(const ORZU_WCHAR* arg, const char* event_name,
                                              unsigned int* count, void* buffer);        /* "DLL_Get_Event_Modifier_List" */
typedef int (*DLL_Get_Num_Events_With_Option_fn)(const ORZU_WCHAR* arg, const char* tag_name,
                                                 unsigned int* count);                   /* "DLL_Get_Num_Events_With_Option" */
typedef int (*DLL_Get_Events_With_Option_fn)(const ORZU_WCHAR* arg, const char* tag_name,
                                             unsigned int* position,
                                             PLUGIN_EVENT_ENTRY* events);                /* "DLL_Get_Events_With_Option" */
typedef void (*DLL_Get_Num_Counters_fn)(unsigned int* first, unsigned int* second,
                                        unsigned int* third);                            /* "DLL_Get_Num_Counters" */
typedef int (*DLL_Set_Up_Registers_ORZU_fn)(int mode, const ORZU_WCHAR* arg, DRV_EVENT* events,
                                            unsigned int count, int* setup_out);         /* "DLL_Set_Up_Registers_ORZU" */

#endif /* ORZU_INTERFACES_PLATFORM_H */
