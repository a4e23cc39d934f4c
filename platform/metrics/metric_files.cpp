// The metrics of an event folder as its JSON files give them: which files
// hold them, their fields, the groups' descriptions.
#include "metrics/metric_catalogue.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "ascii.h"
#include "c_number.h"
#include "file_path.h"
#include "metrics/metric_literals.h"
#include "model/formats.h"
#include "reader/json_reader.h"
#include "reader/regular_file.h"

namespace orzu::metric {
namespace {

namespace fs = std::filesystem;

// A file of metrics is at most as large as an event file may be.
constexpr uint64_t kMetricFileLimit = 64u << 20;
// Empty pieces are dropped and the rest kept as written, spaces and repeats included: "A;;B" gives
// A and B, while "" and ";" give nothing.
std::vector<std::string> split_groups(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        if (end > start) {
            out.push_back(text.substr(start, end - start));
        }
        // After the last piece `end` is the size of the text, so `start` passes it and the loop
        // ends.
        start = end + 1;
    }
    return out;
}

// perf's build reads NO_NMI_WATCHDOG as NO_GROUP_EVENTS_NMI.
struct ConstraintRow {
    const char* constraint;
    Grouping grouping;
};
constexpr ConstraintRow kConstraints[] = {
    {"NO_GROUP_EVENTS", Grouping::kNoGroup},
    {"NO_GROUP_EVENTS_NMI", Grouping::kNoGroupNmi},
    {"NO_NMI_WATCHDOG", Grouping::kNoGroupNmi},
    {"NO_GROUP_EVENTS_SMT", Grouping::kNoGroupSmt},
};

// The match is exact. An empty constraint, or one that no row has, leaves the metric's events
// grouped.
Grouping grouping_of(const std::string& constraint) {
    for (const ConstraintRow& row : kConstraints) {
        if (constraint == row.constraint) {
            return row.grouping;
        }
    }
    return Grouping::kGroup;
}

void report(std::string& errors, const std::string& path, const std::string& what) {
    errors += "evdb: " + path + ": " + what + "\n";
}

// A metric file's text, with the padding that the JSON reader reads past
// its end; false when it cannot be read, after a message unless `quiet`.
bool read_text(const std::string& path, std::string& text, size_t& size, bool quiet, std::string& errors) {
    std::string problem;
    if (!evdb::read_regular_file(path, kMetricFileLimit, text, problem)) {
        if (!quiet) {
            report(errors, path, problem + "; skipped");
        }
        return false;
    }
    // Taken before the padding is added: callers must pass `size`, not text.size(), as the end of
    // the JSON.
    size = text.size();
    text.resize(size + evdb::kTextPadding, '\0');
    return true;
}

// The group descriptions of metricgroups.json, an object of strings, read
// as it is parsed: no document is built, so that nothing is allocated
// while an allocation failure unwinds.
class GroupReader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit GroupReader(std::map<std::string, std::string>& groups) : groups_(groups) {}
    // Tells the two failures of a parse apart: set when the outermost value is not an object, left
    // false when the JSON itself is malformed.
    bool not_object = false;

    bool null() override { return value({}); }
    bool boolean(bool) override { return value({}); }
    bool number_integer(number_integer_t) override { return value({}); }
    bool number_unsigned(number_unsigned_t) override { return value({}); }
    bool number_float(number_float_t, const string_t&) override { return value({}); }
    bool string(string_t& text) override { return value(text); }
    bool binary(binary_t&) override { return value({}); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        // Only keys of the outermost object name groups; those of nested objects are passed over.
        if (depth_ == 1) {
            key_ = name;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A description that is no string is kept empty, as its group is.
    bool value(const std::string& text) {
        if (depth_ == 0) {
            not_object = true;
            return false;
        }
        // Deeper values are ignored, and a group given twice keeps its last description.
        if (depth_ == 1) {
            groups_[key_] = text;
        }
        return true;
    }
    // Returning false stops the parse, which refuses an outermost array. A group whose value is an
    // object or array gets "" here, before its contents are passed over: {"A": {"B": "x"}, "C":
    // "y"} gives A an empty description and C "y".
    bool open(bool object) {
        if (depth_ == 0 && !object) {
            not_object = true;
            return false;
        }
        if (depth_ == 1) {
            groups_[key_] = "";
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::map<std::string, std::string>& groups_;
    std::string key_;
    size_t depth_ = 0;
};

// The last value of `key` among an entry's fields, as perf reads a key
// given twice; false when that value is not a string.
bool field_text(const evdb::RawFile& file, const evdb::RawEntry& entry, const char* key, std::string& into) {
    // Walks back from the last field, with `i` one above the index so that the unsigned counter
    // can stop at 0.
    for (uint32_t i = entry.count; i > 0; --i) {
        const evdb::RawField& f = file.fields[entry.first + i - 1];
        if (f.key == key) {
            if (!f.is_string) {
                return false;
            }
            into.assign(f.value.data(), f.value.size());
            return true;
        }
    }
    // A key that the entry lacks is no error and leaves `into` as it was, so optional fields stay
    // empty; it fails only when the entry's bad_key is this very key.
    return entry.bad_key != key;
}
}  // namespace

// Splits a number from the text after it: "100%" gives scale 100 and unit "%". Where no number can
// be read, as in "" or "%", the scale is 1 and the whole text is the unit.
void split_scale_unit(const std::string& scale_unit, double& scale, std::string& unit) {
    const char* begin = scale_unit.c_str();
    char* end = nullptr;
    scale = strtod_c(begin, &end);
    if (end == begin) {
        scale = 1;
    }
    unit = end;
}
// On failure `out` is left as it was, since it is cleared only once the folder has been listed.
bool Metrics::files(const std::string& folder, std::vector<std::string>& out, std::string& error) {
    std::error_code ec;
    std::vector<FolderEntry> entries;
    list_folder(folder, entries, ec);
    if (ec) {
        error = "evdb: cannot read the metrics of " + folder + ": " + ec.message() + "\n";
        return false;
    }
    out.clear();
    for (const FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        // The size test leaves out a file named just ".json".
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 && name != "counter.json") {
            out.push_back(join_path(folder, name));
        }
    }
    // The order matters to `load`: of two metrics with the same name and PMU it keeps the one read
    // first, so sorting makes that choice independent of how the folder is listed.
    std::sort(out.begin(), out.end());
    return true;
}

// Fills the fields derived from the texts of `m` and files it under its name. It does not parse
// the expression or look for duplicates: callers must have filled m.parsed, and `load` checks for
// repeats first.
void Metrics::add(Metric m) {
    m.groups = split_groups(m.group_text);
    m.no_group = split_groups(m.no_group_text);
    m.grouping = grouping_of(m.constraint);
    split_scale_unit(m.scale_unit, m.scale, m.unit);
    // An empty PMU and one that starts with "cpu", such as cpu_core, are kept as written; other
    // names go through pmu_name.
    m.linux_pmu = m.pmu.empty() || m.pmu.rfind("cpu", 0) == 0 ? m.pmu : evdb::pmu_name(m.pmu, false, false);
    std::string error;
    if (!m.threshold.empty() && !m.parsed_threshold.parse(m.threshold, error)) {
        m.threshold.clear();  // as `load` leaves out one that does not parse
    }
    // The size before the push is the index that the metric is about to get, and the name must be
    // read before `m` is moved from. A lower-cased name can hold several indices.
    by_name_[ascii_lowered(m.name)].push_back(metrics_.size());
    metrics_.push_back(std::move(m));
}

// All or nothing: one metric without a name, or with an expression that does not parse, gives
// null. Unlike `load`, it keeps repeats and takes `groups` as given, without adding the groups
// that only the metrics name.
std::unique_ptr<Metrics> Metrics::of_fields(std::vector<Metric> metrics, std::map<std::string, std::string> groups) {
    auto out = std::make_unique<Metrics>();
    for (Metric& m : metrics) {
        std::string error;
        if (m.name.empty() || !m.parsed.parse(m.expression, error)) {
            return nullptr;
        }
        out->add(std::move(m));
    }
    out->groups_ = std::move(groups);
    return out;
}

// Never returns null: a folder that cannot be listed gives an empty catalogue, and a bad file or
// entry is left out while the rest is read. Messages are appended to `errors`, so what the caller
// already has there stays.
std::unique_ptr<Metrics> Metrics::load(const std::string& folder, std::string& errors) {
    auto out = std::make_unique<Metrics>();
    std::vector<std::string> files;
    std::string error;
    if (!Metrics::files(folder, files, error)) {
        errors += error;
        return out;
    }
    evdb::JsonReader parser;
    for (const std::string& path : files) {
        const bool group_file = fs::u8path(path).filename() == "metricgroups.json";
        // A file that the event load reads is reported by that load alone.
        const bool event_file = evdb::read_by_event_load(fs::u8path(path).filename().u8string());
        std::string text;
        size_t size = 0;
        if (!read_text(path, text, size, event_file, errors)) {
            continue;
        }
        if (group_file) {
            GroupReader reader(out->groups_);
            // The end given is that of the file's own text, without the padding zeros.
            if (!nlohmann::json::sax_parse(text.data(), text.data() + size, &reader)) {
                report(errors, path,
                       reader.not_object ? "not an object of group descriptions; skipped" : "malformed JSON; skipped");
            }
            continue;
        }
        evdb::RawFile raw;
        const evdb::Parsed parsed = parser.collect(text.data(), size, raw);
        if (parsed == evdb::Parsed::kMalformed && !event_file) {
            report(errors, path, "malformed JSON; skipped");
        }
        if (parsed != evdb::Parsed::kOk) {
            continue;  // not an array: reported by the event reader
        }
        for (const evdb::RawEntry& entry : raw.entries) {
            // Entries without a MetricName, such as plain events, are passed over in silence. One
            // whose bad_key is MetricName goes on, so that it is reported below as having a value
            // that is not a string.
            const bool named =
                std::any_of(raw.fields.begin() + entry.first, raw.fields.begin() + entry.first + entry.count,
                            [](const evdb::RawField& f) { return f.key == "MetricName"; });
            if (!entry.is_object || (!named && entry.bad_key != "MetricName")) {
                continue;
            }
            auto text_of = [&raw, &entry](const char* key, std::string& into) {
                return field_text(raw, entry, key, into);
            };
            Metric m;
            std::string groups;
            std::string no_group;
            // The chain stops at the first value that is not a string. MetricName comes first so
            // that the label can name the metric when a later field fails.
            const bool strings = text_of("MetricName", m.name) && text_of("MetricExpr", m.expression) &&
                                 text_of("BriefDescription", m.brief) && text_of("PublicDescription", m.description) &&
                                 text_of("ScaleUnit", m.scale_unit) && text_of("MetricThreshold", m.threshold) &&
                                 text_of("MetricConstraint", m.constraint) && text_of("MetricGroup", groups) &&
                                 text_of("MetricgroupNoGroup", no_group) && text_of("Unit", m.pmu);
            const std::string label = "metric " + (m.name.empty() ? std::string("without a name") : m.name);
            if (!strings) {
                report(errors, path, label + ": a value is not a string; skipped");
                continue;
            }
            // Missing keys pass the check above as empty texts, so a metric without an expression
            // is caught here.
            if (m.name.empty() || m.expression.empty()) {
                report(errors, path, label + ": no name or no MetricExpr; skipped");
                continue;
            }
            std::string error;
            // Parses into the metric itself, as `add` relies on m.parsed being filled.
            if (!m.parsed.parse(m.expression, error)) {
                report(errors, path, label + ": MetricExpr: " + error + "; skipped");
                continue;
            }
            if (!m.threshold.empty()) {
                // Parsed into a local only to report the fault, which `add` would drop silently;
                // `add` parses the threshold again into the metric. A bad threshold costs the
                // metric only its threshold.
                Expression threshold;
                if (!threshold.parse(m.threshold, error)) {
                    report(errors, path, label + ": MetricThreshold: " + error + "; threshold left out");
                    m.threshold.clear();
                }
            }
            // A repeat of the same metric (amdzen4 has two) is read once.
            if (const Metric* seen = out->find(m.name, &m.pmu)) {
                // The first one read stays in either case; a message is given only when the
                // expressions differ as text.
                if (seen->expression != m.expression) {
                    report(errors, path, label + ": duplicate name; skipped");
                }
                continue;
            }
            m.group_text = std::move(groups);
            m.no_group_text = std::move(no_group);
            out->add(std::move(m));
        }
    }
    for (const Metric& m : out->metrics_) {
        for (const std::string& g : m.groups) {
            // emplace leaves a description from metricgroups.json alone and adds "" only for
            // groups that have none, so that each group a metric names can be found in groups_.
            out->groups_.emplace(g, "");
        }
        // A MetricGroup of nothing but semicolons counts as no group too, as split_groups drops
        // empty pieces.
        if (m.groups.empty()) {
            out->groups_.emplace(kNoGroupName, "");
        }
    }
    return out;
}
}  // namespace orzu::metric
