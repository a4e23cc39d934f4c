// The plug-in argument string's parser and the processor map's reader under
// libFuzzer: any bytes give options or rows, never a crash; what they give
// comes from the input, and a folder comes back when written as the tool
// writes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mapfile.h"
#include "model/catalogue.h"
#include "model/options.h"
#include "option_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const orzu::evdb::Options options = orzu::evdb::parse_options(input);
    const orzu::evdb::Options again = orzu::evdb::parse_options(orzu::option_text("catalogue", options.catalogue_dir));
    if (again.catalogue_dir != options.catalogue_dir || !again.unknown.empty()) {
        std::abort();
    }
    for (const std::string& item : options.unknown) {
        if (item.empty() || input.find(item) == std::string_view::npos) {
            std::abort();
        }
    }

    std::string errors;
    const orzu::MapFile map = orzu::MapFile::parse(input, errors);
    // The match compiles only the rows whose beginning lets the text through:
    // it finds the row that compiling and running every row finds.
    const auto signature = static_cast<uint32_t>(size * 0x9E3779B9u);
    const orzu::MapRow* first = nullptr;
    for (const orzu::MapRow& row : map.rows()) {
        std::string problem;
        const auto compiled = orzu::Pattern::compile(row.pattern, problem);
        if (!compiled || input.find(row.folder) == std::string_view::npos) {
            std::abort();
        }
        if (first == nullptr && compiled->matches(orzu::cpuid_text("GenuineIntel", signature, row.with_stepping))) {
            first = &row;
        }
    }
    if (map.match(signature, "GenuineIntel").row != first) {
        std::abort();
    }
    return 0;
}
