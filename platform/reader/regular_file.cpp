#include "reader/regular_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "file_path.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orzu::evdb {

namespace {

void close_descriptor(int fd) {
#if defined(_WIN32)
    _close(fd);
#else
    ::close(fd);
#endif
}

}  // namespace

bool stamp_of(std::FILE* file, FileStamp& stamp) {
#if defined(_WIN32)
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0) {
        return false;
    }
    stamp.inode = 0;
    stamp.modified_ns = static_cast<int64_t>(st.st_mtime) * 1000000000;
    stamp.changed_ns = static_cast<int64_t>(st.st_ctime) * 1000000000;
#else
    struct stat st;
    if (::fstat(::fileno(file), &st) != 0) {
        return false;
    }
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#endif
    stamp.size = static_cast<uint64_t>(st.st_size);
    return true;
}

OpenedFile open_regular_file(const std::string& path, uint64_t limit) {
    OpenedFile out;
#if defined(_WIN32)
    // A folder cannot be opened at all there: it is told apart first.
    const std::wstring wide = orzu::native_path(path).native();
    struct _stat64 st;
    if (_wstat64(wide.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG) {
        out.problem = "not a regular file";
        return out;
    }
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
    const bool stated = fd >= 0 && _fstat64(fd, &st) == 0;
    const bool regular = stated && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. It has no effect on reads of a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    const bool stated = fd >= 0 && ::fstat(fd, &st) == 0;
    const bool regular = stated && S_ISREG(st.st_mode);
#endif
    // Out of memory is no property of the file: it throws, so that the
    // load fails whole and is made again, rather than leaving the file out.
    if (fd < 0 && errno == ENOMEM) {
        throw std::bad_alloc();
    }
    if (fd < 0 || !stated) {
        out.problem = std::string("cannot be opened: ") + std::strerror(errno);
    } else if (!regular) {
        out.problem = "not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
        out.problem = "larger than " + std::to_string(limit) + " bytes";
    } else {
#if defined(_WIN32)
        out.file = _fdopen(fd, "rb");
#else
        out.file = ::fdopen(fd, "rb");
#endif
        if (out.file == nullptr && errno == ENOMEM) {
            close_descriptor(fd);
            throw std::bad_alloc();
        }
        if (out.file == nullptr) {
            out.problem = std::string("cannot be opened: ") + std::strerror(errno);
        } else if (!stamp_of(out.file, out.stamp)) {
            out.problem = std::string("cannot be opened: ") + std::strerror(errno);
            std::fclose(out.file);
            out.file = nullptr;
            return out;
        } else {
            out.size = static_cast<uint64_t>(st.st_size);
            return out;
        }
    }
    if (fd >= 0) {
        close_descriptor(fd);
    }
    return out;
}

bool read_regular_file(const std::string& path, uint64_t limit, std::string& text, std::string& problem) {
    OpenedFile opened = open_regular_file(path, limit);
    if (opened.file == nullptr) {
        problem = opened.problem;
        return false;
    }
    text.clear();
    // The size read at open is a hint: the file may change meanwhile, and
    // the bound holds for what is read, not for what was stated.
    text.reserve(static_cast<size_t>(opened.size));
    char buffer[8192];
    bool failed = false;
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, opened.file)) > 0;) {
        if (text.size() + n > limit) {
            problem = "larger than " + std::to_string(limit) + " bytes";
            failed = true;
            break;
        }
        text.append(buffer, n);
    }
    if (!failed && std::ferror(opened.file) != 0) {
        if (errno == ENOMEM) {
            std::fclose(opened.file);
            throw std::bad_alloc();
        }
        problem = std::string("read error: ") + std::strerror(errno);
        failed = true;
    }
    std::fclose(opened.file);
    return !failed;
}

}  // namespace orzu::evdb
