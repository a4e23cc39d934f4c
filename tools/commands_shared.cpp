/*
 * Turns failures, statuses and warnings into wording for the user, and takes event specifications
 * apart to do so. The functions keep no state and work on their arguments alone. named_warnings
 * does the most: it cuts a specification at its delimiters, picks the yes/no modifiers whose
 * values are neither, and pairs them with the warnings that do not name the event.
 */
#include "commands_shared.h"

#include <algorithm>

#include "commands.h"
#include "search.h"
#include "text.h"

namespace orzu::tool {
namespace {

bool is_yes_or_no(const std::string& value) { return same_folded(value, "yes") || same_folded(value, "no"); }

}  // namespace

ErrorInfo failure_error(const Failure& f, const std::string& message) {
    return ErrorInfo{f.operation, f.status, std::nullopt, message, ""};
}

std::string with_advice(const Failure& f, const std::string& advice) {
    return describe(f) + (advice.empty() ? "" : ": " + advice);
}

bool is_placeholder(const std::string& text) { return text == "TBD" || text == "tbd"; }

// A text can contain another of its own length only by being equal to it, so the search serves as
// the comparison.
bool same_folded(const std::string& a, const std::string& b) { return a.size() == b.size() && contains_folded(a, b); }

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
        // Lies past the end after the last line, which ends the loop; so "a\n\nb\n" gives "a", ""
        // and "b", with no empty line for the final line end.
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> named_warnings(const std::vector<std::string>& warnings, const std::string& specification,
                                        const std::vector<Modifier>& accepted) {
    const std::string event = specification.substr(0, specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS));
    std::vector<std::string> unreadable;
    for (size_t start = specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS); start != std::string::npos;) {
        const size_t end = specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS, start + 1);
        const std::string modifier = specification.substr(start + 1, end == std::string::npos ? end : end - start - 1);
        // Moved on before the continue below, which would otherwise read the same modifier for
        // ever.
        start = end;
        const size_t eq = modifier.find('=');
        if (eq == std::string::npos || is_yes_or_no(modifier.substr(eq + 1))) {
            continue;
        }
        const bool yes_no = std::any_of(accepted.begin(), accepted.end(), [&](const Modifier& m) {
            // The text compared keeps its '=', so an accepted name matches only if it ends in one
            // too.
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
            // Used up in order, one for each warning without the event's name: with event EV and
            // edge=2 unreadable, "bad value" becomes "Warning: EV: edge=2: bad value".
            named.push_back("Warning: " + event + ": " + unreadable[next++] + ": " + w);
        }
    }
    return named;
}

std::string plugin_advice(int status, uint32_t cpu) {
    if (status == STATUS_UNSUPPORTED_PLATFORM) {
        // A cpu of 0 means that no processor was asked for, so only this machine's is named.
        return "the platform picker names no plug-in for " + (cpu != 0 ? "processor " + hex(cpu) + " or " : "") +
               "this machine's processor";
    }
    if (status == STATUS_NO_MEMORY) {
        return "out of memory";
    }
    return "the plug-in libraries must lie beside the library";
}

}  // namespace orzu::tool
