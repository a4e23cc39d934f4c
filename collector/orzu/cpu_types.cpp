// The two operations answered by processor type number alone: the event
// object name from the processor type table, and the number of
// event-multiplexing groups. Neither asks a plug-in.
#include <algorithm>
#include <iterator>

#include "cpu_type_table.h"
#include "orzu_internal.h"

namespace {

constexpr orzu::FailureSource kFailureSource = orzu::FailureSource::kCpuTypes;

constexpr unsigned int kManyGroups = 15;
constexpr unsigned int kOneGroup = 1;

// Processor types that support kManyGroups groups; every other number,
// used, unused or out of the table's range, supports one.
constexpr unsigned int kManyGroupTypes[] = {
    11, 20, 24, 25, 34, 36, 42, 46, 50, 51, 53, 54, 55, 57, 58, 59, 60, 61,
    62, 63, 64, 65, 66, 67, 68, 69, 70, 74, 76, 77, 78, 79, 81, 85, 86,
};
static_assert(std::size(kManyGroupTypes) == 35, "35 processor types support 15 groups");

unsigned int groups_of(unsigned int cpu_type) {
    const bool many =
        std::find(std::begin(kManyGroupTypes), std::end(kManyGroupTypes), cpu_type) != std::end(kManyGroupTypes);
    return many ? kManyGroups : kOneGroup;
}

}  // namespace

int ORZU_get_processor_event_object_name_using_cpu_type(void* handle, unsigned long long cpu_type,
                                                        ORZU_WCHAR* name_out) {
    if (cpu_type >= orzu::kCpuTypeCount) {
        return STATUS_INVALID_ARGUMENT;
    }
    ORZU_CHECK_HANDLE(handle);

    const char* name = orzu::kCpuTypes[cpu_type].event_object_name;
    unsigned int capacity = ORZU_TEXT_CAPACITY;
    const int status = utf8_to_wcs(name, name_out, &capacity);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    orzu::trace(
        "<orzu_entry::ORZU_get_processor_event_object_name_using_cpu_type> exiting with "
        "strProcessorObjectName=%s\n",
        name);
    return STATUS_OK;
}

int ORZU_get_em_max_groups_number(void* handle, unsigned int cpu_type_flag, unsigned int* groups_out) {
    ORZU_CHECK_HANDLE(handle);
    if (groups_out == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }

    orzu::trace("<ORZU_get_em_max_groups_number> entering with cpu_type_flag:%u\n", cpu_type_flag);
    const unsigned int groups = groups_of(cpu_type_flag);
    *groups_out = groups;
    orzu::trace("<orzu_entry::ORZU_get_em_max_groups_number> exiting with numGroups=%u\n", groups);
    return STATUS_OK;
}
