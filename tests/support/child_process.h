// Runs a helper program in a child process with a chosen environment and
// current directory, and collects what it wrote; temporary folders and
// files for such runs.
#ifndef ORZU_TESTS_SUPPORT_CHILD_PROCESS_H
#define ORZU_TESTS_SUPPORT_CHILD_PROCESS_H

#include <map>
#include <string>
#include <vector>

struct ChildRun {
    int exit_code = -1;  // -1 unless the child exited normally
    std::string out;
    std::string err;
};

// Runs `program` with `arguments`. The child inherits this process's
// environment without VEXLOR_LOG_FILE, VEXLOR_LOG_MASK and LD_LIBRARY_PATH,
// then gets `environment` on top. An empty `directory` keeps the current one.
ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {},
                   const std::string& directory = "");

// A fresh folder under the system's temporary folder, removed with its
// files when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

#endif  // ORZU_TESTS_SUPPORT_CHILD_PROCESS_H
