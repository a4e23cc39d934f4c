// The tool's event search and its reading notes on specifications.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orzu.h"
#include "search.h"

namespace orzu::tool {
namespace {

// Checks two helpers for what users type. Name matching compares a pattern with an event name
// without regard to case, as a substring if it has no wildcard and against the whole name if it
// has one. Reading notes go through a specification's modifiers and explain those that would be
// read differently from how they look, guided by the list of modifiers the event accepts and the
// kind of value each takes.
TEST(NameMatches, SubstringsAndGlobsInAnyCase) {
    struct Case {
        const char* pattern;
        bool matches;  // against INST_RETIRED.ANY_P
    };
    // clang-format off
    const Case cases[] = {
        {"inst_retired", true},       // a part of the name, any case
        {"RETIRED.ANY", true},
        {"retired.anyp", false},
        {"INST_*.ANY_?", true},       // a glob must match the whole name
        {"INST_*", true},
        {"*ANY", false},
        {"*any*", true},
        {"inst_retired.any_[opq]", true},
        {"inst_retired.any_[a-o]", false},
        {"inst_retired.any_[!p]", false},
        {"inst_[retired.any_p", false},  // an unclosed bracket is itself
        {"", true},
        {"**", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(name_matches("INST_RETIRED.ANY_P", c.pattern), c.matches);
    }
    // With no closing bracket the '[' stands for itself, both in plain text and beside a working
    // '*'.
    EXPECT_TRUE(name_matches("A[B", "a[b"));
    EXPECT_TRUE(name_matches("A[B", "a[*"));
}

// A decimal field stops at the x of 0x41 and reads 0, so the note offers 65, which is 4 * 16 + 1.
// With a leading zero two meanings are possible: 010 may be 10, or 8 in octal, but 09 has only the
// decimal one. A plain 0 needs no note. Modifiers may be split by a colon or a backslash, and an
// empty one between two colons is passed over.
TEST(ReadingNotes, SayHowTheLibraryReadsWhatLooksOtherwise) {
    // Holds no usr=, os= or e=, yet the cases below expect notes that suggest them: the advice on
    // other tools' short forms does not depend on this list.
    const std::vector<ModifierRule> accepted = {{"umask=", ORZU_MODIFIER_DECIMAL},
                                                {"cmask=", ORZU_MODIFIER_DECIMAL},
                                                {"inv=", ORZU_MODIFIER_YES_NO},
                                                {"t=", ORZU_MODIFIER_NUMBER}};
    struct Case {
        const char* specification;
        std::vector<std::string> notes;
    };
    // clang-format off
    const Case cases[] = {
        {"EV", {}},
        {"EV:umask=65:cmask=2:inv=yes", {}},
        {"EV:umask=0x41", {"umask=0x41 is read as 0: the field takes decimal; write umask=65"}},
        {"EV:UMASK=0X41", {"umask=0x41 is read as 0: the field takes decimal; write umask=65"}},
        {"EV\\umask=0x41", {"umask=0x41 is read as 0: the field takes decimal; write umask=65"}},
        {"EV:cmask=2\\umask=0x41", {"umask=0x41 is read as 0: the field takes decimal; write umask=65"}},
        {"EV:cmask=010", {"cmask=010 is read as 0: the field takes decimal; write cmask=10, or cmask=8 if 010 is octal"}},
        {"EV:cmask=09", {"cmask=09 is read as 0: the field takes decimal; write cmask=9"}},
        {"EV:cmask=0", {}},
        {"EV:t=0x10", {}},  // a number field reads hexadecimal
        {"EV:u:k", {":u is how other tools write it; here, write usr=yes",
                    ":k is how other tools write it; here, write os=yes"}},
        {"EV:c=2:i=1", {":c=2 is how other tools write a counter mask; here, write cmask=2",
                        ":i=1 is how other tools write it; here, write inv=yes"}},
        {"EV::e", {":e is how other tools write it; here, write e=yes"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specification);
        // Compares whole lists, so an extra note, a missing one or a different order fails. Field
        // names in the notes are in lower case, even for UMASK.
        EXPECT_EQ(reading_notes(c.specification, accepted), c.notes);
    }
}

// The same text that earns a note above must earn none when the field takes any number, where 0x41
// is read as written, or when the event has no such field.
TEST(ReadingNotes, OnlyTheEventsOwnDecimalFieldsAreExplained) {
    EXPECT_THAT(reading_notes("EV:umask=0x41", {{"umask=", ORZU_MODIFIER_NUMBER}}), ::testing::IsEmpty());
    EXPECT_THAT(reading_notes("EV:umask=0x41", {}), ::testing::IsEmpty());
}

}  // namespace
}  // namespace orzu::tool
