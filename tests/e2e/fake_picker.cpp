// A picker library for the end-to-end test: a required device and an
// optional one, both served by the probe plug-in. The signature 0xBAD is
// not supported; with 0xAB5E the optional device names no library. The
// list lives in this library, which is linked to stay loaded once loaded.
#include <cstdlib>

#include "platform.h"

namespace {

PLATFORM_DEVICE g_devices[2];
PLATFORM_DEVICE_LIST g_list = {g_devices, 2, 0};

}  // namespace

extern "C" __attribute__((visibility("default"))) PLATFORM_DEVICE_LIST* DLL_Platform_Picker(
    unsigned long long cpu_version_info, void*, int) {
    if (cpu_version_info == 0xBAD) {
        return nullptr;
    }
    g_devices[0].plugin_path = const_cast<char*>("liborzu_e2e_plugin.so");
    g_devices[0].pmu_name = const_cast<char*>("probe_core");
    g_devices[0].kind = PLATFORM_DEVICE_KIND_REQUIRED;
    g_devices[1].plugin_path =
        const_cast<char*>(cpu_version_info == 0xAB5E ? "liborzu_e2e_absent.so" : "liborzu_e2e_plugin.so");
    g_devices[1].pmu_name = const_cast<char*>("probe_uncore");
    g_devices[1].kind = PLATFORM_DEVICE_KIND_OPTIONAL;
    return &g_list;
}
