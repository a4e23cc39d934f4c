// Loads the library named by its argument, opens a handle and sets up the
// platform, then prints the set-up status and where each of the project's
// libraries that is loaded came from:
//   set-up <status>
//   loaded <real path>
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orzu.h"
#include "standin_names.h"

namespace {

const char* const kProjectLibraries[] = {ORZU_STANDIN_FILE_NAMES};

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

template <typename F>
F entry(void* library, const char* name) {
    return reinterpret_cast<F>(::dlsym(library, name));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: standin_child LIBRARY\n");
        return 2;
    }
    // Loaded by its path rather than linked, so that a test can choose the
    // folder that the library and the utilities beside it come from.
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto open = library != nullptr ? entry<decltype(&ORZU_open)>(library, "ORZU_open") : nullptr;
    const auto set_up = library != nullptr
                            ? entry<decltype(&ORZU_set_platform_environment)>(library, "ORZU_set_platform_environment")
                            : nullptr;
    const auto close = library != nullptr ? entry<decltype(&ORZU_close)>(library, "ORZU_close") : nullptr;
    if (open == nullptr || set_up == nullptr || close == nullptr) {
        std::fprintf(stderr, "standin_child: %s: %s\n", argv[1], library == nullptr ? ::dlerror() : "no entry points");
        return 1;
    }
    void* handle = nullptr;
    int status = open(&handle);
    if (status != STATUS_OK) {
        std::printf("open %d\n", status);
        return 1;
    }
    PLATFORM_ENVIRONMENT environment{};
    environment.cpu_version_info = 0x50654;
    status = set_up(handle, &environment, nullptr);
    std::printf("set-up %d\n", status);
    // The picker stays loaded once loaded and the plug-ins until the handle
    // is closed, so the list taken here shows every library the set-up
    // brought in.
    dl_iterate_phdr(print_project_library, nullptr);
    close(handle);
    return 0;
}
