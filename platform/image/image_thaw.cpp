/*
 * Reads catalogue images back and decides whether a folder is served from its image or from its
 * event files. Thawer checks the header and the sections, thaw builds a catalogue whose records
 * are views into the image's bytes, and take_image also compares the register layouts. Where that
 * yields nothing, load_catalogue and FolderCatalogue turn to load_json. FolderCatalogue can serve
 * a mapped image before its sources are compared; check_currency or give_way may later replace it
 * with the files, under a mutex, and publish the new catalogue through an atomic pointer.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "evdb_message.h"
#include "file_path.h"
#include "image/image.h"
#include "image/image_sources.h"
#include "model/layouts.h"

namespace orzu::evdb {

// The records lie in the file as in memory: their layout is the format.
#define ORZU_IMAGE_LAYOUT(record, ...) \
    static_assert(__VA_ARGS__,         \
                  "layout of " #record ": the image holds it as in memory; change kImageVersion (image.h) with it")
// Trivially copyable, because freeze writes the records as raw bytes and thaw views them in place;
// standard layout, because offsetof is sure to work only there.
ORZU_IMAGE_LAYOUT(Event, (std::is_trivially_copyable_v<Event> && std::is_standard_layout_v<Event>));
ORZU_IMAGE_LAYOUT(Event, sizeof(Event) == 88);
ORZU_IMAGE_LAYOUT(Event, offsetof(Event, name) == 0 && offsetof(Event, listed) == 4 && offsetof(Event, brief) == 8);
ORZU_IMAGE_LAYOUT(Event, offsetof(Event, description) == 12 && offsetof(Event, help) == 16 &&
                             offsetof(Event, first_tag) == 20);
ORZU_IMAGE_LAYOUT(Event,
                  offsetof(Event, tag_count) == 24 && offsetof(Event, code) == 26 && offsetof(Event, flags) == 28);
ORZU_IMAGE_LAYOUT(Event, offsetof(Event, fixed) == 29 && offsetof(Event, role) == 30 && offsetof(Event, unit) == 31);
ORZU_IMAGE_LAYOUT(Event, offsetof(Event, umask) == 32 && offsetof(Event, sample_after) == 40 &&
                             offsetof(Event, msr_index) == 44);
ORZU_IMAGE_LAYOUT(Event,
                  offsetof(Event, counters) == 48 && offsetof(Event, config) == 56 && offsetof(Event, msr_term) == 80);
// `reserved` names the bytes between msr_term at 80 and topic at 84, which would otherwise be
// padding with no set value, written to the image and summed.
ORZU_IMAGE_LAYOUT(Event, offsetof(Event, reserved) == 81 && offsetof(Event, topic) == 84 && sizeof(Event) == 88);
ORZU_IMAGE_LAYOUT(Tag, sizeof(Tag) == 8 && offsetof(Tag, key) == 0 && offsetof(Tag, reserved) == 2 &&
                           offsetof(Tag, value) == 4);
ORZU_IMAGE_LAYOUT(Counts, sizeof(Counts) == 12 && offsetof(Counts, general) == 0 && offsetof(Counts, fixed) == 4 &&
                              offsetof(Counts, units) == 8);
ORZU_IMAGE_LAYOUT(ImageHeader, sizeof(ImageHeader) == 48 + 8 * kRoleCount && offsetof(ImageHeader, magic) == 0 &&
                                   offsetof(ImageHeader, version) == 8);
ORZU_IMAGE_LAYOUT(ImageHeader, offsetof(ImageHeader, header_bytes) == 12 && offsetof(ImageHeader, image_bytes) == 16);
ORZU_IMAGE_LAYOUT(ImageHeader, offsetof(ImageHeader, checksum) == 24 && offsetof(ImageHeader, section_count) == 32);
// The offsets after `members` grow with the number of roles: with three, slots would start at 52
// and the fingerprint at 64, and the header would take 72 bytes. A new role therefore changes the
// format.
ORZU_IMAGE_LAYOUT(ImageHeader, offsetof(ImageHeader, reserved) == 36 && offsetof(ImageHeader, members) == 40 &&
                                   offsetof(ImageHeader, slots) == 40 + 4 * kRoleCount &&
                                   offsetof(ImageHeader, fingerprint) == 40 + 8 * kRoleCount);
ORZU_IMAGE_LAYOUT(ImageSection, sizeof(ImageSection) == 24 && offsetof(ImageSection, offset) == 0 &&
                                    offsetof(ImageSection, bytes) == 8 && offsetof(ImageSection, checksum) == 16);
ORZU_IMAGE_LAYOUT(ImageUnit, sizeof(ImageUnit) == 8 && offsetof(ImageUnit, name) == 0 &&
                                 offsetof(ImageUnit, role) == 4 && offsetof(ImageUnit, reserved) == 5);
ORZU_IMAGE_LAYOUT(ImageSource, sizeof(ImageSource) == 32 && offsetof(ImageSource, name) == 0 &&
                                   offsetof(ImageSource, name_bytes) == 4 && offsetof(ImageSource, bytes) == 8 &&
                                   offsetof(ImageSource, mtime) == 16 && offsetof(ImageSource, checksum) == 24);

#undef ORZU_IMAGE_LAYOUT

namespace {

namespace fs = std::filesystem;

// Reads an image whose bytes nobody vouches for: every offset and count
// is checked against what holds it before it is used.
class Thawer {
public:
    // Only borrows the bytes: the caller must hold them for as long as this object or a span taken
    // from it is in use.
    Thawer(const char* base, size_t size) : base_(base), size_(size) {}

    // Must succeed before the other methods are called, since it fills header_ and table_. The
    // tests build on each other, from the size to the checksum to the table, and the first that
    // fails sets `problem`.
    bool header(std::string& problem) {
        if (size_ == 0) {
            problem = "empty";
            return false;
        }
        // The size comes first, so that the comparison does not read past the end of a short file.
        if (size_ < sizeof kImageMagic || std::memcmp(base_, kImageMagic, sizeof kImageMagic) != 0) {
            problem = "not a catalogue image";
            return false;
        }
        // From here on the header and the whole table can be copied without a further test of the
        // size.
        if (size_ < kFirstSection) {
            problem = "shorter than its header";
            return false;
        }
        std::memcpy(&header_, base_, sizeof header_);
        // The version first: another version may lay out the rest of its
        // header differently.
        if (header_.version != kImageVersion) {
            problem = "format version " + std::to_string(header_.version) + ", not " + std::to_string(kImageVersion);
            return false;
        }
        if (header_.header_bytes != sizeof(ImageHeader)) {
            problem = "a header of " + std::to_string(header_.header_bytes) + " bytes, not " +
                      std::to_string(sizeof(ImageHeader));
            return false;
        }
        if (header_.section_count != kSectionCount) {
            problem = std::to_string(header_.section_count) + " sections, not " + std::to_string(kSectionCount);
            return false;
        }
        // Finds a file that was cut short or added to, before any section is looked at.
        if (header_.image_bytes != size_) {
            problem = "its size is not the size it records";
            return false;
        }
        // freeze took this sum while the checksum field was zero, so the field is cleared again
        // here, in a copy, as the image itself may be mapped read-only.
        char copy[kFirstSection];
        std::memcpy(copy, base_, kFirstSection);
        std::memset(copy + offsetof(ImageHeader, checksum), 0, sizeof header_.checksum);
        if (image_checksum(copy, kFirstSection) != header_.checksum) {
            problem = "its header is damaged";
            return false;
        }
        std::memcpy(table_, base_ + kTableOffset, sizeof table_);
        for (size_t s = 0; s < kSectionCount; ++s) {
            const ImageSection& t = table_[s];
            // The offset is compared with the size first, so that the subtraction cannot wrap;
            // offset plus bytes could overflow. In an image of 4096 bytes, a section at 4000 may
            // hold up to 96. An empty section may start right at the end.
            if (t.offset % 8 != 0 || t.offset < kFirstSection || t.offset > size_ || t.bytes > size_ - t.offset) {
                problem = "a section lies outside it";
                return false;
            }
        }
        return true;
    }

    // Whether section `id`, inside the image as header() found, is whole.
    bool sound(ImageSectionId id, std::string& problem) const {
        const ImageSection& t = table_[id];
        if (image_checksum(base_ + t.offset, t.bytes) != t.checksum) {
            problem = "a section is damaged";
            return false;
        }
        return true;
    }

    // Views a section as records of T without copying them. header() has made sure that the offset
    // is a multiple of 8, which serves records aligned to 8 or less. False where the bytes do not
    // divide evenly: 20 bytes are not whole 8-byte tags. Damage is not noticed here; that takes
    // sound().
    template <typename T>
    bool section(ImageSectionId id, Span<T>& out) const {
        const ImageSection& t = table_[id];
        if (t.bytes % sizeof(T) != 0) {
            return false;
        }
        out = Span<T>(reinterpret_cast<const T*>(base_ + t.offset), t.bytes / sizeof(T));
        return true;
    }

    const ImageHeader& head() const { return header_; }

private:
    const char* base_;
    size_t size_;
    ImageHeader header_{};
    ImageSection table_[kSectionCount]{};
};

}  // namespace

// Gives one section to a reader of its own: the header is checked in full, but of the sections
// only this one is summed. The result tells a refused image from a refused section. `section` is a
// view into `bytes` and lasts no longer than they do.
SectionTaken image_section(const void* bytes, size_t size, ImageSectionId id, std::string_view& section,
                           std::string& problem) {
    Thawer image(static_cast<const char*>(bytes), size);
    Span<char> found;
    if (!image.header(problem)) {
        return SectionTaken::kImageRefused;
    }
    if (!image.sound(id, problem) || !image.section(id, found)) {
        return SectionTaken::kSectionRefused;
    }
    section = std::string_view(found.data, found.size());
    return SectionTaken::kTaken;
}

// Builds a catalogue on the image, or returns null with the reason in `problem`. The views point
// into `bytes`, so these are handed on to the catalogue along with them. With `unchecked` null,
// the sources are compared with the folder at once; otherwise their record goes to the caller, who
// has to compare them later and while the image is still held. A null `generation` stands for the
// folder's own.
std::unique_ptr<Catalogue> thaw(std::shared_ptr<const void> bytes, size_t size, const std::string& folder,
                                std::string& messages, std::string& problem, SourceRecord* unchecked,
                                const Generation* generation) {
    Thawer image(static_cast<const char*>(bytes.get()), size);
    if (!image.header(problem)) {
        return nullptr;
    }
    // Every section but the metrics, which their own reader checks.
    constexpr ImageSectionId kUsed[] = {kSectionPool,    kSectionEvents, kSectionTags,    kSectionKeys,
                                        kSectionUnits,   kSectionCounts, kSectionMembers, kSectionSlots,
                                        kSectionSources, kSectionNames,  kSectionMessages};
    // Stops the build when a section is added to the format but not to this list, where its
    // checksum would go untested.
    static_assert(std::size(kUsed) == kSectionCount - 1);
    for (const ImageSectionId id : kUsed) {
        if (!image.sound(id, problem)) {
            return nullptr;
        }
    }
    Catalogue::View view;
    Span<uint32_t> keys;
    Span<ImageUnit> units;
    Span<Counts> counts;
    Span<uint32_t> members;
    Span<uint64_t> slots;
    SourceRecord record;
    Span<char> stored_messages;
    if (!image.section(kSectionPool, view.pool) || !image.section(kSectionEvents, view.events) ||
        !image.section(kSectionTags, view.tags) || !image.section(kSectionKeys, keys) ||
        !image.section(kSectionUnits, units) || !image.section(kSectionCounts, counts) ||
        !image.section(kSectionMembers, members) || !image.section(kSectionSlots, slots) ||
        !image.section(kSectionSources, record.sources) || !image.section(kSectionNames, record.names) ||
        !image.section(kSectionMessages, stored_messages)) {
        problem = "a section does not hold whole records";
        return nullptr;
    }
    // Names have no terminator, so each range must lie within the names before sources_current,
    // now or later, makes a view of it.
    for (const ImageSource& source : record.sources) {
        if (source.name > record.names.size() || source.name_bytes > record.names.size() - source.name) {
            problem = kRecordsDisagree;
            return nullptr;
        }
    }
    // The comparison covers the names, sizes and times; the sources' recorded checksums are not
    // looked at here.
    if (unchecked != nullptr) {
        *unchecked = record;
    } else if (!sources_current(record.sources, record.names, folder)) {
        problem = kFilesChanged;
        return nullptr;
    }
    // What holds the records together is checked here; each event, tag,
    // member and slot is checked by the catalogue as it is first served.
    problem = kRecordsDisagree;
    const Span<char>& pool = view.pool;
    // The zero at the end lets a single offset test do for a text: whatever offset lies inside the
    // pool, the text from there ends inside it too. In a pool of 5 bytes, a zero, "abc" and a
    // zero, offsets 0 to 4 all hold. The limit on keys fits the two bytes that a tag has for its
    // key.
    if (pool.empty() || pool[0] != '\0' || pool[pool.size() - 1] != '\0' || counts.size() != kRoleCount ||
        units.size() > kMaxUnits || keys.size() > 0xFFFF) {
        return nullptr;
    }
    auto in_pool = [&pool](uint32_t offset) { return offset < pool.size(); };
    std::vector<std::string> key_names;
    for (uint32_t k : keys) {
        if (!in_pool(k)) {
            return nullptr;
        }
        key_names.emplace_back(pool.data + k);
    }
    std::vector<std::pair<std::string, Role>> unit_list;
    for (const ImageUnit& u : units) {
        if (!in_pool(u.name) || u.role >= kRoleCount) {
            return nullptr;
        }
        unit_list.emplace_back(pool.data + u.name, static_cast<Role>(u.role));
    }
    // Where the next role's records start. With 3 members for the first role and 5 for the second,
    // the second's view starts at index 3 and the third's at 8.
    size_t member_at = 0;
    size_t slot_at = 0;
    const ImageHeader& h = image.head();
    for (int r = 0; r < kRoleCount; ++r) {
        // Compared with what is left, as a sum with a count from the file might wrap.
        if (h.members[r] > members.size() - member_at || h.slots[r] > slots.size() - slot_at) {
            return nullptr;
        }
        view.members[r] = Span<uint32_t>(members.data + member_at, h.members[r]);
        view.slots[r] = Span<uint64_t>(slots.data + slot_at, h.slots[r]);
        member_at += h.members[r];
        slot_at += h.slots[r];
        // A probe masks the hash with the table's size: a power of two.
        const size_t n = view.slots[r].size();
        // 8 & 7 is 0 and passes, 12 & 11 is 8 and fails. An empty table passes as well.
        if ((n & (n - 1)) != 0) {
            return nullptr;
        }
    }
    // Records left over belong to no role, so the header and the sections do not match.
    if (member_at != members.size() || slot_at != slots.size()) {
        return nullptr;
    }
    // The text was set ahead for the early returns above; from here on nothing is refused.
    problem.clear();
    // Undoes with_mark of the writer, with the folder's path as it is now. Nothing is added to
    // `messages` before this point, so an image refused above leaves them as they were.
    for (const char ch : stored_messages) {
        if (ch == kFolderMark) {
            messages += folder;
        } else {
            messages += ch;
        }
    }
    Counts role_counts[kRoleCount];
    // The number of counts was compared with kRoleCount above, so they fit the array.
    std::copy(counts.begin(), counts.end(), role_counts);
    // The layouts were reported when the image was made, with its messages.
    std::string layout_messages;
    return Catalogue::frozen(generation != nullptr ? *generation : folder_generation(folder, layout_messages), view,
                             std::move(bytes), std::move(key_names), unit_list, role_counts);
}

namespace {

// The image of `folder` where it serves `generation`, with its stored
// messages in `messages`; null when the folder has none for it, or with
// one message in `errors` when it has one that cannot be used.
std::unique_ptr<Catalogue> take_image(const std::string& folder, const Generation& generation, std::string& errors,
                                      ImageAccess access, std::string& messages, SourceRecord* unchecked) {
    const std::string path = join_path(folder, kImageName);
    std::error_code ec;
    // An image holds what the layouts of its folder's own generation kept;
    // a processor whose layouts differ reads the files with its own.
    std::string layout_messages;
    const Generation& own = folder_generation(folder, layout_messages);
    const uint64_t wanted = fingerprint(generation);
    // Neither case is an error: the caller reads the files and no message is added.
    if (wanted != fingerprint(own) || !fs::exists(native_path(path), ec)) {
        return nullptr;
    }
    size_t size = 0;
    std::string problem;
    const auto take = access == ImageAccess::kMapped ? map_image : read_image;
    if (std::shared_ptr<const void> bytes = take(path, size, problem)) {
        // Copied before thaw takes the bytes over, and perhaps from fewer bytes than a header has.
        // The fingerprint is used only after thaw has accepted the image, header checksum
        // included.
        ImageHeader head{};
        std::memcpy(&head, bytes.get(), std::min(size, sizeof head));
        if (auto c = thaw(std::move(bytes), size, folder, messages, problem, unchecked, &own)) {
            if (head.fingerprint == wanted) {
                errors += messages;
                return c;
            }
            problem = "made with other register layouts than the processor's";
        }
    }
    // thaw may have added the stored messages before the fingerprint turned out to differ;
    // load_json will report on the files itself.
    messages.clear();
    if (unchecked != nullptr) {
        *unchecked = {};  // of bytes that are gone
    }
    errors += evdb_message(path, problem, outcome::kFilesRead);
    return nullptr;
}

}  // namespace

// Takes the folder's own generation; what its layouts have to report goes to `errors` ahead of the
// rest.
std::unique_ptr<Catalogue> load_catalogue(const std::string& folder, std::string& errors, ImageAccess access) {
    return load_catalogue(folder, folder_generation(folder, errors), errors, access);
}

std::unique_ptr<Catalogue> load_catalogue(const std::string& folder, const Generation& generation, std::string& errors,
                                          ImageAccess access) {
    std::string messages;
    // Null for `unchecked`: the sources are compared before the image is accepted, as nothing here
    // could do so afterwards.
    if (auto c = take_image(folder, generation, errors, access, messages, nullptr)) {
        return c;
    }
    return load_json(folder, generation, errors);
}

// Takes the image if it can be used, else the files. A mapped image is served with its sources not
// yet compared, which check_currency makes up for; one read into memory has had them compared by
// thaw.
FolderCatalogue::FolderCatalogue(std::string folder, const Generation& generation, ImageAccess access,
                                 std::string& errors)
    : folder_(std::move(folder)), generation_(generation) {
    SourceRecord* unchecked = access == ImageAccess::kMapped ? &sources_ : nullptr;
    first_ = take_image(folder_, generation_, errors, access, image_messages_, unchecked);
    if (first_ != nullptr) {
        // Relaxed is enough, since no other thread can have the object during its construction.
        currency_due_.store(unchecked != nullptr, std::memory_order_relaxed);
    } else {
        first_ = load_json(folder_, generation_, errors);
    }
    // The release comes last, so that a thread which loads the pointer with acquire sees the
    // finished catalogue. The pointer is null if load_json gave none.
    current_.store(first_.get(), std::memory_order_release);
}

// For a caller that found the records of `from` at odds: returns the catalogue to use instead. Of
// two threads that come with the same `from`, the first reads the files; the second waits for the
// lock, finds that current_ has moved on and gets the new catalogue without a second read.
const Catalogue* FolderCatalogue::give_way(const Catalogue* from, std::string& errors) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Catalogue* now = current_.load(std::memory_order_relaxed);
    if (from != now || now == nullptr || !now->mapped()) {
        return now;  // given way already, or nothing that could
    }
    return read_files(kRecordsDisagree, errors);
}

// Compares a mapped image's sources with the folder and changes to the files if they differ. Once
// that is done, calls return at the first test without taking the lock.
void FolderCatalogue::check_currency(std::string& errors) {
    if (!currency_due_.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Asked again under the lock: another thread may have finished the check while this one
    // waited.
    if (!currency_due_.load(std::memory_order_relaxed)) {
        return;
    }
    if (current_.load(std::memory_order_relaxed) == first_.get() &&
        !sources_current(sources_.sources, sources_.names, folder_)) {
        read_files(kFilesChanged, errors);
    }
    // Cleared whether or not the files had changed, and not set again, so later changes in the
    // folder are not looked for.
    currency_due_.store(false, std::memory_order_release);
}

// The caller must hold mutex_. Replaces the image's catalogue with one read from the files and
// says why in `errors`. first_ is left alone, so that pointers to the old catalogue, and the image
// behind it, stay good for threads still using them.
const Catalogue* FolderCatalogue::read_files(const char* problem, std::string& errors) {
    std::string files_messages;
    auto files = load_json(folder_, generation_, files_messages);
    errors += evdb_message(join_path(folder_, kImageName), problem, outcome::kFilesRead);
    // What the files say again, the image's messages said already.
    if (files_messages != image_messages_) {
        errors += files_messages;
    }
    // Stored before the pointer is published, so that current_ points to a catalogue this object
    // owns. If load_json returned null, null is published and returned.
    files_ = std::move(files);
    currency_due_.store(false, std::memory_order_release);
    current_.store(files_.get(), std::memory_order_release);
    return files_.get();
}

}  // namespace orzu::evdb
