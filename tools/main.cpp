// orzu: shows what the library sees of a processor's event catalogue (its
// PMUs, events and their attributes) and what an event specification
// becomes, through the library's public operations only. This file reads
// the command line, runs the command and has its result rendered.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "render.h"
#include "text.h"

namespace orzu::tool {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Shows a command's result: the answer on the standard output, as text
// (paged on a terminal) or as one JSON document, then each failure on the
// standard error stream under the command's name. Without an answer, the
// text is nothing and the document is the error alone.
template <typename Result>
int show(const Settings& s, const Result& result) {
    if (s.json) {
        const json document = result.fatal ? error_document(*result.fatal) : json_of(result);
        // Text that is not UTF-8 (a specification as typed) is shown with U+FFFD.
        const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        std::fputs(text.c_str(), stdout);
    } else if (!result.fatal) {
        page(text_of(result), s.no_pager);
    }
    std::fflush(stdout);
    for (const std::string& message : result.messages) {
        std::fprintf(stderr, "orzu %s: %s\n", s.command.c_str(), message.c_str());
    }
    return result.messages.empty() ? 0 : kExitFailed;
}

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

// The names as PMU/NAME, which finds the event of that PMU where others
// share its name.
std::vector<std::string> in_pmu(std::vector<std::string> names, const std::string& pmu) {
    for (std::string& name : names) {
        name = pmu.empty() ? name : pmu + "/" + name;
    }
    return names;
}

void add_common(CLI::App* app, Settings& s) {
    app->get_formatter()->column_width(24);
    app->add_option("--cpu", s.cpu_text, "CPUID leaf-1 signature, e.g. 0x50654 (default: this one)");
    app->add_option("--catalogue", s.catalogue,
                    "folder of JSON event files, one subfolder per processor (default: the installed ones)");
    app->add_flag("--json", s.json, "machine-readable output");
    app->add_flag("--log", s.log, "the library's trace and failure lines, on stderr");
}

int run(int argc, char** argv) {
    Settings s;
    CLI::App app{"orzu: what the orzu library sees of a processor's performance events"};
    // A folder such as /tmp/x is an argument, never a "/option", on Windows too.
    app.allow_windows_style_options(false);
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
    std::string event_pmu;
    constexpr const char* kEventPmu = "the events of this PMU, as perf names it: cpu_core, cpu_atom, uncore_cha, ...";
    info->add_option("--pmu", event_pmu, kEventPmu);
    std::vector<std::string> specifications;
    auto* encode = app.add_subcommand("encode", "what specifications become, up to the counter settings");
    encode->add_option("SPEC", specifications, "specifications, e.g. INST_RETIRED.ANY_P:cmask=2")->required();
    encode->add_option("--pmu", event_pmu, kEventPmu);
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
    Commands commands(s);
    if (*version) {
        return show(s, commands.version());
    }
    if (*cpu_types) {
        // With --cpu: what that one signature gives.
        return s.cpu_text.empty() ? show(s, commands.cpu_types(all_types)) : show(s, commands.processor(s.cpu));
    }
    if (*check) {
        std::error_code ignored;
        return show(s,
                    commands.check(std::filesystem::absolute(std::filesystem::u8path(check_dir), ignored).u8string()));
    }
    if (*pmus) {
        return show(s, commands.pmus());
    }
    if (*events) {
        return show(s, commands.events(query));
    }
    if (*info) {
        return show(s, commands.info(in_pmu(names, event_pmu)));
    }
    return show(s, commands.encode(in_pmu(specifications, event_pmu)));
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
