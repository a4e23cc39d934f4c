// The map of processors to event folders that a catalogue carries
// (mapfile.csv), read as Linux perf reads it: rows in file order, the first
// row whose pattern matches the processor wins. A pattern is a POSIX
// extended regular expression (pattern.h) over "Vendor-Family-Model[-Stepping]", with
// the family in decimal and the model and stepping in upper-case
// hexadecimal; a pattern without a stepping ignores the processor's.
#ifndef ORZU_COMMON_MAPFILE_H
#define ORZU_COMMON_MAPFILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pattern.h"

namespace orzu {

struct MapRow {
    std::string pattern;  // as written, e.g. "GenuineIntel-6-55-[01234]"
    std::string folder;   // e.g. "skylakex"
    std::string type;     // "core" for core event folders
    size_t line;          // its line in the file, from 1
    bool with_stepping;
    Pattern::Start start;  // how the texts that it matches begin
    // Compiled on the first match that gets past `start`: a start-up
    // compiles the few rows that begin as its processor's text does.
    mutable std::shared_ptr<const Pattern> compiled;
};

class MapFile {
public:
    // Rows of the text of a mapfile.csv; its header row and rows of other
    // event types than "core" are left out. Problems go to `errors`.
    static MapFile parse(std::string_view text, std::string& errors);

    // The folder of the first row that matches, or null. It compiles the
    // rows it needs, so one map is matched by one thread at a time.
    const MapRow* match(uint32_t signature) const;

    const std::vector<MapRow>& rows() const { return rows_; }

private:
    std::vector<MapRow> rows_;
};

// The CPUID vendor of a signature: "GenuineIntel" for Intel's families (5, 6,
// 15, 19) and "AuthenticAMD" for the others, which are AMD's.
const char* vendor_of(uint32_t signature);

// The processor as perf names it: "GenuineIntel-6-55-4", without the
// stepping part when `with_stepping` is false.
std::string cpuid_text(uint32_t signature, bool with_stepping);

// The family and model of a CPUID leaf-1 signature, as perf computes them.
uint32_t cpu_family(uint32_t signature);
uint32_t cpu_model(uint32_t signature);

}  // namespace orzu

#endif  // ORZU_COMMON_MAPFILE_H
