// The tool's files and streams: each kind of file it reads or writes
// works under a folder whose name has letters outside any ANSI code page,
// spaces and the plug-in argument string's separator and quote; output that
// cannot be written (a full disk; on Windows a closed pipe) gives a message
// and exit status 1, and on Linux a closed pipe ends the tool by SIGPIPE
// without a word, as it ends any filter.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

struct PathCase {
    const char* kind;
    std::vector<std::string> args;  // "@": the awkward folder
    std::map<std::string, std::string> environment;
    const char* out;           // a part of the standard output
    const char* written_file;  // a file under the folder that the run must have written, or null
};

// The folder's name: on Windows '"' cannot be in a file name.
#if defined(_WIN32)
const char* const kAwkward = "Zähler 日本;a";
#else
const char* const kAwkward = "\"Zähler 日本;a";
#endif

TEST(ToolPaths, EachKindOfFileWorksUnderAnAwkwardFolder) {
    TempDir parent;
    const std::string folder = parent.file(kAwkward);
    std::filesystem::create_directories(std::filesystem::u8path(folder + "/events/skylakex"));
    write_file(folder + "/events/skylakex/pipeline.json",
               R"([{"EventCode": "0x11", "UMask": "0x22", "EventName": "FOLDER_OWN.EVENT", "BriefDescription": "b",
                    "Counter": "0,1", "SampleAfterValue": "1000"}])");
    write_file(folder + "/Zähler 日本.json",
               R"({"counts": {"UOPS_RETIRED.RETIRE_SLOTS": 2000, "CPU_CLK_UNHALTED.THREAD": 1000},
                   "constants": {"#smt_on": 0, "#core_wide": 1}})");
    const std::string log = folder + "/Protokoll 日本.txt";
    const PathCase cases[] = {
        {"catalogue",
         {"info", "--cpu", "0x50654", "--catalogue", "@/events", "FOLDER_OWN.EVENT"},
         {},
         "  EventCode",
         nullptr},
        {"counts",
         {"metric", "--cpu", "0x50654", "tma_retiring", "--counts", "@/Zähler 日本.json"},
         {},
         "  value       0.5 (50 %)",
         nullptr},
        {"check target", {"check", "@/events/skylakex"}, {}, "1 events served, nothing left out", nullptr},
        {"log", {"pmus", "--cpu", "0x50654"}, {{"VEXLOR_LOG_FILE", log}}, "uncore", "Protokoll 日本.txt"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> args;
        for (const std::string& a : c.args) {
            args.push_back(a.rfind('@', 0) == 0 ? folder + a.substr(1) : a);
        }
        const ChildRun run = run_child(ORZU_TOOL_PATH, args, c.environment);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        if (c.written_file != nullptr) {
            EXPECT_NE(read_file(folder + "/" + c.written_file), "");
        }
    }
}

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
#if !defined(_WIN32)
        if (c.output == ChildOutput::kClosedPipe) {
            EXPECT_EQ(run.signal, SIGPIPE);
            EXPECT_EQ(run.err, "");
            continue;
        }
#endif
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind("orzu: cannot write the output: ", 0), 0u) << run.err;
    }
}

}  // namespace
