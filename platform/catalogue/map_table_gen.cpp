// Writes the installed root's processor map as the build parses it
// (installed_map.h): map_table_gen MAPFILE OUTPUT.cpp. A map with a row
// that does not parse fails the build, as the installed catalogue would
// report it at every start.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "mapfile.h"

namespace {

// A C string literal of any text: octal escapes for all but plain characters.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            byte == '-' || byte == '_' || byte == '.') {
            out += ch;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

// Every row's vendor begins its pattern, so that a processor of another
// vendor matches none and the keys can answer for every vendor.
bool vendors_begin_patterns(const orzu::MapFile& map) {
    for (const orzu::MapRow& row : map.rows()) {
        if (row.vendor.empty() || row.start.prefix.compare(0, row.vendor.size() + 1, row.vendor + "-") != 0) {
            return false;
        }
    }
    return true;
}

// The row that each processor of each vendor gets from the patterns: one
// signature of every family and model that a signature can give, each
// stepping, one key where every stepping gets the same row.
std::vector<orzu::MapKey> keys_of(const orzu::MapFile& map) {
    constexpr uint32_t kFamilies = 15 + 256;
    std::vector<orzu::MapKey> keys;
    for (size_t vendor = 0; vendor < map.vendors().size(); ++vendor) {
        for (uint32_t family = 0; family < kFamilies; ++family) {
            const uint32_t base = family < 15 ? family : 15;
            for (uint32_t model = 0; model < (family >= 6 ? 256u : 16u); ++model) {
                const uint32_t signature =
                    ((family - base) << 20) | ((model >> 4) << 16) | (base << 8) | ((model & 0xF) << 4);
                const orzu::MapRow* rows[16];
                bool same = true;
                for (uint32_t stepping = 0; stepping < 16; ++stepping) {
                    rows[stepping] = map.match(signature | stepping, map.vendors()[vendor]).row;
                    same = same && rows[stepping] == rows[0];
                }
                for (uint32_t stepping = 0; stepping < (same ? 1u : 16u); ++stepping) {
                    if (rows[stepping] != nullptr) {
                        keys.push_back({static_cast<uint16_t>(vendor), static_cast<uint16_t>(family),
                                        static_cast<uint8_t>(model),
                                        same ? orzu::MapKey::kAnyStepping : static_cast<uint8_t>(stepping),
                                        static_cast<uint32_t>(rows[stepping] - map.rows().data())});
                    }
                }
            }
        }
    }
    return keys;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: map_table_gen MAPFILE OUTPUT.cpp\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path input = fs::u8path(argv[1]);
    std::ifstream in(input, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::error_code size_ec;
    std::error_code time_ec;
    const uintmax_t size = fs::file_size(input, size_ec);
    const fs::file_time_type modified = fs::last_write_time(input, time_ec);
    if (!in || size_ec || time_ec) {
        std::fprintf(stderr, "map_table_gen: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string errors;
    const orzu::MapFile map = orzu::MapFile::parse(text.str(), errors);
    if (!errors.empty() || map.rows().empty()) {
        std::fprintf(stderr, "map_table_gen: %s: %s\n", argv[1], errors.empty() ? "no core rows" : errors.c_str());
        return 1;
    }
    std::ostringstream out;
    out << "// Made by map_table_gen from the build's mapfile.csv.\n"
           "#include \"catalogue/installed_map.h\"\n\n"
           "namespace orzu::evdb {\nnamespace {\n\nconstexpr InstalledMapRow kRows[] = {\n";
    for (const orzu::MapRow& row : map.rows()) {
        uint64_t next[4] = {0, 0, 0, 0};
        for (size_t bit = 0; bit < 256; ++bit) {
            if (row.start.next[bit]) {
                next[bit / 64] |= uint64_t{1} << (bit % 64);
            }
        }
        out << "    {" << literal(row.pattern) << ", " << literal(row.folder) << ", " << literal(row.vendor) << ", "
            << row.line << ", " << (row.with_stepping ? "true" : "false") << ", " << literal(row.start.prefix)
            << ", {0x" << std::hex << next[0] << "u, 0x" << next[1] << "u, 0x" << next[2] << "u, 0x" << next[3]
            << std::dec << "u}},\n";
    }
    out << "};\n\n";
    const std::vector<orzu::MapKey> keys = vendors_begin_patterns(map) ? keys_of(map) : std::vector<orzu::MapKey>{};
    if (!keys.empty()) {
        out << "constexpr MapKey kKeys[] = {\n";
        for (const orzu::MapKey& k : keys) {
            out << "    {" << k.vendor << ", " << k.family << ", " << unsigned{k.model} << ", " << unsigned{k.stepping}
                << ", " << k.row << "},\n";
        }
        out << "};\n\n";
    }
    out << "}  // namespace\n\nconst InstalledMap kInstalledMap = {" << size << "u, "
        << modified.time_since_epoch().count() << ", kRows, " << map.rows().size() << ", "
        << (keys.empty() ? "nullptr" : "kKeys") << ", " << keys.size() << "};\n\n}  // namespace orzu::evdb\n";
    std::ofstream(fs::u8path(argv[2]), std::ios::binary) << out.str();
    return 0;
}
