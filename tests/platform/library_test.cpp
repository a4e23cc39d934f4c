// The library's public operations with the real picker and plug-ins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>

#include "cpu_type_table.h"
#include "folder_signatures.h"
#include "model/catalogue.h"
#include "orzu.h"
#include "platform_test_util.h"
#include "wide.h"

using namespace platform_test;

namespace {

// Keeps the low byte of each unit up to the terminating zero, so the result equals the source only
// for text whose characters fit in one byte. Event names compared with it are expected to be such
// text.
std::string narrow(const ORZU_WCHAR* w) {
    std::string s;
    for (; *w != 0; ++w) {
        s += static_cast<char>(*w);
    }
    return s;
}

// Where a handle's event files come from: the installed default (a null
// argument) or the catalogue root named by "catalogue=". Either way the
// processor is named only in the environment record, as a collector names
// it.
enum class Files { kDefault, kNamed };

// Gives the suffix of the parameterised test names, so the two values must yield different
// strings.
std::string files_name(Files files) { return files == Files::kDefault ? "default" : "named"; }

// An open handle whose platform environment names one processor.
class Session {
public:
    // A constructor cannot use the ASSERT macros, so the set-up's result is kept in status_ and a
    // test checks status() before it relies on the handle. With gp_counters at 0 the collector
    // sets no cap on the general counters.
    Session(uint32_t signature, Files files, unsigned long long gp_counters = 0) {
        EXPECT_EQ(ORZU_open(&handle_), STATUS_OK);
        // Built for Files::kDefault too, because arg() hands the same text to the plug-in's
        // scheduler. As a member, it outlives the set-up call that receives its pointer.
        arg_ = wide("catalogue=" + catalogue_root());
        // Zeroes the fields that the test does not set, so the signature and the counter count are
        // all that the record tells the library.
        PLATFORM_ENVIRONMENT env{};
        env.cpu_version_info = signature;
        env.gp_counters = gp_counters;
        status_ = ORZU_set_platform_environment(handle_, &env, files == Files::kNamed ? arg_.c_str() : nullptr);
    }
    ~Session() { ORZU_close(handle_); }
    // A copy would hold the same handle, and both destructors would close it.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int status() const { return status_; }
    void* handle() const { return handle_; }
    const WideString& arg() const { return arg_; }

    // Asks twice: a null list with a count of 0 gets the needed size, then the call fills a vector
    // of that size. A processor with no PMU at all would fail the first expectation. The callers
    // pass the result to ORZU_free_pmu_list once they have copied what they need.
    std::vector<A_PMU> pmus() const {
        unsigned int count = 0;
        EXPECT_EQ(ORZU_get_pmu_list(handle_, nullptr, &count), STATUS_BUFFER_TOO_SMALL);
        std::vector<A_PMU> list(count);
        EXPECT_EQ(ORZU_get_pmu_list(handle_, list.data(), &count), STATUS_OK);
        return list;
    }

    // Sizes the list with a null pointer first, as pmus() does, but accepts an empty set: the
    // library then answers STATUS_INVALID_ARGUMENT and the result is an empty vector. Any other
    // status fails the test, with the PMU's name in the message. Names stay in the library's order
    // and keep a "pmu/" prefix where the list has one.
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
    WideString arg_;
    // Stays -1 only until the constructor stores the result of the set-up call.
    int status_ = -1;
};

// The order of pmus matters: it is compared with the library's list element by element, and its
// first entry is taken as the device of the role 0 events.
struct Processor {
    const char* folder;
    std::vector<std::string> pmus;
};
// GoogleTest finds this by argument-dependent lookup and prints the folder's name in place of the
// object's bytes.
void PrintTo(const Processor& p, std::ostream* os) { *os << p.folder; }

class LibraryOnFiles : public ::testing::TestWithParam<Processor> {
protected:
    // A failed ASSERT here keeps GoogleTest from running the test body, so the tests can rely on a
    // signature other than 0. The events come straight from the folder's files and serve as the
    // reference for what the library answers.
    void SetUp() override {
        signature_ = signature_of(GetParam().folder);
        ASSERT_NE(signature_, 0u);
        events_ = read_folder(catalogue_root() + "/" + GetParam().folder);
    }
    uint32_t signature_ = 0;
    std::vector<FileEvent> events_;
};

TEST_P(LibraryOnFiles, DevicesAreListedWithTheirCounts) {
    Session s(signature_, Files::kNamed);
    ASSERT_EQ(s.status(), STATUS_OK);
    auto list = s.pmus();
    std::vector<std::string> names;
    for (const auto& p : list) {
        names.emplace_back(p.name);
        // The uncore device is left out of the count checks; only its place in the list is tested
        // below.
        if (names.back() != "uncore") {
            EXPECT_GT(p.general_counters, 0u) << names.back();
            EXPECT_EQ(p.unit_count, 1u) << names.back();
        }
    }
    EXPECT_EQ(names, GetParam().pmus);
    unsigned int count = static_cast<unsigned int>(list.size());
    // Comes last, after the names were copied into strings and the counts were checked.
    ORZU_free_pmu_list(nullptr, list.data(), &count);
}

TEST_P(LibraryOnFiles, EveryEventIsFoundWithItsFileValues) {
    Session s(signature_, Files::kNamed);
    ASSERT_EQ(s.status(), STATUS_OK);
    // Maps the name of each role 0 event to its first occurrence, since emplace leaves an existing
    // key alone. The pointers stay valid because events_ does not change during the test.
    std::map<std::string, const FileEvent*> first_device;
    for (const auto& e : events_) {
        if (e.role == 0) {
            first_device.emplace(e.name, &e);
        }
    }
    // An atom event that the core has too is asked for under its PMU, as
    // lists name it or as perf writes it; it then answers with its own values.
    size_t i = 0;
    for (const auto& e : events_) {
        // True for an atom event (role 1) whose name the core has too. Asked for by its bare name,
        // it would get the core's values.
        const bool shadowed = e.role == 1 && first_device.count(e.name);
        // Odd positions get the trailing slash of perf's form: at i = 2 a shadowed event is asked
        // for as "cpu_atom/NAME", at i = 3 as "cpu_atom/NAME/".
        const std::string asked = shadowed ? "cpu_atom/" + e.name + (i % 2 ? "/" : "") : e.name;
        SCOPED_TRACE(asked);
        const WideString name = wide(asked);
        ASSERT_EQ(ORZU_check_event_exists(s.handle(), name.c_str()), STATUS_OK);
        ORZU_WCHAR help[ORZU_TEXT_CAPACITY];
        unsigned int help_value = 0;
        ASSERT_EQ(ORZU_get_help_info(s.handle(), name.c_str(), help, &help_value), STATUS_OK);
        // Existence and help are checked for each event, the attribute values only for positions
        // 0, 7, 14 and so on. The increment sits here, after the name was built from i, and runs
        // whether or not the rest is skipped.
        if (i++ % 7 != 0) {
            continue;
        }
        for (const char* key : {"EventCode", "BriefDescription"}) {
            const auto it = e.fields.find(key);
            // A value needs one unit more for its terminator, so a text of ORZU_TEXT_CAPACITY
            // characters or longer cannot come back whole and is not compared.
            if (it == e.fields.end() || it->second.size() >= ORZU_TEXT_CAPACITY) {
                continue;
            }
            ORZU_WCHAR value[ORZU_TEXT_CAPACITY];
            const WideString tag = wide(key);
            ASSERT_EQ(ORZU_get_event_attribute_value_string(s.handle(), name.c_str(), tag.c_str(), value), STATUS_OK);
            EXPECT_EQ(narrow(value), it->second) << key;
        }
        unsigned int sav = 0;
        ASSERT_EQ(ORZU_get_sample_after_value(s.handle(), name.c_str(), &sav), STATUS_OK);
        // A bare name that the core has is answered by the core's first event of that name, even
        // when e is a later event or one of another device. A shadowed event was asked for under
        // its PMU and so answers for itself.
        const FileEvent& answering = first_device.count(e.name) && !shadowed ? *first_device[e.name] : e;
        const auto it = answering.fields.find("SampleAfterValue");
        // An event without the field is expected to get the default of 2000003. The file's text is
        // read as a decimal number.
        EXPECT_EQ(sav, it == answering.fields.end() ? 2000003u : std::stoul(it->second));
    }
}

TEST_P(LibraryOnFiles, AllListsEveryEventOfEachDeviceExactlyOnce) {
    Session s(signature_, Files::kDefault);
    ASSERT_EQ(s.status(), STATUS_OK);
    const auto& pmus = GetParam().pmus;
    auto has = [&pmus](const char* pmu) { return std::find(pmus.begin(), pmus.end(), pmu) != pmus.end(); };
    // Indexed by an event's role: 0 for the first PMU, 1 for cpu_atom, 2 for uncore. An empty
    // string marks a device that the processor lacks, and the loop below skips it. On lunarlake,
    // for example, role 2 is empty.
    const char* role_pmu[3] = {pmus[0].c_str(), has("cpu_atom") ? "cpu_atom" : "", has("uncore") ? "uncore" : ""};
    std::set<std::string> core;
    for (const auto& e : events_) {
        if (e.role == 0) {
            core.insert(e.name);
        }
    }
    // Multisets count repeats, so an event listed twice or left out once makes the comparison
    // fail, while the order of the list does not matter.
    std::multiset<std::string> expected[3];
    for (const auto& e : events_) {
        // An atom event that the core has too is expected as "cpu_atom/NAME"; one that only the
        // atom has is expected by its bare name.
        expected[e.role].insert(e.role == 1 && core.count(e.name) ? "cpu_atom/" + e.name : e.name);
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
    // A PMU must be named in full: "cpu_" begins both cpu_core and cpu_atom, yet it selects
    // neither.
    EXPECT_EQ(ORZU_get_events_with_option(s.handle(), ORZU_OPTION_ALL, &count, nullptr, "cpu_"),
              STATUS_NO_MATCHING_PMU);
}

INSTANTIATE_TEST_SUITE_P(Real, LibraryOnFiles,
                         ::testing::Values(Processor{"skylake", {"cpu", "uncore"}},
                                           Processor{"skylakex", {"cpu", "uncore"}},
                                           Processor{"alderlake", {"cpu_core", "cpu_atom", "uncore"}},
                                           Processor{"meteorlake", {"cpu_core", "cpu_atom", "uncore"}},
                                           Processor{"lunarlake", {"cpu_core", "cpu_atom"}},
                                           Processor{"amdzen3", {"cpu", "uncore"}},
                                           Processor{"amdzen5", {"cpu", "uncore"}}),
                         [](const auto& info) { return std::string(info.param.folder); });

// The event of a list entry: lists name an event that an earlier unit has
// too as "pmu/NAME".
std::string event_of_entry(const std::string& entry) {
    // Cuts at the first slash: "cpu_atom/NAME" gives "NAME", and an entry without a slash comes
    // back unchanged.
    const size_t slash = entry.find('/');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

// Whether the reader's messages on a folder say why `event` was left out.
bool reported(const std::string& errors, const std::string& event) {
    // The text on both sides of the name keeps one event from passing for another: a message on
    // "A.B.C" does not match a search for "A.B".
    return errors.find(": event " + event + ": ") != std::string::npos;
}

// For every folder of the catalogue, a handle that names the folder's
// processor in its environment record alone finds every event of the files,
// lists it on its device and encodes it; the only exceptions are events
// that the reader reports, with the reason, as left out.
class ListedEventsWork : public ::testing::TestWithParam<std::string> {};

// Compares the names in the files with the names listed in both directions, then asks for each
// listed entry and encodes them all in one call. A listed event must be found and encoded; a
// missing one must have a message from the reader.
TEST_P(ListedEventsWork, EveryEventOfTheFilesIsFoundListedAndEncodable) {
    const uint32_t signature = signature_of(GetParam());
    ASSERT_NE(signature, 0u) << no_signature(GetParam());
    const auto files = read_folder(catalogue_root() + "/" + GetParam());
    Session s(signature, Files::kDefault);
    ASSERT_EQ(s.status(), STATUS_OK);
    std::multiset<std::string> listed;
    // Holds the entries as listed, prefix included, because the later calls must reach the device
    // that listed each one. The set above holds bare names, which is what the files give.
    std::vector<std::string> entries_listed;
    auto pmus = s.pmus();
    for (const auto& p : pmus) {
        for (const auto& entry : s.events(p.name)) {
            listed.insert(event_of_entry(entry));
            entries_listed.push_back(entry);
        }
    }
    unsigned int count = static_cast<unsigned int>(pmus.size());
    ORZU_free_pmu_list(nullptr, pmus.data(), &count);
    std::multiset<std::string> expected;
    for (const auto& e : files) {
        expected.insert(e.name);
    }
    std::vector<std::string> missing, extra;
    // std::set_difference needs sorted ranges, which multisets provide, and it respects repeats: a
    // name that is twice in the files and once in the lists is missing once.
    std::set_difference(expected.begin(), expected.end(), listed.begin(), listed.end(), std::back_inserter(missing));
    std::set_difference(listed.begin(), listed.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::string errors;
    // Called for its messages alone; the catalogue that it returns is not used.
    orzu::evdb::load_json(catalogue_root() + "/" + GetParam(), errors);
    std::vector<std::string> unexplained;
    std::copy_if(missing.begin(), missing.end(), std::back_inserter(unexplained),
                 [&errors](const std::string& name) { return !reported(errors, name); });
    EXPECT_THAT(unexplained, ::testing::IsEmpty()) << "in the files, not listed, and no message says why";
    EXPECT_THAT(extra, ::testing::IsEmpty()) << "listed, not in the files";
    const std::vector<std::string>& names = entries_listed;
    std::vector<EVENT_RUN_ENTRY> entries(names.size());
    std::vector<std::string> not_found;
    for (size_t i = 0; i < names.size(); ++i) {
        const WideString name = wide(names[i]);
        if (ORZU_check_event_exists(s.handle(), name.c_str()) != STATUS_OK) {
            not_found.push_back(names[i]);
        }
        // Strictly less, so that the terminator copied below still fits in the entry.
        ASSERT_LT(name.size(), std::size(entries[i].specification));
        std::memset(&entries[i], 0, sizeof entries[i]);
        std::memcpy(entries[i].specification, name.c_str(), (name.size() + 1) * sizeof(ORZU_WCHAR));
        // A non-zero mark set before the call: an entry that the call never writes keeps 12345 and
        // shows up among the refused ones.
        entries[i].run_info = 12345;
    }
    EXPECT_THAT(not_found, ::testing::IsEmpty()) << "in the files, not found";
    int setup = 0;
    ASSERT_EQ(ORZU_get_run_info_for_events(s.handle(), static_cast<unsigned>(entries.size()), entries.data(), &setup),
              STATUS_OK);
    std::vector<std::string> refused;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].run_info != 0) {
            refused.push_back(names[i] + " " + std::to_string(entries[i].run_info));
        }
    }
    EXPECT_THAT(refused, ::testing::IsEmpty());
    // The set-up count must cover the whole batch, which also catches a call that marks entries as
    // good without counting them.
    EXPECT_EQ(setup, static_cast<int>(entries.size()));
}

INSTANTIATE_TEST_SUITE_P(Real, ListedEventsWork, ::testing::ValuesIn(processor_folders()), [](const auto& info) {
    std::string name = info.param;
    // GoogleTest allows only letters, digits and underscores in the name of a parameterised test,
    // so a folder's hyphens are replaced.
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    return name;
});

// Counter counts asked right after the platform is set, before any
// catalogue call, describe the processor named there: not the host, not the
// processor of an earlier handle, and not another folder's files.
struct CountCase {
    // Also the suffix of the test's name, so it must be unique and free of hyphens.
    const char* name;
    uint32_t signature;
    uint32_t earlier;  // the processor of the catalogue calls made before
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class CountsRightAfterTheSetUp : public ::testing::TestWithParam<CountCase> {};

using PmuCounts = std::vector<std::pair<std::string, std::array<uint32_t, 3>>>;

// Copies each device's name with its general, fixed and unit counts, in that order, before the
// library's list is freed. The order of the devices is kept, so comparing two results compares the
// order as well.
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

// Sets up one processor and makes a catalogue call on it, then takes the counts of another before
// and after that one's first catalogue call. The order is the point of the test: counts_of must
// run on the new handle before any event is asked for.
TEST_P(CountsRightAfterTheSetUp, EqualTheCountsAfterACatalogueCall) {
    PmuCounts earlier;
    {
        // The inner scope closes this handle before the next one opens, so what is left of the
        // earlier processor can only be state that outlives a handle.
        Session e(GetParam().earlier, Files::kDefault);
        ASSERT_EQ(e.status(), STATUS_OK);
        // The name need not exist and the result is ignored; the call is there only to make the
        // library consult its catalogue.
        ORZU_check_event_exists(e.handle(), ORZU_T("NO_SUCH.EVENT"));
        earlier = counts_of(e);
    }
    Session s(GetParam().signature, Files::kNamed);
    ASSERT_EQ(s.status(), STATUS_OK);
    const PmuCounts first = counts_of(s);
    ORZU_check_event_exists(s.handle(), ORZU_T("NO_SUCH.EVENT"));
    const PmuCounts after_call = counts_of(s);
    EXPECT_EQ(first, after_call);
    Session plain(GetParam().signature, Files::kDefault);
    // The default files must give the same counts as the named root, here without any catalogue
    // call on this handle.
    EXPECT_EQ(counts_of(plain), first);
    ASSERT_FALSE(after_call.empty());
    EXPECT_GT(after_call[0].second[0], 0u);
    EXPECT_NE(after_call, earlier);  // else the case could not tell the processors apart
}

// The two processors of a case must differ in at least one device's name or counts, because the
// test ends by requiring that the lists are unequal.
INSTANTIATE_TEST_SUITE_P(Real, CountsRightAfterTheSetUp,
                         ::testing::Values(CountCase{"skylakex_after_zen3", 0x50654, 0xA00F11},
                                           CountCase{"zen3_after_skylakex", 0xA00F11, 0x50654},
                                           CountCase{"alderlake_after_zen5", 0x90672, 0xB00F21},
                                           CountCase{"haswell_after_skylakex", 0x306C3, 0x50654}),
                         [](const auto& info) { return std::string(info.param.name); });

// With a cap of 2, skylakex's four general counters are reported as 2 while its three fixed
// counters stay 3. The earlier handle of another processor leaves state behind that must not show
// in the result.
TEST(LibraryCounts, TheCollectorsCounterCountCapsTheCountsRightAfterTheSetUp) {
    Session earlier(0xA00F11, Files::kDefault);
    ORZU_check_event_exists(earlier.handle(), ORZU_T("NO_SUCH.EVENT"));
    {
        Session capped(0x50654, Files::kDefault, 2);
        ASSERT_EQ(capped.status(), STATUS_OK);
        const PmuCounts counts = counts_of(capped);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts[0].first, "cpu");
        EXPECT_EQ(counts[0].second[0], 2u);
        EXPECT_EQ(counts[0].second[1], 3u);
    }
    // The cap belongs to the process's plug-ins: lift it for the tests after.
    Session lifted(0x50654, Files::kDefault, 0);
    EXPECT_EQ(lifted.status(), STATUS_OK);
}

// The processor of the environment record decides everything that a handle
// is served, whether the files are the default ones or a named root's.
class EnvironmentNamesTheProcessor : public ::testing::TestWithParam<Files> {};

// Runs two processors of different vendors one after the other, and for each checks that its own
// event is found, the other's is not, and that the counts and the encoding are its own. The second
// case would fail if anything were still served from the first.
TEST_P(EnvironmentNamesTheProcessor, EventsPmusCountsAndEncodingsFollowIt) {
    struct Case {
        uint32_t signature;
        const ORZU_WCHAR* own_event;    // in this processor's files
        const ORZU_WCHAR* other_event;  // in the other processor's only
        const char* first_pmu;
        std::array<uint32_t, 3> first_counts;
        const ORZU_WCHAR* spec;
        uint64_t event_and_umask;  // config bits 15:0
    };
    // clang-format off
    const Case cases[] = {
        {0x50654, ORZU_T("UNC_CHA_CLOCKTICKS"), ORZU_T("ls_not_halted_cyc"), "cpu", {4, 3, 1}, ORZU_T("INST_RETIRED.ANY_P"), 0x00c0},
        {0xB00F21, ORZU_T("ls_not_halted_cyc"), ORZU_T("UNC_CHA_CLOCKTICKS"), "cpu", {6, 0, 1}, ORZU_T("ls_not_halted_cyc"), 0x0076},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Labels a failure with the PMU and the signature in decimal: 0x50654 appears as
        // "cpu329300".
        SCOPED_TRACE(c.first_pmu + std::to_string(c.signature));
        Session s(c.signature, GetParam());
        ASSERT_EQ(s.status(), STATUS_OK);
        EXPECT_EQ(ORZU_check_event_exists(s.handle(), c.own_event), STATUS_OK);
        EXPECT_NE(ORZU_check_event_exists(s.handle(), c.other_event), STATUS_OK);
        const PmuCounts counts = counts_of(s);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts[0].first, c.first_pmu);
        EXPECT_EQ(counts[0].second, c.first_counts);
        EVENT_RUN_ENTRY entry;
        std::memset(&entry, 0, sizeof entry);
        // Copies the terminator as well; the factor 2 is the size in bytes of one ORZU_WCHAR.
        std::memcpy(entry.specification, c.spec, (std::char_traits<ORZU_WCHAR>::length(c.spec) + 1) * 2);
        int setup = 0;
        ASSERT_EQ(ORZU_get_run_info_for_events(s.handle(), 1, &entry, &setup), STATUS_OK);
        EXPECT_EQ(entry.run_info, EVDB_RUN_ENCODED);
        // Reads back what the core plug-in kept from the set-up call above, so it must follow that
        // call. Index 0 is the only event encoded there.
        Plugin core(test_module::file_name("evdb_core"));
        ORZU_RAW_CONFIG raw;
        ASSERT_EQ(core.raw(0, &raw), STATUS_OK);
        // Masks off everything above the event code (bits 7:0) and the unit mask (bits 15:8):
        // 0x00c0 is event 0xc0 with unit mask 0.
        EXPECT_EQ(raw.config & 0xFFFF, c.event_and_umask);
    }
}

INSTANTIATE_TEST_SUITE_P(Real, EnvironmentNamesTheProcessor, ::testing::Values(Files::kDefault, Files::kNamed),
                         [](const auto& info) { return files_name(info.param); });

// A signature that no processor of the catalogue has must fail at the set-up itself, before any
// event is asked for. The handle was opened all the same and still has to be closed.
TEST(LibraryPicker, UnknownProcessorsAreUnsupported) {
    void* handle = nullptr;
    ASSERT_EQ(ORZU_open(&handle), STATUS_OK);
    PLATFORM_ENVIRONMENT env{};
    env.cpu_version_info = 0x1;
    EXPECT_EQ(ORZU_set_platform_environment(handle, &env, nullptr), STATUS_UNSUPPORTED_PLATFORM);
    ORZU_close(handle);
}

TEST(LibraryModifiers, CoreEventsListTheirModifiersAndUncoreEventsNone) {
    Session s(0x50654, Files::kDefault);
    ASSERT_EQ(s.status(), STATUS_OK);
    unsigned int count = 0;
    ASSERT_EQ(ORZU_get_event_modifiers(s.handle(), ORZU_T("BR_INST_RETIRED.ALL_BRANCHES_PEBS"), &count, nullptr),
              STATUS_BUFFER_TOO_SMALL);
    std::vector<ORZU_MODIFIER> mods(count);
    ASSERT_EQ(ORZU_get_event_modifiers(s.handle(), ORZU_T("BR_INST_RETIRED.ALL_BRANCHES_PEBS"), &count, mods.data()),
              STATUS_OK);
    std::set<std::string> names;
    for (const auto& m : mods) {
        names.insert(m.name);
    }
    EXPECT_TRUE(names.count("precise="));
    EXPECT_TRUE(names.count("cmask="));
    // Starts at 5 so that the 0 checked below must have been written by the call. With nothing to
    // return, a null list is answered with STATUS_OK and not with a request for a larger buffer.
    unsigned int uncore = 5;
    EXPECT_EQ(ORZU_get_event_modifiers(s.handle(), ORZU_T("UNC_M_CAS_COUNT.RD"), &uncore, nullptr), STATUS_OK);
    EXPECT_EQ(uncore, 0u);
}

// Mixes a good specification, an unknown event and a value out of range in one call. The call as a
// whole succeeds and each entry carries its own result, so one bad entry does not stop the others.
TEST(LibraryRunInfo, ModifiersReachTheRegisterSetUp) {
    Session s(0x50654, Files::kNamed);
    ASSERT_EQ(s.status(), STATUS_OK);
    EVENT_RUN_ENTRY entries[3];
    const ORZU_WCHAR* specs[] = {ORZU_T("ARITH.DIVIDER_ACTIVE:cmask=2:inv=yes"), ORZU_T("NO_SUCH.EVENT"),
                                 ORZU_T("UNC_M_CAS_COUNT.RD:umask=300")};
    for (int i = 0; i < 3; ++i) {
        std::memset(&entries[i], 0, sizeof entries[i]);
        std::memcpy(entries[i].specification, specs[i], (std::char_traits<ORZU_WCHAR>::length(specs[i]) + 1) * 2);
    }
    int setup = 0;
    ASSERT_EQ(ORZU_get_run_info_for_events(s.handle(), 3, entries, &setup), STATUS_OK);
    EXPECT_EQ(entries[0].run_info, EVDB_RUN_ENCODED);
    EXPECT_EQ(entries[1].run_info, EVDB_RUN_UNKNOWN_EVENT);
    // A unit mask of 300 is more than 255, the largest value that eight bits hold.
    EXPECT_EQ(entries[2].run_info, EVDB_RUN_BAD_VALUE);
    Plugin core(test_module::file_name("evdb_core"));
    ORZU_RAW_CONFIG raw;
    ASSERT_EQ(core.raw(0, &raw), STATUS_OK);
    // Read by the x86 event-select layout, 0x02D30114 is event 0x14, unit mask 0x01, then 0xD3 for
    // user, kernel, interrupt, enable and invert (bit 23, from inv=yes), and 0x02 in bits 31:24
    // from cmask=2.
    EXPECT_EQ(raw.config, 0x2D30114u);
}

TEST(LibrarySchedule, TheSetUpsRecordsReachThePluginsScheduler) {
    Session s(0x50654, Files::kNamed, 2);
    ASSERT_EQ(s.status(), STATUS_OK);
    // A collector sets its specifications up, reads the records that the
    // first device's plug-in kept of it and asks that plug-in to schedule
    // them: counters 0 and 1 of skylakex's four with the collector's cap of
    // 2 in the request, fixed counter 1 for core cycles.
    const ORZU_WCHAR* specs[] = {ORZU_T("L1D.REPLACEMENT"), ORZU_T("L1D_PEND_MISS.PENDING:cmask=1"),
                                 ORZU_T("L1D_PEND_MISS.FB_FULL"), ORZU_T("CPU_CLK_UNHALTED.THREAD")};
    EVENT_RUN_ENTRY entries[4];
    for (int i = 0; i < 4; ++i) {
        std::memset(&entries[i], 0, sizeof entries[i]);
        std::memcpy(entries[i].specification, specs[i], (std::char_traits<ORZU_WCHAR>::length(specs[i]) + 1) * 2);
    }
    int setup = 0;
    ASSERT_EQ(ORZU_get_run_info_for_events(s.handle(), 4, entries, &setup), STATUS_OK);
    Plugin core(test_module::file_name("evdb_core"));
    // The plug-in's functions are held as pointers, so they are checked before the first call
    // through them.
    ASSERT_NE(core.last_record, nullptr);
    ASSERT_NE(core.schedule, nullptr);
    DRV_EVENT records[4];
    for (unsigned int i = 0; i < 4; ++i) {
        // Records are read by the position of the specification in the set-up call, which keeps
        // records[i], entries[i] and the expected values below in step.
        ASSERT_EQ(core.last_record(i, &records[i]), STATUS_OK) << i;
        EXPECT_EQ(entries[i].run_info, EVDB_RUN_ENCODED) << i;
    }
    ORZU_SCHEDULE_ENVIRONMENT env{};
    // The request states the cap itself, matching the 2 given to the session.
    env.gp_counters = 2;
    ORZU_SCHEDULE* plan = nullptr;
    ASSERT_EQ(core.schedule(s.arg().c_str(), records, 4, &env, &plan), STATUS_OK);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->count, 4u);
    // Three of the events need a general counter and only two may be used, so one pass cannot hold
    // them all: the plan has two groups, and fits is 0.
    EXPECT_EQ(plan->groups, 2u);
    EXPECT_EQ(plan->fits, 0u);
    const uint32_t groups[] = {0, 0, 1, 0};
    // The first two events take counters 0 and 1 of group 0, and the third starts group 1 on
    // counter 0. Core cycles sit on fixed counter 1, marked by the ORZU_SCHEDULE_FIXED offset, and
    // so share group 0 without using up a general counter.
    const uint32_t counters[] = {0, 1, 0, ORZU_SCHEDULE_FIXED + 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plan->events[i].group, groups[i]) << i;
        EXPECT_EQ(plan->events[i].counter, counters[i]) << i;
    }
    // The plan belongs to the caller and is released with std::free, not with delete.
    std::free(plan);

    // A null environment, a null result pointer and null records with a count of 4 are each
    // refused with a status.
    EXPECT_EQ(core.schedule(s.arg().c_str(), records, 4, nullptr, &plan), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(core.schedule(s.arg().c_str(), records, 4, &env, nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(core.schedule(s.arg().c_str(), nullptr, 4, &env, &plan), STATUS_INVALID_ARGUMENT);
}

}  // namespace
