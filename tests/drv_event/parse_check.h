// Helpers of the drv_event tests: a checker that compares a parsed record,
// byte for byte, with the record expected from the same initial storage.
#ifndef ORZU_TESTS_DRV_EVENT_PARSE_CHECK_H
#define ORZU_TESTS_DRV_EVENT_PARSE_CHECK_H

#include <cstdint>
#include <string>
#include <string_view>

#include "orzu_plugin.h"

namespace drv_test {

// Initial storage: zero-filled like the register set-up's array (run_info
// -1), or a fixed non-zero pattern like the lookups' scratch record.
enum class Storage { kSetUp, kScratch };

constexpr uint8_t kPatternByte = 0xA5;
constexpr uint32_t kPattern32 = 0xA5A5A5A5u;
constexpr uint64_t kPattern64 = 0xA5A5A5A5A5A5A5A5ull;

DRV_EVENT initial_record(Storage storage);

// The fields a case changes, applied to a copy of the initial storage.
using Fields = void (*)(DRV_EVENT&);
#define FIELDS(...) [](DRV_EVENT& r) { __VA_ARGS__; }

constexpr long kNameNull = -1;       // event_name written null
constexpr long kNameUntouched = -2;  // event_name keeps the initial storage

struct Expected {
    int status;
    long name_at;             // offset of event_name in the input, or one of the two below
    Fields fields;            // null: no field besides the pointers changes
    const char* spec_string;  // null: not written
    const char* request;      // null: unchanged
    const char* response;     // null: unchanged
    std::string_view err;     // the exact standard-error text
};

// Parses a writable copy of `spec` into `storage`, checks status, every
// byte of the record, the strings and the standard-error text, releases the
// strings that the parse allocated and returns the input buffer afterwards
// (all of its bytes, without the final NUL).
std::string check_parse(std::string_view spec, Storage storage, const Expected& expected);

// Releases, through the module's release function, the string fields of
// `record` that differ from `initial`, and puts the initial pointers back.
void release_changed_strings(DRV_EVENT* record, const DRV_EVENT& initial);

}  // namespace drv_test

#endif  // ORZU_TESTS_DRV_EVENT_PARSE_CHECK_H
