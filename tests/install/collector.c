/*
 * A collector built against an installed tree: it sets up a Skylake-SP
 * platform, checks that an event exists and that a misspelt one does not,
 * and has two specifications encoded. Exit status 0 when all of it worked.
 */
#include <stdio.h>
#include <string.h>

#include "orzu.h"

/* Runs the library's calls in the order they depend on, open, set-up, event checks and encoding,
   and ends at the first unexpected result. This helper prints the failed step and returns 1, which
   main passes on as the exit status. */
static int fail(const char* what, int status) {
    printf("collector: %s: status %d\n", what, status);
    return 1;
}

int main(void) {
    static const ORZU_WCHAR* const specifications[] = {ORZU_T("INST_RETIRED.ANY_P:cmask=2:inv=yes"),
                                                       ORZU_T("UNC_C_CLOCKTICKS:t=3")};
    PLATFORM_ENVIRONMENT environment = {0};
    EVENT_RUN_ENTRY entries[2];
    void* handle = NULL;
    int setup = 0;
    int status;
    unsigned int i;

    environment.cpu_version_info = 0x50654;
    if ((status = ORZU_open(&handle)) != STATUS_OK) {
        return fail("ORZU_open", status);
    }
    if ((status = ORZU_set_platform_environment(handle, &environment, NULL)) != STATUS_OK) {
        return fail("ORZU_set_platform_environment", status);
    }
    if ((status = ORZU_check_event_exists(handle, ORZU_T("INST_RETIRED.ANY_P"))) != STATUS_OK) {
        return fail("ORZU_check_event_exists INST_RETIRED.ANY_P", status);
    }
    /* The test is reversed here: any status but STATUS_OK is the wanted answer. */
    if (ORZU_check_event_exists(handle, ORZU_T("INST_RETIRED.ANYY")) == STATUS_OK) {
        return fail("ORZU_check_event_exists INST_RETIRED.ANYY found", 0);
    }
    memset(entries, 0, sizeof entries);
    for (i = 0; i < 2; ++i) {
        size_t n = 0;
        /* Counts by hand because wcslen fits only wchar_t. For "UNC_C_CLOCKTICKS:t=3" n ends at
           20, and 21 units are copied to include the terminator. */
        while (specifications[i][n] != 0) {
            ++n;
        }
        memcpy(entries[i].specification, specifications[i], (n + 1) * sizeof(ORZU_WCHAR));
        /* Starts at a non-zero value, so the later check for 0 shows that the call filled in the
           entry. */
        entries[i].run_info = -1;
    }
    if ((status = ORZU_get_run_info_for_events(handle, 2, entries, &setup)) != STATUS_OK) {
        return fail("ORZU_get_run_info_for_events", status);
    }
    for (i = 0; i < 2; ++i) {
        if (entries[i].run_info != 0) {
            return fail("run information", entries[i].run_info);
        }
    }
    ORZU_close(handle);
    puts("collector: event found, 2 specifications encoded");
    return 0;
}
