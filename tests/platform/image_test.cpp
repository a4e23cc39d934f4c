// The catalogue image: what it answers is what the event files answer, and
// an image that is stale or damaged is reported once and the files are read
// instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "file_path.h"
#include "image/image.h"
#include "image_bytes.h"
#include "model/catalogue.h"
#include "model/encode.h"
#include "model/layouts.h"
#include "new_processor.h"
#include "platform_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace orzu::evdb;
using image_bytes::record_at;
using image_bytes::resealed;

// The stream-buffer iterators copy bytes unchanged, white space included. A file that cannot be
// opened gives an empty string and no error, so a caller that goes on to index the result checks
// its size first.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Rewrites the file in place: truncation keeps the same file under the path, unlike the rename
// that write_image makes. The stream is a temporary, closed at the end of the statement, so the
// next statement can load what was written.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The catalogue that an image made from `folder`'s files answers with.
std::unique_ptr<Catalogue> through_image(const std::string& folder, const Catalogue& from_files,
                                         const std::string& messages, std::string& thaw_messages) {
    // The round trip stays in memory, with no file involved. The loader's messages are frozen
    // along with the catalogue, and thaw hands them back through thaw_messages for the caller to
    // compare.
    const std::string image = freeze(from_files, folder, messages);
    // The block comes from malloc, so the shared pointer must release it with std::free. This
    // local pointer ends with the function, so a catalogue that answers from these bytes needs a
    // share of its own.
    auto bytes = std::shared_ptr<char>(static_cast<char*>(std::malloc(image.size())), std::free);
    std::memcpy(bytes.get(), image.data(), image.size());
    std::string problem;
    auto c = thaw(bytes, image.size(), folder, thaw_messages, problem);
    // EXPECT rather than ASSERT, since googletest's ASSERT macros work only in functions that
    // return void. The caller tests the result for null.
    EXPECT_EQ(problem, "");
    return c;
}

// Encodes the same request through both catalogues and compares the return values as well as the
// output, so an event that refuses the request must refuse it alike on both sides.
void expect_same_encoding(const Catalogue& a, const Event& ea, const Catalogue& b, const Event& eb,
                          const DRV_EVENT& record) {
    // Both start zeroed, so a field that encode leaves alone compares equal instead of holding
    // stray bytes.
    ORZU_RAW_CONFIG ra{};
    ORZU_RAW_CONFIG rb{};
    EXPECT_EQ(encode(a, ea, record, ra), encode(b, eb, record, rb));
    EXPECT_EQ(ra.config, rb.config);
    EXPECT_EQ(ra.config1, rb.config1);
    EXPECT_EQ(ra.config2, rb.config2);
    EXPECT_EQ(ra.msr_index, rb.msr_index);
    EXPECT_STREQ(ra.pmu, rb.pmu);
}

// Every event of several folders (core, hybrid, server uncore, AMD, three
// core types): names, tags, help, sample-after, modifiers, encodings,
// counts and sets.
TEST(ImageRoundTrip, AnswersAsTheFilesDo) {
    TempDir made;
    new_processor::write(made.path());
    std::vector<std::string> folders;
    for (const char* name : {"skylakex", "alderlake", "icelakex", "amdzen4", "haswellx"}) {
        folders.push_back(platform_test::catalogue_root() + "/" + name);
    }
    folders.push_back(made.path() + "/newgen");
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        std::string messages;
        const auto files = load_json(folder, messages);
        ASSERT_NE(files, nullptr);
        std::string thawed_messages;
        const auto image = through_image(folder, *files, messages, thawed_messages);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(image->mapped());
        EXPECT_EQ(thawed_messages, messages);
        ASSERT_EQ(image->size(), files->size());
        EXPECT_EQ(image->hybrid(), files->hybrid());
        for (int r = 0; r < kRoleCount; ++r) {
            const Role role = static_cast<Role>(r);
            EXPECT_EQ(image->counts(role).general, files->counts(role).general);
            EXPECT_EQ(image->counts(role).fixed, files->counts(role).fixed);
            EXPECT_EQ(image->counts(role).units, files->counts(role).units);
            ASSERT_EQ(image->members(role).size(), files->members(role).size());
            for (size_t i = 0; i < files->members(role).size(); ++i) {
                const Event& f = files->event(files->members(role)[i]);
                const Event& m = image->event(image->members(role)[i]);
                SCOPED_TRACE(files->name(f));
                ASSERT_STREQ(image->name(m), files->name(f));
                EXPECT_STREQ(image->listed_name(m), files->listed_name(f));
                EXPECT_EQ(image->find(role, files->listed_name(f)), &m);
                EXPECT_STREQ(image->text(m.help), files->text(f.help));
                EXPECT_STREQ(image->text(m.topic), files->text(f.topic));
                EXPECT_NE(f.topic, 0u);
                EXPECT_EQ(m.flags, f.flags);
                EXPECT_EQ(m.sample_after, f.sample_after);
                EXPECT_EQ(m.code, f.code);
                EXPECT_EQ(m.umask, f.umask);
                EXPECT_EQ(m.counters, f.counters);
                ASSERT_EQ(m.tag_count, f.tag_count);
                for (uint32_t t = 0; t < f.tag_count; ++t) {
                    const std::string& key = files->keys()[files->view().tags[f.first_tag + t].key];
                    EXPECT_STREQ(image->tag(m, key), files->tag(f, key)) << key;
                }
                EXPECT_EQ(image->unit_of(m).pmu, files->unit_of(f).pmu);
                EXPECT_EQ(image->unit_of(m).format, files->unit_of(f).format);
                for (size_t k = 0; k < kModifierRowCount; ++k) {
                    EXPECT_EQ(offers(*image, m, kModifierRows[k]), offers(*files, f, kModifierRows[k]));
                }
                DRV_EVENT record{};
                expect_same_encoding(*files, f, *image, m, record);
                record.cmask = 2;
                record.inv = DRV_TRI_YES;
                record.usr = DRV_TRI_NO;
                expect_same_encoding(*files, f, *image, m, record);
            }
        }
        EXPECT_EQ(image->find(kRoleCore, "NO_SUCH.EVENT"), nullptr);
    }
}

// A.ONE and B.TWO are kept; BAD has no EventCode, so it is skipped with a message. That makes the
// catalogue two events long, and BAD, third in the array, is the "entry 3" that bad_entry() spells
// out. load() relies on B.TWO's sample-after value and umask.
constexpr const char* kEvents = R"([{"EventName": "A.ONE", "EventCode": "0x3c", "BriefDescription": "a"},
    {"EventName": "B.TWO", "EventCode": "0x2e", "UMask": "0x41", "SampleAfterValue": "100003"},
    {"EventName": "BAD", "UMask": "0x1"}])";

// Bytes of a fixed pattern, the same in every run.
std::vector<unsigned char> pattern_bytes(size_t n) {
    std::vector<unsigned char> bytes(n);
    uint64_t state = 0x2545F4914F6CDD1Du;
    for (unsigned char& b : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<unsigned char>(state >> 56);
    }
    return bytes;
}

// An image made on one machine is checked on another: every way of this
// build that this processor can take gives the portable way's checksum, at
// lengths on either side of the block and word boundaries.
TEST(ImageChecksum, EveryWayGivesThePortableSum) {
    const Span<const ImageChecksumWay> ways = image_checksum_ways();
    const ImageChecksumWay& portable = ways[ways.size() - 1];
    const std::vector<unsigned char> bytes = pattern_bytes(5 * 1024 + 77);
    for (const ImageChecksumWay& way : ways) {
        if (!way.usable()) {
            continue;
        }
        for (const size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{63}, size_t{64}, size_t{1023},
                               size_t{1024}, size_t{1025}, size_t{2048}, size_t{3 * 1024 + 9}, bytes.size()}) {
            EXPECT_EQ(image_checksum(bytes.data(), n, way), image_checksum(bytes.data(), n, portable))
                << way.name << ", " << n << " bytes";
        }
    }
    EXPECT_EQ(image_checksum(bytes.data(), bytes.size()), image_checksum(bytes.data(), bytes.size(), portable));
}

// Damage changes the checksum: any one byte changed to any other value at
// every place (in the blocks and in the tail), the bytes cut short, two
// blocks swapped or two words of a stripe swapped.
TEST(ImageChecksum, DamageChangesIt) {
    std::vector<unsigned char> bytes = pattern_bytes(3 * 1024 + 40);
    const uint64_t whole = image_checksum(bytes.data(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char kept = bytes[i];
        for (const unsigned flip : {0x01u, 0x80u, 0xFFu}) {
            bytes[i] = static_cast<unsigned char>(kept ^ flip);
            ASSERT_NE(image_checksum(bytes.data(), bytes.size()), whole) << "byte " << i << " ^ " << flip;
        }
        bytes[i] = kept;
    }
    for (size_t cut = 1; cut <= 2 * 1024 + 40; cut += 9) {
        EXPECT_NE(image_checksum(bytes.data(), bytes.size() - cut), whole) << "cut by " << cut;
    }
    std::vector<unsigned char> swapped = bytes;
    std::swap_ranges(swapped.begin(), swapped.begin() + 1024, swapped.begin() + 1024);
    EXPECT_NE(image_checksum(swapped.data(), swapped.size()), whole) << "blocks swapped";
    swapped = bytes;
    std::swap_ranges(swapped.begin(), swapped.begin() + 8, swapped.begin() + 8);
    EXPECT_NE(image_checksum(swapped.data(), swapped.size()), whole) << "words swapped";
}

// A folder of event files and its image, as the build makes it.
class ImageFolder : public ::testing::Test {
protected:
    // Besides googletest's own call before each test, some tests call this again for each case,
    // after removing dir_, to get fresh event files with a matching image. root_ may therefore
    // exist already.
    void SetUp() override {
        root_ = folder_.path();
        ASSERT_FALSE(root_.empty());
        dir_ = root_ + "/skylakex";
        fs::create_directories(dir_);
        write_bytes(dir_ + "/core.json", kEvents);
        write_bytes(dir_ + "/counter.json",
                    R"([{"Unit": "core", "CountersNumGeneric": "4", "CountersNumFixed": "3"}])");
        // Comes last because the image records the state of the event files: writing or adding one
        // afterwards would make it stale.
        make_image();
    }

    void make_image() {
        std::string messages;
        const auto c = load_json(dir_, messages);
        ASSERT_NE(c, nullptr);
        // The messages go into the image so that a load served by it can still report the skipped
        // entry without reading the files.
        write_bytes(image_path(), freeze(*c, dir_, messages));
    }
    // As messages name it, with the platform's separator.
    std::string image_path() const { return orzu::join_path(dir_, kImageName); }

    // Loads the folder as the plug-ins do; `mapped` tells whether the image
    // served it. The answers are the files' either way.
    std::string load(bool& mapped, ImageAccess access = ImageAccess::kRead) {
        std::string errors;
        const auto c = load_catalogue(dir_, errors, access);
        EXPECT_NE(c, nullptr);
        if (c == nullptr) {
            return errors;
        }
        mapped = c->mapped();
        EXPECT_EQ(c->size(), 2u);
        const Event* e = c->find(kRoleCore, "b.two");
        EXPECT_NE(e, nullptr);
        if (e != nullptr) {
            EXPECT_EQ(e->sample_after, 100003u);
            EXPECT_STREQ(c->tag(*e, "UMask"), "0x41");
        }
        EXPECT_EQ(c->counts(kRoleCore).general, 4u);
        return errors;
    }

    // The file as the folder listing joins its path.
    std::string bad_entry() const {
        // Built from dir_ at the time of the call, so it follows a test that moves the folder.
        return "evdb: " + (fs::u8path(dir_) / "core.json").u8string() +
               ": entry 3: event BAD: missing event code; skipped\n";
    }
    std::string refused(const std::string& why) const {
        // The frame around each reason for not using an image. Tests put bad_entry() after it and
        // compare the whole string, so a second report, or another order, fails.
        return "evdb: " + image_path() + ": " + why + "; the event files are read instead\n";
    }

    TempDir folder_{"evdb-image-"};
    std::string root_;
    // The folder under test, inside root_. image_path(), bad_entry() and load() all derive from
    // it, so a test that moves the folder must update it.
    std::string dir_;
};

// Both ways of taking an image: read (a caller's folder) and mapped (the
// installed root).
constexpr ImageAccess kAccesses[] = {ImageAccess::kRead, ImageAccess::kMapped};

std::string access_name(ImageAccess access) { return access == ImageAccess::kMapped ? "mapped" : "read"; }

TEST_F(ImageFolder, ACurrentImageServesWithTheFilesMessages) {
    for (const ImageAccess access : kAccesses) {
        SCOPED_TRACE(access_name(access));
        bool mapped = false;
        EXPECT_EQ(load(mapped, access), bad_entry());
        EXPECT_TRUE(mapped);
    }
    // Moved with its files, it names them where they are now.
    const std::string moved = root_ + "/moved";
    fs::create_directories(moved);
    fs::rename(dir_, moved + "/skylakex");
    dir_ = moved + "/skylakex";
    bool mapped = false;
    EXPECT_EQ(load(mapped), bad_entry());
    EXPECT_TRUE(mapped);
}

TEST_F(ImageFolder, AFolderWithoutAnImageIsReadWithoutAWord) {
    // A missing image is an ordinary state: the expected text holds the files' own message and
    // nothing about the image.
    fs::remove(image_path());
    bool mapped = true;
    EXPECT_EQ(load(mapped), bad_entry());
    EXPECT_FALSE(mapped);
}

TEST_F(ImageFolder, AStaleImageIsReportedOnceAndTheFilesRead) {
    const std::string changed = "the event files have changed since it was made";
    struct Case {
        // A plain function pointer, so the lambdas below capture nothing and get the folder as an
        // argument.
        const char* label;
        void (*change)(const std::string& dir);
    };
    // clang-format off
    const Case cases[] = {
        {"modification time", [](const std::string& dir) {
             // Moves the time alone; content and size stay as they were. Whole seconds show even
             // on file systems that store times coarsely.
             fs::last_write_time(dir + "/core.json", fs::last_write_time(dir + "/core.json") + std::chrono::seconds(5));
         }},
        {"size", [](const std::string& dir) { std::ofstream(dir + "/counter.json", std::ios::app) << "\n"; }},
        {"file added", [](const std::string& dir) { write_bytes(dir + "/more.json", "[]"); }},
        {"file removed", [](const std::string& dir) { fs::remove(dir + "/counter.json"); }},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case needs an untouched folder with a current image; otherwise the change of the
        // case before would already make it stale.
        fs::remove_all(dir_);
        SetUp();
        c.change(dir_);
        std::string errors;
        // Calls the loader directly because load() also expects four general counters, and one of
        // the cases removes counter.json, where that number comes from.
        const auto catalogue = load_catalogue(dir_, errors);
        ASSERT_NE(catalogue, nullptr);
        EXPECT_FALSE(catalogue->mapped());
        EXPECT_EQ(errors, refused(changed) + bad_entry());
        EXPECT_NE(catalogue->find(kRoleCore, "A.ONE"), nullptr);
    }
}

// The image records the layouts that its events were read with: once the
// folder describes its PMUs' layouts, the same files are read again with
// them, and the image is stale though no event file changed.
TEST_F(ImageFolder, AnImageMadeWithOtherLayoutsIsStale) {
    fs::create_directories(dir_ + "/format/cpu");
    write_bytes(dir_ + "/format/cpu/event", "config:0-7\n");
    write_bytes(dir_ + "/format/cpu/umask", "config:32-39\n");
    std::string errors;
    const auto catalogue = load_catalogue(dir_, errors);
    ASSERT_NE(catalogue, nullptr);
    EXPECT_FALSE(catalogue->mapped());
    EXPECT_EQ(errors, refused("made with other register layouts than the processor's") + bad_entry());
    const Event* e = catalogue->find(kRoleCore, "B.TWO");
    ASSERT_NE(e, nullptr);
    // An image made now records them and serves again.
    make_image();
    bool mapped = false;
    EXPECT_EQ(load(mapped), bad_entry());
    EXPECT_TRUE(mapped);
}

// The kernel's layouts count where they differ from the table's: a kernel
// that agrees keeps the image, one that moves a field has the files read
// with its layout, without a word, as no image was made for it.
TEST_F(ImageFolder, AKernelsLayoutsCountWhereTheyDiffer) {
    const TempDir sysfs{"evdb-sysfs-"};
    const auto kernel_with = [&](const char* umask) {
        const std::pair<const char*, const char*> terms[] = {
            {"event", "config:0-7"},   {"umask", umask},
            {"edge", "config:18"},     {"pc", "config:19"},
            {"any", "config:21"},      {"inv", "config:23"},
            {"cmask", "config:24-31"}, {"in_tx", "config:32"},
            {"in_tx_cp", "config:33"}, {"offcore_rsp", "config1:0-63"},
            {"ldlat", "config1:0-15"}, {"frontend", "config1:0-23"},
        };
        for (const auto& [term, layout] : terms) {
            write_bytes(sysfs.path() + "/cpu/format/" + term, std::string(layout) + "\n");
        }
    };
    fs::create_directories(fs::u8path(sysfs.path() + "/cpu/format"));
    struct Case {
        const char* umask;
        bool mapped;
        uint64_t config;  // B.TWO: event 0x2e, unit mask 0x41
    };
    const Case cases[] = {{"config:8-15", true, 0x412e}, {"config:40-47", false, uint64_t{0x41} << 40 | 0x2e}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        kernel_with(c.umask);
        std::string errors;
        const Generation& g = with_sysfs_layouts(folder_generation(dir_, errors), sysfs.path(), errors);
        const auto catalogue = load_catalogue(dir_, g, errors);
        ASSERT_NE(catalogue, nullptr);
        EXPECT_EQ(catalogue->mapped(), c.mapped);
        EXPECT_EQ(errors, bad_entry());
        const Event* e = catalogue->find(kRoleCore, "B.TWO");
        ASSERT_NE(e, nullptr);
        const UnitFormat& format = unit_format(catalogue->generation(), "cpu", true);
        ConfigWords words = {0, 0, 0};
        format.place(kTermEvent, e->code, words);
        format.place(kTermUmask, e->umask, words);
        EXPECT_EQ(words[0], c.config) << std::hex << words[0];
    }
}

TEST_F(ImageFolder, ADamagedImageIsReportedOnceAndTheFilesRead) {
    const std::string good = read_bytes(image_path());
    ASSERT_GT(good.size(), 400u);
    ImageHeader header;
    std::memcpy(&header, good.data(), sizeof header);
    auto flipped = [&good](size_t at) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x20);
        return bad;
    };
    auto with_header = [&good](const ImageHeader& h) {
        std::string bad = good;
        std::memcpy(bad.data(), &h, sizeof h);
        return bad;
    };
    ImageSection pool;
    std::memcpy(&pool, good.data() + sizeof header + kSectionPool * sizeof pool, sizeof pool);
    ImageHeader old_version = header;
    old_version.version = kImageVersion + 1;
    ImageHeader more_sections = header;
    more_sections.section_count = kSectionCount + 1;
    ImageHeader longer_header = header;
    longer_header.header_bytes = sizeof(ImageHeader) + 8;
    struct Case {
        const char* label;
        std::string bytes;
        std::string problem;
    };
    const Case cases[] = {
        {"wrong magic", flipped(0), "not a catalogue image"},
        {"other version", with_header(old_version),
         "format version " + std::to_string(kImageVersion + 1) + ", not " + std::to_string(kImageVersion)},
        {"other section count", with_header(more_sections),
         std::to_string(kSectionCount + 1) + " sections, not " + std::to_string(kSectionCount)},
        {"other header size", with_header(longer_header),
         "a header of " + std::to_string(sizeof(ImageHeader) + 8) + " bytes, not " +
             std::to_string(sizeof(ImageHeader))},
        {"flipped byte in the header", flipped(offsetof(ImageHeader, members)), "its header is damaged"},
        {"flipped byte in the section table", flipped(sizeof(ImageHeader) + 8), "its header is damaged"},
        {"flipped byte in a text", flipped(pool.offset + 1), "a section is damaged"},
        {"flipped last byte", flipped(good.size() - 1), "a section is damaged"},
        {"truncated", good.substr(0, good.size() - 1), "its size is not the size it records"},
        {"header only", good.substr(0, sizeof(ImageHeader)), "shorter than its header"},
        {"shorter than the magic", good.substr(0, 4), "not a catalogue image"},
        {"empty", "", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes(image_path(), c.bytes);
        // The rewrite gives the image a newer time than its files, which
        // is how a build leaves it too.
        for (const ImageAccess access : kAccesses) {
            SCOPED_TRACE(access_name(access));
            bool mapped = true;
            EXPECT_EQ(load(mapped, access), refused(c.problem) + bad_entry());
            EXPECT_FALSE(mapped);
        }
    }
}

// Images whose checksums hold but whose record of their files the loader
// would not follow: refused at load as any inconsistent image is, and not
// taken for stale.
TEST_F(ImageFolder, AnImageWhoseRecordOfItsFilesDoesNotHoldIsRefused) {
    const std::string good = read_bytes(image_path());
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"a source named outside the names",
         resealed<ImageSource>(good, kSectionSources, [](ImageSource& source) { source.name = 0xFFFFFF; })},
        {"a source name running past the names",
         resealed<ImageSource>(good, kSectionSources, [](ImageSource& source) { source.name_bytes = 0xFFFFFF; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes(image_path(), c.bytes);
        for (const ImageAccess access : kAccesses) {
            SCOPED_TRACE(access_name(access));
            bool mapped = true;
            EXPECT_EQ(load(mapped, access), refused(kRecordsDisagree) + bad_entry());
            EXPECT_FALSE(mapped);
        }
    }
}

// A folder of many events whose image is damaged, checksums and all, in
// one record deep inside: the load finds nothing, the other events are
// served from the image, and the record is found when its event is first
// asked for. The image then gives way to the files, with one message (the
// files say nothing that the image's messages did not say already), and
// the files answer from then on; what the image answered stays readable.
class DeepRecord : public ImageFolder {
protected:
    static constexpr uint32_t kEvents = 300;
    static constexpr uint32_t kDamaged = 250;  // the index of the damaged event, E.250

    void SetUp() override {
        ImageFolder::SetUp();
        std::string events = "[";
        for (uint32_t i = 0; i < kEvents; ++i) {
            events += R"({"EventName": "E.)" + std::to_string(i) + R"(", "EventCode": ")" +
                      std::to_string(i % 200 + 1) + R"(", "UMask": ")" + std::to_string(i / 200 + 1) +
                      R"(", "BriefDescription": "event )" + std::to_string(i) + "\"},";
        }
        events += R"({"EventName": "BAD", "UMask": "0x1"}])";
        write_bytes(dir_ + "/core.json", events);
        make_image();
        good_ = read_bytes(image_path());
        ASSERT_EQ(record_at<Event>(good_, kSectionEvents, kDamaged).code, kDamaged % 200 + 1);
    }

    std::string bad_entry() const {
        return "evdb: " + (fs::u8path(dir_) / "core.json").u8string() + ": entry " + std::to_string(kEvents + 1) +
               ": event BAD: missing event code; skipped\n";
    }

    // The damaged event's slot in the core table, and its place among the
    // core members.
    size_t slot_of_damaged() const {
        ImageHeader header;
        std::memcpy(&header, good_.data(), sizeof header);
        for (size_t s = 0; s < header.slots[kRoleCore]; ++s) {
            if (static_cast<uint32_t>(record_at<uint64_t>(good_, kSectionSlots, s)) == kDamaged + 1) {
                return s;
            }
        }
        ADD_FAILURE() << "no slot";
        return 0;
    }

    std::string good_;
};

// The question that first serves the damaged record.
enum class Asks : uint8_t { kItsName, kTheList };

// The catalogue's answer to a question, thrown DamagedRecord as "damaged".
std::string ask(const Catalogue& c, Asks asks) {
    try {
        if (asks == Asks::kTheList) {
            size_t codes = 0;
            for (const uint32_t index : c.members(kRoleCore)) {
                codes += c.event(index).code;
            }
            return "codes " + std::to_string(codes);
        }
        const Event* e = c.find(kRoleCore, "e.250");
        return e == nullptr ? "none" : "code " + std::to_string(e->code) + ", " + c.text(e->help);
    } catch (const DamagedRecord&) {
        return "damaged";
    }
}

TEST_F(DeepRecord, IsFoundWhenItsEventIsFirstServedAndTheFilesAnswerFromThen) {
    const uint32_t tag = record_at<Event>(good_, kSectionEvents, kDamaged).first_tag;
    struct Case {
        const char* label;
        std::string bytes;
        Asks asks;
    };
    // clang-format off
    const Case cases[] = {
        {"an event without a name", resealed<Event>(good_, kSectionEvents, [](Event& e) { e.name = 0; }, kDamaged),
         Asks::kItsName},
        {"its name outside the texts", resealed<Event>(good_, kSectionEvents, [](Event& e) { e.name = 0xFFFFFFF; },
                                                       kDamaged), Asks::kItsName},
        {"its help outside the texts", resealed<Event>(good_, kSectionEvents, [](Event& e) { e.help = 0xFFFFFFF; },
                                                       kDamaged), Asks::kItsName},
        {"its tags past the tags", resealed<Event>(good_, kSectionEvents, [](Event& e) { e.first_tag = 0xFFFFFF; },
                                                   kDamaged), Asks::kItsName},
        {"a unit that is none", resealed<Event>(good_, kSectionEvents, [](Event& e) { e.unit = 200; }, kDamaged),
         Asks::kItsName},
        {"a role that is not its unit's",
         resealed<Event>(good_, kSectionEvents, [](Event& e) { e.role = kRoleUncore; }, kDamaged), Asks::kItsName},
        {"a core event without a code", resealed<Event>(good_, kSectionEvents, [](Event& e) {
             e.flags = static_cast<uint8_t>(e.flags & ~kHasCode);
         }, kDamaged), Asks::kItsName},
        {"an off-core term that is none",
         resealed<Event>(good_, kSectionEvents, [](Event& e) { e.msr_term = kTermCount + 1; }, kDamaged),
         Asks::kItsName},
        {"a tag whose key is none", resealed<Tag>(good_, kSectionTags, [](Tag& t) { t.key = 0xFFFF; }, tag),
         Asks::kItsName},
        {"a tag whose text is outside the texts",
         resealed<Tag>(good_, kSectionTags, [](Tag& t) { t.value = 0xFFFFFFF; }, tag), Asks::kItsName},
        {"its slot naming no event", resealed<uint64_t>(good_, kSectionSlots, [](uint64_t& slot) {
             slot = slot >> 32 << 32 | 0xFFFFFF;
         }, slot_of_damaged()), Asks::kItsName},
        {"a member that is no event",
         resealed<uint32_t>(good_, kSectionMembers, [](uint32_t& m) { m = 0xFFFFFF; }, kDamaged), Asks::kTheList},
    };
    // clang-format on
    std::string errors;
    const auto files = load_json(dir_, errors);
    ASSERT_NE(files, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes(image_path(), c.bytes);
        for (const ImageAccess access : kAccesses) {
            SCOPED_TRACE(access_name(access));
            std::string loading;
            FolderCatalogue folder(dir_, folder_generation(dir_, loading), access, loading);
            EXPECT_EQ(loading, bad_entry());
            const Catalogue* image = folder.current();
            ASSERT_NE(image, nullptr);
            ASSERT_TRUE(image->mapped());
            const Event* other = image->find(kRoleCore, "E.249");
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(ask(*image, c.asks), "damaged");
            EXPECT_EQ(folder.current(), image);  // until it is told

            std::string giving_way;
            const Catalogue* instead = folder.give_way(image, giving_way);
            EXPECT_EQ(giving_way, refused(kRecordsDisagree));
            ASSERT_NE(instead, nullptr);
            EXPECT_EQ(folder.current(), instead);
            EXPECT_FALSE(instead->mapped());
            EXPECT_EQ(ask(*instead, c.asks), ask(*files, c.asks));
            // Others that found it too are sent to the files without a word.
            std::string again;
            EXPECT_EQ(folder.give_way(image, again), instead);
            EXPECT_EQ(again, "");
            EXPECT_STREQ(image->name(*other), "E.249");
        }
    }
}

// Threads that find the damaged record at once: one message, and every one
// of them answered by the files.
TEST_F(DeepRecord, ThreadsThatFindItAtOnceGiveOneMessage) {
    write_bytes(image_path(), resealed<Event>(
                                  good_, kSectionEvents, [](Event& e) { e.unit = 200; }, kDamaged));
    std::string loading;
    FolderCatalogue folder(dir_, folder_generation(dir_, loading), ImageAccess::kMapped, loading);
    constexpr int kThreads = 8;
    std::string messages[kThreads];
    uint32_t codes[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&folder, &messages, &codes, t] {
            const Catalogue* c = folder.current();
            for (;;) {
                try {
                    codes[t] = c->find(kRoleCore, "E.250")->code;
                    return;
                } catch (const DamagedRecord&) {
                    c = folder.give_way(c, messages[t]);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::string all;
    for (int t = 0; t < kThreads; ++t) {
        all += messages[t];
        EXPECT_EQ(codes[t], kDamaged % 200 + 1);
    }
    EXPECT_EQ(all, refused(kRecordsDisagree));
}

// The installed root's images load without a look at their files; the
// check comes when it is asked for, once, and a stale image then gives way
// as at load. A caller's folder is checked at load.
TEST_F(ImageFolder, AMappedImagesFilesAreCheckedWhenAskedForOnce) {
    for (const ImageAccess access : kAccesses) {
        SCOPED_TRACE(access_name(access));
        fs::remove_all(dir_);
        ImageFolder::SetUp();
        const bool mapped = access == ImageAccess::kMapped;
        std::string loading;
        FolderCatalogue current(dir_, folder_generation(dir_, loading), access, loading);
        EXPECT_EQ(current.currency_due(), mapped);
        current.check_currency(loading);
        EXPECT_EQ(loading, bad_entry());
        EXPECT_TRUE(current.current()->mapped());

        fs::last_write_time(dir_ + "/core.json", fs::last_write_time(dir_ + "/core.json") + std::chrono::seconds(5));
        loading.clear();
        FolderCatalogue stale(dir_, folder_generation(dir_, loading), access, loading);
        EXPECT_EQ(loading, mapped ? bad_entry() : refused(kFilesChanged) + bad_entry());
        EXPECT_EQ(stale.current()->mapped(), mapped);
        EXPECT_EQ(stale.currency_due(), mapped);
        std::string checking;
        stale.check_currency(checking);
        EXPECT_EQ(checking, mapped ? refused(kFilesChanged) : "");
        EXPECT_FALSE(stale.currency_due());
        EXPECT_FALSE(stale.current()->mapped());
        EXPECT_NE(stale.current()->find(kRoleCore, "B.TWO"), nullptr);
        // Once: a second check neither looks nor writes.
        stale.check_currency(checking);
        EXPECT_EQ(checking, mapped ? refused(kFilesChanged) : "");
        // The image's catalogue stays, for the answers that it gave.
        EXPECT_EQ(stale.first()->mapped(), mapped);
    }
}

// Everything that the small folder's catalogue answers, as one text, so
// that two catalogues, or one at two times, compare whole.
std::string answers(const Catalogue& c) {
    // The text is a copy, so a result taken earlier stays valid for comparison whatever happens to
    // the catalogue's memory.
    std::string out;
    for (int r = 0; r < kRoleCount; ++r) {
        const Role role = static_cast<Role>(r);
        out += "role " + std::to_string(r) + ": " + std::to_string(c.counts(role).general) + " general, " +
               std::to_string(c.counts(role).fixed) + " fixed\n";
        for (uint32_t index : c.members(role)) {
            const Event& e = c.event(index);
            out += std::string(c.name(e)) + " (" + c.listed_name(e) + ") code " + std::to_string(e.code) + " umask " +
                   std::to_string(e.umask) + " after " + std::to_string(e.sample_after) + " help " + c.text(e.help) +
                   " pmu " + c.unit_of(e).pmu + "\n";
            // Goes through every key of the catalogue, not just the event's own, so a tag that
            // appears where there was none shows up too. A missing tag prints as "-", which sets
            // it apart from an empty value.
            for (const std::string& key : c.keys()) {
                const char* value = c.tag(e, key);
                out += "  " + key + "=" + (value != nullptr ? value : "-") + "\n";
            }
            out += c.find(role, c.listed_name(e)) == &e ? "  found\n" : "  not found\n";
        }
    }
    return out;
}

// A loaded image answers from memory of its own: whatever happens to its
// file afterwards, in place or by replacement, changes none of its answers.
TEST_F(ImageFolder, ALoadedImageAnswersAsBeforeWhateverBecomesOfItsFile) {
    const std::string good = read_bytes(image_path());
    std::string other = good;
    for (char& ch : other) {
        // XOR with a non-zero value changes every byte and keeps the length: 0x00 becomes 0x5A. A
        // catalogue still reading from the file would give different answers.
        ch = static_cast<char>(ch ^ 0x5A);
    }
    struct Case {
        const char* label;
        void (*change)(const std::string& path, const std::string& other);
    };
    // clang-format off
    const Case cases[] = {
        {"truncated", [](const std::string& path, const std::string&) { fs::resize_file(path, 0); }},
        {"cut to a page", [](const std::string& path, const std::string&) { fs::resize_file(path, 4096); }},
        {"overwritten in place, same size", [](const std::string& path, const std::string& other) {
             // Opening for both input and output does not truncate, so the bytes change under the
             // same file at the same length.
             std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
             out.write(other.data(), static_cast<std::streamsize>(other.size()));
         }},
        {"copied over, longer", [](const std::string& path, const std::string& other) {
             write_bytes(path, other + other);
         }},
        {"replaced by a rename", [](const std::string& path, const std::string& other) {
             // Puts a new file under the path by renaming, so the file that was loaded is replaced
             // rather than modified.
             std::string problem;
             EXPECT_TRUE(write_image(path, other, problem)) << problem;
         }},
        {"removed", [](const std::string& path, const std::string&) { fs::remove(path); }},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Puts the good image back, since the case before has cut, scrambled or removed it.
        write_bytes(image_path(), good);
        std::string errors;
        const auto catalogue = load_catalogue(dir_, errors);
        ASSERT_NE(catalogue, nullptr);
        // Without this the test could pass on a catalogue read from the event files, which has no
        // tie to the image file.
        ASSERT_TRUE(catalogue->mapped());
        const std::string before = answers(*catalogue);
        c.change(image_path(), other);
        EXPECT_EQ(answers(*catalogue), before);
    }
}

// A mapped image, as the installed root's are, answers as the read one and
// keeps answering when its file is replaced as an install replaces it: by
// a rename, or removed first.
TEST_F(ImageFolder, AMappedImageAnswersAsTheReadOneAndOutlivesItsReplacement) {
    const std::string good = read_bytes(image_path());
    std::string read_errors;
    const auto read = load_catalogue(dir_, read_errors, ImageAccess::kRead);
    ASSERT_NE(read, nullptr);
    struct Case {
        const char* label;
        void (*change)(const std::string& path, const std::string& good);
    };
    // clang-format off
    const Case cases[] = {
        {"replaced by a rename", [](const std::string& path, const std::string& good) {
             std::string other = good;
             other[other.size() - 1] = static_cast<char>(other.back() ^ 0x5A);
             std::string problem;
             EXPECT_TRUE(write_image(path, other, problem)) << problem;
         }},
        {"removed", [](const std::string& path, const std::string&) { fs::remove(path); }},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes(image_path(), good);
        std::string errors;
        const auto catalogue = load_catalogue(dir_, errors, ImageAccess::kMapped);
        ASSERT_NE(catalogue, nullptr);
        ASSERT_TRUE(catalogue->mapped());
        EXPECT_EQ(errors, read_errors);
        EXPECT_EQ(answers(*catalogue), answers(*read));
        c.change(image_path(), good);
        EXPECT_EQ(answers(*catalogue), answers(*read));
    }
}

// What stands in the image's place that is no regular file of a bounded
// size is not read: one message, and the files serve, nothing lost. A FIFO
// does not stall the load.
TEST_F(ImageFolder, AnImageThatIsNoRegularFileOrTooLargeIsReportedOnceAndTheFilesRead) {
    struct Case {
        const char* label;
        bool (*make)(const std::string& path);
        std::string problem;
    };
    // clang-format off
    const Case cases[] = {
        {"larger than the bound", [](const std::string& path) {
             std::error_code ec;
             fs::resize_file(path, kImageFileLimit + 1, ec);  // sparse: nothing written
             return !ec;
         }, "larger than " + std::to_string(kImageFileLimit) + " bytes"},
        {"a folder", [](const std::string& path) { return fs::remove(path) && fs::create_directory(path); },
         "not a regular file"},
#if !defined(_WIN32)
        {"a FIFO", [](const std::string& path) { return fs::remove(path) && ::mkfifo(path.c_str(), 0600) == 0; },
         "not a regular file"},
        {"a link to /dev/zero", [](const std::string& path) {
             std::error_code ec;
             fs::remove(path);
             fs::create_symlink("/dev/zero", path, ec);
             return !ec;
         }, "not a regular file"},
#endif
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir_);
        SetUp();
        ASSERT_TRUE(c.make(image_path()));
        for (const ImageAccess access : kAccesses) {
            SCOPED_TRACE(access_name(access));
            bool mapped = true;
            EXPECT_EQ(load(mapped, access), refused(c.problem) + bad_entry());
            EXPECT_FALSE(mapped);
        }
    }
}

// The generator's way of putting an image in place: a new file renamed over
// the old one, which whoever still reads it keeps whole; a partial file
// left behind, even one linked to another file, is started afresh.
TEST_F(ImageFolder, AnImageIsReplacedByANewFileNeverRewritten) {
    const std::string old_image = read_bytes(image_path());
#if !defined(_WIN32)
    // Windows renames over no file that is open.
    std::ifstream reader(image_path(), std::ios::binary);
    // Opened before the replacement and read after it, so the comparison below shows what someone
    // holding the old file sees.
    ASSERT_TRUE(reader.is_open());
#endif
    const std::string kept = root_ + "/kept";
    write_bytes(kept, "another file's bytes");
    std::error_code ec;
    // The leftover partial file and `kept` are now two names for one file. Writing into the
    // leftover, or truncating it, would change `kept` as well, which is what the later comparison
    // looks for.
    fs::create_hard_link(kept, image_path() + ".partial", ec);
    ASSERT_FALSE(ec) << ec.message();

    // Differs from the old image in content and length. It need not load: write_image is tested
    // here for how it places the bytes.
    const std::string new_image = old_image + "new";
    std::string problem;
    ASSERT_TRUE(write_image(image_path(), new_image, problem)) << problem;
    EXPECT_EQ(read_bytes(image_path()), new_image);
#if !defined(_WIN32)
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), old_image);
#endif
    EXPECT_EQ(read_bytes(kept), "another file's bytes");
    // The rename uses up the partial name, so nothing is left beside the image after a success.
    EXPECT_FALSE(fs::exists(image_path() + ".partial"));

    // A folder that does not exist makes the write fail, which must come back as false with a
    // reason in `problem`.
    EXPECT_FALSE(write_image(root_ + "/no-such-folder/" + kImageName, new_image, problem));
    EXPECT_NE(problem, "");
}

}  // namespace
