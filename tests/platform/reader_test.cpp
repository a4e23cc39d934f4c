// The event-file reader on the JSON reader that this program is built with:
// it reads only regular files within their bounds, tells a read error from
// a format problem, and reads the catalogue's folders as the plug-ins' JSON
// reader does.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "image/image.h"
#include "model/catalogue.h"
#include "platform_test_util.h"
#include "reader/json_reader.h"
#include "reader/regular_file.h"
#include "reader/text_window.h"

namespace {

namespace fs = std::filesystem;
using namespace orzu::evdb;

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(fs::u8path(path), std::ios::binary) << text;
}

#if !defined(_WIN32)
// A FIFO without a writer: opening it to read blocks, and so would the
// reader. The alarm turns such a hang into a failure.
void make_fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno); }
void make_link(const std::string& target, const std::string& path) { fs::create_symlink(target, path); }
struct HangGuard {
    HangGuard() { ::alarm(60); }
    ~HangGuard() { ::alarm(0); }
};
#else
// No FIFO stands in a file's place there.
struct HangGuard {
    HangGuard() {}
};
#endif

TEST(JsonReaderBuild, TheProgramReadsWithTheReaderItIsBuiltFor) {
    EXPECT_STREQ(JsonReader::name(), ORZU_TEST_JSON_READER);
}

// The two openers of the reader, the event files' window and the whole
// read of counter.json, on what may stand in a file's place.
TEST(ReaderFiles, OnlyRegularFilesWithinTheBoundAreRead) {
    const HangGuard guard;
    TempDir folder("evdb-files-");
    struct Case {
        const char* label;
        std::function<std::string(const std::string& dir)> make;  // the path to read
        uint64_t limit;
        std::string problem;  // "" when it is read
        size_t bytes;         // when it is read
    };
    const std::vector<Case> cases = {
        {"at the bound",
         [](const std::string& dir) {
             write_text(dir + "/ten.json", "[        ]");
             return dir + "/ten.json";
         },
         10, "", 10},
        {"over the bound",
         [](const std::string& dir) {
             write_text(dir + "/eleven.json", "[         ]");
             return dir + "/eleven.json";
         },
         10, "larger than 10 bytes", 0},
        {"missing", [](const std::string& dir) { return dir + "/absent.json"; }, 10,
         std::string("cannot be opened: ") + std::strerror(ENOENT), 0},
#if !defined(_WIN32)
        {"a FIFO",
         [](const std::string& dir) {
             make_fifo(dir + "/fifo.json");
             return dir + "/fifo.json";
         },
         10, "not a regular file", 0},
        {"/dev/zero through a link",
         [](const std::string& dir) {
             make_link("/dev/zero", dir + "/zero.json");
             return dir + "/zero.json";
         },
         kEventFileLimit, "not a regular file", 0},
        {"a folder",
         [](const std::string& dir) {
             fs::create_directory(dir + "/d.json");
             return dir + "/d.json";
         },
         10, "not a regular file", 0},
        // A regular file of size 0 whose reads give more than the bound.
        {"a file that outgrows the bound", [](const std::string&) { return std::string("/proc/self/status"); }, 64,
         "larger than 64 bytes", 0},
        {"a file whose reads fail", [](const std::string&) { return std::string("/proc/self/mem"); }, kEventFileLimit,
         std::string("read error: ") + std::strerror(EIO), 0},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = c.make(folder.path());
        TextWindow window;
        const bool read = window.open(path, c.limit) && window.read_all();
        EXPECT_EQ(read, c.problem.empty());
        EXPECT_EQ(window.problem(), c.problem);
        std::string text;
        std::string problem;
        const bool whole = read_regular_file(path, c.limit, text, problem);
        EXPECT_EQ(whole, c.problem.empty());
        EXPECT_EQ(problem, c.problem);
        if (read && whole) {
            EXPECT_EQ(window.size(), c.bytes);
            EXPECT_EQ(text.size(), c.bytes);
        }
    }
}

constexpr const char* kGood = R"([{"EventName": "GOOD.ONE", "EventCode": "0x3c", "Counter": "0,1"}])";
constexpr const char* kCounters = R"([{"Unit": "core", "CountersNumGeneric": "5", "CountersNumFixed": "3"}])";

// One file of a folder refused or failing: one message names it, and the
// other files are read.
TEST(ReaderFiles, AFileThatCannotBeReadIsReportedAndTheOthersAreRead) {
    const HangGuard guard;
    struct Case {
        const char* label;
        const char* name;  // the file in question, beside good.json and counter.json
        std::function<void(const std::string& path)> make;
        std::string reported;  // after "evdb: PATH: "
        uint32_t general;      // the core's counters: 5 from counter.json, 2 from the events
    };
    const std::vector<Case> cases = {
        {"counter.json over its bound", "counter.json",
         [](const std::string& path) { write_text(path, std::string(kSmallFileLimit, ' ') + kCounters); },
         "larger than " + std::to_string(kSmallFileLimit) + " bytes", 2},
        {"counter.json that does not parse", "counter.json", [](const std::string& path) { write_text(path, "{"); },
         "not an array of counter counts", 2},
        {"an event file that does not parse", "bad.json", [](const std::string& path) { write_text(path, "["); },
         "line 1, column 2: malformed JSON", 5},
#if !defined(_WIN32)
        {"a FIFO as an event file", "bad.json", make_fifo, "not a regular file", 5},
        {"a FIFO as counter.json", "counter.json", make_fifo, "not a regular file", 2},
        {"/dev/zero as an event file", "zero.json", [](const std::string& path) { make_link("/dev/zero", path); },
         "not a regular file", 5},
        {"/dev/zero as counter.json", "counter.json", [](const std::string& path) { make_link("/dev/zero", path); },
         "not a regular file", 2},
        {"an event file whose reads fail", "mem.json",
         [](const std::string& path) { make_link("/proc/self/mem", path); },
         std::string("read error: ") + std::strerror(EIO), 5},
        {"counter.json whose reads fail", "counter.json",
         [](const std::string& path) { make_link("/proc/self/mem", path); },
         std::string("read error: ") + std::strerror(EIO), 2},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir folder("evdb-files-");
        write_text(folder.file("good.json"), kGood);
        if (std::strcmp(c.name, "counter.json") != 0) {
            write_text(folder.file("counter.json"), kCounters);
        }
        // As the folder's listing spells it.
        const std::string path = (fs::u8path(folder.path()) / c.name).u8string();
        c.make(path);
        std::string errors;
        const auto catalogue = load_json(folder.path(), errors);
        ASSERT_NE(catalogue, nullptr);
        EXPECT_EQ(errors, "evdb: " + path + ": " + c.reported + "; skipped\n");
        EXPECT_NE(catalogue->find(kRoleCore, "GOOD.ONE"), nullptr);
        EXPECT_EQ(catalogue->counts(kRoleCore).general, c.general);
    }
}

// The plug-ins read the catalogue through the images that the build made
// with their JSON reader; this program's reader must find in every folder
// the same events, fields, texts and messages.
TEST(ReaderAgreement, EveryFolderReadsAsTheBuildsImageHoldsIt) {
    for (const auto& name : platform_test::processor_folders()) {
        SCOPED_TRACE(name);
        const std::string folder = platform_test::catalogue_root() + "/" + name;
        if (!fs::exists(fs::u8path(folder + "/" + kImageName))) {
            GTEST_SKIP() << "the build made no images";
        }
        std::string file_messages;
        std::string image_messages;
        const auto files = load_json(folder, file_messages);
        const auto image = load_catalogue(folder, image_messages);
        ASSERT_NE(files, nullptr);
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(image->mapped()) << image_messages;
        EXPECT_EQ(file_messages, image_messages);
        for (int r = 0; r < kRoleCount; ++r) {
            const Role role = static_cast<Role>(r);
            EXPECT_EQ(files->counts(role).general, image->counts(role).general);
            EXPECT_EQ(files->counts(role).fixed, image->counts(role).fixed);
            EXPECT_EQ(files->counts(role).units, image->counts(role).units);
            ASSERT_EQ(files->members(role).size(), image->members(role).size());
            for (size_t i = 0; i < files->members(role).size(); ++i) {
                const Event& f = files->event(files->members(role)[i]);
                const Event& m = image->event(image->members(role)[i]);
                ASSERT_STREQ(files->listed_name(f), image->listed_name(m));
                EXPECT_EQ(std::memcmp(f.config, m.config, sizeof f.config), 0) << files->name(f);
                EXPECT_EQ(f.counters, m.counters) << files->name(f);
                EXPECT_EQ(f.sample_after, m.sample_after) << files->name(f);
                EXPECT_STREQ(files->text(f.help), image->text(m.help)) << files->name(f);
                EXPECT_STREQ(files->text(f.topic), image->text(m.topic)) << files->name(f);
                EXPECT_EQ(f.flags, m.flags) << files->name(f);
                ASSERT_EQ(f.tag_count, m.tag_count) << files->name(f);
                for (uint32_t t = 0; t < f.tag_count; ++t) {
                    const std::string& key = files->keys()[files->view().tags[f.first_tag + t].key];
                    EXPECT_STREQ(files->tag(f, key), image->tag(m, key)) << files->name(f) << " " << key;
                }
            }
        }
    }
}

}  // namespace
