// The log sink of the Windows build. The utilities read their environment
// once, at the first line, so this program sets it before main: lines go to
// a file of its own, and only the trace and failure categories are selected.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sampling_utils.h"

namespace {

namespace fs = std::filesystem;

// The utilities keep the file open until the process ends, and Windows
// deletes no open file: each run removes what earlier runs left.
const fs::path kLogFile = [] {
    const std::string prefix = "orzu_log_test_";
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            fs::remove(entry.path(), ignored);
        }
    }
    const fs::path file = fs::temp_directory_path() / (prefix + std::to_string(_getpid()) + ".log");
    _putenv_s("VEXLOR_LOG_FILE", file.string().c_str());
    _putenv_s("VEXLOR_LOG_MASK", "92080000");
    return file;
}();

// The file's text, read as Windows text, from where it stood at SetUp.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override { start_ = read_all().size(); }

    static std::string read_all() {
        std::ifstream in(kLogFile);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string written() const { return read_all().substr(start_); }

    std::size_t start_ = 0;
};

TEST_F(LogFile, WritesTheSelectedLinesWithTheirConversions) {
    LOGIT_A(LOG_MASK_TRACE, "<orzu_entry::probe> %s %u %d %x %I64u\n", "name", 4000000000u, -5, 0x3fu,
            18446744073709551615ull);
    LOGIT_A(0x1u, "not selected\n");
    LOGIT_A(LOG_MASK_FAILURE, "%s (%s, %d) value: 0x%x", "Operation failed with error code ", "collector/orzu/orzu", 42,
            63u);
    EXPECT_EQ(written(),
              "<orzu_entry::probe> name 4000000000 -5 3f 18446744073709551615\n"
              "Operation failed with error code  (collector/orzu/orzu, 42) value: 0x3f\n");
}

TEST_F(LogFile, LinesFromSeveralThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string body(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                LOGIT_A(LOG_MASK_TRACE, "%s\n", body.c_str());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::istringstream lines(written());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_EQ(line.size(), 300u);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
