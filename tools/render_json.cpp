// The JSON renderer: one document per command, its shapes listed in
// docs/tool.md. Register contents (configurations, signatures) are hexadecimal
// strings; counts, field values and indexes are numbers.
#include <cmath>
#include <cstring>

#include "problems.h"
#include "render.h"
#include "text.h"

namespace orzu::tool {
namespace {

// These words are the "rule" of a modifier in the document, so changing one changes what programs
// read. A rule number without a case gives "unknown" and the rest of the document still stands.
const char* rule_name(uint32_t rule) {
    switch (rule) {
        case ORZU_MODIFIER_YES_NO: return "yes/no";
        case ORZU_MODIFIER_DECIMAL: return "decimal";
        case ORZU_MODIFIER_NUMBER: return "number";
        case ORZU_MODIFIER_FLAG: return "flag";
        default: return "unknown";
    }
}

// A modifier as a name, without the "=" that the library's list writes
// after those that take a value.
std::string modifier_name(const std::string& name) {
    // Only one trailing "=" goes: "cmask=" becomes "cmask". The empty test must come first, as
    // back() on an empty string is undefined.
    return !name.empty() && name.back() == '=' ? name.substr(0, name.size() - 1) : name;
}

// Each error object below `node` with the command's name as its first member.
void name_command(json& node, const std::string& command) {
    // Arrays and objects are walked to their full depth, because the errors of single items lie
    // inside lists such as "events" or "specifications"; numbers, strings and nulls end the
    // descent.
    if (node.is_array()) {
        for (json& element : node) {
            name_command(element, command);
        }
        return;
    }
    if (!node.is_object()) {
        return;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
        // An "error" that is not an object takes the other branch, where a plain string stays as
        // it is. The members of an error object are copied but not searched further.
        if (it.key() == "error" && it.value().is_object()) {
            // The ordered JSON type puts a new key last, so having "command" first takes a new
            // object into which the old members are copied in order. Assigning it through the
            // iterator replaces a value and adds no key to `node`, so the loop can go on.
            json named{{"command", command}};
            for (auto member = it.value().begin(); member != it.value().end(); ++member) {
                named[member.key()] = member.value();
            }
            it.value() = std::move(named);
        } else {
            name_command(it.value(), command);
        }
    }
}

json info_json(const InfoItem& item) {
    json out{{"name", item.name}, {"exists", item.exists}};
    // A name that does not exist gives just "name", "exists" and, where one is set, "error", so a
    // reader has to look at "exists" before it relies on the members below.
    if (item.exists) {
        json tags = json::object();
        for (const auto& [tag, value] : item.tags) {
            tags[tag] = value;
        }
        out["tags"] = tags;
        out["placeholders"] = item.placeholders;
        // "help_value" and "help_cut" depend on "help": without a help text neither is written,
        // even if the item holds them.
        if (item.help) {
            out["help"] = *item.help;
            out["help_value"] = hex(item.help_value);
            if (!item.help_cut.empty()) {
                out["help_cut"] = item.help_cut;
            }
        }
        if (item.facts) {
            out["topic"] = item.facts->topic;
            out["deprecated"] = item.facts->deprecated != 0;
        }
        // This tests whether a number is present and not what it is, so a 0 is written too, while
        // an unset one leaves the member out.
        if (item.sample_after) {
            out["sample_after"] = *item.sample_after;
        }
        if (item.counters) {
            out["counters"] = *item.counters;
        }
        out["precise"] = item.precise;
        json modifiers = json::array();
        for (const Modifier& m : item.modifiers) {
            modifiers.push_back({{"name", modifier_name(m.name)}, {"rule", rule_name(m.rule)}});
        }
        out["modifiers"] = modifiers;
        out["too_long"] = item.too_long;
        out["notes"] = item.notes;
        out["warnings"] = item.warnings;
    }
    if (item.error) {
        out["error"] = error_json(*item.error);
    }
    return out;
}

// Optional parts that are unset leave their members out, and an "error" can stand beside the parts
// that are set. "specification" is written in either case, so a reader can match an answer to what
// was asked.
json encode_json(const EncodeItem& item) {
    json out{{"specification", item.specification}};
    if (item.translated) {
        out["warnings"] = item.warnings;
        out["notes"] = item.notes;
        out["translated"] = *item.translated;
    }
    if (item.run_info) {
        out["run_info"] = *item.run_info;
        out["run_info_meaning"] = run_info_meaning(*item.run_info);
    }
    if (item.event_name) {
        out["event"] = *item.event_name;
    }
    if (item.rebuilt) {
        out["rebuilt"] = *item.rebuilt;
    }
    if (item.has_fields) {
        json fields = json::object();
        for (const FieldValue& f : item.fields) {
            // The order of the tests decides the JSON type: a field marked both yes/no and text
            // becomes a boolean, true for "yes" and false for other text. A field with neither
            // mark is written as its number.
            if (f.is_yes_no) {
                fields[f.name] = f.text == "yes";
            } else if (f.is_text) {
                fields[f.name] = f.text;
            } else {
                fields[f.name] = f.number;
            }
        }
        out["fields"] = fields;
    }
    if (item.raw) {
        const ORZU_RAW_CONFIG& raw = item.raw->config;
        json bits = json::object();
        for (const FieldValue& f : item.raw->bits) {
            bits[f.name] = f.number;
        }
        // strnlen stops at the end of the array, so a pmu name that fills it without a closing
        // zero is not read past. The configurations are strings because readers that hold numbers
        // as doubles lose bits beyond 53.
        out["raw"] = {{"pmu", std::string(raw.pmu, strnlen(raw.pmu, sizeof raw.pmu))},
                      {"config", hex(raw.config)},
                      {"config1", hex(raw.config1)},
                      {"config2", hex(raw.config2)},
                      {"msr_index", raw.msr_index},
                      {"bits", bits},
                      {"perf", item.raw->perf_note.empty() ? json(item.raw->perf) : json(nullptr)}};
        // A note takes the place of the perf string: "perf" is then null, and "perf_note" appears
        // in that case alone.
        if (!item.raw->perf_note.empty()) {
            out["raw"]["perf_note"] = item.raw->perf_note;
        }
    }
    if (item.error) {
        out["error"] = error_json(*item.error);
    }
    return out;
}

// A check's line with its parts as members; the parts that it lacks are
// left out.
json problems_json(const std::vector<std::string>& lines, const std::string& subject) {
    // For "x.json: entry 2: event E: UMask 0x1ff does not fit; skipped" the members are file
    // "x.json", event "E", field "UMask", value "0x1ff" (a string, as written), reason "does not
    // fit" and entry 2. "message" keeps the whole line, including "; skipped".
    json out = json::array();
    for (const std::string& line : lines) {
        const Problem p = parse_problem(line, subject);
        json problem{{"message", p.message}};
        // The pairs hold references into `p`, which outlives the loop, so the texts are not copied
        // here. The order of the pairs is the order of the members in the document.
        for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"file", p.file},
                                         {"event", p.event},
                                         {"field", p.field},
                                         {"value", p.value},
                                         {"reason", p.reason}}) {
            if (!text.empty()) {
                problem[name] = text;
            }
        }
        for (const auto& [name, number] : {std::pair<const char*, const std::optional<unsigned>&>{"entry", p.entry},
                                           {"line", p.line},
                                           {"column", p.column}}) {
            if (number) {
                problem[name] = *number;
            }
        }
        out.push_back(problem);
    }
    return out;
}

// JSON has no form for infinities and NaN, so a metric whose result is, say, 0.0 / 0.0 is written
// as null.
json json_number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

// The first four members are there in any error, null where unset, so programs can read them
// without a test; "run_info" and "suggestion" appear only when they are set. A status of 0 still
// counts as set.
json error_json(const ErrorInfo& e) {
    json out{{"operation", e.operation.empty() ? json(nullptr) : json(e.operation)},
             {"status", e.status ? json(*e.status) : json(nullptr)},
             {"status_name", e.status ? json(status_name(*e.status)) : json(nullptr)},
             {"message", e.message}};
    if (e.run_info) {
        out["run_info"] = *e.run_info;
    }
    if (!e.suggestion.empty()) {
        out["suggestion"] = e.suggestion;
    }
    return out;
}

// The command's name is not in here yet; it comes in when the result passes through
// command_document as the body.
json error_document(const ErrorInfo& error) { return json{{"error", error_json(error)}}; }

// The body has to be an object, as key() throws on the elements of an array. Its members are
// copied, so `body` stays unchanged, and a member of its own called "schema" would overwrite the
// number set here. Naming the command comes last because it has to find the errors that the body
// brought in.
json command_document(const std::string& command, const json& body) {
    json out{{"schema", kJsonSchema}};
    for (auto it = body.begin(); it != body.end(); ++it) {
        out[it.key()] = it.value();
    }
    name_command(out, command);
    return out;
}

json json_of(const VersionResult& r) {
    return {{"tool", ORZU_TOOL_VERSION}, {"interface", {{"major", r.major}, {"minor", r.minor}}}};
}

// The two lists are independent of each other, and either can be empty. They start as
// json::array() because a default json is null, and an empty list would then print as null and not
// as [].
json json_of(const CpuTypesResult& r) {
    json list = json::array();
    for (const CpuTypeEntry& t : r.types) {
        list.push_back({{"type", t.type}, {"event_object_name", t.event_object_name}, {"groups", t.groups}});
    }
    json folders = json::array();
    for (const FolderSignature& f : r.folders) {
        folders.push_back({{"folder", f.folder}, {"signature", hex(f.signature)}, {"cpuid", f.cpuid}});
    }
    return {{"cpu_types", list}, {"folders", folders}};
}

// An error here accompanies the answer: the processor's members are written in full whether or not
// `missing` is set.
json json_of(const ProcessorResult& r) {
    const ORZU_PROCESSOR_INFO& info = r.info;
    json out{{"signature", hex(info.signature)},
             {"cpuid", info.cpuid},
             {"type", info.cpu_type},
             {"event_object_name", info.event_object_name},
             {"folder", info.folder},
             {"rule", info.rule},
             {"generation", info.generation}};
    if (r.missing) {
        out["error"] = error_json(*r.missing);
    }
    return out;
}

// The folder is passed as the subject so that a ": " inside its path does not end the file part
// too early. The map's problems have an empty subject, so their file part ends at the first ": ".
// Without a map result the "map" member is left out.
json json_of(const CheckResult& r) {
    json folders = json::array();
    for (const FolderCheck& f : r.folders) {
        folders.push_back({{"folder", f.folder},
                           {"events_served", f.events},
                           {"problems", problems_json(f.problems, f.folder)},
                           {"notes", problems_json(f.notes, f.folder)}});
    }
    json out{{"folders", folders}};
    if (r.map) {
        out["map"] = {{"path", r.map->path}, {"rows", r.map->rows}, {"problems", problems_json(r.map->problems, "")}};
    }
    return out;
}

json json_of(const PmusResult& r) {
    json out = json::array();
    for (const Pmu& p : r.pmus) {
        out.push_back({{"name", p.name},
                       {"general_counters", p.general_counters},
                       {"fixed_counters", p.fixed_counters},
                       {"unit_count", p.unit_count}});
    }
    return {{"pmus", out}};
}

// `descriptions` runs parallel to `events` and is read by the same index, so in the long form it
// needs at least as many entries. "sample_after" is null where no value was given, which keeps
// that case apart from a given 0.
json json_of(const EventsResult& r) {
    json out = json::array();
    for (size_t i = 0; i < r.events.size(); ++i) {
        json entry{{"pmu", r.events[i].pmu},
                   {"name", r.events[i].name},
                   {"sample_after", r.events[i].value_given ? json(r.events[i].value) : json(nullptr)},
                   {"topic", r.events[i].topic},
                   {"deprecated", r.events[i].deprecated}};
        if (r.long_form) {
            entry["description"] = r.descriptions[i];
        }
        out.push_back(entry);
    }
    json document{{"set", r.set}, {"events", out}};
    if (r.error) {
        document["error"] = error_json(*r.error);
    }
    return document;
}

// Failures stay with their items, so one unknown name leaves the answers for the other names in
// place.
json json_of(const InfoResult& r) {
    json out = json::array();
    for (const InfoItem& item : r.events) {
        out.push_back(info_json(item));
    }
    return {{"events", out}};
}

json json_of(const EncodeResult& r) {
    json out = json::array();
    for (const EncodeItem& item : r.specifications) {
        out.push_back(encode_json(item));
    }
    return {{"specifications", out}};
}

// Each inner list is one group, in the result's order. Refused specifications are listed apart
// with their reasons, and the list is present, though empty, when nothing was refused.
json json_of(const ScheduleResult& r) {
    json groups = json::array();
    for (const auto& group : r.groups) {
        json events = json::array();
        for (const ScheduledRow& e : group) {
            events.push_back({{"specification", e.specification}, {"pmu", e.pmu}, {"counter", e.counter}});
        }
        groups.push_back({{"events", events}});
    }
    json refused = json::array();
    for (const RefusedRow& e : r.refused) {
        refused.push_back({{"specification", e.specification}, {"reason", e.reason}});
    }
    return {{"fits", r.fits}, {"groups", groups}, {"refused", refused}};
}

// The flag chooses between two shapes, "groups" or "metrics", and a document has just one of them.
// An error is added beside the list, so the rows that were found are still given.
json json_of(const MetricsResult& r) {
    if (r.group_list) {
        json groups = json::array();
        for (const MetricGroupRow& g : r.groups) {
            groups.push_back({{"name", g.name}, {"description", g.description}});
        }
        json document{{"groups", groups}};
        if (r.error) {
            document["error"] = error_json(*r.error);
        }
        return document;
    }
    json list = json::array();
    for (const MetricRow& m : r.metrics) {
        // An empty pmu is written as "cpu", so readers get a name in either case.
        json item = {
            {"name", m.name}, {"pmu", m.pmu.empty() ? "cpu" : m.pmu}, {"groups", m.groups}, {"brief", m.brief}};
        if (r.long_form) {
            item["description"] = m.description;
        }
        list.push_back(item);
    }
    json document{{"metrics", list}};
    if (r.error) {
        document["error"] = error_json(*r.error);
    }
    return document;
}

json json_of(const MetricResult& r) {
    // The tree is a flat list: "parent" and "depth" carry the nesting, and a node without a parent
    // has null there. The order of the result is kept.
    if (r.tree_form) {
        json tree = json::array();
        for (const TreeNode& n : r.tree) {
            json node = {{"name", n.name},
                         {"pmu", n.pmu.empty() ? "cpu" : n.pmu},
                         {"parent", n.parent.empty() ? json(nullptr) : json(n.parent)},
                         {"depth", n.depth}};
            // Without a computation no value members are written at all. With one, "value" is
            // present, and a null may mean a failure, told by "error", or a result that is not
            // finite, which has "scaled" instead.
            if (r.computed) {
                node["value"] = n.value ? json_number(*n.value) : json(nullptr);
                if (n.value) {
                    // The plain value stays beside the scaled one: 0.25 with a scale of 100 and
                    // the unit "%" gives "value" 0.25 and "scaled" 25 with "%".
                    node["scaled"] = {{"value", json_number(*n.value * n.scale)}, {"unit", n.unit}};
                    node["threshold_state"] = n.threshold_state.empty() ? json(nullptr) : json(n.threshold_state);
                } else {
                    node["error"] = n.error;
                }
            }
            tree.push_back(node);
        }
        return json{{"tree", tree}};
    }
    json list = json::array();
    for (const MetricItem& m : r.items) {
        // A metric that failed as a whole has only its name and error, and the loop goes on to the
        // next one.
        if (m.error) {
            list.push_back({{"name", m.name}, {"error", error_json(*m.error)}});
            continue;
        }
        // Both lists are filled in one pass, so entry i of "events" is the identifier of entry i
        // of "programmed".
        json events = json::array();
        json details = json::array();
        for (const NeededEventRow& e : m.events) {
            events.push_back(e.identifier);
            details.push_back(
                {{"identifier", e.identifier}, {"pmu", e.pmu}, {"specification", e.specification}, {"perf", e.perf}});
        }
        json item = {
            {"name", m.name},     {"expression", m.expression},   {"events", events},         {"metrics", m.metrics},
            {"groups", m.groups}, {"scale_unit", m.scale_unit},   {"threshold", m.threshold}, {"pmu", m.pmu},
            {"brief", m.brief},   {"description", m.description}, {"grouped", m.grouped},     {"programmed", details}};
        if (!m.group.empty()) {
            item["asked_group"] = m.group;
        }
        if (!m.perf_command.empty()) {
            item["perf_command"] = m.perf_command;
        }
        // `value_error` is read without a test, so whoever sets `computed` and leaves `value`
        // unset must fill it. Unlike the error above, this one stands beside the metric's full
        // description.
        if (m.computed) {
            item["value"] = m.value ? json_number(*m.value) : json(nullptr);
            if (m.value) {
                item["scaled"] = {{"value", json_number(*m.value * m.scale)}, {"unit", m.unit}};
                item["threshold_state"] = m.threshold_state.empty() ? json(nullptr) : json(m.threshold_state);
            } else {
                item["error"] = error_json(*m.value_error);
            }
        }
        list.push_back(item);
    }
    return json{{"metrics", list}};
}

}  // namespace orzu::tool
