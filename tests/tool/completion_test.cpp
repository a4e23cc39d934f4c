// The completion scripts and the manual page name every command and every
// option that the tool's own help lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

ChildRun tool(const std::vector<std::string>& args) { return run_child(ORZU_TOOL_PATH, args); }

// A name as roff writes it, its minus signs escaped.
std::string roff(const std::string& text) { return std::regex_replace(text, std::regex("-"), "\\-"); }

// The commands of `orzu --help`, each with the options of its own help.
std::vector<std::pair<std::string, std::set<std::string>>> commands_and_options() {
    std::vector<std::pair<std::string, std::set<std::string>>> out;
    const std::string help = tool({"--help"}).out;
    // Exactly two spaces of indent, a lower-case name and a space: "\n  cpu-types " yields
    // "cpu-types", while a line indented further does not match. The match stops before the line's
    // end, so the next line's newline is still there to be found.
    const std::regex command_line("\n  ([a-z][a-z-]*) ");
    const std::regex option("--[a-z][a-z-]*");
    size_t start = help.find("Subcommands:");
    EXPECT_NE(start, std::string::npos) << help;
    // The search begins at the heading, so that lines indented alike above it are not taken for
    // commands.
    for (std::sregex_iterator it(help.begin() + static_cast<std::ptrdiff_t>(start), help.end(), command_line,
                                 std::regex_constants::match_not_null),
         end;
         it != end; ++it) {
        const std::string name = (*it)[1];
        std::set<std::string> options;
        const std::string own = tool({name, "--help"}).out;
        for (std::sregex_iterator o(own.begin(), own.end(), option), oend; o != oend; ++o) {
            // An option that the help mentions several times is kept once.
            options.insert(o->str());
        }
        out.emplace_back(name, options);
    }
    return out;
}

TEST(Completion, TheScriptsAndTheManualPageNameEveryCommandAndOption) {
    const auto commands = commands_and_options();
    // Without a lower bound, a help text that no longer parses would leave the loop below with
    // nothing to check, and the test would pass.
    ASSERT_GE(commands.size(), 7u);
    const ChildRun bash = tool({"completion", "bash"});
    const ChildRun zsh = tool({"completion", "zsh"});
    const ChildRun man = tool({"--man"});
    ASSERT_EQ(bash.exit_code, 0) << bash.err;
    ASSERT_EQ(zsh.exit_code, 0) << zsh.err;
    ASSERT_EQ(man.exit_code, 0) << man.err;
    // rfind from position 0 asks whether the text starts with the line; zsh's completion system
    // looks for #compdef on the first line.
    EXPECT_EQ(zsh.out.rfind("#compdef orzu\n", 0), 0u);
    for (const auto& [name, options] : commands) {
        SCOPED_TRACE(name);
        // bash: one case per command, listing its options.
        const size_t at = bash.out.find("\n        " + name + ") words=\"");
        ASSERT_NE(at, std::string::npos);
        // Turns the quotes into spaces, so that the first and last options also have a space on
        // both sides: words="--cpu --json" becomes words= --cpu --json followed by a space. The
        // searches for " --cpu " and " --json " then match whole names, not the beginnings of
        // longer ones.
        const std::string bash_words =
            std::regex_replace(bash.out.substr(at, bash.out.find('\n', at + 1) - at), std::regex("\""), " ");
        // zsh: the command described, then its arguments.
        EXPECT_NE(zsh.out.find("'" + name + ":"), std::string::npos);
        const size_t zsh_at = zsh.out.find("\n        " + name + ")\n");
        ASSERT_NE(zsh_at, std::string::npos);
        // The case runs up to its ";;", which keeps another command's options from satisfying the
        // checks.
        const std::string zsh_case = zsh.out.substr(zsh_at, zsh.out.find(";;", zsh_at) - zsh_at);
        // man: a section per command.
        const size_t man_at = man.out.find(".SS \"" + roff(name) + " ");
        ASSERT_NE(man_at, std::string::npos);
        // The section ends at the next .SS; the search starts one character on, so as not to find
        // this section's own heading. For the last command none follows, and the rest of the page
        // is taken.
        const std::string man_section = man.out.substr(man_at, man.out.find(".SS", man_at + 1) - man_at);
        for (const std::string& option : options) {
            EXPECT_NE(bash_words.find(" " + option + " "), std::string::npos) << option;
            // The bracket that opens the option's description marks the end of its name.
            EXPECT_NE(zsh_case.find("'" + option + "["), std::string::npos) << option;
            EXPECT_NE(man_section.find(roff(option)), std::string::npos) << option;
        }
    }
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH COMMANDS", ".SH EXIT STATUS"}) {
        EXPECT_NE(man.out.find(section), std::string::npos) << section;
    }
}

TEST(Completion, TheShellsReadTheScriptsAndManShowsThePage) {
#if defined(_WIN32)
    // The scripts and the page are for the shells and man of a Unix host;
    // under Windows, they would be handed paths they cannot read.
    GTEST_SKIP() << "bash and man are not Windows programs";
#endif
    TempDir dir("orzu-completion-");
    write_file(dir.file("orzu.bash"), tool({"completion", "bash"}).out);
    write_file(dir.file("orzu.1"), tool({"--man"}).out);
    // The first bash found is used, and with -n it parses the script without running it. Where
    // neither path exists, the syntax check is left out and the test goes on to the page.
    for (const char* shell : {"/bin/bash", "/usr/bin/bash"}) {
        if (std::filesystem::exists(shell)) {
            const ChildRun check = run_child(shell, {"-n", dir.file("orzu.bash")});
            EXPECT_EQ(check.exit_code, 0) << check.err;
            break;
        }
    }
    if (!std::filesystem::exists("/usr/bin/man")) {
        GTEST_SKIP() << "no man";
    }
    // -l formats the given file instead of looking up an installed page; cat as the pager keeps
    // man from waiting for a key.
    const ChildRun shown = run_child("/usr/bin/man", {"-l", dir.file("orzu.1")}, {{"MANPAGER", "cat"}});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    for (const char* heading : {"NAME", "SYNOPSIS", "COMMANDS", "EXIT STATUS"}) {
        EXPECT_NE(shown.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading << shown.out;
    }
    EXPECT_EQ(shown.err.find("warning"), std::string::npos) << shown.err;
}

struct CompletionCase {
    std::vector<std::string> words;  // the command line, the last word the one completed
    const char* completing;          // the option whose value it is, or "*" for a command's argument
    std::vector<std::string> offered;
    std::vector<std::string> not_offered;
};

const CompletionCase kCompletionCases[] = {
    {{"events", "--set", ""}, "--set", {"all", "default", "calibration"}, {"zz_file.json"}},
    {{"metric", "--smt", ""}, "--smt", {"on", "off"}, {"zz_file.json"}},
    {{"pmus", "--cpu", "z"}, "--cpu", {}, {"zz_file.json"}},
    {{"events", "--cpu", "0x50654", "--pmu", ""}, "--pmu", {"cpu", "uncore"}, {"zz_file.json"}},
    {{"events", "--cpu", "0x50654", "INST_RETIRED.AN"}, "*", {"INST_RETIRED.ANY", "INST_RETIRED.ANY_P"}, {}},
    {{"metric", "--cpu", "0x50654", "tma_retir"}, "*", {"tma_retiring"}, {}},
    {{"metric", "--cpu", "0x50654", "TopdownL"}, "*", {"TopdownL1", "TopdownL2"}, {}},
    {{"metric", "--cpu", "0x50654", "zz"}, "*", {}, {"zz_file.json"}},
    {{"metric", "--counts", "zz"}, "--counts", {"zz_file.json"}, {}},
    {{"check", "zz"}, "*", {"zz_file.json"}, {}},
};

std::string quoted_words(const CompletionCase& c) {
    std::string words = "orzu";
    for (const std::string& w : c.words) {
        words += " '" + w + "'";
    }
    return words;
}

std::string bash_script(const CompletionCase& c) {
    return "source orzu.bash; COMP_WORDS=(" + quoted_words(c) + "); COMP_CWORD=" + std::to_string(c.words.size()) +
           "; _orzu; printf '%s\\n' \"${COMPREPLY[@]}\"";
}

// zsh's completion functions stood in for: compadd and _files print what
// they would offer, and _arguments runs the action that it was given for the
// option (or argument) being completed. Unlike bash's script, nothing here
// filters by the word typed: zsh's completion system does that.
std::string zsh_script(const CompletionCase& c) {
    return std::string("compadd() { [[ $1 == -- ]] && shift; print -l -- \"$@\" }\n") +
           "_files() { print -l -- *(N) }\n_describe() { }\n" +
           "_arguments() {\n  local spec\n  for spec in \"$@\"; do\n" +
           "    if [[ ( $want == '*' && $spec == '*:'* ) || $spec == \"$want\"'['* ]]; then\n" +
           "      local action=${spec##*:}\n      [[ -n $action ]] && eval ${action[2,-2]}\n    fi\n  done\n}\n" +
           "words=(" + quoted_words(c) + "); CURRENT=" + std::to_string(c.words.size() + 1) + "; want='" +
           c.completing + "'\nsource ./_orzu\n";
}

// What each shell offers, one word a line, from its own script.
struct Shell {
    const char* name;
    const char* script_file;
    std::string (*script)(const CompletionCase& c);
};
const Shell kShells[] = {{"bash", "orzu.bash", bash_script}, {"zsh", "_orzu", zsh_script}};

// Both shells offer an option's choices and the names that the tool lists
// for the processor asked for, and files only where a file is meant.
TEST(Completion, TheShellsOfferValuesAndNamesNotFiles) {
#if defined(_WIN32)
    GTEST_SKIP() << "bash and zsh are not Windows programs";
#endif
    const std::string tools = std::filesystem::path(ORZU_TOOL_PATH).parent_path().string();
    for (const Shell& shell : kShells) {
        SCOPED_TRACE(shell.name);
        std::string program;
        for (const std::string folder : {"/bin/", "/usr/bin/"}) {
            program = std::filesystem::exists(folder + shell.name) ? folder + shell.name : program;
        }
        if (program.empty()) {
            ADD_FAILURE() << "no " << shell.name << " (scripts/setup installs it)";
            continue;
        }
        TempDir dir("orzu-completion-");
        write_file(dir.file(shell.script_file), tool({"completion", shell.name}).out);
        write_file(dir.file("zz_file.json"), "{}");
        for (const CompletionCase& c : kCompletionCases) {
            const ChildRun r =
                run_child(program, {"-c", shell.script(c)}, {{"PATH", tools + ":/usr/bin:/bin"}}, dir.path());
            SCOPED_TRACE(quoted_words(c) + "\n" + r.out + r.err);
            EXPECT_EQ(r.err, "");
            for (const std::string& o : c.offered) {
                EXPECT_NE(r.out.find(o + "\n"), std::string::npos) << o;
            }
            for (const std::string& o : c.not_offered) {
                EXPECT_EQ(r.out.find(o), std::string::npos) << o;
            }
        }
    }
}

// A usage error exits with 2, apart from the 1 of a request that failed, and leaves standard
// output empty, so a caller that loads the output as a script gets nothing.
TEST(Completion, AShellThatIsNotKnownIsAUsageError) {
    const ChildRun run = tool({"completion", "fish"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("orzu completion: name the shell: bash or zsh"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
