#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

#include "file_path.h"
#include "image/image.h"
#include "image/image_sources.h"
#include "reader/regular_file.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ORZU_CHECKSUM_X86 1
#include <immintrin.h>
#else
#define ORZU_CHECKSUM_X86 0
#endif

// AVX2 where the C library says what the processor has: asking the
// processor itself (cpuid) costs microseconds a question in a virtual
// machine, more than the vectors save on a first answer.
#if ORZU_CHECKSUM_X86 && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#define ORZU_CHECKSUM_AVX2 1
#if defined(__clang__)
// The header declares its tests with C's _Bool, which clang's C++ lacks.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#else
#define ORZU_CHECKSUM_AVX2 0
#endif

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

// The checksum's keys: stripe s of a block keys its lane k with word s + k,
// so that equal words in other places add other amounts; the last eight
// start the lanes and key their scramble after each block.
constexpr size_t kLanes = 8;
constexpr size_t kStripeBytes = kLanes * 8;
constexpr size_t kBlockStripes = 16;
constexpr size_t kBlockBytes = kStripeBytes * kBlockStripes;
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr uint32_t kScramblePrime = 0x9E3779B1u;

struct ChecksumKeys {
    uint64_t word[kBlockStripes - 1 + kLanes + kLanes];
};

constexpr ChecksumKeys checksum_keys() {
    ChecksumKeys keys{};
    uint64_t state = kPrime1;
    for (uint64_t& key : keys.word) {
        // splitmix64's steps: well-spread keys from one seed.
        state += 0x9E3779B97F4A7C15u;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        key = z ^ (z >> 31);
    }
    return keys;
}

constexpr ChecksumKeys kKeys = checksum_keys();
constexpr const uint64_t* kScrambleKeys = kKeys.word + kBlockStripes - 1 + kLanes;

uint64_t load_word(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// Adds a block's stripes to the lanes and scrambles them. Each word adds
// itself to the neighbouring lane, so that every change of a word changes
// the sums, and its product of halves, keyed by its place in the block, to
// its own lane; the scramble after each block makes the order of blocks
// count. The vector versions below compute the very same.
void checksum_blocks_scalar(uint64_t* lane, const unsigned char* p, size_t blocks) {
    for (size_t b = 0; b < blocks; ++b, p += kBlockBytes) {
        for (size_t s = 0; s < kBlockStripes; ++s) {
            for (size_t k = 0; k < kLanes; ++k) {
                const uint64_t word = load_word(p + s * kStripeBytes + 8 * k);
                const uint64_t keyed = word ^ kKeys.word[s + k];
                lane[k ^ 1] += word;
                lane[k] += (keyed & 0xFFFFFFFFu) * (keyed >> 32);
            }
        }
        for (size_t k = 0; k < kLanes; ++k) {
            lane[k] = (lane[k] ^ (lane[k] >> 47) ^ kScrambleKeys[k]) * kScramblePrime;
        }
    }
}

#if ORZU_CHECKSUM_X86
// The same as the scalar loop, two lanes to a vector: SSE2 is in every
// x86-64 processor.
__attribute__((target("sse2"))) void checksum_blocks_sse2(uint64_t* lane, const unsigned char* p, size_t blocks) {
    constexpr size_t kVectors = kLanes / 2;
    __m128i acc[kVectors];
    for (size_t v = 0; v < kVectors; ++v) {
        acc[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane + 2 * v));
    }
    const __m128i prime = _mm_set1_epi32(static_cast<int>(kScramblePrime));
    for (size_t b = 0; b < blocks; ++b, p += kBlockBytes) {
        for (size_t s = 0; s < kBlockStripes; ++s) {
            for (size_t v = 0; v < kVectors; ++v) {
                const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s * kStripeBytes + 16 * v));
                const __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeys.word + s + 2 * v));
                const __m128i keyed = _mm_xor_si128(word, key);
                const __m128i product = _mm_mul_epu32(keyed, _mm_srli_epi64(keyed, 32));
                const __m128i swapped = _mm_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2));
                acc[v] = _mm_add_epi64(acc[v], _mm_add_epi64(swapped, product));
            }
        }
        for (size_t v = 0; v < kVectors; ++v) {
            const __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kScrambleKeys + 2 * v));
            const __m128i mixed = _mm_xor_si128(_mm_xor_si128(acc[v], _mm_srli_epi64(acc[v], 47)), key);
            const __m128i low = _mm_mul_epu32(mixed, prime);
            const __m128i high = _mm_mul_epu32(_mm_srli_epi64(mixed, 32), prime);
            acc[v] = _mm_add_epi64(low, _mm_slli_epi64(high, 32));
        }
    }
    for (size_t v = 0; v < kVectors; ++v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lane + 2 * v), acc[v]);
    }
}

#endif

#if ORZU_CHECKSUM_AVX2
__attribute__((target("avx2"))) void checksum_blocks_avx2(uint64_t* lane, const unsigned char* p, size_t blocks) {
    __m256i acc[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane + 4))};
    const __m256i prime = _mm256_set1_epi32(static_cast<int>(kScramblePrime));
    for (size_t b = 0; b < blocks; ++b, p += kBlockBytes) {
        for (size_t s = 0; s < kBlockStripes; ++s) {
            for (int h = 0; h < 2; ++h) {
                const __m256i word =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + s * kStripeBytes + 32 * h));
                const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeys.word + s + 4 * h));
                const __m256i keyed = _mm256_xor_si256(word, key);
                const __m256i product = _mm256_mul_epu32(keyed, _mm256_srli_epi64(keyed, 32));
                const __m256i swapped = _mm256_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2));
                acc[h] = _mm256_add_epi64(acc[h], _mm256_add_epi64(swapped, product));
            }
        }
        for (int h = 0; h < 2; ++h) {
            const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kScrambleKeys + 4 * h));
            const __m256i mixed = _mm256_xor_si256(_mm256_xor_si256(acc[h], _mm256_srli_epi64(acc[h], 47)), key);
            const __m256i low = _mm256_mul_epu32(mixed, prime);
            const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(mixed, 32), prime);
            acc[h] = _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
        }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lane), acc[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lane + 4), acc[1]);
}

bool has_avx2() { return CPU_FEATURE_ACTIVE(AVX2); }
#endif

bool always() { return true; }

// The fastest first; the last serves every processor.
constexpr ImageChecksumWay kChecksumWays[] = {
#if ORZU_CHECKSUM_AVX2
    {"avx2", has_avx2, checksum_blocks_avx2},
#endif
#if ORZU_CHECKSUM_X86
    {"sse2", always, checksum_blocks_sse2},
#endif
    {"scalar", always, checksum_blocks_scalar},
};

// The first way that this processor can take, chosen once.
const ImageChecksumWay& chosen_way() {
    static const ImageChecksumWay& way = []() -> const ImageChecksumWay& {
        for (const ImageChecksumWay& w : kChecksumWays) {
            if (w.usable()) {
                return w;
            }
        }
        return kChecksumWays[std::size(kChecksumWays) - 1];
    }();
    return way;
}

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

Span<const ImageChecksumWay> image_checksum_ways() {
    return Span<const ImageChecksumWay>(kChecksumWays, std::size(kChecksumWays));
}

uint64_t image_checksum(const void* data, size_t bytes) { return image_checksum(data, bytes, chosen_way()); }

uint64_t image_checksum(const void* data, size_t bytes, const ImageChecksumWay& way) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t lane[kLanes];
    std::memcpy(lane, kScrambleKeys, sizeof lane);
    const size_t blocks = bytes / kBlockBytes;
    way.blocks(lane, p, blocks);
    // The length, the lanes and the words and bytes after the last block
    // each go through a step that is one-to-one in what it takes, so that
    // a change confined to one word always changes the result.
    uint64_t h = bytes * kPrime1;
    for (const uint64_t value : lane) {
        h = rotate(h ^ value, 27) * kPrime2 + kPrime1;
    }
    size_t i = blocks * kBlockBytes;
    for (; i + 8 <= bytes; i += 8) {
        h = rotate(h ^ load_word(p + i) * kPrime2, 31) * kPrime1;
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
