// orzu: shows what the library sees of a processor's event catalogue (its
// PMUs, events and their attributes) and what an event specification
// becomes, through the library's public operations only.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fields.h"
#include "host_cpu.h"
#include "library.h"
#include "output.h"
#include "search.h"
#include "text.h"

namespace orzu::tool {
namespace {

using json = nlohmann::ordered_json;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr size_t kWidth = 80;
constexpr unsigned int kCpuTypes = 129;
constexpr const char* kExampleCpu = "0x50654";
constexpr size_t kSpecificationLength = sizeof(EVENT_RUN_ENTRY::specification) / sizeof(ORZU_WCHAR) - 1;
constexpr const char* kTooLong = "(longer than the 511 characters that the library can answer with)";

// Tags that the catalogues give their events, in the order shown.
constexpr const char* kTags[] = {
    "EventCode", "UMask",   "UMaskExt", "CounterMask", "Invert",     "EdgeDetect",       "AnyThread",
    "Counter",   "Unit",    "PEBS",     "MSRIndex",    "MSRValue",   "Offcore",          "PerPkg",
    "Deprecated", "Errata", "SampleAfterValue", "BriefDescription",
};

struct Settings {
    std::string command;  // the subcommand, for messages
    std::string cpu_text;
    std::string catalogue;
    bool json = false;
    bool log = false;
    bool no_pager = false;
    uint32_t cpu = 0;
};

// What `orzu events` lists.
struct EventQuery {
    std::string pmu;
    std::string set = "all";
    std::vector<std::string> patterns;  // any of them; none: every event
    std::string description;            // text searched in the descriptions
    bool long_form = false;
};

uint32_t host_signature() { return orzu::evdb::host_signature(); }

// Reports failures on the standard error stream, each under the name of
// the command that the user ran, and keeps the exit status.
class Reporter {
public:
    explicit Reporter(std::string command) : command_(std::move(command)) {}
    void error(const std::string& message) {
        std::fflush(stdout);
        std::fprintf(stderr, "orzu %s: %s\n", command_.c_str(), message.c_str());
        failed_ = true;
    }
    void failure(const Failure& f, const std::string& advice = "") {
        error(describe(f) + (advice.empty() ? "" : ": " + advice));
    }
    static std::string describe(const Failure& f) {
        return f.operation + " failed: " + status_name(f.status) + " (" + std::to_string(f.status) + ")";
    }
    int exit_status() const { return failed_ ? kExitFailed : 0; }

private:
    std::string command_;
    bool failed_ = false;
};

json failure_json(const Failure& f, const std::string& message) {
    return json{{"operation", f.operation}, {"status", f.status}, {"status_name", status_name(f.status)},
                {"message", message}};
}

// Text that is not UTF-8 (a specification as typed) is shown with U+FFFD.
void print_json(const json& document) {
    const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::fputs(text.c_str(), stdout);
}

class Tool {
public:
    explicit Tool(const Settings& settings) : settings_(settings), report_(settings.command) {}

    // Opens the handle and, unless only the processor type operations are
    // needed, sets the platform environment.
    bool start(bool with_platform) {
        if (auto f = library_.open()) {
            stop(*f, "");
            return false;
        }
        if (!with_platform) {
            return true;
        }
        if (auto f = library_.set_platform(settings_.cpu, settings_.catalogue)) {
            stop(*f, platform_advice(f->status));
            return false;
        }
        // Without a catalogue there is nothing to show: the devices would
        // list no events and no counters.
        if (auto f = library_.catalogue_missing()) {
            const std::string message = catalogue_advice(f->status) + " (" + Reporter::describe(*f) + ")";
            report_.error(message);
            if (settings_.json) {
                print_json({{"error", failure_json(*f, message)}});
            }
            return false;
        }
        return true;
    }

    int version() {
        unsigned int major = 0, minor = 0;
        if (auto f = library_version(major, minor)) {
            report_.failure(*f);
            return report_.exit_status();
        }
        if (settings_.json) {
            print_json({{"tool", ORZU_TOOL_VERSION}, {"interface", {{"major", major}, {"minor", minor}}}});
        } else {
            std::printf("orzu %s, library interface %u.%u\n", ORZU_TOOL_VERSION, major, minor);
        }
        return report_.exit_status();
    }

    // Which processor type, event object name and event folder a signature
    // gives, and by which rule.
    int cpu_type_of(uint32_t cpu) {
        ORZU_PROCESSOR_INFO info{};
        if (auto f = describe_processor(cpu, settings_.catalogue, info)) {
            stop(*f, "the plug-in libraries must lie beside the library");
            return report_.exit_status();
        }
        const std::string folder = info.folder;
        const std::string rule = info.rule;
        if (settings_.json) {
            json document{{"signature", hex(info.signature)}, {"cpuid", info.cpuid}, {"type", info.cpu_type},
                          {"event_object_name", info.event_object_name}, {"folder", folder}, {"rule", rule}};
            if (folder.empty()) {
                document["error"] = {{"message", no_folder_message(info)}};
            }
            print_json(document);
        } else {
            std::vector<std::vector<std::string>> rows{
                {"signature", hex(info.signature)},
                {"cpuid", info.cpuid},
                {"type", info.cpu_type != 0 ? std::to_string(info.cpu_type) : "none"},
                {"event object", info.event_object_name},
                {"folder", folder.empty() ? "none" : folder},
            };
            if (!rule.empty()) {
                rows.push_back({"because", rule});
            }
            std::fputs(columns(rows, {}).c_str(), stdout);
        }
        if (folder.empty()) {
            report_.error(no_folder_message(info));
        }
        return report_.exit_status();
    }

    // Every file and entry that a read of the event files would leave out.
    int check(const std::string& dir) {
        std::vector<std::string> folders;
        std::error_code ec;
        namespace fs = std::filesystem;
        if (fs::is_regular_file(fs::u8path(dir + "/mapfile.csv"), ec)) {
            for (const auto& entry : fs::directory_iterator(fs::u8path(dir), ec)) {
                if (entry.is_directory(ec)) {
                    folders.push_back(entry.path().u8string());
                }
            }
            std::sort(folders.begin(), folders.end());
        } else {
            folders.push_back(dir);
        }
        json out = json::array();
        std::string text;
        bool lost = false;
        for (const std::string& folder : folders) {
            std::string report;
            unsigned int events = 0;
            const auto f = check_folder(folder, report, events);
            if (f && f->status != EVDB_STATUS_NO_CATALOGUE) {
                stop(*f, "the plug-in libraries must lie beside the library");
                return report_.exit_status();
            }
            std::vector<std::string> problems;
            for (size_t start = 0; start < report.size();) {
                size_t end = report.find('\n', start);
                end = end == std::string::npos ? report.size() : end;
                problems.push_back(report.substr(start, end - start));
                start = end + 1;
            }
            lost = lost || !problems.empty();
            out.push_back({{"folder", folder}, {"events", events}, {"problems", problems}});
            text += folder + ": " + std::to_string(events) + " events served" +
                    (problems.empty() ? ", nothing left out\n" : ", " + std::to_string(problems.size()) +
                                                                   (problems.size() == 1 ? " problem\n" : " problems\n"));
            for (const std::string& p : problems) {
                text += "  " + p + "\n";
            }
        }
        if (settings_.json) {
            print_json({{"folders", out}});
        } else {
            page(text, settings_.no_pager);
        }
        if (lost) {
            report_.error("some event files or events would be left out; see the problems above");
        }
        return report_.exit_status();
    }

    int cpu_types(bool all) {
        if (!start(false)) {
            return report_.exit_status();
        }
        std::vector<std::vector<std::string>> rows{{"TYPE", "EVENT OBJECT", "GROUPS"}};
        json list = json::array();
        for (unsigned int type = 0; type < kCpuTypes; ++type) {
            std::string name;
            unsigned int groups = 0;
            if (auto f = library_.event_object_name(type, name)) {
                report_.failure(*f);
                return report_.exit_status();
            }
            if (auto f = library_.groups(type, groups)) {
                report_.failure(*f);
                return report_.exit_status();
            }
            if (!all && name == "Unknown" && groups == 1) {
                continue;
            }
            rows.push_back({std::to_string(type), name, std::to_string(groups)});
            list.push_back({{"type", type}, {"event_object_name", name}, {"groups", groups}});
        }
        if (settings_.json) {
            print_json({{"cpu_types", list}});
        } else {
            std::fputs(columns(rows, {0, 2}).c_str(), stdout);
        }
        return report_.exit_status();
    }

    int pmus() {
        if (!start(true)) {
            return report_.exit_status();
        }
        std::vector<Pmu> list;
        if (auto f = library_.pmus(list)) {
            stop(*f, "");
            return report_.exit_status();
        }
        if (settings_.json) {
            json out = json::array();
            for (const Pmu& p : list) {
                out.push_back({{"name", p.name}, {"general_counters", p.general_counters},
                               {"fixed_counters", p.fixed_counters}, {"unit_count", p.unit_count}});
            }
            print_json({{"pmus", out}});
        } else {
            std::vector<std::vector<std::string>> rows{{"PMU", "GENERAL", "FIXED", "UNITS"}};
            for (const Pmu& p : list) {
                rows.push_back({p.name, std::to_string(p.general_counters), std::to_string(p.fixed_counters),
                                std::to_string(p.unit_count)});
            }
            std::fputs(columns(rows, {1, 2, 3}).c_str(), stdout);
        }
        return report_.exit_status();
    }

    int events(const EventQuery& query) {
        if (!start(true)) {
            return report_.exit_status();
        }
        const int option = query.set == "default"       ? ORZU_OPTION_DEFAULT
                           : query.set == "calibration" ? ORZU_OPTION_CALIBRATION
                                                        : ORZU_OPTION_ALL;
        std::vector<Pmu> pmus;
        if (auto f = library_.pmus(pmus)) {
            stop(*f, "");
            return report_.exit_status();
        }
        std::vector<std::string> names;
        for (const Pmu& p : pmus) {
            if (query.pmu.empty() || same_folded(p.name, query.pmu)) {
                names.push_back(p.name);
            }
        }
        if (names.empty()) {
            // The library's own answer, with the names it knows.
            names.push_back(query.pmu);
        }
        std::vector<ListedEvent> listed;
        std::optional<json> error;
        for (const std::string& name : names) {
            if (auto f = library_.events(name, option, listed)) {
                const bool no_pmu = f->status == STATUS_NO_MATCHING_PMU;
                const std::string advice = no_pmu ? pmu_advice(name) : catalogue_advice(f->status);
                report_.failure(*f, advice);
                error = failure_json(*f, Reporter::describe(*f) + (advice.empty() ? "" : ": " + advice));
            }
        }
        std::vector<ListedEvent> found;
        std::vector<std::string> descriptions;
        for (const ListedEvent& e : listed) {
            if (!query.patterns.empty() &&
                std::none_of(query.patterns.begin(), query.patterns.end(),
                             [&e](const std::string& p) { return name_matches(e.name, p); })) {
                continue;
            }
            std::string text;
            if (!query.description.empty() || query.long_form) {
                text = description_of(e.name);
                if (!query.description.empty() && !contains_folded(text, query.description)) {
                    continue;
                }
            }
            found.push_back(e);
            descriptions.push_back(text);
        }
        if (error && listed.empty()) {
            if (settings_.json) {
                print_json({{"error", *error}});
            }
            return report_.exit_status();
        }
        if (settings_.json) {
            json out = json::array();
            for (size_t i = 0; i < found.size(); ++i) {
                json entry{{"pmu", found[i].pmu}, {"name", found[i].name}, {"value", found[i].value}};
                if (query.long_form) {
                    entry["description"] = descriptions[i];
                }
                out.push_back(entry);
            }
            json document{{"set", query.set}, {"events", out}};
            if (error) {
                document["error"] = *error;
            }
            print_json(document);
            return report_.exit_status();
        }
        if (found.empty()) {
            report_.error("no event matches" + query_words(query) + "; list them all with: orzu events");
            return report_.exit_status();
        }
        // The name comes last, so that a long one runs on without pushing a
        // column out of line; descriptions go under it.
        std::vector<std::vector<std::string>> rows{{"PMU", "SAMPLE-AFTER", "EVENT"}};
        for (const ListedEvent& e : found) {
            rows.push_back({e.pmu, std::to_string(e.value), e.name});
        }
        std::string text;
        if (!query.long_form) {
            text = columns(rows, {1});
        } else {
            const std::string table = columns(rows, {1});
            size_t start = 0;
            for (size_t row = 0; row < rows.size(); ++row) {
                const size_t end = table.find('\n', start);
                text += table.substr(start, end + 1 - start);
                start = end + 1;
                if (row > 0 && !descriptions[row - 1].empty()) {
                    text += wrap(descriptions[row - 1], 4, kWidth);
                }
            }
        }
        page(text, settings_.no_pager);
        return report_.exit_status();
    }

    int info(const std::vector<std::string>& names) {
        if (!start(true)) {
            return report_.exit_status();
        }
        json out = json::array();
        for (const std::string& name : names) {
            out.push_back(info_one(name));
        }
        if (settings_.json) {
            print_json({{"events", out}});
        }
        return report_.exit_status();
    }

    int encode(const std::vector<std::string>& specifications) {
        if (!start(true)) {
            return report_.exit_status();
        }
        json out = json::array();
        for (const std::string& specification : specifications) {
            out.push_back(encode_one(specification));
        }
        if (settings_.json) {
            print_json({{"specifications", out}});
        }
        return report_.exit_status();
    }

private:
    // A failure before any question: JSON readers get it as the document.
    void stop(const Failure& f, const std::string& advice) {
        report_.failure(f, advice);
        if (settings_.json) {
            print_json({{"error", failure_json(f, Reporter::describe(f) + (advice.empty() ? "" : ": " + advice))}});
        }
    }

    std::string platform_advice(int status) const {
        if (status == STATUS_UNSUPPORTED_PLATFORM) {
            const std::string which = settings_.cpu != 0 ? "processor " + hex(settings_.cpu)
                                                         : "this machine's processor (" + hex(host_signature()) + ")";
            return which + " is not in the catalogue (or a plug-in for it cannot be loaded); " +
                   "name one with --cpu, e.g. --cpu " + kExampleCpu + " for Skylake-SP";
        }
        if (status == STATUS_SYMBOL_NOT_FOUND) {
            return std::string("the platform picker ") + kPickerFile + " must lie beside " + kUtilsFile;
        }
        return "";
    }

    std::string catalogue_advice(int status) const {
        if (status != EVDB_STATUS_NO_CATALOGUE) {
            return "";
        }
        const std::string which = settings_.cpu != 0 ? "processor " + hex(settings_.cpu) : "this machine's processor";
        return settings_.catalogue.empty()
                   ? "the installed event files have no folder for " + which +
                         "; name a folder of event files with --catalogue DIR"
                   : "no event files for " + which + " in " + settings_.catalogue +
                         "; name a folder that has them, or leave --catalogue out for the installed ones";
    }

    // The event's brief description, and its public one where that says
    // more; "" where the catalogue has neither or only a placeholder.
    std::string description_of(const std::string& name) {
        std::string brief;
        std::string full;
        if (library_.attribute(name, "BriefDescription", brief) || is_placeholder(brief)) {
            brief.clear();
        }
        if (library_.attribute(name, "PublicDescription", full) || is_placeholder(full) || full == brief) {
            full.clear();
        }
        return brief.empty() ? full : full.empty() ? brief : brief + " " + full;
    }

    static bool is_placeholder(const std::string& text) { return text == "TBD" || text == "tbd"; }

    static bool same_folded(const std::string& a, const std::string& b) {
        return a.size() == b.size() && contains_folded(a, b);
    }

    static std::string query_words(const EventQuery& query) {
        std::string words;
        for (const std::string& p : query.patterns) {
            words += " " + p;
        }
        if (!query.description.empty()) {
            words += " --desc \"" + query.description + "\"";
        }
        if (!query.pmu.empty()) {
            words += " on " + query.pmu;
        }
        return words;
    }

    static std::string no_folder_message(const ORZU_PROCESSOR_INFO& info) {
        return std::string("no event folder for ") + info.cpuid + " (" + hex(info.signature) +
               "): neither the map of the event files nor the processor type table names one";
    }

    std::string pmu_advice(const std::string& name) {
        std::vector<Pmu> list;
        library_.pmus(list);
        std::vector<std::string> names;
        std::string known;
        for (const Pmu& p : list) {
            names.push_back(p.name);
            known += (known.empty() ? "" : ", ") + p.name;
        }
        const std::string near = nearest(name, names);
        return "no PMU named " + name + (near.empty() ? "" : " (did you mean " + near + "?)") + "; the PMUs are " +
               known;
    }

    // Every event of every PMU, gathered once for the near-miss search.
    const std::vector<std::string>& all_event_names() {
        if (!all_names_loaded_) {
            all_names_loaded_ = true;
            std::vector<Pmu> list;
            library_.pmus(list);
            std::vector<ListedEvent> found;
            for (const Pmu& p : list) {
                library_.events(p.name, ORZU_OPTION_ALL, found);
            }
            for (const ListedEvent& e : found) {
                all_names_.push_back(e.name);
            }
        }
        return all_names_;
    }

    // `cause` names the operation and what it answered.
    std::string not_found(const std::string& name, const std::string& cause, std::string& suggestion) {
        suggestion = nearest(name, all_event_names());
        return "event not found: " + name +
               (suggestion.empty() ? " (list the events with: orzu events)" : " (did you mean " + suggestion + "?)") +
               "; " + cause;
    }

    json info_one(const std::string& name) {
        json item{{"name", name}};
        const int exists = library_.event_exists(name);
        item["exists"] = exists == STATUS_OK;
        if (exists != STATUS_OK) {
            const Failure f{"ORZU_check_event_exists", exists};
            std::string suggestion;
            const std::string message = exists == EVDB_STATUS_NO_SUCH_EVENT
                                            ? not_found(name, Reporter::describe(f), suggestion)
                                            : Reporter::describe(f);
            report_.error(message);
            item["error"] = failure_json(f, message);
            if (!suggestion.empty()) {
                item["error"]["suggestion"] = suggestion;
            }
            return item;
        }

        // A text that does not fit the library's answer buffer is no
        // failure of the event: it is shown as missing, with the reason.
        std::vector<std::vector<std::string>> rows;
        json tags = json::object();
        json too_long = json::array();
        json placeholders = json::array();
        for (const char* tag : kTags) {
            std::string value;
            const auto f = library_.attribute(name, tag, value);
            if (!f && is_placeholder(value)) {
                placeholders.push_back(tag);
            } else if (!f) {
                tags[tag] = value;
                if (std::string(tag) != "BriefDescription") {
                    rows.push_back({std::string("  ") + tag, value});
                }
            } else if (f->status == STATUS_BUFFER_TOO_SMALL) {
                too_long.push_back(tag);
                rows.push_back({std::string("  ") + tag, kTooLong});
            }
        }
        item["tags"] = tags;
        item["placeholders"] = placeholders;

        std::string help;
        unsigned int help_value = 0;
        if (auto f = library_.help(name, help, help_value)) {
            if (f->status == STATUS_BUFFER_TOO_SMALL) {
                too_long.push_back("help");
                help = kTooLong;
            } else {
                report_.failure(*f, "no help text for " + name);
                item["error"] = failure_json(*f, Reporter::describe(*f));
            }
        } else {
            if (is_placeholder(help)) {
                help.clear();
            }
            item["help"] = help;
            item["help_value"] = help_value;
            rows.push_back({"  help value", hex(help_value)});
        }

        unsigned int sav = 0;
        if (auto f = library_.sample_after(name, sav)) {
            report_.failure(*f, "no sample-after value for " + name);
            item["error"] = failure_json(*f, Reporter::describe(*f));
        } else {
            item["sample_after"] = sav;
            rows.push_back({"  sample-after", std::to_string(sav)});
        }

        std::vector<Modifier> modifiers;
        json modifier_list = json::array();
        std::string modifier_text;
        if (auto f = library_.modifiers(name, modifiers)) {
            report_.failure(*f, "no modifier list for " + name);
            item["error"] = failure_json(*f, Reporter::describe(*f));
        }
        for (const Modifier& m : modifiers) {
            modifier_list.push_back({{"name", m.name}, {"rule", rule_name(m.rule)}});
            modifier_text += (modifier_text.empty() ? "" : " ") + m.name + value_hint(m.rule);
        }
        item["modifiers"] = modifier_list;
        item["too_long"] = too_long;
        const std::vector<std::string> notes = notes_for(name, modifiers);
        item["notes"] = notes;
        for (const std::string& note : notes) {
            rows.push_back({"  warning", note});
        }

        if (!settings_.json) {
            const std::string modifier_label = "  modifiers";
            size_t column = modifier_label.size();
            for (const auto& row : rows) {
                column = std::max(column, row[0].size());
            }
            column += 2;
            // The modifier list wraps under the values of the lines above.
            const std::string modifier_lines = wrap(modifier_text.empty() ? "(none)" : modifier_text, column, kWidth);
            std::printf("%s\n%s%s%s", name.c_str(), columns(rows, {}).c_str(),
                        (modifier_label + std::string(column - modifier_label.size(), ' ')).c_str(),
                        modifier_lines.substr(column).c_str());
            if (tags.contains("BriefDescription")) {
                std::printf("  brief\n%s", wrap(tags["BriefDescription"].get<std::string>(), 4, kWidth).c_str());
            }
            if (!help.empty()) {
                std::printf("  help\n%s", wrap(help, 4, kWidth).c_str());
            }
        }
        return item;
    }

    // How a modifier's value is written, after its keyword.
    static const char* value_hint(uint32_t rule) {
        switch (rule) {
            case ORZU_MODIFIER_YES_NO: return "yes/no";
            case ORZU_MODIFIER_DECIMAL: return "DECIMAL";
            case ORZU_MODIFIER_NUMBER: return "NUMBER";
            default: return "";
        }
    }

    // Where the library will read a specification's modifiers otherwise
    // than they look; nothing for a bare name.
    static std::vector<std::string> notes_for(const std::string& specification, const std::vector<Modifier>& accepted) {
        std::vector<ModifierRule> rules;
        for (const Modifier& m : accepted) {
            rules.push_back({m.name, m.rule});
        }
        return reading_notes(specification, rules);
    }

    static const char* rule_name(uint32_t rule) {
        switch (rule) {
            case ORZU_MODIFIER_YES_NO: return "yes/no";
            case ORZU_MODIFIER_DECIMAL: return "decimal";
            case ORZU_MODIFIER_NUMBER: return "number";
            case ORZU_MODIFIER_FLAG: return "flag";
            default: return "unknown";
        }
    }

    json encode_one(const std::string& specification) {
        json item{{"specification", specification}};
        const size_t length = to_wide(specification).size();
        if (length > kSpecificationLength) {
            const std::string message = "specification too long: " + std::to_string(length) +
                                        " characters, the library takes at most " +
                                        std::to_string(kSpecificationLength);
            report_.error(message);
            item["error"] = {{"message", message}};
            return item;
        }
        Encoding e;
        const auto failure = library_.encode(specification, e);
        std::vector<std::string> warnings;
        for (size_t start = 0; start < e.warnings.size();) {
            size_t end = e.warnings.find('\n', start);
            end = end == std::string::npos ? e.warnings.size() : end;
            warnings.push_back(e.warnings.substr(start, end - start));
            start = end + 1;
        }
        item["warnings"] = warnings;
        std::vector<Modifier> accepted;
        library_.modifiers(specification.substr(0, specification.find(':')), accepted);
        const std::vector<std::string> notes = notes_for(specification, accepted);
        item["notes"] = notes;
        if (failure) {
            const std::string message = "bad specification \"" + specification +
                                        "\": the library could not translate it" +
                                        (warnings.empty() ? "" : " (" + warnings.front() + ")") + "; " +
                                        Reporter::describe(*failure);
            report_.error(message);
            item["translated"] = false;
            item["error"] = failure_json(*failure, message);
            print_encoding(specification, item, warnings, e);
            return item;
        }
        item["translated"] = e.translated;
        std::string message;
        if (!e.translated) {
            message = "bad specification \"" + specification + "\": the library could not translate it" +
                      (warnings.empty() ? "" : " (" + warnings.front() + ")");
            item["error"] = {{"operation", "ORZU_get_run_info_for_events"}, {"message", message}};
        } else {
            item["run_info"] = e.run_info;
            item["run_info_meaning"] = run_info_meaning(e.run_info);
            if (e.record) {
                item["event_name"] = e.record->event_name != nullptr ? e.record->event_name : "";
                item["rebuilt"] = e.record->spec_string != nullptr ? e.record->spec_string : "";
                json fields = json::object();
                for (const FieldValue& f : record_fields(*e.record)) {
                    if (f.is_text) {
                        fields[f.name] = f.text;
                    } else {
                        fields[f.name] = f.number;
                    }
                }
                item["fields"] = fields;
            }
            if (e.raw && e.run_info == EVDB_RUN_ENCODED) {
                json bits = json::object();
                for (const FieldValue& f : config_fields(*e.raw)) {
                    bits[f.name] = f.number;
                }
                item["raw"] = {{"pmu", std::string(e.raw->pmu, strnlen(e.raw->pmu, sizeof e.raw->pmu))},
                               {"config", hex(e.raw->config)},
                               {"config1", hex(e.raw->config1)},
                               {"config2", hex(e.raw->config2)},
                               {"msr_index", e.raw->msr_index},
                               {"bits", bits},
                               {"perf", perf_event(*e.raw)}};
            }
            if (e.run_info == EVDB_RUN_UNKNOWN_EVENT) {
                std::string suggestion;
                const std::string name = e.record && e.record->event_name != nullptr
                                             ? e.record->event_name
                                             : specification.substr(0, specification.find_first_of(":\\"));
                message = not_found(name, "DLL_Set_Up_Registers_ORZU gave run information -2 (unknown event)",
                                    suggestion);
                item["error"] = run_info_error(e.run_info, message);
                if (!suggestion.empty()) {
                    item["error"]["suggestion"] = suggestion;
                }
            } else if (e.run_info != EVDB_RUN_ENCODED) {
                message = "cannot encode \"" + specification + "\": run information " + std::to_string(e.run_info) +
                          ", " + run_info_meaning(e.run_info);
                item["error"] = run_info_error(e.run_info, message);
            }
        }
        print_encoding(specification, item, warnings, e);
        if (!message.empty()) {
            report_.error(message);
        }
        return item;
    }

    // The register set-up answers through run information, not a status.
    static json run_info_error(int run_info, const std::string& message) {
        return {{"operation", "ORZU_get_run_info_for_events"}, {"run_info", run_info}, {"message", message}};
    }

    void print_encoding(const std::string& specification, const json& item, const std::vector<std::string>& warnings,
                        const Encoding& e) const {
        if (settings_.json) {
            return;
        }
        std::vector<std::vector<std::string>> rows;
        if (item.contains("rebuilt")) {
            rows.push_back({"  rebuilt", item["rebuilt"].get<std::string>()});
        }
        if (item.contains("run_info")) {
            rows.push_back({"  run info", std::to_string(e.run_info) + " (" + run_info_meaning(e.run_info) + ")"});
        }
        if (e.record) {
            for (const FieldValue& f : record_fields(*e.record)) {
                rows.push_back({"  field " + f.name, f.text});
            }
        }
        for (const std::string& w : warnings) {
            rows.push_back({"  warning", w});
        }
        for (const auto& note : item["notes"]) {
            rows.push_back({"  warning", note.get<std::string>()});
        }
        if (item.contains("raw")) {
            std::string bits;
            for (const FieldValue& f : config_fields(*e.raw)) {
                bits += " " + f.name + (f.text == "1" ? "" : "=" + f.text);
            }
            rows.push_back({"  pmu", item["raw"]["pmu"].get<std::string>()});
            rows.push_back({"  config", hex(e.raw->config) + " " + bits});
            rows.push_back({"  config1", hex(e.raw->config1)});
            rows.push_back({"  config2", hex(e.raw->config2)});
            if (e.raw->msr_index != 0) {
                rows.push_back({"  msr index", hex(e.raw->msr_index)});
            }
            rows.push_back({"  perf", perf_event(*e.raw)});
        }
        std::printf("%s\n%s", specification.c_str(), columns(rows, {}).c_str());
    }

    Settings settings_;
    Library library_;
    Reporter report_;
    std::vector<std::string> all_names_;
    bool all_names_loaded_ = false;
};

bool parse_cpu(const std::string& text, uint32_t& out) {
    if (text.empty()) {
        return true;
    }
    const bool is_hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = is_hex ? text.substr(2) : text;
    if (digits.find_first_not_of(is_hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, is_hex ? 16 : 10);
    if (value == 0 || value > 0xFFFFFFFFull) {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

void add_common(CLI::App* app, Settings& s) {
    app->get_formatter()->column_width(24);
    app->add_option("--cpu", s.cpu_text, "CPUID leaf-1 signature, e.g. 0x50654 (default: this one)");
    app->add_option("--catalogue", s.catalogue, "folder of JSON event files, one subfolder per processor (default: the installed ones)");
    app->add_flag("--json", s.json, "machine-readable output");
    app->add_flag("--log", s.log, "the library's trace and failure lines, on stderr");
}

int run(int argc, char** argv) {
    Settings s;
    CLI::App app{"orzu: what the orzu library sees of a processor's performance events"};
    app.require_subcommand(1);
    add_common(&app, s);

    auto* pmus = app.add_subcommand("pmus", "the PMUs with their counter counts");
    EventQuery query;
    auto* events = app.add_subcommand("events", "the events of one PMU, or of all, in a set");
    events->add_option("PATTERN", query.patterns,
                       "names to list, in any case: a part of the name, or a glob such as 'INST_*.ANY*'");
    events->add_option("--pmu", query.pmu, "a PMU as orzu pmus lists it, in any case (default: all)");
    events->add_option("--set", query.set, "which events: all, default or calibration, in any case")
        ->transform(CLI::IsMember({"all", "default", "calibration"}, CLI::ignore_case));
    events->add_option("--desc", query.description, "only events whose descriptions contain TEXT, in any case");
    events->add_flag("--long", query.long_form, "the descriptions under each name");
    events->add_flag("--no-pager", s.no_pager, "never page the list, even on a terminal");
    std::vector<std::string> names;
    auto* info = app.add_subcommand("info", "tags, help, sample-after value and modifiers of events");
    info->add_option("EVENT", names, "event names")->required();
    std::vector<std::string> specifications;
    auto* encode = app.add_subcommand("encode", "what specifications become, up to the counter settings");
    encode->add_option("SPEC", specifications, "specifications, e.g. INST_RETIRED.ANY_P:cmask=2")
        ->required();
    bool all_types = false;
    auto* cpu_types = app.add_subcommand(
        "cpu-types", "processor types: event object names, group counts; with --cpu, what one signature gives");
    cpu_types->add_flag("--all", all_types, "also the types without an event object name");
    std::string check_dir;
    auto* check = app.add_subcommand("check", "what the plug-ins would leave out of a folder of event files");
    check->add_option("DIR", check_dir, "a folder of JSON event files, or a root with mapfile.csv")->required();
    check->add_flag("--no-pager", s.no_pager, "never page the report, even on a terminal");
    auto* version = app.add_subcommand("version", "the tool's and the library interface's versions");
    for (CLI::App* sub : {pmus, events, info, encode, cpu_types, check, version}) {
        add_common(sub, s);
    }

    try {
        app.parse(argc, argv);
        if (!parse_cpu(s.cpu_text, s.cpu)) {
            throw CLI::ValidationError("--cpu",
                                       "not a processor signature: " + s.cpu_text + " (e.g. " + kExampleCpu + ")");
        }
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }
    if (!s.catalogue.empty()) {
        std::error_code ignored;
        s.catalogue = std::filesystem::absolute(std::filesystem::u8path(s.catalogue), ignored).u8string();
    }
    // The utilities library reads its settings at the first log call.
    if (s.log) {
        set_environment("VEXLOR_LOG_FILE", "-");
    }

    for (const CLI::App* sub : app.get_subcommands()) {
        s.command = sub->get_name();
    }
    Tool tool(s);
    if (*version) {
        return tool.version();
    }
    if (*cpu_types) {
        // With --cpu: what that one signature gives.
        return s.cpu_text.empty() ? tool.cpu_types(all_types) : tool.cpu_type_of(s.cpu);
    }
    if (*check) {
        std::error_code ignored;
        return tool.check(std::filesystem::absolute(std::filesystem::u8path(check_dir), ignored).u8string());
    }
    if (*pmus) {
        return tool.pmus();
    }
    if (*events) {
        return tool.events(query);
    }
    if (*info) {
        return tool.info(names);
    }
    return tool.encode(specifications);
}

}  // namespace
}  // namespace orzu::tool

int main(int argc, char** argv) {
    orzu::tool::prepare_standard_streams();
    try {
        std::vector<std::string> arguments = orzu::tool::utf8_arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        return orzu::tool::run(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orzu: %s\n", e.what());
        return orzu::tool::kExitFailed;
    }
}
