// Opens a handle, reads the interface version, sets up the platform of a
// Skylake-SP processor (which needs the installed picker and plug-ins) and
// counts its PMUs.
#include <cstdio>

#include "orzu.h"

int main() {
    void* handle = nullptr;
    if (ORZU_open(&handle) != STATUS_OK) {
        std::puts("open failed");
        return 1;
    }
    unsigned int major = 0, minor = 0;
    ORZU_get_version(&major, &minor);
    PLATFORM_ENVIRONMENT environment{};
    environment.cpu_version_info = 0x50654;
    const int platform = ORZU_set_platform_environment(handle, &environment, nullptr);
    unsigned int count = 0;
    const int pmus = ORZU_get_pmu_list(handle, nullptr, &count);
    ORZU_close(handle);
    std::printf("orzu %u.%u platform %d pmus %d count %u\n", major, minor, platform, pmus, count);
    return platform == STATUS_OK && pmus == STATUS_BUFFER_TOO_SMALL && count > 0 ? 0 : 1;
}
