// A collector on another C runtime than orzu.dll's: built with clang for
// Microsoft's ABI, linked against orzu.lib and ucrtbase.dll (whose malloc
// and free are not msvcrt.dll's), with no runtime start-up code. It lists
// the PMUs and releases their names with ORZU_free_pmu_list, as the rule
// for memory that the library allocates says, and reaches a plug-in's
// entry point through the utilities (vexlor_sampling_utils_2.1.lib); exit
// status 0 when all of it worked and every name was set back to null.
#include "orzu.h"
#include "sampling_utils.h"

extern "C" {
void* calloc(size_t count, size_t size);
void free(void* block);
int puts(const char* text);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
}

namespace {

int run() {
    void* handle = nullptr;
    PLATFORM_ENVIRONMENT environment = {};
    environment.cpu_version_info = 0x50654;
    environment.gp_counters = 8;
    if (ORZU_open(&handle) != STATUS_OK || ORZU_set_platform_environment(handle, &environment, nullptr) != STATUS_OK) {
        return 2;
    }
    unsigned int count = 0;
    if (ORZU_get_pmu_list(handle, nullptr, &count) != STATUS_BUFFER_TOO_SMALL || count == 0) {
        return 3;
    }
    A_PMU* list = static_cast<A_PMU*>(calloc(count, sizeof *list));
    if (list == nullptr || ORZU_get_pmu_list(handle, list, &count) != STATUS_OK) {
        return 4;
    }
    for (unsigned int i = 0; i < count; ++i) {
        puts(list[i].name);
    }
    int status = ORZU_free_pmu_list(handle, list, &count) == STATUS_OK ? 0 : 5;
    for (unsigned int i = 0; i < count; ++i) {
        status = list[i].name == nullptr ? status : 6;
    }
    free(list);
    ORZU_WCHAR name[32];
    unsigned int capacity = sizeof name / sizeof name[0];
    if (utf8_to_wcs("INST_RETIRED.ANY", name, &capacity) != 0 || ORZU_check_event_exists(handle, name) != STATUS_OK) {
        return 8;
    }
    const long long core = OSI_DLL_Open(ORZU_T("evdb_core.dll"), 0);
    if (core == OSI_DLL_INVALID || OSI_DLL_Sym(core, "DLL_Event_Exists") == nullptr) {
        return 9;
    }
    OSI_DLL_Close(core);
    return ORZU_close(handle) == STATUS_OK ? status : 7;
}

}  // namespace

extern "C" void mainCRTStartup() { ExitProcess(static_cast<unsigned int>(run())); }
