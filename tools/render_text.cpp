// The text renderer: aligned columns and wrapped descriptions, 80 columns
// wide.
#include <algorithm>
#include <cstring>

#include "commands.h"
#include "render.h"
#include "text.h"

namespace orzu::tool {
namespace {

constexpr size_t kWidth = 80;

using Rows = std::vector<std::vector<std::string>>;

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
    switch (rule) {
        case ORZU_MODIFIER_YES_NO: return "yes/no";
        case ORZU_MODIFIER_DECIMAL: return "DECIMAL";
        case ORZU_MODIFIER_NUMBER: return "NUMBER";
        default: return "";
    }
}

std::string info_text(const InfoItem& item) {
    if (item.error && !item.exists) {
        return "";
    }
    Rows rows;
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
    if (item.help) {
        rows.push_back({"  help value", hex(item.help_value)});
    }
    if (item.sample_after) {
        rows.push_back({"  sample-after", std::to_string(*item.sample_after)});
    }
    for (const std::string& w : item.warnings) {
        rows.push_back({"  warning", w});
    }
    for (const std::string& note : item.notes) {
        rows.push_back({"  warning", note});
    }
    std::string modifiers;
    for (const Modifier& m : item.modifiers) {
        modifiers += (modifiers.empty() ? "" : " ") + m.name + value_hint(m.rule);
    }
    const std::string label = "  modifiers";
    size_t column = label.size();
    for (const auto& row : rows) {
        column = std::max(column, row[0].size());
    }
    column += 2;
    // The modifier list wraps under the values of the lines above.
    const std::string modifier_lines = wrap(modifiers.empty() ? "(none)" : modifiers, column, kWidth);
    std::string text = item.name + "\n" + columns(rows, {}) + label + std::string(column - label.size(), ' ') +
                       modifier_lines.substr(column);
    if (const std::string* brief = tag_of(item, "BriefDescription")) {
        text += "  brief\n" + wrap(*brief, 4, kWidth);
    }
    const std::string help = listed(item.too_long, "help") ? kTooLong : item.help.value_or("");
    if (!help.empty()) {
        text += "  help" + (item.help_cut.empty() ? "" : " (" + item.help_cut + ")") + "\n" + wrap(help, 4, kWidth);
    }
    return text;
}

std::string encode_text(const EncodeItem& item) {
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
        for (const FieldValue& f : item.raw->bits) {
            bits += " " + f.name + (f.text == "1" ? "" : "=" + f.text);
        }
        rows.push_back({"  pmu", std::string(raw.pmu, strnlen(raw.pmu, sizeof raw.pmu))});
        rows.push_back({"  config", hex(raw.config) + " " + bits});
        rows.push_back({"  config1", hex(raw.config1)});
        rows.push_back({"  config2", hex(raw.config2)});
        if (raw.msr_index != 0) {
            rows.push_back({"  msr index", hex(raw.msr_index)});
        }
        rows.push_back({"  perf", item.raw->perf_note.empty() ? item.raw->perf : "none: " + item.raw->perf_note});
    }
    return item.specification + "\n" + columns(rows, {});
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
    std::string text = columns(rows, {0, 2});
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
        text += r.map->path + ": " + std::to_string(r.map->rows) + " rows" +
                (n == 0 ? ", nothing wrong" : ", " + std::to_string(n) + (n == 1 ? " problem" : " problems")) + "\n";
        for (const std::string& p : r.map->problems) {
            text += "  " + p + "\n";
        }
    }
    for (const FolderCheck& f : r.folders) {
        const size_t n = f.problems.size();
        const size_t notes = f.notes.size();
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

std::string text_of(const EventsResult& r) {
    if (r.events.empty()) {
        return "";
    }
    // The name comes last, so that a long one runs on without pushing a
    // column out of line; descriptions go under it.
    Rows rows{{"PMU", "SAMPLE-AFTER", "EVENT"}};
    for (const ListedEvent& e : r.events) {
        rows.push_back({e.pmu, std::to_string(e.value), e.name});
    }
    const std::string table = columns(rows, {1});
    if (!r.long_form) {
        return table;
    }
    std::string text;
    size_t start = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        const size_t end = table.find('\n', start);
        text += table.substr(start, end + 1 - start);
        start = end + 1;
        if (row > 0 && !r.descriptions[row - 1].empty()) {
            text += wrap(r.descriptions[row - 1], 4, kWidth);
        }
    }
    return text;
}

std::string text_of(const InfoResult& r) {
    std::string text;
    for (const InfoItem& item : r.events) {
        text += info_text(item);
    }
    return text;
}

std::string text_of(const EncodeResult& r) {
    std::string text;
    for (const EncodeItem& item : r.specifications) {
        text += encode_text(item);
    }
    return text;
}

}  // namespace orzu::tool
