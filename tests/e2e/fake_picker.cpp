// A picker library for the end-to-end test: a required device and an
// optional one, both served by the probe plug-in. The signature 0xBAD is
// not supported; with 0xAB5E the optional device names no library. The
// list lives in this library, which is linked to stay loaded once loaded.
#include <cstdlib>

#include "orzu_plugin.h"

#if defined(_WIN32)
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define PROBE_LIBRARY(name) "lib" name ".dll"

// What -z nodelete does on Linux: the first load pins the picker.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE pinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(module), &pinned);
    }
    return TRUE;
}
#else
#define PROBE_LIBRARY(name) "lib" name ".so"
#endif

namespace {

PLATFORM_DEVICE g_devices[2];
PLATFORM_DEVICE_LIST g_list = {g_devices, 2, 0};

}  // namespace

extern "C" __attribute__((visibility("default"))) PLATFORM_DEVICE_LIST* DLL_Platform_Picker(
    unsigned long long cpu_version_info, void*, int) {
    if (cpu_version_info == 0xBAD) {
        return nullptr;
    }
    g_devices[0].plugin_path = const_cast<char*>(PROBE_LIBRARY("orzu_e2e_plugin"));
    g_devices[0].pmu_name = const_cast<char*>("probe_core");
    g_devices[0].kind = PLATFORM_DEVICE_KIND_REQUIRED;
    g_devices[1].plugin_path = const_cast<char*>(cpu_version_info == 0xAB5E ? PROBE_LIBRARY("orzu_e2e_absent")
                                                                            : PROBE_LIBRARY("orzu_e2e_plugin"));
    g_devices[1].pmu_name = const_cast<char*>("probe_uncore");
    g_devices[1].kind = PLATFORM_DEVICE_KIND_OPTIONAL;
    return &g_list;
}
