/*
 * Turns a CPUID leaf-1 signature into a text such as "GenuineIntel-6-8F-8" and finds the first row
 * of a CSV map whose pattern accepts it. Parsing splits the text into lines and cells, keeps the
 * usable core rows in file order and appends a message for a malformed row or a refused pattern.
 * Matching later walks those rows, compiling a pattern only when it is first needed and keeping
 * the result in the row.
 */
#include "mapfile.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "evdb_message.h"

namespace orzu {
namespace {

// What a message about a line of the map names.
std::string map_line(size_t line_number) { return "mapfile.csv line " + std::to_string(line_number); }

// In bytes; also how much of a refused pattern its message quotes.
constexpr size_t kMaxPattern = 128;

// A carriage return goes only from the end, so CRLF lines parse like LF ones.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// The cells are views into `line`. Quotes have no meaning, and empty cells are kept: "a,,b" gives
// three, an empty line one.
std::vector<std::string_view> columns(std::string_view line) {
    std::vector<std::string_view> out;
    while (true) {
        const size_t comma = line.find(',');
        out.push_back(trimmed(line.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return out;
        }
        line.remove_prefix(comma + 1);
    }
}

}  // namespace

uint32_t cpu_family(uint32_t signature) {
    uint32_t family = (signature >> 8) & 0xF;
    // The extended family counts only when the base field is full: 0x00A20F10 gives 15 + 10 = 25.
    if (family == 0xF) {
        family += (signature >> 20) & 0xFF;
    }
    return family;
}

uint32_t cpu_model(uint32_t signature) {
    uint32_t model = (signature >> 4) & 0xF;
    // The extended model becomes the high hex digit: 0x000806F8 gives 0xF + 0x80 = 0x8F.
    if (cpu_family(signature) >= 6) {
        model += ((signature >> 16) & 0xF) << 4;
    }
    return model;
}

// A signature carries no vendor, so the family decides; the cases are decimal.
const char* vendor_of(uint32_t signature) {
    switch (cpu_family(signature)) {
        case 5:
        case 6:
        case 15:
        case 19: return "GenuineIntel";
        default: return "AuthenticAMD";
    }
}

// Family is decimal, model and stepping are unpadded uppercase hex, since patterns compare text.
// The longest result, "AuthenticAMD-270-FF-F", fits the buffer.
std::string cpuid_text(uint32_t signature, bool with_stepping) {
    char text[64];
    if (with_stepping) {
        std::snprintf(text, sizeof text, "%s-%u-%X-%X", vendor_of(signature), cpu_family(signature),
                      cpu_model(signature), signature & 0xF);
    } else {
        std::snprintf(text, sizeof text, "%s-%u-%X", vendor_of(signature), cpu_family(signature), cpu_model(signature));
    }
    return text;
}

MapFile MapFile::parse(std::string_view text, std::string& errors) {
    MapFile map;
    bool header = true;
    size_t line_number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Without the npos test, end + 1 would wrap to 0 and the last line would repeat forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line_number;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Only the first line that is neither blank nor a comment can be the header; if it isn't
        // one, it is read as a row.
        if (header) {
            header = false;
            if (line.substr(0, 12) == "Family-model") {
                continue;
            }
        }
        const auto cells = columns(line);
        if (cells.size() < 3 || cells[0].empty() || cells[2].empty()) {
            errors += evdb_message(map_line(line_number), "not a row", outcome::kSkipped);
            continue;
        }
        MapRow row;
        row.line = line_number;
        row.pattern = std::string(cells[0]);
        row.folder = std::string(cells[2]);
        // Three-column rows count as core; a fourth cell that is present but empty does not.
        row.type = cells.size() > 3 ? std::string(cells[3]) : "core";
        if (row.type != "core") {
            continue;
        }
        // Perf's patterns are short alternations and classes; a long one or
        // a counted repetition could make the expression's automaton huge.
        if (row.pattern.size() > kMaxPattern || row.pattern.find('{') != std::string::npos) {
            errors += evdb_message(map_line(line_number), "pattern not taken " + row.pattern.substr(0, kMaxPattern),
                                   outcome::kSkipped);
            continue;
        }
        std::string problem;
        if (!Pattern::check(row.pattern, problem, row.start)) {
            errors += evdb_message(map_line(line_number), "bad pattern " + row.pattern + " (" + problem + ")",
                                   outcome::kSkipped);
            continue;
        }
        // Vendor, family, model and stepping: three dashes.
        row.with_stepping = std::count(row.pattern.begin(), row.pattern.end(), '-') == 3;
        map.rows_.push_back(std::move(row));
    }
    return map;
}

// File order decides between overlapping patterns. The result points into this map, or is null
// when no row matches.
const MapRow* MapFile::match(uint32_t signature) const {
    const std::string full = cpuid_text(signature, true);
    const std::string short_form = cpuid_text(signature, false);
    for (const MapRow& row : rows_) {
        const std::string& text = row.with_stepping ? full : short_form;
        // Rows ruled out by their start never pay for compilation.
        if (!row.start.may_match(text)) {
            continue;
        }
        if (row.compiled == nullptr) {
            std::string problem;
            std::optional<Pattern> compiled = Pattern::compile(row.pattern, problem);
            if (!compiled) {
                continue;  // parse() checked it: not reached
            }
            row.compiled = std::make_shared<const Pattern>(std::move(*compiled));
        }
        if (row.compiled->matches(text)) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace orzu
