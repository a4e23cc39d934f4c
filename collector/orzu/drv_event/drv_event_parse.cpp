// The event specification parser: cuts the name, offers each modifier to the
// filter handler and then to the core handler, and rebuilds the
// specification from the modifiers they keep.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "drv_event.h"
#include "drv_event_internal.h"
#include "keyword_match.h"
#include "orzu.h"

namespace orzu::drv {

AllocFn alloc_fn = std::malloc;
FreeFn free_fn = std::free;

namespace {

constexpr char kNoEventName[] = "Event name not provided\n";

struct FreeDeleter {
    void operator()(char* p) const { free_fn(p); }
};
using OwnedString = std::unique_ptr<char, FreeDeleter>;

// strtok_s over the delimiters: skips delimiters, cuts the token at the next
// one and leaves *context behind it. Null when only delimiters remain.
char* next_token(char** context, size_t* length) {
    char* p = *context;
    while (is_delimiter(*p)) {
        ++p;
    }
    if (*p == '\0') {
        *context = p;
        return nullptr;
    }
    char* token = p;
    p += std::strcspn(p, ORZU_SPECIFICATION_DELIMITERS);  // vectorised in the C library: names are long
    *length = static_cast<size_t>(p - token);
    if (*p != '\0') {
        *p++ = '\0';
    }
    *context = p;
    return token;
}

// The request and response strings that handlers store during one parse.
// A string that a later keyword of the same parse replaces is released;
// whatever the record held on entry may be uninitialised storage and is
// never touched.
class ParseStrings {
public:
    explicit ParseStrings(DRV_EVENT* record)
        : record_(record), entry_request_(record->request), entry_response_(record->response) {}

    // Called after each token with the pointers it saw before the handlers.
    void release_replaced(char* request_before, char* response_before) const {
        if (record_->request != request_before && request_before != entry_request_) {
            free_fn(request_before);
        }
        if (record_->response != response_before && response_before != entry_response_) {
            free_fn(response_before);
        }
    }

    // Releases this parse's strings and puts the entry pointers back.
    int fail_no_memory() const {
        if (record_->request != entry_request_) {
            free_fn(record_->request);
            record_->request = entry_request_;
        }
        if (record_->response != entry_response_) {
            free_fn(record_->response);
            record_->response = entry_response_;
        }
        return STATUS_NO_MEMORY;
    }

private:
    DRV_EVENT* record_;
    char* entry_request_;
    char* entry_response_;
};

// The parse's temporaries: the rebuilt string and the modifiers as written,
// each as large as the specification. Short specifications keep them on the
// stack; longer ones take one heap block.
class Scratch {
public:
    explicit Scratch(size_t rebuilt_size)
        : size_(rebuilt_size),
          heap_(2 * rebuilt_size > sizeof stack_ ? static_cast<char*>(alloc_fn(2 * rebuilt_size)) : nullptr),
          block_(2 * rebuilt_size > sizeof stack_ ? heap_.get() : stack_) {}

    bool allocated() const { return block_ != nullptr; }
    char* rebuilt() const { return block_; }
    char* as_written() const { return block_ + size_; }

private:
    char stack_[kScratchOnStack];
    size_t size_;
    OwnedString heap_;
    char* block_;
};

}  // namespace
}  // namespace orzu::drv

int drv_event_parse(DRV_EVENT* record, char* specification) {
    namespace drv = orzu::drv;
    if (specification == nullptr) {
        return STATUS_NO_EVENT_NAME;
    }
    if (record == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    const size_t rebuilt_size = std::strlen(specification) + 1;
    drv::Scratch scratch(rebuilt_size);
    if (!scratch.allocated()) {
        return STATUS_NO_MEMORY;
    }
    char* const rebuilt = scratch.rebuilt();

    char* context = specification;
    size_t length = 0;
    record->event_name = drv::next_token(&context, &length);
    if (record->event_name == nullptr) {
        std::fputs(drv::kNoEventName, stderr);
        std::fflush(stderr);
        return STATUS_NO_EVENT_NAME;
    }
    std::memcpy(rebuilt, record->event_name, length);
    rebuilt[length] = '\0';
    size_t used = length;

    // Everything behind the name is modifiers and delimiters, so one copy
    // keeps each modifier as written and one pass lower-cases them all
    // before the first reaches a handler; delimiters have no case.
    char* const modifiers = context;
    const size_t modifiers_length = rebuilt_size - 1 - static_cast<size_t>(modifiers - specification);
    char* const as_written = scratch.as_written();
    std::memcpy(as_written, modifiers, modifiers_length);
    for (size_t i = 0; i < modifiers_length; ++i) {
        modifiers[i] = drv::ascii_lower(modifiers[i]);
    }

    const drv::ParseStrings strings(record);
    while (char* token = drv::next_token(&context, &length)) {
        int unhandled = 1;
        int drop = 0;
        char* const request_before = record->request;
        char* const response_before = record->response;
        drv_event_filter_modifier(record, specification, token, &unhandled, &drop, rebuilt, rebuilt_size);
        if (unhandled != 0) {
            drv_event_core_modifier(record, specification, token, &unhandled, &drop);
        } else {
            // The filter handler writes into the buffer only for tokens it
            // recognises.
            used = std::strlen(rebuilt);
        }
        strings.release_replaced(request_before, response_before);
        if (drop == 0 && used + 1 < rebuilt_size) {
            rebuilt[used++] = ':';
            used =
                drv::append_at(rebuilt, rebuilt_size, used, std::string_view(as_written + (token - modifiers), length));
        }
    }

    auto* spec_string = static_cast<char*>(drv::alloc_fn(used + 1));
    if (spec_string == nullptr) {
        return strings.fail_no_memory();
    }
    std::memcpy(spec_string, rebuilt, used + 1);
    record->spec_string = spec_string;
    return STATUS_OK;
}

void drv_event_release_strings(DRV_EVENT* record) {
    if (record == nullptr) {
        return;
    }
    orzu::drv::free_fn(record->spec_string);
    orzu::drv::free_fn(record->request);
    orzu::drv::free_fn(record->response);
    record->spec_string = nullptr;
    record->request = nullptr;
    record->response = nullptr;
}
