// The plug-in argument string: options "key=value" separated by ";"
// (orzu_evdb.h), which name the catalogue that a call is about.
#ifndef ORZU_PLATFORM_OPTIONS_H
#define ORZU_PLATFORM_OPTIONS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orzu::evdb {

// Which catalogue to serve, from the plug-in argument string.
struct Options {
    std::string catalogue_dir;         // root of event folders; empty: the installed default
    uint32_t cpu = 0;                  // 0: the processor the code runs on
    std::string vendor;                // the CPUID vendor of "cpu=" given as a cpuid string; "": not given
    std::string sysfs_dir;             // PMU devices whose formats the processor served takes; empty: the
                                       // host kernel's, for the host's processor only
    std::vector<std::string> unknown;  // keys not understood
};
Options parse_options(std::string_view argument);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_OPTIONS_H
