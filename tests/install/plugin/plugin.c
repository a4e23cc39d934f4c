/*
 * A plug-in built against an installed tree, standing in for the platform
 * picker: its one device is a required plug-in served by this same file.
 * It knows the event TOY_EVENT and the event that the plug-in argument
 * names, which it reads through the sampling utilities.
 */
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
/* winnt.h's NTSTATUS values, which orzu.h's statuses of the same names replace here. */
#undef STATUS_INVALID_HANDLE
#undef STATUS_NO_MEMORY
#endif

#include "orzu_plugin.h"
#include "sampling_utils.h"

static char own_file[] = ORZU_PLUGIN_OWN_FILE;
static char pmu_name[] = "cpu";
static PLATFORM_DEVICE device;
static PLATFORM_DEVICE_LIST devices;
static unsigned long long counters;

ORZU_PLUGIN_EXPORT PLATFORM_DEVICE_LIST* DLL_Platform_Picker(unsigned long long cpu_version_info, void* out_record,
                                                             int reserved) {
    (void)cpu_version_info;
    (void)out_record;
    (void)reserved;
#if defined(_WIN32)
    {
        /* The device list lies in this module, which must stay loaded. */
        HMODULE self;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           (LPCWSTR)(void*)&devices, &self);
    }
#endif
    device.plugin_path = own_file;
    device.pmu_name = pmu_name;
    device.kind = PLATFORM_DEVICE_KIND_REQUIRED;
    devices.devices = &device;
    devices.count = 1;
    return &devices;
}

ORZU_PLUGIN_EXPORT void DLL_Set_GP_Counters_ORZU(unsigned long long gp_counters) { counters = gp_counters; }

ORZU_PLUGIN_EXPORT int DLL_Event_Exists(const ORZU_WCHAR* arg, const char* event_name) {
    char* named = NULL;
    int found = strcmp(event_name, "TOY_EVENT") == 0;
    if (!found && arg != NULL && wcs_to_utf8_malloced(arg, &named) == 0) {
        found = strcmp(event_name, named) == 0;
        free(named);
    }
    return found ? STATUS_OK : STATUS_INVALID_ARGUMENT;
}

ORZU_PLUGIN_EXPORT void DLL_Get_Num_Counters(unsigned int* first, unsigned int* second, unsigned int* third) {
    *first = (unsigned int)counters;
    *second = 1;
    *third = 1;
}
