// The CPUID leaf-1 signature of the processor the code runs on.
#ifndef ORZU_PLATFORM_HOST_CPU_H
#define ORZU_PLATFORM_HOST_CPU_H

#include <cpuid.h>

#include <cstdint>

namespace orzu::evdb {

inline uint32_t host_signature() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 ? eax : 0;
}

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_HOST_CPU_H
