/*
 * Rebuilds a MapFile from the table compiled into the library, without opening the map itself. Two
 * file system queries decide whether the table may stand in for the file, and any failure or
 * difference gives nullopt, which sends the caller to the file.
 */
#include "catalogue/installed_map.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "file_path.h"

namespace orzu::evdb {

std::optional<MapFile> installed_map(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = native_path(path);
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size != kInstalledMap.size) {
        return std::nullopt;
    }
    const fs::file_time_type modified = fs::last_write_time(file, ec);
    // The raw tick counts are compared for equality, so a copy whose time was changed or rounded
    // is not matched even with identical content.
    if (ec || modified.time_since_epoch().count() != kInstalledMap.modified) {
        return std::nullopt;
    }
    std::vector<MapRow> rows;
    rows.reserve(kInstalledMap.count);
    for (size_t i = 0; i < kInstalledMap.count; ++i) {
        const InstalledMapRow& r = kInstalledMap.rows[i];
        MapRow row;
        row.pattern = r.pattern;
        row.folder = r.folder;
        row.type = "core";
        row.vendor = r.vendor;
        row.line = r.line;
        row.with_stepping = r.with_stepping;
        row.start.prefix = r.prefix;
        for (size_t word = 0; word < 4; ++word) {
            // Each turn clears the lowest set bit, so __builtin_ctzll, undefined for 0, sees only
            // nonzero values. In word 1, bits 0b1010 set characters 65 and 67.
            for (uint64_t bits = r.next[word]; bits != 0; bits &= bits - 1) {
                row.start.next.set(word * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
            }
        }
        rows.push_back(std::move(row));
    }
    return MapFile::of_rows(std::move(rows), kInstalledMap.keys, kInstalledMap.key_count);
}

}  // namespace orzu::evdb
