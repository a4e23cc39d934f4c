// Feeds arbitrary bytes to the specification parser, once into zero-filled
// and once into patterned storage, and checks what it leaves behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drv_event.h"
#include "orzu.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool within(const char* p, const char* begin, size_t size) { return p >= begin && p < begin + size; }

void parse_into(uint8_t fill, const uint8_t* data, size_t size) {
    std::vector<char> input(data, data + size);
    input.push_back('\0');
    const size_t length = std::strlen(input.data());
    const std::vector<char> original = input;

    DRV_EVENT initial;
    std::memset(&initial, fill, sizeof initial);
    DRV_EVENT record = initial;
    const int status = drv_event_parse(&record, input.data());

    // Nothing past the specification's own NUL is touched.
    require(std::memcmp(input.data() + length, original.data() + length, input.size() - length) == 0);
    if (status == STATUS_OK) {
        require(within(record.event_name, input.data(), length));
        require(record.spec_string != initial.spec_string);
        const size_t rebuilt = std::strlen(record.spec_string);
        require(rebuilt <= length);
        require(std::strncmp(record.spec_string, record.event_name, std::strlen(record.event_name)) == 0);
    } else {
        require(status == STATUS_NO_EVENT_NAME);
        require(record.event_name == nullptr);
        require(record.spec_string == initial.spec_string);
    }
    for (char* DRV_EVENT::*field : {&DRV_EVENT::request, &DRV_EVENT::response}) {
        if (record.*field != initial.*field) {
            require(std::strlen(record.*field) < length);
            std::free(record.*field);
        }
    }
    if (status == STATUS_OK) {
        std::free(record.spec_string);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Warnings for malformed modifiers are expected on nearly every input, so
    // the parser's stream goes to /dev/null. Descriptor 2 stays open: the
    // fuzzer's own stream and the sanitizers' reports still reach it.
    if (std::FILE* null_stream = std::fopen("/dev/null", "w")) {
        stderr = null_stream;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    parse_into(0x00, data, size);
    parse_into(0xA5, data, size);
    return 0;
}
