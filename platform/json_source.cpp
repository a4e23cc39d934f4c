// The JSON event files of the perf tool and of the processor vendors: one
// folder per processor, each file an array of event objects whose values
// are strings. Metric files and metric entries are not events.
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "catalogue.h"

namespace orzu::evdb {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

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

// Names are served as C strings and printed in error lines.
bool is_name(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte < 0x20 || byte == 0x7F;
    });
}

Role role_of_unit(std::string_view unit) {
    if (unit.empty() || unit == "cpu" || unit == "cpu_core") {
        return kRoleCore;
    }
    if (unit == "cpu_atom") {
        return kRoleAtom;
    }
    return kRoleUncore;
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

// The keys of the event files. Counter-bearing keys end up in the counter's
// configuration and are placed through the unit's format (as perf's
// jevents turns them into format terms); the others describe, schedule or
// route the event. A counter-bearing value that the unit's format cannot
// hold leaves the event out, with a message that names it.
struct KeyRow {
    const char* key;
    KeyKind kind;
    Term term;  // kTermCount: read apart (ExtSel, UMaskExt, MSRIndex, MSRValue, Filter) or not placeable
};
constexpr KeyRow kKeys[] = {
    {"EventCode", KeyKind::kCounter, kTermEvent},
    {"UMask", KeyKind::kCounter, kTermUmask},
    {"CounterMask", KeyKind::kCounter, kTermCmask},
    {"Invert", KeyKind::kCounter, kTermInv},
    {"EdgeDetect", KeyKind::kCounter, kTermEdge},
    {"AnyThread", KeyKind::kCounter, kTermAny},
    {"PortMask", KeyKind::kCounter, kTermChMask},
    {"FCMask", KeyKind::kCounter, kTermFcMask},
    {"EnAllCores", KeyKind::kCounter, kTermEnAllCores},
    {"EnAllSlices", KeyKind::kCounter, kTermEnAllSlices},
    {"SliceId", KeyKind::kCounter, kTermSliceId},
    {"ThreadMask", KeyKind::kCounter, kTermThreadMask},
    {"RdWrMask", KeyKind::kCounter, kTermRdWrMask},
    {"ExtSel", KeyKind::kCounter, kTermCount},     // event code bits 8 and up
    {"UMaskExt", KeyKind::kCounter, kTermCount},   // unit mask bits 8 and up
    {"MSRIndex", KeyKind::kCounter, kTermCount},   // names the term of MSRValue
    {"MSRValue", KeyKind::kCounter, kTermCount},
    {"Filter", KeyKind::kCounter, kTermCount},     // "term=value,..." in the unit's term names
    {"ConfigCode", KeyKind::kCounter, kTermCount},   // no x86 format has these:
    {"EventidCode", KeyKind::kCounter, kTermCount},  // an event that gives one is left out
    {"NodeType", KeyKind::kCounter, kTermCount},
    {"EventName", KeyKind::kDescriptive, kTermCount},
    {"BriefDescription", KeyKind::kDescriptive, kTermCount},
    {"PublicDescription", KeyKind::kDescriptive, kTermCount},
    {"Unit", KeyKind::kDescriptive, kTermCount},  // routes the event to its PMU
    {"Counter", KeyKind::kDescriptive, kTermCount},  // which counters may count it
    {"SampleAfterValue", KeyKind::kDescriptive, kTermCount},
    {"PEBS", KeyKind::kDescriptive, kTermCount},
    {"PDIR_COUNTER", KeyKind::kDescriptive, kTermCount},
    {"Data_LA", KeyKind::kDescriptive, kTermCount},
    {"Deprecated", KeyKind::kDescriptive, kTermCount},
    {"Errata", KeyKind::kDescriptive, kTermCount},
    {"Experimental", KeyKind::kDescriptive, kTermCount},
    {"PerPkg", KeyKind::kDescriptive, kTermCount},
    {"ScaleUnit", KeyKind::kDescriptive, kTermCount},
    {"MetricExpr", KeyKind::kDescriptive, kTermCount},
    {"MetricName", KeyKind::kDescriptive, kTermCount},
    {"MetricGroup", KeyKind::kDescriptive, kTermCount},
    {"CounterHTOff", KeyKind::kDescriptive, kTermCount},
    {"BriefDescript6ion", KeyKind::kDescriptive, kTermCount},  // a misspelling in two files
};

const KeyRow* key_row(std::string_view key) {
    for (const KeyRow& row : kKeys) {
        if (key == row.key) {
            return &row;
        }
    }
    return nullptr;
}

std::string hex_text(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// One element of a file's array as the SAX pass collects it.
struct RawEntry {
    bool is_object = true;
    std::vector<std::pair<std::string, std::string>> fields;  // the string values, in file order
    std::string bad_key;                                      // first field whose value is not a string

    const std::string* find(std::string_view key) const {
        for (const auto& f : fields) {
            if (f.first == key) {
                return &f.second;
            }
        }
        return nullptr;
    }
    std::string_view text(std::string_view key) const {
        const std::string* v = find(key);
        return v != nullptr ? std::string_view(*v) : std::string_view{};
    }
};

// Collects the entries of a file without building a document: the files
// are flat arrays of objects of strings. Depth 1 is the array, 2 an entry;
// values nested deeper are skipped.
class EntryCollector : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit EntryCollector(std::vector<RawEntry>& entries) : entries_(entries) {}
    bool not_array = false;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (skip_ == 0 && depth_ == 2) {
            current_.fields.emplace_back(std::move(key_), std::move(value));
            return true;
        }
        return scalar();
    }
    bool key(string_t& name) override {
        if (skip_ == 0) {
            key_ = std::move(name);
        }
        return true;
    }
    bool start_object(std::size_t) override {
        if (skip_ > 0) {
            ++skip_;
        } else if (depth_ == 0) {
            not_array = true;
            return false;
        } else if (depth_ == 1) {
            current_ = RawEntry{};
            depth_ = 2;
        } else {
            nested();
        }
        return true;
    }
    bool end_object() override {
        if (skip_ > 0) {
            --skip_;
        } else {
            entries_.push_back(std::move(current_));
            depth_ = 1;
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (skip_ > 0) {
            ++skip_;
        } else if (depth_ == 0) {
            depth_ = 1;
        } else if (depth_ == 1) {
            entries_.push_back(RawEntry{false, {}, {}});
            skip_ = 1;
        } else {
            nested();
        }
        return true;
    }
    bool end_array() override {
        if (skip_ > 0) {
            --skip_;
        } else {
            depth_ = 0;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool scalar() {
        if (skip_ > 0) {
            return true;
        }
        if (depth_ == 0) {
            not_array = true;
            return false;
        }
        if (depth_ == 1) {
            entries_.push_back(RawEntry{false, {}, {}});
        } else if (current_.bad_key.empty()) {
            current_.bad_key = key_;
        }
        return true;
    }
    void nested() {
        if (current_.bad_key.empty()) {
            current_.bad_key = key_;
        }
        skip_ = 1;
    }

    std::vector<RawEntry>& entries_;
    RawEntry current_;
    std::string key_;
    int depth_ = 0;
    int skip_ = 0;
};

class FileReader {
public:
    FileReader(Catalogue& catalogue, const std::string& path, std::string& errors)
        : catalogue_(catalogue), path_(path), errors_(errors) {}

    void read(const std::vector<RawEntry>& entries) {
        size_t position = 0;
        for (const auto& entry : entries) {
            read_entry(entry, position++);
        }
    }

    void report(const std::string& problem) { errors_ += "evdb: " + path_ + ": " + problem + "; skipped\n"; }

private:
    // Places the counter-bearing fields of `entry` into e.config through
    // `format`, and reads the scheduling fields; the first problem, or "".
    static std::string read_fields(const RawEntry& entry, const UnitFormat& format, const char* pmu, Event& e) {
        auto field_name = [&format](Term t) { return std::string(format.field(t).name); };
        auto put = [&](const char* key, Term t, uint64_t value) -> std::string {
            // A zero needs no field, as perf leaves zero terms out.
            if (value == 0 || (t != kTermCount && format.place(t, value, e.config))) {
                return {};
            }
            if (t == kTermCount || !format.has(t)) {
                return std::string(key) + " " + hex_text(value) + ": " + pmu + " has no field for it";
            }
            return std::string(key) + " " + hex_text(value) + " does not fit the " + field_name(t) + " field of " +
                   pmu;
        };
        uint64_t values[std::size(kKeys)] = {};
        for (size_t k = 0; k < std::size(kKeys); ++k) {
            const KeyRow& row = kKeys[k];
            if (row.kind != KeyKind::kCounter || std::strcmp(row.key, "Filter") == 0) {
                continue;
            }
            const std::string* text = entry.find(row.key);
            if (text != nullptr && !parse_number(*text, ~uint64_t{0}, values[k])) {
                return std::string(row.key) + " \"" + *text + "\" is not a number of at most 64 bits";
            }
        }
        auto value_of = [&values](const char* key) {
            for (size_t k = 0; k < std::size(kKeys); ++k) {
                if (std::strcmp(kKeys[k].key, key) == 0) {
                    return values[k];
                }
            }
            return uint64_t{0};
        };
        if (entry.find("EventCode") != nullptr) {
            e.flags |= kHasCode;
        }
        uint64_t code = value_of("EventCode");
        const uint64_t ext_sel = value_of("ExtSel");
        uint64_t umask = value_of("UMask");
        const uint64_t umask_ext = value_of("UMaskExt");
        if ((ext_sel >> 56) != 0 || (umask_ext >> 56) != 0) {
            return std::string(ext_sel >> 56 ? "ExtSel" : "UMaskExt") + " does not fit above bit 8";
        }
        code |= ext_sel << 8;
        umask |= umask_ext << 8;
        // Fixed-counter events without codes take Linux's pseudo-encoding:
        // event 0, unit mask = fixed counter number + 1.
        if (entry.find("EventCode") == nullptr && entry.find("UMask") == nullptr && e.fixed != 0) {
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
                       (std::strcmp(row.key, "ConfigCode") == 0 || std::strcmp(row.key, "EventidCode") == 0 ||
                        std::strcmp(row.key, "NodeType") == 0)) {
                problem = put(row.key, kTermCount, values[k]);
            }
        }
        if (!problem.empty()) {
            return problem;
        }
        const std::string* msr = entry.find("MSRIndex");
        const uint64_t msr_index = value_of("MSRIndex");
        if (msr != nullptr && msr_index != 0) {
            const Term t = msr_term(static_cast<uint32_t>(msr_index));
            if (t == kTermCount || msr_index > 0xFFFFFFFF) {
                return "MSRIndex " + hex_text(msr_index) + ": no format term takes its value";
            }
            e.msr_index = static_cast<uint32_t>(msr_index);
            e.msr_term = t;
            e.flags |= kOffcore;
            problem = put("MSRValue", t, value_of("MSRValue"));
        } else if (value_of("MSRValue") != 0) {
            return "MSRValue without an MSRIndex";
        }
        if (!problem.empty()) {
            return problem;
        }
        if (repeated != 0) {
            ConfigWords check = {e.config[0], e.config[1], e.config[2]};
            if (!format.place(kTermUmaskRepeat, repeated, check) || check[0] != e.config[0]) {
                return "UMask " + hex_text(umask) + " does not fit the umask field of " + pmu +
                       ", and its high bits do not repeat PortMask and FCMask";
            }
        }
        return read_filter(entry.text("Filter"), format, pmu, e);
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

    void read_entry(const RawEntry& entry, size_t position) {
        auto where = [position] { return "entry " + std::to_string(position); };
        if (!entry.is_object) {
            report(where() + " is not an object");
            return;
        }
        const std::string* name_value = entry.find("EventName");
        if (name_value == nullptr) {
            if (entry.bad_key == "EventName") {
                report(where() + ": EventName is not a name");
            } else if (entry.find("MetricName") == nullptr && entry.bad_key != "MetricName") {
                report(where() + " has no EventName");
            }
            return;
        }
        if (!is_name(*name_value)) {
            report(where() + ": EventName is not a name");
            return;
        }
        const std::string& name = *name_value;
        auto label = [&name] { return "event " + name; };
        if (!entry.bad_key.empty()) {
            report(label() + ": " + shown(entry.bad_key) + " is not a string");
            return;
        }
        // The texts are kept as C strings, which a NUL would cut short.
        for (const auto& [key, value] : entry.fields) {
            if (value.find('\0') != std::string::npos) {
                report(label() + ": " + shown(key) + " holds a NUL character");
                return;
            }
        }
        Catalogue& c = catalogue_;
        c.begin_event();
        Event& e = c.building();
        e.name = c.add_text(name);
        const std::string_view unit = entry.text("Unit");
        e.role = role_of_unit(unit);
        const auto unit_index = c.unit(e.role == kRoleUncore ? unit : std::string_view{}, static_cast<Role>(e.role));
        if (!unit_index) {
            report(label() + ": too many units");
            return;
        }
        e.unit = *unit_index;
        const Role role = static_cast<Role>(e.role);
        if (c.find_in_unit(role, e.unit, name) != nullptr) {
            report(label() + ": duplicate name");
            return;
        }
        const Unit& u = c.unit_of(e);
        if (c.find(role, name) != nullptr) {
            // An earlier unit has the name: this one is listed as "pmu/NAME".
            const std::string qualified = (u.pmu.empty() ? std::string("cpu") : u.pmu) + "/" + name;
            if (qualified.size() > kMaxListedName) {
                report(label() + ": the name with its PMU is longer than a list entry holds");
                return;
            }
            e.listed = c.add_text(qualified);
        }
        if (name.size() > kMaxListedName) {
            report(label() + ": the name is longer than a list entry holds");
            return;
        }
        read_counters(entry.text("Counter"), e);
        uint64_t number = 0;
        if (const std::string* pebs = entry.find("PEBS")) {
            if (!parse_number(*pebs, 0xFF, number)) {
                report(label() + ": bad PEBS value");
                return;
            }
            e.flags |= number != 0 ? kPrecise : 0;
        }
        if (const std::string* sav = entry.find("SampleAfterValue")) {
            if (!parse_number(*sav, 0xFFFFFFFF, number)) {
                report(label() + ": bad sample-after value");
                return;
            }
            e.sample_after = static_cast<uint32_t>(number);
        }
        if (entry.find("PDIR_COUNTER") != nullptr) {
            e.flags |= kPdir;
        }
        const std::string problem = read_fields(entry, *u.format, u.pmu.empty() ? "cpu" : u.pmu.c_str(), e);
        if (!problem.empty()) {
            report(label() + ": " + problem);
            return;
        }
        if (const char* rule = check_event(e)) {
            report(label() + ": " + rule);
            return;
        }
        e.brief = c.add_text(entry.text("BriefDescription"));
        e.description = c.add_text(entry.text("PublicDescription"));
        for (const auto& [key, value] : entry.fields) {
            if (key == "EventName") {
                c.add_tag_at(key, e.name);
            } else if (key == "BriefDescription") {
                c.add_tag_at(key, e.brief);
            } else if (key == "PublicDescription") {
                c.add_tag_at(key, e.description);
            } else {
                c.add_tag(key, value);
            }
        }
        c.commit_event();
    }

    Catalogue& catalogue_;
    const std::string& path_;
    std::string& errors_;
};

}  // namespace

KeyKind key_kind(std::string_view key) {
    const KeyRow* row = key_row(key);
    return row != nullptr ? row->kind : KeyKind::kUnknown;
}

void read_json_text(Catalogue& catalogue, const std::string& path, const std::string& text, std::string& errors) {
    FileReader reader(catalogue, path, errors);
    std::vector<RawEntry> entries;
    EntryCollector collector(entries);
    // A file is read whole or not at all: its entries are kept only once the
    // whole text has parsed.
    if (!nlohmann::json::sax_parse(text, &collector)) {
        reader.report(collector.not_array ? "not an array of events" : "malformed JSON");
        return;
    }
    reader.read(entries);
}

namespace {

constexpr const char* kCounterFile = "counter.json";

// Programmable counters of the units whose files name no counters (AMD's),
// as Linux's AMD drivers program them: core, L3 cache, data fabric and
// memory controller.
struct UnitCounters {
    const char* unit;  // "" for the core
    uint32_t general;
};
constexpr UnitCounters kUnnamedCounters[] = {{"", 6}, {"L3PMC", 6}, {"DFPMC", 4}, {"UMCPMC", 4}};

uint32_t unnamed_counters(std::string_view unit) {
    for (const auto& row : kUnnamedCounters) {
        if (unit == row.unit) {
            return row.general;
        }
    }
    return 0;
}

}  // namespace

// The counters that a folder's counter.json declares per unit ("core" or
// an uncore unit) take the place of those that the events' Counter fields
// imply: the fields list every counter an event may use on any model.
void read_counter_file(Catalogue& c, const std::string& path, std::string& errors) {
    std::ifstream in(path, std::ios::binary);
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_array()) {
        errors += "evdb: " + path + ": not an array of counter counts; skipped\n";
        return;
    }
    auto number = [](const nlohmann::json& entry, const char* key, uint32_t& out) {
        // Written as strings, and in a few files as numbers.
        uint64_t value = 0;
        const auto found = entry.find(key);
        if (found == entry.end()) {
            return false;
        }
        if (found->is_number_unsigned()) {
            value = found->get<uint64_t>();
        } else if (!found->is_string() || !parse_number(found->get<std::string>(), 64, value)) {
            return false;
        }
        if (value > 64) {
            return false;
        }
        out = static_cast<uint32_t>(value);
        return true;
    };
    Counts core = c.counts(kRoleCore);
    Counts uncore = c.counts(kRoleUncore);
    Counts declared_uncore;
    bool any_uncore = false;
    for (const auto& entry : document) {
        Counts counts;
        const auto unit = entry.is_object() ? entry.find("Unit") : entry.end();
        if (unit == entry.end() || !unit->is_string() || !number(entry, "CountersNumGeneric", counts.general) ||
            !number(entry, "CountersNumFixed", counts.fixed)) {
            errors += "evdb: " + path + ": an entry is not a unit's counter counts; skipped\n";
            continue;
        }
        if (unit->get<std::string>() == "core") {
            core.general = counts.general;
            core.fixed = counts.fixed;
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
    c.set_counts(kRoleCore, core);
    c.set_counts(kRoleUncore, uncore);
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

std::unique_ptr<Catalogue> load_json(const std::string& folder, std::string& errors) {
    std::error_code ec;
    std::vector<std::string> files;
    std::string counter_file;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        errors += "evdb: cannot read the event folder " + folder + ": " + ec.message() + "\n";
        return nullptr;
    }
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!ends_with(name, ".json") || ends_with(name, "metrics.json") || name == "metricgroups.json" ||
            !it->is_regular_file(ec)) {
            continue;
        }
        if (name == kCounterFile) {
            counter_file = it->path().string();
        } else {
            files.push_back(it->path().string());
        }
    }
    if (files.empty()) {
        errors += "evdb: no event files in " + folder + "\n";
        return nullptr;
    }
    std::sort(files.begin(), files.end());
    auto catalogue = std::make_unique<Catalogue>();
    catalogue->set_generation(generation_of(fs::path(folder).filename().string()));
    // The texts kept are most of the files' bytes: one allocation for all.
    size_t total = 0;
    for (const auto& path : files) {
        const auto size = fs::file_size(path, ec);
        total += ec ? 0 : static_cast<size_t>(size);
    }
    catalogue->reserve_text(total);
    std::string content;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        content.resize(size > 0 ? static_cast<size_t>(size) : 0);
        in.seekg(0);
        if (size < 0 || !in.read(content.data(), static_cast<std::streamsize>(content.size()))) {
            errors += "evdb: " + path + ": cannot be read; skipped\n";
            continue;
        }
        read_json_text(*catalogue, path, content, errors);
    }
    count_counters(*catalogue);
    if (!counter_file.empty()) {
        read_counter_file(*catalogue, counter_file, errors);
    }
    catalogue->finish();
    return catalogue;
}

}  // namespace orzu::evdb
