#include "model/options.h"

#include "mapfile.h"
#include "model/catalogue.h"
#include "option_text.h"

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

// One option: its text as written (for the report of one not understood),
// its key and its value, unquoted. `well_formed` is false for a quoted value
// whose closing quote is missing or followed by more than ";".
struct Option {
    std::string_view text;
    std::string_view key;
    std::string value;
    bool well_formed = true;
};

// Takes the option at the front of `argument` off it.
Option next_option(std::string_view& argument) {
    Option option;
    const size_t eq = argument.find('=');
    const size_t separator = argument.find(kOptionSeparator);
    size_t end = separator;
    if (eq != std::string_view::npos && eq < separator && eq + 1 < argument.size() &&
        argument[eq + 1] == kOptionQuote) {
        option.well_formed = false;
        end = std::string_view::npos;  // an open quote runs to the end
        for (size_t i = eq + 2; i < argument.size(); ++i) {
            if (argument[i] != kOptionQuote) {
                option.value.push_back(argument[i]);
            } else if (i + 1 < argument.size() && argument[i + 1] == kOptionQuote) {
                option.value.push_back(kOptionQuote);
                ++i;
            } else {
                end = argument.find(kOptionSeparator, i + 1);
                option.well_formed = end == i + 1 || i + 1 == argument.size();
                break;
            }
        }
    } else if (eq != std::string_view::npos && eq < separator) {
        option.value = std::string(argument.substr(eq + 1, separator - eq - 1));
    }
    option.text = argument.substr(0, end);
    option.key = option.text.substr(0, option.text.find('='));
    argument = end == std::string_view::npos ? std::string_view{} : argument.substr(end + 1);
    return option;
}

}  // namespace

Options parse_options(std::string_view argument) {
    Options options;
    while (!argument.empty()) {
        const Option item = next_option(argument);
        if (item.text.empty()) {
            continue;
        }
        if (item.well_formed && item.key == "catalogue") {
            options.catalogue_dir = item.value;
        } else if (item.well_formed && item.key == "sysfs") {
            options.sysfs_dir = item.value;
        } else if (!item.well_formed || item.key != "cpu" || !read_cpu(item.value, options)) {
            options.unknown.emplace_back(item.text);
        }
    }
    return options;
}

}  // namespace orzu::evdb
