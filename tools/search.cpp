/*
 * Matches names against what a user typed, explains modifiers that will not be read as meant, and
 * decides which of an event's two descriptions to show. Name matching takes one of two paths: a
 * pattern with a wildcard goes to the glob matcher, another to a plain substring search, and both
 * ignore ASCII case. The substring search also serves the word search and the comparison of
 * descriptions. The functions keep no state between calls and work from their arguments and one
 * constant table of spellings.
 */
#include "search.h"

#include <algorithm>
#include <cstdlib>

#include "ascii.h"
#include "orzu.h"
#include "text.h"

namespace orzu::tool {
namespace {

// A '[' counts even if it is never closed, so "a[b" is matched as a whole name and not as a
// substring.
bool has_wildcard(std::string_view pattern) { return pattern.find_first_of("*?[") != std::string_view::npos; }

// A bracket expression at the start of `pattern` ("[abc]", "[a-z]",
// "[!x]"): whether it takes `c`, and its length; 0 when it is not closed,
// so that the '[' stands for itself.
size_t bracket(std::string_view pattern, char c, bool& taken) {
    // Starts after the '['. The caller passes `c` in lower case; the pattern's characters are
    // lowered here.
    size_t i = 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    i += negated ? 1 : 0;
    bool found = false;
    // A ']' in first place, also after '!' or '^', is a member and does not close the set.
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        // A '-' just before the closing ']' is no range but stands for itself, as in "[a-]". For
        // "[a-c]" the range moves i from 1 to 4, where the ']' ends the loop, and the length is 5.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            found = found || (ascii_lower(pattern[i]) <= c && c <= ascii_lower(pattern[i + 2]));
            i += 3;
        } else {
            found = found || ascii_lower(pattern[i]) == c;
            ++i;
        }
    }
    if (i >= pattern.size()) {
        return 0;
    }
    taken = found != negated;
    return i + 1;
}

// The pattern has to cover the whole name. With "*b" on "ab.cb", the first 'b' matches too early;
// the name goes on, so the search returns to the star, lets it take more characters and succeeds
// at the last 'b'.
bool glob(std::string_view name, std::string_view pattern) {
    // Iterative matching with one backtrack point: the last '*'.
    size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        const char c = ascii_lower(name[n]);
        if (p < pattern.size()) {
            if (pattern[p] == '*') {
                // At first the star takes nothing. `resume` is where the rest of the pattern is
                // tried next.
                star = p++;
                resume = n;
                continue;
            }
            if (pattern[p] == '?') {
                ++p;
                ++n;
                continue;
            }
            if (pattern[p] == '[') {
                bool taken = false;
                const size_t length = bracket(pattern.substr(p), c, taken);
                // A closed set that refuses the character falls through to the backtracking below;
                // length 0 means an unclosed one, whose '[' is compared as a plain character.
                if (length != 0) {
                    if (taken) {
                        p += length;
                        ++n;
                        continue;
                    }
                } else if (c == '[') {
                    ++p;
                    ++n;
                    continue;
                }
            } else if (ascii_lower(pattern[p]) == c) {
                ++p;
                ++n;
                continue;
            }
        }
        // With no star there is nothing to widen, so the first mismatch is final. Otherwise the
        // star takes one character more; `resume` only grows, so the loop ends.
        if (star == std::string_view::npos) {
            return false;
        }
        p = star + 1;
        n = ++resume;
    }
    // Stars left over at the end match nothing, so "ab*" takes "ab".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

struct Spelling {
    const char* other;  // the other tools' modifier, as typed after ':'
    const char* here;   // what says the same here
};

// perf's and libpfm4's short modifiers and perf's terms.
// clang-format off
constexpr Spelling kSpellings[] = {
    {"u", "usr=yes"}, {"k", "os=yes"},  {"i", "inv=yes"}, {"e", "e=yes"},
    {"u=1", "usr=yes"}, {"k=1", "os=yes"}, {"i=1", "inv=yes"}, {"e=1", "e=yes"},
    {"uk", "usr=yes:os=yes"}, {"ku", "usr=yes:os=yes"},
    {"t", "anythr=yes"}, {"t=1", "anythr=yes"},
    {"p", "precise=yes"}, {"pp", "precise=yes"}, {"ppp", "pdir"},
    {"edge", "e=yes"}, {"edge=1", "e=yes"}, {"edge=0", "e=no"},
    {"inv", "inv=yes"}, {"inv=1", "inv=yes"}, {"inv=0", "inv=no"},
    {"invert", "inv=yes"}, {"invert=1", "inv=yes"}, {"invert=0", "inv=no"},
    {"any", "anythr=yes"}, {"any=1", "anythr=yes"},
};
// clang-format on

// The keyword of a modifier as the event lists it: "cmask=" for "cmask=2",
// "tx" for "tx".
std::string keyword_of(const std::string& modifier) {
    const size_t eq = modifier.find('=');
    return eq == std::string::npos ? modifier : modifier.substr(0, eq + 1);
}

}  // namespace

// A wildcard makes the match cover the whole name: "load" finds "mem_loads", while "load*" does
// not. An empty pattern matches each name.
bool name_matches(std::string_view name, std::string_view pattern) {
    if (has_wildcard(pattern)) {
        return glob(name, pattern);
    }
    return contains_folded(name, pattern);
}

bool contains_folded(std::string_view text, std::string_view needle) {
    if (needle.empty()) {
        return true;
    }
    // Adding on the left side avoids a subtraction that would wrap around when the needle is
    // longer than the text.
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && ascii_lower(text[i + k]) == ascii_lower(needle[k])) {
            ++k;
        }
        if (k == needle.size()) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> reading_notes(std::string_view specification, const std::vector<ModifierRule>& accepted) {
    std::vector<std::string> notes;
    // What comes before the first delimiter is the event's name and is not examined; without a
    // delimiter there are no notes.
    size_t start = specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS);
    while (start != std::string_view::npos) {
        const size_t end = specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS, start + 1);
        const std::string modifier = ascii_lowered(
            specification.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        // Moved on before the checks, since several of them leave this round with `continue` and
        // would otherwise see the same modifier forever.
        start = end;
        if (modifier.empty()) {
            continue;
        }
        bool noted = false;
        for (const Spelling& s : kSpellings) {
            if (modifier == s.other) {
                notes.push_back(":" + modifier + " is how other tools write it; here, write " + s.here);
                noted = true;
            }
        }
        if (noted) {
            continue;
        }
        if (modifier.rfind("c=", 0) == 0) {
            notes.push_back(":" + modifier +
                            " is how other tools write a counter mask; here, write cmask=" + modifier.substr(2));
            continue;
        }
        const std::string keyword = keyword_of(modifier);
        std::vector<std::string> keywords;
        for (const ModifierRule& m : accepted) {
            keywords.push_back(m.keyword);
        }
        // An empty `accepted` gives nothing to compare with, so no modifier is called unknown
        // then. The modifier was lowered above, so the accepted keywords must be in lower case to
        // be found.
        if (!accepted.empty() && std::find(keywords.begin(), keywords.end(), keyword) == keywords.end()) {
            const std::string near = nearest(keyword, keywords);
            notes.push_back(":" + modifier + ": the event takes no modifier " + keyword +
                            (near.empty() ? "; orzu info lists those it takes" : " (did you mean " + near + "?)"));
            continue;
        }
        const size_t eq = modifier.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string value = modifier.substr(eq + 1);
        for (const ModifierRule& m : accepted) {
            // A lone "0" is excluded by its length, as reading it as 0 is right.
            if (m.keyword != keyword || m.rule != ORZU_MODIFIER_DECIMAL || value.size() < 2 || value[0] != '0') {
                continue;
            }
            // A decimal field takes a value that begins with 0 as 0: "0x41"
            // and "010" both store 0.
            const std::string shown = keyword + value + " is read as 0: the field takes decimal; write " + keyword;
            const bool is_hex = value[1] == 'x';
            // Base 0 lets strtoul go by the prefix: "0x41" gives 65 and "010" gives 8. For
            // "cmask=010" the note then offers cmask=10, or cmask=8 if octal was meant.
            const unsigned long hex_or_octal = std::strtoul(value.c_str(), nullptr, 0);
            if (is_hex) {
                notes.push_back(shown + std::to_string(hex_or_octal));
            } else {
                const unsigned long decimal = std::strtoul(value.c_str(), nullptr, 10);
                // A digit 8 or 9 rules out octal, so "09" is offered as 9 alone. Zeros such as
                // "00" get no note, since 0 is what they mean.
                const bool octal = value.find_first_not_of("01234567") == std::string::npos;
                if (decimal != 0) {
                    notes.push_back(
                        shown + std::to_string(decimal) +
                        (octal ? ", or " + keyword + std::to_string(hex_or_octal) + " if " + value + " is octal" : ""));
                }
            }
        }
    }
    return notes;
}

// The words of all queries are pooled: each must occur somewhere in the text, in any order and
// also inside a longer word. No queries, or blank ones, match every text.
bool contains_every_word(std::string_view text, const std::vector<std::string>& queries) {
    for (const std::string& query : queries) {
        std::string_view rest = query;
        while (!rest.empty()) {
            const size_t start = rest.find_first_not_of(" \t\n");
            if (start == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(start);
            // The last word has no space after it, and min turns npos into the length that is
            // left; remove_prefix must not be given more than that.
            const size_t end = std::min(rest.find_first_of(" \t\n"), rest.size());
            if (!contains_folded(text, rest.substr(0, end))) {
                return false;
            }
            rest.remove_prefix(end);
        }
    }
    return true;
}

namespace {

// The text without the white space and full stops at its end.
std::string_view trimmed(std::string_view text) {
    // The result is a view into the argument's characters, so it must not outlive them. A text of
    // nothing but spaces and full stops becomes empty.
    const size_t end = text.find_last_not_of(" \t\n.");
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

}  // namespace

EventText event_text(const std::string& brief, const std::string& detail) {
    const std::string_view b = trimmed(brief);
    const std::string_view d = trimmed(detail);
    // The trimmed forms serve the comparison, and the texts are returned as they came. Equal texts
    // end here, with the brief kept and the detail empty, which info_text relies on.
    if (d.empty() || contains_folded(b, d)) {
        return {brief, ""};
    }
    // Without trimming, the full stop in "Counts loads." would keep it from being found in "Counts
    // loads that miss."; as it is, the detail alone is returned.
    if (b.empty() || contains_folded(d, b)) {
        return {"", detail};
    }
    return {brief, detail};
}

}  // namespace orzu::tool
