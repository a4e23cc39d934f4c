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

enum class Paged { kNotStarted, kShown, kFailed };

// Hands the text to the pager. Not started: the text is still to be
// written. Once started, the text is the pager's: a pager that fails (exits
// other than 0, or is killed) has lost it, and that is the tool's failure,
// not a reason to write the text a second time.
Paged through_pager(const std::string& text) {
    const char* pager = std::getenv("PAGER");
    const std::string command = pager != nullptr ? pager : "less -FRX";
    if (command.empty()) {
        return Paged::kNotStarted;
    }
    if (!pager_can_start(command)) {
        std::fprintf(stderr, "orzu: the pager \"%s\" cannot be started; the text follows unpaged\n", command.c_str());
        return Paged::kNotStarted;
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
    if (pipe == nullptr) {
        sigaction(SIGPIPE, &saved, nullptr);
        std::fprintf(stderr, "orzu: the pager \"%s\" cannot be started; the text follows unpaged\n", command.c_str());
        return Paged::kNotStarted;
    }
    std::fwrite(text.data(), 1, text.size(), pipe);
    const int status = pclose(pipe);
    sigaction(SIGPIPE, &saved, nullptr);
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return Paged::kShown;
    }
    if (status != -1 && WIFEXITED(status)) {
        std::fprintf(stderr, "orzu: the pager \"%s\" failed with exit status %d\n", command.c_str(),
                     WEXITSTATUS(status));
    } else if (status != -1 && WIFSIGNALED(status)) {
        std::fprintf(stderr, "orzu: the pager \"%s\" was ended by signal %d\n", command.c_str(), WTERMSIG(status));
    } else {
        std::fprintf(stderr, "orzu: the pager \"%s\" failed\n", command.c_str());
    }
    return Paged::kFailed;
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

bool page(const std::string& text, bool no_pager) {
#if !defined(_WIN32)
    const size_t rows = no_pager ? 0 : terminal_rows();
    if (rows != 0 && static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= rows) {
        const Paged paged = through_pager(text);
        if (paged != Paged::kNotStarted) {
            return paged == Paged::kShown;
        }
    }
#else
    (void)no_pager;
#endif
    write_standard_output(text);
    return true;
}

}  // namespace orzu::tool
