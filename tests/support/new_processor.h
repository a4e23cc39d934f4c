// A processor that the installed event files lack, written as data alone:
// a mapfile.csv row for GenuineIntel-18-E and -F, and its folder "newgen"
// with events on three core types (cpu_core, cpu_atom, cpu_lowpower) and
// an uncore unit, metrics, the low-power cores' counters in counter.json,
// and its PMUs' layouts in format/, where the core unit mask lies in two
// runs (config:8-15,40-47) and the low-power cores' in another two
// (config:8-15,48-55), as in no generation of the processor table.
#ifndef ORZU_TESTS_SUPPORT_NEW_PROCESSOR_H
#define ORZU_TESTS_SUPPORT_NEW_PROCESSOR_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace new_processor {

// Family 18, model 0xE: "GenuineIntel-18-E".
constexpr uint32_t kSignature = 0x00300FE0;
constexpr const char* kCpuid = "GenuineIntel-18-E";

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline void write(const std::string& root_text) {
    const std::filesystem::path root = std::filesystem::u8path(root_text);
    write_file(root / "mapfile.csv", "Family-model,Version,Filename,EventType\nGenuineIntel-18-[EF],v1,newgen,core\n");
    const std::filesystem::path folder = root / "newgen";
    write_file(folder / "pipeline.json", R"json([
        {"Unit": "cpu_core", "EventCode": "0xc2", "UMask": "0x1ff", "EventName": "WIDE.MASK",
         "Counter": "0,1,2,3", "SampleAfterValue": "100003", "BriefDescription": "two runs"},
        {"Unit": "cpu_atom", "EventCode": "0x3c", "UMask": "0x01", "EventName": "ATOM.CYCLES",
         "Counter": "0,1", "SampleAfterValue": "2000003", "BriefDescription": "atom"},
        {"Unit": "cpu_lowpower", "EventCode": "0xc0", "UMask": "0x102", "EventName": "LOW.RETIRED",
         "Counter": "0,1,2", "SampleAfterValue": "1000003", "BriefDescription": "low-power retired"},
        {"Unit": "cpu_lowpower", "EventCode": "0x3c", "UMask": "0x03", "EventName": "ATOM.CYCLES",
         "Counter": "0,1,2", "SampleAfterValue": "500009", "BriefDescription": "low-power cycles"}])json");
    write_file(folder / "counter.json", R"json([
        {"Unit": "cpu_lowpower", "CountersNumFixed": "2", "CountersNumGeneric": "3"}])json");
    write_file(folder / "uncore-cache.json", R"json([
        {"Unit": "CHA", "EventCode": "0x35", "UMask": "0x10ff", "EventName": "UNC_CHA_NEW",
         "Counter": "0,1,2,3", "BriefDescription": "cha"}])json");
    write_file(folder / "metrics.json", R"json([
        {"MetricName": "wide_share", "MetricExpr": "WIDE.MASK / (WIDE.MASK + 1)", "Unit": "cpu_core",
         "BriefDescription": "a share"},
        {"MetricName": "low_share", "MetricExpr": "LOW.RETIRED / (LOW.RETIRED + ATOM.CYCLES)", "Unit": "cpu_lowpower",
         "BriefDescription": "a low-power share"}])json");
    const std::filesystem::path format = folder / "format";
    write_file(format / "cpu_core" / "event", "config:0-7\n");
    write_file(format / "cpu_core" / "umask", "config:8-15,40-47\n");
    write_file(format / "cpu_core" / "edge", "config:18\n");
    write_file(format / "cpu_core" / "inv", "config:23\n");
    write_file(format / "cpu_core" / "cmask", "config:24-31\n");
    // A term that no field is and a layout that is none are reported and left out.
    write_file(format / "cpu_core" / "eq", "config:36\n");
    write_file(format / "cpu_lowpower" / "event", "config:0-7\n");
    write_file(format / "cpu_lowpower" / "umask", "config:8-15,48-55\n");
    write_file(format / "cpu_lowpower" / "edge", "config:18\n");
    write_file(format / "cpu_lowpower" / "inv", "config:23\n");
    write_file(format / "cpu_lowpower" / "cmask", "config:24-31\n");
    write_file(format / "uncore_cha_0" / "event", "config:0-7\n");
    write_file(format / "uncore_cha_0" / "umask", "config:8-15,32-57\n");
    write_file(format / "uncore_cha_0" / "thresh", "config1:0-x\n");
}

// A folder of the same processor whose files name six core types: the
// last two find no role left.
inline void write_crowded(const std::string& folder_text) {
    const std::filesystem::path folder = std::filesystem::u8path(folder_text);
    std::string events;
    for (const char* unit : {"cpu_core", "cpu_atom", "cpu_lowpower", "cpu_next", "cpu_later", "cpu_last"}) {
        events += std::string(events.empty() ? "" : ",") + R"({"Unit": ")" + unit +
                  R"(", "EventCode": "0x3c", "EventName": "CYCLES.)" + unit + R"(", "Counter": "0,1"})";
    }
    write_file(folder / "pipeline.json", "[" + events + "]");
}

}  // namespace new_processor

#endif  // ORZU_TESTS_SUPPORT_NEW_PROCESSOR_H
