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
    std::string vendor;   // the vendor that the pattern names, e.g. "GenuineIntel"; "" when it spells none
    size_t line;          // its line in the file, from 1
    bool with_stepping;
    Pattern::Start start;  // how the texts that it matches begin
    // Compiled on the first match that gets past `start`: a start-up
    // compiles the few rows that begin as its processor's text does.
    mutable std::shared_ptr<const Pattern> compiled;
};

// A processor's row found without matching patterns, as a build worked it
// out over every text that a signature gives (a build's table of the
// installed map); keys sort by vendor, family, model and stepping.
struct MapKey {
    static constexpr uint8_t kAnyStepping = 0xFF;  // the row of every stepping
    uint16_t vendor;                               // index in the map's vendors
    uint16_t family;
    uint8_t model;
    uint8_t stepping;
    uint32_t row;  // index in the map's rows
};

// What a map gives a processor.
struct MapMatch {
    const MapRow* row = nullptr;  // null: no row taken
    std::string vendor;           // the vendor that the row was matched as
    std::string problem;          // with no row: why, e.g. "rows of 2 vendors match signature ..."
    bool ambiguous = false;       // no row, as rows of several vendors match a signature alone
};

class MapFile {
public:
    // Rows of the text of a mapfile.csv; its header row and rows of other
    // event types than "core" are left out. Problems go to `errors`.
    static MapFile parse(std::string_view text, std::string& errors);

    // The first row that matches the processor of `vendor` (a CPUID vendor
    // string). With no vendor, the signature is matched as each vendor's
    // that the rows name (as no vendor's where they name none), and it is
    // taken where only one vendor's rows match it. It compiles the rows it needs, so one map is matched by one
    // thread at a time.
    MapMatch match(uint32_t signature, std::string_view vendor = {}) const;

    // A map of rows already parsed (a build's table of the installed map),
    // its vendors in the order of their first rows. With `keys`, a match
    // reads them in place of the patterns; they hold every processor that a
    // row takes, and only vendors whose name begins the patterns of their
    // rows, so that no other vendor's text can match.
    static MapFile of_rows(std::vector<MapRow> rows, const MapKey* keys = nullptr, size_t key_count = 0);

    const std::vector<MapRow>& rows() const { return rows_; }
    // The vendors that the rows name, in the order of their first rows.
    const std::vector<std::string>& vendors() const { return vendors_; }

private:
    const MapRow* first_match(uint32_t signature, std::string_view vendor) const;
    const MapRow* keyed_match(uint32_t signature, std::string_view vendor) const;

    std::vector<MapRow> rows_;
    std::vector<std::string> vendors_;
    const MapKey* keys_ = nullptr;
    size_t key_count_ = 0;
};

// The processor as perf names it: "GenuineIntel-6-55-4", without the
// stepping part when `with_stepping` is false.
std::string cpuid_text(std::string_view vendor, uint32_t signature, bool with_stepping);

// A signature as messages write it: "0x50654".
std::string signature_text(uint32_t signature);

// perf's cpuid string, VENDOR-FAMILY-MODEL[-STEPPING] with the family in
// decimal and the model and stepping in hexadecimal, as its vendor and the
// signature whose fields give it (stepping 0 where it has none). False when
// it has not that shape or a field is too large.
bool parse_cpuid(std::string_view text, std::string& vendor, uint32_t& signature);

// The family and model of a CPUID leaf-1 signature, as perf computes them.
uint32_t cpu_family(uint32_t signature);
uint32_t cpu_model(uint32_t signature);

}  // namespace orzu

#endif  // ORZU_COMMON_MAPFILE_H
