// The installed root's processor map (mapfile.csv) as the build parsed it
// (installed_map.cpp, made by map_table_gen.cpp), so that a start-up on the
// installed catalogue neither reads nor parses it; served only while the
// file is the one the build read (its size and time, which an install
// keeps), else the file is read as any other root's.
#ifndef ORZU_PLATFORM_INSTALLED_MAP_H
#define ORZU_PLATFORM_INSTALLED_MAP_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "mapfile.h"

namespace orzu::evdb {

struct InstalledMapRow {
    const char* pattern;
    const char* folder;
    const char* vendor;
    size_t line;
    bool with_stepping;
    const char* prefix;  // of the pattern's Start
    uint64_t next[4];    // the Start's characters that may follow the prefix, as bits
};

struct InstalledMap {
    uint64_t size;     // of the file the build read
    int64_t modified;  // its modification time, as std::filesystem gives it
    const InstalledMapRow* rows;
    size_t count;
    const MapKey* keys;  // null where a row's pattern does not begin with its vendor
    size_t key_count;
};

extern const InstalledMap kInstalledMap;

// The build's map, if `path` is still the file it was read from.
std::optional<MapFile> installed_map(const std::string& path);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_INSTALLED_MAP_H
