// orzu: shows what the library sees of a processor's event catalogue (its
// PMUs, events and their attributes) and what an event specification
// becomes, through the library's public operations only. This file reads
// the command line, runs the command and has its result rendered.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "commands.h"
#include "completion.h"
#include "metrics.h"
#include "output.h"
#include "render.h"
#include "terminal.h"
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
    bool shown = true;
    if (s.json) {
        const json document =
            command_document(s.command, result.fatal ? error_document(*result.fatal) : json_of(result));
        // Text that is not UTF-8 (a specification as typed) is shown with U+FFFD.
        const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        write_standard_output(text);
    } else if (!result.fatal) {
        if constexpr (std::is_same_v<Result, EventsResult> || std::is_same_v<Result, InfoResult>) {
            shown = page(text_of(result, standard_output_style()), s.no_pager);
        } else {
            shown = page(text_of(result), s.no_pager);
        }
    }
    flush_standard_output();
    for (const std::string& message : result.messages) {
        std::fprintf(stderr, "orzu %s: %s\n", s.command.c_str(), message.c_str());
    }
    return result.messages.empty() && shown ? 0 : kExitFailed;
}

constexpr const char* kCpuHelp =
    "the processor: a CPUID leaf-1 signature (0x50654; digits alone are hexadecimal too, as signatures are "
    "written), perf's cpuid string (GenuineIntel-6-55-4), an event folder's name (skylakex) or host "
    "(default, as is 0: this one)";

void add_cpu(CLI::App* app, Settings& s) { app->add_option("--cpu", s.cpu_text, kCpuHelp); }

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
    add_cpu(app, s);
    app->add_option("--catalogue", s.catalogue,
                    "folder of JSON event files: a root with one subfolder per processor, or one processor's "
                    "folder (default: the installed ones)");
    app->add_flag("--json", s.json, "machine-readable output");
    app->add_flag("--log", s.log, "the library's trace and failure lines, on stderr");
}

// A usage error: one line under the tool's name (and the command's) on the
// standard error stream, and under --json the error as a document too.
struct Usage {
    bool as_json = false;

    int error(const std::string& command, const std::string& message) const {
        const std::string who = command.empty() ? "orzu" : "orzu " + command;
        if (as_json) {
            ErrorInfo info;
            info.message = message;
            const json document = command_document(command, error_document(info));
            write_standard_output(document.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
            flush_standard_output();
        }
        std::fprintf(stderr, "%s: %s\n", who.c_str(), message.c_str());
        return kExitUsage;
    }
};

std::string did_you_mean(const std::string& near) { return near.empty() ? "" : " (did you mean " + near + "?)"; }

// Every spelling of the options of a command (the tool's own with it).
std::vector<std::string> spellings_of(const CLI::App& app) {
    std::vector<std::string> out;
    for (const CLI::Option* o : app.get_options([](const CLI::Option* o) { return !o->get_positional(); })) {
        for (const std::string& name : o->get_lnames()) {
            out.push_back("--" + name);
        }
    }
    return out;
}

// The spellings of the options that take a value, in any command: the word
// after one is its value, never a command.
std::vector<std::string> value_options(const CLI::App& app) {
    std::vector<std::string> out;
    for (const CLI::App* sub : app.get_subcommands({})) {
        for (const CLI::Option* o : sub->get_options([](const CLI::Option* o) { return !o->get_positional(); })) {
            for (const std::string& name : o->get_lnames()) {
                if (o->get_expected_min() > 0) {
                    out.push_back("--" + name);
                }
            }
        }
    }
    return out;
}

bool one_of(const std::string& word, const std::vector<std::string>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Where the command's name is: the first argument that is neither an option
// nor an option's value; argc when there is none.
int command_at(int argc, char** argv, const std::vector<std::string>& valued) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            return i;
        }
        i += one_of(argv[i], valued) ? 1 : 0;
    }
    return argc;
}

bool asks_for(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
        if (std::string(argv[i]) == option) {
            return true;
        }
    }
    return false;
}

// The name of the first option of a command that takes one value and is
// given more than once (as --cpu X or --cpu=X), or "".
std::string given_twice(const CLI::App& sub, int argc, char** argv) {
    for (const CLI::Option* o : sub.get_options([](const CLI::Option* o) { return !o->get_positional(); })) {
        if (o->get_expected_max() != 1 || o->get_multi_option_policy() != CLI::MultiOptionPolicy::Throw) {
            continue;
        }
        for (const std::string& name : o->get_lnames()) {
            const std::string spelling = "--" + name;
            int times = 0;
            for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
                const std::string arg = argv[i];
                times += arg == spelling || arg.rfind(spelling + "=", 0) == 0 ? 1 : 0;
            }
            if (times > 1) {
                return spelling;
            }
        }
    }
    return "";
}

// A parse error as a line: an unknown option with the near spelling, an
// option given twice by name, others as the parser words them.
std::string parse_message(const CLI::ParseError& e, const CLI::App& app, const CLI::App* sub, int argc, char** argv) {
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        std::vector<std::string> known = spellings_of(app);
        for (const std::string& spelling : sub ? spellings_of(*sub) : std::vector<std::string>{}) {
            known.push_back(spelling);
        }
        for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
            const std::string option = std::string(argv[i]).substr(0, std::string(argv[i]).find('='));
            if (option.size() > 1 && option[0] == '-' && !one_of(option, known)) {
                return "unknown option " + option + did_you_mean(nearest(option, known));
            }
        }
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && sub) {
        const std::string twice = given_twice(*sub, argc, argv);
        if (!twice.empty()) {
            return twice + " is given more than once; give it once";
        }
    }
    return e.what();
}

int run(int argc, char** argv) {
    Settings s;
    CLI::App app{"orzu: what the orzu library sees of a processor's performance events"};
    // A folder such as /tmp/x is an argument, never a "/option", on Windows too.
    app.allow_windows_style_options(false);
    app.name("orzu");
    app.require_subcommand(0, 1);
    app.get_formatter()->column_width(24);
    app.add_flag("--version", "the tool's and the library interface's versions");

    auto* pmus = app.add_subcommand("pmus", "the PMUs with their counter counts");
    EventQuery query;
    auto* events = app.add_subcommand("events", "the events of one PMU, or of all, in a set");
    events->add_option("PATTERN", query.patterns,
                       "names to list, in any case: a part of the name, or a glob such as 'INST_*.ANY*'");
    events->add_option("--pmu", query.pmu,
                       "a PMU as orzu pmus lists it or as perf names it (uncore_cha), in any case (default: all)");
    events->add_option("--set", query.set, "which events: all, default or calibration, in any case")
        ->transform(CLI::IsMember({"all", "default", "calibration"}, CLI::ignore_case));
    events
        ->add_option("--desc", query.description,
                     "only events whose descriptions contain each word of TEXT, anywhere and in any case "
                     "(--desc \"square root\"); given more than once, the words of all")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    events->add_flag("--deprecated", query.deprecated, "also the events that the files deprecate, marked so");
    events->add_flag("--long", query.long_form,
                     "the brief and long descriptions under each name, wrapped to the terminal");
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
    encode->add_flag("--strict", s.strict, "exit 1 on any warning, also on the tool's notes on how a modifier is read");
    ScheduleQuery schedule_query;
    std::string smt = "on";
    std::string watchdog = "off";
    auto* schedule = app.add_subcommand(
        "schedule", "which counters specifications take together; the groups they need when they do not fit at once");
    schedule->add_option("SPEC", schedule_query.specifications, "specifications, e.g. INST_RETIRED.PREC_DIST")
        ->required();
    schedule->add_option("--pmu", event_pmu, kEventPmu);
    schedule->add_option("--smt", smt, "on: the core's counters are shared by its threads (default); off: not")
        ->transform(CLI::IsMember({"on", "off"}, CLI::ignore_case));
    schedule
        ->add_option("--nmi-watchdog", watchdog,
                     "on: the kernel's NMI watchdog holds a counter of each core (fixed counter 1, AMD's counter 0); "
                     "off: it does not (default)")
        ->transform(CLI::IsMember({"on", "off"}, CLI::ignore_case));
    schedule->add_option("--gp-counters", schedule_query.gp_counters,
                         "the general counters of a core that a collector may use (default: all)");
    bool all_types = false;
    auto* cpu_types = app.add_subcommand("cpu-types",
                                         "processor types and event folders with a signature that selects each; "
                                         "with --cpu, what one processor gives");
    cpu_types->add_flag("--all", all_types, "also the types without an event object name");
    std::string check_dir;
    auto* check = app.add_subcommand("check", "what the plug-ins would leave out of a folder of event files");
    check->add_option("PATH", check_dir, "a JSON event file, a folder of them, or a root with mapfile.csv")->required();
    check->add_flag("--no-pager", s.no_pager, "never page the report, even on a terminal");
    MetricsQuery metrics_query;
    auto* metrics = app.add_subcommand("metrics", "the metrics of the processor's event files, with their groups");
    metrics->add_option("PATTERN", metrics_query.patterns, "names to list, in any case, as for events");
    metrics->add_option("--group", metrics_query.group, "only the metrics of this group, in any case");
    metrics->add_flag("--long", metrics_query.long_form, "the descriptions under each name");
    metrics->add_flag("--no-pager", s.no_pager, "never page the list, even on a terminal");
    std::vector<std::string> metric_names;
    std::string counts_file;
    auto* metric = app.add_subcommand("metric", "what metrics compute and the events they need; their values");
    metric->add_option("NAME", metric_names, "metric names, or PMU/NAME (cpu_atom/tma_retiring)")->required();
    metric->add_option(
        "--counts", counts_file,
        "a JSON file {\"counts\": {EVENT: number}, \"constants\": {\"#smt_on\": 1}}: compute the values");
    auto* version = app.add_subcommand("version", "the tool's and the library interface's versions");
    // Run before the parse, as they need no processor; here for the help.
    std::string shell;
    app.add_subcommand("completion", "the completion script of a shell, to source: bash or zsh")
        ->add_option("SHELL", shell, "bash or zsh");
    app.add_flag("--man", "the manual page, in roff, as the build installs it");
    for (CLI::App* sub : {pmus, events, info, encode, schedule, cpu_types, metrics, metric}) {
        add_common(sub, s);
    }
    // A check reads files, not a processor's catalogue: --cpu only names a
    // plug-in to read them with.
    add_cpu(check, s);
    for (CLI::App* sub : {check, version}) {
        sub->get_formatter()->column_width(24);
        sub->add_flag("--json", s.json, "machine-readable output");
    }

    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands({})) {
        commands.push_back(sub->get_name());
    }
    const Usage usage{asks_for(argc, argv, "--json")};
    // The tool's options may come before the command: they are read as the
    // command's, after its name.
    std::vector<char*> ordered(argv, argv + argc);
    const int at = command_at(argc, argv, value_options(app));
    if (at < argc) {
        std::rotate(ordered.begin() + 1, ordered.begin() + at, ordered.begin() + at + 1);
    }
    argv = ordered.data();
    const std::string word = at < argc ? argv[1] : "";
    const std::string topic = at + 1 < argc ? argv[2] : "";
    if (word.empty() && asks_for(argc, argv, "--version")) {
        s.command = "version";
        return show(s, Commands(s).version());
    }
    if (word == "help") {
        // As `orzu COMMAND --help` or `orzu --help`.
        if (!topic.empty() && !one_of(topic, commands)) {
            return usage.error("", "unknown command " + topic + did_you_mean(nearest(topic, commands)) +
                                       "; the commands are " + join(commands, ", "));
        }
        write_standard_output(topic.empty() ? app.help() : app.get_subcommand(topic)->help());
        return 0;
    }
    if (word.empty() && asks_for(argc, argv, "--man")) {
        write_standard_output(man_page(app, ORZU_TOOL_VERSION));
        return 0;
    }
    if (word == "completion") {
        shell = topic;
        if (shell == "--help" || shell == "-h") {
            write_standard_output(app.get_subcommand(word)->help());
            return 0;
        }
        if (shell != "bash" && shell != "zsh") {
            return usage.error("completion", "name the shell: bash or zsh");
        }
        write_standard_output(shell == "bash" ? bash_completion(app) : zsh_completion(app));
        return 0;
    }
    if (!word.empty() && !one_of(word, commands)) {
        return usage.error("", "unknown command " + word + did_you_mean(nearest(word, commands)) +
                                   "; the commands are " + join(commands, ", "));
    }
    s.command = word;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        return usage.error(s.command,
                           parse_message(e, app, word.empty() ? nullptr : app.get_subcommand(word), argc, argv));
    }
    if (word.empty()) {
        return usage.error("", "no command given; the commands are " + join(commands, ", "));
    }
    if (!s.catalogue.empty()) {
        std::error_code ignored;
        s.catalogue = std::filesystem::absolute(std::filesystem::u8path(s.catalogue), ignored).u8string();
    }
    // The utilities library reads its settings at the first log call.
    if (s.log) {
        set_environment("VEXLOR_LOG_FILE", "-");
    }
    const CpuChoice cpu = choose_cpu(s.cpu_text, s.catalogue);
    if (!cpu.error.empty()) {
        return usage.error(s.command, "--cpu: " + cpu.error);
    }
    s.cpu = cpu.signature;
    s.cpuid = cpu.cpuid;
    if (!cpu.note.empty()) {
        std::fprintf(stderr, "orzu %s: note: %s\n", s.command.c_str(), cpu.note.c_str());
    }

    Commands commands_run(s);
    if (*version) {
        return show(s, commands_run.version());
    }
    if (*cpu_types) {
        // With --cpu: what that one signature gives.
        return s.cpu_text.empty() ? show(s, commands_run.cpu_types(all_types)) : show(s, commands_run.processor(s.cpu));
    }
    if (*check) {
        std::error_code ignored;
        return show(
            s, commands_run.check(std::filesystem::absolute(std::filesystem::u8path(check_dir), ignored).u8string()));
    }
    if (*metrics) {
        return show(s, list_metrics(s, metrics_query));
    }
    if (*metric) {
        return show(s, show_metrics(s, metric_names, counts_file));
    }
    if (*pmus) {
        return show(s, commands_run.pmus());
    }
    if (*events) {
        return show(s, commands_run.events(query));
    }
    if (*info) {
        return show(s, commands_run.info(in_pmu(names, event_pmu)));
    }
    if (*schedule) {
        schedule_query.specifications = in_pmu(schedule_query.specifications, event_pmu);
        schedule_query.smt = smt == "on";
        schedule_query.nmi_watchdog = watchdog == "on";
        return show(s, commands_run.schedule(schedule_query));
    }
    return show(s, commands_run.encode(in_pmu(specifications, event_pmu)));
}

}  // namespace
}  // namespace orzu::tool

#if defined(_WIN32)
// The wide entry point (-municode): the C runtime hands over the arguments in
// UTF-16, so the tool needs no command-line parser of its own.
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    orzu::tool::prepare_standard_streams();
    try {
        std::vector<std::string> arguments = orzu::tool::utf8_arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        const int status = orzu::tool::run(static_cast<int>(arguments.size()), pointers.data());
        const std::string problem = orzu::tool::standard_output_problem();
        if (!problem.empty()) {
            std::fprintf(stderr, "orzu: cannot write the output: %s\n", problem.c_str());
            return orzu::tool::kExitFailed;
        }
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orzu: %s\n", e.what());
        return orzu::tool::kExitFailed;
    }
}
