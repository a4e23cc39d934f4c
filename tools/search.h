// How the orzu tool finds events by what people type: name patterns as
// perf takes them, description search, and the reading of modifiers that
// the library takes otherwise than they look.
#ifndef ORZU_TOOL_SEARCH_H
#define ORZU_TOOL_SEARCH_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orzu::tool {

// Letter case is ignored. A pattern with a wildcard (*, ? or [...]) must
// match the whole name; any other pattern matches where the name contains
// it.
bool name_matches(std::string_view name, std::string_view pattern);

// Whether `text` contains `needle`, letter case ignored.
bool contains_folded(std::string_view text, std::string_view needle);

// Whether `text` contains every word of every one of `queries` (split at
// white space), letter case ignored; true for no words.
bool contains_every_word(std::string_view text, const std::vector<std::string>& queries);

// An event's two descriptions as they are shown: `detail` is empty where it
// says no more than `brief`, and `brief` empty where the detail holds it
// already (files often give the brief text again as the start of the long
// one).
struct EventText {
    std::string brief;
    std::string detail;

    // Both, one after the other, as one text.
    std::string joined() const { return brief.empty() ? detail : detail.empty() ? brief : brief + " " + detail; }
};
EventText event_text(const std::string& brief, const std::string& detail);

// A modifier that the event accepts, with the rule its value is read by
// (an ORZU_MODIFIER_* value).
struct ModifierRule {
    std::string keyword;  // as listed, e.g. "cmask=" or "pdir"
    uint32_t rule;
};

// One line for each modifier of `specification` whose value the library
// will read otherwise than it looks: a hexadecimal or octal number in a
// decimal field, and the spellings of other tools (":u", ":k", ":c=2",
// ":i", ":e") with the modifiers that say the same here.
std::vector<std::string> reading_notes(std::string_view specification, const std::vector<ModifierRule>& accepted);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_SEARCH_H
