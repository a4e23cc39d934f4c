// The events of one PMU in a named set, and the modifiers of one event;
// both follow the two-call buffer protocol.
#include <cstring>

#include "orzu_internal.h"

namespace {
constexpr orzu::FailureSource kFailureSource = orzu::FailureSource::kLists;
}  // namespace

namespace orzu {
namespace {

// The tag of an option value, or null for a value out of range.
const char* option_tag(int option) {
    switch (option) {
        case ORZU_OPTION_ALL: return "ALL";
        case ORZU_OPTION_DEFAULT: return "DEFAULT";
        case ORZU_OPTION_CALIBRATION: return "CALIBRATION";
        default: return nullptr;
    }
}

// Exact match: same length, same bytes, letter case included.
bool has_pmu_name(const PLATFORM_DEVICE* device, const char* pmu_name) {
    return device->pmu_name != nullptr && std::strcmp(device->pmu_name, pmu_name) == 0;
}

}  // namespace
}  // namespace orzu

using namespace orzu;

extern "C" ORZU_API int ORZU_get_events_with_option(void* handle, int option, unsigned int* event_list_bufsize,
                                                    EVENT_LIST_ENTRY* list, const char* pmu_name) {
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);
    if (pmu_name == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    const char* tag = option_tag(option);
    if (tag == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }

    const uint32_t count = device_count(h);
    bool matched = false;
    unsigned int total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PLATFORM_DEVICE* device = device_at(h, i);
        if (!has_pmu_name(device, pmu_name)) {
            continue;
        }
        DLL_Get_Num_Events_With_Option_fn count_events = nullptr;
        int status = device_entry(device, "DLL_Get_Num_Events_With_Option", count_events);
        if (status != STATUS_OK) {
            return status;
        }
        unsigned int device_events = 0;
        status = count_events(h->plugin_argument, tag, &device_events);
        if (status != STATUS_OK) {
            return ORZU_FAIL(status);
        }
        trace("<orzu_entry::orzu_select_events_with_option> tag_name = %s\n", tag);
        matched = true;
        total += device_events;
    }
    if (!matched) {
        return STATUS_NO_MATCHING_PMU;
    }
    if (event_list_bufsize == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    if (*event_list_bufsize < total) {
        *event_list_bufsize = total;
        trace("<orzu_entry::orzu_select_events_with_option> buffer too small. need space for %u events\n", total);
        return STATUS_BUFFER_TOO_SMALL;
    }
    *event_list_bufsize = total;

    MallocPtr<PLUGIN_EVENT_ENTRY> records(
        static_cast<PLUGIN_EVENT_ENTRY*>(std::calloc(total, sizeof(PLUGIN_EVENT_ENTRY))));
    if (total > 0 && records == nullptr) {
        return ORZU_FAIL(STATUS_NO_MEMORY);
    }
    if (list == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }

    // One position for the whole pass, so that each device's records follow
    // those of the devices before it.
    unsigned int position = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PLATFORM_DEVICE* device = device_at(h, i);
        if (!has_pmu_name(device, pmu_name)) {
            continue;
        }
        DLL_Get_Events_With_Option_fn get_events = nullptr;
        int status = device_entry(device, "DLL_Get_Events_With_Option", get_events);
        if (status != STATUS_OK) {
            return status;
        }
        status = get_events(h->plugin_argument, tag, &position, records.get());
        if (status != STATUS_OK) {
            return ORZU_FAIL(status);
        }
    }

    for (unsigned int i = 0; i < total; ++i) {
        PLUGIN_EVENT_ENTRY& record = records.get()[i];
        // A name that fills its field without a NUL must not be read past.
        record.name[sizeof record.name - 1] = '\0';
        unsigned int capacity = ORZU_TEXT_CAPACITY;
        const int status = utf8_to_wcs(record.name, list[i].name, &capacity);
        if (status != STATUS_OK) {
            return ORZU_FAIL(status);
        }
        list[i].value = record.value;
    }
    trace("<orzu_entry::orzu_select_events_with_option> exiting with event_list_bufsize=%u\n", *event_list_bufsize);
    return STATUS_OK;
}

extern "C" ORZU_API int ORZU_get_event_modifiers(void* handle, const ORZU_WCHAR* wc_event_name, unsigned int* count,
                                                 void* buffer) {
    if (wc_event_name == nullptr) {
        trace("<orzu_entry::ORZU_get_event_modifiers> NULL pointer wc_event_name\n");
        return STATUS_INVALID_ARGUMENT;
    }
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);
    int status = ORZU_check_event_exists(handle, wc_event_name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    if (count == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }

    // Unparsed: the plug-in receives the caller's whole text, modifiers included.
    MallocPtr<char> name;
    status = utf8_copy(wc_event_name, name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    trace("<orzu_entry::ORZU_get_event_modifiers> event name = %s\n", name.get());
    // Uncore events have no modifier list.
    if (std::strncmp(name.get(), "UNC", 3) == 0) {
        *count = 0;
        return STATUS_OK;
    }

    // Only the first device is asked; without one there is nobody to ask.
    DLL_Get_Event_Modifier_List_fn get_modifiers = nullptr;
    status = first_device_entry(h, "DLL_Get_Event_Modifier_List", get_modifiers);
    if (status != STATUS_OK) {
        return status;
    }
    unsigned int needed = 0;
    status = get_modifiers(h->plugin_argument, name.get(), &needed, nullptr);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    if (*count < needed) {
        *count = needed;
        trace("<orzu_entry::ORZU_get_event_modifiers> buffer too small. need space for %u modifiers\n", needed);
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (buffer == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    // The fill's result is not examined: the size query already succeeded.
    get_modifiers(h->plugin_argument, name.get(), &needed, buffer);
    trace("<orzu_entry::ORZU_get_event_modifiers> exiting with modifier buffer size=%u\n", *count);
    return STATUS_OK;
}
