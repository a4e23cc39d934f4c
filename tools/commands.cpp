// What the commands share as members: the library's set-up, advice on a
// set-up that failed, and the names near an unknown event's.
#include "commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "commands_shared.h"
#include "orzu_metrics.h"
#include "text.h"

namespace orzu::tool {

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
    if (auto f = library_.set_platform(settings_.cpu, settings_.catalogue, settings_.cpuid)) {
        // The catalogue named decides the devices: where it has no folder
        // for the processor, the set-up is refused as unsupported.
        if (f->status == STATUS_UNSUPPORTED_PLATFORM && !settings_.catalogue.empty()) {
            out.stop(failure_error(*f, catalogue_advice(EVDB_STATUS_NO_CATALOGUE) + " (" + describe(*f) + ")"));
        } else {
            out.stop(failure_error(*f, with_advice(*f, platform_advice(f->status))));
        }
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

std::string Commands::platform_advice(int status) const {
    if (status == STATUS_UNSUPPORTED_PLATFORM) {
        // This machine's signature is asked for only when no processor was named; 0 then means
        // that it is unknown, and the message goes without it.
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
    // Why the map that decided gives no folder, where one did.
    ORZU_PROCESSOR_INFO info{};
    const bool told = !describe_processor(settings_.cpu, settings_.catalogue, info, settings_.cpuid) &&
                      info.folder[0] == '\0' && info.rule[0] != '\0';
    const std::string why = told ? std::string(" (") + info.rule + ")" : std::string{};
    return settings_.catalogue.empty()
               ? "the installed event files have no folder for " + which + why +
                     "; name a folder of event files with --catalogue DIR"
               : "no event files for " + which + " in " + settings_.catalogue + why +
                     "; name a folder that has them, or leave --catalogue out for the installed ones";
}

// Every event of every PMU, gathered once for the near-miss search.
const std::vector<std::string>& Commands::all_event_names() {
    // A flag and not an emptiness test, so a catalogue without events is searched only once.
    if (!all_names_loaded_) {
        all_names_loaded_ = true;
        std::vector<Pmu> list;
        library_.pmus(list);
        std::vector<ListedEvent> found;
        for (const Pmu& p : list) {
            // Each call adds to the same vector, so the names come out PMU by PMU in the library's
            // order.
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
    const std::vector<std::string> same = core_events_of(code, umask);
    const std::string what = name + " is perf's raw event (event code " + hex(code) + ", unit mask " + hex(umask) + ")";
    if (same.empty()) {
        return what + "; here, events are named, and no event of this catalogue has that code and unit mask";
    }
    suggestion = same.front();
    return what + "; here, name the event: " + join(same, ", ");
}

// perf's raw events are the core PMU's, the one listed first.
std::vector<std::string> Commands::core_events_of(unsigned long code, unsigned long umask) {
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
    return same;
}

namespace {

// perf's terms inside PMU/.../ as the modifiers that ask for the same.
struct PerfTerm {
    const char* perf;
    const char* here;  // the modifier's keyword
    bool flag;         // perf writes it bare; here it takes yes
};
constexpr PerfTerm kPerfTerms[] = {
    {"cmask", "cmask", false}, {"umask", "umask", false}, {"inv", "inv", true},
    {"edge", "e", true},       {"any", "anythr", true},
};

// perf's modifiers after the closing slash, in the order perf reads them.
constexpr std::pair<const char*, const char*> kPerfModifiers[] = {
    {"uk", ":usr=yes:os=yes"}, {"ku", ":usr=yes:os=yes"}, {"u", ":usr=yes:os=no"}, {"k", ":usr=no:os=yes"},
    {"ppp", ":precise=yes"},   {"pp", ":precise=yes"},    {"p", ":precise=yes"},
};

}  // namespace

// perf's PMU/EVENT,TERM=VALUE/MODIFIERS (or its event= and umask= terms)
// written as this library's specification, or why it cannot be; "" for a
// name that is not in perf's syntax. The library reads PMU/EVENT/ itself.
std::string Commands::perf_syntax_hint(const std::string& name, std::string& suggestion) {
    const size_t open = name.find('/');
    const size_t close = name.rfind('/');
    if (open == std::string::npos || close == open || open == 0) {
        return "";
    }
    const std::string pmu = name.substr(0, open);
    const std::vector<std::string> terms = split(name.substr(open + 1, close - open - 1), ',');
    const std::string modifiers = name.substr(close + 1);
    if (terms.size() == 1 && terms.front().find('=') == std::string::npos && modifiers.empty()) {
        return "";
    }
    std::string event;
    std::string written;
    std::optional<unsigned long> code;
    unsigned long umask = 0;
    for (const std::string& term : terms) {
        const size_t eq = term.find('=');
        const std::string key = term.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : term.substr(eq + 1);
        if (eq == std::string::npos && event.empty() && !code) {
            event = term;
            continue;
        }
        if (key == "event" && !value.empty()) {
            code = std::strtoul(value.c_str(), nullptr, 0);
            continue;
        }
        if (key == "umask" && event.empty()) {
            umask = std::strtoul(value.c_str(), nullptr, 0);
            continue;
        }
        const PerfTerm* known = nullptr;
        for (const PerfTerm& t : kPerfTerms) {
            known = key == t.perf ? &t : known;
        }
        if (!known || known->flag != value.empty()) {
            return name + " is perf's syntax, and its term " + term + " has no counterpart here";
        }
        written += std::string(":") + known->here + "=" + (known->flag ? "yes" : value);
    }
    if (code) {
        const std::vector<std::string> same = core_events_of(*code, umask);
        if (same.empty()) {
            return name + " is perf's syntax (event code " + hex(*code) + ", unit mask " + hex(umask) +
                   "); here, events are named, and no event of this catalogue has that code and unit mask";
        }
        event = same.front();
    }
    std::string rest = modifiers;
    while (!rest.empty()) {
        const auto* match = std::find_if(std::begin(kPerfModifiers), std::end(kPerfModifiers),
                                         [&rest](const auto& m) { return rest.rfind(m.first, 0) == 0; });
        if (match == std::end(kPerfModifiers)) {
            return name + " is perf's syntax, and its modifier " + rest + " has no counterpart here";
        }
        written += match->second;
        rest = rest.substr(std::strlen(match->first));
    }
    if (event.empty()) {
        return "";
    }
    std::vector<Pmu> pmus;
    const bool core = !library_.pmus(pmus) && !pmus.empty() && same_folded(pmus.front().name, pmu);
    suggestion = (core ? event : pmu + "/" + event + "/") + written;
    return name + " is perf's syntax; here, write " + suggestion;
}

std::string Commands::list_command() const {
    return "orzu events" + (settings_.cpu_text.empty() ? "" : " --cpu " + shell_word(settings_.cpu_text)) +
           (settings_.catalogue.empty() ? "" : " --catalogue " + shell_word(settings_.catalogue));
}

namespace {

// Whether the processor's plug-in has a metric of that name.
bool names_metric(Library& library, const std::string& name) {
    const auto info = reinterpret_cast<DLL_Metric_Info_fn>(library.plugin_entry("DLL_Metric_Info"));
    if (info == nullptr) {
        return false;
    }
    const WideString arg = to_wide(library.plugin_argument());
    ORZU_METRIC_INFO fields;
    return info(library.plugin_argument().empty() ? nullptr : arg.c_str(), name.c_str(), &fields) == STATUS_OK;
}

}  // namespace

// `cause` names the operation and what it answered.
std::string Commands::not_found(const std::string& name, const std::string& cause, std::string& suggestion) {
    std::string hint = perf_syntax_hint(name, suggestion);
    hint = hint.empty() ? perf_name_hint(name, suggestion) : hint;
    if (!hint.empty()) {
        return "event not found: " + hint + "; " + cause;
    }
    if (names_metric(library_, name)) {
        return "event not found: " + name + " is a metric (see orzu metric " + name + "); " + cause;
    }
    suggestion = nearest(name, all_event_names());
    return "event not found: " + name +
           (suggestion.empty() ? " (list the events with: " + list_command() + ")"
                               : " (did you mean " + suggestion + "?)") +
           "; " + cause;
}

}  // namespace orzu::tool
