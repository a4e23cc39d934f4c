/*
 * Reads event counts from text into a CountsDocument and matches count keys to event identifiers.
 * parse_counts looks at the first character and line to choose among three readers: orzu's own
 * JSON document, perf stat's JSON lines and perf stat's comma-separated lines. Each reader puts
 * its values through Collected, which keeps the order of first appearance; perf's readers also set
 * aside events that were not counted. On a fault the reader stops and returns false with the error
 * text set, and the document may then hold what was read so far. EventKeys stands apart from
 * parsing: it is filled with add and then asked with find.
 */
#include "counts.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ascii.h"

namespace orzu::tool {
namespace {

using json = nlohmann::json;

// The carriage return counts as a blank because each_line cuts at '\n' only, which leaves it at
// the end of a CRLF line.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// A whole field as a number.
bool number_of(std::string_view text, double& out) {
    const std::string s(trimmed(text));
    if (s.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    // strtod must have used the whole field, so "12x" fails, as does a value out of a double's
    // range. `out` is written even then.
    return *end == '\0' && errno != ERANGE;
}

// perf writes a text in angle brackets, such as <not counted>, where it has no value; a bare "<>"
// does not qualify.
bool uncounted_value(std::string_view text) { return text.size() > 2 && text.front() == '<' && text.back() == '>'; }

// Keys in order of first appearance, a repeat summed or replaced.
class Collected {
public:
    explicit Collected(std::vector<std::pair<std::string, double>>& into) : into_(into) {}
    void put(const std::string& key, double value, bool sum) {
        // Offers the next free position for the key; a known key keeps its old one. Positions stay
        // right while the vector grows, provided nothing else changes it. With a=2 and then a=3,
        // the entry holds 5 if summed and 3 if replaced.
        auto [it, added] = at_.emplace(key, into_.size());
        if (added) {
            into_.emplace_back(key, value);
        } else if (sum) {
            into_[it->second].second += value;
        } else {
            into_[it->second].second = value;
        }
    }

private:
    std::vector<std::pair<std::string, double>>& into_;
    std::unordered_map<std::string, size_t> at_;
};

// orzu's own document, read as a stream of tokens: no tree is built.
class OwnDocument : public json::json_sax_t {
public:
    explicit OwnDocument(CountsDocument& out) : counts_(out.counts), constants_(out.constants) {}

    std::string error;

    bool null() override { return value_fault(); }
    bool boolean(bool) override { return value_fault(); }
    bool number_integer(json::number_integer_t v) override { return number(static_cast<double>(v)); }
    bool number_unsigned(json::number_unsigned_t v) override { return number(static_cast<double>(v)); }
    bool number_float(json::number_float_t v, const std::string&) override { return number(v); }
    bool string(std::string&) override { return value_fault(); }
    bool binary(json::binary_t&) override { return value_fault(); }
    // depth_ counts open objects and arrays: 0 before the document, 1 among its members, 2 inside
    // a section. An object where a section's number should be is a fault; inside members that are
    // not read, nesting is free.
    bool start_object(std::size_t) override {
        if (depth_ == 2 && section_ != nullptr) {
            return value_fault();
        }
        ++depth_;
        return true;
    }
    bool key(std::string& k) override {
        if (depth_ == 1) {
            // Null for any other member, which makes the handlers pass over its contents until the
            // next key at this depth.
            section_ = k == "counts" ? &counts_ : (k == "constants" ? &constants_ : nullptr);
            section_name_ = k;
        } else if (depth_ == 2) {
            key_ = k;
        }
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) {
            return fault("is not a JSON object");
        }
        if (section_ != nullptr && depth_ <= 2) {
            return value_fault();
        }
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception&) override {
        return fault("is not a JSON object (malformed at byte " + std::to_string(at) + ")");
    }

private:
    bool fault(std::string message) {
        if (error.empty()) {
            error = std::move(message);
        }
        return false;
    }
    bool section_fault() { return fault(": \"" + section_name_ + "\" is not an object"); }
    // Judges a value that cannot be a count by where it stands. It returns true, to go on reading,
    // only in a member that is neither counts nor constants; false makes sax_parse stop.
    bool value_fault() {
        if (depth_ == 0) {
            return fault("is not a JSON object");
        }
        if (depth_ == 1 && section_ != nullptr) {
            return section_fault();
        }
        if (depth_ == 2 && section_ != nullptr) {
            return fault(": " + section_name_ + " " + key_ + " is not a number");
        }
        return true;  // a member that is not read
    }
    bool number(double v) {
        if (depth_ == 2 && section_ != nullptr) {
            section_->put(key_, v, /*sum=*/false);
            return true;
        }
        return value_fault();
    }

    Collected counts_;
    Collected constants_;
    Collected* section_ = nullptr;
    std::string section_name_;
    std::string key_;
    int depth_ = 0;
};

// Each line of `text`, with its number from 1.
template <typename Body>
bool each_line(std::string_view text, Body&& body) {
    size_t line = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view at = text.substr(0, end);
        ++line;
        if (!body(trimmed(at), line)) {
            return false;
        }
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return true;
}

void put_perf(CountsDocument& out, Collected& counts, std::unordered_map<std::string, bool>& uncounted,
              const std::string& event, std::string_view value, double number) {
    if (uncounted_value(value)) {
        // Listed once per event, with the first text seen, even if it recurs for other CPUs or
        // intervals.
        if (uncounted.emplace(event, true).second) {
            out.uncounted.emplace_back(event, std::string(value));
        }
        return;
    }
    // perf can repeat an event for each interval or CPU, so repeats add up.
    counts.put(event, number, /*sum=*/true);
}

bool read_perf_json(std::string_view text, CountsDocument& out, std::string& error) {
    Collected counts(out.counts);
    std::unordered_map<std::string, bool> uncounted;
    return each_line(text, [&](std::string_view line, size_t number) {
        if (line.empty()) {
            return true;
        }
        const json object = json::parse(line, nullptr, /*allow_exceptions=*/false);
        // With exceptions off a malformed line gives a discarded value, which is no object either.
        if (!object.is_object()) {
            error = "line " + std::to_string(number) + " is not a JSON object";
            return false;
        }
        auto event = object.find("event");
        auto value = object.find("counter-value");
        if (event == object.end() || value == object.end()) {
            return true;  // a metric's line, or the header of an interval
        }
        if (!event->is_string() || !(value->is_string() || value->is_number())) {
            error = "line " + std::to_string(number) + ": \"event\" or \"counter-value\" is not a string";
            return false;
        }
        const std::string shown = value->is_string() ? value->get<std::string>() : value->dump();
        double v = 0;
        if (!uncounted_value(shown) && !number_of(shown, v)) {
            error = "line " + std::to_string(number) + ": counter-value " + shown + " is not a number";
            return false;
        }
        put_perf(out, counts, uncounted, event->get<std::string>(), shown, v);
        return true;
    });
}

// perf stat -x, writes VALUE,UNIT,EVENT,RUN,PERCENT,... with a leading
// time (-I) or CPU (-A) field where asked, and the event's own commas
// unquoted ("cpu/EVENT,cmask=1/"): the event runs to its closing '/'.
bool read_perf_csv(std::string_view text, CountsDocument& out, std::string& error) {
    Collected counts(out.counts);
    std::unordered_map<std::string, bool> uncounted;
    std::vector<std::string_view> fields;
    return each_line(text, [&](std::string_view line, size_t number) {
        if (line.empty() || line.front() == '#') {
            return true;
        }
        fields.clear();
        size_t start = 0;
        // The test is <= so that a trailing comma yields a last empty field: "5,," gives "5", ""
        // and "".
        while (start <= line.size()) {
            const size_t comma = std::min(line.find(',', start), line.size());
            fields.push_back(line.substr(start, comma - start));
            start = comma + 1;
        }
        size_t first = 0;
        double v = 0;
        auto is_value = [&](size_t i) {
            return i < fields.size() && (uncounted_value(trimmed(fields[i])) || number_of(fields[i], v));
        };
        // In "1.0,5,,cycles" the 5 in second place shows that 1.0 is a time. In "5,,cycles" the
        // second field is an empty unit, so the value is the first field.
        if (is_value(1) && (fields[0].rfind("CPU", 0) == 0 || number_of(fields[0], v))) {
            first = 1;  // a time or a CPU before the value
        }
        if (fields.size() < first + 3 || !is_value(first)) {
            error = "line " + std::to_string(number) + " is not a count of perf stat -x,";
            return false;
        }
        const std::string_view value = trimmed(fields[first]);
        // Read afresh: where the value is uncounted, v may still hold the time before it.
        const bool counted = number_of(value, v);
        std::string event(fields[first + 2]);
        size_t next = first + 3;
        auto slashes = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
        // One slash so far means that the event was cut at a comma of its own. "cpu/EVENT" takes
        // back ",cmask=1/", has two slashes and ends; a name without a slash is left alone.
        while (slashes(event) == 1 && next < fields.size()) {
            event += ",";
            event += fields[next++];
        }
        put_perf(out, counts, uncounted, std::string(trimmed(event)), value, counted ? v : 0);
        return true;
    });
}

// Only the first line is tried. An orzu document spread over lines does not parse by its first
// line alone, and counts and constants are not among the members sought.
bool perf_json_line(std::string_view text) {
    const size_t end = text.find('\n');
    const json first = json::parse(text.substr(0, end), nullptr, /*allow_exceptions=*/false);
    return first.is_object() && (first.contains("counter-value") || first.contains("metric-value") ||
                                 first.contains("event") || first.contains("interval"));
}

}  // namespace

bool parse_counts(std::string_view text, CountsDocument& out, std::string& error) {
    out = CountsDocument{};
    std::string_view start = text;
    while (!start.empty() &&
           (start.front() == ' ' || start.front() == '\t' || start.front() == '\n' || start.front() == '\r')) {
        start.remove_prefix(1);
    }
    if (!start.empty() && start.front() == '{' && perf_json_line(start)) {
        out.format = CountsDocument::Format::kPerfJson;
        return read_perf_json(start, out, error);
    }
    // Other JSON beginnings go to this reader too, as does an empty text, so that the message says
    // it is not a JSON object instead of blaming a perf line.
    if (start.empty() || start.front() == '{' || start.front() == '[' || start.front() == '"') {
        out.format = CountsDocument::Format::kOrzu;
        OwnDocument reader(out);
        const bool ok = json::sax_parse(start, &reader);
        error = reader.error;
        return ok && error.empty();
    }
    out.format = CountsDocument::Format::kPerfCsv;
    return read_perf_csv(start, out, error);
}

namespace {

// "pmu/event/" and "pmu_3/event/" name the same event: a PMU's instances
// are numbered.
std::string without_instance(const std::string& key) {
    const size_t slash = key.find('/');
    if (slash == std::string::npos || slash == 0) {
        return key;
    }
    // Walks back over the digits before the slash. "uncore_imc_3/event/" loses "_3", while
    // "pmu3/event/" stays, as no underscore stands before its number.
    size_t digits = slash;
    while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9') {
        --digits;
    }
    if (digits == slash || digits == 0 || key[digits - 1] != '_') {
        return key;
    }
    return key.substr(0, digits - 1) + key.substr(slash);
}

// A key as the spellings are compared: in lower case, without the spaces
// around it.
std::string spelling(std::string_view key) { return ascii_lowered(trimmed(key)); }

}  // namespace

// emplace leaves a spelling that is already there, so the identifier added first keeps it.
void EventKeys::add(const std::string& identifier, const std::string& perf) {
    by_spelling_.emplace(spelling(identifier), identifier);
    if (perf.empty()) {
        return;
    }
    const std::string spelled = spelling(perf);
    by_spelling_.emplace(spelled, identifier);
    // perf names a core event without its PMU where there is one core PMU.
    if (spelled.rfind("cpu/", 0) == 0 && spelled.back() == '/') {
        // Cuts "cpu/" and the closing slash, five characters in all: "cpu/x/" is also found as
        // "x".
        by_spelling_.emplace(spelled.substr(4, spelled.size() - 5), identifier);
    }
}

const std::string* EventKeys::find(std::string_view key) const {
    const std::string spelled = spelling(key);
    // The exact spelling is tried first, so an instance added under its own number is preferred
    // over the unnumbered name. The pointer returned leads into this object and must not outlive
    // it.
    for (const std::string& sought : {spelled, without_instance(spelled)}) {
        auto it = by_spelling_.find(sought);
        if (it != by_spelling_.end()) {
            return &it->second;
        }
    }
    return nullptr;
}

double perf_count_value(std::string_view identifier, double value) {
    // perf gives duration_time in nanoseconds, which become seconds here: 2000000000 turns into 2.
    return same_folded(identifier, "duration_time") ? value * 1e-9 : value;
}

}  // namespace orzu::tool
