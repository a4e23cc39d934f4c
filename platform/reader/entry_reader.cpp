#include "reader/entry_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>

#include "evdb_message.h"
#include "model/counter_rules.h"
#include "orzu_evdb.h"
#include "reader/entry_schema.h"
#include "reader/json_locate.h"

namespace orzu::evdb {
namespace {

// A file's key as the error lines show it: control characters would break
// a line, so they appear as \xNN.
std::string shown(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out;
}

// How a message names an event.
std::string event_label(std::string_view name) { return "event " + std::string(name); }

// Names are served as C strings and printed in error lines.
bool is_name(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The core type of a unit: "" for the files' cpu and cpu_core (and events
// that name no unit), the unit's own name for another core type.
std::optional<std::string_view> core_type_of(std::string_view unit) {
    if (unit.empty() || unit == "cpu" || unit == "cpu_core") {
        return std::string_view{};
    }
    if (is_core_unit(unit)) {
        return unit;
    }
    return std::nullopt;
}

// "0,1,2,3" sets counter bits; "Fixed counter 2", "FIXED" and, in the
// hybrid files, numbers from 32 on name a fixed counter.
void read_counters(std::string_view text, Event& e) {
    constexpr std::string_view kFixed = "Fixed counter ";
    if (text.substr(0, kFixed.size()) == kFixed) {
        uint64_t n = 0;
        if (parse_number(text.substr(kFixed.size()), 30, n)) {
            e.fixed = static_cast<uint8_t>(n + 1);
        }
        return;
    }
    if (text == "FIXED" || text == "Fixed") {
        e.fixed = 1;
        return;
    }
    while (!text.empty()) {
        const size_t comma = text.find(',');
        uint64_t n = 0;
        if (parse_number(text.substr(0, comma), 63, n)) {
            if (n >= 32) {
                e.fixed = static_cast<uint8_t>(n - 32 + 1);
            } else {
                e.counters |= uint64_t{1} << n;
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
}

std::string hex_text(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Every event file of the kernel's tree is under 1 MB: parsed whole, each
// costs a few megabytes at most, and one pass is the faster.
constexpr size_t kWholeTextLimit = size_t{2} << 20;
// The longest text whose fault is placed by line and column.
constexpr size_t kPlaceTextLimit = size_t{64} << 20;

class FileReader {
public:
    FileReader(Catalogue& catalogue, const std::string& path, std::string& errors, KnownKeys& keys)
        : catalogue_(catalogue), path_(path), errors_(errors), keys_(keys) {}

    // One entry of a file, the `position`th of its array.
    void read_one(const RawFile& file, const RawEntry& entry, size_t position) {
        position_ = position;
        read_entry(EntryView(file, entry));
    }

    // One line each: a value quoted in the problem may hold a line break.
    void report(const std::string& problem) { report_skipped(errors_, path_, problem); }

private:
    // The entry being read, as the messages count them: from 1.
    std::string entry_label() const { return "entry " + std::to_string(position_ + 1); }
    void report_entry(const std::string& problem) { report(entry_label() + ": " + problem); }
    void note(const std::string& text) {
        catalogue_.add_note(EVDB_CHECK_NOTE "evdb: " + path_ + ": " + entry_label() + ": " + shown(text) + "\n");
    }

    // Places the counter-bearing fields of `entry` into e.config through
    // `format`, and reads the scheduling fields; the first problem, or "".
    // `note` says how a field was read otherwise than it is written.
    static std::string read_fields(const EntryView& entry, const UnitFormat& format, const char* pmu, Event& e,
                                   std::string& note) {
        auto field_name = [&format](Term t) { return std::string(format.field(t).name); };
        auto put = [&](const char* key, Term t, uint64_t value) -> std::string {
            // A zero needs no field, as perf leaves zero terms out.
            if (value == 0 || (t != kTermCount && format.place(t, value, e.config))) {
                return {};
            }
            if (t == kTermCount || !format.has(t)) {
                return std::string(key) + " " + hex_text(value) + ": " + pmu + " has no field for it";
            }
            return std::string(key) + " " + hex_text(value) + " does not fit the " + field_name(t) + " field of " + pmu;
        };
        uint64_t values[std::size(kKeys)] = {};
        for (size_t k = 0; k < std::size(kKeys); ++k) {
            const KeyRow& row = kKeys[k];
            if (row.kind != KeyKind::kCounter || k == kRowFilter) {
                continue;
            }
            const std::string_view* text = entry.find(k);
            if (text != nullptr && !parse_number(*text, ~uint64_t{0}, values[k])) {
                return std::string(row.key) + " \"" + std::string(*text) + "\" is not a number of at most 64 bits";
            }
        }
        if (entry.find(kRowEventCode) != nullptr) {
            e.flags |= kHasCode;
        }
        uint64_t code = values[kRowEventCode];
        const uint64_t ext_sel = values[kRowExtSel];
        uint64_t umask = values[kRowUMask];
        const uint64_t umask_ext = values[kRowUMaskExt];
        if ((ext_sel >> 56) != 0 || (umask_ext >> 56) != 0) {
            return std::string(ext_sel >> 56 ? "ExtSel" : "UMaskExt") + " does not fit above bit 8";
        }
        code |= ext_sel << 8;
        umask |= umask_ext << 8;
        // Fixed-counter events without codes take Linux's pseudo-encoding:
        // event 0, unit mask = fixed counter number + 1.
        if (entry.find(kRowEventCode) == nullptr && entry.find(kRowUMask) == nullptr && e.fixed != 0) {
            umask = e.fixed;
        }
        e.code = static_cast<uint16_t>(code);
        e.umask = umask;
        std::string problem = put("EventCode", kTermEvent, code);
        const unsigned umask_width = format.field(kTermUmask).width;
        const uint64_t repeated = umask_width < 64 && format.has(kTermUmaskRepeat) ? umask >> umask_width : 0;
        if (problem.empty()) {
            problem = put("UMask", kTermUmask, repeated != 0 ? umask & ((uint64_t{1} << umask_width) - 1) : umask);
        }
        for (size_t k = 0; k < std::size(kKeys) && problem.empty(); ++k) {
            const KeyRow& row = kKeys[k];
            if (row.kind == KeyKind::kCounter && row.term != kTermCount && row.term != kTermEvent &&
                row.term != kTermUmask) {
                problem = put(row.key, row.term, values[k]);
            } else if (row.term == kTermCount && values[k] != 0 &&
                       (k == kRowConfigCode || k == kRowEventidCode || k == kRowNodeType)) {
                problem = put(row.key, kTermCount, values[k]);
            }
        }
        if (!problem.empty()) {
            return problem;
        }
        const std::string_view* msr = entry.find(kRowMSRIndex);
        const uint64_t msr_index = values[kRowMSRIndex];
        if (msr != nullptr && msr_index != 0) {
            const Term t = msr_term(static_cast<uint32_t>(msr_index));
            if (t == kTermCount || msr_index > 0xFFFFFFFF) {
                return "MSRIndex " + hex_text(msr_index) + ": no format term takes its value";
            }
            e.msr_index = static_cast<uint32_t>(msr_index);
            e.msr_term = t;
            e.flags |= kOffcore;
            problem = put("MSRValue", t, values[kRowMSRValue]);
        } else if (values[kRowMSRValue] != 0) {
            return "MSRValue without an MSRIndex";
        }
        if (!problem.empty()) {
            return problem;
        }
        if (repeated != 0) {
            ConfigWords check = {e.config[0], e.config[1], e.config[2]};
            if (!format.place(kTermUmaskRepeat, repeated, check) || check[0] != e.config[0]) {
                if (entry.find(kRowPortMask) == nullptr || entry.find(kRowFCMask) == nullptr) {
                    return "UMask " + hex_text(umask) + " does not fit the umask field of " + pmu +
                           ", and its high bits do not repeat PortMask and FCMask";
                }
                // Later files write such a unit mask as its low byte and keep
                // PortMask and FCMask, which are therefore the ones to trust.
                e.umask = umask & ((uint64_t{1} << umask_width) - 1);
                note = "UMask " + hex_text(umask) + " is wider than the umask field of " + pmu +
                       " and its high bits contradict PortMask " + hex_text(values[kRowPortMask]) + " and FCMask " +
                       hex_text(values[kRowFCMask]) + "; read as umask " + hex_text(e.umask) +
                       " with PortMask and FCMask as given";
            }
        }
        return read_filter(entry.text(kRowFilter), format, pmu, e);
    }

    // "term=value,term=value" in the unit's term names; perf adds it after
    // the other fields, so a term given twice takes the filter's value.
    static std::string read_filter(std::string_view filter, const UnitFormat& format, const char* pmu, Event& e) {
        while (!filter.empty()) {
            const size_t comma = filter.find(',');
            const std::string_view item = filter.substr(0, comma);
            filter = comma == std::string_view::npos ? std::string_view{} : filter.substr(comma + 1);
            const size_t eq = item.find('=');
            const std::string_view term_name = item.substr(0, eq);
            uint64_t value = 0;
            if (eq == std::string_view::npos || !parse_number(item.substr(eq + 1), ~uint64_t{0}, value)) {
                return "Filter \"" + std::string(item) + "\" is not term=number";
            }
            const Term t = format.named(term_name);
            if (t == kTermCount) {
                return "Filter " + std::string(term_name) + ": " + pmu + " has no field for it";
            }
            if (!format.place(t, value, e.config)) {
                return "Filter " + std::string(item) + " does not fit the " + std::string(term_name) + " field of " +
                       pmu;
            }
        }
        return {};
    }

    // One entry of the file: its name checked, its unit placed, its values
    // read, its tags kept. A problem leaves the entry out with one message.
    void read_entry(const EntryView& entry) {
        const std::optional<std::string_view> name = checked_name(entry);
        if (!name) {
            return;
        }
        Catalogue& c = catalogue_;
        c.begin_event();
        Event& e = c.building();
        e.name = c.add_text(*name);
        e.topic = topic();
        if (!placed_in_unit(entry, *name, e) || !values_read(entry, *name, e) || !tags_kept(entry, *name, e)) {
            return;
        }
        c.commit_event();
    }

    // The entry's event name, once the entry is an object whose fields are
    // all strings without NUL; nothing, after a message, otherwise.
    std::optional<std::string_view> checked_name(const EntryView& entry) {
        const std::string_view bad_key = entry.entry().bad_key;
        if (!entry.entry().is_object) {
            report(entry_label() + " is not an object");
            return std::nullopt;
        }
        const std::string_view* name_value = entry.find(kRowEventName);
        if (name_value == nullptr) {
            if (bad_key == "EventName") {
                report(entry_label() + ": EventName is not a name");
            } else if (entry.find(kRowMetricName) == nullptr && bad_key != "MetricName") {
                report(entry_label() + " has no EventName");
            }
            return std::nullopt;
        }
        if (!is_name(*name_value)) {
            report(entry_label() + ": EventName is not a name");
            return std::nullopt;
        }
        const std::string_view name = *name_value;
        // A lookup cuts a name at ':' or '\', where its modifiers begin: a
        // name with either would be listed but never found.
        if (const size_t cut = name.find_first_of(ORZU_SPECIFICATION_DELIMITERS); cut != std::string_view::npos) {
            report_entry(event_label(name) + ": the name cannot be looked up: '" + name[cut] +
                         "' begins its modifiers");
            return std::nullopt;
        }
        // "pmu/NAME" and perf's "pmu/NAME/" name a PMU's event: a name with a
        // slash of its own would be read as one of those.
        if (name.find('/') != std::string_view::npos) {
            report_entry(event_label(name) + ": the name cannot be looked up: '/' sets a PMU apart from a name");
            return std::nullopt;
        }
        if (!bad_key.empty()) {
            report_entry(event_label(name) + ": " + shown(bad_key) + " is not a string");
            return std::nullopt;
        }
        // The texts are kept as C strings, which a NUL would cut short.
        for (uint32_t i = 0; i < entry.size(); ++i) {
            const RawField& f = entry.field(i);
            if (f.is_string && f.value.find('\0') != std::string_view::npos) {
                report_entry(event_label(name) + ": " + shown(f.key) + " holds a NUL character");
                return std::nullopt;
            }
        }
        return name;
    }

    // The event's role and unit, and its listed name where an earlier unit
    // has the name; false after a message, or for a core type that no role
    // is left for (the load names those once).
    bool placed_in_unit(const EntryView& entry, std::string_view name, Event& e) {
        Catalogue& c = catalogue_;
        const std::string_view unit = entry.text(kRowUnit);
        // Lists name an event of a later unit "pmu/NAME", which a lookup cuts
        // at ':' or '\': a unit with a slash would make that ambiguous, one
        // with ':' or '\' could not be looked up, and no PMU name has one.
        if (unit.find('/') != std::string_view::npos ||
            unit.find_first_of(ORZU_SPECIFICATION_DELIMITERS) != std::string_view::npos) {
            report_entry(event_label(name) + ": Unit \"" + shown(unit) + "\" is not a unit name");
            return false;
        }
        // A core type past the roles that the plug-ins serve is left out;
        // the load names them once, when every file is read.
        const std::optional<std::string_view> core_type = core_type_of(unit);
        if (core_type) {
            const std::optional<Role> role = c.core_role(*core_type);
            if (!role) {
                return false;
            }
            e.role = *role;
        } else {
            e.role = kRoleUncore;
            if (const Unit* other = catalogue_.other_spelling(unit)) {
                report_entry(event_label(name) + ": Unit \"" + shown(unit) + "\" names the PMU of Unit " +
                             shown(other->name));
                return false;
            }
        }
        const auto unit_index = c.unit(core_type ? *core_type : unit, static_cast<Role>(e.role));
        if (!unit_index) {
            report_entry(event_label(name) + ": too many units");
            return false;
        }
        e.unit = *unit_index;
        const Role role = static_cast<Role>(e.role);
        if (c.find_in_unit(role, e.unit, name) != nullptr) {
            report_entry(event_label(name) + ": duplicate name");
            return false;
        }
        const Unit& u = c.unit_of(e);
        if (c.find(role, name) != nullptr) {
            // An earlier unit has the name: this one is listed as "pmu/NAME".
            const std::string qualified = (u.pmu.empty() ? std::string("cpu") : u.pmu) + "/" + std::string(name);
            if (qualified.size() > kMaxListedName) {
                report_entry(event_label(name) + ": the name with its PMU is longer than a list entry holds");
                return false;
            }
            e.listed = c.add_text(qualified);
        }
        if (name.size() > kMaxListedName) {
            report_entry(event_label(name) + ": the name is longer than a list entry holds");
            return false;
        }
        return true;
    }

    // The event's counters, flags, sample-after value and register fields,
    // checked; false after a message.
    bool values_read(const EntryView& entry, std::string_view name, Event& e) {
        const Unit& u = catalogue_.unit_of(e);
        read_counters(entry.text(kRowCounter), e);
        uint64_t number = 0;
        if (const std::string_view* pebs = entry.find(kRowPEBS)) {
            if (!parse_number(*pebs, 0xFF, number)) {
                report_entry(event_label(name) + ": PEBS \"" + std::string(*pebs) + "\": bad PEBS value");
                return false;
            }
            e.flags |= number != 0 ? kPrecise : 0;
            e.flags |= number == 2 ? kPreciseOnly : 0;
        }
        if (const std::string_view* sav = entry.find(kRowSampleAfterValue)) {
            if (!parse_number(*sav, 0xFFFFFFFF, number)) {
                report_entry(event_label(name) + ": SampleAfterValue \"" + std::string(*sav) +
                             "\": bad sample-after value");
                return false;
            }
            e.sample_after = static_cast<uint32_t>(number);
        }
        if (entry.find(kRowPDIRCOUNTER) != nullptr || on_pdir_counter(catalogue_.generation(), e)) {
            e.flags |= kPdir;
        }
        if (const std::string_view* deprecated = entry.find(kRowDeprecated)) {
            e.flags |= parse_number(*deprecated, 1, number) && number != 0 ? kDeprecated : 0;
        }
        std::string read_as;
        // Core units get their PMU names once every file is read: until
        // then a core type other than the first is named by its own name.
        const char* pmu = !u.pmu.empty() ? u.pmu.c_str() : !u.name.empty() ? u.name.c_str() : "cpu";
        const std::string problem = read_fields(entry, *u.format, pmu, e, read_as);
        if (!problem.empty()) {
            report_entry(event_label(name) + ": " + problem);
            return false;
        }
        if (const char* rule = check_event(e)) {
            report_entry(event_label(name) + ": " + rule);
            return false;
        }
        if (!read_as.empty()) {
            note(event_label(name) + ": " + read_as);
        }
        return true;
    }

    // The event's descriptions and every string field under its key; false,
    // after a message, when the event has more fields or the catalogue more
    // keys than their 16-bit numbers can tell apart.
    bool tags_kept(const EntryView& entry, std::string_view name, Event& e) {
        Catalogue& c = catalogue_;
        if (entry.size() > kMaxTags) {
            report_entry(event_label(name) + ": more than " + std::to_string(kMaxTags) + " fields");
            return false;
        }
        e.brief = c.add_text(entry.text(kRowBriefDescription));
        e.description = c.add_text(entry.text(kRowPublicDescription));
        const uint32_t serial = ++keys_.entries_read;
        for (uint32_t i = 0; i < entry.size(); ++i) {
            const RawField& f = entry.field(i);
            if (!f.is_string) {
                continue;
            }
            const int row = row_of(f.key);
            const std::optional<uint16_t> found = row >= 0 ? known_key(static_cast<size_t>(row)) : c.key(f.key);
            if (!found) {
                report_entry(event_label(name) + ": " + shown(f.key) + ": more than " + std::to_string(kMaxKeys) +
                             " distinct keys in the catalogue");
                return false;
            }
            const uint16_t key = *found;
            uint32_t value = 0;
            if (row == static_cast<int>(kRowEventName)) {
                value = e.name;
            } else if (row == static_cast<int>(kRowBriefDescription)) {
                value = e.brief;
            } else if (row == static_cast<int>(kRowPublicDescription)) {
                value = e.description;
            } else {
                value = c.add_text(f.value);
            }
            if (keys_.last_entry.size() <= key) {
                keys_.last_entry.resize(size_t{key} + 1, 0);
                keys_.last_tag.resize(size_t{key} + 1, 0);
            }
            if (keys_.last_entry[key] == serial) {
                // The later value in the earlier one's place: one tag per key.
                c.set_pending_tag(keys_.last_tag[key], value);
                note(event_label(name) + ": " + std::string(f.key) + " given more than once: the last is read");
                continue;
            }
            keys_.last_entry[key] = serial;
            keys_.last_tag[key] = static_cast<uint32_t>(c.pending_tag_count());
            c.add_tag_at(key, value);
        }
        return true;
    }

    // The file's name without ".json", which perf heads its lists with; one
    // pool text for all the file's events.
    uint32_t topic() {
        if (!topic_) {
            std::string_view file(path_);
            const size_t slash = file.find_last_of("/\\");
            file.remove_prefix(slash == std::string_view::npos ? 0 : slash + 1);
            constexpr std::string_view kSuffix = ".json";
            if (file.size() > kSuffix.size() && file.substr(file.size() - kSuffix.size()) == kSuffix) {
                file.remove_suffix(kSuffix.size());
            }
            topic_ = catalogue_.add_text(file);
        }
        return *topic_;
    }

    std::optional<uint16_t> known_key(size_t row) {
        if (keys_.keys[row] == KnownKeys::kNone) {
            const std::optional<uint16_t> key = catalogue_.key(kKeys[row].key);
            if (!key) {
                return std::nullopt;
            }
            keys_.keys[row] = *key;
        }
        return static_cast<uint16_t>(keys_.keys[row]);
    }

    Catalogue& catalogue_;
    const std::string& path_;
    std::string& errors_;
    KnownKeys& keys_;
    size_t position_ = 0;
    std::optional<uint32_t> topic_;
};

}  // namespace

KnownKeys::KnownKeys() : keys(std::size(kKeys), kNone) {}

bool ReadContext::read_events(Catalogue& catalogue, const std::string& path, std::string& errors, TextReading reading) {
    FileReader reader(catalogue, path, errors, keys);
    // A file is read whole or not at all: its entries are kept only once
    // the whole text has parsed.
    const Parsed parsed = parser.each(
        window, file,
        [&reader](const RawFile& f, const RawEntry& entry, size_t position) { reader.read_one(f, entry, position); },
        reading == TextReading::kWholeWhenSmall ? kWholeTextLimit : 0);
    if (window.changed()) {
        window.close();
        return false;
    }
    // The place of a fault is found again in the whole text (the back-ends
    // name none, or only a byte), where the text is small enough to be held
    // whole for it.
    std::string place;
    if (parsed == Parsed::kMalformed && window.restart() && window.read_whole_within(kPlaceTextLimit)) {
        const std::string_view text = window.text(0);
        if (const std::optional<size_t> offset = malformed_offset(text)) {
            const TextPlace at = place_of(text, *offset);
            place = "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": ";
        }
    }
    window.close();
    if (parsed == Parsed::kUnreadable) {
        reader.report(window.problem());
    } else if (parsed != Parsed::kOk) {
        reader.report(parsed == Parsed::kNotArray ? "not an array of events" : place + "malformed JSON");
    }
    return true;
}

void report_skipped(std::string& errors, const std::string& path, const std::string& problem) {
    errors += evdb_message(path, shown(problem), outcome::kSkipped);
}

void read_json_text(Catalogue& catalogue, const std::string& path, const std::string& text, std::string& errors,
                    TextReading reading) {
    ReadContext context;
    context.window.hold(text);
    context.read_events(catalogue, path, errors, reading);
}

}  // namespace orzu::evdb
