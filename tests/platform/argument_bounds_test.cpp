// The argument strings of the plug-ins' calls are kept up to bounds, in a
// program of its own, as the bounds are the process's.
#include <gtest/gtest.h>

#include <string>

#include "platform_test_util.h"
#include "stderr_capture.h"

using namespace platform_test;

namespace {

// An argument string is resolved, and its problems reported, once: past
// the bounds of the strings kept, or of one string's length, a new string
// is refused with one message for all, and the strings kept go on working.
TEST(ArgumentStrings, PastTheBoundsNewStringsAreRefusedWithOneMessage) {
    Plugin core(test_module::file_name("evdb_core"));
    ASSERT_NE(core.module, nullptr);
    StderrCapture capture;
    const auto kept = wide("cpu=0x50654;kept=1");
    const int answer = core.exists(kept.c_str(), "INST_RETIRED.ANY");
    const auto long_one = wide("cpu=0x50654;long=1;" + std::string(size_t{3} << 20, 'x'));
    for (int call = 0; call < 3; ++call) {
        EXPECT_NE(core.exists(long_one.c_str(), "INST_RETIRED.ANY"), 0);
    }
    constexpr int kStrings = 4200;
    for (int i = 0; i < kStrings; ++i) {
        const auto arg = wide("cpu=0x50654;many" + std::to_string(i) + "=1");
        core.exists(arg.c_str(), "INST_RETIRED.ANY");
        core.exists(arg.c_str(), "INST_RETIRED.ANY");
    }
    EXPECT_EQ(core.exists(kept.c_str(), "INST_RETIRED.ANY"), answer);
    const std::string text = capture.text();

    auto count = [&text](const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("unknown option \"kept=1\""), 1u);
    EXPECT_EQ(count("long=1"), 0u);
    EXPECT_EQ(count("units is refused, as are later ones"), 1u);
    EXPECT_EQ(count("plug-in argument strings are kept already; later ones are refused"), 1u);
    for (int i : {0, 100, 4000, 4199}) {
        EXPECT_LE(count("unknown option \"many" + std::to_string(i) + "=1\""), 1u) << i;
    }
    EXPECT_EQ(count("unknown option \"many0=1\""), 1u);
    EXPECT_EQ(count("unknown option \"many4199=1\""), 0u);
    EXPECT_LT(text.size(), size_t{1} << 20);
}

}  // namespace
