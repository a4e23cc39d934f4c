// The event-file reader on the JSON reader that this program is built with:
// it reads the catalogue's folders as the plug-ins' JSON reader does.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "catalogue.h"
#include "image.h"
#include "json_reader.h"
#include "platform_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace orzu::evdb;

TEST(JsonReaderBuild, TheProgramReadsWithTheReaderItIsBuiltFor) {
    EXPECT_STREQ(JsonReader::name(), ORZU_TEST_JSON_READER);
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
