// Event lists and modifier lists: device matching, options and the two-call
// buffer protocol.
#include <cstring>
#include <string>
#include <vector>

#include "queries_fixture.h"
#include "stderr_capture.h"
#include "wide.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace queries;

namespace {

// Event lists of the PMU "core", written into a list of untouched bytes.
class EventListTest : public QueriesTest {
protected:
    // Eight entries, the same as the capacity most tests pass in size, so every total used here
    // (at most 5) leaves spare entries that show a write past the end.
    std::vector<EVENT_LIST_ENTRY> list = std::vector<EVENT_LIST_ENTRY>(8);

    // Only fills the list. Each event test adds its devices first and then calls open() itself.
    void SetUp() override { clear(); }
    void clear() { std::memset(list.data(), kUntouched, list.size() * sizeof(EVENT_LIST_ENTRY)); }

    // Name and value both follow from the index: EV0 has value 100, EV4 has 104. Giving devices
    // adjoining ranges, such as 0 to 1 and 2 to 4, makes the order of a merged list checkable by
    // position alone. The plug-in is returned so that a test can set a failure on it in the same
    // statement.
    static fake::Plugin& with_events(fake::Plugin& plugin, int first, int count) {
        for (int i = first; i < first + count; ++i) {
            plugin.events.emplace_back("EV" + std::to_string(i), 100 + i);
        }
        return plugin;
    }
    // Compares every byte with the fill value, so an entry that was only partly written, in its
    // name or its value, counts as touched too.
    bool untouched(size_t entry) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&list[entry]);
        for (size_t i = 0; i < sizeof(EVENT_LIST_ENTRY); ++i) {
            if (bytes[i] != kUntouched) {
                return false;
            }
        }
        return true;
    }
};

// Two "core" devices with 2 and 3 events stand around an "uncore" device with 4. The total of 5
// and the unbroken run EV0 to EV4 show that the middle device is passed over and the other two are
// joined in the order they were added.
TEST_F(EventListTest, MatchingDevicesContributeTheirEventsInDeviceOrder) {
    fake::Plugin& first = with_events(platform.add_device("core"), 0, 2);
    fake::Plugin& other = with_events(platform.add_device("uncore"), 10, 4);
    fake::Plugin& second = with_events(platform.add_device("core"), 2, 3);
    open();
    unsigned size = 8;
    EXPECT_EQ(ORZU_get_events_with_option(handle, ORZU_OPTION_ALL, &size, list.data(), "core"), STATUS_OK);
    EXPECT_EQ(size, 5u);
    // Entries land 1028 bytes apart; the name and the value at their offsets.
    const auto* base = reinterpret_cast<const unsigned char*>(list.data());
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The stride is 1024 bytes of name plus 4 bytes of value, so entry 2 starts at byte 2056.
        // Raw offsets are used instead of the struct's members so that a changed layout fails
        // here.
        const unsigned char* entry = base + i * 1028;
        EXPECT_EQ(fake::narrow(reinterpret_cast<const ORZU_WCHAR*>(entry)), "EV" + std::to_string(i));
        uint32_t value = 0;
        std::memcpy(&value, entry + 1024, sizeof value);
        EXPECT_EQ(value, 100 + i);
    }
    // Entry 5 is the first one past the total.
    EXPECT_TRUE(untouched(5));
    EXPECT_THAT(other.calls, IsEmpty());
    // One position for the pass: the second device starts where the first ended.
    ASSERT_EQ(second.calls_of("DLL_Get_Events_With_Option").size(), 1u);
    // The count a plug-in receives in the filling pass is the position to write at: 0 for the
    // first device, then 2, because the first device has put its two events there.
    EXPECT_EQ(first.calls_of("DLL_Get_Events_With_Option")[0].count, 0u);
    EXPECT_EQ(second.calls_of("DLL_Get_Events_With_Option")[0].count, 2u);
    // One tag trace for each matching device and a single closing trace with the sum. The filling
    // pass adds no tag traces of its own.
    EXPECT_THAT(fake::log().summary(), ElementsAre(tag_trace("ALL"), tag_trace("ALL"), events_exiting(5)));
}

TEST_F(EventListTest, OptionsSelectTheirTagsAndNothingElseIsAccepted) {
    fake::Plugin& plugin = with_events(platform.add_device("core"), 0, 1);
    open();
    const std::pair<int, const char*> accepted[] = {
        {ORZU_OPTION_ALL, "ALL"}, {ORZU_OPTION_DEFAULT, "DEFAULT"}, {ORZU_OPTION_CALIBRATION, "CALIBRATION"}};
    for (const auto& option : accepted) {
        SCOPED_TRACE(option.second);
        plugin.calls.clear();
        unsigned size = 8;
        EXPECT_EQ(ORZU_get_events_with_option(handle, option.first, &size, list.data(), "core"), STATUS_OK);
        // The first call asks for the number of events and the second fills the list; both must
        // carry the same tag.
        ASSERT_EQ(plugin.calls.size(), 2u);
        EXPECT_EQ(plugin.calls[0].name, option.second);
        EXPECT_EQ(plugin.calls[1].name, option.second);
        EXPECT_EQ(plugin.calls[1].arg, ORZU_T("arg"));
    }
    plugin.calls.clear();
    fake::log() = {};
    // A refused option leaves the caller's size alone, reaches no plug-in and writes no trace, as
    // the checks after the loop confirm.
    for (int option : {3, -1}) {
        unsigned size = 8;
        EXPECT_EQ(ORZU_get_events_with_option(handle, option, &size, list.data(), "core"), STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(size, 8u);
    }
    unsigned size = 8;
    // The option is valid here, so the null PMU name alone causes the refusal.
    EXPECT_EQ(ORZU_get_events_with_option(handle, 0, &size, list.data(), nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_THAT(plugin.calls, IsEmpty());
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

TEST_F(EventListTest, PmuNamesMatchExactly) {
    fake::Plugin& plugin = with_events(platform.add_device("core"), 0, 1);
    open();
    // A prefix, a longer name, two changes of case and the empty string: none may match "core",
    // not even to have its events counted.
    for (const char* pmu_name : {"cor", "core2", "Core", "CORE", ""}) {
        SCOPED_TRACE(pmu_name);
        unsigned size = 8;
        EXPECT_EQ(ORZU_get_events_with_option(handle, 0, &size, list.data(), pmu_name), STATUS_NO_MATCHING_PMU);
    }
    EXPECT_THAT(plugin.calls, IsEmpty());
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

// An empty device list gives the same status as a name that matches nothing.
TEST_F(EventListTest, NoDeviceMeansNoMatchingPmu) {
    open();
    unsigned size = 8;
    EXPECT_EQ(ORZU_get_events_with_option(handle, 0, &size, list.data(), "core"), STATUS_NO_MATCHING_PMU);
    EXPECT_THAT(fake::log().lines, IsEmpty());
}

// The caller's capacity against a total of 4 events.
TEST_F(EventListTest, BufferProtocol) {
    struct Row {
        unsigned capacity;
        bool with_list;
        int status;
        unsigned size_after;
    };
    // One entry short (3), an exact fit (4) and room to spare (10). In every row size ends as the
    // total of 4, so a caller can learn the needed size from a failed call and the number of
    // entries from a successful one.
    const Row rows[] = {
        {0, false, STATUS_BUFFER_TOO_SMALL, 4},
        {3, true, STATUS_BUFFER_TOO_SMALL, 4},
        {4, true, STATUS_OK, 4},
        {10, true, STATUS_OK, 4},
    };
    with_events(platform.add_device("core"), 0, 4);
    open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capacity);
        // Without this, EV3 left by the row with capacity 4 would satisfy the name check of the
        // row with capacity 10.
        clear();
        fake::log() = {};
        unsigned size = row.capacity;
        EXPECT_EQ(ORZU_get_events_with_option(handle, 0, &size, row.with_list ? list.data() : nullptr, "core"),
                  row.status);
        EXPECT_EQ(size, row.size_after);
        if (row.status == STATUS_OK) {
            EXPECT_EQ(fake::narrow(list[3].name), "EV3");
            EXPECT_TRUE(untouched(4));
            EXPECT_THAT(fake::log().summary(), ElementsAre(tag_trace("ALL"), events_exiting(4)));
        } else {
            EXPECT_TRUE(untouched(0));
            EXPECT_THAT(fake::log().summary(), ElementsAre(tag_trace("ALL"), events_too_small(4)));
        }
    }
}

// With a null size the count pass still runs once before the refusal. With a null list, the total
// of 2 is written first, and because the capacity of 8 is enough, the answer is an invalid
// argument and not a buffer that is too small.
TEST_F(EventListTest, NullPointersAreRefusedAfterTheCount) {
    fake::Plugin& plugin = with_events(platform.add_device("core"), 0, 2);
    open();
    EXPECT_EQ(ORZU_get_events_with_option(handle, 0, nullptr, list.data(), "core"), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(plugin.calls_of("DLL_Get_Num_Events_With_Option").size(), 1u);
    unsigned size = 8;
    EXPECT_EQ(ORZU_get_events_with_option(handle, 0, &size, nullptr, "core"), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(size, 2u);
    EXPECT_THAT(plugin.calls_of("DLL_Get_Events_With_Option"), IsEmpty());
}

// With a total of 0, a capacity of 0 is not too small, so the call goes on to the check of the
// list pointer and is refused there. With a list it succeeds and lowers size from 5 to 0.
TEST_F(EventListTest, NoEventsNeedsAListAllTheSame) {
    platform.add_device("core");
    open();
    unsigned size = 0;
    EXPECT_EQ(ORZU_get_events_with_option(handle, 0, &size, nullptr, "core"), STATUS_INVALID_ARGUMENT);
    size = 5;
    EXPECT_EQ(ORZU_get_events_with_option(handle, 0, &size, list.data(), "core"), STATUS_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(untouched(0));
}

// The first device fills without error, yet entry 0 stays untouched: nothing reaches the caller's
// list until every matching device has filled. The size of 3 comes from the count pass, which
// ended before the failure.
TEST_F(EventListTest, AFailedFillIsReportedAfterTheTotalWasWritten) {
    with_events(platform.add_device("core"), 0, 2);
    with_events(platform.add_device("core"), 2, 1).events_status = 9;
    open();
    unsigned size = 8;
    EXPECT_EQ(ORZU_get_events_with_option(handle, 0, &size, list.data(), "core"), 9);
    EXPECT_EQ(size, 3u);
    EXPECT_TRUE(untouched(0));
    EXPECT_THAT(fake::log().summary(), ElementsAre(tag_trace("ALL"), tag_trace("ALL"), "FAIL 0x9"));
}

// The count pass succeeds and writes the total of 2, since the missing entry point is looked up
// only when it is needed. This failure leaves no FAIL trace, unlike a status returned by the
// plug-in.
TEST_F(EventListTest, AFillEntryPointMissingIsFoundInTheFillingPass) {
    with_events(platform.add_device("core"), 0, 2).absent.insert("DLL_Get_Events_With_Option");
    open();
    unsigned size = 8;
    EXPECT_EQ(ORZU_get_events_with_option(handle, 0, &size, list.data(), "core"), STATUS_SYMBOL_NOT_FOUND);
    EXPECT_EQ(size, 2u);
    EXPECT_THAT(fake::log().summary(), ElementsAre(tag_trace("ALL")));
}

TEST_F(EventListTest, AFailedNameConversionKeepsTheEntriesBefore) {
    with_events(platform.add_device("core"), 0, 3);
    open();
    fake::conversions().utf8_to_wcs.status = 84;
    // Lets the first name through and fails the second, so EV0 is complete with its value of 100
    // while entry 2 is never reached. The status 84 appears in the trace as 0x54.
    fake::conversions().utf8_to_wcs.skip = 1;
    unsigned size = 8;
    EXPECT_EQ(ORZU_get_events_with_option(handle, 0, &size, list.data(), "core"), 84);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(fake::narrow(list[0].name), "EV0");
    EXPECT_EQ(list[0].value, 100u);
    EXPECT_TRUE(untouched(2));
    EXPECT_THAT(fake::log().summary(), ElementsAre(tag_trace("ALL"), "FAIL 0x54"));
}

// Modifier lists, with a first device that knows the event and has three
// modifiers.
class ModifierListTest : public QueriesTest {
protected:
    fake::Plugin* plugin = nullptr;
    // Larger than the biggest capacity used below, which is 8, so the bytes after the third
    // modifier can be checked.
    unsigned char buffer[16];

    void SetUp() override {
        plugin = &platform.add_device("core");
        plugin->modifier_count = 3;
        open();
        std::memset(buffer, kUntouched, sizeof buffer);
    }
};

TEST_F(ModifierListTest, BufferProtocol) {
    struct Row {
        unsigned capacity;
        bool with_buffer;
        int status;
        unsigned count_after;
        std::string last_trace;
    };
    // Unlike the event list, a sufficient capacity is not replaced by the total: 8 stays 8, and
    // the closing trace reports 8 as well. Only a capacity that is too small is overwritten with
    // the needed 3.
    const Row rows[] = {
        {0, false, STATUS_BUFFER_TOO_SMALL, 3, modifiers_too_small(3)},
        {2, true, STATUS_BUFFER_TOO_SMALL, 3, modifiers_too_small(3)},
        {3, true, STATUS_OK, 3, modifiers_exiting(3)},
        {8, true, STATUS_OK, 8, modifiers_exiting(8)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capacity);
        plugin->calls.clear();
        fake::log() = {};
        std::memset(buffer, kUntouched, sizeof buffer);
        unsigned count = row.capacity;
        EXPECT_EQ(ORZU_get_event_modifiers(handle, ORZU_T("EV"), &count, row.with_buffer ? buffer : nullptr),
                  row.status);
        EXPECT_EQ(count, row.count_after);
        EXPECT_THAT(fake::log().summary(), ElementsAre(kExistsTrace, kModifiersEventName, row.last_trace));
        const auto lists = plugin->calls_of("DLL_Get_Event_Modifier_List");
        ASSERT_GE(lists.size(), 1u);
        // The size query starts from 0 and passes no buffer.
        EXPECT_EQ(lists[0].count, 0u);
        EXPECT_FALSE(lists[0].has_buffer);
        if (row.status == STATUS_OK) {
            ASSERT_EQ(lists.size(), 2u);
            // The filling call is given the number from the size query, not the caller's capacity,
            // so it is 3 for the row with capacity 8 too.
            EXPECT_EQ(lists[1].count, 3u);
            EXPECT_TRUE(lists[1].has_buffer);
            // The third modifier is the last one written, and the byte after it keeps its fill
            // value.
            EXPECT_EQ(buffer[2], 0xAB);
            EXPECT_EQ(buffer[3], kUntouched);
        } else {
            EXPECT_EQ(lists.size(), 1u);
            EXPECT_EQ(buffer[0], kUntouched);
        }
    }
}

// Zero modifiers fit a capacity of 0, so the null buffer is what gets refused, after the size
// query and before any filling call.
TEST_F(ModifierListTest, NoModifiersStillNeedsABuffer) {
    plugin->modifier_count = 0;
    unsigned count = 0;
    EXPECT_EQ(ORZU_get_event_modifiers(handle, ORZU_T("EV"), &count, nullptr), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(plugin->calls_of("DLL_Get_Event_Modifier_List").size(), 1u);
}

// The existence check runs and is traced, but the null count is refused before the plug-in is
// asked for its modifiers.
TEST_F(ModifierListTest, NullCountIsRefusedAfterTheExistenceCheck) {
    EXPECT_EQ(ORZU_get_event_modifiers(handle, ORZU_T("EV"), nullptr, buffer), STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(plugin->calls_of("DLL_Event_Exists").size(), 1u);
    EXPECT_THAT(plugin->calls_of("DLL_Get_Event_Modifier_List"), IsEmpty());
    EXPECT_THAT(fake::log().summary(), ElementsAre(kExistsTrace));
}

TEST_F(ModifierListTest, UncoreNamesHaveNoModifierList) {
    struct Row {
        const ORZU_WCHAR* name;
        bool uncore;
    };
    // The prefix is matched with case and needs no underscore: "UNC" alone counts as uncore,
    // "unc_cha" and "UnC_X" do not. Uncore names get a count of 0 without a list call, while the
    // others keep the caller's 5, which is enough for three modifiers.
    for (const Row& row : {Row{ORZU_T("UNC_CHA_CLOCKTICKS"), true}, Row{ORZU_T("UNC"), true},
                           Row{ORZU_T("unc_cha"), false}, Row{ORZU_T("UnC_X"), false}, Row{ORZU_T("EV"), false}}) {
        SCOPED_TRACE(fake::narrow(row.name));
        plugin->calls.clear();
        unsigned count = 5;
        EXPECT_EQ(ORZU_get_event_modifiers(handle, row.name, &count, buffer), STATUS_OK);
        EXPECT_EQ(count, row.uncore ? 0u : 5u);
        EXPECT_EQ(plugin->calls_of("DLL_Event_Exists").size(), 1u);
        EXPECT_EQ(plugin->calls_of("DLL_Get_Event_Modifier_List").empty(), row.uncore);
    }
}

// The plug-in's existence check is given the text before the first colon, "EV". The size query and
// the filling call both receive the modifiers as well, even the unknown one.
TEST_F(ModifierListTest, TheExistenceCheckSeesTheBareNameAndTheListTheWholeText) {
    unsigned count = 3;
    {
        StderrCapture quiet;
        EXPECT_EQ(ORZU_get_event_modifiers(handle, ORZU_T("EV:umask=1:BOGUS"), &count, buffer), STATUS_OK);
    }
    EXPECT_EQ(plugin->calls_of("DLL_Event_Exists")[0].name, "EV");
    for (const fake::PluginCall& call : plugin->calls_of("DLL_Get_Event_Modifier_List")) {
        EXPECT_EQ(call.name, "EV:umask=1:BOGUS");
        EXPECT_EQ(call.arg, ORZU_T("arg"));
    }
}

// A status from the plug-in is passed on unchanged and traced once. An empty name is traced twice,
// and its own status wins over the 5 still set on the plug-in, so the name is checked before the
// plug-in's answer counts.
TEST_F(ModifierListTest, AFailedExistenceCheckIsReportedAgain) {
    plugin->exists_status = 5;
    unsigned count = 3;
    EXPECT_EQ(ORZU_get_event_modifiers(handle, ORZU_T("EV"), &count, buffer), 5);
    EXPECT_THAT(fake::log().summary(), ElementsAre("FAIL 0x5"));

    fake::log() = {};
    {
        StderrCapture capture;
        EXPECT_EQ(ORZU_get_event_modifiers(handle, ORZU_T(""), &count, buffer), STATUS_NO_EVENT_NAME);
        EXPECT_EQ(capture.text(), kNoEventName);
    }
    EXPECT_THAT(fake::log().summary(), ElementsAre("FAIL 0x9", "FAIL 0x9"));
    EXPECT_THAT(plugin->calls_of("DLL_Get_Event_Modifier_List"), IsEmpty());
}

TEST_F(ModifierListTest, ASecondConversionFailureIsReported) {
    fake::conversions().wcs_to_utf8_malloced.status = 84;
    // The first conversion belongs to the existence check, which therefore passes and is traced;
    // the failure hits the conversion made for the modifier list. The caller's count is left as it
    // was.
    fake::conversions().wcs_to_utf8_malloced.skip = 1;
    unsigned count = 3;
    EXPECT_EQ(ORZU_get_event_modifiers(handle, ORZU_T("EV"), &count, buffer), 84);
    EXPECT_THAT(fake::log().summary(), ElementsAre(kExistsTrace, "FAIL 0x54"));
    EXPECT_EQ(count, 3u);
}

// Uncore names pass the existence check first like any other, so without a
// device they fail there.
TEST_F(QueriesTest, UncoreModifiersStillNeedADeviceThatKnowsTheEvent) {
    // No device was added, so the call fails before the uncore shortcut that would have set count
    // to 0, and the 5 survives.
    open();
    unsigned count = 5;
    EXPECT_EQ(ORZU_get_event_modifiers(handle, ORZU_T("UNC_X"), &count, nullptr), STATUS_INVALID_HANDLE);
    EXPECT_EQ(count, 5u);
    EXPECT_THAT(fake::log().summary(), ElementsAre("FAIL 0x16"));
}

}  // namespace
