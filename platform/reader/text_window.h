// The text of an event file as the JSON readers take it: read a block at a
// time from a regular file within a size bound, or held in memory.
#ifndef ORZU_PLATFORM_TEXT_WINDOW_H
#define ORZU_PLATFORM_TEXT_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "reader/regular_file.h"

namespace orzu::evdb {

// The readable bytes past a text's end that a JSON reader may touch
// (simdjson reads up to its SIMDJSON_PADDING, 64, past the end).
constexpr size_t kTextPadding = 64;

// The window holds the bytes from the value being read on, and
// kTextPadding zero bytes past them, so that a big file is never held
// whole.
class TextWindow {
public:
    TextWindow() = default;
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;
    ~TextWindow() { close(); }

    // The text of a file that is already in memory.
    void hold(std::string_view text);
    // A file's text, if it is a regular file of at most `limit` bytes;
    // false, with problem() set, otherwise. Reading stops at `limit` bytes
    // too, should the file grow.
    bool open(const std::string& path, uint64_t limit);
    void close();
    // Back to the beginning of the text, the window empty.
    bool restart();

    const char* data() const { return buffer_.data(); }
    size_t size() const { return size_; }
    std::string_view text(size_t from) const { return std::string_view(buffer_.data() + from, size_ - from); }
    bool failed() const { return failed_; }
    // Why the file could not be opened or read on, to follow "PATH: ".
    const std::string& problem() const { return problem_; }

    // Drops the bytes before `keep` and reads on after the others: at least
    // as many bytes as are kept, so that a long value is read in linear
    // time. False when nothing more could be read, and, failed, when more
    // than `max_kept` bytes would have to be kept.
    bool more(size_t keep, size_t max_kept = SIZE_MAX);
    // Reads the text whole when it has at most `limit` bytes: true when the
    // window then holds all of it; otherwise back at the beginning.
    bool read_whole_within(size_t limit);
    // Reads the rest of the text into the window; false on a read error.
    bool read_all();
    // Whether the file is no longer as it was opened (or cannot be told),
    // so that what was read of it may be a mix of two versions.
    bool changed() const;

private:
    size_t file_size();
    // Takes `got` bytes just read from the file into account; false, the
    // window failed, past the bound or on a read error.
    bool count_read(size_t got);
    void fail(std::string problem);

    static constexpr size_t kBlock = size_t{1} << 20;
    std::vector<char> buffer_;
    size_t size_ = 0;
    std::string_view text_;  // when not read from a file
    size_t offset_ = 0;      // of text_, or the bytes read from the file since its start
    std::FILE* file_ = nullptr;
    FileStamp stamp_;  // the file's as opened
    uint64_t limit_ = 0;
    bool failed_ = false;
    std::string problem_;
};

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_TEXT_WINDOW_H
