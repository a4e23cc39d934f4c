// A plug-in library for the end-to-end test. It knows the events "CYCLES"
// and "INSTRUCTIONS" and remembers the gp_counters value it was told.
#include <cstring>

#include "orzu_plugin.h"

#define PROBE_API extern "C" __attribute__((visibility("default")))

namespace {
unsigned long long g_gp_counters = 0;
}

PROBE_API void DLL_Set_GP_Counters_ORZU(unsigned long long gp_counters) { g_gp_counters = gp_counters; }

PROBE_API int DLL_Event_Exists(const ORZU_WCHAR*, const char* name) {
    return std::strcmp(name, "CYCLES") == 0 || std::strcmp(name, "INSTRUCTIONS") == 0 ? 0 : 1;
}

PROBE_API void DLL_Get_Num_Counters(unsigned* first, unsigned* second, unsigned* third) {
    *first = static_cast<unsigned>(g_gp_counters);
    *second = 3;
    *third = 1;
}
