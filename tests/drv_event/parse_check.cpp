/*
 * Runs drv_event_parse on a record whose starting bytes are known and compares the outcome with an
 * expected record built from those same bytes. check_parse hands the parser a writable copy of the
 * specification, then applies the case's field changes to a second copy of the initial record. The
 * three string fields are checked by content and their pointers copied into the expected record,
 * so a single memcmp covers everything else. The strings are released last, once the comparisons
 * have read them.
 */
#include "parse_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drv_event.h"
#include "drv_event_internal.h"
#include "orzu.h"
#include "stderr_capture.h"

namespace drv_test {

DRV_EVENT initial_record(Storage storage) {
    DRV_EVENT record;
    if (storage == Storage::kSetUp) {
        std::memset(&record, 0, sizeof record);
        record.run_info = -1;
    } else {
        std::memset(&record, kPatternByte, sizeof record);
    }
    return record;
}

void release_changed_strings(DRV_EVENT* record, const DRV_EVENT& initial) {
    for (char* DRV_EVENT::*field : {&DRV_EVENT::spec_string, &DRV_EVENT::request, &DRV_EVENT::response}) {
        // A field the parser left alone still holds its initial pointer, which in scratch storage
        // is pattern bytes and must not reach free_fn.
        if (record->*field != initial.*field) {
            orzu::drv::free_fn(record->*field);
            record->*field = initial.*field;
        }
    }
}

namespace {

// Byte ranges in which two records differ, as "a..b" lists.
std::string differing_bytes(const DRV_EVENT& a, const DRV_EVENT& b) {
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    std::string out;
    for (size_t i = 0; i < sizeof(DRV_EVENT); ++i) {
        if (pa[i] == pb[i]) {
            continue;
        }
        size_t j = i;
        // Extends the run to its last differing byte: differences at 4, 5 and 6 give " 4..6", a
        // lone one at 9 gives " 9..9".
        while (j + 1 < sizeof(DRV_EVENT) && pa[j + 1] != pb[j + 1]) {
            ++j;
        }
        out += " " + std::to_string(i) + ".." + std::to_string(j);
        i = j;
    }
    return out;
}

// Checks that `field` holds a new string equal to `text`, or is unchanged.
void check_string(const char* name, char* actual, char* initial, const char* text) {
    SCOPED_TRACE(name);
    if (text == nullptr) {
        EXPECT_EQ(actual, initial) << "changed";
        return;
    }
    // A failed ASSERT returns from this helper only, so check_parse still compares the record and
    // releases the strings.
    ASSERT_NE(actual, initial) << "not written";
    ASSERT_NE(actual, nullptr);
    EXPECT_STREQ(actual, text);
}

}  // namespace

std::string check_parse(std::string_view spec, Storage storage, const Expected& expected) {
    // event_name may point into this buffer, so it has to outlive the comparisons.
    std::vector<char> input(spec.begin(), spec.end());
    input.push_back('\0');
    const DRV_EVENT initial = initial_record(storage);
    DRV_EVENT actual = initial;

    int status;
    std::string err;
    {
        StderrCapture capture;
        status = drv_event_parse(&actual, input.data());
        err = capture.text();
    }
    EXPECT_EQ(status, expected.status);
    EXPECT_EQ(err, expected.err);

    DRV_EVENT want = initial;
    if (expected.fields != nullptr) {
        expected.fields(want);
    }
    if (expected.name_at != kNameUntouched) {
        want.event_name = expected.name_at == kNameNull ? nullptr : input.data() + expected.name_at;
    }
    check_string("spec_string", actual.spec_string, initial.spec_string, expected.spec_string);
    check_string("request", actual.request, initial.request, expected.request);
    check_string("response", actual.response, initial.response, expected.response);
    want.spec_string = actual.spec_string;
    want.request = actual.request;
    want.response = actual.response;
    EXPECT_EQ(std::memcmp(&actual, &want, sizeof actual), 0)
        << "record bytes differ at" << differing_bytes(actual, want);

    release_changed_strings(&actual, initial);
    // Built with an explicit length because the cuts leave NUL bytes inside the text.
    return std::string(input.data(), spec.size());
}

}  // namespace drv_test
