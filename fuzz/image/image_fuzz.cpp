// Feeds mutated catalogue images to thaw(). The harness repairs the
// checksums of the sections and of the header, and thaws against a folder
// of its own whose file has the name, size and modification time that the
// seeds record, so that mutations get past those checks to the structural
// ones. A catalogue that thaws is then read everywhere: every event, its
// texts and tags, the members and the lookups by name, each of which either
// answers from records that hold or throws DamagedRecord.
//
// ORZU_IMAGE_FUZZ_SEED=FILE writes the image of the harness's folder to
// FILE and exits: that is how the seeds of fuzz/image/corpus are made.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "image/image.h"
#include "model/catalogue.h"

namespace {

using namespace orzu::evdb;
namespace fs = std::filesystem;

// A few core events of each kind the reader knows: plain, with modifiers'
// fields, precise, off-core and fixed, and an uncore one.
constexpr const char kCoreFile[] = R"([
  {"EventName": "INST_RETIRED.ANY", "EventCode": "0x00", "UMask": "0x01", "Counter": "Fixed counter 0",
   "SampleAfterValue": "2000003", "BriefDescription": "Instructions retired"},
  {"EventName": "CYCLES.ANY", "EventCode": "0x3C", "UMask": "0x00", "Counter": "0,1,2,3",
   "SampleAfterValue": "2000003", "BriefDescription": "Core cycles", "PublicDescription": "Cycles while not halted."},
  {"EventName": "LOADS.RETIRED", "EventCode": "0xD0", "UMask": "0x81", "CounterMask": "1", "Invert": "1",
   "EdgeDetect": "1", "PEBS": "1", "Counter": "0,1,2,3", "SampleAfterValue": "100003"},
  {"EventName": "OCR.DEMAND_DATA_RD.ANY_RESPONSE", "EventCode": "0xB7, 0xBB", "UMask": "0x01",
   "MSRIndex": "0x1a6,0x1a7", "MSRValue": "0x10001", "Offcore": "1", "Counter": "0,1,2,3",
   "SampleAfterValue": "100003", "Experimental": "1"}
])";
constexpr const char kUncoreFile[] = R"([
  {"EventName": "UNC_CHA_CLOCKTICKS", "EventCode": "0x00", "UMask": "0x00", "Unit": "CHA", "Counter": "0,1,2,3",
   "BriefDescription": "Clockticks of the CHA"}
])";

// Fixed, so that the seeds' records of the files match the harness's files
// wherever it runs.
constexpr std::chrono::seconds kModified{1700000000};

std::string g_folder;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool write_file(const fs::path& path, const char* text) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const size_t n = std::strlen(text);
    const bool written = std::fwrite(text, 1, n, f) == n;
    if (std::fclose(f) != 0 || !written) {
        return false;
    }
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type(kModified), ec);
    return !ec;
}

void remove_folder() {
    std::error_code ec;
    fs::remove_all(fs::u8path(g_folder).parent_path(), ec);
}

// The processor folder's name chooses the units' formats.
std::string make_folder() {
    std::error_code ec;
    const fs::path root = fs::temp_directory_path(ec) / ("orzu-image-fuzz-" + std::to_string(::getpid()));
    const fs::path folder = root / "skylakex";
    fs::create_directories(folder, ec);
    require(!ec && write_file(folder / "skylakex-core.json", kCoreFile) &&
            write_file(folder / "skylakex-uncore-cache.json", kUncoreFile));
    return folder.u8string();
}

// The checksums that the bytes should have, so that a mutation is judged
// by what it does to the records rather than stopped at the checksums.
void repair(char* image, size_t size) {
    constexpr size_t kTable = sizeof(ImageHeader);
    constexpr size_t kFirstSection = kTable + kSectionCount * sizeof(ImageSection);
    if (size < kFirstSection) {
        return;
    }
    for (size_t s = 0; s < kSectionCount; ++s) {
        ImageSection t;
        std::memcpy(&t, image + kTable + s * sizeof t, sizeof t);
        if (t.offset <= size && t.bytes <= size - t.offset) {
            t.checksum = image_checksum(image + t.offset, t.bytes);
            std::memcpy(image + kTable + s * sizeof t, &t, sizeof t);
        }
    }
    const uint64_t bytes = size;
    std::memcpy(image + offsetof(ImageHeader, image_bytes), &bytes, sizeof bytes);
    const uint64_t zero = 0;
    std::memcpy(image + offsetof(ImageHeader, checksum), &zero, sizeof zero);
    const uint64_t checksum = image_checksum(image, kFirstSection);
    std::memcpy(image + offsetof(ImageHeader, checksum), &checksum, sizeof checksum);
}

// Reads every byte of a text, so that one not ended inside its section shows.
size_t length(const char* text) { return std::strlen(text); }

// One event as every question reads it. A record that does not hold
// throws DamagedRecord before any of it is read.
size_t walk_event(const Catalogue& c, uint32_t i) {
    const Event& e = c.event(i);
    size_t total = length(c.name(e)) + length(c.listed_name(e)) + length(c.text(e.brief)) +
                   length(c.text(e.description)) + length(c.text(e.help));
    const Unit& unit = c.unit_of(e);
    total += unit.name.size() + unit.pmu.size();
    for (uint32_t t = e.first_tag; t < e.first_tag + uint32_t{e.tag_count}; ++t) {
        const Tag& tag = c.view().tags[t];
        total += c.keys().at(tag.key).size() + length(c.text(tag.value));
        require(c.tag(e, c.keys()[tag.key]) != nullptr);
    }
    // What the reader keeps, an image serves too: an event that can be
    // served, with help that fits.
    require(check_event(e) == nullptr);
    require(fits_help(c.text(e.help)));
    c.find(static_cast<Role>(e.role), c.name(e));
    c.find(static_cast<Role>(e.role), c.listed_name(e));
    c.find_in_unit(static_cast<Role>(e.role), e.unit, c.name(e));
    return total;
}

size_t walk_role(const Catalogue& c, Role role) {
    for (uint32_t index : c.members(role)) {
        require(index < c.size() && c.event(index).role == role);
    }
    c.find(role, "INST_RETIRED.ANY");
    c.find(role, "cpu/cycles.any");
    c.find(role, "NO_SUCH_EVENT");
    return c.counts(role).general;
}

// Every question, each on its own: one that meets a damaged record gets
// DamagedRecord, and the others are still asked.
template <typename Question>
size_t asked(Question question) {
    try {
        return question();
    } catch (const DamagedRecord&) {
        return 0;
    }
}

void walk(const Catalogue& c) {
    size_t total = 0;
    for (uint32_t i = 0; i < c.size(); ++i) {
        total += asked([&] { return walk_event(c, i); });
    }
    for (int r = 0; r < kRoleCount; ++r) {
        total += asked([&] { return walk_role(c, static_cast<Role>(r)); });
    }
    require(total != SIZE_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = make_folder();
    std::atexit(remove_folder);
    if (const char* seed = std::getenv("ORZU_IMAGE_FUZZ_SEED")) {
        std::string errors;
        const auto c = load_json(g_folder, errors);
        require(c != nullptr);
        const std::string image = freeze(*c, g_folder, errors);
        std::FILE* f = std::fopen(seed, "wb");
        require(f != nullptr && std::fwrite(image.data(), 1, image.size(), f) == image.size());
        std::fclose(f);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that a read past its end shows.
    std::shared_ptr<char> bytes(static_cast<char*>(std::malloc(size == 0 ? 1 : size)), std::free);
    require(bytes != nullptr);
    if (size != 0) {
        std::memcpy(bytes.get(), data, size);
    }
    repair(bytes.get(), size);
    std::string messages;
    std::string problem;
    const auto c = thaw(bytes, size, g_folder, messages, problem);
    if (c == nullptr) {
        require(!problem.empty());
        return 0;
    }
    require(problem.empty());
    walk(*c);
    return 0;
}
