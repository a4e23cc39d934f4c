#include "model/layouts.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "evdb_message.h"
#include "file_path.h"
#include "reader/regular_file.h"

namespace orzu::evdb {
namespace {

// A term file holds one short line.
constexpr uint64_t kTermFileLimit = 4096;

// The format of the table's generation that a PMU's control bits come from.
const UnitFormat& table_format(const Generation& g, const std::string& pmu) {
    static const UnitFormat kNone{};
    if (pmu == "cpu_atom") {
        return unit_format(g, "cpu_atom", true);
    }
    return pmu == "cpu" || pmu.rfind("cpu_", 0) == 0 ? unit_format(g, "cpu", true) : kNone;
}

// The terms of one PMU's format folder; false when it has none that a
// field is.
bool read_terms(const std::string& folder, UnitFormat& u, std::string& errors) {
    std::vector<FolderEntry> entries;
    std::error_code ec;
    if (!list_folder(folder, entries, ec)) {
        errors += evdb_message(folder, "cannot be listed: " + ec.message(), outcome::kSkipped);
        return false;
    }
    // In name order, so that a folder read twice gives one format.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    bool any = false;
    for (const FolderEntry& entry : entries) {
        const char* spelt = nullptr;
        const Term term = term_named(entry.name, spelt);
        if (!entry.is_regular || term == kTermCount) {
            continue;  // terms that no event file or modifier sets
        }
        const std::string path = join_path(folder, entry.name);
        std::string text;
        std::string problem;
        Field field;
        if (!read_regular_file(path, kTermFileLimit, text, problem) || !parse_layout(text, field, problem)) {
            errors += evdb_message(path, problem, outcome::kSkipped);
            continue;
        }
        field.name = spelt;
        u.fields[term] = field;
        any = true;
    }
    return any;
}

// The PMUs under `root`, each with its terms at root/PMU/inner.
std::vector<PmuFormat> read_pmus(const Generation& g, const std::string& root, const char* inner, bool served_only,
                                 std::string& errors) {
    std::vector<PmuFormat> formats;
    std::vector<FolderEntry> entries;
    std::error_code ec;
    if (root.empty() || !list_folder(root, entries, ec)) {
        return formats;
    }
    for (const FolderEntry& entry : entries) {
        if (served_only && !serves_pmu(entry.name)) {
            continue;
        }
        const std::string folder =
            *inner == '\0' ? join_path(root, entry.name) : join_path(join_path(root, entry.name), inner);
        // sysfs lists its PMUs as links to their folders.
        std::error_code missing;
        if (!std::filesystem::is_directory(native_path(folder), missing)) {
            continue;
        }
        PmuFormat f;
        f.pmu = entry.name;
        if (read_terms(folder, f.format, errors)) {
            f.format.id = "read";
            finish_format(f.format, table_format(g, f.pmu));
            formats.push_back(std::move(f));
        }
    }
    return formats;
}

}  // namespace

const char* default_sysfs_devices() {
#if defined(__linux__)
    return "/sys/bus/event_source/devices";
#else
    return "";
#endif
}

const Generation& with_folder_layouts(const Generation& g, const std::string& folder, std::string& errors) {
    return with_formats(g, read_pmus(g, join_path(folder, "format"), "", false, errors));
}

const Generation& with_sysfs_layouts(const Generation& g, const std::string& devices, std::string& errors) {
    return with_formats(g, read_pmus(g, devices, "format", true, errors));
}

const Generation& folder_generation(const std::string& folder, std::string& errors) {
    std::error_code ec;
    const std::string name = native_path(folder).filename().u8string();
    return with_folder_layouts(generation_of(name), folder, errors);
}

}  // namespace orzu::evdb
