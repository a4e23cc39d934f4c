// The roots of event folders that argument strings name are kept up to a
// bound, in a program of its own, as the bound is the process's.
#include <gtest/gtest.h>

#include <string>

#include "platform_test_util.h"
#include "stderr_capture.h"

using namespace platform_test;

namespace {

// Every distinct root is kept until the bound, then refused with one
// message; memory no longer grows with each new spelling.
TEST(Roots, DistinctRootsAreBoundedWithOneMessage) {
    Plugin core(test_module::file_name("evdb_core"));
    ASSERT_NE(core.module, nullptr);
    TempDir parent;
    StderrCapture capture;
    for (int i = 0; i < 300; ++i) {
        const auto arg = wide("catalogue=" + parent.file("missing" + std::to_string(i)) + ";cpu=0x50654");
        core.exists(arg.c_str(), "INST_RETIRED.ANY");
    }
    const std::string text = capture.text();
    const std::string bound = "catalogue roots are known already";
    const size_t first = text.find(bound);
    ASSERT_NE(first, std::string::npos) << text.substr(0, 2000);
    EXPECT_EQ(text.find(bound, first + 1), std::string::npos);
}

}  // namespace
