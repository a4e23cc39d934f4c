// Runs a helper program in a child process with a chosen environment and
// current directory, and collects what it wrote; files for such runs.
#ifndef ORZU_TESTS_SUPPORT_CHILD_PROCESS_H
#define ORZU_TESTS_SUPPORT_CHILD_PROCESS_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "temp_folder.h"

struct ChildRun {
    int exit_code = -1;  // -1 unless the child exited normally
    int signal = 0;      // the signal that ended the child, if one did
    std::string out;
    std::string err;
};

// Where the child's standard output goes: a file that ChildRun::out then
// holds; a file that refuses every write (/dev/full, on Windows a file
// opened for reading only); or a pipe whose reading end is closed.
enum class ChildOutput { kCaptured, kFailingWrites, kClosedPipe };

// Runs `program` with `arguments`. The child inherits this process's
// environment without VEXLOR_LOG_FILE, VEXLOR_LOG_MASK and LD_LIBRARY_PATH,
// then gets `environment` on top. An empty `directory` keeps the current one.
ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {}, const std::string& directory = "",
                   ChildOutput output = ChildOutput::kCaptured);

#if !defined(_WIN32)
// The same under a limit of `address_space` bytes on the child's memory
// (RLIMIT_AS, set in the child before exec, as `ulimit -v` sets it).
ChildRun run_child_with_memory_limit(const std::string& program, const std::vector<std::string>& arguments,
                                     size_t address_space);

// The same with the standard output on a terminal of its own (a
// pseudo-terminal, whose text is `out`), as a person runs it; with a
// non-zero `address_space`, under that limit.
ChildRun run_child_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment = {}, size_t address_space = 0);
#endif

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

#endif  // ORZU_TESTS_SUPPORT_CHILD_PROCESS_H
