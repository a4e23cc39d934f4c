#include "model/layouts.h"

#include "model/generation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "evdb_message.h"
#include "file_path.h"
#include "reader/regular_file.h"

namespace orzu::evdb {

namespace {

uint64_t mixed(uint64_t hash, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        hash = (hash ^ ((value >> (8 * i)) & 0xFF)) * 0x100000001B3u;
    }
    return hash;
}

uint64_t mixed(uint64_t hash, std::string_view text) {
    for (const char ch : text) {
        hash = (hash ^ static_cast<unsigned char>(ch)) * 0x100000001B3u;
    }
    return mixed(hash, text.size());
}

uint64_t mixed(uint64_t hash, const UnitFormat& u) {
    for (int t = 0; t < kTermCount; ++t) {
        const Field& f = u.fields[t];
        hash = mixed(hash, f.name != nullptr ? std::string_view(f.name) : std::string_view{});
        hash = mixed(hash, uint64_t{f.control} | uint64_t{f.width} << 8 | uint64_t{f.pieces} << 16);
        for (uint8_t i = 0; i < f.pieces; ++i) {
            hash = mixed(hash,
                         uint64_t{f.piece[i].word} | uint64_t{f.piece[i].low} << 8 | uint64_t{f.piece[i].width} << 16);
        }
    }
    return hash;
}

uint64_t mixed(uint64_t hash, const std::vector<PmuFormat>& formats) {
    for (const PmuFormat& f : formats) {
        hash = mixed(mixed(hash, f.pmu), f.format);
    }
    return mixed(hash, formats.size());
}

// A generation with layouts read, kept for the life of the process as
// catalogues point to it: one per table generation and content.
struct Layered {
    std::string name;
    std::vector<PmuFormat> formats;
    Generation generation;
};

}  // namespace

bool parse_layout(std::string_view text, Field& out, std::string& problem) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    if (text.size() > 256) {
        problem = "longer than a layout";
        return false;
    }
    const std::string copy(text);
    Field f;
    if (const char* wrong = layout_text::read_layout(copy.c_str(), f)) {
        problem = "\"" + copy + "\" " + wrong;
        return false;
    }
    out.control = false;
    out.width = f.width;
    out.pieces = f.pieces;
    std::copy(std::begin(f.piece), std::end(f.piece), std::begin(out.piece));
    return true;
}

void finish_format(UnitFormat& u, const UnitFormat& like) {
    for (int t = kTermUsr; t <= kTermEn; ++t) {
        u.fields[t] = like.fields[t];
    }
    bool uses[kConfigWords] = {};
    for (int t = 0; t < kTermCount; ++t) {
        for (uint8_t i = 0; i < u.fields[t].pieces; ++i) {
            uses[u.fields[t].piece[i].word] = true;
        }
    }
    // The raw words, where the driver reads them.
    constexpr std::pair<Term, const char*> kRawWords[] = {{kTermConfig1, "config1"}, {kTermConfig2, "config2"}};
    for (const auto& [term, name] : kRawWords) {
        const uint8_t word = term == kTermConfig1 ? 1 : 2;
        if (uses[word]) {
            Field& f = u.fields[term];
            f = Field{};
            f.name = name;
            f.width = 64;
            f.pieces = 1;
            f.piece[0] = Piece{word, 0, 64};
        }
    }
}

const Generation& with_formats(const Generation& g, std::vector<PmuFormat> formats) {
    if (formats.empty()) {
        return g;
    }
    const Generation& table = g.base != nullptr ? *g.base : g;
    // Earlier layers stay for the PMUs that these leave alone.
    for (size_t i = 0; i < g.read_count; ++i) {
        const bool replaced =
            std::any_of(formats.begin(), formats.end(), [&](const PmuFormat& f) { return f.pmu == g.read[i].pmu; });
        if (!replaced) {
            formats.push_back(g.read[i]);
        }
    }
    std::sort(formats.begin(), formats.end(), [](const PmuFormat& a, const PmuFormat& b) { return a.pmu < b.pmu; });
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "+%08x",
                  static_cast<unsigned>(mixed(0xCBF29CE484222325u, formats) & 0xFFFFFFFFu));
    const std::string name = std::string(table.name) + suffix;
    static std::mutex mutex;
    static auto* kept = new std::vector<std::unique_ptr<Layered>>;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& layered : *kept) {
        if (layered->name == name && layered->generation.base == &table) {
            return layered->generation;
        }
    }
    auto made = std::make_unique<Layered>();
    made->name = name;
    made->formats = std::move(formats);
    made->generation = table;
    made->generation.name = made->name.c_str();
    made->generation.read = made->formats.data();
    made->generation.read_count = made->formats.size();
    made->generation.base = &table;
    kept->push_back(std::move(made));
    return kept->back()->generation;
}

uint64_t fingerprint(const Generation& g) {
    uint64_t hash = 0xCBF29CE484222325u;
    hash = mixed(mixed(mixed(hash, *g.core), *g.atom), *g.uncore);
    for (size_t i = 0; i < g.unit_count; ++i) {
        hash = mixed(mixed(hash, g.units[i].unit), *g.units[i].format);
    }
    for (size_t i = 0; i < g.read_count; ++i) {
        hash = mixed(mixed(hash, g.read[i].pmu), g.read[i].format);
    }
    return hash;
}

namespace {

// A term file holds one short line.
constexpr uint64_t kTermFileLimit = 4096;

// A PMU's name without the box number that sysfs gives it: uncore_cha_0 is
// uncore_cha.
std::string_view unit_pmu(std::string_view pmu) {
    const size_t cut = pmu.find_last_not_of("0123456789");
    return cut != std::string_view::npos && cut + 1 < pmu.size() && pmu[cut] == '_' ? pmu.substr(0, cut) : pmu;
}

// The table's format of a PMU: the core type's, or the unit's that perf
// names so, else the generation's uncore default.
const UnitFormat& table_format(const Generation& g, const std::string& pmu) {
    if (is_core_unit(pmu)) {
        return unit_format(g, pmu == "cpu" || pmu == "cpu_core" ? "" : pmu, true);
    }
    const std::string_view unit = unit_pmu(pmu);
    for (size_t i = 0; i < g.unit_count; ++i) {
        if (pmu_name(g.units[i].unit, false, false) == unit) {
            return *g.units[i].format;
        }
    }
    return *g.uncore;
}

// Whether a kernel's format places every term of the table's as it does:
// then the table stands, and images made with it stay current.
bool agrees(const UnitFormat& kernel, const UnitFormat& table) {
    for (int t = 0; t < kTermCount; ++t) {
        const Field& mine = table.fields[t];
        const Field& theirs = kernel.fields[t];
        if (mine.control || mine.pieces == 0) {
            continue;
        }
        if (theirs.pieces != mine.pieces ||
            !std::equal(mine.piece, mine.piece + mine.pieces, theirs.piece, [](const Piece& a, const Piece& b) {
                return a.word == b.word && a.low == b.low && a.width == b.width;
            })) {
            return false;
        }
    }
    return true;
}

// The terms of one PMU's format folder; false when it has none that a
// field is.
bool read_terms(const std::string& folder, bool kernel, UnitFormat& u, std::string& errors) {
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
        const Term term = term_named(entry.name, &spelt);
        if (!entry.is_regular) {
            continue;
        }
        // A term that no event field or modifier sets is left out; a
        // folder's own are said to be, the kernel's many are not.
        if (term == kTermCount) {
            if (!kernel) {
                errors += evdb_message(join_path(folder, entry.name), "a term that no field of the events is",
                                       outcome::kSkipped);
            }
            continue;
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

// The PMUs under `root`, each with its terms at root/PMU/inner; a kernel's
// tree (`kernel`) only for the PMUs that the units can name.
std::vector<PmuFormat> read_pmus(const Generation& g, const std::string& root, const char* inner, bool kernel,
                                 std::string& errors) {
    std::vector<PmuFormat> formats;
    std::vector<FolderEntry> entries;
    std::error_code ec;
    if (root.empty() || !list_folder(root, entries, ec)) {
        return formats;
    }
    for (const FolderEntry& entry : entries) {
        if (kernel && !serves_pmu(entry.name)) {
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
        if (read_terms(folder, kernel, f.format, errors)) {
            f.format.id = "read";
            const UnitFormat& table = table_format(g, f.pmu);
            finish_format(f.format, table);
            // A kernel's format counts where it differs from the table's;
            // a folder's own is authoritative.
            if (!kernel || !agrees(f.format, table)) {
                formats.push_back(std::move(f));
            }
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
