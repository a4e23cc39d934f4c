// The tool's files and streams: output that cannot be written (a full
// disk, a closed pipe) gives a message and exit status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace {

TEST(ToolOutput, AWriteThatFailsIsReportedAndFailsTheRun) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        ChildOutput output;
    };
    const Case cases[] = {
        {"a short table to a full disk", {"pmus", "--cpu", "0x50654"}, ChildOutput::kFailingWrites},
        {"a short table to a closed pipe", {"pmus", "--cpu", "0x50654"}, ChildOutput::kClosedPipe},
        {"a long list to a closed pipe", {"events", "--cpu", "0x50654", "--no-pager"}, ChildOutput::kClosedPipe},
        {"a JSON document to a full disk", {"version", "--json"}, ChildOutput::kFailingWrites},
        {"the help to a closed pipe", {"--help"}, ChildOutput::kClosedPipe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = run_child(ORZU_TOOL_PATH, c.args, {}, "", c.output);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind("orzu: cannot write the output: ", 0), 0u) << run.err;
    }
}

}  // namespace
