// How the orzu tool reads a processor as people name it: a CPUID leaf-1
// signature, perf's cpuid string ("GenuineIntel-6-55-4"), or an event
// folder found through the rows of mapfile.csv.
#ifndef ORZU_TOOL_PROCESSORS_H
#define ORZU_TOOL_PROCESSORS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace orzu::tool {

// A signature as written: "0x" and hexadecimal digits, or the digits alone,
// which are hexadecimal too, as signatures are always written (`bare` then
// tells so). 0 is this machine's processor. False for anything else.
bool read_signature(std::string_view text, uint32_t& out, bool& bare);

// perf's cpuid string, VENDOR-FAMILY-MODEL[-STEPPING] with the family in
// decimal and the model and stepping in hexadecimal, as the signature whose
// fields give it. False when it has not that shape or a field is too large.
bool signature_of_cpuid(std::string_view text, uint32_t& out);

// One row of mapfile.csv: a POSIX extended pattern of cpuid strings and
// the folder that it selects. The pattern is compiled once, as every later
// row's cpuids are matched against it; null where it is not a pattern.
struct MapRow {
    std::string pattern;
    std::string folder;
    std::shared_ptr<const std::regex> compiled;
};

// The rows of a mapfile.csv text in order, without its header; rows of
// another event type than "core" are left out, as they select no folder.
std::vector<MapRow> read_mapfile(std::string_view text);

// cpuid strings that row `row` selects: matched by its pattern and by no
// earlier row's, as the first matching row wins. At most `limit`, lowest
// model and stepping first.
std::vector<std::string> cpuids_of_row(const std::vector<MapRow>& rows, size_t row, size_t limit);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_PROCESSORS_H
