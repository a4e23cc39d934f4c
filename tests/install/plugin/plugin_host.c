/*
 * A collector run against an installed tree whose picker has been replaced
 * by the plug-in of plugin.c: it sets up the platform with six counters and
 * the plug-in argument ARG_EVENT, and checks the plug-in's answers. Exit
 * status 0 when all of them came back.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orzu.h"

static int fail(const char* what, int status) {
    printf("plugin host: %s: status %d\n", what, status);
    return 1;
}

int main(void) {
    PLATFORM_ENVIRONMENT environment = {0};
    A_PMU pmu;
    unsigned int count = 1;
    void* handle = NULL;
    int status;

    environment.gp_counters = 6;
    if ((status = ORZU_open(&handle)) != STATUS_OK) {
        return fail("ORZU_open", status);
    }
    if ((status = ORZU_set_platform_environment(handle, &environment, ORZU_T("ARG_EVENT"))) != STATUS_OK) {
        return fail("ORZU_set_platform_environment", status);
    }
    if ((status = ORZU_check_event_exists(handle, ORZU_T("TOY_EVENT"))) != STATUS_OK) {
        return fail("ORZU_check_event_exists TOY_EVENT", status);
    }
    if ((status = ORZU_check_event_exists(handle, ORZU_T("ARG_EVENT"))) != STATUS_OK) {
        return fail("ORZU_check_event_exists ARG_EVENT", status);
    }
    if (ORZU_check_event_exists(handle, ORZU_T("OTHER_EVENT")) == STATUS_OK) {
        return fail("ORZU_check_event_exists OTHER_EVENT found", 0);
    }
    memset(&pmu, 0, sizeof pmu);
    if ((status = ORZU_get_pmu_list(handle, &pmu, &count)) != STATUS_OK) {
        return fail("ORZU_get_pmu_list", status);
    }
    if (pmu.name == NULL || strcmp(pmu.name, "cpu") != 0 || pmu.general_counters != 6) {
        free(pmu.name);
        return fail("ORZU_get_pmu_list: not the plug-in's cpu with 6 counters", 0);
    }
    free(pmu.name);
    if ((status = ORZU_close(handle)) != STATUS_OK) {
        return fail("ORZU_close", status);
    }
    printf("plugin host: the plug-in answered\n");
    return 0;
}
