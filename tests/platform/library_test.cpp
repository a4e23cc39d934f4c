// The library's public operations with the real picker and plug-ins.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "cpu_type_table.h"
#include "orzu.h"
#include "platform_test_util.h"

using namespace platform_test;

namespace {

std::string narrow(const ORZU_WCHAR* w) {
    std::string s;
    for (; *w != 0; ++w) {
        s += static_cast<char>(*w);
    }
    return s;
}

// An open handle whose platform environment names one processor.
class Session {
public:
    Session(uint32_t signature, bool json) {
        EXPECT_EQ(ORZU_open(&handle_), STATUS_OK);
        char cpu[32];
        std::snprintf(cpu, sizeof cpu, "cpu=0x%X", signature);
        arg_ = wide((json ? "catalogue=" + catalogue_root() + ";" : std::string{}) + cpu);
        PLATFORM_ENVIRONMENT env{};
        env.cpu_version_info = signature;
        status_ = ORZU_set_platform_environment(handle_, &env, arg_.c_str());
    }
    ~Session() { ORZU_close(handle_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int status() const { return status_; }
    void* handle() const { return handle_; }

    std::vector<A_PMU> pmus() const {
        unsigned int count = 0;
        EXPECT_EQ(ORZU_get_pmu_list(handle_, nullptr, &count), STATUS_BUFFER_TOO_SMALL);
        std::vector<A_PMU> list(count);
        EXPECT_EQ(ORZU_get_pmu_list(handle_, list.data(), &count), STATUS_OK);
        return list;
    }

    std::vector<std::string> events(const char* pmu, int option = ORZU_OPTION_ALL) const {
        unsigned int count = 0;
        const int first = ORZU_get_events_with_option(handle_, option, &count, nullptr, pmu);
        if (first != STATUS_BUFFER_TOO_SMALL) {
            EXPECT_EQ(first, STATUS_INVALID_ARGUMENT) << pmu;  // an empty set with a null list
            return {};
        }
        std::vector<EVENT_LIST_ENTRY> list(count);
        EXPECT_EQ(ORZU_get_events_with_option(handle_, option, &count, list.data(), pmu), STATUS_OK);
        std::vector<std::string> names;
        for (const auto& e : list) {
            names.push_back(narrow(e.name));
        }
        return names;
    }

private:
    void* handle_ = nullptr;
    std::u16string arg_;
    int status_ = -1;
};

uint32_t signature_of(const std::string& folder) {
    for (const auto& row : orzu::kCpuTypes) {
        if (row.type_number != 0 && row.event_object_name != nullptr && folder == row.event_object_name) {
            return static_cast<uint32_t>(row.signature);
        }
    }
    return 0;
}

struct Processor {
    const char* folder;
    std::vector<std::string> pmus;
};
void PrintTo(const Processor& p, std::ostream* os) { *os << p.folder; }

class LibraryOnFiles : public ::testing::TestWithParam<Processor> {
protected:
    void SetUp() override {
        signature_ = signature_of(GetParam().folder);
        ASSERT_NE(signature_, 0u);
        events_ = read_folder(catalogue_root() + "/" + GetParam().folder);
    }
    uint32_t signature_ = 0;
    std::vector<FileEvent> events_;
};

TEST_P(LibraryOnFiles, DevicesAreListedWithTheirCounts) {
    Session s(signature_, true);
    ASSERT_EQ(s.status(), STATUS_OK);
    // Counts describe the catalogue of the last catalogue question.
    ASSERT_EQ(ORZU_check_event_exists(s.handle(), wide(events_.front().name).c_str()), STATUS_OK);
    auto list = s.pmus();
    std::vector<std::string> names;
    for (const auto& p : list) {
        names.emplace_back(p.name);
        if (names.back() != "uncore") {
            EXPECT_GT(p.general_counters, 0u) << names.back();
            EXPECT_EQ(p.unit_count, 1u) << names.back();
        }
    }
    EXPECT_EQ(names, GetParam().pmus);
    unsigned int count = static_cast<unsigned int>(list.size());
    ORZU_free_pmu_list(nullptr, list.data(), &count);
}

TEST_P(LibraryOnFiles, EveryEventIsFoundWithItsFileValues) {
    Session s(signature_, true);
    ASSERT_EQ(s.status(), STATUS_OK);
    std::map<std::string, const FileEvent*> first_device;
    for (const auto& e : events_) {
        if (e.role == 0) {
            first_device.emplace(e.name, &e);
        }
    }
    size_t i = 0;
    for (const auto& e : events_) {
        SCOPED_TRACE(e.name);
        const std::u16string name = wide(e.name);
        ASSERT_EQ(ORZU_check_event_exists(s.handle(), name.c_str()), STATUS_OK);
        ORZU_WCHAR help[ORZU_TEXT_CAPACITY];
        unsigned int help_value = 0;
        ASSERT_EQ(ORZU_get_help_info(s.handle(), name.c_str(), help, &help_value), STATUS_OK);
        if (i++ % 7 != 0) {
            continue;
        }
        for (const char* key : {"EventCode", "BriefDescription"}) {
            const auto it = e.fields.find(key);
            if (it == e.fields.end() || it->second.size() >= ORZU_TEXT_CAPACITY || (e.role != 0 && first_device.count(e.name))) {
                continue;
            }
            ORZU_WCHAR value[ORZU_TEXT_CAPACITY];
            const std::u16string tag = wide(key);
            ASSERT_EQ(ORZU_get_event_attribute_value_string(s.handle(), name.c_str(), tag.c_str(), value), STATUS_OK);
            EXPECT_EQ(narrow(value), it->second) << key;
        }
        unsigned int sav = 0;
        ASSERT_EQ(ORZU_get_sample_after_value(s.handle(), name.c_str(), &sav), STATUS_OK);
        const FileEvent& answering = first_device.count(e.name) ? *first_device[e.name] : e;
        const auto it = answering.fields.find("SampleAfterValue");
        EXPECT_EQ(sav, it == answering.fields.end() ? 2000003u : std::stoul(it->second));
    }
}

TEST_P(LibraryOnFiles, AllListsEveryEventOfEachDeviceExactlyOnce) {
    Session s(signature_, true);
    ASSERT_EQ(s.status(), STATUS_OK);
    const char* role_pmu[3] = {GetParam().pmus[0].c_str(), GetParam().pmus.size() == 3 ? "cpu_atom" : "",
                               "uncore"};
    std::multiset<std::string> expected[3];
    for (const auto& e : events_) {
        expected[e.role].insert(e.name);
    }
    for (int role = 0; role < 3; ++role) {
        if (*role_pmu[role] == '\0') {
            continue;
        }
        SCOPED_TRACE(role_pmu[role]);
        const auto listed = s.events(role_pmu[role]);
        EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()), expected[role]);
    }
    unsigned int count = 0;
    EXPECT_EQ(ORZU_get_events_with_option(s.handle(), ORZU_OPTION_ALL, &count, nullptr, "cpu_"),
              STATUS_NO_MATCHING_PMU);
}

INSTANTIATE_TEST_SUITE_P(Real, LibraryOnFiles,
                         ::testing::Values(Processor{"skylake", {"cpu", "uncore"}},
                                           Processor{"skylakex", {"cpu", "uncore"}},
                                           Processor{"alderlake", {"cpu_core", "cpu_atom", "uncore"}},
                                           Processor{"amdzen3", {"cpu", "uncore"}}),
                         [](const auto& info) { return std::string(info.param.folder); });

// Every listed event of every processor is found and encodable, from the
// files and from the libpfm4 tables.
struct Source {
    std::string folder;
    bool json;
};
void PrintTo(const Source& s, std::ostream* os) { *os << s.folder << (s.json ? " files" : " libpfm4"); }

class ListedEventsWork : public ::testing::TestWithParam<Source> {};

TEST_P(ListedEventsWork, EveryListedEventExistsAndIsEncodable) {
    const uint32_t signature = signature_of(GetParam().folder);
    ASSERT_NE(signature, 0u);
    if (!GetParam().json) {
        const auto* row = orzu::cpu_type_by_signature(signature);
        if (row == nullptr || *row->database_object == '\0') {
            GTEST_SKIP() << "libpfm4 has no tables for " << GetParam().folder;
        }
    }
    Session s(signature, GetParam().json);
    ASSERT_EQ(s.status(), STATUS_OK);
    std::vector<std::string> names;
    auto pmus = s.pmus();
    for (const auto& p : pmus) {
        const auto listed = s.events(p.name);
        names.insert(names.end(), listed.begin(), listed.end());
    }
    unsigned int count = static_cast<unsigned int>(pmus.size());
    ORZU_free_pmu_list(nullptr, pmus.data(), &count);
    ASSERT_FALSE(names.empty());
    std::vector<EVENT_RUN_ENTRY> entries(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const std::u16string name = wide(names[i]);
        ASSERT_EQ(ORZU_check_event_exists(s.handle(), name.c_str()), STATUS_OK) << names[i];
        ASSERT_LT(name.size(), std::size(entries[i].specification));
        std::memset(&entries[i], 0, sizeof entries[i]);
        std::memcpy(entries[i].specification, name.c_str(), (name.size() + 1) * sizeof(ORZU_WCHAR));
        entries[i].run_info = 12345;
    }
    int setup = 0;
    ASSERT_EQ(ORZU_get_run_info_for_events(s.handle(), static_cast<unsigned>(entries.size()), entries.data(), &setup),
              STATUS_OK);
    EXPECT_EQ(setup, static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].run_info, 0) << names[i];
    }
}

std::vector<Source> every_source() {
    std::vector<Source> sources;
    for (const auto& folder : processor_folders()) {
        sources.push_back({folder, true});
        sources.push_back({folder, false});
    }
    return sources;
}

INSTANTIATE_TEST_SUITE_P(Real, ListedEventsWork, ::testing::ValuesIn(every_source()), [](const auto& info) {
    std::string name = info.param.folder + (info.param.json ? "_files" : "_libpfm4");
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    return name;
});

// Counter counts asked right after the platform is set, before any
// catalogue call, describe the processor named there: not the host, and not
// the processor of an earlier handle's last catalogue call.
struct CountCase {
    const char* name;
    uint32_t signature;
    uint32_t earlier;  // the processor of the catalogue calls made before
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class CountsRightAfterTheSetUp : public ::testing::TestWithParam<CountCase> {};

using PmuCounts = std::vector<std::pair<std::string, std::array<uint32_t, 3>>>;

PmuCounts counts_of(const Session& s) {
    auto list = s.pmus();
    PmuCounts counts;
    for (const auto& p : list) {
        counts.push_back({p.name, {p.general_counters, p.fixed_counters, p.unit_count}});
    }
    unsigned int count = static_cast<unsigned int>(list.size());
    ORZU_free_pmu_list(nullptr, list.data(), &count);
    return counts;
}

TEST_P(CountsRightAfterTheSetUp, EqualTheCountsAfterACatalogueCall) {
    PmuCounts earlier;
    {
        Session e(GetParam().earlier, false);
        ASSERT_EQ(e.status(), STATUS_OK);
        ORZU_check_event_exists(e.handle(), u"NO_SUCH.EVENT");
        earlier = counts_of(e);
    }
    Session s(GetParam().signature, false);
    ASSERT_EQ(s.status(), STATUS_OK);
    const PmuCounts first = counts_of(s);
    ORZU_check_event_exists(s.handle(), u"NO_SUCH.EVENT");
    const PmuCounts after_call = counts_of(s);
    EXPECT_EQ(first, after_call);
    ASSERT_FALSE(after_call.empty());
    EXPECT_GT(after_call[0].second[0], 0u);
    EXPECT_NE(after_call, earlier);  // else the case could not tell the processors apart
}

INSTANTIATE_TEST_SUITE_P(Real, CountsRightAfterTheSetUp,
                         ::testing::Values(CountCase{"skylakex_after_zen3", 0x50654, 0xA00F11},
                                           CountCase{"zen3_after_skylakex", 0xA00F11, 0x50654},
                                           CountCase{"k10_after_zen3", 0x100F42, 0xA00F11},
                                           CountCase{"haswell_after_skylakex", 0x306C3, 0x50654}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryCounts, TheCollectorsCounterCountCapsTheCountsRightAfterTheSetUp) {
    Session earlier(0xA00F11, false);
    ORZU_check_event_exists(earlier.handle(), u"NO_SUCH.EVENT");
    void* handle = nullptr;
    ASSERT_EQ(ORZU_open(&handle), STATUS_OK);
    PLATFORM_ENVIRONMENT env{};
    env.cpu_version_info = 0x50654;
    env.gp_counters = 2;
    ASSERT_EQ(ORZU_set_platform_environment(handle, &env, u"cpu=0x50654"), STATUS_OK);
    A_PMU list[2] = {};
    unsigned int count = 2;
    ASSERT_EQ(ORZU_get_pmu_list(handle, list, &count), STATUS_OK);
    EXPECT_STREQ(list[0].name, "cpu");
    EXPECT_EQ(list[0].general_counters, 2u);
    EXPECT_EQ(list[0].fixed_counters, 3u);
    ORZU_free_pmu_list(nullptr, list, &count);
    // The cap belongs to the process's plug-ins: lift it for the tests after.
    env.gp_counters = 0;
    EXPECT_EQ(ORZU_set_platform_environment(handle, &env, u"cpu=0x50654"), STATUS_OK);
    ORZU_close(handle);
}

TEST(LibraryPicker, UnknownProcessorsAreUnsupported) {
    void* handle = nullptr;
    ASSERT_EQ(ORZU_open(&handle), STATUS_OK);
    PLATFORM_ENVIRONMENT env{};
    env.cpu_version_info = 0x1;
    EXPECT_EQ(ORZU_set_platform_environment(handle, &env, nullptr), STATUS_UNSUPPORTED_PLATFORM);
    ORZU_close(handle);
}

TEST(LibraryModifiers, CoreEventsListTheirModifiersAndUncoreEventsNone) {
    Session s(0x50654, true);
    ASSERT_EQ(s.status(), STATUS_OK);
    unsigned int count = 0;
    ASSERT_EQ(ORZU_get_event_modifiers(s.handle(), u"BR_INST_RETIRED.ALL_BRANCHES_PEBS", &count, nullptr),
              STATUS_BUFFER_TOO_SMALL);
    std::vector<ORZU_MODIFIER> mods(count);
    ASSERT_EQ(ORZU_get_event_modifiers(s.handle(), u"BR_INST_RETIRED.ALL_BRANCHES_PEBS", &count, mods.data()),
              STATUS_OK);
    std::set<std::string> names;
    for (const auto& m : mods) {
        names.insert(m.name);
    }
    EXPECT_TRUE(names.count("precise="));
    EXPECT_TRUE(names.count("cmask="));
    unsigned int uncore = 5;
    EXPECT_EQ(ORZU_get_event_modifiers(s.handle(), u"UNC_M_CAS_COUNT.RD", &uncore, nullptr), STATUS_OK);
    EXPECT_EQ(uncore, 0u);
}

TEST(LibraryRunInfo, ModifiersReachTheRegisterSetUp) {
    Session s(0x50654, true);
    ASSERT_EQ(s.status(), STATUS_OK);
    EVENT_RUN_ENTRY entries[3];
    const char16_t* specs[] = {u"ARITH.DIVIDER_ACTIVE:cmask=2:inv=yes", u"NO_SUCH.EVENT", u"UNC_M_CAS_COUNT.RD:umask=300"};
    for (int i = 0; i < 3; ++i) {
        std::memset(&entries[i], 0, sizeof entries[i]);
        std::memcpy(entries[i].specification, specs[i], (std::char_traits<char16_t>::length(specs[i]) + 1) * 2);
    }
    int setup = 0;
    ASSERT_EQ(ORZU_get_run_info_for_events(s.handle(), 3, entries, &setup), STATUS_OK);
    EXPECT_EQ(entries[0].run_info, EVDB_RUN_ENCODED);
    EXPECT_EQ(entries[1].run_info, EVDB_RUN_UNKNOWN_EVENT);
    EXPECT_EQ(entries[2].run_info, EVDB_RUN_BAD_VALUE);
    Plugin core("libevdb_core.so");
    ORZU_RAW_CONFIG raw;
    ASSERT_EQ(core.raw(0, &raw), STATUS_OK);
    EXPECT_EQ(raw.config, 0x2D30114u);
}

}  // namespace
