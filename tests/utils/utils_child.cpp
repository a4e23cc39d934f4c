// Runs one scenario against the utilities library in a fresh process:
//   utils_child log-masks | log-formats | log-long LENGTH | log-threads THREADS LINES
//   utils_child log-text TEXT   logs "text [TEXT]" and prints, for each open
//                               descriptor of VEXLOR_LOG_FILE, whether it is
//                               closed on exec ("cloexec" or "inherited")
//   utils_child open NAME    prints the probe's origin, "no symbol" or "-1"
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sampling_utils.h"

namespace {

// Logs, or opens a module, as the first argument says, and leaves judging the result to the test
// that started the process. main checks the argument count where a scenario takes arguments and
// calls one function. The logging scenarios only call LOGIT_A, and the environment decides where
// the lines go and which are kept. Standard output carries just the answers of log-text and open,
// which the tests compare exactly.
void log_masks() {
    LOGIT_A(0x1u, "mask 0x1\n");
    LOGIT_A(0x2u, "mask 0x2\n");
    // Printing the constant itself lets the test pin its value as well as its filtering.
    LOGIT_A(LOG_MASK_TRACE, "mask 0x%x\n", LOG_MASK_TRACE);
    LOGIT_A(LOG_MASK_FAILURE, "mask 0x%x\n", LOG_MASK_FAILURE);
}

void log_formats() {
    LOGIT_A(1, "u64 %I64u\n", 4294967301ull);
    LOGIT_A(1, "max %I64u\n", 18446744073709551615ull);
    LOGIT_A(1, "d64 %I64d\n", -4294967301ll);
    LOGIT_A(1, "x64 %I64x\n", 0x123456789abcull);
    // The 64-bit argument follows four others, so reading any of them at the wrong size would show
    // in the end of the line.
    LOGIT_A(1, "mixed %s %u %d %x %I64u end\n", "text", 4000000000u, -7, 0xbeefu, 1ull << 40);
    LOGIT_A(1, "width [%12I64u]\n", 4294967296ull);
    LOGIT_A(1, "literal %%I64u\n");
    LOGIT_A(1, "%s (%s, %d) value: 0x%x\n", "Operation failed with error code ", "collector/orzu/orzu", 412, 22);
    LOGIT_A(1, "no newline");
}

void log_long(std::size_t length) {
    std::string text(length, 'x');
    LOGIT_A(1, "%s\n", text.c_str());
}

// Every line carries its thread and line numbers and a long tail, so that
// any interleaving shows as a malformed line.
void log_threads(int threads, int lines) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, lines] {
            // The remainder keeps the tail within 'a' to 'z': thread 27 gets 'b' again.
            std::string tail(300, char('a' + t % 26));
            for (int i = 0; i < lines; ++i) {
                LOGIT_A(1, "thread %d line %d %s\n", t, i, tail.c_str());
            }
        });
    }
    // Every worker must be joined before the vector goes, since destroying a joinable std::thread
    // ends the process.
    for (std::thread& worker : workers) {
        worker.join();
    }
}

void log_text(const char* text) {
    // Logging comes first because realpath below fails while the log file does not exist. If
    // logging created none, nothing is printed.
    LOGIT_A(1, "text [%s]\n", text);
    const char* path = std::getenv("VEXLOR_LOG_FILE");
    char wanted[PATH_MAX];
    // The links in /proc/self/fd show resolved paths, so the wanted path is resolved too before
    // the two are compared as text.
    if (path == nullptr || realpath(path, wanted) == nullptr) {
        return;
    }
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(fds)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        // readlink adds no terminator, so one byte is held back for the one written below.
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0 || entry->d_name[0] == '.') {
            continue;
        }
        target[length] = '\0';
        if (std::strcmp(target, wanted) == 0) {
            const int flags = fcntl(std::atoi(entry->d_name), F_GETFD);
            std::puts((flags & FD_CLOEXEC) != 0 ? "cloexec" : "inherited");
        }
    }
    closedir(fds);
}

void open_probe(const char* name) {
    // Each byte becomes one UTF-16 unit with no decoding, which is right for ASCII names only.
    std::u16string wide(name, name + std::strlen(name));
    long long module = OSI_DLL_Open(wide.c_str(), 0);
    if (module == OSI_DLL_INVALID) {
        std::puts("-1");
        return;
    }
    auto origin = reinterpret_cast<const char* (*)()>(OSI_DLL_Sym(module, "orzu_utils_probe_origin"));
    // The origin function and its string live in the loaded module, so the answer is printed
    // before the module is closed.
    std::puts(origin != nullptr ? origin() : "no symbol");
    OSI_DLL_Close(module);
}

}  // namespace

// A module that cannot be opened is an answer, "-1" with exit code 0. Exit code 2 means an unknown
// scenario or a wrong argument count.
int main(int argc, char** argv) {
    std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "log-masks") {
        log_masks();
    } else if (scenario == "log-formats") {
        log_formats();
    } else if (scenario == "log-long" && argc == 3) {
        log_long(std::strtoul(argv[2], nullptr, 10));
    } else if (scenario == "log-threads" && argc == 4) {
        log_threads(std::atoi(argv[2]), std::atoi(argv[3]));
    } else if (scenario == "log-text" && argc == 3) {
        log_text(argv[2]);
    } else if (scenario == "open" && argc == 3) {
        open_probe(argv[2]);
    } else {
        std::fprintf(stderr,
                     "usage: utils_child log-masks|log-formats|log-long N|log-threads T L|log-text TEXT|open NAME\n");
        return 2;
    }
    return 0;
}
