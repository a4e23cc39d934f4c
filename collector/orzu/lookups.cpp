// Questions about one named event: does it exist, the value of one of its
// string attributes, its help text and its sample-after value.
#include <cstring>

#include "drv_event.h"
#include "orzu_internal.h"

namespace {
constexpr orzu::FailureSource kFailureSource = orzu::FailureSource::kLookups;
}  // namespace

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

// Whether a specification is an event name alone, which the parser leaves
// as it is: not empty, and without a delimiter.
bool is_bare_name(const char* specification) {
    return *specification != '\0' && specification[std::strcspn(specification, ORZU_SPECIFICATION_DELIMITERS)] == '\0';
}

}  // namespace
}  // namespace orzu

using namespace orzu;

extern "C" ORZU_API int ORZU_check_event_exists(void* handle, const ORZU_WCHAR* wc_event_name) {
    MallocPtr<char> name;
    int status = utf8_copy(wc_event_name, name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);

    // The parse cuts the copy behind the name, so from here on it reads as
    // the bare event name. A bare name it would leave as it is, with
    // nothing to warn about, so it is not parsed.
    if (!is_bare_name(name.get())) {
        ScratchEvent scratch;
        status = drv_event_parse(&scratch.record, name.get());
        if (status != STATUS_OK) {
            return ORZU_FAIL(status);
        }
    }

    // Without a device nobody can know the event: before any set-up, after
    // one that kept no list, or with a list the picker left empty.
    if (device_count(h) == 0) {
        return STATUS_INVALID_HANDLE;
    }
    const WalkResult found = ask_devices_in_turn<DLL_Event_Exists_fn>(
        h, "DLL_Event_Exists", Unaskable::kEndsTheWalk,
        [&](DLL_Event_Exists_fn exists) { return exists(h->plugin_argument, name.get()); });
    if (found.status == STATUS_OK) {
        trace("event name %s, ret_val %d\n", name.get(), STATUS_OK);
    }
    return found.status;
}

extern "C" ORZU_API int ORZU_get_event_attribute_value_string(void* handle, const ORZU_WCHAR* wc_event_name,
                                                              const ORZU_WCHAR* wc_tag_name, ORZU_WCHAR* wc_tag_value) {
    trace("<orzu_entry::ORZU_get_event_attribute_value_string> entering\n");
    MallocPtr<char> name;
    int status = utf8_copy(wc_event_name, name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    MallocPtr<char> tag;
    status = utf8_copy(wc_tag_name, tag);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);

    // Unlike the other lookups, a device that cannot answer only gives its
    // status and the walk goes on.
    char* answer = nullptr;
    status = ask_devices_in_turn<DLL_Get_Str_Tag_Value_fn>(h, "DLL_Get_Str_Tag_Value", Unaskable::kIsPassedOver,
                                                           [&](DLL_Get_Str_Tag_Value_fn get_tag_value) {
                                                               return get_tag_value(h->plugin_argument, name.get(),
                                                                                    tag.get(), &answer);
                                                           })
                 .status;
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
    MallocPtr<char> name;
    int status = utf8_copy(wc_event_name, name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    // The plug-in writes the value and the exit trace reads it.
    if (help_value == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }

    char* answer = nullptr;
    const WalkResult help = ask_devices_in_turn<DLL_Get_Help_Info_fn>(
        h, "DLL_Get_Help_Info", Unaskable::kEndsTheWalk,
        [&](DLL_Get_Help_Info_fn get_help) { return get_help(h->plugin_argument, name.get(), &answer, help_value); });
    if (help.status != STATUS_OK) {
        return help.asked ? ORZU_FAIL(help.status) : help.status;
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

extern "C" ORZU_API int ORZU_get_sample_after_value(void* handle, const ORZU_WCHAR* wc_event_name, unsigned int* sav) {
    trace("<orzu_entry::orzu_get_sample_after_value> entering\n");
    MallocPtr<char> name;
    int status = utf8_copy(wc_event_name, name);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);
    // The plug-in writes the value and the exit trace reads it.
    if (sav == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }

    // Only the first device is asked; without one there is nobody to ask.
    DLL_Get_Sample_After_Value_fn get_sav = nullptr;
    status = first_device_entry(h, "DLL_Get_Sample_After_Value", get_sav);
    if (status != STATUS_OK) {
        return status;
    }
    status = get_sav(h->plugin_argument, name.get(), sav);
    if (status != STATUS_OK) {
        return ORZU_FAIL(status);
    }
    trace("<orzu_entry::orzu_get_sample_after_value> exiting with SAV %u\n", *sav);
    return STATUS_OK;
}
