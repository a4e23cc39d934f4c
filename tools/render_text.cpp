// The text renderer: aligned columns and wrapped descriptions, as wide as
// the style says.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "render.h"
#include "search.h"
#include "text.h"

namespace orzu::tool {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The pointer goes into item.tags, so it holds as long as the item does and its tags stay
// unchanged. Null means that the tag is absent, which differs from a tag with an empty value; for
// a repeated name the first entry wins.
const std::string* tag_of(const InfoItem& item, const std::string& name) {
    for (const auto& [tag, value] : item.tags) {
        if (tag == name) {
            return &value;
        }
    }
    return nullptr;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// How a modifier's value is written, after its keyword.
const char* value_hint(uint32_t rule) {
    // A rule without a hint gives "", so that modifier is written as its bare name.
    switch (rule) {
        case ORZU_MODIFIER_YES_NO: return "yes/no";
        case ORZU_MODIFIER_DECIMAL: return "DECIMAL";
        case ORZU_MODIFIER_NUMBER: return "NUMBER";
        default: return "";
    }
}

// Meanings start at column 26: four spaces of indent and 22 columns for the name with its hint.
// modifier_lines subtracts with these numbers, so both have to count plain characters.
constexpr size_t kModifierIndent = 4;
constexpr size_t kMeaningIndent = kModifierIndent + 22;

// The lines of a modifier: how it is written, what it asks for, the values
// that its field takes and the field it becomes where that is named
// otherwise ("cmask=" on an uncore unit sets "thresh"), wrapped under the
// meaning.
std::string modifier_lines(const std::string& name, uint32_t rule, const ORZU_MODIFIER_TERM* term, size_t width) {
    const std::string written = std::string(kModifierIndent, ' ') + name + value_hint(rule);
    // Without a plug-in term there is no meaning to set beside the name, so the line ends after
    // the hint.
    if (term == nullptr) {
        return written + "\n";
    }
    const bool value = rule == ORZU_MODIFIER_DECIMAL || rule == ORZU_MODIFIER_NUMBER;
    std::string line = term->meaning;
    // The range is the largest number that fits the field: a width of 8 gives (1 << 8) - 1 = 255.
    // Shifting a 64-bit value by 64 is undefined in C++, hence the separate case for widths from
    // 64 up. A width of 0 adds no range, and neither does a yes/no modifier.
    if (term->width != 0 && value) {
        const unsigned long long top = term->width >= 64 ? ~0ULL : (1ULL << term->width) - 1;
        line += ", in range [0-" + (rule == ORZU_MODIFIER_NUMBER ? hex(top) : std::to_string(top)) + "]";
    }
    // Modifiers that take a value carry their '=' in the name and field names do not, so it is
    // dropped before the two are compared: "cmask=" against "cmask" adds no "becomes" part.
    std::string bare = name;
    if (!bare.empty() && bare.back() == '=') {
        bare.pop_back();
    }
    if (term->term[0] != '\0' && bare != term->term) {
        line += std::string("; becomes ") + term->term + (value ? "=" : "");
    }
    // wrap indents the first line as well, and the name takes the place of that indent. "
    // cmask=DECIMAL" is 17 characters, so the first 17 of the 26 spaces are cut and nine remain
    // between name and meaning. A name that reaches column 26 would leave no gap, so it gets a
    // line to itself with the meaning below.
    const std::string wrapped = wrap(line, kMeaningIndent, width);
    if (written.size() < kMeaningIndent) {
        return written + wrapped.substr(written.size());
    }
    return written + "\n" + wrapped;
}

std::string modifiers_text(const InfoItem& item, size_t width) {
    // Finds the plug-in's term for a library modifier by exact name, '=' included. The pointer
    // goes into item.terms, and null makes modifier_lines write the name alone.
    auto term_of = [&item](const std::string& name) -> const ORZU_MODIFIER_TERM* {
        for (const ORZU_MODIFIER_TERM& t : item.terms) {
            if (name == t.modifier) {
                return &t;
            }
        }
        return nullptr;
    };
    std::string text;
    for (const Modifier& m : item.modifiers) {
        text += modifier_lines(m.name, m.rule, term_of(m.name), width);
    }
    // The plug-in's terms stand in when the library lists no modifiers. Where it lists some, a
    // term that matches none of them is not shown. With both lists empty the text stays empty,
    // which info_text turns into "modifiers (none)".
    if (item.modifiers.empty() && !item.terms.empty()) {
        text += "    (from the plug-in: the library lists none for this name)\n";
        for (const ORZU_MODIFIER_TERM& t : item.terms) {
            text += modifier_lines(t.modifier, t.rule, &t, width);
        }
    }
    return text;
}

std::string info_text(const InfoItem& item, const TextStyle& style) {
    // An item that failed and does not exist gives no text at all; one that exists is still shown
    // in spite of its error.
    if (item.error && !item.exists) {
        return "";
    }
    Rows rows;
    // Rows follow the order of kInfoTags, not that of the item, and a tag outside that list gets
    // no row. A stored value goes before the too-long marker, and a brief description that has no
    // value but is listed as too long does get its marker here as a row.
    for (const char* tag : kInfoTags) {
        // The brief description has lines of its own below.
        if (const std::string* value = tag_of(item, tag)) {
            if (std::strcmp(tag, "BriefDescription") != 0) {
                rows.push_back({std::string("  ") + tag, *value});
            }
        } else if (listed(item.too_long, tag)) {
            rows.push_back({std::string("  ") + tag, kTooLong});
        }
    }
    if (item.facts) {
        const ORZU_EVENT_FACTS& f = *item.facts;
        rows.push_back({"  code", hex(f.code)});
        rows.push_back({"  umask", hex(f.umask)});
        rows.push_back({"  pmu", f.pmu});
        rows.push_back({"  topic", f.topic});
        // The row appears for deprecated events alone, so its absence means no.
        if (f.deprecated != 0) {
            rows.push_back({"  deprecated", "yes"});
        }
    }
    // The help value means something only next to a help text, so its row depends on `help` and
    // not on the number being nonzero.
    if (item.help) {
        rows.push_back({"  help value", hex(item.help_value)});
    }
    if (item.sample_after) {
        rows.push_back({"  sample-after", std::to_string(*item.sample_after)});
    }
    if (item.counters) {
        rows.push_back({"  counters", *item.counters});
    }
    // This row does not depend on any condition, so the table below has at least one row.
    rows.push_back({"  precise", item.precise});
    for (const std::string& w : item.warnings) {
        rows.push_back({"  warning", w});
    }
    // Notes share the "warning" label with the library's own warnings and come after them.
    for (const std::string& note : item.notes) {
        rows.push_back({"  warning", note});
    }
    // The modifiers are built first because an empty result changes the heading. The name is
    // painted on a line of its own, where colour codes cannot disturb the widths that columns
    // works out.
    const std::string modifiers = modifiers_text(item, style.width);
    std::string text = painted(item.name, Paint::kName, style) + "\n" + columns(rows, {}) +
                       (modifiers.empty() ? "  modifiers (none)\n" : "  modifiers\n" + modifiers);
    const std::string* brief = tag_of(item, "BriefDescription");
    // The marker for a help text that is too long replaces whatever `help` holds; an unset help
    // becomes "", which drops the help section below.
    const std::string help = listed(item.too_long, "help") ? kTooLong : item.help.value_or("");
    // The brief text is left out where the help says it already, or says no more
    // than it.
    const EventText shown = event_text(brief != nullptr ? *brief : "", help);
    // With equal texts event_text keeps the brief and empties the detail, so a test of shown.brief
    // alone would print the same words twice. The second half of the condition drops the brief
    // there, and the help is printed once. With no help the brief stands alone; with two texts
    // that do not contain each other, both are printed.
    if (!shown.brief.empty() && (help.empty() || !shown.detail.empty())) {
        text += "  brief\n" + wrap(shown.brief, 4, style.width);
    }
    if (!help.empty()) {
        // Prints the full help rather than shown.detail, which is empty where the brief already
        // contains the help.
        text +=
            "  help" + (item.help_cut.empty() ? "" : " (" + item.help_cut + ")") + "\n" + wrap(help, 4, style.width);
    }
    return text;
}

std::string encode_text(const EncodeItem& item) {
    // Unset, for a specification that never reached the library, counts the same as a failed
    // translation: no text.
    if (!item.translated.value_or(false)) {
        return "";
    }
    Rows rows;
    if (item.rebuilt) {
        rows.push_back({"  rebuilt", *item.rebuilt});
    }
    if (item.run_info) {
        rows.push_back({"  run info", std::to_string(*item.run_info) + " (" + run_info_meaning(*item.run_info) + ")"});
    }
    for (const FieldValue& f : item.fields) {
        rows.push_back({"  field " + f.name, f.text});
    }
    for (const std::string& w : item.warnings) {
        rows.push_back({"  warning", w});
    }
    for (const std::string& note : item.notes) {
        rows.push_back({"  warning", note});
    }
    if (item.raw) {
        const ORZU_RAW_CONFIG& raw = item.raw->config;
        std::string bits;
        // Each bit brings its own leading space. A field with the text "1" is written as its name
        // alone, and another value follows an '=': "usr" with "1" gives " usr", "cmask" with "2"
        // gives " cmask=2".
        for (const FieldValue& f : item.raw->bits) {
            bits += " " + f.name + (f.text == "1" ? "" : "=" + f.text);
        }
        // strnlen stops at the end of the array, so a name that fills it without a terminating
        // zero is still read within bounds.
        rows.push_back({"  pmu", std::string(raw.pmu, strnlen(raw.pmu, sizeof raw.pmu))});
        rows.push_back({"  config", hex(raw.config) + " " + bits});
        rows.push_back({"  config1", hex(raw.config1)});
        rows.push_back({"  config2", hex(raw.config2)});
        if (raw.msr_index != 0) {
            rows.push_back({"  msr index", hex(raw.msr_index)});
        }
        // This row is there in both cases: the perf form, or "none:" and the reason when a note
        // was recorded.
        rows.push_back({"  perf", item.raw->perf_note.empty() ? item.raw->perf : "none: " + item.raw->perf_note});
    }
    return item.specification + "\n" + columns(rows, {});
}

// The width that metric descriptions wrap to.

std::string number(double v) {
    // printf may write a NaN as "nan" or "-nan" depending on platform and sign; this gives it one
    // spelling.
    if (std::isnan(v)) {
        return "NaN";
    }
    // Six significant digits, as a stream writes them by default, without
    // a stream's set-up for each number.
    char text[32];
    // The longest results, such as "-1.23457e+308", take 13 characters, well inside the buffer. %g
    // also drops trailing zeros and turns to an exponent for large numbers: 25.0 gives "25" and
    // 1234567 gives "1.23457e+06".
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

std::string text_of(const VersionResult& r) {
    return std::string("orzu ") + ORZU_TOOL_VERSION + ", library interface " + std::to_string(r.major) + "." +
           std::to_string(r.minor) + "\n";
}

std::string text_of(const CpuTypesResult& r) {
    Rows rows{{"TYPE", "EVENT OBJECT", "GROUPS"}};
    for (const CpuTypeEntry& t : r.types) {
        rows.push_back({std::to_string(t.type), t.event_object_name, std::to_string(t.groups)});
    }
    // The indices passed to columns are those of the columns that hold numbers, here TYPE and
    // GROUPS. They count from 0 and must be changed along with the header when a column is added.
    std::string text = columns(rows, {0, 2});
    // The second table has its own column widths and appears, after a blank line, only when there
    // are folders.
    if (!r.folders.empty()) {
        Rows folders{{"FOLDER", "SIGNATURE", "CPUID"}};
        for (const FolderSignature& f : r.folders) {
            folders.push_back({f.folder, hex(f.signature), f.cpuid});
        }
        text += "\n" + columns(folders, {});
    }
    return text;
}

std::string text_of(const ProcessorResult& r) {
    const ORZU_PROCESSOR_INFO& info = r.info;
    // A zero type and an empty folder are written as "none" so that the row stays, while an empty
    // rule further down leaves its row out.
    Rows rows{
        {"signature", hex(info.signature)},
        {"cpuid", info.cpuid},
        {"type", info.cpu_type != 0 ? std::to_string(info.cpu_type) : "none"},
        {"event object", info.event_object_name},
        {"folder", info.folder[0] == '\0' ? "none" : info.folder},
    };
    if (info.rule[0] != '\0') {
        rows.push_back({"because", info.rule});
    }
    rows.push_back({"formats", info.generation});
    return columns(rows, {});
}

std::string text_of(const CheckResult& r) {
    std::string text;
    if (r.map) {
        const size_t n = r.map->problems.size();
        // Zero, one and more problems are worded differently: ", nothing wrong", ", 1 problem", ",
        // 2 problems".
        text += r.map->path + ": " + std::to_string(r.map->rows) + " rows" +
                (n == 0 ? ", nothing wrong" : ", " + std::to_string(n) + (n == 1 ? " problem" : " problems")) + "\n";
        for (const std::string& p : r.map->problems) {
            text += "  " + p + "\n";
        }
    }
    for (const FolderCheck& f : r.folders) {
        const size_t n = f.problems.size();
        const size_t notes = f.notes.size();
        // Notes are counted apart from problems and mentioned when there are some, so a folder can
        // read "nothing left out, 2 notes".
        text += f.folder + ": " + std::to_string(f.events) + " events served" +
                (n == 0 ? ", nothing left out" : ", " + std::to_string(n) + (n == 1 ? " problem" : " problems")) +
                (notes == 0 ? "" : ", " + std::to_string(notes) + (notes == 1 ? " note" : " notes")) + "\n";
        for (const std::string& p : f.problems) {
            text += "  " + p + "\n";
        }
        for (const std::string& note : f.notes) {
            text += "  note: " + note + "\n";
        }
    }
    return text;
}

std::string text_of(const PmusResult& r) {
    Rows rows{{"PMU", "GENERAL", "FIXED", "UNITS"}};
    for (const Pmu& p : r.pmus) {
        rows.push_back({p.name, std::to_string(p.general_counters), std::to_string(p.fixed_counters),
                        std::to_string(p.unit_count)});
    }
    return columns(rows, {1, 2, 3});
}

std::string text_of(const EventsResult& r, const TextStyle& style) {
    // Without this an empty list would still print the header row.
    if (r.events.empty()) {
        return "";
    }
    // The name comes last, so that a long one runs on without pushing a
    // column out of line, and can be coloured without moving the others;
    // descriptions go under it.
    Rows rows{{"PMU", "SAMPLE-AFTER", "EVENT"}};
    for (const ListedEvent& e : r.events) {
        rows.push_back({e.pmu, e.value_given ? std::to_string(e.value) : "-", e.name});
    }
    // The table is laid out with plain names, since colour codes would count as characters in the
    // widths. It is then cut into lines again, which needs exactly one line per row: a newline
    // inside a cell would shift each later line against its event.
    const std::string table = columns(rows, {1});
    const bool headings =
        std::any_of(r.events.begin(), r.events.end(), [](const ListedEvent& e) { return !e.topic.empty(); });
    std::string text;
    size_t start = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        const size_t end = table.find('\n', start);
        std::string line = table.substr(start, end - start);
        start = end + 1;
        if (row == 0) {
            text += line + "\n";
            continue;
        }
        const ListedEvent& e = r.events[row - 1];
        // A heading is written where the topic differs from the event before, so events of one
        // topic have to be neighbours or the heading comes again. The test for row 1 must come
        // first: row - 2 would wrap around there.
        if (headings && (row == 1 || e.topic != r.events[row - 2].topic)) {
            text += (row == 1 ? "" : "\n") +
                    painted((e.topic.empty() ? "other" : e.topic) + ":", Paint::kHeading, style) + "\n";
        }
        // Cuts the plain name off the end so that the painted one can take its place. This relies
        // on the name being the last cell, with no padding after it.
        line.resize(line.size() - e.name.size());
        text += line + painted(e.name, Paint::kName, style) +
                (e.deprecated ? " " + painted("(deprecated)", Paint::kMark, style) : "") + "\n";
        // Row 0 is the header, so event and text both sit at row - 1. The bound lets `texts` be
        // shorter than the events: those beyond its end get no description.
        if (r.long_form && row - 1 < r.texts.size()) {
            const EventText& t = r.texts[row - 1];
            text += wrap(t.brief, 4, style.width);
            // A blank line parts brief and detail when both are there.
            text += (t.brief.empty() || t.detail.empty() ? "" : "\n") + wrap(t.detail, 4, style.width);
        }
    }
    return text;
}

std::string text_of(const InfoResult& r, const TextStyle& style) {
    std::string text;
    for (const InfoItem& item : r.events) {
        text += info_text(item, style);
    }
    return text;
}

std::string text_of(const EncodeResult& r) {
    std::string text;
    // Specifications that were not translated add nothing, so the text can hold fewer entries than
    // were asked for.
    for (const EncodeItem& item : r.specifications) {
        text += encode_text(item);
    }
    return text;
}

std::string text_of(const ScheduleResult& r) {
    // The count of groups is given only when the events do not fit at once, but the table below is
    // shown in both cases.
    std::string text = r.fits ? "fits at once\n"
                              : "does not fit at once: " + std::to_string(r.groups.size()) +
                                    (r.groups.size() == 1 ? " group" : " groups") + "\n";
    std::vector<std::vector<std::string>> rows = {{"GROUP", "SPECIFICATION", "PMU", "COUNTER", "MAY USE"}};
    for (size_t g = 0; g < r.groups.size(); ++g) {
        // Groups are numbered from 0, and the number is repeated on each of the group's rows.
        for (const ScheduledRow& e : r.groups[g]) {
            rows.push_back({std::to_string(g), e.specification, e.pmu, e.counter, e.counters});
        }
    }
    if (!r.groups.empty()) {
        text += columns(rows, {});
    }
    for (const RefusedRow& refused : r.refused) {
        text += "refused: " + refused.specification + ": " + refused.reason + "\n";
    }
    return text;
}

// A metric's groups in the table's column: where they are longer, the
// groups that fit and "..." , so that the briefs stay in their column.
std::string groups_cell(const std::vector<std::string>& groups) {
    // The cap includes the three dots, so a list of exactly 48 characters is still shown whole.
    constexpr size_t kCap = 48;
    std::string all = join(groups, ";");
    if (all.size() <= kCap) {
        return all;
    }
    // Looks for the last ';' at index 45 or before, so that what is kept plus "..." is at most 48
    // characters and ends on a whole group name. A first name longer than that has no ';' to cut
    // at and is cut after 45 characters.
    const size_t cut = all.rfind(';', kCap - 3);
    return all.substr(0, cut == std::string::npos ? kCap - 3 : cut) + "...";
}

std::string text_of(const MetricsResult& r, const TextStyle& style) {
    if (r.group_list) {
        std::vector<std::vector<std::string>> rows = {{"GROUP", "DESCRIPTION"}};
        for (const MetricGroupRow& g : r.groups) {
            rows.push_back({g.name, g.description});
        }
        return r.groups.empty() ? "" : columns(rows, {});
    }
    if (r.metrics.empty()) {
        return "";  // nothing matched: the message says so
    }
    // The PMU where a metric has one (a hybrid part's core types).
    const bool pmus =
        std::any_of(r.metrics.begin(), r.metrics.end(), [](const MetricRow& m) { return !m.pmu.empty(); });
    std::vector<std::vector<std::string>> rows = {{"METRIC", "GROUPS", "BRIEF"}};
    // The PMU cell goes into the header and into each row at the same place, right after the name,
    // so that the rows keep equal lengths. Where some metrics have a PMU, those without one show
    // "cpu".
    if (pmus) {
        rows[0].insert(rows[0].begin() + 1, "PMU");
    }
    for (const MetricRow& m : r.metrics) {
        rows.push_back({m.name, groups_cell(m.groups), m.brief});
        if (pmus) {
            rows.back().insert(rows.back().begin() + 1, m.pmu.empty() ? "cpu" : m.pmu);
        }
    }
    const std::string table = columns(rows, {});
    if (!r.long_form) {
        return table;
    }
    // Cuts the finished table into lines again to set descriptions between them. As with events,
    // one line per row is assumed, and row 0 is the header, so the metric is at row - 1.
    std::string text;
    size_t start = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        const size_t end = table.find('\n', start);
        text += table.substr(start, end + 1 - start);
        start = end + 1;
        if (row > 0 && !r.metrics[row - 1].description.empty()) {
            text += wrap(r.metrics[row - 1].description, 4, style.width);
        }
    }
    return text;
}

// A node of the tree indented under its parent, with its value and verdict.
std::string tree_text(const MetricResult& r, const TextStyle& style) {
    // The widest indent plus name fixes the value column for the whole tree: a name of 7
    // characters at depth 1 takes 9, so values start at column 11 if that is the widest. As no
    // line is longer than this, the subtraction in the padding below cannot wrap around.
    size_t width = 0;
    for (const TreeNode& n : r.tree) {
        width = std::max(width, 2 * n.depth + n.name.size());
    }
    std::string text;
    for (const TreeNode& n : r.tree) {
        std::string line(2 * n.depth, ' ');
        line += n.name;
        if (r.computed) {
            line.append(width + 2 - line.size(), ' ');
            // A node without a value shows its error in the same column. The verdict is painted
            // after the padding is done, so its colour codes move nothing.
            if (n.value) {
                line += number(*n.value * n.scale) + (n.unit.empty() ? "" : " " + n.unit);
                if (!n.threshold_state.empty()) {
                    line += "  " + painted(n.threshold_state + " threshold",
                                           n.threshold_state == "over" ? Paint::kOver : Paint::kUnder, style);
                }
            } else {
                line += n.error;
            }
        }
        text += line + "\n";
    }
    return text;
}

std::string text_of(const MetricResult& r, const TextStyle& style) {
    if (r.tree_form) {
        return tree_text(r, style);
    }
    std::string text;
    // Two columns, the labels padded to the longest shown: the layout of
    // columns(), written straight out as the rows are many.
    std::vector<std::pair<const char*, std::string>> rows;
    const std::string* group = nullptr;  // of the item before
    for (const MetricItem& m : r.items) {
        // A failed item is passed over before `group` is updated, so it does not break a run of
        // metrics from one group.
        if (m.error) {
            continue;
        }
        // A group's perf line once, before its metrics.
        if (!m.group.empty() && (group == nullptr || *group != m.group)) {
            text += "group " + m.group + "\n";
            if (!m.perf_command.empty()) {
                text += "  perf  " + m.perf_command + "\n";
            }
        }
        group = &m.group;
        text.append(m.name).push_back('\n');
        rows.clear();
        // Drops empty values, so a field that the metric lacks takes no line. The events below
        // bypass it, because they need rows with an empty label.
        auto row = [&rows](const char* label, std::string value) {
            if (!value.empty()) {
                rows.emplace_back(label, std::move(value));
            }
        };
        row("pmu", m.pmu);
        row("expression", m.expression);
        row("groups", join(m.groups, ";"));
        row("unit", m.scale_unit);
        row("threshold", m.threshold);
        row("metrics", join(m.metrics, " "));
        for (size_t i = 0; i < m.events.size(); ++i) {
            const NeededEventRow& e = m.events[i];
            // Where orzu has no specification, perf's form stands in with its PMU in brackets. An
            // identifier equal to the shown text is not written twice.
            const std::string shown = e.specification.empty() ? e.perf + " (" + e.pmu + ")" : e.specification;
            rows.emplace_back(i == 0 ? "events" : "", e.identifier == shown ? shown : e.identifier + "  " + shown);
        }
        row("grouping", m.grouped ? "one group" : "not grouped");
        if (m.computed) {
            // Starts from the error's message and is overwritten when there is a value; with
            // neither it stays empty and `row` drops it. A value of 0.25 with scale 100 and unit
            // "%" is written "0.25 (25 %)".
            std::string value = m.value_error ? m.value_error->message : "";
            if (m.value) {
                value = number(*m.value);
                if (!m.scale_unit.empty()) {
                    value += " (" + number(*m.value * m.scale) + (m.unit.empty() ? "" : " " + m.unit) + ")";
                }
                if (!m.threshold_state.empty()) {
                    value += "  " + painted(m.threshold_state + " threshold",
                                            m.threshold_state == "over" ? Paint::kOver : Paint::kUnder, style);
                }
            }
            row("value", std::move(value));
        }
        // For a metric that came in with a group, the perf line was already written under the
        // group's heading.
        if (m.group.empty()) {
            row("perf", m.perf_command);
        }
        row("brief", m.brief);
        size_t width = 0;
        for (const auto& [label, value] : rows) {
            width = std::max(width, std::strlen(label) + 2);
        }
        // Widths include the two spaces of indent. The longest label here, "expression", gives 12,
        // so values start at column 14 after the two-space gap. The cap would matter for a label
        // above 14 characters, which then runs on instead of pushing the other rows out.
        width = std::min<size_t>(width, 16);
        for (const auto& [label, value] : rows) {
            const size_t shown = *label == '\0' ? 0 : std::strlen(label) + 2;
            if (shown != 0) {
                text.append("  ").append(label);
            }
            // An unlabelled row counts as 0 wide and gets the full padding, which puts further
            // events under the first. The comparison guards the unsigned subtraction when a label
            // is wider than the capped width.
            text.append(shown < width ? width - shown : 0, ' ').append("  ").append(value).push_back('\n');
        }
    }
    return text;
}

}  // namespace orzu::tool
