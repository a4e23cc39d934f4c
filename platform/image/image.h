// The catalogue image: a folder's catalogue model in its frozen form, made
// by orzu_image_gen from the folder's event files at build time, which the
// plug-ins answer from. The images of the installed catalogue root are
// mapped: they are installed as the libraries are, replaced by a rename and
// never rewritten in place, so a mapping of one is as safe as the mapping
// of a library. An image in a folder that a caller names is read whole into
// memory of its own instead: a file that someone rewrites in place while a
// process maps it would change under it or, cut short, stop it with
// SIGBUS.
//
// The file is `kImageName` inside the event folder: a header, a table of
// sections (each with its own offset, size and checksum) and the sections,
// 8-byte aligned, little-endian. It records the files it was made from
// (names, sizes, modification times and the checksums of their content)
// and the messages that reading them gave. A reader takes it only when its
// magic, version, size and checksums hold, every offset and count in it
// lies inside it, and the folder's event files are still those recorded
// (names, sizes and modification times: reading the files to checksum them
// would cost what the image saves). Each section's checksum is checked by
// the reader that uses the section, when it takes it; each record of the
// catalogue's sections by the catalogue, when it first serves the record.
#ifndef ORZU_PLATFORM_IMAGE_H
#define ORZU_PLATFORM_IMAGE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"

namespace orzu::evdb {

constexpr const char* kImageName = "catalogue.orzu-image";
constexpr char kImageMagic[8] = {'O', 'R', 'Z', 'U', 'C', 'A', 'T', '\n'};
// 2: modification times in nanoseconds since the Unix epoch (POSIX); 3: IIO
// unit masks that contradict PortMask and FCMask served, shadowed atom
// events listed as "cpu_atom/NAME" (an older image lacks them); 4: each
// event's topic and deprecation; 5: the folder's metrics; 6: the
// fingerprint of the register layouts; 8: the events that perf encodes its
// own way marked (kPerfEncoded), and a role for each core type, the core
// units named by their core type ("cpu_atom"); 9: the checksum of eight
// lanes keyed by place, computed with vectors where the processor has them.
constexpr uint32_t kImageVersion = 9;

enum ImageSectionId : uint32_t {
    kSectionPool,      // texts, NUL-terminated; offset 0 is ""
    kSectionEvents,    // Event
    kSectionTags,      // Tag
    kSectionKeys,      // uint32_t pool offsets of the tag keys
    kSectionUnits,     // ImageUnit
    kSectionCounts,    // Counts, one per role
    kSectionMembers,   // uint32_t event indices, the roles' lists one after another
    kSectionSlots,     // uint64_t hash slots, the roles' tables one after another
    kSectionSources,   // ImageSource
    kSectionNames,     // the sources' file names
    kSectionMetrics,   // the folder's metrics, laid out by their reader (metric_image.h)
    kSectionMessages,  // the reader's messages, the folder written as kFolderMark
    kSectionCount
};

// Stands for the folder in the stored messages: the image is made in the
// build tree and read where it is installed.
constexpr char kFolderMark = '\x01';

struct ImageHeader {
    char magic[8];
    uint32_t version;
    uint32_t header_bytes;   // sizeof(ImageHeader)
    uint64_t image_bytes;    // the whole file
    uint64_t checksum;       // of the header (this field 0) and the section table
    uint32_t section_count;  // kSectionCount
    uint32_t reserved;
    uint32_t members[kRoleCount];  // each role's member count
    uint32_t slots[kRoleCount];    // each role's slot count
    uint64_t fingerprint;          // of the terms and layouts that the events were read with (formats.h)
};

struct ImageSection {
    uint64_t offset;
    uint64_t bytes;
    uint64_t checksum;
};

constexpr size_t kTableOffset = sizeof(ImageHeader);
constexpr size_t kFirstSection = kTableOffset + kSectionCount * sizeof(ImageSection);

struct ImageUnit {
    uint32_t name;  // pool offset
    uint8_t role;
    uint8_t reserved[3];
};

struct ImageSource {
    uint32_t name;  // offset into kSectionNames
    uint32_t name_bytes;
    uint64_t bytes;
    int64_t mtime;  // the modification time: POSIX, nanoseconds since the Unix epoch; Windows, the file clock's ticks
    uint64_t checksum;  // of the content, recorded by the generator
};

// A checksum of bytes: eight lanes, each word added to one and its keyed
// product of halves to another, 1 KB blocks scrambled in order, and the
// length and the lanes folded one-to-one; AVX2 computes the same where the
// processor has it, several times faster than a multiply chain, so that
// checking a section costs little beside reading it. Any change within one
// 8-byte word, a truncation or blocks swapped change it.
uint64_t image_checksum(const void* data, size_t bytes);

// A way of adding whole 1 KB blocks to the checksum's eight lanes, for
// processors on which `usable` holds; every way gives the same sums.
struct ImageChecksumWay {
    const char* name;
    bool (*usable)();
    void (*blocks)(uint64_t* lanes, const unsigned char* data, size_t blocks);
};

// The ways this build has, the fastest first: image_checksum takes the
// first usable one.
Span<const ImageChecksumWay> image_checksum_ways();
uint64_t image_checksum(const void* data, size_t bytes, const ImageChecksumWay& way);

// Well above the largest image (a few MB).
constexpr uint64_t kImageFileLimit = uint64_t{1} << 30;

// An image file's bytes, read in one go into memory of its own: null with
// `problem` set when it is not a regular file of at most kImageFileLimit
// bytes or cannot be read whole.
std::shared_ptr<const void> read_image(const std::string& path, size_t& bytes, std::string& problem);

// An image file's bytes, mapped read-only (on Windows, where a mapped file
// cannot be replaced, read as read_image reads them): null with `problem`
// set as for read_image.
std::shared_ptr<const void> map_image(const std::string& path, size_t& bytes, std::string& problem);

// How load_catalogue takes a folder's image.
enum class ImageAccess : uint8_t {
    kRead,    // read_image: a folder that a caller names
    kMapped,  // map_image: a folder of the installed root, whose files FolderCatalogue checks later
};

// Puts `bytes` at `path` as a new file, written beside it and renamed over
// it, never by rewriting the file there: a reader sees the old image or the
// new one, never half of one, and whoever has the old file open keeps it
// whole. False with `problem` set on failure.
bool write_image(const std::string& path, const std::string& bytes, std::string& problem);

// The image of a catalogue that load_json made from `folder`, with the
// messages that it gave and the bytes of its metrics section; empty when
// the folder's files cannot be listed.
std::string freeze(const Catalogue& catalogue, const std::string& folder, const std::string& messages,
                   const std::string& metrics = {});

// One section of an image's bytes, taken when the header and that
// section's checksum hold: the catalogue's load does not check the
// metrics, nor the metrics' load the catalogue's sections (their files'
// currency is the section's own reader's to check). `problem` is set
// unless it is taken.
enum class SectionTaken : uint8_t {
    kTaken,
    kImageRefused,    // the header, the section table or the size does not hold: the catalogue's load reports it
    kSectionRefused,  // the section itself is damaged: its reader reports it
};
SectionTaken image_section(const void* bytes, size_t size, ImageSectionId id, std::string_view& section,
                           std::string& problem);

// Why an image is not used, where its records or its files are at fault.
constexpr const char* kRecordsDisagree = "its records do not agree with each other";
constexpr const char* kFilesChanged = "the event files have changed since it was made";

// An image's record of the event files that it was made from.
struct SourceRecord {
    Span<ImageSource> sources;
    Span<char> names;  // the sources' file names
};

// The catalogue of an image's bytes, checked against `folder`'s files;
// null with `problem` set when it cannot be used. `messages` gets the
// stored messages. With `unchecked`, the files are not looked at: the
// image's record of them goes there (into the catalogue's memory), for
// the caller to check when it chooses. The catalogue checks each record
// as it first serves it (DamagedRecord). `generation` is the folder's own
// (folder_generation), where the caller has it already.
std::unique_ptr<Catalogue> thaw(std::shared_ptr<const void> bytes, size_t size, const std::string& folder,
                                std::string& messages, std::string& problem, SourceRecord* unchecked = nullptr,
                                const Generation* generation = nullptr);

// A folder's catalogue: from its image when that is sound and current,
// else from its files, with one message when an image was there but could
// not be used.
std::unique_ptr<Catalogue> load_catalogue(const std::string& folder, std::string& errors,
                                          ImageAccess access = ImageAccess::kRead);
// The same for a processor of `generation`: the folder's image where it was
// made with that generation's layouts, else its files; an image whose
// recorded layouts are not those the folder's generation has now is stale,
// with one message.
std::unique_ptr<Catalogue> load_catalogue(const std::string& folder, const Generation& generation, std::string& errors,
                                          ImageAccess access = ImageAccess::kRead);

// A folder's catalogue as a process serves it, loaded as load_catalogue
// loads it: its image's while the image holds, else its files'. What the
// load leaves unchecked is checked later: each record of the image as the
// catalogue first serves it, and, for an image taken kMapped (the
// installed root's, installed as the libraries are), whether the folder's
// files are still those it was made from, when check_currency is first
// called. A fault found so makes the image give way: one message, the
// files read (their messages, unless they are the image's own again), and
// their catalogue answers from then on. The image's catalogue is kept, as
// the answers handed out point into it. Safe to use from many threads.
class FolderCatalogue {
public:
    FolderCatalogue(std::string folder, const Generation& generation, ImageAccess access, std::string& errors);
    FolderCatalogue(const FolderCatalogue&) = delete;
    FolderCatalogue& operator=(const FolderCatalogue&) = delete;

    // The catalogue that answers now; null when there is nothing for the
    // processor.
    const Catalogue* current() const { return current_.load(std::memory_order_acquire); }
    // The catalogue that was loaded first, which current() gives until the
    // image gives way.
    const Catalogue* first() const { return first_.get(); }

    // What answers instead of `from`, a catalogue that current() gave and
    // that has thrown DamagedRecord: the files' catalogue, read by the
    // first caller (its messages in `errors`), or null when they serve
    // nothing.
    const Catalogue* give_way(const Catalogue* from, std::string& errors);

    // Whether the files' currency is still to be checked, and the check,
    // which runs once and gives way when the files have changed.
    bool currency_due() const { return currency_due_.load(std::memory_order_acquire); }
    void check_currency(std::string& errors);

private:
    const Catalogue* read_files(const char* problem, std::string& errors);

    const std::string folder_;
    const Generation& generation_;
    std::unique_ptr<Catalogue> first_;
    std::unique_ptr<Catalogue> files_;  // once the image has given way
    std::atomic<const Catalogue*> current_{nullptr};
    SourceRecord sources_;
    std::atomic<bool> currency_due_{false};
    std::string image_messages_;  // what the load wrote of the image's stored messages
    std::mutex mutex_;            // held while the image gives way
};

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_IMAGE_H
