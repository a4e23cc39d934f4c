// The perf line of a metric's event as orzu's event specification.
#include "plugins/perf_terms.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "model/encode.h"

namespace orzu::evdb {
namespace {

using metric::Metric;
using metric::NeededEvent;

// A perf term's number, in decimal; false where it is none.
bool decimal(std::string_view value, std::string& out) {
    const std::string text(value);
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || text[0] == '-') {
        return false;
    }
    out = std::to_string(n);
    return true;
}

// The modifier of `e`'s list that sets the field that `term` names in the
// unit's format, or in another's where the unit calls it otherwise (the
// files write "cmask" for units whose driver says "threshold"): the last
// that the encoder applies, as the last wins where two set one field; null
// where none does.
const ModifierRow* row_for_term(const Catalogue& c, const Event& e, std::string_view term) {
    const Term own = c.unit_of(e).format->named(term);
    const Term t = own != kTermCount ? own : term_named(term);
    const ModifierRow* found = nullptr;
    for (size_t i = 0; t != kTermCount && i < kModifierRowCount; ++i) {
        const ModifierRow& row = kModifierRows[i];
        if (offers(c, e, row) && term_of(e, row) == t) {
            found = &row;
        }
    }
    return found;
}

// A perf event term of `e` ("cmask=1", "edge", "config1=0x40433") as the
// orzu modifier that sets the same field; false where orzu has none.
bool modifier_of(const Catalogue& c, const Event& e, std::string_view term, std::string& out) {
    const size_t eq = term.find('=');
    const std::string_view value = eq == std::string_view::npos ? std::string_view("1") : term.substr(eq + 1);
    std::string number;
    const ModifierRow* row = row_for_term(c, e, term.substr(0, eq));
    if (row == nullptr || !decimal(value, number)) {
        return false;
    }
    const Keyword& k = keyword(row->keyword);
    out = std::string(k.text);
    switch (k.rule) {
        case Rule::kYesNo: out += number == "0" ? "no" : "yes"; return true;
        case Rule::kFlag: return number == "1";
        case Rule::kDigit: out += number; return number == "0" || number == "1";
        case Rule::kNumber:
        case Rule::kNumberWholeHex:
        case Rule::kOffcore:
        case Rule::kDecimal: out += number; return true;
        case Rule::kHex:
        case Rule::kRequest:
        case Rule::kResponse: break;
    }
    return false;
}

// perf's modifiers after the event ("u", "k"), as orzu's.
bool privilege_of(std::string_view modifiers, std::string& out) {
    if (modifiers.empty()) {
        return true;
    }
    if (modifiers == "u") {
        out = ":usr=yes";
    } else if (modifiers == "k") {
        out = ":os=yes";
    } else {
        return false;
    }
    return true;
}

}  // namespace

const Event* find_event(const Catalogue& c, std::string_view name, Role first) {
    if (const Event* e = c.find(first, name)) {
        return e;
    }
    for (int r = 0; r < kRoleCount; ++r) {
        if (const Event* e = c.find(static_cast<Role>(r), name)) {
            return e;
        }
    }
    return nullptr;
}

void to_orzu(const Catalogue& c, const Metric& m, NeededEvent& e, std::string& specification) {
    if (e.source != NeededEvent::Source::kCatalogue) {
        return;
    }
    // The event's terms follow its name; perf's modifiers follow the last
    // '@' of the identifier, or its ':'.
    const size_t last_at = e.identifier.rfind('@');
    const size_t colon = e.identifier.find(':');
    const std::string_view modifiers =
        last_at != std::string::npos
            ? std::string_view(e.identifier).substr(last_at + 1)
            : (colon != std::string::npos ? std::string_view(e.identifier).substr(colon + 1) : std::string_view());
    std::string_view rest = e.event;
    const size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    const Event* found = find_event(c, name, c.core_role_of(m.pmu));
    if (found == nullptr) {
        return;
    }
    e.pmu = c.unit_of(*found).pmu;
    std::string out = (e.pmu == "cpu" ? std::string() : e.pmu + "/") + std::string(name);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!rest.empty()) {
        const size_t next = rest.find(',');
        std::string modifier;
        if (!modifier_of(c, *found, rest.substr(0, next), modifier)) {
            return;
        }
        out += ":" + modifier;
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    std::string privilege;
    if (!privilege_of(modifiers, privilege)) {
        return;
    }
    specification = out + privilege;
}

}  // namespace orzu::evdb
