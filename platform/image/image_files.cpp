#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>

#include "file_path.h"
#include "image/image.h"
#include "image/image_sources.h"
#include "reader/regular_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orzu::evdb {

namespace {

namespace fs = std::filesystem;

uint64_t rotate(uint64_t v, int bits) { return v << bits | v >> (64 - bits); }

using ImageFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The image file open, a regular file within the image limit, and its
// size; null with `problem` set where it is not.
ImageFile open_image(const std::string& path, size_t& size, std::string& problem) {
    OpenedFile opened = open_regular_file(path, kImageFileLimit);
    if (opened.file == nullptr) {
        problem = opened.problem;
        return ImageFile(nullptr, std::fclose);
    }
    size = static_cast<size_t>(opened.size);
    return ImageFile(opened.file, std::fclose);
}

}  // namespace

uint64_t image_checksum(const void* data, size_t bytes) {
    constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87u;
    constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t lane[4] = {kPrime1, kPrime2, ~kPrime1, ~kPrime2};
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t word;
            std::memcpy(&word, p + i + 8 * k, 8);
            lane[k] = rotate(lane[k] + word * kPrime2, 31) * kPrime1;
        }
    }
    uint64_t h = bytes * kPrime1;
    for (int k = 0; k < 4; ++k) {
        h = rotate(h ^ lane[k], 27) * kPrime2 + kPrime1;
    }
    for (; i < bytes; ++i) {
        h = rotate(h ^ (p[i] * kPrime1), 11) * kPrime2;
    }
    h ^= h >> 33;
    h *= kPrime2;
    return h ^ (h >> 29);
}

std::shared_ptr<const void> read_image(const std::string& path, size_t& bytes, std::string& problem) {
    bytes = 0;
    size_t size = 0;
    const ImageFile file = open_image(path, size, problem);
    if (file == nullptr) {
        return nullptr;
    }
    // One read of the size that open found; a file that is shorter or
    // longer than that by now is being written, and its checksums would
    // not hold anyway. `new` aligns the records as the format needs.
    std::shared_ptr<char> buffer(new (std::nothrow) char[size + 1], std::default_delete<char[]>());
    if (buffer == nullptr) {
        problem = "too large for the memory left";
        return nullptr;
    }
    const size_t got = std::fread(buffer.get(), 1, size + 1, file.get());
    if (std::ferror(file.get()) != 0) {
        problem = std::string("read error: ") + std::strerror(errno);
        return nullptr;
    }
    if (got != size) {
        problem = "its size changed while it was read";
        return nullptr;
    }
    bytes = size;
    return buffer;
}

std::shared_ptr<const void> map_image(const std::string& path, size_t& bytes, std::string& problem) {
#if defined(_WIN32)
    return read_image(path, bytes, problem);
#else
    bytes = 0;
    size_t size = 0;
    const ImageFile file = open_image(path, size, problem);
    if (file == nullptr) {
        return nullptr;
    }
    if (size == 0) {
        return read_image(path, bytes, problem);  // nothing to map; the reader calls it empty
    }
    // The mapping outlives the descriptor; only the pages that answers touch
    // are read.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, ::fileno(file.get()), 0);
    if (mapped == MAP_FAILED) {
        problem = std::string("cannot be mapped: ") + std::strerror(errno);
        return nullptr;
    }
    try {
        std::shared_ptr<const void> kept(mapped, [size](const void* at) { ::munmap(const_cast<void*>(at), size); });
        bytes = size;
        return kept;
    } catch (...) {
        ::munmap(mapped, size);
        throw;
    }
#endif
}

bool write_image(const std::string& path, const std::string& bytes, std::string& problem) {
    const fs::path target = native_path(path);
    fs::path partial = target;
    partial += ".partial";
    std::error_code ec;
    // A partial file left by an earlier run may be linked elsewhere:
    // writing starts on a file of its own.
    fs::remove(partial, ec);
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            problem = "cannot write " + utf8_path(partial);
            fs::remove(partial, ec);
            return false;
        }
    }
#if defined(_WIN32)
    const bool renamed = MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool renamed = ::rename(partial.c_str(), target.c_str()) == 0;
#endif
    if (!renamed) {
        problem = "cannot rename " + utf8_path(partial) + " to " + path;
        fs::remove(partial, ec);
        return false;
    }
    return true;
}

bool source_state(const std::string& path, SourceState& out, int folder) {
    const fs::path p = native_path(path);
    out.name = p.filename().u8string();
#if defined(_WIN32)
    (void)folder;
    std::error_code ec;
    out.bytes = fs::file_size(p, ec);
    if (ec) {
        return false;
    }
    const auto time = fs::last_write_time(p, ec);
    out.mtime = static_cast<int64_t>(time.time_since_epoch().count());
    return !ec;
#else
    struct stat st;
    const int rc = folder >= 0 ? ::fstatat(folder, out.name.c_str(), &st, 0) : ::stat(path.c_str(), &st);
    if (rc != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    out.bytes = static_cast<uint64_t>(st.st_size);
    out.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
#endif
}

bool sources_of(const std::string& folder, std::vector<std::string>& paths) {
    EventFiles files;
    std::string error;
    if (!list_event_files(folder, files, error)) {
        return false;
    }
    paths = files.events;
    if (!files.counter.empty()) {
        paths.push_back(files.counter);
    }
    return true;
}

bool sources_current(const Span<ImageSource>& sources, const Span<char>& names, const std::string& folder) {
    std::vector<std::string> paths;
    if (!sources_of(folder, paths) || paths.size() != sources.size()) {
        return false;
    }
#if defined(_WIN32)
    const int descriptor = -1;
#else
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } closer{descriptor};
#endif
    for (size_t i = 0; i < paths.size(); ++i) {
        const ImageSource& recorded = sources[i];
        SourceState state;
        if (!source_state(paths[i], state, descriptor) ||
            state.name != std::string_view(names.data + recorded.name, recorded.name_bytes) ||
            state.bytes != recorded.bytes || state.mtime != recorded.mtime) {
            return false;
        }
    }
    return true;
}

}  // namespace orzu::evdb
