#include "model/options.h"

#include "model/catalogue.h"

namespace orzu::evdb {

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
        uint64_t number = 0;
        if (key == "catalogue") {
            options.catalogue_dir = std::string(value);
        } else if (key == "cpu" && parse_number(value, 0xFFFFFFFFu, number) &&
                   value.find(',') == std::string_view::npos) {
            options.cpu = static_cast<uint32_t>(number);
        } else {
            options.unknown.emplace_back(item);
        }
    }
    return options;
}

}  // namespace orzu::evdb
