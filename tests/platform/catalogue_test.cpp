// The catalogue model and its JSON source on small files written by the
// test: bad entries are reported with the file name and left out, good
// ones beside them stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalogue.h"
#include "platform_test_util.h"

namespace {

using orzu::evdb::Catalogue;
using orzu::evdb::kRoleCore;
using orzu::evdb::kRoleUncore;

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = platform_test::make_temp_folder("evdb-test");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << content;
        return path;
    }
    std::string dir_;
};

constexpr const char* kGood = R"({"EventName": "GOOD.ONE", "EventCode": "0x3c", "UMask": "0x1", "Counter": "0,1"})";

struct BadCase {
    const char* label;
    const char* file;      // content of bad.json, next to good.json
    const char* reported;  // expected error text after "<path>: "
    size_t kept;           // events loaded from both files
};

TEST_F(TempFolder, BadEntriesAreReportedWithTheFileNameAndSkipped) {
    const BadCase cases[] = {
        {"malformed", "[{\"EventName\": ", "malformed JSON; skipped\n", 1},
        {"not an array", R"({"EventName": "X"})", "not an array of events; skipped\n", 1},
        {"not an object", "[1]", "entry 0 is not an object; skipped\n", 1},
        {"no name", R"([{"EventCode": "0x1"}])", "entry 0 has no EventName; skipped\n", 1},
        {"wrong type", R"([{"EventName": "X", "EventCode": 60}])", "event X: EventCode is not a string; skipped\n", 1},
        {"duplicate", R"([{"EventName": "GOOD.ONE", "EventCode": "0x1"}])", "event GOOD.ONE: duplicate name; skipped\n",
         1},
        {"bad umask", R"([{"EventName": "X", "EventCode": "0x1", "UMask": "0xZZ"}])",
         "event X: bad unit mask; skipped\n", 1},
        {"umask too wide", R"([{"EventName": "X", "EventCode": "0x1", "UMask": "0x100"}])",
         "event X: bad unit mask; skipped\n", 1},
        {"missing code", R"([{"EventName": "X", "UMask": "0x1", "Counter": "0,1"}])",
         "event X: missing event code; skipped\n", 1},
        {"code too wide", R"([{"EventName": "X", "EventCode": "0x1000"}])", "event X: bad event code; skipped\n", 1},
        {"bad cmask", R"([{"EventName": "X", "EventCode": "0x1", "CounterMask": "300"}])",
         "event X: bad counter mask; skipped\n", 1},
        {"empty name", R"([{"EventName": "", "EventCode": "0x1"}])", "entry 0: EventName is not a name; skipped\n", 1},
        {"name with a NUL", R"([{"EventName": "\u0000X", "EventCode": "0x1"}])",
         "entry 0: EventName is not a name; skipped\n", 1},
        {"name across lines", R"([{"EventName": "X\nY", "EventCode": "0x1"}])",
         "entry 0: EventName is not a name; skipped\n", 1},
        {"text with a NUL", R"([{"EventName": "X", "EventCode": "0x1", "BriefDescription": "a\u0000b"}])",
         "event X: BriefDescription holds a NUL character; skipped\n", 1},
        {"key with a line break", R"([{"EventName": "X", "Event\nCode": 60}])",
         "event X: Event\\x0ACode is not a string; skipped\n", 1},
        {"metric entries", R"([{"MetricName": "IPC", "MetricExpr": "a / b"}])", nullptr, 1},
        {"good beside bad", R"([7, {"EventName": "OTHER", "EventCode": "0x2"}])", "entry 0 is not an object; skipped\n",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        write("a-good.json", std::string("[") + kGood + "]");
        const std::string bad = write("bad.json", c.file);
        std::string errors;
        const auto catalogue = orzu::evdb::load_json(dir_, errors);
        ASSERT_NE(catalogue, nullptr);
        EXPECT_EQ(errors, c.reported ? "evdb: " + bad + ": " + c.reported : "");
        EXPECT_EQ(catalogue->size(), c.kept);
        EXPECT_NE(catalogue->find(kRoleCore, "GOOD.ONE"), nullptr);
    }
}

TEST_F(TempFolder, MetricFilesAreNotRead) {
    write("x-metrics.json", "not even JSON");
    write("core.json", std::string("[") + kGood + "]");
    std::string errors;
    const auto catalogue = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(catalogue->size(), 1u);
}

TEST_F(TempFolder, AFolderWithoutEventFilesHasNoCatalogue) {
    std::string errors;
    EXPECT_EQ(orzu::evdb::load_json(dir_, errors), nullptr);
    EXPECT_EQ(orzu::evdb::load_json(dir_ + "/absent", errors), nullptr);
}

TEST_F(TempFolder, UnitsSplitEventsByRoleAndOneNameMayServeTwoCoreTypes) {
    write("e.json", R"([
        {"EventName": "SHARED", "EventCode": "0x2e", "UMask": "0x41", "Unit": "cpu_core"},
        {"EventName": "SHARED", "EventCode": "0x2e", "UMask": "0x4f", "Unit": "cpu_atom"},
        {"EventName": "UNC_X", "EventCode": "0x1", "Unit": "CHA"}])");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(errors, "");
    ASSERT_NE(c->find(kRoleCore, "SHARED"), nullptr);
    ASSERT_NE(c->find(orzu::evdb::kRoleAtom, "SHARED"), nullptr);
    EXPECT_EQ(c->find(kRoleCore, "SHARED")->umask, 0x41);
    EXPECT_EQ(c->find(orzu::evdb::kRoleAtom, "SHARED")->umask, 0x4f);
    EXPECT_NE(c->find(kRoleUncore, "UNC_X"), nullptr);
    EXPECT_EQ(c->find(kRoleCore, "UNC_X"), nullptr);
    EXPECT_TRUE(c->hybrid());
}

TEST_F(TempFolder, EventsOfUnitsBeyondTheLimitAreReportedAndSkipped) {
    std::string file = "[";
    for (size_t i = 0; i <= orzu::evdb::kMaxUnits; ++i) {
        file += (i ? ", " : "") + std::string("{\"EventName\": \"E") + std::to_string(i) + "\", \"Unit\": \"U" +
                std::to_string(i) + "\"}";
    }
    const std::string path = write("units.json", file + "]");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(errors, "evdb: " + path + ": event E256: too many units; skipped\n");
    ASSERT_EQ(c->size(), orzu::evdb::kMaxUnits);
    for (uint32_t index : c->members(kRoleUncore)) {
        const auto& e = c->event(index);
        EXPECT_EQ(c->unit_of(e).name, c->tag(e, "Unit")) << c->name(e);
    }
}

TEST_F(TempFolder, HelpTextsFitTheCallersBuffer) {
    const std::string long_text(600, 'x');
    std::string wide_chars;
    for (int i = 0; i < 300; ++i) {
        wide_chars += "\xF0\x9F\x98\x80";  // two UTF-16 units each
    }
    write("e.json", "[{\"EventName\": \"A\", \"EventCode\": \"1\", \"PublicDescription\": \"" + long_text +
                        "\", \"BriefDescription\": \"short\"},"
                        " {\"EventName\": \"B\", \"EventCode\": \"1\", \"BriefDescription\": \"" + long_text + "\"},"
                        " {\"EventName\": \"C\", \"EventCode\": \"1\", \"BriefDescription\": \"" + wide_chars + "\"},"
                        " {\"EventName\": \"D\", \"EventCode\": \"1\", \"PublicDescription\": \"long\"}]");
    std::string errors;
    const auto c = orzu::evdb::load_json(dir_, errors);
    ASSERT_NE(c, nullptr);
    auto help = [&](const char* name) { return std::string(c->text(c->find(kRoleCore, name)->help)); };
    EXPECT_EQ(help("A"), "short");
    EXPECT_EQ(help("B"), long_text.substr(0, 511));
    EXPECT_EQ(help("C"), wide_chars.substr(0, 255 * 4));  // whole characters only
    EXPECT_EQ(help("D"), "long");
    EXPECT_STREQ(c->tag(*c->find(kRoleCore, "A"), "PublicDescription"), long_text.c_str());  // tags stay whole
}

TEST(CatalogueIndex, FindsEveryEventOfALargeCatalogueAndNothingElse) {
    std::string errors;
    const auto c = orzu::evdb::load_json(platform_test::catalogue_root() + "/cascadelakex", errors);
    ASSERT_NE(c, nullptr);
    for (int role = 0; role < orzu::evdb::kRoleCount; ++role) {
        for (uint32_t index : c->members(static_cast<orzu::evdb::Role>(role))) {
            const auto& e = c->event(index);
            ASSERT_EQ(c->find(static_cast<orzu::evdb::Role>(role), c->name(e)), &e);
        }
    }
    EXPECT_EQ(c->find(kRoleCore, "INST_RETIRED.AN"), nullptr);
    EXPECT_EQ(c->find(kRoleCore, "INST_RETIRED.ANYX"), nullptr);
    EXPECT_EQ(c->find(kRoleCore, ""), nullptr);
}

TEST(CatalogueOptions, ArgumentStringsSelectCatalogueAndProcessor) {
    struct Row {
        const char* text;
        const char* dir;
        uint32_t cpu;
        size_t unknown;
    };
    const Row rows[] = {
        {"", "", 0, 0},
        {"catalogue=/x/y;cpu=0x50654", "/x/y", 0x50654, 0},
        {"cpu=329300;", "", 329300, 0},
        {";;catalogue=a", "a", 0, 0},
        {"cpu=zz", "", 0, 1},
        {"colour=blue;cpu=0x1", "", 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto o = orzu::evdb::parse_options(row.text);
        EXPECT_EQ(o.catalogue_dir, row.dir);
        EXPECT_EQ(o.cpu, row.cpu);
        EXPECT_EQ(o.unknown.size(), row.unknown);
    }
}

}  // namespace
