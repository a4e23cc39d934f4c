/*
 * Turns an event record and a raw counter configuration into text for people and numbers for
 * machines. The record is read through a table of names, offsets and kinds, so one loop serves
 * differently typed members. A configuration arrives already split into terms, which become either
 * a list of set fields or one line for perf; without terms, both fall back to the raw words. The
 * functions share no changing state and can be called in any order.
 */
#include "fields.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text.h"

namespace orzu::tool {
namespace {

// The kinds of DRV_EVENT_FIELDS, under the names the list gives them.
enum class Kind { TEXT, VALUE32, VALUE64, SIGNED, TRI, FLAG, RESERVED };

struct FieldRow {
    const char* name;
    size_t offset;
    Kind kind;
};

// Each member yields one row: its own name as a string, its byte offset and its kind. A member's
// kind must match its real type, because it alone decides how many bytes are read.
#define ORZU_TOOL_FIELD_ROW(member, offset, kind) {#member, offset, Kind::kind},
constexpr FieldRow kRecordFields[] = {DRV_EVENT_FIELDS(ORZU_TOOL_FIELD_ROW)};
#undef ORZU_TOOL_FIELD_ROW

// The name, the rebuilt specification and the run information are shown
// apart from the modifier fields.
bool shown_apart(const FieldRow& row) {
    return std::strcmp(row.name, "event_name") == 0 || std::strcmp(row.name, "spec_string") == 0 ||
           std::strcmp(row.name, "run_info") == 0;
}

template <typename T>
T read_at(const DRV_EVENT& record, size_t offset) {
    // Copying the bytes avoids reading through a pointer cast to T, which would break the aliasing
    // rules.
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof value);
    return value;
}

// Below 10 both bases look the same, so 7 gives "7" while 65 gives "65 (0x41)".
std::string decimal_and_hex(unsigned long long value) {
    return value < 10 ? std::to_string(value) : std::to_string(value) + " (" + hex(value) + ")";
}

std::string term_value(unsigned long long value) { return value < 10 ? std::to_string(value) : hex(value); }

}  // namespace

std::vector<FieldValue> record_fields(const DRV_EVENT& record) {
    std::vector<FieldValue> fields;
    for (const FieldRow& row : kRecordFields) {
        if (shown_apart(row)) {
            continue;
        }
        FieldValue f{row.name, "", 0, false};
        switch (row.kind) {
            case Kind::VALUE32: f.number = read_at<uint32_t>(record, row.offset); break;
            // A value above the signed range turns negative in `number`; the cast back to unsigned
            // below restores it for the text.
            case Kind::VALUE64: f.number = static_cast<long long>(read_at<uint64_t>(record, row.offset)); break;
            case Kind::SIGNED: f.number = read_at<int32_t>(record, row.offset); break;
            case Kind::TRI:
            case Kind::FLAG: f.number = read_at<uint8_t>(record, row.offset); break;
            case Kind::RESERVED: continue;
            case Kind::TEXT: {
                const char* text = read_at<const char*>(record, row.offset);
                // Only a null pointer counts as unset here: an empty string is still listed.
                if (text == nullptr) {
                    continue;
                }
                f.text = text;
                f.is_text = true;
                fields.push_back(f);
                continue;
            }
        }
        if (f.number == 0) {
            continue;
        }
        // A nonzero value that is neither yes nor no is shown in hex and stays a number, with both
        // flags false.
        if (row.kind == Kind::TRI) {
            f.is_text = f.number == DRV_TRI_YES || f.number == DRV_TRI_NO;
            f.is_yes_no = f.is_text;
            f.text = f.number == DRV_TRI_YES ? "yes" : f.number == DRV_TRI_NO ? "no" : hex(f.number);
        } else if (row.kind == Kind::SIGNED || row.kind == Kind::FLAG) {
            f.text = std::to_string(f.number);
        } else {
            f.text = decimal_and_hex(static_cast<unsigned long long>(f.number));
        }
        fields.push_back(f);
    }
    return fields;
}

std::vector<FieldValue> config_fields(const ORZU_RAW_CONFIG& raw, const std::vector<ORZU_RAW_TERM>& terms) {
    std::vector<FieldValue> fields;
    for (const ORZU_RAW_TERM& t : terms) {
        if (t.kind == ORZU_TERM_PERIOD || t.value == 0) {
            continue;
        }
        // The length is bounded by the array, so a name that fills it without a terminator is
        // still read correctly.
        const std::string name(t.name, strnlen(t.name, sizeof t.name));
        fields.push_back(FieldValue{name, t.width == 1 ? "1" : hex(t.value), static_cast<long long>(t.value)});
    }
    // The fallback depends on there being no terms at all: if terms exist but all are zero, the
    // list stays empty.
    if (terms.empty() && raw.config != 0) {
        fields.push_back(FieldValue{"config", hex(raw.config), static_cast<long long>(raw.config)});
    }
    return fields;
}

PerfLine perf_event(const ORZU_RAW_CONFIG& raw, const std::vector<ORZU_RAW_TERM>& terms, const DRV_EVENT* record) {
    std::string text = std::string(raw.pmu, strnlen(raw.pmu, sizeof raw.pmu)) + "/";
    if (terms.empty()) {
        // No format to read it with: the raw words.
        text += "config=" + hex(raw.config);
        if (raw.config1 != 0) {
            text += ",config1=" + hex(raw.config1);
        }
        if (raw.config2 != 0) {
            text += ",config2=" + hex(raw.config2);
        }
        return {text + "/", ""};
    }
    bool first = true;
    // perf takes privilege from its modifiers; the kernel sets interrupt
    // and enable itself. -1: the PMU has no such bit.
    int usr = -1;
    int os = -1;
    int interrupt = -1;
    int enable = -1;
    for (const ORZU_RAW_TERM& t : terms) {
        const std::string name(t.name, strnlen(t.name, sizeof t.name));
        if (t.kind == ORZU_TERM_CONTROL) {
            // The conditional selects which variable is assigned. Any control name besides usr, os
            // and int lands in `enable`, so a new control bit needs its own branch.
            const int bit = t.value != 0 ? 1 : 0;
            (name == "usr" ? usr : name == "os" ? os : name == "int" ? interrupt : enable) = bit;
            continue;
        }
        if (t.kind == ORZU_TERM_FIELD && t.value == 0 && name != "event") {
            continue;  // perf leaves zero terms out, but always names the event
        }
        text += first ? "" : ",";
        first = false;
        // A period is written in decimal and even when zero. A one-bit term that is set needs only
        // its name, while a wider one with value 1 gives "cmask=1".
        if (t.kind == ORZU_TERM_PERIOD) {
            text += name + "=" + std::to_string(t.value);
        } else if (t.width == 1 && t.value == 1) {
            text += name;
        } else {
            text += name + "=" + term_value(t.value);
        }
    }
    // These tests compare with 0 exactly, so a PMU lacking the bits, still at -1, is not refused.
    // With usr and os both 1, no privilege letter is added below.
    if (usr == 0 && os == 0) {
        return {"", "counts in neither user nor kernel mode, which perf cannot ask for"};
    }
    if (interrupt == 0) {
        return {"", "has the interrupt bit clear, which the kernel always sets"};
    }
    if (enable == 0) {
        return {"", "has the enable bit clear, which the kernel sets to count"};
    }
    text += "/";
    if (usr == 1 && os == 0) {
        text += "u";
    } else if (usr == 0 && os == 1) {
        text += "k";
    }
    // pdir is tested first because it outranks precise: a record with both gets "ppp".
    if (record != nullptr && record->pdir != 0) {
        text += "ppp";
    } else if (record != nullptr && record->precise == DRV_TRI_YES) {
        text += "pp";
    }
    return {text, ""};
}

const char* run_info_meaning(int run_info) {
    switch (run_info) {
        case EVDB_RUN_ENCODED: return "encoded";
        case EVDB_RUN_UNKNOWN_EVENT: return "unknown event";
        case EVDB_RUN_BAD_VALUE: return "a modifier value does not fit its register field";
        case EVDB_RUN_NO_CATALOGUE: return "no catalogue for the processor";
        case EVDB_RUN_NO_SUCH_FIELD:
            return "the event's PMU has no such field for a modifier, or Linux does not program it";
        case -1: return "not set up by the plug-in";
        default: return "plug-in specific";
    }
}

}  // namespace orzu::tool
