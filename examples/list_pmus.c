/*
 * A minimal collector: opens a handle, sets the platform environment for a
 * processor signature (first argument, default 0: the processor it runs
 * on) and prints the platform's PMUs with their counter counts.
 */
#include <stdio.h>
#include <stdlib.h>

#include "orzu.h"

static int report(const char* operation, int status) {
    fprintf(stderr, "%s failed with status %d\n", operation, status);
    return 1;
}

int main(int argc, char** argv) {
    PLATFORM_ENVIRONMENT environment = {0};
    void* handle = NULL;
    A_PMU* list = NULL;
    unsigned int count = 0;
    unsigned int i;
    int status;

    environment.cpu_version_info = argc > 1 ? strtoull(argv[1], NULL, 0) : 0;
    environment.gp_counters = 8;

    status = ORZU_open(&handle);
    if (status != STATUS_OK) {
        return report("ORZU_open", status);
    }
    status = ORZU_set_platform_environment(handle, &environment, NULL);
    if (status != STATUS_OK) {
        ORZU_close(handle);
        return report("ORZU_set_platform_environment", status);
    }

    /* First call: how many entries; second call: fill them. */
    status = ORZU_get_pmu_list(handle, NULL, &count);
    if (status == STATUS_BUFFER_TOO_SMALL) {
        list = calloc(count, sizeof *list);
        status = list != NULL ? ORZU_get_pmu_list(handle, list, &count) : STATUS_NO_MEMORY;
    }
    if (status == STATUS_OK) {
        for (i = 0; i < count; ++i) {
            printf("%-16s %2u general, %2u fixed counters, %2u units\n", list[i].name, list[i].general_counters,
                   list[i].fixed_counters, list[i].unit_count);
        }
    }
    /* The names are malloc'ed by the library: free() is right on its C runtime
     * (Linux; msvcrt.dll, MinGW's default), else ORZU_free_pmu_list (orzu.h, A_PMU). */
    for (i = 0; list != NULL && i < count; ++i) {
        free(list[i].name);
    }
    free(list);
    ORZU_close(handle);
    return status == STATUS_OK ? 0 : report("ORZU_get_pmu_list", status);
}
