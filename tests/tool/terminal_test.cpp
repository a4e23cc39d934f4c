// How the tool's text suits a terminal: its width and colour, and the event
// lists and details rendered with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render.h"
#include "search.h"
#include "terminal.h"

namespace orzu::tool {
namespace {

// Checks the text output from style to finished list. A style holds a width and whether to colour;
// painting wraps a text in escape sequences only if the style says so, and the list renderer uses
// both. Further tests cover the choice between brief and long descriptions and the word search
// over them. A shared sample list is rendered narrow to check wrapping, and wide with and without
// colour to check that colour changes nothing else.
TEST(TextStyle, TheTerminalsWidthAndColourUnlessNoColorOrNoTerminal) {
    struct Case {
        bool terminal;
        // 0 stands for a width that could not be found out; COLUMNS is then consulted.
        size_t terminal_columns;
        const char* columns;
        const char* no_color;
        size_t width;
        bool colour;
    };
    // clang-format off
    const Case cases[] = {
        {true, 132, nullptr, nullptr, 132, true},
        {true, 132, "60", nullptr, 132, true},    // the terminal's own width first
        {true, 0, "100", nullptr, 100, true},     // else COLUMNS
        {true, 0, "wide", nullptr, 80, true},     // else 80
        {true, 0, nullptr, "", 80, true},         // NO_COLOR empty counts as unset
        {true, 0, nullptr, "1", 80, false},
        {true, 12, nullptr, nullptr, 40, true},   // too narrow to wrap into
        {false, 132, "100", nullptr, 80, false},  // a file or pipe
    };
    // clang-format on
    for (const Case& c : cases) {
        // A null pointer must not be added to a std::string, so unset variables are shown as "-".
        SCOPED_TRACE(std::to_string(c.terminal_columns) + " " + (c.columns ? c.columns : "-") + " " +
                     (c.no_color ? c.no_color : "-"));
        // The values of COLUMNS and NO_COLOR come in as arguments, so the cases need not change
        // the environment of the test process.
        const TextStyle style = text_style(c.terminal, c.terminal_columns, c.columns, c.no_color);
        EXPECT_EQ(style.width, c.width);
        EXPECT_EQ(style.colour, c.colour);
    }
}

TEST(Painted, OnlyWhereTheStyleColours) {
    EXPECT_EQ(painted("NAME", Paint::kName, TextStyle{80, false}), "NAME");
    const std::string coloured = painted("NAME", Paint::kName, TextStyle{80, true});
    EXPECT_NE(coloured, "NAME");
    EXPECT_NE(coloured.find("NAME"), std::string::npos);
    // The reset sequence is four bytes long: ESC, '[', '0' and 'm'. Ending with it keeps the
    // colour from running into the text that follows.
    EXPECT_EQ(coloured.substr(coloured.size() - 4), "\x1b[0m");
}

// The texts are compared without regard to case or a final full stop. "Cycles when divide unit is
// busy" is found inside the longer text despite its capital, so the brief one goes. When the two
// differ only by the full stop each holds the other, and the brief one stays.
TEST(EventText, OneDescriptionIsLeftOutWhereTheOtherHoldsIt) {
    struct Case {
        const char* brief;
        const char* detail;
        const char* shown_brief;
        const char* shown_detail;
    };
    // clang-format off
    const Case cases[] = {
        {"Demand requests that miss L2 cache", "Demand requests that miss L2 cache.", "Demand requests that miss L2 cache", ""},
        {"Cycles when divide unit is busy", "Counts cycles when divide unit is busy executing.", "", "Counts cycles when divide unit is busy executing."},
        {"Counts everything. More.", "Counts everything", "Counts everything. More.", ""},
        {"Brief", "Another text", "Brief", "Another text"},
        {"", "Only the long one", "", "Only the long one"},
        {"Only the brief one", "", "Only the brief one", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brief);
        const EventText t = event_text(c.brief, c.detail);
        EXPECT_EQ(t.brief, c.shown_brief);
        EXPECT_EQ(t.detail, c.shown_detail);
    }
}

// Each list element may hold several words, split at spaces. "ROOT  square" matches although the
// text has them the other way round, and "square cube" fails on its second word alone. Without any
// words nothing can fail, so an empty list or one of blanks matches.
TEST(ContainsEveryWord, EachWordAnywhereInAnyCase) {
    const char* text = "Cycles when divide unit is busy executing divide or square root operations.";
    EXPECT_TRUE(contains_every_word(text, {}));
    EXPECT_TRUE(contains_every_word(text, {"square root"}));
    EXPECT_TRUE(contains_every_word(text, {"ROOT  square"}));
    EXPECT_TRUE(contains_every_word(text, {"root", "divide"}));
    EXPECT_FALSE(contains_every_word(text, {"square cube"}));
    EXPECT_FALSE(contains_every_word(text, {"root", "cube"}));
    EXPECT_TRUE(contains_every_word(text, {"   "}));
}

// Sample list for the rendering tests. The events, texts and descriptions are parallel: index i in
// each belongs to the same event. It covers two topics, a deprecated event, one with no text and
// one with only a brief text.
EventsResult topics_list() {
    EventsResult r;
    r.long_form = true;
    r.events = {{"cpu", "L1D.REPLACEMENT", 100003, "cache", false},
                {"cpu", "L2_RQSTS.MISS", 200003, "cache", true},
                {"uncore", "UNC_M_CLOCKTICKS", 2000003, "uncore memory", false}};
    // Long enough to need three lines at a width of 40.
    const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen";
    r.texts = {{"Brief text", words}, {"", ""}, {"Ticks", ""}};
    r.descriptions = {r.texts[0].joined(), "", "Ticks"};
    return r;
}

// Splits at newlines and drops them. An empty line gives an empty string, and the newline at the
// end of the text adds no further line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(EventsText, TopicHeadingsDeprecationMarksAndWrapToTheWidth) {
    const std::vector<std::string> lines = lines_of(text_of(topics_list(), TextStyle{40, false}));
    // The four spaces of indent count towards the width: the first wrapped line has 37 characters
    // and "eight" would make it 43, the second has 32 and "thirteen" would make it 41. A blank
    // line parts the brief text from the long one and comes before each topic but the first.
    // Sample-after values end under the last letter of their heading.
    const std::vector<std::string> expected = {
        "PMU     SAMPLE-AFTER  EVENT",
        "cache:",
        "cpu           100003  L1D.REPLACEMENT",
        "    Brief text",
        "",
        "    one two three four five six seven",
        "    eight nine ten eleven twelve",
        "    thirteen",
        "cpu           200003  L2_RQSTS.MISS (deprecated)",
        "",
        "uncore memory:",
        "uncore       2000003  UNC_M_CLOCKTICKS",
        "    Ticks",
    };
    EXPECT_EQ(lines, expected);
}

// Padding must be worked out from the visible characters. If the escape bytes were counted, the
// columns would shift and the text without its colours would no longer equal the plain one.
TEST(EventsText, ColourKeepsTheColumnsInLine) {
    const std::string plain = text_of(topics_list(), TextStyle{80, false});
    const std::string coloured = text_of(topics_list(), TextStyle{80, true});
    // The sequences sit directly around the name, so padding stays outside the coloured part.
    EXPECT_NE(coloured.find("\x1b[1;32mL1D.REPLACEMENT\x1b[0m"), std::string::npos);
    EXPECT_NE(coloured.find("cache:"), std::string::npos);
    std::string stripped;
    for (size_t i = 0; i < coloured.size(); ++i) {
        if (coloured[i] == '\x1b') {
            // Jumps to the 'm' that ends the colour sequence; the loop's own increment then steps
            // past it.
            i = coloured.find('m', i);
        } else {
            stripped += coloured[i];
        }
    }
    EXPECT_EQ(stripped, plain);
}

}  // namespace
}  // namespace orzu::tool
