// How an image records the event files it was made from, and finds them
// again: the image module's own, shared by the writer and the reader.
#ifndef ORZU_PLATFORM_IMAGE_SOURCES_H
#define ORZU_PLATFORM_IMAGE_SOURCES_H

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace orzu::evdb {

// A source file as the image records it, and as a reader finds it again.
struct SourceState {
    std::string name;  // within the folder
    uint64_t bytes = 0;
    int64_t mtime = 0;
};

// `folder`: an open descriptor of the file's folder, or -1 (POSIX only),
// so that the system looks up the file's name alone rather than its whole
// path. One stat call gives both the size and the time: nanoseconds since
// the Unix epoch (on Windows the file clock's ticks).
bool source_state(const std::string& path, SourceState& out, int folder = -1);

// The files that load_json reads, in its order: event files, then the
// counter file.
bool sources_of(const std::string& folder, std::vector<std::string>& paths);

// Whether the folder's files are still the ones the image was made from.
bool sources_current(const Span<ImageSource>& sources, const Span<char>& names, const std::string& folder);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_IMAGE_SOURCES_H
