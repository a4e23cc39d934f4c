#include "processors.h"

#include <cctype>
#include <cstdio>
#include <regex>

#include "ascii.h"
#include "text.h"

namespace orzu::tool {
namespace {

bool read_number(std::string_view text, int base, unsigned long long limit, unsigned long long& out) {
    if (text.empty() || text.size() > 16) {
        return false;
    }
    out = 0;
    for (const char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c))                  ? c - '0'
                          : base == 16 && std::isxdigit(static_cast<unsigned char>(c)) ? ascii_lower(c) - 'a' + 10
                                                                                       : -1;
        if (digit < 0) {
            return false;
        }
        out = out * static_cast<unsigned long long>(base) + static_cast<unsigned long long>(digit);
    }
    return out <= limit;
}

// The dashes outside brackets and groups: 2 for VENDOR-FAMILY-MODEL, 3 with a stepping.
size_t top_level_dashes(std::string_view pattern) {
    size_t dashes = 0;
    int depth = 0;
    for (const char c : pattern) {
        // A dash in a range such as "[5-7]" is met at depth 1 and not counted, so
        // "GenuineIntel-6-5[5-7]" gives 2.
        depth += c == '(' || c == '[' ? 1 : c == ')' || c == ']' ? -1 : 0;
        dashes += depth == 0 && c == '-' ? 1 : 0;
    }
    return dashes;
}

// The whole text must match: a pattern ending in model 5 does not take model 55.
bool matches(const std::regex& re, const std::string& text) { return std::regex_match(text, re); }

}  // namespace

bool read_signature(std::string_view text, uint32_t& out, bool& bare) {
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    unsigned long long value = 0;
    if (!read_number(prefixed ? text.substr(2) : text, 16, 0xFFFFFFFFull, value)) {
        return false;
    }
    out = static_cast<uint32_t>(value);
    // Zero stands for this machine, however it is written, so it is not reported as bare.
    bare = !prefixed && value != 0;
    return true;
}

bool signature_of_cpuid(std::string_view text, uint32_t& out) {
    const std::vector<std::string> parts = split(text, '-');
    unsigned long long family = 0, model = 0, stepping = 0;
    if (parts.size() < 3 || parts.size() > 4 || parts[0].empty() || !read_number(parts[1], 10, 0xFF + 0xF, family) ||
        !read_number(parts[2], 16, 0xFF, model) || (parts.size() == 4 && !read_number(parts[3], 16, 0xF, stepping))) {
        return false;
    }
    // Families from 15 on add the extended family to 15; the extended model
    // counts for families 6 and 15 on.
    const bool extended_family = family >= 0xF;
    if (model > 0xF && family != 6 && !extended_family) {
        return false;
    }
    out = static_cast<uint32_t>((extended_family ? (family - 0xF) << 20 | 0xF00 : family << 8) | (model >> 4) << 16 |
                                (model & 0xF) << 4 | stepping);
    return true;
}

std::vector<MapRow> read_mapfile(std::string_view text) {
    std::vector<MapRow> rows;
    for (std::string_view line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::vector<std::string> fields = split(line, ',');
        if (fields.size() < 4 || fields[0] == "Family-model" || fields[3] != "core") {
            continue;
        }
        MapRow row{std::string(fields[0]), std::string(fields[2]), nullptr};
        try {
            row.compiled = std::make_shared<const std::regex>(row.pattern, std::regex::extended | std::regex::nosubs);
        } catch (const std::regex_error&) {
            // Left null: the row selects no cpuid, and later rows are not
            // matched against it.
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> cpuids_of_row(const std::vector<MapRow>& rows, size_t row, size_t limit) {
    std::vector<std::string> found;
    if (row >= rows.size()) {
        return found;
    }
    const std::string& pattern = rows[row].pattern;
    // The vendor and family are written out in each row; the model and
    // stepping are what the patterns vary.
    const std::vector<std::string> parts = split(pattern, '-');
    unsigned long long family = 0;
    if (parts.size() < 3 || !read_number(parts[1], 10, 0xFF + 0xF, family)) {
        return found;
    }
    // Where a pattern up to this row does not compile, which cpuids the
    // earlier rows take is not known, so none is claimed for this one.
    for (size_t i = 0; i <= row; ++i) {
        if (rows[i].compiled == nullptr) {
            return found;
        }
    }
    const std::regex& own = *rows[row].compiled;
    const std::string prefix = std::string(parts[0]) + "-" + std::string(parts[1]) + "-";
    const bool with_stepping = top_level_dashes(pattern) >= 3;
    const unsigned int models = family == 6 || family >= 0xF ? 0x100 : 0x10;
    for (unsigned int model = 0; model < models && found.size() < limit; ++model) {
        for (unsigned int stepping = 0; stepping < (with_stepping ? 0x10u : 1u) && found.size() < limit; ++stepping) {
            char digits[16];
            std::snprintf(digits, sizeof digits, with_stepping ? "%X-%X" : "%X", model, stepping);
            const std::string tail = digits;
            const std::string cpuid = prefix + tail;
            if (!matches(own, cpuid)) {
                continue;
            }
            // A row without a stepping takes every stepping of its models.
            const std::string model_only = prefix + tail.substr(0, tail.find('-'));
            bool taken = false;
            for (size_t i = 0; i < row && !taken; ++i) {
                taken = matches(*rows[i].compiled, cpuid) || matches(*rows[i].compiled, model_only);
            }
            if (!taken) {
                found.push_back(cpuid);
            }
        }
    }
    return found;
}

}  // namespace orzu::tool
