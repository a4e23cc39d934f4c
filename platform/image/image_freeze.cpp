/*
 * Turns a catalogue in memory into the bytes of its image. freeze first fills one string per
 * section: it copies the records, moves their texts into a new pool and notes the state and
 * checksum of each source file. Then it lays the strings out behind a header and a section table,
 * with a checksum for each section and one over the head. An empty result means that the sources
 * could not be listed or read.
 */
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "image/image.h"
#include "image/image_sources.h"
#include "model/layouts.h"
#include "reader/regular_file.h"

namespace orzu::evdb {

namespace {

// Appends the records as they lie in memory, so T must be trivially copyable and hold no pointers.
// `count` is in records: three uint32_t add 12 bytes.
template <typename T>
void put_records(std::string& section, const T* records, size_t count) {
    section.append(reinterpret_cast<const char*>(records), count * sizeof(T));
}

// Puts kFolderMark wherever the folder's path stands, so that thaw can put in the path under which
// the folder is found then. An empty folder would match everywhere without moving `i` on, hence
// the test before the comparison.
std::string with_mark(const std::string& messages, const std::string& folder) {
    std::string out;
    for (size_t i = 0; i < messages.size();) {
        if (!folder.empty() && messages.compare(i, folder.size(), folder) == 0) {
            out += kFolderMark;
            i += folder.size();
        } else {
            out += messages[i++];
        }
    }
    return out;
}

}  // namespace

std::string freeze(const Catalogue& c, const std::string& folder, const std::string& messages,
                   const std::string& metrics) {
    std::vector<std::string> paths;
    if (!sources_of(folder, paths)) {
        return {};
    }
    std::string sections[kSectionCount];
    const Catalogue::View& v = c.view();
    // The image's pool holds each text once (the files repeat most of
    // theirs: counters, codes, descriptions given twice), so that a reader
    // maps and checks less; the records' offsets are made to match. Key
    // and unit names join it.
    std::string& pool = sections[kSectionPool];
    // Offset 0 is thus the empty text; thaw refuses a pool that does not start with this zero.
    pool.push_back('\0');
    std::unordered_map<std::string_view, uint32_t> interned;
    // A deque leaves its elements in place as it grows, so the views stay good; views into the
    // pool would dangle once it reallocates.
    std::deque<std::string> held;  // the texts that the map's keys view
    auto pooled = [&pool, &interned, &held](std::string_view text) -> uint32_t {
        if (text.empty()) {
            return 0;
        }
        const auto found = interned.find(text);
        if (found != interned.end()) {
            return found->second;
        }
        // Taken before the append: after the leading zero, "abc" lands at 1 and the next new text
        // at 5.
        const auto offset = static_cast<uint32_t>(pool.size());
        pool.append(text).push_back('\0');
        interned.emplace(held.emplace_back(text), offset);
        return offset;
    };
    auto moved = [&pooled, &v](uint32_t offset) { return pooled(std::string_view(v.pool.data + offset)); };
    // Works on copies, as the catalogue's own offsets belong to its old pool. A text field left
    // out here would keep an offset into that pool.
    for (Event e : v.events) {
        e.name = moved(e.name);
        e.listed = moved(e.listed);
        e.brief = moved(e.brief);
        e.description = moved(e.description);
        e.help = moved(e.help);
        e.topic = moved(e.topic);
        put_records(sections[kSectionEvents], &e, 1);
    }
    for (Tag t : v.tags) {
        t.value = moved(t.value);
        put_records(sections[kSectionTags], &t, 1);
    }
    for (const std::string& key : c.keys()) {
        const uint32_t offset = pooled(key);
        put_records(sections[kSectionKeys], &offset, 1);
    }
    for (const Unit& u : c.units()) {
        ImageUnit unit{};
        unit.name = pooled(u.name);
        unit.role = u.role;
        put_records(sections[kSectionUnits], &unit, 1);
    }
    ImageHeader header{};
    header.fingerprint = fingerprint(c.generation());
    // The roles' members and slots lie end to end in one section each; the header's counts are
    // what lets thaw part them again.
    for (int r = 0; r < kRoleCount; ++r) {
        const Counts counts = c.counts(static_cast<Role>(r));
        put_records(sections[kSectionCounts], &counts, 1);
        put_records(sections[kSectionMembers], v.members[r].data, v.members[r].size());
        put_records(sections[kSectionSlots], v.slots[r].data, v.slots[r].size());
        header.members[r] = static_cast<uint32_t>(v.members[r].size());
        header.slots[r] = static_cast<uint32_t>(v.slots[r].size());
    }
    for (const std::string& path : paths) {
        SourceState state;
        std::string content;
        std::string problem;
        // The state is taken before the content: a file rewritten in between leaves an older time
        // in the image, which then counts as out of date.
        if (!source_state(path, state) || !read_regular_file(path, kEventFileLimit, content, problem)) {
            return {};
        }
        ImageSource source{};
        source.name = static_cast<uint32_t>(sections[kSectionNames].size());
        source.name_bytes = static_cast<uint32_t>(state.name.size());
        source.bytes = state.bytes;
        source.mtime = state.mtime;
        source.checksum = image_checksum(content.data(), content.size());
        sections[kSectionNames] += state.name;
        put_records(sections[kSectionSources], &source, 1);
    }
    sections[kSectionMessages] = with_mark(messages, folder);
    sections[kSectionMetrics] = metrics;

    std::memcpy(header.magic, kImageMagic, sizeof header.magic);
    header.version = kImageVersion;
    header.header_bytes = sizeof(ImageHeader);
    header.section_count = kSectionCount;
    ImageSection table[kSectionCount] = {};
    size_t offset = kFirstSection;
    for (size_t s = 0; s < kSectionCount; ++s) {
        // Rounds up to a multiple of 8, as thaw demands: 101 becomes 104, and 104 stays.
        offset = (offset + 7) & ~size_t{7};
        table[s].offset = offset;
        table[s].bytes = sections[s].size();
        table[s].checksum = image_checksum(sections[s].data(), sections[s].size());
        offset += sections[s].size();
    }
    header.image_bytes = offset;
    std::string image(offset, '\0');
    std::memcpy(image.data() + kTableOffset, table, sizeof table);
    for (size_t s = 0; s < kSectionCount; ++s) {
        std::memcpy(image.data() + table[s].offset, sections[s].data(), sections[s].size());
    }
    // The checksum field is still zero in this first copy. The sum covers the header and the
    // table, so both must be in place before it is taken; the second copy adds the result.
    std::memcpy(image.data(), &header, sizeof header);
    header.checksum = image_checksum(image.data(), kFirstSection);
    std::memcpy(image.data(), &header, sizeof header);
    return image;
}

}  // namespace orzu::evdb
