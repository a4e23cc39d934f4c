#include "mapfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <tuple>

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

// A CPUID vendor string as patterns spell it: letters and digits only.
bool is_vendor(std::string_view text) {
    return !text.empty() && text.size() <= 16 && std::all_of(text.begin(), text.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) != 0;
    });
}

bool read_digits(std::string_view text, int base, uint32_t limit, uint32_t& out) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    uint64_t value = 0;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        const int digit = std::isdigit(byte) != 0                  ? ch - '0'
                          : base == 16 && std::isxdigit(byte) != 0 ? std::toupper(byte) - 'A' + 10
                                                                   : -1;
        if (digit < 0) {
            return false;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    out = static_cast<uint32_t>(value);
    return value <= limit;
}

// The vendor that a pattern names: its text before the first dash, where
// that is a plain word.
std::string vendor_of_pattern(std::string_view pattern) {
    const std::string_view head = pattern.substr(0, pattern.find('-'));
    return head.size() < pattern.size() && is_vendor(head) ? std::string(head) : std::string{};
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

std::string signature_text(uint32_t signature) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", signature);
    return text;
}

std::string cpuid_text(std::string_view vendor, uint32_t signature, bool with_stepping) {
    char text[32];
    if (with_stepping) {
        std::snprintf(text, sizeof text, "-%u-%X-%X", cpu_family(signature), cpu_model(signature), signature & 0xF);
    } else {
        std::snprintf(text, sizeof text, "-%u-%X", cpu_family(signature), cpu_model(signature));
    }
    return std::string(vendor) + text;
}

bool parse_cpuid(std::string_view text, std::string& vendor, uint32_t& signature) {
    std::vector<std::string_view> parts;
    for (size_t dash = text.find('-'); dash != std::string_view::npos; dash = text.find('-')) {
        parts.push_back(text.substr(0, dash));
        text.remove_prefix(dash + 1);
    }
    parts.push_back(text);
    uint32_t family = 0, model = 0, stepping = 0;
    if (parts.size() < 3 || parts.size() > 4 || !is_vendor(parts[0]) ||
        !read_digits(parts[1], 10, 0xFF + 0xF, family) || !read_digits(parts[2], 16, 0xFF, model) ||
        (parts.size() == 4 && !read_digits(parts[3], 16, 0xF, stepping))) {
        return false;
    }
    // Families from 15 on add the extended family to 15.
    const uint32_t made = (family >= 0xF ? (family - 0xF) << 20 | 0xF00 : family << 8) | (model >> 4) << 16 |
                          (model & 0xF) << 4 | stepping;
    // A model above 15 needs a family whose extended model counts.
    if (cpu_family(made) != family || cpu_model(made) != model) {
        return false;
    }
    vendor = std::string(parts[0]);
    signature = made;
    return true;
}

MapFile MapFile::parse(std::string_view text, std::string& errors) {
    MapFile map;
    bool header = true;
    size_t line_number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line_number;
        if (line.empty() || line.front() == '#') {
            continue;
        }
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
        row.vendor = vendor_of_pattern(row.pattern);
        if (!row.vendor.empty() &&
            std::find(map.vendors_.begin(), map.vendors_.end(), row.vendor) == map.vendors_.end()) {
            map.vendors_.push_back(row.vendor);
        }
        map.rows_.push_back(std::move(row));
    }
    return map;
}

MapFile MapFile::of_rows(std::vector<MapRow> rows, const MapKey* keys, size_t key_count) {
    MapFile map;
    map.keys_ = keys;
    map.key_count_ = key_count;
    for (const MapRow& row : rows) {
        if (!row.vendor.empty() &&
            std::find(map.vendors_.begin(), map.vendors_.end(), row.vendor) == map.vendors_.end()) {
            map.vendors_.push_back(row.vendor);
        }
    }
    map.rows_ = std::move(rows);
    return map;
}

const MapRow* MapFile::keyed_match(uint32_t signature, std::string_view vendor) const {
    const auto named = std::find(vendors_.begin(), vendors_.end(), vendor);
    if (named == vendors_.end()) {
        return nullptr;
    }
    const auto order = [](const MapKey& k) { return std::make_tuple(k.vendor, k.family, k.model, k.stepping); };
    const auto vendor_index = static_cast<uint16_t>(named - vendors_.begin());
    const auto family = static_cast<uint16_t>(cpu_family(signature));
    const auto model = static_cast<uint8_t>(cpu_model(signature));
    const MapKey* end = keys_ + key_count_;
    for (const uint8_t stepping : {static_cast<uint8_t>(signature & 0xF), MapKey::kAnyStepping}) {
        const MapKey want{vendor_index, family, model, stepping, 0};
        const MapKey* key =
            std::lower_bound(keys_, end, want, [&](const MapKey& a, const MapKey& b) { return order(a) < order(b); });
        if (key != end && order(*key) == order(want)) {
            return &rows_[key->row];
        }
    }
    return nullptr;
}

const MapRow* MapFile::first_match(uint32_t signature, std::string_view vendor) const {
    if (keys_ != nullptr) {
        return keyed_match(signature, vendor);
    }
    const std::string full = cpuid_text(vendor, signature, true);
    const std::string short_form = cpuid_text(vendor, signature, false);
    for (const MapRow& row : rows_) {
        const std::string& text = row.with_stepping ? full : short_form;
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

MapMatch MapFile::match(uint32_t signature, std::string_view vendor) const {
    MapMatch found;
    if (!vendor.empty()) {
        found.row = first_match(signature, vendor);
        found.vendor = std::string(vendor);
        if (found.row == nullptr) {
            found.problem = "no row matches " + cpuid_text(vendor, signature, true);
        }
        return found;
    }
    std::string tried;
    std::string matched;
    size_t vendors_matched = 0;
    // Rows that name no vendor (".*") are all a map without vendors has:
    // the signature is matched as no vendor's.
    static const std::vector<std::string> kNoVendor{std::string{}};
    for (const std::string& candidate : vendors_.empty() ? kNoVendor : vendors_) {
        const MapRow* row = first_match(signature, candidate);
        tried += (tried.empty() ? "" : " or ") + cpuid_text(candidate, signature, true);
        if (row != nullptr) {
            matched += (matched.empty() ? "" : ", ") + candidate + " (line " + std::to_string(row->line) + ")";
            ++vendors_matched;
            found.row = row;
            found.vendor = candidate;
        }
    }
    if (vendors_matched > 1) {
        found = MapMatch{};
        found.ambiguous = true;
        found.problem = "rows of " + std::to_string(vendors_matched) + " vendors match signature " +
                        signature_text(signature) + ": " + matched + "; name the vendor with a cpuid string, e.g. " +
                        cpuid_text(vendors_.front(), signature, false);
    } else if (vendors_matched == 0) {
        found.problem = "no row matches signature " + signature_text(signature) + " as " + tried;
    }
    return found;
}

}  // namespace orzu
