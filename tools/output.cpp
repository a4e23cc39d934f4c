#include "output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <sys/ioctl.h>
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

// Hands the text to the pager; false when it could not be started.
bool through_pager(const std::string& text) {
    const char* pager = std::getenv("PAGER");
    const std::string command = pager != nullptr ? pager : "less -FRX";
    if (command.empty()) {
        return false;
    }
    std::fflush(stdout);
    // The user's own pager is the point here: the command is theirs to set.
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) {
        return false;
    }
    std::fwrite(text.data(), 1, text.size(), pipe);
    return pclose(pipe) != -1;
}
#endif

}  // namespace

void page(const std::string& text, bool no_pager) {
#if !defined(_WIN32)
    const size_t rows = no_pager ? 0 : terminal_rows();
    if (rows != 0 && static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= rows && through_pager(text)) {
        return;
    }
#else
    (void)no_pager;
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace orzu::tool
