// An event folder of JSON files: one folder per processor, each file an
// array of event objects whose values are strings, and a counter.json of
// the counter counts of its units. Metric files are not events.
#include <algorithm>
#include <filesystem>
#include <optional>

#include "evdb_message.h"
#include "file_path.h"
#include "model/layouts.h"
#include "reader/entry_reader.h"
#include "reader/regular_file.h"

namespace orzu::evdb {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

constexpr const char* kCounterFile = "counter.json";

// Programmable counters of the units whose files name no counters (AMD's),
// as Linux's AMD drivers program them: core, L3 cache, data fabric and
// memory controller.
struct UnitCounters {
    const char* unit;  // "" for the core
    uint32_t general;
};
constexpr UnitCounters kUnnamedCounters[] = {{"", 6}, {"L3PMC", 6}, {"DFPMC", 4}, {"UMCPMC", 4}};

// The role of a core type that a counter.json entry names: "core" (or
// "cpu", "cpu_core") the first, another core type's PMU ("cpu_atom",
// "cpu_lowpower") its own; empty where no event of it is served.
std::optional<Role> counted_core_role(const Catalogue& c, std::string_view unit) {
    if (unit == "core" || unit == "cpu" || unit == "cpu_core") {
        return kRoleCore;
    }
    for (const Unit& u : c.units()) {
        if (u.role < kCoreTypeSlots && !u.name.empty() && u.name == unit) {
            return static_cast<Role>(u.role);
        }
    }
    return std::nullopt;
}

// The counters that a folder's counter.json declares per unit ("core" or
// an uncore unit) take the place of those that the events' Counter fields
// imply: the fields list every counter an event may use on any model.
void read_counter_file(ReadContext& context, Catalogue& c, const std::string& path, std::string& errors) {
    RawFile& file = context.file;
    std::string text;
    std::string problem;
    if (!read_regular_file(path, kSmallFileLimit, text, problem)) {
        report_skipped(errors, path, problem);
        return;
    }
    const size_t size = text.size();
    text.append(kTextPadding, '\0');
    if (context.parser.collect(text.data(), size, file) != Parsed::kOk) {
        report_skipped(errors, path, "not an array of counter counts");
        return;
    }
    // The last of a key given twice counts.
    auto find = [&file](const RawEntry& entry, std::string_view key) -> const RawField* {
        for (uint32_t i = entry.count; i-- > 0;) {
            if (file.fields[entry.first + i].key == key) {
                return &file.fields[entry.first + i];
            }
        }
        return nullptr;
    };
    auto number = [&find](const RawEntry& entry, const char* key, uint32_t& out) {
        // Written as strings, and in a few files as numbers.
        uint64_t value = 0;
        const RawField* found = find(entry, key);
        if (found == nullptr) {
            return false;
        }
        if (!found->is_string) {
            value = found->number;
        } else if (!parse_number(found->value, 64, value)) {
            return false;
        }
        if (value > 64) {
            return false;
        }
        out = static_cast<uint32_t>(value);
        return true;
    };
    Counts uncore = c.counts(kRoleUncore);
    Counts declared_uncore;
    bool any_uncore = false;
    for (const RawEntry& entry : file.entries) {
        Counts counts;
        const RawField* unit = entry.is_object ? find(entry, "Unit") : nullptr;
        if (unit == nullptr || !unit->is_string || !number(entry, "CountersNumGeneric", counts.general) ||
            !number(entry, "CountersNumFixed", counts.fixed)) {
            report_skipped(errors, path, "an entry is not a unit's counter counts");
            continue;
        }
        const std::string_view name = unit->value;
        if (name == "core" || is_core_unit(name)) {
            const std::optional<Role> role = counted_core_role(c, name);
            if (!role) {
                continue;  // a core type of which no event is served
            }
            Counts core = c.counts(*role);
            core.general = counts.general;
            core.fixed = counts.fixed;
            c.set_counts(*role, core);
        } else {
            any_uncore = true;
            declared_uncore.general = std::max(declared_uncore.general, counts.general);
            declared_uncore.fixed = std::max(declared_uncore.fixed, counts.fixed);
        }
    }
    if (any_uncore && uncore.units != 0) {
        uncore.general = declared_uncore.general;
        uncore.fixed = declared_uncore.fixed;
    }
    c.set_counts(kRoleUncore, uncore);
}

}  // namespace

uint32_t unnamed_counters(std::string_view unit) {
    for (const auto& row : kUnnamedCounters) {
        if (unit == row.unit) {
            return row.general;
        }
    }
    return 0;
}

void count_counters(Catalogue& c) {
    for (int r = 0; r < kRoleCount; ++r) {
        Counts counts;
        std::vector<uint8_t> units;
        for (uint32_t index : c.members(static_cast<Role>(r))) {
            const Event& e = c.event(index);
            uint32_t general = 0;
            for (uint32_t bit = 0; bit < 64; ++bit) {
                if (e.counters & (uint64_t{1} << bit)) {
                    general = bit + 1;
                }
            }
            if (e.counters == 0 && e.fixed == 0) {
                general = unnamed_counters(c.unit_of(e).name);
            }
            counts.general = std::max(counts.general, general);
            counts.fixed = std::max<uint32_t>(counts.fixed, e.fixed);
            if (std::find(units.begin(), units.end(), e.unit) == units.end()) {
                units.push_back(e.unit);
            }
        }
        counts.units = static_cast<uint32_t>(units.size());
        c.set_counts(static_cast<Role>(r), counts);
    }
}

bool read_by_event_load(std::string_view name) {
    return ends_with(name, ".json") && !ends_with(name, "metrics.json") && name != "metricgroups.json";
}

bool list_event_files(const std::string& folder, EventFiles& out, std::string& error) {
    std::error_code ec;
    out = EventFiles{};
    std::vector<FolderEntry> entries;
    if (!list_folder(folder, entries, ec)) {
        error = evdb_message("cannot read the event folder " + folder, ec.message());
        return false;
    }
    for (const FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        if (!read_by_event_load(name)) {
            continue;
        }
        std::string path = join_path(folder, name);
        if (!entry.is_regular) {
            out.not_regular.push_back(std::move(path));
        } else if (name == kCounterFile) {
            out.counter = std::move(path);
        } else {
            out.events.push_back(std::move(path));
        }
    }
    std::sort(out.events.begin(), out.events.end());
    std::sort(out.not_regular.begin(), out.not_regular.end());
    return true;
}

std::unique_ptr<Catalogue> load_json(const std::string& folder, std::string& errors) {
    return load_json(folder, folder_generation(folder, errors), errors);
}

namespace {

// The core types that no role was left for, named once for the whole load.
void report_left_out(const Catalogue& c, const std::string& folder, std::string& errors) {
    if (c.left_out().empty()) {
        return;
    }
    std::string units;
    size_t events = 0;
    for (const LeftOut& l : c.left_out()) {
        units += (units.empty() ? "" : ", ") + l.unit;
        events += l.events;
    }
    errors += evdb_message(folder, "more core types than the " + std::to_string(kCoreTypeSlots) +
                                       " that the plug-ins serve; the " + std::to_string(events) + " events of Unit " +
                                       units + " are left out");
}

// One catalogue of the files; false when a file changed while it was read,
// put in `changed` (or, the second time, in `refused`).
bool load_once(const std::string& folder, const EventFiles& listed, const Generation& generation,
               std::vector<std::string>& changed, std::vector<std::string>& refused, std::unique_ptr<Catalogue>& out,
               std::string& errors) {
    std::error_code ec;
    auto catalogue = std::make_unique<Catalogue>();
    catalogue->set_generation(generation);
    // The texts kept are most of the files' bytes: one allocation for all.
    size_t total = 0;
    for (const auto& path : listed.events) {
        const auto size = fs::file_size(native_path(path), ec);
        total += ec ? 0 : static_cast<size_t>(size);
    }
    catalogue->reserve_text(total);
    auto context = std::make_unique<ReadContext>();
    for (const auto& path : listed.events) {
        if (std::find(refused.begin(), refused.end(), path) != refused.end()) {
            report_skipped(errors, path, "changed while it was read");
            continue;
        }
        if (!context->window.open(path, kEventFileLimit)) {
            report_skipped(errors, path, context->window.problem());
            continue;
        }
        if (!context->read_events(*catalogue, path, errors)) {
            const bool again = std::find(changed.begin(), changed.end(), path) != changed.end();
            (again ? refused : changed).push_back(path);
            return false;
        }
    }
    report_left_out(*catalogue, folder, errors);
    count_counters(*catalogue);
    if (!listed.counter.empty()) {
        read_counter_file(*context, *catalogue, listed.counter, errors);
    }
    catalogue->finish();
    out = std::move(catalogue);
    return true;
}

// A file that changes while it is read is read again from the start, with
// the whole catalogue, so that nothing of the version read before is kept;
// one that changes a second time is left out.
std::unique_ptr<Catalogue> load_files(const std::string& folder, const EventFiles& listed, const Generation& generation,
                                      std::string& errors) {
    for (const std::string& path : listed.not_regular) {
        report_skipped(errors, path, "not a regular file");
    }
    if (listed.events.empty()) {
        errors += evdb_message("no event files in " + folder);
        return nullptr;
    }
    const size_t reported = errors.size();
    std::vector<std::string> changed;
    std::vector<std::string> refused;
    std::unique_ptr<Catalogue> catalogue;
    while (!load_once(folder, listed, generation, changed, refused, catalogue, errors)) {
        errors.resize(reported);
    }
    return catalogue;
}

}  // namespace

std::unique_ptr<Catalogue> load_json(const std::string& folder, const Generation& generation, std::string& errors) {
    EventFiles listed;
    std::string error;
    if (!list_event_files(folder, listed, error)) {
        errors += error;
        return nullptr;
    }
    return load_files(folder, listed, generation, errors);
}

std::unique_ptr<Catalogue> load_json_file(const std::string& path, std::string& errors) {
    const fs::path file = fs::u8path(path);
    EventFiles listed;
    listed.events.push_back(path);
    return load_files(path, listed, folder_generation(utf8_path(file.parent_path()), errors), errors);
}

}  // namespace orzu::evdb
