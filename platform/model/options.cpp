#include "model/options.h"

#include "mapfile.h"
#include "model/catalogue.h"

namespace orzu::evdb {
namespace {

// "cpu=": a signature, or a cpuid string, which names the vendor too.
bool read_cpu(std::string_view value, Options& options) {
    uint64_t number = 0;
    if (parse_number(value, 0xFFFFFFFFu, number) && value.find(',') == std::string_view::npos) {
        options.cpu = static_cast<uint32_t>(number);
        options.vendor.clear();
        return true;
    }
    return parse_cpuid(value, options.vendor, options.cpu);
}

}  // namespace

Options parse_options(std::string_view argument) {
    Options options;
    while (!argument.empty()) {
        const size_t end = argument.find(';');
        std::string_view item = argument.substr(0, end);
        argument = end == std::string_view::npos ? std::string_view{} : argument.substr(end + 1);
        if (item.empty()) {
            continue;
        }
        const size_t eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        if (key == "catalogue") {
            options.catalogue_dir = std::string(value);
        } else if (key == "sysfs") {
            options.sysfs_dir = std::string(value);
        } else if (key != "cpu" || !read_cpu(value, options)) {
            options.unknown.emplace_back(item);
        }
    }
    return options;
}

}  // namespace orzu::evdb
