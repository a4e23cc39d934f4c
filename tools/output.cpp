#include "output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "text.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orzu::tool {
namespace {

#if !defined(_WIN32)
// The terminal's height, or 0 when the standard output is no terminal.
size_t terminal_rows() {
    if (isatty(STDOUT_FILENO) == 0) {
        return 0;
    }
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) {
        return 24;
    }
    return size.ws_row;
}

// Hands the text to the pager; false when it could not be started, and
// the text is then still to be written.
bool through_pager(const std::string& text) {
    const char* pager = std::getenv("PAGER");
    const std::string command = pager != nullptr ? pager : "less -FRX";
    if (command.empty()) {
        return false;
    }
    if (!pager_can_start(command)) {
        std::fprintf(stderr, "orzu: the pager \"%s\" cannot be started; the text follows unpaged\n", command.c_str());
        return false;
    }
    std::fflush(stdout);
    // A pager that quits early closes the pipe: the rest of the text is
    // then not wanted, which is no reason to die of SIGPIPE.
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    // The user's own pager is the point here: the command is theirs to set.
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe != nullptr) {
        std::fwrite(text.data(), 1, text.size(), pipe);
    }
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    sigaction(SIGPIPE, &saved, nullptr);
    // The shell's 126 and 127: found but not runnable, or not found.
    const bool started = status != -1 && !(WIFEXITED(status) && WEXITSTATUS(status) >= 126);
    if (!started) {
        std::fprintf(stderr, "orzu: the pager \"%s\" cannot be started; the text follows unpaged\n", command.c_str());
    }
    return started;
}
#endif

}  // namespace

bool pager_can_start(const std::string& command) {
#if defined(_WIN32)
    return !command.empty();
#else
    const size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return false;
    }
    const std::string program = command.substr(start, command.find_first_of(" \t", start) - start);
    if (program.find('/') != std::string::npos) {
        return access(program.c_str(), X_OK) == 0;
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= folders.size();) {
        size_t to = folders.find(':', from);
        to = to == std::string::npos ? folders.size() : to;
        const std::string folder = to == from ? "." : folders.substr(from, to - from);
        if (access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        from = to + 1;
    }
    return false;
#endif
}

void page(const std::string& text, bool no_pager) {
#if !defined(_WIN32)
    const size_t rows = no_pager ? 0 : terminal_rows();
    if (rows != 0 && static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= rows && through_pager(text)) {
        return;
    }
#else
    (void)no_pager;
#endif
    write_standard_output(text);
}

}  // namespace orzu::tool
