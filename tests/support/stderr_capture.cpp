/*
 * Points descriptor 2 at a file by keeping a duplicate of the old descriptor, and reads that file
 * back while writing goes on. Constructor and destructor both flush the C stream before they
 * switch, so buffered text ends up on the side where it was written. text() flushes and then reads
 * through unflushed_text(), which leaves the C stream's buffer alone.
 */
#include "stderr_capture.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <stdexcept>

namespace {

std::FILE* open_capture_file(const std::string& path) {
#if defined(_WIN32)
    return _wfopen(std::filesystem::u8path(path).wstring().c_str(), L"w+b");
#else
    return std::fopen(path.c_str(), "w+b");
#endif
}

#if defined(_WIN32)
// Windows has no pread. The capture file's offset is the one the standard
// error stream writes at, and reading to the end leaves it where it was.
long read_from_start(int fd, char* buffer, size_t size) {
    if (_lseeki64(fd, 0, SEEK_SET) != 0) {
        return -1;
    }
    return _read(fd, buffer, static_cast<unsigned int>(size));
}
#else
long read_from_start(int fd, char* buffer, size_t size) { return pread(fd, buffer, size, 0); }
#endif

}  // namespace

StderrCapture::StderrCapture()
    : folder_("orzu_stderr_"), file_(open_capture_file(folder_.file("stderr"))), saved_fd_(-1) {
    if (file_ == nullptr) {
        throw std::runtime_error("cannot open the standard-error capture file");
    }
    std::fflush(stderr);
    saved_fd_ = dup(2);
    if (saved_fd_ < 0 || dup2(fileno(file_), 2) < 0) {
        // The destructor does not run when a constructor throws, so what is open by now is closed
        // by hand; folder_ is complete and removes itself.
        if (saved_fd_ >= 0) {
            close(saved_fd_);
        }
        std::fclose(file_);
        throw std::runtime_error("cannot redirect the standard error stream");
    }
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    dup2(saved_fd_, 2);
    close(saved_fd_);
    // Closed before folder_ goes, whose destructor runs after this body and deletes the file.
    std::fclose(file_);
}

std::string StderrCapture::text() {
    std::fflush(stderr);
    return unflushed_text();
}

std::string StderrCapture::unflushed_text() const {
    struct stat st {};
    fstat(fileno(file_), &st);
    std::string out(static_cast<size_t>(st.st_size), '\0');
    const long n = read_from_start(fileno(file_), out.data(), out.size());
    // A failed read gives an empty string, a short one just the bytes that arrived.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}
