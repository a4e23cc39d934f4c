// One processor signature for each folder that the catalogue's mapfile.csv
// names, in any order, looked up by folder: the processors that the
// platform tests name when they want a folder's events served.
#ifndef ORZU_TESTS_PLATFORM_FOLDER_SIGNATURES_H
#define ORZU_TESTS_PLATFORM_FOLDER_SIGNATURES_H

#include <cstdint>
#include <string>

namespace platform_test {

struct FolderSignature {
    const char* folder;
    uint32_t signature;  // CPUID leaf-1 EAX
};

// clang-format off
inline constexpr FolderSignature kFolderSignatures[] = {
    {"alderlake", 0x00090672},     {"alderlaken", 0x000B06E0},     {"bonnell", 0x000106C2},
    {"broadwell", 0x000306D4},     {"broadwellde", 0x00050663},    {"broadwellx", 0x000406F1},
    {"cascadelakex", 0x00050657},  {"elkhartlake", 0x00090661},    {"emeraldrapids", 0x000C06F2},
    {"goldmont", 0x000506C9},      {"goldmontplus", 0x000706A1},   {"grandridge", 0x000B0660},
    {"graniterapids", 0x000A06D1}, {"haswell", 0x000306C3},        {"haswellx", 0x000306F2},
    {"icelake", 0x000706E5},       {"icelakex", 0x000606A6},       {"ivybridge", 0x000306A9},
    {"ivytown", 0x000306E4},       {"jaketown", 0x000206D7},       {"knightslanding", 0x00050671},
    {"lunarlake", 0x000B06D1},     {"meteorlake", 0x000A06A4},     {"nehalemep", 0x000106A5},
    {"nehalemex", 0x000206E6},     {"rocketlake", 0x000A0671},     {"sandybridge", 0x000206A7},
    {"sapphirerapids", 0x000806F8}, {"sierraforest", 0x000A06F3},  {"silvermont", 0x00030678},
    {"skylake", 0x000406E3},       {"skylakex", 0x00050654},       {"snowridgex", 0x00080664},
    {"tigerlake", 0x000806C1},     {"westmereep-dp", 0x000206C2},  {"westmereep-sp", 0x00020655},
    {"westmereex", 0x000206F2},    {"amdzen1", 0x00800F11},        {"amdzen2", 0x00830F10},
    {"amdzen3", 0x00A00F11},       {"amdzen4", 0x00A10F11},        {"amdzen5", 0x00B00F21},
};
// clang-format on

// What a test says of a folder that the table lacks.
inline std::string no_signature(const std::string& folder) {
    return "no signature for " + folder + ": add {\"" + folder +
           "\", SIGNATURE} to tests/platform/folder_signatures.h, a processor that mapfile.csv maps to it";
}

// The signature of `folder`, or 0.
inline uint32_t signature_of(const std::string& folder) {
    for (const auto& row : kFolderSignatures) {
        if (folder == row.folder) {
            return row.signature;
        }
    }
    return 0;
}

}  // namespace platform_test

#endif  // ORZU_TESTS_PLATFORM_FOLDER_SIGNATURES_H
