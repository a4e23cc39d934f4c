#include "fields.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text.h"

namespace orzu::tool {
namespace {

enum class Kind { kValue32, kValue64, kDigit, kTriState, kFlag, kText };

struct FieldRow {
    const char* name;
    size_t offset;
    Kind kind;
};

// In record order; event_name, spec_string and run_info are shown apart.
constexpr FieldRow kRecordFields[] = {
    {"event_select", offsetof(DRV_EVENT, event_select), Kind::kValue32},
    {"sample_after", offsetof(DRV_EVENT, sample_after), Kind::kValue32},
    {"request", offsetof(DRV_EVENT, request), Kind::kText},
    {"response", offsetof(DRV_EVENT, response), Kind::kText},
    {"threshold", offsetof(DRV_EVENT, threshold), Kind::kValue32},
    {"precise", offsetof(DRV_EVENT, precise), Kind::kTriState},
    {"pdir", offsetof(DRV_EVENT, pdir), Kind::kFlag},
    {"umask", offsetof(DRV_EVENT, umask), Kind::kValue32},
    {"usr", offsetof(DRV_EVENT, usr), Kind::kTriState},
    {"os", offsetof(DRV_EVENT, os), Kind::kTriState},
    {"edge", offsetof(DRV_EVENT, edge), Kind::kTriState},
    {"pc", offsetof(DRV_EVENT, pc), Kind::kTriState},
    {"int_enable", offsetof(DRV_EVENT, int_enable), Kind::kTriState},
    {"enable", offsetof(DRV_EVENT, enable), Kind::kTriState},
    {"inv", offsetof(DRV_EVENT, inv), Kind::kTriState},
    {"cmask", offsetof(DRV_EVENT, cmask), Kind::kValue32},
    {"anythr", offsetof(DRV_EVENT, anythr), Kind::kTriState},
    {"qpi_port", offsetof(DRV_EVENT, qpi_port), Kind::kValue32},
    {"in_checkpoint", offsetof(DRV_EVENT, in_checkpoint), Kind::kFlag},
    {"in_transaction", offsetof(DRV_EVENT, in_transaction), Kind::kFlag},
    {"occ_e", offsetof(DRV_EVENT, occ_e), Kind::kDigit},
    {"occ_inv", offsetof(DRV_EVENT, occ_inv), Kind::kDigit},
    {"state", offsetof(DRV_EVENT, state), Kind::kValue32},
    {"link", offsetof(DRV_EVENT, link), Kind::kValue32},
    {"opc", offsetof(DRV_EVENT, opc), Kind::kValue32},
    {"nid", offsetof(DRV_EVENT, nid), Kind::kValue32},
    {"tid", offsetof(DRV_EVENT, tid), Kind::kValue32},
    {"nc", offsetof(DRV_EVENT, nc), Kind::kDigit},
    {"filter0", offsetof(DRV_EVENT, filter0), Kind::kValue32},
    {"filter1", offsetof(DRV_EVENT, filter1), Kind::kValue32},
    {"freq", offsetof(DRV_EVENT, freq), Kind::kValue32},
    {"tx_mask", offsetof(DRV_EVENT, tx_mask), Kind::kValue64},
    {"tx_match", offsetof(DRV_EVENT, tx_match), Kind::kValue64},
    {"rx_mask", offsetof(DRV_EVENT, rx_mask), Kind::kValue64},
    {"rx_match", offsetof(DRV_EVENT, rx_match), Kind::kValue64},
    {"perf_metrics", offsetof(DRV_EVENT, perf_metrics), Kind::kFlag},
    {"ocr_msr_val", offsetof(DRV_EVENT, ocr_msr_val), Kind::kValue64},
};

template <typename T>
T read_at(const DRV_EVENT& record, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof value);
    return value;
}

std::string decimal_and_hex(unsigned long long value) {
    return value < 10 ? std::to_string(value) : std::to_string(value) + " (" + hex(value) + ")";
}

std::string term_value(unsigned long long value) { return value < 10 ? std::to_string(value) : hex(value); }

}  // namespace

std::vector<FieldValue> record_fields(const DRV_EVENT& record) {
    std::vector<FieldValue> fields;
    for (const FieldRow& row : kRecordFields) {
        FieldValue f{row.name, "", 0, false};
        switch (row.kind) {
            case Kind::kValue32: f.number = read_at<uint32_t>(record, row.offset); break;
            case Kind::kValue64: f.number = static_cast<long long>(read_at<uint64_t>(record, row.offset)); break;
            case Kind::kDigit: f.number = read_at<int32_t>(record, row.offset); break;
            case Kind::kTriState:
            case Kind::kFlag: f.number = read_at<uint8_t>(record, row.offset); break;
            case Kind::kText: {
                const char* text = read_at<const char*>(record, row.offset);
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
        if (row.kind == Kind::kTriState) {
            f.is_text = f.number == DRV_TRI_YES || f.number == DRV_TRI_NO;
            f.text = f.number == DRV_TRI_YES ? "yes" : f.number == DRV_TRI_NO ? "no" : hex(f.number);
        } else if (row.kind == Kind::kDigit || row.kind == Kind::kFlag) {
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
        const std::string name(t.name, strnlen(t.name, sizeof t.name));
        fields.push_back(FieldValue{name, t.width == 1 ? "1" : hex(t.value), static_cast<long long>(t.value)});
    }
    if (terms.empty() && raw.config != 0) {
        fields.push_back(FieldValue{"config", hex(raw.config), static_cast<long long>(raw.config)});
    }
    return fields;
}

std::string perf_event(const ORZU_RAW_CONFIG& raw, const std::vector<ORZU_RAW_TERM>& terms) {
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
        return text + "/";
    }
    bool first = true;
    int usr = -1;
    int os = -1;
    for (const ORZU_RAW_TERM& t : terms) {
        const std::string name(t.name, strnlen(t.name, sizeof t.name));
        if (t.kind == ORZU_TERM_CONTROL) {
            // perf takes privilege from its modifiers; the kernel sets
            // interrupt and enable itself.
            if (name == "usr") {
                usr = static_cast<int>(t.value);
            } else if (name == "os") {
                os = static_cast<int>(t.value);
            }
            continue;
        }
        if (t.kind == ORZU_TERM_FIELD && t.value == 0 && name != "event") {
            continue;  // perf leaves zero terms out, but always names the event
        }
        text += first ? "" : ",";
        first = false;
        if (t.kind == ORZU_TERM_PERIOD) {
            text += name + "=" + std::to_string(t.value);
        } else if (t.width == 1 && t.value == 1) {
            text += name;
        } else {
            text += name + "=" + term_value(t.value);
        }
    }
    text += "/";
    if (usr == 1 && os == 0) {
        text += "u";
    } else if (usr == 0 && os == 1) {
        text += "k";
    }
    return text;
}

const char* run_info_meaning(int run_info) {
    switch (run_info) {
        case EVDB_RUN_ENCODED: return "encoded";
        case EVDB_RUN_UNKNOWN_EVENT: return "unknown event";
        case EVDB_RUN_BAD_VALUE: return "a modifier value does not fit its register field";
        case EVDB_RUN_NO_CATALOGUE: return "no catalogue for the processor";
        case -1: return "not set up by the plug-in";
        default: return "plug-in specific";
    }
}

}  // namespace orzu::tool
