// Files that the platform reads from outside: event files, counter.json,
// mapfile.csv and catalogue images. Each is opened without blocking (a FIFO
// in its place must not stall the caller), must be a regular file and must
// stay within a size bound of its kind; a failure says which of these it
// was, so that a read error is never reported as a format problem.
#ifndef ORZU_PLATFORM_REGULAR_FILE_H
#define ORZU_PLATFORM_REGULAR_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orzu::evdb {

// Size bounds, well above what the kernel's files need (the largest event
// file is under 1 MB, mapfile.csv and counter.json a few KB).
constexpr uint64_t kEventFileLimit = uint64_t{4} << 30;
constexpr uint64_t kSmallFileLimit = uint64_t{1} << 20;

// What tells one state of a file from another: a file rewritten in place
// has another modification or change time even where its size is the same.
struct FileStamp {
    uint64_t size = 0;
    uint64_t inode = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    bool operator==(const FileStamp& o) const {
        return size == o.size && inode == o.inode && modified_ns == o.modified_ns && changed_ns == o.changed_ns;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// The stamp of an open file; false when it cannot be taken.
bool stamp_of(std::FILE* file, FileStamp& stamp);

// An open regular file. `problem` is empty on success, else the reason, to
// follow "PATH: " in a message ("not a regular file", "larger than ...",
// "cannot be opened: ...").
struct OpenedFile {
    std::FILE* file = nullptr;  // owned by the caller once opened
    uint64_t size = 0;
    FileStamp stamp;  // as opened
    std::string problem;
};

// Opens a UTF-8 path for reading in binary mode if it is a regular file of
// at most `limit` bytes.
OpenedFile open_regular_file(const std::string& path, uint64_t limit);

// Reads a whole regular file of at most `limit` bytes into `text`; false
// with `problem` set otherwise (also "read error: ..." when a read fails).
bool read_regular_file(const std::string& path, uint64_t limit, std::string& text, std::string& problem);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_REGULAR_FILE_H
