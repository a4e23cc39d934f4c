// The platform's PMUs, one entry per device, with their counter counts.
#include <cstring>

#include "orzu_internal.h"

namespace {
constexpr orzu::FailureSource kFailureSource = orzu::FailureSource::kPmuList;
}  // namespace

namespace orzu {
namespace {

// A malloc'ed copy of a device's PMU name that the caller releases with
// ORZU_free_pmu_list; a device without a name gets an empty one.
char* copy_pmu_name(const PLATFORM_DEVICE* device) {
    const char* name = device->pmu_name != nullptr ? device->pmu_name : "";
    const size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(std::calloc(length + 1, 1));
    if (copy != nullptr) {
        std::memcpy(copy, name, length);
    }
    return copy;
}

}  // namespace
}  // namespace orzu

using namespace orzu;

extern "C" ORZU_API int ORZU_get_pmu_list(void* handle, A_PMU* list, unsigned int* count) {
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);
    if (count == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    const uint32_t devices = device_count(h);
    if (*count < devices) {
        *count = devices;
        trace("<orzu_entry::ORZU_get_pmu_list> buffer too small. need space for %u devices\n", devices);
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (devices > 0 && list == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }

    for (uint32_t i = 0; i < devices; ++i) {
        const PLATFORM_DEVICE* device = device_at(h, i);
        if (!is_loaded(device)) {
            return STATUS_INVALID_HANDLE;
        }
        A_PMU& entry = list[i];
        entry.name = copy_pmu_name(device);
        if (entry.name == nullptr) {
            return ORZU_FAIL(STATUS_NO_MEMORY);
        }
        auto get_counters = resolve<DLL_Get_Num_Counters_fn>(device, "DLL_Get_Num_Counters");
        if (get_counters == nullptr) {
            return STATUS_SYMBOL_NOT_FOUND;
        }
        // The plug-in's order is first, second, third; the entry keeps the
        // third count before the second.
        get_counters(&entry.general_counters, &entry.fixed_counters, &entry.unit_count);
    }
    return STATUS_OK;
}

// The handle is not used: the names are the caller's alone.
ORZU_API int ORZU_free_pmu_list(void*, A_PMU* list, unsigned int* count) {
    if (list == nullptr || count == nullptr) {
        return STATUS_OK;
    }
    for (unsigned int i = 0; i < *count; ++i) {
        if (list[i].name != nullptr) {
            std::free(list[i].name);
            list[i].name = nullptr;
        }
    }
    return STATUS_OK;
}
