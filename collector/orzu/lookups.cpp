// Questions about one named event: does it exist, the value of one of its
// string attributes, its help text and its sample-after value.
#include "drv_event.h"
#include "orzu_internal.h"

namespace orzu {
namespace {

// A DRV_EVENT that lives for one call; the strings a parse allocated in it
// go with it.
struct ScratchEvent {
    DRV_EVENT record{};
    ScratchEvent() = default;
    ScratchEvent(const ScratchEvent&) = delete;
    ScratchEvent& operator=(const ScratchEvent&) = delete;
    ~ScratchEvent() { drv_event_release_strings(&record); }
};

}  // namespace
}  // namespace orzu

using namespace orzu;

extern "C" ORZU_API int ORZU_check_event_exists(void* handle, const ORZU_WCHAR* wc_event_name) {
    char* name = nullptr;
    int status = wcs_to_utf8_malloced(wc_event_name, &name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    MallocPtr<char> name_owner(name);
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);

    // The parse cuts the copy behind the name, so from here on it reads as
    // the bare event name.
    ScratchEvent scratch;
    status = drv_event_parse(&scratch.record, name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }

    // Without a device nobody can know the event: before any set-up, after
    // one that kept no list, or with a list the picker left empty.
    const uint32_t count = device_count(h);
    if (count == 0) {
        return STATUS_INVALID_HANDLE;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const PLATFORM_DEVICE* device = device_at(h, i);
        if (!is_loaded(device)) {
            return STATUS_INVALID_HANDLE;
        }
        auto exists = resolve<DLL_Event_Exists_fn>(device, "DLL_Event_Exists");
        if (exists == nullptr) {
            return STATUS_SYMBOL_NOT_FOUND;
        }
        status = exists(h->plugin_argument, name);
        if (status == STATUS_OK) {
            trace("event name %s, ret_val %d\n", name, STATUS_OK);
            return STATUS_OK;
        }
    }
    return status;
}

extern "C" ORZU_API int ORZU_get_event_attribute_value_string(void* handle, const ORZU_WCHAR* wc_event_name,
                                                              const ORZU_WCHAR* wc_tag_name,
                                                              ORZU_WCHAR* wc_tag_value) {
    trace("<orzu_entry::ORZU_get_event_attribute_value_string> entering\n");
    char* name = nullptr;
    int status = wcs_to_utf8_malloced(wc_event_name, &name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    MallocPtr<char> name_owner(name);
    char* tag = nullptr;
    status = wcs_to_utf8_malloced(wc_tag_name, &tag);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    MallocPtr<char> tag_owner(tag);
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);

    // Unlike the other lookups, a device that cannot answer only gives its
    // status and the walk goes on.
    char* answer = nullptr;
    status = STATUS_OK;
    const uint32_t count = device_count(h);
    for (uint32_t i = 0; i < count; ++i) {
        const PLATFORM_DEVICE* device = device_at(h, i);
        if (!is_loaded(device)) {
            status = STATUS_INVALID_HANDLE;
            continue;
        }
        auto get_tag_value = resolve<DLL_Get_Str_Tag_Value_fn>(device, "DLL_Get_Str_Tag_Value");
        if (get_tag_value == nullptr) {
            status = STATUS_SYMBOL_NOT_FOUND;
            continue;
        }
        status = get_tag_value(h->plugin_argument, name, tag, &answer);
        if (status == STATUS_OK) {
            break;
        }
    }
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }

    // With no device the answer is still null and the conversion refuses it.
    unsigned int capacity = ORZU_TEXT_CAPACITY;
    status = utf8_to_wcs(answer, wc_tag_value, &capacity);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    trace("<orzu_entry::ORZU_get_event_attribute_value_string> exiting with tag value: %s\n", answer);
    return STATUS_OK;
}

extern "C" ORZU_API int ORZU_get_help_info(void* handle, const ORZU_WCHAR* wc_event_name, ORZU_WCHAR* wc_help_info,
                                           unsigned int* help_value) {
    trace("<orzu_entry::orzu_get_help_info> entering\n");
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);
    char* name = nullptr;
    int status = wcs_to_utf8_malloced(wc_event_name, &name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    MallocPtr<char> name_owner(name);
    // The plug-in writes the value and the exit trace reads it.
    if (help_value == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }

    char* answer = nullptr;
    status = STATUS_OK;
    const uint32_t count = device_count(h);
    for (uint32_t i = 0; i < count; ++i) {
        const PLATFORM_DEVICE* device = device_at(h, i);
        if (!is_loaded(device)) {
            return STATUS_INVALID_HANDLE;
        }
        auto get_help = resolve<DLL_Get_Help_Info_fn>(device, "DLL_Get_Help_Info");
        if (get_help == nullptr) {
            return STATUS_SYMBOL_NOT_FOUND;
        }
        status = get_help(h->plugin_argument, name, &answer, help_value);
        if (status == STATUS_OK) {
            break;
        }
    }
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }

    // With no device the answer is still null and the conversion refuses it.
    unsigned int capacity = ORZU_TEXT_CAPACITY;
    status = utf8_to_wcs(answer, wc_help_info, &capacity);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    trace("<orzu_entry::orzu_get_help_info> exiting with %s and %u\n", answer, *help_value);
    return STATUS_OK;
}

extern "C" ORZU_API int ORZU_get_sample_after_value(void* handle, const ORZU_WCHAR* wc_event_name,
                                                    unsigned int* sav) {
    trace("<orzu_entry::orzu_get_sample_after_value> entering\n");
    char* name = nullptr;
    int status = wcs_to_utf8_malloced(wc_event_name, &name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    MallocPtr<char> name_owner(name);
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);
    // The plug-in writes the value and the exit trace reads it.
    if (sav == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }

    // Only the first device is asked; without one there is nobody to ask.
    if (device_count(h) == 0 || !is_loaded(device_at(h, 0))) {
        return STATUS_INVALID_HANDLE;
    }
    auto get_sav = resolve<DLL_Get_Sample_After_Value_fn>(device_at(h, 0), "DLL_Get_Sample_After_Value");
    if (get_sav == nullptr) {
        return STATUS_SYMBOL_NOT_FOUND;
    }
    status = get_sav(h->plugin_argument, name, sav);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    trace("<orzu_entry::orzu_get_sample_after_value> exiting with SAV %u\n", *sav);
    return STATUS_OK;
}
