// The CPUID leaf-1 signature of the processor the code runs on.
#ifndef ORZU_COMMON_HOST_CPU_H
#define ORZU_COMMON_HOST_CPU_H

#if defined(_WIN32)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

#include <cstdint>

namespace orzu {

inline uint32_t host_signature() {
#if defined(_WIN32)
    int registers[4] = {0, 0, 0, 0};
    __cpuid(registers, 0);
    if (registers[0] < 1) {
        return 0;
    }
    __cpuid(registers, 1);
    return static_cast<uint32_t>(registers[0]);
#else
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 ? eax : 0;
#endif
}

}  // namespace orzu

#endif  // ORZU_COMMON_HOST_CPU_H
