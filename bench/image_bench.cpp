// The cost of taking the skylakex catalogue image, thawed and checked as
// load_catalogue does: read whole into memory (the plug-ins' way, which a
// rewrite of the file cannot disturb) against a private mapping of the file
// (which a truncation turns into SIGBUS and an overwrite into other
// answers). Each iteration gets the file anew; it is in the page cache.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "image/image.h"
#include "model/catalogue.h"

namespace {

using namespace orzu::evdb;

const std::string kFolder = std::string(ORZU_BENCH_CATALOGUE_DIR) + "/skylakex";
const std::string kImage = kFolder + "/" + kImageName;

std::shared_ptr<const void> mapped(size_t& bytes) {
    const int fd = ::open(kImage.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return nullptr;
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        return nullptr;
    }
    bytes = size;
    return std::shared_ptr<const void>(view, [size](const void* v) { ::munmap(const_cast<void*>(v), size); });
}

void thaw_each_time(benchmark::State& state, std::shared_ptr<const void> (*take)(size_t&)) {
    size_t bytes = 0;
    for (auto _ : state) {
        auto image = take(bytes);
        std::string messages;
        std::string problem;
        auto c = image != nullptr ? thaw(std::move(image), bytes, kFolder, messages, problem) : nullptr;
        if (c == nullptr) {
            state.SkipWithError(("the image cannot be used: " + problem).c_str());
            break;
        }
        benchmark::DoNotOptimize(c.get());
    }
    state.counters["image_bytes"] = static_cast<double>(bytes);
}

std::shared_ptr<const void> read(size_t& bytes) {
    std::string problem;
    return read_image(kImage, bytes, problem);
}

void BM_ImageMapped(benchmark::State& state) {
    thaw_each_time(state, mapped);
    state.SetLabel("private mapping (skylakex)");
}
BENCHMARK(BM_ImageMapped)->Unit(benchmark::kMicrosecond);

// The heap keeps the freed buffer from one iteration to the next, as a
// process that loads several catalogues may.
void BM_ImageRead(benchmark::State& state) {
    thaw_each_time(state, read);
    state.SetLabel("read into memory, heap reused (skylakex)");
}
BENCHMARK(BM_ImageRead)->Unit(benchmark::kMicrosecond);

// Fresh pages for every buffer, as in a process's first load: a fixed
// mapping threshold keeps the allocator from holding a freed large buffer.
// It stays set for the process, so this runs last.
void BM_ImageReadFreshPages(benchmark::State& state) {
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    thaw_each_time(state, read);
    state.SetLabel("read into memory, fresh pages (skylakex)");
}
BENCHMARK(BM_ImageReadFreshPages)->Unit(benchmark::kMicrosecond);

}  // namespace
