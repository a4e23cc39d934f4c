// The tool's text helpers: the near-miss search and the UTF-8/UTF-16
// conversion of what users type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output.h"
#include "text.h"
#include "wide.h"

namespace orzu::tool {
namespace {

struct NearestCase {
    const char* name;
    const char* expected;  // "" when nothing is close enough
};

TEST(Nearest, SuggestsTyposOnly) {
    const std::vector<std::string> events = {"INST_RETIRED.ANY", "INST_RETIRED.ANY_P", "CPU_CLK_UNHALTED.THREAD",
                                             "UNC_C_CLOCKTICKS"};
    // clang-format off
    const NearestCase cases[] = {
        {"INST_RETIRED.ANYY", "INST_RETIRED.ANY"},            // one letter too many
        {"inst_retired.any_p", "INST_RETIRED.ANY_P"},         // case is no difference
        {"CPU_CLK_UNHLATED.THREAD", "CPU_CLK_UNHALTED.THREAD"},  // two letters swapped
        {"UNC_CLOCKTICKS", "UNC_C_CLOCKTICKS"},
        {"BR_MISP_RETIRED", ""},  // another event altogether
        {"", ""},
    };
    // clang-format on
    for (const NearestCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nearest(c.name, events), c.expected);
    }
    EXPECT_EQ(nearest("INST", {}), "");
}

TEST(Conversion, RoundTripsEveryPlane) {
    const std::string texts[] = {"EV:umask=1", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80 smile", ""};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(to_utf8(to_wide(text).c_str()), text);
    }
    EXPECT_EQ(to_wide("\xf0\x9f\x98\x80"), WideString(ORZU_T("\U0001F600")));
}

TEST(Conversion, BadBytesBecomeReplacementCharacters) {
    EXPECT_EQ(to_wide("a\xff"
                      "b"),
              WideString(ORZU_T("a\uFFFDb")));
    EXPECT_EQ(to_wide("\xe2\x82"), WideString(ORZU_T("\uFFFD\uFFFD")));                      // cut short
    EXPECT_EQ(to_wide("\xed\xa0\x80"), WideString(ORZU_T("\uFFFD\uFFFD\uFFFD")));            // a surrogate's code
    EXPECT_EQ(to_wide("\xc0\xaf"), WideString(ORZU_T("\uFFFD\uFFFD")));                      // an overlong "/"
    EXPECT_EQ(to_wide("\xe2\x82x\xe2\x82\xac"), WideString(ORZU_T("\uFFFD\uFFFDx\u20AC")));  // good after bad
    EXPECT_EQ(to_wide(std::string("a\0\xff", 3)), WideString(ORZU_T("a\0\uFFFD"), 3));
    const ORZU_WCHAR lone[] = {0xD800, 'x', 0xDC00, 0xD83D, 0xDE00, 0};
    EXPECT_EQ(to_utf8(lone), "\xef\xbf\xbdx\xef\xbf\xbd\xf0\x9f\x98\x80");
}

TEST(Layout, ColumnsAlignAndWrapStaysInWidth) {
    EXPECT_EQ(columns({{"PMU", "GENERAL"}, {"uncore", "4"}}, {1}), "PMU     GENERAL\nuncore        4\n");
    const std::string wrapped = wrap("umask= cmask= inv= e= usr= os= int= en= pc= anythr= event_select= sa=", 20, 60);
    EXPECT_EQ(wrapped,
              "                    umask= cmask= inv= e= usr= os= int= en=\n"
              "                    pc= anythr= event_select= sa=\n");
}

// The mapfile's fields and a perf term list keep their empty parts, where
// their place counts; a metric's groups and a list of names leave them out.
TEST(Split, KeepsOrLeavesOutTheEmptyParts) {
    struct Case {
        const char* text;
        char separator;
        EmptyParts empty;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"a,,b", ',', EmptyParts::kKept, {"a", "", "b"}},
        {"", ',', EmptyParts::kKept, {""}},
        {",a,", ',', EmptyParts::kKept, {"", "a", ""}},
        {"a;;b;", ';', EmptyParts::kLeftOut, {"a", "b"}},
        {"", ';', EmptyParts::kLeftOut, {}},
        {";", ';', EmptyParts::kLeftOut, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(c.text, c.separator, c.empty), c.parts) << c.text;
    }
}

// A word that a user copies from a hint runs as one word: quoted only
// where a shell would split it or read a character of it.
TEST(ShellWord, QuotesOnlyWhatAShellWouldRead) {
    struct Case {
        const char* text;
        const char* posix;
        const char* windows;
    };
    const Case cases[] = {
        {"0x50654", "0x50654", "0x50654"},
        {"/opt/events/x86", "/opt/events/x86", "/opt/events/x86"},
        {"my events", "'my events'", "\"my events\""},
        {"it's", "'it'\\''s'", "\"it's\""},
        {"a;b", "'a;b'", "\"a;b\""},
        {"$HOME", "'$HOME'", "\"$HOME\""},
        {"", "''", "\"\""},
    };
    for (const Case& c : cases) {
#if defined(_WIN32)
        EXPECT_EQ(shell_word(c.text), c.windows) << c.text;
#else
        EXPECT_EQ(shell_word(c.text), c.posix) << c.text;
#endif
    }
}

#if !defined(_WIN32)
// A PAGER that names no program is found out before any text goes to it.
TEST(PagerCanStart, OnlyAProgramThatCanBeRun) {
    EXPECT_TRUE(pager_can_start("sh -c cat"));
    EXPECT_TRUE(pager_can_start("  /bin/sh"));
    EXPECT_FALSE(pager_can_start("nosuchpager"));
    EXPECT_FALSE(pager_can_start("nosuchpager -R"));
    EXPECT_FALSE(pager_can_start("/nonexistent/less"));
    EXPECT_FALSE(pager_can_start(""));
    EXPECT_FALSE(pager_can_start("   "));
}
#endif

}  // namespace
}  // namespace orzu::tool
