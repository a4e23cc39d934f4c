/*
 * Feeds text to a reader through one growing buffer, filled either from an open file or from a
 * view of memory; a null file_ selects the view. hold() or open() picks the source and restart()
 * empties the window, after which more() slides it forward, or read_whole_within() and read_all()
 * take the text in one go. File reads pass through count_read(), which enforces the bound.
 * Refilling may move or reallocate the buffer, so pointers and views into it must be taken again
 * afterwards.
 */
#include "reader/text_window.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "reader/regular_file.h"

namespace orzu::evdb {

void TextWindow::hold(std::string_view text) {
    close();
    // Only the view is kept, so the caller's memory must stay valid while the window is still
    // reading from it.
    text_ = text;
    restart();
}

bool TextWindow::open(const std::string& path, uint64_t limit) {
    close();
    text_ = {};
    OpenedFile opened = open_regular_file(path, limit);
    if (opened.file == nullptr) {
        fail(opened.problem);
        return false;
    }
    file_ = opened.file;
    stamp_ = opened.stamp;
    limit_ = limit;
    return restart();
}

void TextWindow::close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool TextWindow::restart() {
    size_ = 0;
    offset_ = 0;
    failed_ = false;
    problem_.clear();
    if (file_ != nullptr && std::fseek(file_, 0, SEEK_SET) != 0) {
        fail(std::string("read error: ") + std::strerror(errno));
    }
    return !failed_;
}

bool TextWindow::more(size_t keep, size_t max_kept) {
    const size_t kept = size_ - keep;
    if (kept > max_kept) {
        fail("a value longer than " + std::to_string(max_kept) + " bytes");
        return false;
    }
    // The two ranges may overlap, hence memmove; with keep at 0 the bytes are already in place.
    if (kept != 0 && keep != 0) {
        std::memmove(buffer_.data(), buffer_.data() + keep, kept);
    }
    size_ = kept;
    // With 3 MiB kept, another 3 MiB is asked for, so the window doubles and a long value is not
    // moved again for every block.
    size_t want = std::max(kBlock, kept);
    if (file_ == nullptr) {
        want = std::min(want, text_.size() - offset_);
    }
    if (buffer_.size() < kept + want + kTextPadding) {
        buffer_.resize(kept + want + kTextPadding);
    }
    size_t got = 0;
    if (file_ != nullptr) {
        if (!failed_) {
            got = std::fread(buffer_.data() + kept, 1, want, file_);
            got = count_read(got) ? got : 0;
        }
    } else {
        got = want;
        if (got != 0) {
            std::memcpy(buffer_.data() + kept, text_.data() + offset_, got);
        }
        offset_ += got;
    }
    size_ += got;
    // Written after every fill, since the buffer may still hold older bytes past the new end.
    std::memset(buffer_.data() + size_, 0, kTextPadding);
    return got != 0;
}

bool TextWindow::read_whole_within(size_t limit) {
    const size_t total = file_ != nullptr ? file_size() : text_.size() - offset_;
    if (total > limit || failed_) {
        return false;
    }
    // One read of the known size. A file that has grown since its size was
    // taken is read as a long one, from its start.
    if (buffer_.size() < total + kTextPadding) {
        buffer_.resize(total + kTextPadding);
    }
    size_ = 0;
    if (file_ != nullptr) {
        size_ = std::fread(buffer_.data(), 1, total, file_);
        if (!count_read(size_)) {
            size_ = 0;
            return false;
        }
        // One byte beyond the expected total shows that the file has grown.
        if (std::fgetc(file_) != EOF || std::ferror(file_) != 0) {
            restart();
            return false;
        }
    } else if (total != 0) {
        std::memcpy(buffer_.data(), text_.data() + offset_, total);
        offset_ += total;
        size_ = total;
    }
    std::memset(buffer_.data() + size_, 0, kTextPadding);
    return true;
}

bool TextWindow::read_all() {
    while (more(0)) {
    }
    // more() returns false both at the end and on failure; failed_ tells them apart.
    return !failed_;
}

bool TextWindow::changed() const {
    FileStamp now;
    return file_ != nullptr && (!stamp_of(file_, now) || now != stamp_);
}

// The open file's size in bytes, from its start; SIZE_MAX when unknown.
size_t TextWindow::file_size() {
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        return SIZE_MAX;
    }
    const long end = std::ftell(file_);
    if (std::fseek(file_, 0, SEEK_SET) != 0) {
        fail(std::string("read error: ") + std::strerror(errno));
    }
    return end < 0 ? SIZE_MAX : static_cast<size_t>(end);
}

bool TextWindow::count_read(size_t got) {
    if (std::ferror(file_) != 0) {
        fail(std::string("read error: ") + std::strerror(errno));
        return false;
    }
    offset_ += got;
    // Exactly limit_ bytes still pass: with a limit of 10, a total of 10 is accepted and 11 fails.
    if (offset_ > limit_) {
        fail("larger than " + std::to_string(limit_) + " bytes");
        return false;
    }
    return true;
}

void TextWindow::fail(std::string problem) {
    failed_ = true;
    problem_ = std::move(problem);
}

}  // namespace orzu::evdb
