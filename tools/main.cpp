// orzu: shows what the library sees of a processor's event catalogue (its
// PMUs, events and their attributes) and what an event specification
// becomes, through the library's public operations only. This file reads
// the command line, runs the command and has its result rendered.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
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
        if constexpr (std::is_same_v<Result, EventsResult> || std::is_same_v<Result, InfoResult> ||
                      std::is_same_v<Result, MetricResult> || std::is_same_v<Result, MetricsResult>) {
            shown = page(text_of(result, standard_output_style()), s.no_pager);
        } else {
            shown = page(text_of(result), s.no_pager);
        }
    }
    flush_standard_output();
    for (const std::string& warning : result.warnings) {
        std::fprintf(stderr, "orzu %s: warning: %s\n", s.command.c_str(), warning.c_str());
    }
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

// A usage error: one line under the tool's name (and the command's), and
// with --json the error's document too.
int usage_error(bool json_asked, const std::string& command, const std::string& message) {
    const std::string who = command.empty() ? "orzu" : "orzu " + command;
    if (json_asked) {
        const json document =
            command_document(command, error_document(ErrorInfo{"", std::nullopt, std::nullopt, message, ""}));
        std::fputs((document.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    std::fprintf(stderr, "%s: %s\n", who.c_str(), message.c_str());
    return kExitUsage;
}

// The options that take the next argument as their value, where they may
// come before the command.
constexpr const char* kLeadingValueOptions[] = {"--cpu", "--catalogue"};

// Options given before the command are the command's: `orzu --cpu 0x50654
// --json events` reads as `orzu events --cpu 0x50654 --json`.
std::vector<char*> command_first(int argc, char** argv) {
    std::vector<char*> out(argv, argv + argc);
    int at = 1;
    while (at < argc && argv[at][0] == '-') {
        const std::string option = argv[at];
        const bool takes_value =
            std::find_if(std::begin(kLeadingValueOptions), std::end(kLeadingValueOptions),
                         [&option](const char* name) { return option == name; }) != std::end(kLeadingValueOptions);
        at += takes_value ? 2 : 1;
    }
    if (at == 1 || at >= argc) {
        return out;
    }
    out.assign(argv, argv + 1);
    out.push_back(argv[at]);
    out.insert(out.end(), argv + 1, argv + at);
    out.insert(out.end(), argv + at + 1, argv + argc);
    return out;
}

// The options that a command takes once.
constexpr const char* kSingleOptions[] = {"--cpu",   "--catalogue", "--pmu", "--set",
                                          "--group", "--counts",    "--smt", "--nmi-watchdog"};

// The first option of kSingleOptions given twice, or "".
std::string repeated_option(int argc, char** argv) {
    for (const char* name : kSingleOptions) {
        int seen = 0;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            seen += a == name || a.rfind(std::string(name) + "=", 0) == 0 ? 1 : 0;
        }
        if (seen > 1) {
            return name;
        }
    }
    return "";
}

// The nearest option of `command` to an argument that it does not take.
std::string unknown_option_hint(const CLI::App& command, int argc, char** argv) {
    std::vector<std::string> known;
    for (const CLI::Option* o : command.get_options()) {
        for (const std::string& name : o->get_lnames()) {
            known.push_back("--" + name);
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            const std::string name = a.substr(0, a.find('='));
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                const std::string near = nearest(name, known);
                return near.empty() ? "" : " (did you mean " + near + "?)";
            }
        }
    }
    return "";
}

// The first argument that is no option: the command's name, or "".
std::string command_word(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            return argv[i];
        }
    }
    return "";
}

bool asks_for(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        if (std::string(argv[i]) == option) {
            return true;
        }
    }
    return false;
}

int run(int given_argc, char** given_argv) {
    std::vector<char*> arguments = command_first(given_argc, given_argv);
    const int argc = static_cast<int>(arguments.size());
    char** argv = arguments.data();
    const bool json_asked = std::find(argv + 1, argv + argc, std::string("--json")) != argv + argc;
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
    metrics->add_flag("--groups", metrics_query.groups, "the metric groups with their descriptions instead");
    metrics->add_flag("--no-pager", s.no_pager, "never page the list, even on a terminal");
    std::vector<std::string> metric_names;
    MetricOptions metric_options;
    auto* metric = app.add_subcommand("metric", "what metrics compute and the events they need; their values");
    metric->add_option("NAME", metric_names,
                       "metric names, PMU/NAME (cpu_atom/tma_retiring) or metric groups (TopdownL1), in any case");
    metric->add_option("--counts", metric_options.counts_file,
                       "the counts to compute the values from (- the standard input): a JSON file {\"counts\": "
                       "{EVENT: number}, \"constants\": {\"#smt_on\": 1}}, or the output of perf stat -j or -x,");
    metric->add_flag("--perf", metric_options.perf, "the perf stat command line that counts what they need");
    auto* system_wide = metric->add_flag("--system-wide", metric_options.system_wide,
                                         "counting every CPU, as perf stat -a does (#core_wide is 1)");
    metric
        ->add_flag("--per-thread", metric_options.per_thread,
                   "counting each thread on its own, as perf stat --per-thread does (#core_wide is 0)")
        ->excludes(system_wide);
    metric->add_option("--smt", metric_options.smt, "whether SMT is on (#smt_on); default: either")
        ->check(CLI::IsMember({"on", "off"}));
    metric
        ->add_option("--nmi-watchdog", metric_options.nmi_watchdog,
                     "whether the NMI watchdog holds a counter; default: as this host's "
                     "/proc/sys/kernel/nmi_watchdog says, else off")
        ->check(CLI::IsMember({"on", "off"}));
    metric->add_flag("--thresholds", metric_options.thresholds,
                     "also count the events of the metrics' thresholds, as perf does by default");
    auto* tree = metric->add_flag("--tree", metric_options.tree,
                                  "the top-down tree under each NAME (default: from its first level, TopdownL1)");
    metric
        ->add_flag("--drill", metric_options.drill,
                   "with --tree and --counts: only the metrics over their thresholds, each looked into where it is")
        ->needs(tree);
    auto* version = app.add_subcommand("version", "the tool's and the library interface's versions");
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

    // Set after the commands, which would take it as their own.
    app.footer(
        "Also: orzu help COMMAND (a command's options), orzu completion bash|zsh (the shell's completion "
        "script), orzu --man (the manual page).");
    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands({})) {
        commands.push_back(sub->get_name());
    }
    const std::string word = command_word(argc, argv);
    if (word.empty() && asks_for(argc, argv, "--version")) {
        s.command = "version";
        return show(s, Commands(s).version());
    }
    if (word == "help") {
        // As `orzu COMMAND --help` or `orzu --help`.
        const int at = static_cast<int>(std::find(argv, argv + argc, std::string("help")) - argv);
        const std::string topic = at + 1 < argc ? argv[at + 1] : "";
        if (!topic.empty() && std::find(commands.begin(), commands.end(), topic) == commands.end()) {
            const std::string near = nearest(topic, commands);
            return usage_error(json_asked, "",
                               "unknown command " + topic + (near.empty() ? "" : " (did you mean " + near + "?)"));
        }
        write_standard_output(topic.empty() ? app.help() : app.get_subcommand(topic)->help());
        return 0;
    }
    // Hidden: what the build installs beside the tool.
    if (word.empty() && asks_for(argc, argv, "--man")) {
        write_standard_output(man_page(app, ORZU_TOOL_VERSION));
        return 0;
    }
    if (word == "completion") {
        const int at = static_cast<int>(std::find(argv, argv + argc, word) - argv);
        const std::string shell = at + 1 < argc ? argv[at + 1] : "";
        if (shell != "bash" && shell != "zsh") {
            return usage_error(json_asked, "completion", "name the shell: bash or zsh");
        }
        write_standard_output(shell == "bash" ? bash_completion(app) : zsh_completion(app));
        return 0;
    }
    if (!word.empty() && std::find(commands.begin(), commands.end(), word) == commands.end()) {
        const std::string near = nearest(word, commands);
        return usage_error(json_asked, "",
                           "unknown command " + word + (near.empty() ? "" : " (did you mean " + near + "?)") +
                               "; the commands are " + join(commands, ", "));
    }
    s.command = word;
    const std::string twice = repeated_option(argc, argv);
    if (!twice.empty()) {
        return usage_error(json_asked, s.command, twice + " is given more than once");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError& e) {
        const CLI::App* command = word.empty() ? &app : app.get_subcommand(word);
        return usage_error(json_asked, s.command, e.what() + unknown_option_hint(*command, argc, argv));
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        return usage_error(json_asked, s.command, e.what());
    }
    if (word.empty()) {
        return usage_error(json_asked, "", "no command given; the commands are " + join(commands, ", "));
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
        return usage_error(json_asked, s.command, "--cpu: " + cpu.error);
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
        if (metric_names.empty() && !metric_options.tree) {
            return usage_error(json_asked, s.command, "NAME is required");
        }
        if (metric_options.drill && metric_options.counts_file.empty()) {
            return usage_error(json_asked, s.command, "--drill needs --counts");
        }
        return show(s, show_metrics(s, metric_names, metric_options));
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
    } catch (const std::bad_alloc&) {
        std::fputs("orzu: out of memory\n", stderr);
        return orzu::tool::kExitFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orzu: %s\n", e.what());
        return orzu::tool::kExitFailed;
    }
}
