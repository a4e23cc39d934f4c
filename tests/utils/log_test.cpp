// LOGIT_A reads its environment once per process, so every case runs the
// scenario helper in a child process with the environment it needs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

// Each test starts the child with one scenario and its own VEXLOR_LOG_FILE and VEXLOR_LOG_MASK,
// then compares stderr, stdout or the log file with the exact text expected. Tests that need a
// file put it in a fresh TempDir and read it after run_child has returned the child's result. The
// strings expected here mirror the LOGIT_A calls of the child's scenarios, so the two must change
// together. This constant is what the log-masks scenario writes when no mask filters it, in call
// order.
const char kAllMasks[] = "mask 0x1\nmask 0x2\nmask 0x10080000\nmask 0x82000000\n";

// A mask alone does not turn logging on, even one with all 32 bits set.
TEST(Log, WritesNothingUnlessALogFileIsGiven) {
    ChildRun run = run_child(UTILS_CHILD, {"log-masks"}, {{"VEXLOR_LOG_MASK", "ffffffff"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(Log, DashWritesToTheStandardErrorStream) {
    ChildRun run = run_child(UTILS_CHILD, {"log-masks"}, {{"VEXLOR_LOG_FILE", "-"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, kAllMasks);
    EXPECT_EQ(run.out, "");
}

TEST(Log, DevStderrWritesToTheStandardErrorStream) {
    ChildRun run = run_child(UTILS_CHILD, {"log-masks"}, {{"VEXLOR_LOG_FILE", "/dev/stderr"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, kAllMasks);
}

TEST(Log, TheLogFileIsTheOwnersAloneAndNotInherited) {
    TempDir dir;
    std::string path = dir.file("private.log");
    ChildRun run = run_child(UTILS_CHILD, {"log-text", "x"}, {{"VEXLOR_LOG_FILE", path}});
    EXPECT_EQ(run.exit_code, 0);
    // The child prints one line for each of its descriptors that leads to the log file, so this
    // exact match also shows that just one is open.
    EXPECT_EQ(run.out, "cloexec\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // st_mode also holds the file type, so only the nine permission bits are compared.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(path), "text [x]\n");
}

// A set-user-ID copy of the child: the kernel marks such a process as
// privileged, and it must not take its log file from its caller.
TEST(Log, APrivilegedProcessIgnoresTheLogVariables) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a set-user-ID program of another owner";
    }
#if defined(ORZU_TEST_SANITIZED)
    GTEST_SKIP() << "the sanitizers' runtime does not run in a set-user-ID process";
#endif
    TempDir dir;
    // The set-user-ID copy runs with effective user 65534, which needs search permission on this
    // folder to reach what is inside.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const std::string program = dir.file("utils_child");
    std::filesystem::copy_file(UTILS_CHILD, program);
    ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
    // The mode is set after the owner because Linux clears the set-user-ID bit of an executable
    // when its owner changes.
    ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
    const std::string path = dir.file("chosen.log");
    ChildRun privileged = run_child(program, {"log-text", "/tmp/evil.so"}, {{"VEXLOR_LOG_FILE", path}});
    EXPECT_EQ(privileged.exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Standard error needs no file to be created, so empty output here cannot come from a failed
    // open. The mask "zz" would draw a complaint if it were read, so its absence shows that this
    // variable is ignored as well.
    ChildRun to_stderr = run_child(program, {"log-masks"}, {{"VEXLOR_LOG_FILE", "-"}, {"VEXLOR_LOG_MASK", "zz"}});
    EXPECT_EQ(to_stderr.err, "");

    // The same program without the bit logs, so the bit is what stops it.
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    ChildRun plain = run_child(program, {"log-text", "/tmp/evil.so"}, {{"VEXLOR_LOG_FILE", path}});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(read_file(path), "text [/tmp/evil.so]\n");
}

TEST(Log, ACallersTextCannotWriteALineOfItsOwn) {
    TempDir dir;
    std::string path = dir.file("escaped.log");
    // Each control byte becomes a backslash, an x and two hex digits. The escape byte turns into
    // \x1b, while the "[2J" after it stays as ordinary text.
    run_child(UTILS_CHILD, {"log-text", "spec\n/tmp/evil.so\r\x1b[2J"}, {{"VEXLOR_LOG_FILE", path}});
    EXPECT_EQ(read_file(path), "text [spec\\x0a/tmp/evil.so\\x0d\\x1b[2J]\n");
}

TEST(Log, AppendsToTheLogFile) {
    TempDir dir;
    std::string path = dir.file("orzu.log");
    write_file(path, "earlier line\n");
    // Two processes write in turn, each with a mask that picks one line, so an open that truncated
    // the file would lose the earlier text.
    run_child(UTILS_CHILD, {"log-masks"}, {{"VEXLOR_LOG_FILE", path}, {"VEXLOR_LOG_MASK", "1"}});
    run_child(UTILS_CHILD, {"log-masks"}, {{"VEXLOR_LOG_FILE", path}, {"VEXLOR_LOG_MASK", "2"}});
    EXPECT_EQ(read_file(path), "earlier line\nmask 0x1\nmask 0x2\n");
}

TEST(Log, AnUnopenableLogFileIsReportedAndLoggingStaysOff) {
    TempDir dir;
    // The folder "missing" is never created, so the open fails. The exact match on stderr also
    // shows that the scenario's four lines are not sent there instead.
    std::string path = dir.file("missing/orzu.log");
    ChildRun run = run_child(UTILS_CHILD, {"log-masks"}, {{"VEXLOR_LOG_FILE", path}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "vexlor_sampling_utils: cannot open log file \"" + path + "\": No such file or directory\n");
}

struct MaskCase {
    const char* mask;  // nullptr: VEXLOR_LOG_MASK unset
    std::string expected;
};

TEST(Log, TheMaskSelectsLinesThatShareABitWithIt) {
    // A line passes when its mask AND the variable is not zero. With 80000002, 0x2 shares bit 0x2
    // and 0x82000000 shares 0x80000000, while 0x1 and 0x10080000 give zero. An empty value acts
    // like an unset one, but "0" shares no bit with anything and silences all four lines.
    std::vector<MaskCase> cases = {
        {nullptr, kAllMasks},
        {"", kAllMasks},
        {"ffffffff", kAllMasks},
        {"0x82000000", "mask 0x82000000\n"},
        {"10080000", "mask 0x10080000\n"},
        {"0x00080000", "mask 0x10080000\n"},  // one shared bit is enough
        {"0X3", "mask 0x1\nmask 0x2\n"},
        {"80000002", "mask 0x2\nmask 0x82000000\n"},
        {"0", ""},
    };
    // A mask that is not a plain 32-bit hexadecimal number is reported and leaves every category on.
    for (const char* refused : {"zz", "100000000", "-1", " ff", "0x", "ff!"}) {
        // The complaint is expected once, ahead of the first line, although the child logs four
        // times. A bare strtoul would accept "-1" and " ff", so these cases hold the parser to
        // stricter rules.
        cases.push_back({refused, std::string("vexlor_sampling_utils: ignoring VEXLOR_LOG_MASK \"") + refused +
                                      "\", not a 32-bit hexadecimal number\n" + kAllMasks});
    }
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.mask != nullptr ? c.mask : "(unset)");
        // Logging to stderr puts a complaint about the mask and the log lines in one stream, so
        // their order is checked too.
        std::map<std::string, std::string> env = {{"VEXLOR_LOG_FILE", "-"}};
        if (c.mask != nullptr) {
            env["VEXLOR_LOG_MASK"] = c.mask;
        }
        ChildRun run = run_child(UTILS_CHILD, {"log-masks"}, env);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, c.expected);
    }
}

TEST(Log, FormatsPrintfConversionsAndSixtyFourBitLengths) {
    ChildRun run = run_child(UTILS_CHILD, {"log-formats"}, {{"VEXLOR_LOG_FILE", "-"}});
    EXPECT_EQ(run.exit_code, 0);
    // 4294967301 is 2^32 + 5, so a value cut to 32 bits would print as 5. The width case pads ten
    // digits to twelve, and the last line gains the newline its format lacks.
    EXPECT_EQ(run.err,
              "u64 4294967301\n"
              "max 18446744073709551615\n"
              "d64 -4294967301\n"
              "x64 123456789abc\n"
              "mixed text 4000000000 -7 beef 1099511627776 end\n"
              "width [  4294967296]\n"
              "literal %I64u\n"
              "Operation failed with error code  (collector/orzu/orzu, 412) value: 0x16\n"
              "no newline\n");
}

TEST(Log, ALongLineIsWrittenWhole) {
    TempDir dir;
    std::string path = dir.file("long.log");
    run_child(UTILS_CHILD, {"log-long", "200000"}, {{"VEXLOR_LOG_FILE", path}});
    EXPECT_EQ(read_file(path), std::string(200000, 'x') + "\n");
}

TEST(Log, LinesFromSeveralThreadsNeverInterleave) {
    // Keep this at 26 or below: the child's tail letter wraps after 'z', while the check below
    // adds the thread number to 'a' directly.
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    TempDir dir;
    std::string path = dir.file("threads.log");
    ChildRun run = run_child(UTILS_CHILD, {"log-threads", std::to_string(kThreads), std::to_string(kLines)},
                             {{"VEXLOR_LOG_FILE", path}});
    ASSERT_EQ(run.exit_code, 0);

    std::istringstream log(read_file(path));
    std::set<std::string> seen;
    std::vector<int> next_line(kThreads, 0);
    std::string line;
    while (std::getline(log, line)) {
        int thread = -1;
        int number = -1;
        char tail[400] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %399s", &thread, &number, tail), 3) << line;
        // The number indexes next_line below, so a line with a thread out of range must end the
        // test here.
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
        // sscanf accepts any third word, so the whole line is rebuilt to catch a tail that is cut
        // or mixed with another thread's letters.
        EXPECT_EQ(line, "thread " + std::to_string(thread) + " line " + std::to_string(number) + " " +
                            std::string(300, char('a' + thread)));
        // Each thread's lines keep their order.
        EXPECT_EQ(number, next_line[thread]) << line;
        // Counting on from the number just read makes one lost line fail once, not on every later
        // line of that thread.
        next_line[thread] = number + 1;
        seen.insert(line);
    }
    // The set holds a repeated line once, so reaching 8 * 500 = 4000 means that no line is
    // missing, not even a thread's last ones.
    EXPECT_EQ(seen.size(), std::size_t(kThreads * kLines));
}

}  // namespace
