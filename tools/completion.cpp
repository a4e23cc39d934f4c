#include "completion.h"

#include <utility>
#include <vector>

namespace orzu::tool {
namespace {

std::vector<const CLI::App*> commands_of(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
}

std::vector<const CLI::Option*> options_of(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return !o->get_positional(); });
}

std::vector<const CLI::Option*> arguments_of(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return o->get_positional(); });
}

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
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Text inside a zsh single-quoted spec, where [ ] and : have meanings.
std::string zsh_text(std::string text) {
    text = replaced(text, "\\", "\\\\");
    text = replaced(text, "'", "'\\''");
    text = replaced(text, "[", "\\[");
    text = replaced(text, "]", "\\]");
    return replaced(text, ":", "\\:");
}

// Text for roff: a backslash, a minus and a line's leading dot or quote
// mean something there.
std::string roff(std::string text) {
    text = replaced(text, "\\", "\\e");
    text = replaced(text, "-", "\\-");
    if (!text.empty() && (text[0] == '.' || text[0] == '\'')) {
        text = "\\&" + text;
    }
    return text;
}

// The values that are paths, by the option or argument that takes them, with
// what each shell offers there; every other value is a name the shells
// cannot list, and gets nothing offered.
struct PathValue {
    const char* name;  // an option's long name, or an argument's
    const char* bash;  // compgen's choice of paths
    const char* zsh;   // the zsh action
};
constexpr PathValue kPathValues[] = {
    {"catalogue", "-d", "_files -/"},
    {"counts", "-f", "_files"},
    {"PATH", "-f", "_files"},
};

const PathValue* path_value(const std::string& name) {
    for (const PathValue& v : kPathValues) {
        if (name == v.name) {
            return &v;
        }
    }
    return nullptr;
}

// What the tool reads from its environment, and what it does with each.
constexpr std::pair<const char*, const char*> kEnvironment[] = {
    {"PAGER", "the pager for lists longer than the terminal (default: less -FRX); empty: no pager"},
    {"COLUMNS", "the width to wrap text to on a terminal whose width the tool cannot read"},
    {"NO_COLOR", "set and not empty: no colours on a terminal"},
    {"VEXLOR_LOG_FILE",
     "a file that the library's trace and failure lines are appended to, or - for the standard "
     "error stream (as --log sets it)"},
    {"VEXLOR_LOG_MASK", "which of the library's log lines are written, a 32-bit hexadecimal mask"},
};

constexpr std::pair<const char*, const char*> kExamples[] = {
    {"orzu pmus --cpu 0x50654", "the PMUs of a Skylake-SP processor with their counters"},
    {"orzu events --cpu skylakex 'INST_RETIRED.*'", "the events whose names match a glob"},
    {"orzu info INST_RETIRED.ANY_P", "an event of this machine's processor: its tags, help and modifiers"},
    {"orzu encode --cpu 0x50654 INST_RETIRED.ANY_P:cmask=2", "what a specification becomes, with perf's spelling"},
    {"orzu --cpu 0x50654 --json pmus", "the same as a JSON document; the tool's options may come first"},
    {"source <(orzu completion bash)", "completion of commands and options in bash"},
};

std::string option_name(const CLI::Option& o) { return o.get_lnames().empty() ? "value" : o.get_lnames().front(); }

}  // namespace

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
    std::string pattern = replaced(value_options, "||", "|");
    pattern = pattern.size() > 2 ? pattern.substr(1, pattern.size() - 2) : "--";
    out += "    # The command is the first word that is neither an option nor an option's value.\n";
    out += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    out += "        case \"${COMP_WORDS[i]}\" in\n";
    out += "            " + pattern + ") ((i++)) ;;\n";
    out += "            -*) ;;\n";
    out += "            *) command=\"${COMP_WORDS[i]}\"; break ;;\n";
    out += "        esac\n    done\n";
    out += "    case \"$prev\" in\n";
    for (const PathValue& v : kPathValues) {
        if (value_options.find("|--" + std::string(v.name) + "|") != std::string::npos) {
            out +=
                "        --" + std::string(v.name) + ") COMPREPLY=($(compgen " + v.bash + " -- \"$cur\")); return ;;\n";
        }
    }
    out += "        " + pattern + ") COMPREPLY=(); return ;;\n    esac\n";
    out += "    local words\n    case \"$command\" in\n        \"\") words=\"" + top + "\" ;;\n";
    out += "        help) words=\"";
    for (const CLI::App* sub : commands_of(app)) {
        out += sub->get_name() + " ";
    }
    out.pop_back();
    out += "\" ;;\n" + cases + "    esac\n";
    out += "    if [[ \"$cur\" == -* || -z \"$command\" || \"$command\" == help ]]; then\n";
    out += "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n";
    out += "    else\n        case \"$command\" in\n";
    for (const CLI::App* sub : commands_of(app)) {
        for (const CLI::Option* o : arguments_of(*sub)) {
            if (const PathValue* v = path_value(o->get_name(true))) {
                out += "            " + sub->get_name() + ") COMPREPLY=($(compgen " + v->bash + " -- \"$cur\")) ;;\n";
            }
        }
    }
    out += "            *) COMPREPLY=() ;;\n        esac\n    fi\n}\n";
    out += "complete -F _orzu orzu\n";
    return out;
}

std::string zsh_completion(const CLI::App& app) {
    std::string out = "#compdef orzu\n# zsh completion for orzu, made by `orzu completion zsh`\n\n_orzu() {\n";
    out += "    local -a commands\n    commands=(\n";
    for (const CLI::App* sub : commands_of(app)) {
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
    out += "    local command=$words[2]\n    shift words\n    (( CURRENT-- ))\n    case $command in\n";
    out += "        help) _describe 'command' commands ;;\n";
    for (const CLI::App* sub : commands_of(app)) {
        out += "        " + sub->get_name() + ")\n            _arguments \\\n";
        for (const CLI::Option* o : options_of(*sub)) {
            const std::string what = option_name(*o);
            const PathValue* v = path_value(what);
            const std::string action = v ? v->zsh : " ";
            for (const std::string& s : spellings(*o)) {
                out += "                '" + s + "[" + zsh_text(o->get_description()) + "]" +
                       (takes_value(*o) ? ":" + what + ":" + action : "") + "' \\\n";
            }
        }
        for (const CLI::Option* o : arguments_of(*sub)) {
            const PathValue* v = path_value(o->get_name(true));
            out += "                '*:" + zsh_text(o->get_name(true)) + ":" + (v ? v->zsh : " ") + "' \\\n";
        }
        out.resize(out.size() - 3);
        out += "\n            ;;\n";
    }
    out += "    esac\n}\n\n_orzu \"$@\"\n";
    return out;
}

std::string man_page(const CLI::App& app, const std::string& version) {
    std::string out = ".TH ORZU 1 \"\" \"orzu " + roff(version) + "\" \"User Commands\"\n";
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
    out += ".SH ENVIRONMENT\n";
    for (const auto& [name, meaning] : kEnvironment) {
        out += ".TP\n.B " + roff(name) + "\n" + roff(meaning) + "\n";
    }
    out +=
        ".SH EXIT STATUS\n.TP\n0\nsuccess\n.TP\n1\nsomething asked for was not found or failed\n.TP\n2\n"
        "a usage error, shown in one line under the tool's name (and under \\-\\-json as a document too)\n";
    out += ".SH EXAMPLES\n";
    for (const auto& [command, meaning] : kExamples) {
        out += ".TP\n.B " + roff(command) + "\n" + roff(meaning) + "\n";
    }
    out += ".SH SEE ALSO\n.BR perf (1)\n";
    return out;
}

}  // namespace orzu::tool
