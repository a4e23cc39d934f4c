// The built-in processor type table: one row per processor type number.
// Shared by the library's processor type operations and by the platform
// picker, which maps a processor signature to its event catalogue here.
#ifndef ORZU_COMMON_CPU_TYPE_TABLE_H
#define ORZU_COMMON_CPU_TYPE_TABLE_H

#include <cstddef>
#include <cstdint>

namespace orzu {

// Ten 64-bit columns; text columns point to NUL-terminated strings.
struct CpuTypeRow {
    uint64_t type_number;           // 0: the row's number; 0 in unused rows
    const char* display_name;       // 1
    const char* short_name;         // 2
    const char* database_file;      // 3: catalogue folder relative to the catalogue root, or ""
    const char* event_object_name;  // 4: catalogue name, or "Unknown"
    uint64_t family_code;           // 5: CPUID family as displayed (0x06, 0x10 ... 0x1A)
    uint64_t signature;             // 6: CPUID leaf-1 EAX (family, model, stepping)
    uint64_t flag;                  // 7: 1 for hybrid processors with two core types, else 0
    const char* database_object;    // 8: libpfm4 PMU name, or ""
    const char* code_name;          // 9
};
static_assert(sizeof(CpuTypeRow) == 80, "layout of CpuTypeRow: ten 64-bit columns");

constexpr size_t kCpuTypeCount = 129;
extern const CpuTypeRow kCpuTypes[kCpuTypeCount];

// The used row for a CPUID leaf-1 signature: the row with exactly that
// signature, else the row of the same family and model whose stepping is
// the greatest not above the given one, else the lowest stepping of that
// family and model. Null when no row has the family and model.
const CpuTypeRow* cpu_type_by_signature(uint32_t signature);

}  // namespace orzu

#endif  // ORZU_COMMON_CPU_TYPE_TABLE_H
