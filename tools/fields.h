// The modifier fields of a DRV_EVENT record and the bit fields of a raw
// counter configuration, as name and value pairs for display.
#ifndef ORZU_TOOL_FIELDS_H
#define ORZU_TOOL_FIELDS_H

#include <string>
#include <vector>

#include "orzu_evdb.h"
#include "orzu_plugin.h"

namespace orzu::tool {

struct FieldValue {
    std::string name;
    std::string text;        // for people, e.g. "65 (0x41)" or "yes"
    long long number = 0;    // for machines, unless `is_text`
    bool is_text = false;    // strings, and tri-state flags that read yes or no
    bool is_yes_no = false;  // a tri-state flag that reads yes or no: `text` says which
};

// The modifier fields that hold a value: the records reach the plug-in
// zero-filled, so a field that no modifier set reads 0.
std::vector<FieldValue> record_fields(const DRV_EVENT& record);

// The set fields of `raw` under their PMU format's term names, from the
// terms that the plug-in took it apart into (DLL_Get_Raw_Terms). Without
// terms, the raw config word.
std::vector<FieldValue> config_fields(const ORZU_RAW_CONFIG& raw, const std::vector<ORZU_RAW_TERM>& terms);

// The event as perf(1) takes it: "pmu/term=value,...,period=N/" with the
// format's term names, then "u" for user mode only or "k" for kernel mode
// only, and "pp" for the record's precise=yes or "ppp" for its pdir, e.g.
// "cpu/event=0xc0,inv,cmask=2,period=2000003/upp". Without terms, the raw
// words: "cpu/config=0x5300c0/". Where perf cannot ask for the
// configuration (neither privilege level, or the interrupt or enable bit
// clear, both of which the kernel always sets), `text` is empty and `note`
// says why.
struct PerfLine {
    std::string text;
    std::string note;
};
PerfLine perf_event(const ORZU_RAW_CONFIG& raw, const std::vector<ORZU_RAW_TERM>& terms, const DRV_EVENT* record);

// What a run_info value of the register set-up means.
const char* run_info_meaning(int run_info);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_FIELDS_H
