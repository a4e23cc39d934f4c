// The event schema of the JSON event files: the keys that the reader
// knows, what each one holds, and where an entry has them.
#ifndef ORZU_PLATFORM_ENTRY_SCHEMA_H
#define ORZU_PLATFORM_ENTRY_SCHEMA_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "model/catalogue.h"
#include "model/formats.h"
#include "reader/json_reader.h"

namespace orzu::evdb {

// The keys of the event files. Counter-bearing keys end up in the counter's
// configuration and are placed through the unit's format (as perf's
// jevents turns them into format terms); the others describe, schedule or
// route the event. A counter-bearing value that the unit's format cannot
// hold leaves the event out, with a message that names it.
struct KeyRow {
    const char* key;
    KeyKind kind;
    Term term;  // kTermCount: read apart (ExtSel, UMaskExt, MSRIndex, MSRValue, Filter) or not placeable
};
// clang-format off
inline constexpr KeyRow kKeys[] = {
    {"EventCode", KeyKind::kCounter, kTermEvent},
    {"UMask", KeyKind::kCounter, kTermUmask},
    {"CounterMask", KeyKind::kCounter, kTermCmask},
    {"Invert", KeyKind::kCounter, kTermInv},
    {"EdgeDetect", KeyKind::kCounter, kTermEdge},
    {"AnyThread", KeyKind::kCounter, kTermAny},
    {"PortMask", KeyKind::kCounter, kTermChMask},
    {"FCMask", KeyKind::kCounter, kTermFcMask},
    {"EnAllCores", KeyKind::kCounter, kTermEnAllCores},
    {"EnAllSlices", KeyKind::kCounter, kTermEnAllSlices},
    {"SliceId", KeyKind::kCounter, kTermSliceId},
    {"ThreadMask", KeyKind::kCounter, kTermThreadMask},
    {"RdWrMask", KeyKind::kCounter, kTermRdWrMask},
    {"ExtSel", KeyKind::kCounter, kTermCount},     // event code bits 8 and up
    {"UMaskExt", KeyKind::kCounter, kTermCount},   // unit mask bits 8 and up
    {"MSRIndex", KeyKind::kCounter, kTermCount},   // names the term of MSRValue
    {"MSRValue", KeyKind::kCounter, kTermCount},
    {"Filter", KeyKind::kCounter, kTermCount},     // "term=value,..." in the unit's term names
    {"ConfigCode", KeyKind::kCounter, kTermCount},   // no x86 format has these:
    {"EventidCode", KeyKind::kCounter, kTermCount},  // an event that gives one is left out
    {"NodeType", KeyKind::kCounter, kTermCount},
    {"EventName", KeyKind::kDescriptive, kTermCount},
    {"BriefDescription", KeyKind::kDescriptive, kTermCount},
    {"PublicDescription", KeyKind::kDescriptive, kTermCount},
    {"Unit", KeyKind::kDescriptive, kTermCount},  // routes the event to its PMU
    {"Counter", KeyKind::kDescriptive, kTermCount},  // which counters may count it
    {"SampleAfterValue", KeyKind::kDescriptive, kTermCount},
    {"PEBS", KeyKind::kDescriptive, kTermCount},
    {"PDIR_COUNTER", KeyKind::kDescriptive, kTermCount},
    {"Data_LA", KeyKind::kDescriptive, kTermCount},
    {"Deprecated", KeyKind::kDescriptive, kTermCount},
    {"Errata", KeyKind::kDescriptive, kTermCount},
    {"Experimental", KeyKind::kDescriptive, kTermCount},
    {"PerPkg", KeyKind::kDescriptive, kTermCount},
    {"ScaleUnit", KeyKind::kDescriptive, kTermCount},
    {"MetricExpr", KeyKind::kDescriptive, kTermCount},
    {"MetricName", KeyKind::kDescriptive, kTermCount},
    {"MetricGroup", KeyKind::kDescriptive, kTermCount},
    {"CounterHTOff", KeyKind::kDescriptive, kTermCount},
    {"BriefDescript6ion", KeyKind::kDescriptive, kTermCount},  // a misspelling in two files
};
// clang-format on

// The row of a key in kKeys, or null.
const KeyRow* key_row(std::string_view key);

// The row of a key in kKeys, for the keys that the reader asks for by name.
constexpr size_t row_index(std::string_view key) {
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        if (key == kKeys[i].key) {
            return i;
        }
    }
    return std::size(kKeys);
}
inline constexpr size_t kRowBriefDescription = row_index("BriefDescription");
inline constexpr size_t kRowCounter = row_index("Counter");
inline constexpr size_t kRowDeprecated = row_index("Deprecated");
inline constexpr size_t kRowEventCode = row_index("EventCode");
inline constexpr size_t kRowEventName = row_index("EventName");
inline constexpr size_t kRowExtSel = row_index("ExtSel");
inline constexpr size_t kRowFilter = row_index("Filter");
inline constexpr size_t kRowMSRIndex = row_index("MSRIndex");
inline constexpr size_t kRowMSRValue = row_index("MSRValue");
inline constexpr size_t kRowMetricName = row_index("MetricName");
inline constexpr size_t kRowPDIRCOUNTER = row_index("PDIR_COUNTER");
inline constexpr size_t kRowPEBS = row_index("PEBS");
inline constexpr size_t kRowPortMask = row_index("PortMask");
inline constexpr size_t kRowFCMask = row_index("FCMask");
inline constexpr size_t kRowPublicDescription = row_index("PublicDescription");
inline constexpr size_t kRowSampleAfterValue = row_index("SampleAfterValue");
inline constexpr size_t kRowUMask = row_index("UMask");
inline constexpr size_t kRowUMaskExt = row_index("UMaskExt");
inline constexpr size_t kRowUnit = row_index("Unit");
inline constexpr size_t kRowConfigCode = row_index("ConfigCode");
inline constexpr size_t kRowEventidCode = row_index("EventidCode");
inline constexpr size_t kRowNodeType = row_index("NodeType");

// The row of any key in kKeys; -1 for a key that the reader does not know.
int row_of(std::string_view key);

// Where one entry's known keys are, by their row in kKeys.
class EntryView {
public:
    EntryView(const RawFile& file, const RawEntry& entry) : file_(file), entry_(entry) {
        std::fill(std::begin(at_), std::end(at_), kAbsent);
        for (uint32_t i = 0; i < entry.count; ++i) {
            const RawField& f = field(i);
            if (!f.is_string) {
                continue;
            }
            const int row = row_of(f.key);
            // A key given twice: the last is read, as perf reads it.
            if (row >= 0) {
                at_[row] = i;
            }
        }
    }
    const RawEntry& entry() const { return entry_; }
    uint32_t size() const { return entry_.count; }
    const RawField& field(uint32_t i) const { return file_.fields[entry_.first + i]; }
    const std::string_view* find(size_t row) const { return at_[row] == kAbsent ? nullptr : &field(at_[row]).value; }
    std::string_view text(size_t row) const {
        const std::string_view* v = find(row);
        return v != nullptr ? *v : std::string_view{};
    }

private:
    static constexpr uint32_t kAbsent = ~uint32_t{0};
    const RawFile& file_;
    const RawEntry& entry_;
    uint32_t at_[std::size(kKeys)];
};

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_ENTRY_SCHEMA_H
