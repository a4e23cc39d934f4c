// The JSON event files of the perf tool and of the processor vendors: one
// folder per processor, each file an array of event objects whose values
// are strings. Metric files and metric entries are not events.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "catalogue.h"

namespace orzu::evdb {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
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

struct Field {
    const char* key;
    uint64_t max;
    const char* problem;  // reason given when the value is not a number within max
};

// Numeric fields in the order they are read.
constexpr Field kFieldEventCode{"EventCode", 0xFFF, "bad event code"};
constexpr Field kFieldUMask{"UMask", 0xFFFFFFFF, "bad unit mask"};
constexpr Field kFieldUMaskExt{"UMaskExt", 0xFFFFFFFF, "bad extended unit mask"};
constexpr Field kFieldCounterMask{"CounterMask", 0xFF, "bad counter mask"};
constexpr Field kFieldInvert{"Invert", 1, "bad invert flag"};
constexpr Field kFieldEdgeDetect{"EdgeDetect", 1, "bad edge flag"};
constexpr Field kFieldAnyThread{"AnyThread", 1, "bad any-thread flag"};
constexpr Field kFieldSampleAfter{"SampleAfterValue", 0xFFFFFFFF, "bad sample-after value"};
constexpr Field kFieldMsrIndex{"MSRIndex", 0xFFFFFFFF, "bad MSR index"};
constexpr Field kFieldMsrValue{"MSRValue", ~uint64_t{0}, "bad MSR value"};
constexpr Field kFieldPebs{"PEBS", 0xFF, "bad PEBS value"};

class FileReader {
public:
    FileReader(Catalogue& catalogue, const std::string& path, std::string& errors)
        : catalogue_(catalogue), path_(path), errors_(errors) {}

    void read(const nlohmann::json& document) {
        if (!document.is_array()) {
            report("not an array of events");
            return;
        }
        size_t position = 0;
        for (const auto& entry : document) {
            read_entry(entry, position++);
        }
    }

    void report(const std::string& problem) { errors_ += "evdb: " + path_ + ": " + problem + "; skipped\n"; }

private:
    void read_entry(const nlohmann::json& entry, size_t position) {
        const std::string where = "entry " + std::to_string(position);
        if (!entry.is_object()) {
            report(where + " is not an object");
            return;
        }
        const auto name_it = entry.find("EventName");
        if (name_it == entry.end()) {
            if (entry.find("MetricName") == entry.end()) {
                report(where + " has no EventName");
            }
            return;
        }
        if (!name_it->is_string() || name_it->get_ref<const std::string&>().empty()) {
            report(where + ": EventName is not a name");
            return;
        }
        const std::string& name = name_it->get_ref<const std::string&>();
        const std::string label = "event " + name;
        for (const auto& item : entry.items()) {
            if (!item.value().is_string()) {
                report(label + ": " + item.key() + " is not a string");
                return;
            }
        }
        Catalogue& c = catalogue_;
        c.begin_event();
        Event& e = c.building();
        e.name = c.add_text(name);
        const std::string unit = text(entry, "Unit");
        e.role = role_of_unit(unit);
        e.unit = c.unit(e.role == kRoleUncore ? unit : std::string_view{}, static_cast<Role>(e.role));
        if (c.has_event(static_cast<Role>(e.role), name)) {
            report(label + ": duplicate name");
            return;
        }
        uint64_t v = 0;
        const char* problem = nullptr;
        auto number = [&](const Field& f, uint64_t fallback) -> uint64_t {
            const auto it = entry.find(f.key);
            if (it == entry.end()) {
                return fallback;
            }
            if (!parse_number(it->get_ref<const std::string&>(), f.max, v)) {
                if (problem == nullptr) {
                    problem = f.problem;
                }
                return fallback;
            }
            return v;
        };
        if (entry.find(kFieldEventCode.key) != entry.end()) {
            e.given |= kGivenCode;
        }
        if (entry.find(kFieldUMask.key) != entry.end()) {
            e.given |= kGivenUmask;
        }
        e.code = static_cast<uint16_t>(number(kFieldEventCode, 0));
        e.umask = static_cast<uint32_t>(number(kFieldUMask, 0));
        e.umask_ext = static_cast<uint32_t>(number(kFieldUMaskExt, 0));
        e.cmask = static_cast<uint8_t>(number(kFieldCounterMask, 0));
        e.flags |= number(kFieldInvert, 0) ? kInvert : 0;
        e.flags |= number(kFieldEdgeDetect, 0) ? kEdge : 0;
        e.flags |= number(kFieldAnyThread, 0) ? kAnyThread : 0;
        e.flags |= number(kFieldPebs, 0) ? kPrecise : 0;
        e.sample_after = static_cast<uint32_t>(number(kFieldSampleAfter, kDefaultSampleAfter));
        e.msr_index = static_cast<uint32_t>(number(kFieldMsrIndex, 0));
        e.msr_value = number(kFieldMsrValue, 0);
        if (e.msr_index != 0) {
            e.flags |= kOffcore;
        }
        if (entry.find("PDIR_COUNTER") != entry.end()) {
            e.flags |= kPdir;
        }
        const std::string filter = text(entry, "Filter");
        if (filter.rfind("config1=", 0) == 0 && e.msr_value == 0) {
            uint64_t f = 0;
            if (parse_number(std::string_view(filter).substr(8), ~uint64_t{0}, f)) {
                e.msr_value = f;
            }
        }
        read_counters(text(entry, "Counter"), e);
        if (problem == nullptr) {
            problem = check_event(e);
        }
        if (problem != nullptr) {
            report(label + ": " + problem);
            return;
        }
        e.brief = c.add_text(text(entry, "BriefDescription"));
        e.description = c.add_text(text(entry, "PublicDescription"));
        for (const auto& item : entry.items()) {
            const auto& key = item.key();
            if (key == "EventName") {
                c.add_tag(key, c.text(e.name));
            } else if (key == "BriefDescription") {
                c.add_tag(key, c.text(e.brief));
            } else if (key == "PublicDescription") {
                c.add_tag(key, c.text(e.description));
            } else {
                c.add_tag(key, item.value().get_ref<const std::string&>());
            }
        }
        c.commit_event();
    }

    static std::string text(const nlohmann::json& entry, const char* key) {
        const auto it = entry.find(key);
        return it == entry.end() ? std::string{} : it->get<std::string>();
    }

    Catalogue& catalogue_;
    const std::string& path_;
    std::string& errors_;
};

void count_counters(Catalogue& c) {
    for (int r = 0; r < kRoleCount; ++r) {
        Counts counts;
        std::vector<uint8_t> units;
        for (uint32_t index : c.members(static_cast<Role>(r))) {
            const Event& e = c.event(index);
            for (uint32_t bit = 0; bit < 64; ++bit) {
                if (e.counters & (uint64_t{1} << bit)) {
                    counts.general = std::max(counts.general, bit + 1);
                }
            }
            counts.fixed = std::max<uint32_t>(counts.fixed, e.fixed);
            if (std::find(units.begin(), units.end(), e.unit) == units.end()) {
                units.push_back(e.unit);
            }
        }
        counts.units = static_cast<uint32_t>(units.size());
        c.set_counts(static_cast<Role>(r), counts);
    }
}

}  // namespace

std::unique_ptr<Catalogue> load_json(const std::string& folder, std::string& errors) {
    std::error_code ec;
    std::vector<std::string> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (ends_with(name, ".json") && !ends_with(name, "metrics.json") && it->is_regular_file(ec)) {
            files.push_back(it->path().string());
        }
    }
    if (files.empty()) {
        return nullptr;
    }
    std::sort(files.begin(), files.end());
    auto catalogue = std::make_unique<Catalogue>();
    std::string content;
    for (const auto& path : files) {
        FileReader reader(*catalogue, path, errors);
        std::ifstream in(path, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        if (!in) {
            reader.report("cannot be read");
            continue;
        }
        content = buffer.str();
        const auto document = nlohmann::json::parse(content, nullptr, false);
        if (document.is_discarded()) {
            reader.report("malformed JSON");
            continue;
        }
        reader.read(document);
    }
    count_counters(*catalogue);
    catalogue->finish();
    return catalogue;
}

}  // namespace orzu::evdb
