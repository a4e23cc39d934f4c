// Opens a handle and sets up the platform with the build tree's libraries,
// then prints the set-up status and where each of the project's libraries
// that is loaded came from:
//   set-up <status>
//   loaded <real path>
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orzu.h"

namespace {

const char* const kProjectLibraries[] = {
    "libplatform_picker.so", "libevdb_core.so",      "libevdb_atom.so",
    "libevdb_uncore.so",     "libevdb_catalogue.so", "libvexlor_sampling_utils.so",
};

int print_project_library(dl_phdr_info* info, size_t, void*) {
    const char* slash = std::strrchr(info->dlpi_name, '/');
    const char* base = slash != nullptr ? slash + 1 : info->dlpi_name;
    for (const char* name : kProjectLibraries) {
        if (std::strcmp(base, name) == 0) {
            char resolved[PATH_MAX];
            const char* shown = ::realpath(info->dlpi_name, resolved) != nullptr ? resolved : info->dlpi_name;
            std::printf("loaded %s\n", shown);
        }
    }
    return 0;
}

}  // namespace

int main() {
    void* handle = nullptr;
    int status = ORZU_open(&handle);
    if (status != STATUS_OK) {
        std::printf("open %d\n", status);
        return 1;
    }
    PLATFORM_ENVIRONMENT environment{};
    environment.cpu_version_info = 0x50654;
    status = ORZU_set_platform_environment(handle, &environment, nullptr);
    std::printf("set-up %d\n", status);
    // The picker stays loaded once loaded and the plug-ins until the handle
    // is closed, so the list taken here shows every library the set-up
    // brought in.
    dl_iterate_phdr(print_project_library, nullptr);
    ORZU_close(handle);
    return 0;
}
