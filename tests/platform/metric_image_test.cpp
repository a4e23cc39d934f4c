// The metrics in the catalogue image: what they answer is what the metric
// files answer, and an image whose metrics are stale or damaged gives way
// to the files, with one message.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "file_path.h"
#include "image/image.h"
#include "metrics/metric_image.h"
#include "platform_test_util.h"

namespace {

namespace fs = std::filesystem;
using orzu::metric::Metric;
using orzu::metric::Metrics;

// Binary mode keeps every byte as it is on disk. The tests below index into the result with
// offsets taken from the image, and a translated line end would shift them. A file that cannot be
// opened reads as an empty string.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends, and the next load sees the whole content.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Compares two sets entry by entry, so the order must match as well as the content. The size check
// comes first and returns on a mismatch, as the loop indexes b by a's positions.
void expect_same(const Metrics& a, const Metrics& b) {
    ASSERT_EQ(a.all().size(), b.all().size());
    for (size_t i = 0; i < a.all().size(); ++i) {
        const Metric& x = a.all()[i];
        const Metric& y = b.all()[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.pmu, y.pmu);
        EXPECT_EQ(x.expression, y.expression);
        EXPECT_EQ(x.brief, y.brief);
        EXPECT_EQ(x.description, y.description);
        EXPECT_EQ(x.scale_unit, y.scale_unit);
        EXPECT_EQ(x.scale, y.scale);
        EXPECT_EQ(x.unit, y.unit);
        EXPECT_EQ(x.threshold, y.threshold);
        EXPECT_EQ(x.constraint, y.constraint);
        EXPECT_EQ(x.groups, y.groups);
        EXPECT_EQ(x.no_group, y.no_group);
        EXPECT_EQ(x.grouping, y.grouping);
        // Only the number of names is compared; the equal expression text above stands for the
        // rest of the parsed form.
        EXPECT_EQ(x.parsed.names().size(), y.parsed.names().size());
        // Found by name as the files' are, the hybrid folders' second of a
        // name included.
        EXPECT_EQ(b.find(x.name, &x.pmu), &y);
    }
    EXPECT_EQ(a.groups(), b.groups());
}

// Every folder's metrics, through the section and back.
TEST(MetricImage, AnswersAsTheFilesDoInEveryFolder) {
    // Counts the folders that gave at least one metric. Without the check at the end, a wrong root
    // or empty loads could let the loop pass while comparing nothing.
    size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(fs::u8path(platform_test::catalogue_root()))) {
        if (!entry.is_directory()) {
            continue;
        }
        const std::string folder = entry.path().u8string();
        SCOPED_TRACE(folder);
        std::string messages;
        const auto files = Metrics::load(folder, messages);
        ASSERT_NE(files, nullptr);
        // The section is frozen and thawed in memory, with no image file between, so a difference
        // found here lies in the metrics' own format and not in the image around it.
        const std::string section = orzu::metric::freeze_metrics(*files, folder, messages);
        ASSERT_FALSE(section.empty());
        std::string thawed_messages;
        std::string problem;
        const auto image = orzu::metric::thaw_metrics(section, folder, thawed_messages, problem);
        ASSERT_NE(image, nullptr) << problem;
        // The messages of the load travel inside the section, so someone served from the image
        // hears the same complaints about the metric files as someone who reads them. The reason
        // for a refusal comes separately, in problem.
        EXPECT_EQ(thawed_messages, messages);
        expect_same(*files, *image);
        folders += files->all().empty() ? 0 : 1;
    }
    EXPECT_GT(folders, 10u);
}

constexpr const char* kEvents = R"([{"EventName": "A.ONE", "EventCode": "0x3c", "BriefDescription": "a"}])";
// The second expression lacks its closing parenthesis, so a load gives one metric and one message.
// That makes the message text something to compare in each test. The "100%" of the first becomes a
// scale of 100.
constexpr const char* kMetrics = R"([
    {"MetricName": "ipc", "MetricExpr": "A.ONE / cycles", "MetricGroup": "Basic;Extra", "ScaleUnit": "100%"},
    {"MetricName": "broken", "MetricExpr": "A.ONE / (cycles"}])";

// A folder of event and metric files and its image, as the build makes it.
class MetricImageFolder : public ::testing::Test {
protected:
    // Also called by hand between cases, so it first removes the folder with any image in it. The
    // order matters: the files must be in place before they are loaded, and the image is made
    // last, from files that no longer change.
    void SetUp() override {
        dir_ = folder_.path() + "/skylakex";
        fs::remove_all(fs::u8path(dir_));
        fs::create_directories(fs::u8path(dir_));
        write_bytes(dir_ + "/core.json", kEvents);
        write_bytes(dir_ + "/skx-metrics.json", kMetrics);
        write_bytes(dir_ + "/metricgroups.json", R"({"Basic": "the basic ones"})");
        files_ = Metrics::load(dir_, files_messages_);
        ASSERT_NE(files_, nullptr);
        ASSERT_EQ(files_->all().size(), 1u);
        ASSERT_NE(files_messages_.find("metric broken: MetricExpr"), std::string::npos);
        write_image(*files_);
    }

    // With no section given, the metrics are frozen as they should be. A given section goes into
    // the image as it stands, and the metrics argument is then unused; the image is still made by
    // the normal freeze, so its checksums fit even a senseless section.
    void write_image(const Metrics& metrics, const std::string* section = nullptr) {
        std::string messages;
        // The events' messages go to a string of their own and so cannot mix with files_messages_,
        // which the tests compare in full.
        const auto c = orzu::evdb::load_json(dir_, messages);
        ASSERT_NE(c, nullptr);
        const std::string metric_section =
            section != nullptr ? *section : orzu::metric::freeze_metrics(metrics, dir_, files_messages_);
        write_bytes(image_path(), orzu::evdb::freeze(*c, dir_, messages, metric_section));
    }
    std::string image_path() const { return orzu::join_path(dir_, orzu::evdb::kImageName); }
    // The whole line a refused image must produce, line end included. Tests append the files'
    // messages to it and compare for equality, which also proves that the line comes first and
    // only once.
    std::string refused(const std::string& why) const {
        return "evdb: " + image_path() + ": " + why + "; the metric files are read instead\n";
    }

    TempDir folder_{"evdb-metric-image-"};
    std::string dir_;
    std::unique_ptr<Metrics> files_;
    // Has two uses: it is frozen into the image with the metrics, and it is the text that a later
    // load must report, whether it is served from the image or from the files.
    std::string files_messages_;
};

TEST_F(MetricImageFolder, ACurrentImageServesItsMetricsWithTheFilesMessages) {
    // An image whose copy says otherwise than the files shows which served.
    std::vector<Metric> fields = files_->all();
    // Only the copy in the image gets this text; the files on disk stay as they were, so the image
    // still counts as current. Were the files read instead, the brief would differ.
    fields[0].brief = "from the image";
    const auto marked = Metrics::of_fields(fields, files_->groups());
    ASSERT_NE(marked, nullptr);
    write_image(*marked);
    std::string errors;
    const auto m = orzu::metric::load_metrics(dir_, errors);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(errors, files_messages_);
    ASSERT_EQ(m->all().size(), 1u);
    EXPECT_EQ(m->all()[0].brief, "from the image");
    EXPECT_EQ(m->groups().at("Basic"), "the basic ones");
    EXPECT_EQ(m->all()[0].scale, 100);
}

// Each case changes the folder after the image was made. The image must then be refused as a
// whole, and the result must equal a fresh load of the changed files.
TEST_F(MetricImageFolder, ChangedMetricFilesAreReportedOnceAndRead) {
    struct Case {
        const char* label;
        void (*change)(const std::string& dir);
    };
    const Case cases[] = {
        {"a metric file rewritten",
         [](const std::string& dir) {
             // This drops the broken metric too, so the messages change along with the metrics.
             write_bytes(dir + "/skx-metrics.json", R"([{"MetricName": "ipc", "MetricExpr": "A.ONE / 2"}])");
         }},
        {"a metric file added",
         [](const std::string& dir) {
             // No file known to the image is touched here, so checking only those would miss the
             // change; the set of files has to be compared too.
             write_bytes(dir + "/more-metrics.json", R"([{"MetricName": "two", "MetricExpr": "2"}])");
         }},
        {"a metric file removed", [](const std::string& dir) { fs::remove(fs::u8path(dir + "/metricgroups.json")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an image that matches its files. Without this, the second case
        // would find the image already stale from the first, and prove nothing about an added
        // file.
        SetUp();  // afresh
        c.change(dir_);
        std::string expected;
        // Loaded after the change, as the messages are no longer those that SetUp collected.
        const auto files = Metrics::load(dir_, expected);
        std::string errors;
        const auto m = orzu::metric::load_metrics(dir_, errors);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(errors, refused("the metric files have changed since it was made") + expected);
        expect_same(*files, *m);
    }
}

TEST_F(MetricImageFolder, ADamagedMetricsSectionGivesWayToTheFiles) {
    // Sound checksums over records that do not hold: one message here.
    const std::string short_section(10, '\x7f');
    // A real section with only its first byte changed: the length is right and the records are
    // sound, but the count at the front now claims more than can be there. The short section is
    // the opposite case, too small to hold anything sensible.
    std::string lying = orzu::metric::freeze_metrics(*files_, dir_, files_messages_);
    lying[0] = static_cast<char>(0xff);  // far more metrics than it holds
    const std::string& lying_section = lying;
    for (const std::string* section : {&short_section, &lying_section}) {
        // The image is made anew around each section, so its checksums are right and only the
        // check of the records themselves can refuse it.
        write_image(*files_, section);
        std::string errors;
        const auto m = orzu::metric::load_metrics(dir_, errors);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(errors, refused("its metrics do not agree with each other") + files_messages_);
        expect_same(*files_, *m);
    }
    // A byte flipped in the section: the metrics' load, which alone checks
    // that section, reports it and reads the files; the catalogue's load
    // does not read the metrics and still serves from the image.
    write_image(*files_);
    std::string good = read_bytes(image_path());
    orzu::evdb::ImageSection table;
    // The section table follows the header directly, one entry per section, indexed by the
    // section's constant. Copying the entry out avoids reading a struct through a char buffer that
    // may not be aligned for it.
    std::memcpy(&table, good.data() + sizeof(orzu::evdb::ImageHeader) + orzu::evdb::kSectionMetrics * sizeof table,
                sizeof table);
    // Keeps the subtraction below from wrapping and the changed byte inside the section.
    ASSERT_GT(table.bytes, 30u);
    // The offset counts from the start of the file. Flipping one bit always changes the byte and
    // keeps the length, so only a checksum can notice it.
    good[table.offset + table.bytes - 2] ^= 0x20;
    write_bytes(image_path(), good);
    std::string errors;
    const auto m = orzu::metric::load_metrics(dir_, errors);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(errors, refused("a section is damaged") + files_messages_);
    expect_same(*files_, *m);
    std::string catalogue_errors;
    const auto catalogue = orzu::evdb::load_catalogue(dir_, catalogue_errors);
    ASSERT_NE(catalogue, nullptr);
    // A catalogue read from the JSON files would also be non-null; being mapped is what shows that
    // the image served it.
    EXPECT_TRUE(catalogue->mapped());
    EXPECT_EQ(catalogue_errors.find("a section is damaged"), std::string::npos) << catalogue_errors;
    // The other way round: a catalogue section damaged refuses the image in
    // the catalogue's load, and the metrics, whose section holds, are still
    // served from it.
    std::vector<Metric> fields = files_->all();
    fields[0].brief = "from the image";  // shows which served
    const auto marked = Metrics::of_fields(fields, files_->groups());
    ASSERT_NE(marked, nullptr);
    // Writes a whole new image over the damaged one, so the byte changed next is the only damage
    // in it.
    write_image(*marked);
    std::string other = read_bytes(image_path());
    std::memcpy(&table, other.data() + sizeof(orzu::evdb::ImageHeader) + orzu::evdb::kSectionPool * sizeof table,
                sizeof table);
    other[table.offset + 1] ^= 0x20;
    write_bytes(image_path(), other);
    std::string metric_errors;
    const auto served = orzu::metric::load_metrics(dir_, metric_errors);
    ASSERT_NE(served, nullptr);
    // No refusal line may stand before the files' messages: damage in a section that the metrics
    // do not use is not theirs to report.
    EXPECT_EQ(metric_errors, files_messages_);
    ASSERT_FALSE(served->all().empty());
    EXPECT_EQ(served->all()[0].brief, "from the image");
    catalogue_errors.clear();
    // The catalogue must still load despite the refused image, and the reason must be reported.
    EXPECT_NE(orzu::evdb::load_catalogue(dir_, catalogue_errors), nullptr);
    EXPECT_NE(catalogue_errors.find("a section is damaged"), std::string::npos) << catalogue_errors;
}

TEST_F(MetricImageFolder, AnImageWithoutMetricsIsReadFromTheFilesWithoutAWord) {
    const std::string none;
    // The pointer is not null, so the empty section itself goes into the image; a null pointer
    // would have frozen the metrics instead.
    write_image(*files_, &none);
    std::string errors;
    const auto m = orzu::metric::load_metrics(dir_, errors);
    ASSERT_NE(m, nullptr);
    // Equality with the files' own messages shows that no refusal was added: an image without
    // metrics is a normal state, not a damaged one.
    EXPECT_EQ(errors, files_messages_);
    expect_same(*files_, *m);
}

}  // namespace
