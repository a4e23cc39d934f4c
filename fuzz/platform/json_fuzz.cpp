// Feeds arbitrary bytes to the JSON reader as one event file, twice, and
// checks the catalogue that it builds from what it accepts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "model/catalogue.h"

namespace {

using namespace orzu::evdb;

constexpr const char* kPath = "fuzz.json";

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Every problem is one line that names the file and says what was left out.
void check_errors(std::string_view errors) {
    const std::string prefix = std::string("evdb: ") + kPath + ": ";
    while (!errors.empty()) {
        const size_t end = errors.find('\n');
        require(end != std::string_view::npos);
        const std::string_view line = errors.substr(0, end);
        require(line.substr(0, prefix.size()) == prefix);
        require(line.size() >= prefix.size() + 9 && line.substr(line.size() - 9) == "; skipped");
        errors.remove_prefix(end + 1);
    }
}

// The reader's texts are valid UTF-8: each lead byte begins one character,
// of two UTF-16 units from four bytes on.
size_t utf16_units(const char* text) {
    size_t units = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        units += (*p & 0xC0) == 0x80 ? 0 : *p >= 0xF0 ? 2 : 1;
    }
    return units;
}

void check_event_of(const Catalogue& c, Role role, uint32_t index) {
    const Event& e = c.event(index);
    const char* name = c.name(e);
    require(*name != '\0');
    require(e.role == role);
    require(c.find(role, c.listed_name(e)) == &e);
    require(check_event(e) == nullptr);
    const char* tagged = c.tag(e, "EventName");
    require(tagged != nullptr && std::strcmp(tagged, name) == 0);
    const Unit& unit = c.unit_of(e);
    require(unit.role == role);
    if (role == kRoleUncore) {
        const char* unit_tag = c.tag(e, "Unit");
        require(unit_tag != nullptr && unit.name == unit_tag);
    }
    require(utf16_units(c.text(e.help)) <= kHelpCapacity);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Nearly every input has entries that are left out, so the streams that
    // report them go to /dev/null. Descriptor 2 stays open: the fuzzer's own
    // stream and the sanitizers' reports still reach it.
    if (std::FILE* null_stream = std::fopen("/dev/null", "w")) {
        stderr = null_stream;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Catalogue c;
    std::string errors;
    read_json_text(c, kPath, text, errors);
    check_errors(errors);
    const size_t accepted = c.size();
    // Entry by entry, as a big file is read, the text gives the same events
    // and the same messages.
    {
        Catalogue by_entry;
        std::string by_entry_errors;
        read_json_text(by_entry, kPath, text, by_entry_errors, TextReading::kEntryByEntry);
        require(by_entry.size() == accepted && by_entry_errors == errors);
    }
    // A second reading of the same file finds every accepted name taken.
    errors.clear();
    read_json_text(c, kPath, text, errors);
    check_errors(errors);
    require(c.size() == accepted);
    count_counters(c);
    c.finish();
    size_t members = 0;
    for (int r = 0; r < kRoleCount; ++r) {
        const Role role = static_cast<Role>(r);
        for (uint32_t index : c.members(role)) {
            check_event_of(c, role, index);
        }
        members += c.members(role).size();
        require(c.counts(role).general <= 64);
        require(c.counts(role).units <= c.members(role).size());
    }
    require(members == accepted);
    return 0;
}
