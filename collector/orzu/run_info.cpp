// Register set-up: event specifications translated into DRV_EVENT records
// for the first device's plug-in, whose run information goes back to the
// caller.
#include <cstdint>
#include <cstring>

#include "drv_event.h"
#include "orzu_internal.h"

namespace {
constexpr orzu::FailureSource kFailureSource = orzu::FailureSource::kRunInfo;
}  // namespace

namespace orzu {
namespace {

constexpr size_t kSpecificationLength = sizeof(EVENT_RUN_ENTRY::specification) / sizeof(ORZU_WCHAR);

// The record array with the UTF-8 copy of each specification, which its
// record's event_name points into, in one block: the records first, then
// the pointers to the copies. Everything is released once the plug-in has
// returned.
class RecordArray {
public:
    // calloc checks count * size for overflow itself, so a count too large
    // for memory comes back as a failed allocation, never as a short block.
    explicit RecordArray(unsigned int count)
        : records_(static_cast<DRV_EVENT*>(std::calloc(count, kSlotBytes))),
          copies_(records_ != nullptr ? reinterpret_cast<char**>(records_ + count) : nullptr),
          count_(count) {}
    RecordArray(const RecordArray&) = delete;
    RecordArray& operator=(const RecordArray&) = delete;
    ~RecordArray() {
        if (allocated()) {
            for (unsigned int i = 0; i < count_; ++i) {
                drv_event_release_strings(&records_[i]);
                std::free(copies_[i]);
            }
        }
        std::free(records_);
    }

    bool allocated() const { return records_ != nullptr; }
    DRV_EVENT* records() const { return records_; }

    // Translates the specification of entry i into record i. Yields the
    // conversion's or the parser's status; a field without a NUL is text
    // that cannot be converted.
    int translate(unsigned int i, const EVENT_RUN_ENTRY& entry) {
        records_[i].run_info = -1;
        if (!terminated(entry)) {
            return VEXLOR_STATUS_BAD_ENCODING;
        }
        const int status = wcs_to_utf8_malloced(entry.specification, &copies_[i]);
        if (status != STATUS_OK) {
            return status;
        }
        return drv_event_parse(&records_[i], copies_[i]);
    }

private:
    // The record and its copy's pointer; the pointers stay aligned behind
    // the records, as a record's size is a multiple of a pointer's.
    static constexpr size_t kSlotBytes = sizeof(DRV_EVENT) + sizeof(char*);
    static_assert(sizeof(DRV_EVENT) % alignof(char*) == 0,
                  "DRV_EVENT (orzu_plugin.h) must stay a multiple of a pointer's size for the copies' pointers");

    // Four units a step: a word holds a NUL unit if one of its 16-bit lanes
    // borrows when one is subtracted from each and had its top bit clear.
    static bool terminated(const EVENT_RUN_ENTRY& entry) {
        constexpr uint64_t kOnes = 0x0001000100010001u;
        constexpr uint64_t kTops = 0x8000800080008000u;
        constexpr size_t kPerWord = sizeof(uint64_t) / sizeof(ORZU_WCHAR);
        size_t i = 0;
        for (; i + kPerWord <= kSpecificationLength; i += kPerWord) {
            uint64_t word;
            std::memcpy(&word, entry.specification + i, sizeof word);
            if (((word - kOnes) & ~word & kTops) != 0) {
                return true;
            }
        }
        for (; i < kSpecificationLength; ++i) {
            if (entry.specification[i] == 0) {
                return true;
            }
        }
        return false;
    }

    DRV_EVENT* records_;
    char** copies_;
    unsigned int count_;
};

}  // namespace
}  // namespace orzu

using namespace orzu;

extern "C" ORZU_API int ORZU_get_run_info_for_events(void* handle, unsigned int count, EVENT_RUN_ENTRY* entries,
                                                     int* setup_out) {
    trace("<orzu_entry::orzu_get_run_info_for_events> entering with number of events=%u\n", count);
    if (count == 0) {
        if (setup_out != nullptr) {
            *setup_out = 0;
        }
        return STATUS_OK;
    }
    ORZU_CHECK_HANDLE(handle);
    const Handle* h = as_handle(handle);
    if (entries == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }

    // An array that is not complete is abandoned: the plug-in still gets
    // the call, with null, and the caller gets the status that abandoned it.
    RecordArray array(count);
    int abandoned_by = array.allocated() ? STATUS_OK : STATUS_NO_MEMORY;
    for (unsigned int i = 0; abandoned_by == STATUS_OK && i < count; ++i) {
        abandoned_by = array.translate(i, entries[i]);
    }
    const bool complete = abandoned_by == STATUS_OK;

    // Only the first device is asked; without one there is nobody to ask.
    DLL_Set_Up_Registers_ORZU_fn set_up = nullptr;
    const int reachable = first_device_entry(h, "DLL_Set_Up_Registers_ORZU", set_up);
    if (reachable != STATUS_OK) {
        return reachable;
    }
    set_up(2, h->plugin_argument, complete ? array.records() : nullptr, count, setup_out);
    trace("<orzu_entry::orzu_get_run_info_for_events> size of events = %d\n", static_cast<int>(count));
    if (complete) {
        for (unsigned int i = 0; i < count; ++i) {
            entries[i].run_info = array.records()[i].run_info;
        }
    }
    return abandoned_by;
}
