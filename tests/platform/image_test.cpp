// The catalogue image: what it answers is what the event files answer, and
// an image that is stale or damaged is reported once and the files are read
// instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "catalogue.h"
#include "encode.h"
#include "image.h"
#include "platform_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace orzu::evdb;

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The catalogue that an image made from `folder`'s files answers with.
std::unique_ptr<Catalogue> through_image(const std::string& folder, const Catalogue& from_files,
                                         const std::string& messages, std::string& thaw_messages) {
    const std::string image = freeze(from_files, folder, messages);
    auto bytes = std::shared_ptr<char>(static_cast<char*>(std::malloc(image.size())), std::free);
    std::memcpy(bytes.get(), image.data(), image.size());
    std::string problem;
    auto c = thaw(bytes, image.size(), folder, thaw_messages, problem);
    EXPECT_EQ(problem, "");
    return c;
}

void expect_same_encoding(const Catalogue& a, const Event& ea, const Catalogue& b, const Event& eb,
                          const DRV_EVENT& record) {
    ORZU_RAW_CONFIG ra{};
    ORZU_RAW_CONFIG rb{};
    EXPECT_EQ(encode(a, ea, record, ra), encode(b, eb, record, rb));
    EXPECT_EQ(ra.config, rb.config);
    EXPECT_EQ(ra.config1, rb.config1);
    EXPECT_EQ(ra.config2, rb.config2);
    EXPECT_EQ(ra.msr_index, rb.msr_index);
    EXPECT_STREQ(ra.pmu, rb.pmu);
}

// Every event of several folders (core, hybrid, server uncore, AMD):
// names, tags, help, sample-after, modifiers, encodings, counts and sets.
TEST(ImageRoundTrip, AnswersAsTheFilesDo) {
    for (const char* name : {"skylakex", "alderlake", "icelakex", "amdzen4", "haswellx"}) {
        SCOPED_TRACE(name);
        const std::string folder = platform_test::catalogue_root() + "/" + name;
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

constexpr const char* kEvents = R"([{"EventName": "A.ONE", "EventCode": "0x3c", "BriefDescription": "a"},
    {"EventName": "B.TWO", "EventCode": "0x2e", "UMask": "0x41", "SampleAfterValue": "100003"},
    {"EventName": "BAD", "UMask": "0x1"}])";

// A folder of event files and its image, as the build makes it.
class ImageFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = folder_.path();
        ASSERT_FALSE(root_.empty());
        dir_ = root_ + "/skylakex";
        fs::create_directories(dir_);
        write_bytes(dir_ + "/core.json", kEvents);
        write_bytes(dir_ + "/counter.json",
                    R"([{"Unit": "core", "CountersNumGeneric": "4", "CountersNumFixed": "3"}])");
        make_image();
    }

    void make_image() {
        std::string messages;
        const auto c = load_json(dir_, messages);
        ASSERT_NE(c, nullptr);
        write_bytes(image_path(), freeze(*c, dir_, messages));
    }
    std::string image_path() const { return dir_ + "/" + kImageName; }

    // Loads the folder as the plug-ins do; `mapped` tells whether the image
    // served it. The answers are the files' either way.
    std::string load(bool& mapped) {
        std::string errors;
        const auto c = load_catalogue(dir_, errors);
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
        return "evdb: " + (fs::u8path(dir_) / "core.json").u8string() + ": event BAD: missing event code; skipped\n";
    }
    std::string refused(const std::string& why) const {
        return "evdb: " + image_path() + ": " + why + "; the event files are read instead\n";
    }

    TempDir folder_{"evdb-image-"};
    std::string root_;
    std::string dir_;
};

TEST_F(ImageFolder, ACurrentImageServesWithTheFilesMessages) {
    bool mapped = false;
    EXPECT_EQ(load(mapped), bad_entry());
    EXPECT_TRUE(mapped);
    // Moved with its files, it names them where they are now.
    const std::string moved = root_ + "/moved";
    fs::create_directories(moved);
    fs::rename(dir_, moved + "/skylakex");
    dir_ = moved + "/skylakex";
    EXPECT_EQ(load(mapped), bad_entry());
    EXPECT_TRUE(mapped);
}

TEST_F(ImageFolder, AFolderWithoutAnImageIsReadWithoutAWord) {
    fs::remove(image_path());
    bool mapped = true;
    EXPECT_EQ(load(mapped), bad_entry());
    EXPECT_FALSE(mapped);
}

TEST_F(ImageFolder, AStaleImageIsReportedOnceAndTheFilesRead) {
    const std::string changed = "the event files have changed since it was made";
    struct Case {
        const char* label;
        void (*change)(const std::string& dir);
    };
    // clang-format off
    const Case cases[] = {
        {"modification time", [](const std::string& dir) {
             fs::last_write_time(dir + "/core.json", fs::last_write_time(dir + "/core.json") + std::chrono::seconds(5));
         }},
        {"size", [](const std::string& dir) { std::ofstream(dir + "/counter.json", std::ios::app) << "\n"; }},
        {"file added", [](const std::string& dir) { write_bytes(dir + "/more.json", "[]"); }},
        {"file removed", [](const std::string& dir) { fs::remove(dir + "/counter.json"); }},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir_);
        SetUp();
        c.change(dir_);
        std::string errors;
        const auto catalogue = load_catalogue(dir_, errors);
        ASSERT_NE(catalogue, nullptr);
        EXPECT_FALSE(catalogue->mapped());
        EXPECT_EQ(errors, refused(changed) + bad_entry());
        EXPECT_NE(catalogue->find(kRoleCore, "A.ONE"), nullptr);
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
    struct Case {
        const char* label;
        std::string bytes;
        std::string problem;
    };
    const Case cases[] = {
        {"wrong magic", flipped(0), "not a catalogue image"},
        {"other version", with_header(old_version),
         "format version " + std::to_string(kImageVersion + 1) + ", not " + std::to_string(kImageVersion)},
        {"flipped byte in the header", flipped(offsetof(ImageHeader, members)), "its header is damaged"},
        {"flipped byte in the section table", flipped(sizeof(ImageHeader) + 8), "its header is damaged"},
        {"flipped byte in a text", flipped(pool.offset + 1), "a section is damaged"},
        {"flipped last byte", flipped(good.size() - 1), "a section is damaged"},
        {"truncated", good.substr(0, good.size() - 1), "its size is not the size it records"},
        {"header only", good.substr(0, sizeof(ImageHeader)), "shorter than its header"},
        {"empty", "", "it cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes(image_path(), c.bytes);
        // The rewrite gives the image a newer time than its files, which
        // is how a build leaves it too.
        bool mapped = true;
        EXPECT_EQ(load(mapped), refused(c.problem) + bad_entry());
        EXPECT_FALSE(mapped);
    }
}

// Images whose checksums hold but whose records the reader would not have
// kept: the loader refuses them as it refuses any inconsistent image.
TEST_F(ImageFolder, AnImageWithEventsTheReaderWouldNotKeepIsRefused) {
    const std::string good = read_bytes(image_path());
    constexpr size_t kTable = sizeof(ImageHeader);
    constexpr size_t kFirstSection = kTable + kSectionCount * sizeof(ImageSection);
    ImageSection events;
    std::memcpy(&events, good.data() + kTable + kSectionEvents * sizeof events, sizeof events);
    ASSERT_GE(events.bytes, sizeof(Event));
    // The first event changed by `change`, with every checksum made good.
    auto resealed = [&](void (*change)(Event&)) {
        std::string bad = good;
        Event e;
        std::memcpy(&e, bad.data() + events.offset, sizeof e);
        change(e);
        std::memcpy(bad.data() + events.offset, &e, sizeof e);
        ImageSection t = events;
        t.checksum = image_checksum(bad.data() + t.offset, t.bytes);
        std::memcpy(bad.data() + kTable + kSectionEvents * sizeof t, &t, sizeof t);
        std::memset(bad.data() + offsetof(ImageHeader, checksum), 0, sizeof(uint64_t));
        const uint64_t checksum = image_checksum(bad.data(), kFirstSection);
        std::memcpy(bad.data() + offsetof(ImageHeader, checksum), &checksum, sizeof checksum);
        return bad;
    };
    struct Case {
        const char* label;
        void (*change)(Event&);
    };
    const Case cases[] = {
        {"an event without a name", [](Event& e) { e.name = 0; }},
        {"a core event without a code", [](Event& e) { e.flags = static_cast<uint8_t>(e.flags & ~kHasCode); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes(image_path(), resealed(c.change));
        bool mapped = true;
        EXPECT_EQ(load(mapped), refused("its records do not agree with each other") + bad_entry());
        EXPECT_FALSE(mapped);
    }
}

}  // namespace
