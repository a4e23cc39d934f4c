// The CPUID leaf-1 signature and the leaf-0 vendor string of the processor
// the code runs on.
#ifndef ORZU_COMMON_HOST_CPU_H
#define ORZU_COMMON_HOST_CPU_H

#if defined(_WIN32)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>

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

// "GenuineIntel", "AuthenticAMD", ...: EBX, EDX and ECX of leaf 0.
inline std::string host_vendor() {
    unsigned int words[3] = {0, 0, 0};
#if defined(_WIN32)
    int registers[4] = {0, 0, 0, 0};
    __cpuid(registers, 0);
    words[0] = static_cast<unsigned int>(registers[1]);
    words[1] = static_cast<unsigned int>(registers[3]);
    words[2] = static_cast<unsigned int>(registers[2]);
#else
    unsigned int eax = 0;
    if (__get_cpuid(0, &eax, &words[0], &words[2], &words[1]) == 0) {
        return {};
    }
#endif
    char text[sizeof words + 1] = {};
    std::memcpy(text, words, sizeof words);
    return text;
}

}  // namespace orzu

#endif  // ORZU_COMMON_HOST_CPU_H
