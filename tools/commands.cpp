#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_path.h"

#include "processors.h"
#include "search.h"
#include "text.h"

namespace orzu::tool {
namespace {

constexpr size_t kSpecificationLength = sizeof(EVENT_RUN_ENTRY::specification) / sizeof(ORZU_WCHAR) - 1;

ErrorInfo failure_error(const Failure& f, const std::string& message) {
    return ErrorInfo{f.operation, f.status, std::nullopt, message, ""};
}

constexpr const char* kRunInfoOperation = "ORZU_get_run_info_for_events";

// The register set-up answers through run information: the operation
// itself returned STATUS_OK.
ErrorInfo run_info_error(int run_info, const std::string& message) {
    return ErrorInfo{kRunInfoOperation, STATUS_OK, run_info, message, ""};
}

std::string with_advice(const Failure& f, const std::string& advice) {
    return describe(f) + (advice.empty() ? "" : ": " + advice);
}

bool is_placeholder(const std::string& text) { return text == "TBD" || text == "tbd"; }

bool same_folded(const std::string& a, const std::string& b) { return a.size() == b.size() && contains_folded(a, b); }

// perf's heading of an event file's topic: "uncore-memory" as "uncore memory".
std::string topic_heading(std::string topic) {
    std::replace(topic.begin(), topic.end(), '-', ' ');
    return topic;
}

std::string query_words(const EventQuery& query) {
    std::string words;
    for (const std::string& p : query.patterns) {
        words += " " + p;
    }
    for (const std::string& d : query.description) {
        words += " --desc \"" + d + "\"";
    }
    if (!query.pmu.empty()) {
        words += " on " + query.pmu;
    }
    return words;
}

// The map that decided says why it gives no folder; without one, the type table did.
std::string no_folder_message(const ORZU_PROCESSOR_INFO& info) {
    if (info.rule[0] != '\0') {
        return std::string("no event folder for ") + info.cpuid + ": " + info.rule;
    }
    return std::string("no event folder for ") + info.cpuid + " (" + hex(info.signature) +
           "): neither the map of the event files nor the processor type table names one";
}

// Where the library will read a specification's modifiers otherwise than
// they look; nothing for a bare name.
std::vector<std::string> notes_for(const std::string& specification, const std::vector<Modifier>& accepted) {
    std::vector<ModifierRule> rules;
    for (const Modifier& m : accepted) {
        rules.push_back({m.name, m.rule});
    }
    return reading_notes(specification, rules);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool is_yes_or_no(const std::string& value) { return same_folded(value, "yes") || same_folded(value, "no"); }

// The library's warnings, each naming the event and modifier it is about:
// a warning that names neither gets them from the specification's
// yes/no modifiers whose values are neither, in their order.
std::vector<std::string> named_warnings(const std::vector<std::string>& warnings, const std::string& specification,
                                        const std::vector<Modifier>& accepted) {
    const std::string event = specification.substr(0, specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS));
    std::vector<std::string> unreadable;
    for (size_t start = specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS); start != std::string::npos;) {
        const size_t end = specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS, start + 1);
        const std::string modifier = specification.substr(start + 1, end == std::string::npos ? end : end - start - 1);
        start = end;
        const size_t eq = modifier.find('=');
        if (eq == std::string::npos || is_yes_or_no(modifier.substr(eq + 1))) {
            continue;
        }
        const bool yes_no = std::any_of(accepted.begin(), accepted.end(), [&](const Modifier& m) {
            return m.rule == ORZU_MODIFIER_YES_NO && same_folded(m.name, modifier.substr(0, eq + 1));
        });
        if (yes_no) {
            unreadable.push_back(modifier);
        }
    }
    std::vector<std::string> named;
    size_t next = 0;
    for (const std::string& w : warnings) {
        if (w.empty()) {
            continue;
        }
        if (contains_folded(w, event) || next >= unreadable.size()) {
            named.push_back(w);
        } else {
            named.push_back("Warning: " + event + ": " + unreadable[next++] + ": " + w);
        }
    }
    return named;
}

// Why no plug-in answered a question that needs no set-up: the picker
// names a plug-in only for a processor that the installed event files have
// (`cpu`, then this machine's).
std::string plugin_advice(int status, uint32_t cpu) {
    if (status == STATUS_UNSUPPORTED_PLATFORM) {
        return "the platform picker names no plug-in for " + (cpu != 0 ? "processor " + hex(cpu) + " or " : "") +
               "this machine's processor";
    }
    return "the plug-in libraries must lie beside the library";
}

std::string folder_name(const char* folder) {
    return folder[0] == '\0' ? std::string{} : std::filesystem::u8path(folder).filename().u8string();
}

std::string read_text(const std::string& path) {
    std::ifstream in(orzu::native_path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mapfile.csv that the picker reads: the catalogue's, else the one
// beside the installed folder of this machine's processor (or of any
// processor the installed files have).
std::string mapfile_of(const std::string& catalogue) {
    if (!catalogue.empty()) {
        return orzu::join_path(catalogue, "mapfile.csv");
    }
    for (const uint32_t cpu : {0u, 0x50654u}) {
        ORZU_PROCESSOR_INFO info{};
        if (!describe_processor(cpu, "", info) && info.folder[0] != '\0') {
            return orzu::join_path(std::filesystem::u8path(info.folder).parent_path().u8string(), "mapfile.csv");
        }
    }
    return {};
}

}  // namespace

std::vector<FolderSignature> folder_signatures(const std::string& catalogue) {
    const std::vector<MapRow> rows = read_mapfile(read_text(mapfile_of(catalogue)));
    std::vector<FolderSignature> out;
    for (size_t row = 0; row < rows.size(); ++row) {
        const bool listed =
            std::any_of(out.begin(), out.end(), [&](const FolderSignature& f) { return f.folder == rows[row].folder; });
        if (listed) {
            continue;
        }
        // The picker has the last word on which folder a signature selects.
        for (const std::string& cpuid : cpuids_of_row(rows, row, 4)) {
            uint32_t signature = 0;
            ORZU_PROCESSOR_INFO info{};
            if (signature_of_cpuid(cpuid, signature) && !describe_processor(signature, catalogue, info) &&
                folder_name(info.folder) == rows[row].folder) {
                out.push_back(FolderSignature{rows[row].folder, signature, info.cpuid});
                break;
            }
        }
    }
    return out;
}

CpuChoice choose_cpu(const std::string& text, const std::string& catalogue) {
    CpuChoice choice;
    bool bare = false;
    if (text.empty() || same_folded(text, "host")) {
        return choice;
    }
    if (read_signature(text, choice.signature, bare)) {
        if (bare) {
            choice.note = "--cpu " + text + " is read as " + hex(choice.signature) +
                          ": digits alone are hexadecimal, as signatures are written";
        }
        return choice;
    }
    if (text.find('-') != std::string::npos) {
        ORZU_PROCESSOR_INFO info{};
        if (!signature_of_cpuid(text, choice.signature)) {
            choice.error = "not a cpuid string: " + text + " (e.g. GenuineIntel-6-55-4)";
        } else if (!describe_processor(choice.signature, catalogue, info) &&
                   text.substr(0, text.find('-')) !=
                       std::string(info.cpuid).substr(0, std::string(info.cpuid).find('-'))) {
            choice.error =
                text + " gives signature " + hex(choice.signature) + ", which the library reads as " + info.cpuid;
        }
        return choice;
    }
    const std::vector<FolderSignature> folders = folder_signatures(catalogue);
    std::vector<std::string> names;
    for (const FolderSignature& f : folders) {
        if (same_folded(f.folder, text)) {
            choice.signature = f.signature;
            return choice;
        }
        names.push_back(f.folder);
    }
    const std::string near = nearest(text, names);
    choice.error = "not a signature, cpuid string or event folder: " + text +
                   (near.empty() ? "" : " (did you mean " + near + "?)") + "; e.g. " + kExampleCpu +
                   ", GenuineIntel-6-55-4, skylakex or host (the folders: orzu cpu-types)";
    return choice;
}

std::string describe(const Failure& f) {
    return f.operation + " failed: " + status_name(f.status) + " (" + std::to_string(f.status) + ")";
}

// Opens the handle and, unless only the processor type operations are
// needed, sets the platform environment.
bool Commands::start(bool with_platform, Outcome& out) {
    if (auto f = library_.open()) {
        out.stop(failure_error(*f, describe(*f)));
        return false;
    }
    if (!with_platform) {
        return true;
    }
    if (auto f = library_.set_platform(settings_.cpu, settings_.catalogue)) {
        out.stop(failure_error(*f, with_advice(*f, platform_advice(f->status))));
        return false;
    }
    // Without a catalogue there is nothing to show: the devices would list
    // no events and no counters.
    if (auto f = library_.catalogue_missing()) {
        out.stop(failure_error(*f, catalogue_advice(f->status) + " (" + describe(*f) + ")"));
        return false;
    }
    return true;
}

VersionResult Commands::version() {
    VersionResult out;
    if (auto f = library_version(out.major, out.minor)) {
        out.stop(failure_error(*f, describe(*f)));
    }
    return out;
}

ProcessorResult Commands::processor(uint32_t cpu) {
    ProcessorResult out;
    if (auto f = describe_processor(cpu, settings_.catalogue, out.info)) {
        out.stop(failure_error(*f, with_advice(*f, plugin_advice(f->status, cpu))));
        return out;
    }
    if (out.info.folder[0] == '\0') {
        out.missing = ErrorInfo{"", std::nullopt, std::nullopt, no_folder_message(out.info), ""};
        out.fail(out.missing->message);
    }
    return out;
}

CheckResult Commands::check(const std::string& dir) {
    CheckResult out;
    namespace fs = std::filesystem;
    std::vector<std::string> folders;
    std::error_code ec;
    bool lost = false;
    const std::string mapfile = orzu::join_path(dir, "mapfile.csv");
    if (fs::exists(orzu::native_path(mapfile), ec)) {
        MapCheck map{mapfile, 0, {}};
        std::string report;
        const auto f = check_map(dir, report, map.rows);
        if (f && f->status != EVDB_STATUS_NO_CATALOGUE) {
            out.stop(failure_error(*f, describe(*f)));
            return out;
        }
        map.problems = lines_of(report);
        lost = !map.problems.empty();
        out.map = std::move(map);
        std::vector<orzu::FolderEntry> entries;
        orzu::list_folder(dir, entries, ec);
        for (const orzu::FolderEntry& entry : entries) {
            if (entry.is_folder) {
                folders.push_back(orzu::join_path(dir, entry.name));
            }
        }
        std::sort(folders.begin(), folders.end());
    } else {
        folders.push_back(dir);
    }
    for (const std::string& folder : folders) {
        std::string report;
        FolderCheck checked{folder, 0, {}, {}};
        const auto f = check_folder(folder, report, checked.events);
        if (f && f->status != EVDB_STATUS_NO_CATALOGUE) {
            // Any plug-in checks a folder, so any processor with event files will do.
            std::string advice = plugin_advice(f->status, settings_.cpu);
            if (f->status == STATUS_UNSUPPORTED_PLATFORM) {
                advice += std::string("; name one with --cpu, e.g. --cpu ") + kExampleCpu;
            }
            out.stop(failure_error(*f, with_advice(*f, advice)));
            return out;
        }
        for (std::string& line : lines_of(report)) {
            const bool note = line.rfind(EVDB_CHECK_NOTE, 0) == 0;
            (note ? checked.notes : checked.problems)
                .push_back(note ? line.substr(std::strlen(EVDB_CHECK_NOTE)) : line);
        }
        lost = lost || !checked.problems.empty();
        out.folders.push_back(std::move(checked));
    }
    if (lost) {
        out.fail("some processors, event files or events would be left out; see the problems above");
    }
    return out;
}

CpuTypesResult Commands::cpu_types(bool all) {
    CpuTypesResult out;
    if (!start(false, out)) {
        return out;
    }
    for (unsigned int type = 0; type < kCpuTypes; ++type) {
        CpuTypeEntry entry{type, "", 0};
        if (auto f = library_.event_object_name(type, entry.event_object_name)) {
            out.stop(failure_error(*f, describe(*f)));
            return out;
        }
        if (auto f = library_.groups(type, entry.groups)) {
            out.stop(failure_error(*f, describe(*f)));
            return out;
        }
        if (all || entry.event_object_name != "Unknown" || entry.groups != 1) {
            out.types.push_back(std::move(entry));
        }
    }
    out.folders = folder_signatures(settings_.catalogue);
    return out;
}

PmusResult Commands::pmus() {
    PmusResult out;
    if (!start(true, out)) {
        return out;
    }
    if (auto f = library_.pmus(out.pmus)) {
        out.pmus.clear();
        out.stop(failure_error(*f, describe(*f)));
    }
    return out;
}

EventsResult Commands::events(const EventQuery& query) {
    EventsResult out;
    out.set = query.set;
    out.long_form = query.long_form;
    if (!start(true, out)) {
        return out;
    }
    const int option = query.set == "default"       ? ORZU_OPTION_DEFAULT
                       : query.set == "calibration" ? ORZU_OPTION_CALIBRATION
                                                    : ORZU_OPTION_ALL;
    std::vector<Pmu> pmus;
    if (auto f = library_.pmus(pmus)) {
        out.stop(failure_error(*f, describe(*f)));
        return out;
    }
    std::vector<std::string> names;
    for (const Pmu& p : pmus) {
        if (query.pmu.empty() || same_folded(p.name, query.pmu)) {
            names.push_back(p.name);
        }
    }
    std::vector<ListedEvent> listed;
    if (names.empty()) {
        // perf's name of a unit's PMU ("uncore_cha"), or the unit ("cha").
        const std::vector<PerfPmu> units = perf_pmus(pmus);
        std::vector<ListedEvent> all;
        for (const PerfPmu& u : units) {
            if (same_folded(query.pmu, u.perf) || same_folded(query.pmu, u.unit)) {
                library_.events(u.pmu, option, all);
                for (const ListedEvent& e : all) {
                    std::string unit;
                    if (!library_.attribute(e.name, "Unit", unit) ? same_folded(unit, u.unit) : u.unit.empty()) {
                        listed.push_back(e);
                    }
                }
                all.clear();
            }
        }
        library_.take_warnings();
        if (listed.empty()) {
            // The library's own answer, with the names it knows.
            names.push_back(query.pmu);
        }
    }
    for (const std::string& name : names) {
        if (auto f = library_.events(name, option, listed)) {
            const bool no_pmu = f->status == STATUS_NO_MATCHING_PMU;
            out.error = failure_error(*f, with_advice(*f, no_pmu ? pmu_advice(name) : catalogue_advice(f->status)));
            out.fail(out.error->message);
        }
    }
    if (out.error && listed.empty()) {
        out.fatal = out.error;
        return out;
    }
    for (ListedEvent& e : listed) {
        if (!query.patterns.empty() && std::none_of(query.patterns.begin(), query.patterns.end(),
                                                    [&e](const std::string& p) { return name_matches(e.name, p); })) {
            continue;
        }
        ORZU_EVENT_FACTS facts{};
        if (!library_.facts(e.name, facts)) {
            e.topic = topic_heading(facts.topic);
            e.deprecated = facts.deprecated != 0;
        }
        if (e.deprecated && !query.deprecated) {
            continue;
        }
        EventText text;
        if (!query.description.empty() || query.long_form) {
            text = description_of(e.name);
            if (!contains_every_word(text.brief + " " + text.detail, query.description)) {
                continue;
            }
        }
        out.events.push_back(e);
        out.descriptions.push_back(text.joined());
        out.texts.push_back(text);
    }
    // Grouped under their files' headings, as perf lists them; in the
    // library's order within a heading.
    std::vector<size_t> order(out.events.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&out](size_t a, size_t b) { return out.events[a].topic < out.events[b].topic; });
    auto permute = [&order](auto& items) {
        const auto before = items;
        for (size_t i = 0; i < order.size(); ++i) {
            items[i] = before[order[i]];
        }
    };
    permute(out.events);
    permute(out.descriptions);
    permute(out.texts);
    if (out.events.empty() && !out.error) {
        out.error = ErrorInfo{"", std::nullopt, std::nullopt,
                              "no event matches" + query_words(query) + "; list them all with: orzu events", ""};
        out.fail(out.error->message);
    }
    return out;
}

InfoResult Commands::info(const std::vector<std::string>& names) {
    InfoResult out;
    if (!start(true, out)) {
        return out;
    }
    for (const std::string& name : names) {
        // "PREFIX.*": every event whose name begins with PREFIX, as an event
        // with all its unit masks.
        const size_t length = name.size();
        if (length > 2 && name.compare(length - 2, 2, ".*") == 0) {
            const std::string prefix = name.substr(0, length - 1);
            bool any = false;
            for (const std::string& known : all_event_names()) {
                if (known.size() >= prefix.size() && same_folded(known.substr(0, prefix.size()), prefix)) {
                    out.events.push_back(info_one(known, out));
                    any = true;
                }
            }
            if (any) {
                continue;
            }
        }
        out.events.push_back(info_one(name, out));
    }
    return out;
}

EncodeResult Commands::encode(const std::vector<std::string>& specifications) {
    EncodeResult out;
    if (!start(true, out)) {
        return out;
    }
    for (const std::string& specification : specifications) {
        out.specifications.push_back(encode_one(specification, out));
    }
    return out;
}

std::string Commands::platform_advice(int status) const {
    if (status == STATUS_UNSUPPORTED_PLATFORM) {
        const uint32_t host = settings_.cpu != 0 ? 0 : host_signature();
        const std::string which = settings_.cpu != 0 ? "processor " + hex(settings_.cpu)
                                  : host != 0        ? "this machine's processor (" + hex(host) + ")"
                                                     : "this machine's processor";
        return which + " is not in the catalogue (or a plug-in for it cannot be loaded); " +
               "name one with --cpu, e.g. --cpu " + kExampleCpu + " for Skylake-SP";
    }
    if (status == STATUS_SYMBOL_NOT_FOUND) {
        return "the platform picker " + picker_file() + " must lie beside " + kUtilsFile;
    }
    return "";
}

std::string Commands::catalogue_advice(int status) const {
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

// The event's brief and public descriptions, each left out where the other
// holds it; empty where the catalogue has none or only a placeholder.
EventText Commands::description_of(const std::string& name) {
    std::string brief;
    std::string full;
    if (library_.attribute(name, "BriefDescription", brief) || is_placeholder(brief)) {
        brief.clear();
    }
    // The whole text from the plug-in; else the library's answer, or a mark
    // where the answer would not hold it.
    if (library_.description(name, full)) {
        const auto f = library_.attribute(name, "PublicDescription", full);
        if (f && f->status == STATUS_BUFFER_TOO_SMALL) {
            full = kTooLong;
        } else if (f) {
            full.clear();
        }
    }
    if (is_placeholder(full)) {
        full.clear();
    }
    return event_text(brief, full);
}

std::string Commands::pmu_advice(const std::string& name) {
    std::vector<Pmu> list;
    library_.pmus(list);
    std::vector<std::string> names;
    std::vector<std::string> perf;
    for (const Pmu& p : list) {
        names.push_back(p.name);
    }
    const std::vector<std::string> known = names;
    for (const PerfPmu& u : perf_pmus(list)) {
        if (std::find(names.begin(), names.end(), u.perf) == names.end()) {
            names.push_back(u.perf);
            perf.push_back(u.perf);
        }
        if (!u.unit.empty()) {
            names.push_back(lower(u.unit));
        }
    }
    const std::string near = nearest(name, names);
    return "no PMU named " + name + (near.empty() ? "" : " (did you mean " + near + "?)") + "; the PMUs are " +
           join(known, ", ") + (perf.empty() ? "" : ", or as perf names them " + join(perf, ", "));
}

// Each unit of each PMU (as the events' Unit tags name them; "" for a PMU
// whose events name none) with the PMU that perf programs it through, as
// the plug-in encodes the unit's first event.
std::vector<Commands::PerfPmu> Commands::perf_pmus(const std::vector<Pmu>& pmus) {
    if (perf_pmus_loaded_) {
        return perf_pmus_;
    }
    perf_pmus_loaded_ = true;
    for (const Pmu& p : pmus) {
        std::vector<ListedEvent> events;
        library_.events(p.name, ORZU_OPTION_ALL, events);
        std::vector<std::string> units;
        for (const ListedEvent& e : events) {
            std::string unit;
            library_.attribute(e.name, "Unit", unit);
            if (std::find(units.begin(), units.end(), unit) != units.end()) {
                continue;
            }
            units.push_back(unit);
            Encoding encoding;
            if (!library_.encode(e.name, encoding) && encoding.raw) {
                const ORZU_RAW_CONFIG& raw = *encoding.raw;
                perf_pmus_.push_back(PerfPmu{p.name, unit, std::string(raw.pmu, strnlen(raw.pmu, sizeof raw.pmu))});
            }
        }
    }
    library_.take_warnings();
    return perf_pmus_;
}

// Every event of every PMU, gathered once for the near-miss search.
const std::vector<std::string>& Commands::all_event_names() {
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

// perf's names of generic events and its raw events ("r00c0": unit mask
// 0x00, event code 0xc0) as the events of this catalogue that say the
// same; "" for any other name.
std::string Commands::perf_name_hint(const std::string& name, std::string& suggestion) {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> kGeneric = {
        {"cycles", {"CPU_CLK_UNHALTED.THREAD", "CPU_CLK_UNHALTED.CORE", "ls_not_halted_cyc"}},
        {"cpu-cycles", {"CPU_CLK_UNHALTED.THREAD", "CPU_CLK_UNHALTED.CORE", "ls_not_halted_cyc"}},
        {"instructions", {"INST_RETIRED.ANY", "ex_ret_instr"}},
    };
    for (const auto& [generic, events] : kGeneric) {
        if (!same_folded(name, generic)) {
            continue;
        }
        for (const std::string& e : events) {
            if (library_.event_exists(e) == STATUS_OK) {
                suggestion = e;
                return name + " is perf's generic event; here, name the processor's own: " + e;
            }
        }
    }
    const bool raw = name.size() >= 3 && name.size() <= 5 && (name[0] == 'r' || name[0] == 'R') &&
                     name.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!raw) {
        return "";
    }
    const unsigned long config = std::stoul(name.substr(1), nullptr, 16);
    const unsigned long code = config & 0xFF;
    const unsigned long umask = config >> 8;
    // perf's raw events are the core PMU's, the one listed first.
    std::vector<Pmu> pmus;
    std::vector<ListedEvent> core;
    if (!library_.pmus(pmus) && !pmus.empty()) {
        library_.events(pmus.front().name, ORZU_OPTION_ALL, core);
    }
    std::vector<std::string> same;
    for (const ListedEvent& listed : core) {
        const std::string& e = listed.name;
        std::string text;
        if (library_.attribute(e, "EventCode", text) || std::strtoul(text.c_str(), nullptr, 0) != code) {
            continue;
        }
        const unsigned long mask = library_.attribute(e, "UMask", text) ? 0 : std::strtoul(text.c_str(), nullptr, 0);
        if (mask == umask) {
            same.push_back(e);
        }
    }
    library_.take_warnings();
    const std::string what = name + " is perf's raw event (event code " + hex(code) + ", unit mask " + hex(umask) + ")";
    if (same.empty()) {
        return what + "; here, events are named, and no event of this catalogue has that code and unit mask";
    }
    suggestion = same.front();
    return what + "; here, name the event: " + join(same, ", ");
}

// `cause` names the operation and what it answered.
std::string Commands::not_found(const std::string& name, const std::string& cause, std::string& suggestion) {
    const std::string hint = perf_name_hint(name, suggestion);
    if (!hint.empty()) {
        return "event not found: " + hint + "; " + cause;
    }
    suggestion = nearest(name, all_event_names());
    return "event not found: " + name +
           (suggestion.empty() ? " (list the events with: orzu events)" : " (did you mean " + suggestion + "?)") +
           "; " + cause;
}

InfoItem Commands::info_one(const std::string& name, Outcome& out) {
    InfoItem item;
    item.name = name;
    const int exists = library_.event_exists(name);
    item.exists = exists == STATUS_OK;
    if (exists != STATUS_OK) {
        const Failure f{"ORZU_check_event_exists", exists};
        std::string suggestion;
        const std::string message =
            exists == EVDB_STATUS_NO_SUCH_EVENT ? not_found(name, describe(f), suggestion) : describe(f);
        out.fail(message);
        item.error = failure_error(f, message);
        item.error->suggestion = suggestion;
        return item;
    }

    // A text that does not fit the library's answer buffer is no failure of
    // the event: it is shown as missing, with the reason.
    for (const char* tag : kInfoTags) {
        std::string value;
        const auto f = library_.attribute(name, tag, value);
        if (!f && is_placeholder(value)) {
            item.placeholders.push_back(tag);
        } else if (!f) {
            item.tags.emplace_back(tag, value);
        } else if (f->status == STATUS_BUFFER_TOO_SMALL) {
            item.too_long.push_back(tag);
        }
    }

    std::string help;
    if (auto f = library_.help(name, help, item.help_value)) {
        if (f->status == STATUS_BUFFER_TOO_SMALL) {
            item.too_long.push_back("help");
        } else {
            out.fail(with_advice(*f, "no help text for " + name));
            item.error = failure_error(*f, describe(*f));
        }
    } else {
        item.help = is_placeholder(help) ? std::string{} : help;
    }
    // The whole description where the library's answer holds less of it.
    std::string whole;
    if (item.help && !item.help->empty() && !library_.description(name, whole) && whole != *item.help &&
        !is_placeholder(whole)) {
        item.help_cut = whole.compare(0, item.help->size(), *item.help) == 0
                            ? "the library answers its first " + std::to_string(item.help->size()) + " bytes"
                            : "the library answers the brief description in its place";
        item.help = whole;
    }

    unsigned int sav = 0;
    if (auto f = library_.sample_after(name, sav)) {
        out.fail(with_advice(*f, "no sample-after value for " + name));
        item.error = failure_error(*f, describe(*f));
    } else {
        item.sample_after = sav;
    }

    if (auto f = library_.modifiers(name, item.modifiers)) {
        out.fail(with_advice(*f, "no modifier list for " + name));
        item.error = failure_error(*f, describe(*f));
    }
    // What only the plug-in tells: where the event comes from, and the
    // fields that its modifiers set, also for the uncore events that the
    // library's list leaves out.
    ORZU_EVENT_FACTS facts{};
    if (!library_.facts(name, facts)) {
        std::replace(std::begin(facts.topic), std::end(facts.topic), '-', ' ');
        item.facts = facts;
    }
    library_.modifier_terms(name, item.terms);
    item.notes = notes_for(name, item.modifiers);
    item.warnings = named_warnings(library_.take_warnings(), name, item.modifiers);
    return item;
}

EncodeItem Commands::encode_one(const std::string& specification, Outcome& out) {
    EncodeItem item;
    item.specification = specification;
    const size_t length = to_wide(specification).size();
    if (length > kSpecificationLength) {
        const std::string message = "specification too long: " + std::to_string(length) +
                                    " characters, the library takes at most " + std::to_string(kSpecificationLength);
        out.fail(message);
        item.error = ErrorInfo{"", std::nullopt, std::nullopt, message, ""};
        return item;
    }
    const std::string event = specification.substr(0, specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS));
    if (event.empty()) {
        const std::string rest = specification.empty() ? std::string{} : specification.substr(1);
        const std::string message = "bad specification \"" + specification +
                                    "\": there is no event name; a specification begins with it" +
                                    (rest.empty() ? ", e.g. INST_RETIRED.ANY_P" : ", e.g. INST_RETIRED.ANY_P:" + rest);
        out.fail(message);
        item.translated = false;
        item.error = ErrorInfo{"", std::nullopt, std::nullopt, message, ""};
        return item;
    }
    Encoding e;
    const auto failure = library_.encode(specification, e);
    std::vector<Modifier> accepted;
    library_.modifiers(event, accepted);
    library_.take_warnings();
    item.warnings = named_warnings(lines_of(e.warnings), specification, accepted);
    item.notes = notes_for(specification, accepted);
    if (failure) {
        const std::string message = "bad specification \"" + specification + "\": the library could not translate it" +
                                    (item.warnings.empty() ? "" : " (" + item.warnings.front() + ")") + "; " +
                                    describe(*failure);
        out.fail(message);
        item.translated = false;
        item.error = failure_error(*failure, message);
        return item;
    }
    item.translated = e.translated;
    if (!e.translated) {
        const std::string message = "bad specification \"" + specification + "\": the library could not translate it" +
                                    (item.warnings.empty() ? "" : " (" + item.warnings.front() + ")") + "; " +
                                    kRunInfoOperation + " left its run information unset";
        item.error = ErrorInfo{kRunInfoOperation, STATUS_OK, std::nullopt, message, ""};
        out.fail(message);
        return item;
    }
    item.run_info = e.run_info;
    if (e.record) {
        item.event_name = e.record->event_name != nullptr ? e.record->event_name : "";
        item.rebuilt = e.record->spec_string != nullptr ? e.record->spec_string : "";
        item.fields = record_fields(*e.record);
        item.has_fields = true;
    }
    if (e.raw && e.run_info == EVDB_RUN_ENCODED) {
        PerfLine perf = perf_event(*e.raw, e.terms, e.record ? &*e.record : nullptr);
        item.raw = RawView{*e.raw, config_fields(*e.raw, e.terms), std::move(perf.text), std::move(perf.note)};
    }
    if (e.run_info == EVDB_RUN_UNKNOWN_EVENT) {
        std::string suggestion;
        const std::string name =
            e.record && e.record->event_name != nullptr
                ? e.record->event_name
                : specification.substr(0, specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS));
        const std::string message =
            not_found(name, std::string(kRunInfoOperation) + " gave run information -2 (unknown event)", suggestion);
        item.error = run_info_error(e.run_info, message);
        item.error->suggestion = suggestion;
        out.fail(message);
    } else if (e.run_info != EVDB_RUN_ENCODED) {
        const std::string message = "cannot encode \"" + specification + "\": " + kRunInfoOperation +
                                    " gave run information " + std::to_string(e.run_info) + ", " +
                                    run_info_meaning(e.run_info);
        item.error = run_info_error(e.run_info, message);
        out.fail(message);
    } else if (!item.warnings.empty() || (settings_.strict && !item.notes.empty())) {
        const size_t n = item.warnings.size() + (settings_.strict ? item.notes.size() : 0);
        out.fail("\"" + specification + "\" has " + std::to_string(n) + (n == 1 ? " warning" : " warnings") +
                 (item.warnings.empty() ? "" : ": the library left out what it could not read") +
                 "; see the warnings above");
    }
    return item;
}

}  // namespace orzu::tool
