// Where each counter field lies in a unit's configuration words, as Linux's
// PMU drivers publish it in /sys/bus/event_source/devices/<pmu>/format.
// One table, per processor generation and unit, that the event-file reader,
// the encoder, the modifier list and the tools' decoding all read.
#ifndef ORZU_PLATFORM_FORMATS_H
#define ORZU_PLATFORM_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orzu::evdb {

// The fields that the catalogue and the records know. Each unit format
// places some of them; the others are absent from that unit.
enum Term : uint8_t {
    kTermEvent,
    kTermUmask,
    kTermEdge,
    kTermPc,
    kTermAny,
    kTermInv,
    kTermCmask,  // the counter mask or threshold, whatever the unit calls it
    kTermUsr,    // privilege and enables of core counters: control bits that
    kTermOs,     // perf sets from its modifiers, not format terms
    kTermInt,
    kTermEn,
    kTermInTx,
    kTermInTxCp,
    kTermOffcoreRsp,
    kTermLdlat,
    kTermFrontend,
    kTermChMask,
    kTermFcMask,
    kTermFilterTid,
    kTermFilterNid,
    kTermFilterState,
    kTermFilterOpc,
    kTermFilterNc,
    kTermOccSel,
    kTermEnAllCores,
    kTermEnAllSlices,
    kTermSliceId,
    kTermThreadMask,
    kTermRdWrMask,
    kTermUmaskRepeat,  // unit-mask bits above the umask field that repeat other fields (see formats.cpp)
    kTermConfig1,      // perf's raw words, where the unit's driver reads them
    kTermConfig2,
    kTermCount
};

constexpr int kConfigWords = 3;  // config, config1, config2
using ConfigWords = uint64_t[kConfigWords];

// One run of bits of a field.
struct Piece {
    uint8_t word = 0;  // 0 config, 1 config1, 2 config2
    uint8_t low = 0;
    uint8_t width = 0;
};

struct Field {
    const char* name = nullptr;  // the format's term name; null: the unit has no such field
    bool control = false;        // a control bit (kTermUsr..kTermEn), not a perf term
    uint8_t width = 0;           // bits of value that the pieces hold, low pieces first
    uint8_t pieces = 0;
    Piece piece[4];
};

struct UnitFormat {
    const char* id = "";  // the driver's format group, for messages
    Field fields[kTermCount];

    bool has(Term t) const { return fields[t].pieces != 0; }
    const Field& field(Term t) const { return fields[t]; }
    // Writes `value` into the field's bits, clearing what they held. False,
    // with the words untouched, when the field is absent or too narrow.
    // Inline: every encoding places a field a dozen times.
    bool place(Term t, uint64_t value, ConfigWords& words) const {
        const Field& f = fields[t];
        if (f.pieces == 0 || (f.width < 64 && (value >> f.width) != 0)) {
            return false;
        }
        for (uint8_t i = 0; i < f.pieces; ++i) {
            const Piece& p = f.piece[i];
            const uint64_t mask = p.width == 64 ? ~uint64_t{0} : (uint64_t{1} << p.width) - 1;
            words[p.word] = (words[p.word] & ~(mask << p.low)) | (value & mask) << p.low;
            value = p.width == 64 ? 0 : value >> p.width;
        }
        return true;
    }
    // The field's value in `words`, 0 where it is absent.
    uint64_t extract(Term t, const ConfigWords& words) const;
    // The field whose term name is `name`, or kTermCount.
    Term named(std::string_view name) const;
};

// The formats of one processor generation.
struct Generation;

// A PMU's layout read at run time, as sysfs names the PMU ("cpu_core",
// "uncore_cha_0").
struct PmuFormat {
    std::string pmu;
    UnitFormat format;
};

// The generation of an event folder of the installed files (e.g.
// "skylakex"); folders that the table does not name get the generic one:
// the core fields that every Intel generation programs and the uncore
// layout of units that Linux finds by discovery.
const Generation& generation_of(std::string_view folder);
// The generation of a processor, from the installed folder that serves it
// (whatever folder its events are read from): the generic one of its
// vendor where the table lacks it.
const Generation& generation_of_processor(std::string_view installed_folder, bool amd);
bool is_generic(const Generation& g);
// Whether the generation's core is AMD's.
bool is_amd(const Generation& g);
const char* generation_name(const Generation& g);

// The format of a unit of the files: for the core, "" (the files' cpu and
// cpu_core) or another core type ("cpu_atom", "cpu_lowpower"), each with
// its own layout where the generation read one, else the table's atom
// layout for cpu_atom and its core layout for the others; else the JSON
// "Unit". Units that the generation does not name get the generic uncore
// layout.
const UnitFormat& unit_format(const Generation& g, std::string_view unit, bool core);

// The Linux PMU of a JSON unit, as perf names it: for the core "cpu" (or
// "cpu_core" on hybrid processors), another core type its own name
// ("cpu_atom"); "uncore_cbox" for "CBO", "amd_l3" for "L3PMC", otherwise
// "uncore_" and the unit in lower case.
std::string pmu_name(std::string_view unit, bool core, bool hybrid);

// Whether a JSON Unit or a PMU names a core type: "cpu" or "cpu_" and its
// name ("cpu_core", "cpu_atom", "cpu_lowpower", ...).
bool is_core_unit(std::string_view unit);
// Whether a PMU of sysfs is one that the catalogue's units can name.
bool serves_pmu(std::string_view pmu);
// The field that some unit format of some generation names `name` (a
// format term, as "thresh"), or kTermCount; `spelt`, where given, gets the
// name as the formats keep it, for the life of the process.
Term term_named(std::string_view name, const char** spelt = nullptr);

// The term that an off-core MSR index feeds (offcore_rsp, ldlat or
// frontend), or kTermCount for an index that Linux does not program.
Term msr_term(uint32_t msr_index);
// The off-core MSRs that Linux programs, in one order: an MSR's place in it
// (below kMsrRegisters), or -1 for an MSR that Linux does not program.
constexpr int kMsrRegisters = 4;
int msr_register(uint32_t msr_index);
uint32_t msr_of_register(int index);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_FORMATS_H
