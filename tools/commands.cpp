// What the commands share as members: the library's set-up, advice on a
// set-up that failed, and the names near an unknown event's.
#include "commands.h"

#include <cstdlib>

#include "commands_shared.h"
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

std::string Commands::list_command() const {
    return "orzu events" + (settings_.cpu_text.empty() ? "" : " --cpu " + settings_.cpu_text) +
           (settings_.catalogue.empty() ? "" : " --catalogue " + settings_.catalogue);
}

// `cause` names the operation and what it answered.
std::string Commands::not_found(const std::string& name, const std::string& cause, std::string& suggestion) {
    const std::string hint = perf_name_hint(name, suggestion);
    if (!hint.empty()) {
        return "event not found: " + hint + "; " + cause;
    }
    suggestion = nearest(name, all_event_names());
    return "event not found: " + name +
           (suggestion.empty() ? " (list the events with: " + list_command() + ")"
                               : " (did you mean " + suggestion + "?)") +
           "; " + cause;
}

}  // namespace orzu::tool
