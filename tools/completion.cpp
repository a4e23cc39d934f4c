/*
 * Builds bash and zsh completion scripts and a roff manual page as strings, by walking the CLI11
 * definition of the command line. The three generators share the helpers that list a command's
 * options and arguments and spell them, while zsh and roff texts each have their own escaping.
 * What may be offered as a value comes from the kValues table, which bash_reply and zsh_reply turn
 * into shell code. Nothing is run here: the $(orzu ...) texts are run by the shell when the user
 * asks for a completion.
 */
#include "completion.h"

#include <vector>

namespace orzu::tool {
namespace {

std::vector<const CLI::App*> commands_of(const CLI::App& app) {
    // A filter must be given: without one CLI11 returns the subcommands parsed in this run, not
    // those defined.
    return app.get_subcommands([](const CLI::App*) { return true; });
}

std::vector<const CLI::Option*> options_of(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return !o->get_positional(); });
}

std::vector<const CLI::Option*> arguments_of(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return o->get_positional(); });
}

// A flag expects no value, so its minimum is 0. The bash script relies on this to know which
// options take up the word after them.
bool takes_value(const CLI::Option& o) { return o.get_expected_min() > 0; }

// The option's spellings, the long ones first.
std::vector<std::string> spellings(const CLI::Option& o) {
    std::vector<std::string> out;
    for (const std::string& name : o.get_lnames()) {
        out.push_back("--" + name);
    }
    for (const std::string& name : o.get_snames()) {
        out.push_back("-" + name);
    }
    return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains `from`, such as
    // a doubled backslash, is not replaced again. `from` must not be empty, as it would then match
    // without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Text inside a zsh single-quoted spec, where [ ] and : have meanings.
std::string zsh_text(std::string text) {
    // The backslash goes first: later steps add backslashes of their own, which would otherwise be
    // doubled. "a:b" comes out as "a\:b".
    text = replaced(text, "\\", "\\\\");
    // A single-quoted shell string cannot hold a quote, so the quoting is closed, an escaped quote
    // added and the quoting opened again.
    text = replaced(text, "'", "'\\''");
    text = replaced(text, "[", "\\[");
    text = replaced(text, "]", "\\]");
    return replaced(text, ":", "\\:");
}

// Text for roff: a backslash, a minus and a line's leading dot or quote
// mean something there.
std::string roff(std::string text) {
    // First for the same reason as in zsh_text: the minus below adds a backslash that must stay as
    // it is.
    text = replaced(text, "\\", "\\e");
    text = replaced(text, "-", "\\-");
    if (!text.empty() && (text[0] == '.' || text[0] == '\'')) {
        // The \& prints nothing but keeps the dot or quote from being the first character, where
        // roff would read a request.
        text = "\\&" + text;
    }
    return text;
}

}  // namespace

// What the shells offer for an option's value or a command's arguments:
// files only where a file is meant, choices where they are few, and the
// names that the tool itself lists for the processor asked for ($cpu: its
// --cpu, if given). An option or command without a row gets nothing.
enum class Offered { kFolders, kFiles, kWords };
struct ValueRow {
    const char* word;  // an option, or a command for its arguments
    Offered offered;
    const char* words;  // kWords: the words, as both shells expand them
};
// awk drops the heading line and prints the last field of rows with at least three. $cpu stays as
// text here and is filled in by the script's own variable; error output is thrown away so that it
// does not spill onto the user's command line.
constexpr const char* kEventNames = "$(orzu events $cpu 2>/dev/null | awk 'NR > 1 && NF >= 3 {print $NF}')";
constexpr ValueRow kValues[] = {
    {"--catalogue", Offered::kFolders, ""},
    {"--counts", Offered::kFiles, ""},
    {"check", Offered::kFiles, ""},
    {"--set", Offered::kWords, "all default calibration"},
    {"--smt", Offered::kWords, "on off"},
    {"--nmi-watchdog", Offered::kWords, "on off"},
    {"--cpu", Offered::kWords, "host $(orzu cpu-types 2>/dev/null | awk 'NR > 1 {print $2}')"},
    {"--pmu", Offered::kWords, "$(orzu pmus $cpu 2>/dev/null | awk 'NR > 1 {print $1}')"},
    {"--group", Offered::kWords, "$(orzu metrics --groups $cpu 2>/dev/null | awk 'NR > 1 {print $1}')"},
    {"events", Offered::kWords, kEventNames},
    {"info", Offered::kWords, kEventNames},
    {"encode", Offered::kWords, kEventNames},
    {"metrics", Offered::kWords, "$(orzu metrics $cpu 2>/dev/null | awk 'NR > 1 {print $1}')"},
    {"metric", Offered::kWords,
     "$(orzu metrics $cpu 2>/dev/null | awk 'NR > 1 {print $1}') "
     "$(orzu metrics --groups $cpu 2>/dev/null | awk 'NR > 1 {print $1}')"},
};

const ValueRow* value_row(const std::string& word) {
    for (const ValueRow& v : kValues) {
        if (word == v.word) {
            return &v;
        }
    }
    return nullptr;
}

// The words stand in double quotes, so bash runs a $(...) among them at completion time; compgen
// then splits the result and keeps what begins with $cur.
std::string bash_reply(const ValueRow& v) {
    switch (v.offered) {
        case Offered::kFolders: return "compgen -d -- \"$cur\"";
        case Offered::kFiles: return "compgen -f -- \"$cur\"";
        case Offered::kWords: return "compgen -W \"" + std::string(v.words) + "\" -- \"$cur\"";
    }
    return "";
}

// zsh splits an unquoted $(...) into words, as bash does inside -W; $cpu is
// an array there, so that its two words stay two.
std::string zsh_reply(const ValueRow& v) {
    switch (v.offered) {
        case Offered::kFolders: return "_files -/";
        case Offered::kFiles: return "_files";
        case Offered::kWords: return "compadd -- " + std::string(v.words);
    }
    return "";
}

// The bash `case` rows of kValues whose word `pick` accepts.
template <typename Pick>
std::string bash_value_cases(Pick pick) {
    std::string out;
    for (const ValueRow& v : kValues) {
        if (pick(std::string(v.word))) {
            out += "        " + std::string(v.word) + ") COMPREPLY=($(" + bash_reply(v) + ")) ;;\n";
        }
    }
    return out;
}

// Gathers the options that take values and each command's words first, since the generated
// function needs the full pattern of value options before its `case` on the command. At completion
// time that function finds the command, answers for an option's value if $prev is such an option,
// and otherwise offers options or arguments.
std::string bash_completion(const CLI::App& app) {
    std::string value_options;
    std::string out = "# bash completion for orzu, made by `orzu completion bash`\n_orzu() {\n";
    out += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\" command=\"\" i\n";
    std::string cases;
    for (const CLI::App* sub : commands_of(app)) {
        std::vector<std::string> words;
        for (const CLI::Option* o : options_of(*sub)) {
            for (const std::string& s : spellings(*o)) {
                words.push_back(s);
                // The bars on both sides make this a whole-name test, so one option is not taken
                // for part of a longer one, and an option shared by several commands is listed
                // once.
                if (takes_value(*o) && value_options.find("|" + s + "|") == std::string::npos) {
                    value_options += "|" + s + "|";
                }
            }
        }
        std::string list;
        for (const std::string& w : words) {
            list += (list.empty() ? "" : " ") + w;
        }
        cases += "        " + sub->get_name() + ") words=\"" + list + "\" ;;\n";
    }
    std::string top;
    for (const CLI::App* sub : commands_of(app)) {
        top += sub->get_name() + " ";
    }
    top += "help";
    for (const CLI::Option* o : options_of(app)) {
        for (const std::string& s : spellings(*o)) {
            top += " " + s;
        }
    }
    // Turns "|--cpu||--smt|" into "--cpu|--smt", a `case` pattern. Without any value option "--"
    // stands in, because an empty pattern would be a syntax error in bash.
    std::string pattern = replaced(value_options, "||", "|");
    pattern = pattern.size() > 2 ? pattern.substr(1, pattern.size() - 2) : "--";
    out += "    # The command is the first word that is neither an option nor an option's value;\n";
    out += "    # the processor asked for so far, for the names that the tool lists.\n";
    out += "    local cpu=\"\"\n";
    out += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    out += "        [[ \"${COMP_WORDS[i]}\" == --cpu ]] && cpu=\"--cpu ${COMP_WORDS[i+1]}\"\n";
    out += "    done\n";
    out += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    out += "        case \"${COMP_WORDS[i]}\" in\n";
    // Must precede the -* row, as the first match wins: it steps over the value too, so in "--cpu
    // host events" the command is events and not host.
    out += "            " + pattern + ") ((i++)) ;;\n";
    out += "            -*) ;;\n";
    out += "            *) command=\"${COMP_WORDS[i]}\"; break ;;\n";
    out += "        esac\n    done\n";
    out += "    case \"$prev\" in\n" + bash_value_cases([](const std::string& w) { return w[0] == '-'; }) + "        " +
           pattern + ") COMPREPLY=() ;;\n    esac\n";
    // Ends the function after an option's value, or the code below would overwrite the reply with
    // the command's words.
    out += "    case \"$prev\" in\n        " + pattern + ") return ;;\n    esac\n";
    out += "    local words\n    case \"$command\" in\n        \"\") words=\"" + top + "\" ;;\n";
    out += "        help) words=\"";
    for (const CLI::App* sub : commands_of(app)) {
        out += sub->get_name() + " ";
    }
    out.pop_back();
    out += "\" ;;\n" + cases + "    esac\n";
    out += "    if [[ \"$cur\" == -* || -z \"$command\" || \"$command\" == help ]]; then\n";
    out += "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n";
    out += "    else\n        case \"$command\" in\n" +
           bash_value_cases([](const std::string& w) { return w[0] != '-'; }) + "        *) COMPREPLY=() ;;\n" +
           "        esac\n    fi\n}\n";
    out += "complete -F _orzu orzu\n";
    return out;
}

std::string zsh_completion(const CLI::App& app) {
    // The #compdef tag must be on the script's first line for zsh's compinit to tie the function
    // to orzu.
    std::string out = "#compdef orzu\n# zsh completion for orzu, made by `orzu completion zsh`\n\n";
    // The values of one option or of one command's arguments, as bash's script offers them.
    out += "_orzu_values() {\n    case $1 in\n";
    for (const ValueRow& v : kValues) {
        out += "        " + std::string(v.word) + ") " + zsh_reply(v) + " ;;\n";
    }
    out += "    esac\n}\n\n_orzu() {\n";
    out += "    local -a commands\n    commands=(\n";
    for (const CLI::App* sub : commands_of(app)) {
        // _describe splits each entry at its first unescaped colon, so zsh_text has to escape
        // those inside the name and the description.
        out += "        '" + zsh_text(sub->get_name()) + ":" + zsh_text(sub->get_description()) + "'\n";
    }
    out += "        'help:the help of the tool or of a command'\n    )\n";
    out += "    if (( CURRENT == 2 )); then\n        _describe 'command' commands\n";
    for (const CLI::Option* o : options_of(app)) {
        for (const std::string& s : spellings(*o)) {
            out += "        compadd -- " + s + "\n";
        }
    }
    out += "        return\n    fi\n";
    // The command is read before the shift. Dropping the first word and lowering CURRENT with it
    // makes _arguments see the command in the place of the program.
    out += "    local command=$words[2]\n    shift words\n    (( CURRENT-- ))\n";
    out += "    # The processor asked for so far, for the names that the tool lists.\n";
    out += "    local -a cpu\n    local i\n    for ((i = 1; i < CURRENT; i++)); do\n";
    out += "        [[ $words[i] == --cpu ]] && cpu=(--cpu $words[i+1])\n    done\n";
    out += "    case $command in\n";
    out += "        help) _describe 'command' commands ;;\n";
    for (const CLI::App* sub : commands_of(app)) {
        out += "        " + sub->get_name() + ")\n            _arguments \\\n";
        for (const CLI::Option* o : options_of(*sub)) {
            const std::string what = o->get_lnames().empty() ? "value" : o->get_lnames().front();
            for (const std::string& s : spellings(*o)) {
                const ValueRow* values = value_row(s);
                // An option with a value gives '--cpu[TEXT]:cpu:{_orzu_values --cpu}', a flag just
                // '--flag[TEXT]'. Without a row in kValues the part after the last colon stays
                // empty.
                out +=
                    "                '" + s + "[" + zsh_text(o->get_description()) + "]" +
                    (takes_value(*o) ? ":" + what + ":" + (values != nullptr ? "{_orzu_values " + s + "}" : "") : "") +
                    "' \\\n";
            }
        }
        const ValueRow* arguments = value_row(sub->get_name());
        for (const CLI::Option* o : arguments_of(*sub)) {
            out += "                '*:" + zsh_text(o->get_name(true)) + ":" +
                   (arguments != nullptr ? "{_orzu_values " + sub->get_name() + "}" : "") + "' \\\n";
        }
        // Cuts the last space, backslash and line end, so that no line is continued into the ;;
        // below. This also fits a command without options or arguments, as the _arguments line
        // ends in the same three characters.
        out.resize(out.size() - 3);
        out += "\n            ;;\n";
    }
    out += "    esac\n}\n\n_orzu \"$@\"\n";
    return out;
}

std::string man_page(const CLI::App& app, const std::string& version) {
    std::string out = ".TH ORZU 1 \"\" \"orzu " + roff(version) + "\" \"User Commands\"\n";
    // NAME wants only the summary, so the text up to and including the description's first ": " is
    // cut; the description must hold one.
    out += ".SH NAME\norzu \\- " + roff(app.get_description().substr(app.get_description().find(": ") + 2)) + "\n";
    out += ".SH SYNOPSIS\n.B orzu\n.I COMMAND\n[\n.I OPTIONS\n]\n.br\n.B orzu \\-\\-version\n.br\n";
    out += ".B orzu help\n[\n.I COMMAND\n]\n";
    out += ".SH DESCRIPTION\n" + roff(app.get_description()) +
           ". It calls only the library's public operations, as a collector does.\n";
    out += ".SH COMMANDS\n";
    for (const CLI::App* sub : commands_of(app)) {
        std::string usage;
        for (const CLI::Option* o : arguments_of(*sub)) {
            usage += " " + o->get_name(true) + (o->get_items_expected_max() > 1 ? "..." : "");
        }
        out += ".SS \"" + roff(sub->get_name() + " [OPTIONS]" + usage) + "\"\n" + roff(sub->get_description()) + ".\n";
        for (const CLI::Option* o : arguments_of(*sub)) {
            out += ".TP\n.I " + roff(o->get_name(true)) + "\n" + roff(o->get_description()) + "\n";
        }
        for (const CLI::Option* o : options_of(*sub)) {
            std::string names;
            for (const std::string& s : spellings(*o)) {
                names += (names.empty() ? "" : ", ") + roff(s);
            }
            // .TP takes the next line as its tag and what follows as the text. The \fI and \fR are
            // added after roff() has run, which would otherwise escape them.
            out += ".TP\n.B " + names + (takes_value(*o) ? " \\fIVALUE\\fR" : "") + "\n" + roff(o->get_description()) +
                   "\n";
        }
    }
    out += ".SH OPTIONS\n";
    for (const CLI::Option* o : options_of(app)) {
        std::string names;
        for (const std::string& s : spellings(*o)) {
            names += (names.empty() ? "" : ", ") + roff(s);
        }
        out += ".TP\n.B " + names + "\n" + roff(o->get_description()) + "\n";
    }
    out +=
        ".SH EXIT STATUS\n.TP\n0\nsuccess\n.TP\n1\nsomething asked for was not found or failed\n.TP\n2\n"
        "a usage error, shown in one line under the tool's name\n";
    // What a reader tries first, one row each: the command and what it shows.
    struct Example {
        const char* command;
        const char* shows;
    };
    static constexpr Example kExamples[] = {
        {"orzu pmus --cpu skylakex", "the PMUs of Skylake-SP with their counter counts"},
        {"orzu events --cpu 0x50654 --pmu uncore_imc", "the events of one uncore PMU"},
        {"orzu encode --cpu 0x50654 INST_RETIRED.ANY_P:cmask=2", "what a specification becomes"},
        {"orzu metric --cpu 0x50654 tma_retiring --smt on --system-wide --perf",
         "the perf stat command line that counts a metric"},
        {"perf stat -x, -a -e ... | orzu metric --cpu 0x50654 tma_retiring --counts -",
         "the metric's value from perf's counts"},
        {"orzu metric --cpu 0x50654 --tree --drill --counts counts.json", "the top-down metrics over their thresholds"},
    };
    out += ".SH EXAMPLES\n";
    for (const Example& e : kExamples) {
        out += ".TP\n.B " + roff(e.command) + "\n" + roff(e.shows) + "\n";
    }
    struct Variable {
        const char* name;
        const char* meaning;
    };
    static constexpr Variable kEnvironment[] = {
        {"PAGER", "the pager of long lists on a terminal (default: less)"},
        {"COLUMNS", "the width of the text where the terminal does not say"},
        {"NO_COLOR", "when set and not empty, no colour on a terminal"},
        {"VEXLOR_LOG_FILE, VEXLOR_LOG_MASK", "where the library's log lines go and which; --log sends them to stderr"},
    };
    out += ".SH ENVIRONMENT\n";
    for (const Variable& v : kEnvironment) {
        out += ".TP\n.B " + roff(v.name) + "\n" + roff(v.meaning) + "\n";
    }
    out += ".SH SEE ALSO\n.BR perf (1)\n";
    return out;
}

}  // namespace orzu::tool
