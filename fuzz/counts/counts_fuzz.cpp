// Any text as a counts document: a status or the counts, never a crash, and
// every key found again among the perf spellings of the events it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "counts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orzu::tool::CountsDocument doc;
    std::string error;
    if (!orzu::tool::parse_counts(text, doc, error)) {
        if (error.empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    orzu::tool::EventKeys keys;
    for (const auto& [key, value] : doc.counts) {
        keys.add(key, key);
    }
    for (const auto& [key, value] : doc.counts) {
        if (keys.find(key) == nullptr) {
            std::abort();
        }
    }
    return 0;
}
