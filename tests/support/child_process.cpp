/*
 * Starts a program through fork and execve and returns what it wrote and how it ended. Paths,
 * arguments and environment strings are built before the fork, so the child has only to open and
 * redirect its streams, apply its limits and exec. An ordinary run captures into files that the
 * parent reads once the child has been reaped; a terminal run reads standard output while the
 * child runs and takes just standard error from a file. A child that cannot be prepared exits with
 * 126, and one whose execve fails with 127.
 */
#include "child_process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// An inherited variable that the child does not get: the log settings, the
// library path and those that `given` sets, which would otherwise be there
// twice (a shell may take either).
bool is_replaced(const char* entry, const std::map<std::string, std::string>& given) {
    // Each name ends in '=', so the prefix test matches the whole name: VEXLOR_LOG_FILE_X=1 would
    // be kept.
    for (const char* name : {"VEXLOR_LOG_FILE=", "VEXLOR_LOG_MASK=", "LD_LIBRARY_PATH="}) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0) {
            return true;
        }
    }
    // The name ends at the first '=': "A=b=c" is looked up as "A". An entry without '=' is kept.
    const char* equals = std::strchr(entry, '=');
    return equals != nullptr && given.count(std::string(entry, equals)) != 0;
}

}  // namespace

namespace {

// An environment and arguments as execve takes them, kept alive with the
// strings they point into.
struct Exec {
    std::vector<std::string> env_strings;
    std::vector<char*> envp;
    std::vector<std::string> args;
    std::vector<char*> argv;

    Exec(const std::string& program, const std::vector<std::string>& arguments,
         const std::map<std::string, std::string>& environment) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!is_replaced(*entry, environment)) {
                env_strings.emplace_back(*entry);
            }
        }
        for (const auto& [name, value] : environment) {
            env_strings.push_back(name + "=" + value);
        }
        // Pointers are taken only after the last string is added: growing the vector moves its
        // strings, and a short string holds its text inside itself, so earlier pointers would
        // dangle.
        for (std::string& entry : env_strings) {
            envp.push_back(entry.data());
        }
        // execve finds the end of each array by its null pointer.
        envp.push_back(nullptr);
        args = arguments;
        // The program's path also becomes argv[0]. execve does not search PATH, so it must be a
        // usable path.
        args.insert(args.begin(), program);
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
    }
};

// In the child, before exec: the limit on its address space, if any.
void limit_memory(size_t address_space) {
    if (address_space == 0) {
        return;
    }
    // Soft and hard limit are equal, so an unprivileged child cannot raise its limit again.
    const rlimit limit{address_space, address_space};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        // _exit skips exit handlers and stdio buffers copied from the parent, which exit would run
        // and flush a second time.
        _exit(126);
    }
}

// Waits for the child and records how it ended.
void wait_for(pid_t pid, ChildRun& run) {
    int status = 0;
    // A signal handled in this process can interrupt the wait, which is then repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that calls exit(3) gives exit_code 3 and signal 0; one killed by SIGKILL gives -1
    // and 9.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// run_child, with a limit on the child's address space where not 0.
ChildRun run_child_limited(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, const std::string& directory,
                           ChildOutput output, size_t address_space) {
    TempDir capture;
    std::string out_path = capture.file("out");
    std::string err_path = capture.file("err");
    Exec exec(program, arguments, environment);

    // -1 marks that there is no pipe, so the parent has nothing to close after the fork.
    int closed_pipe[2] = {-1, -1};
    if (output == ChildOutput::kClosedPipe) {
        if (pipe(closed_pipe) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // Closed before the fork, so that neither process holds a reading end and the child's
        // writes find the pipe broken.
        close(closed_pipe[0]);
    }
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        int out = output == ChildOutput::kClosedPipe      ? closed_pipe[1]
                  : output == ChildOutput::kFailingWrites ? open("/dev/full", O_WRONLY)
                                                          : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        // The capture files are already open, so their paths do not depend on this change; a
        // relative program path does, as execve resolves it from the new directory.
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        // As a shell starts a program, whatever this process does with it.
        signal(SIGPIPE, SIG_DFL);
        // Set last, so that the steps above run without the limit, which stays in force across
        // execve.
        limit_memory(address_space);
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    if (closed_pipe[1] >= 0) {
        close(closed_pipe[1]);
    }
    ChildRun run;
    // Waiting first means that the child has finished its own writes before the files are read.
    wait_for(pid, run);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

}  // namespace

ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment, const std::string& directory,
                   ChildOutput output) {
    return run_child_limited(program, arguments, environment, directory, output, 0);
}

ChildRun run_child_with_memory_limit(const std::string& program, const std::vector<std::string>& arguments,
                                     size_t address_space) {
    return run_child_limited(program, arguments, {}, "", ChildOutput::kCaptured, address_space);
}

ChildRun run_child_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment, size_t address_space) {
    TempDir capture;
    std::string err_path = capture.file("err");
    Exec exec(program, arguments, environment);
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    // Copied at once, because ptsname may return a static buffer that a later call overwrites.
    const std::string side = ptsname(terminal);
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // The child leaves the parent's session and its controlling terminal before it opens its
        // own side of the new one.
        setsid();
        int out = open(side.c_str(), O_RDWR);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        close(terminal);
        limit_memory(address_space);
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    // Read as it comes, or a long text would fill the terminal and stall
    // the child; the read fails once every writer has closed its side.
    ChildRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            run.out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(terminal);
    wait_for(pid, run);
    run.err = read_file(err_path);
    return run;
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Replaces earlier content. The temporary stream closes at the end of the statement, so the text
// is flushed before the function returns.
void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}
