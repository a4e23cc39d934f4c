// LOGIT_A: printf-style lines to a sink chosen by the environment.
//
// The first call reads VEXLOR_LOG_FILE (a file to append to, or "-" for the
// standard error stream; unset or empty: logging off) and VEXLOR_LOG_MASK
// (hexadecimal, "0x" optional; unset: all categories) once, under the
// thread-safe initialisation of a local static; later changes to the
// environment have no effect. A process that runs with more privilege than
// its caller (set-user-ID, file capabilities) ignores both, so that nobody
// can have it write to a file of their choosing. The file is created
// readable by its owner alone and is not inherited by programs that the
// process runs. A line is written when its mask shares a bit with the
// selected categories. Each call formats its whole line first and then
// writes it under one lock, so lines from several threads never
// interleave; a line without a final newline gets one, and control
// characters inside it are escaped, so that one call writes one line.
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include "file_path.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "log.h"
#include "log_format.h"
#include "sampling_utils.h"

namespace {

struct LogSink {
    std::FILE* stream = nullptr;
    unsigned int mask = 0;  // 0 while logging is off, so every line is filtered out
    std::mutex lock;
};

// The value of a variable in UTF-8; false when it is unset or the process
// is privileged.
bool variable(const char* name, std::string& value) {
#if defined(_WIN32)
    return orzu::environment_value(name, value);
#else
    const char* text = secure_getenv(name);
    if (text == nullptr) {
        return false;
    }
    value = text;
    return true;
#endif
}

// The log file opened for appending, created with mode 0600, closed in
// programs that the process runs; null with errno set when it cannot be.
std::FILE* open_log_file(const std::string& path) {
#if defined(_WIN32)
    return orzu::open_file(path, "aN");
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "a");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
#endif
}

unsigned int mask_from_environment() {
    std::string setting;
    if (!variable("VEXLOR_LOG_MASK", setting)) {
        return ~0u;
    }
    const char* text = setting.c_str();
    if (*text == '\0') {
        return ~0u;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 16);
    // strtoul would also take leading blanks and a sign.
    if (!std::isxdigit(static_cast<unsigned char>(text[0])) || errno != 0 || *end != '\0' || value > ~0u) {
        std::fprintf(stderr,
                     "vexlor_sampling_utils: ignoring VEXLOR_LOG_MASK \"%s\", not a 32-bit hexadecimal number\n", text);
        return ~0u;
    }
    return static_cast<unsigned int>(value);
}

LogSink* open_sink() {
    // Read and opened in UTF-8, so that a path outside the ANSI code page
    // names the file it says.
    std::string path;
    const bool named = variable("VEXLOR_LOG_FILE", path) && !path.empty();
    // Never destroyed: threads may still log while the process exits.
    auto* sink = new LogSink;
    if (!named) {
        return sink;
    }
    if (path == "-") {
        sink->stream = stderr;
    } else {
        sink->stream = open_log_file(path);
        if (sink->stream == nullptr) {
            std::fprintf(stderr, "vexlor_sampling_utils: cannot open log file \"%s\": %s\n", path.c_str(),
                         std::strerror(errno));
            return sink;
        }
    }
    sink->mask = mask_from_environment();
    return sink;
}

// Null while the sink cannot be set up (out of memory); tried again on the
// next call.
LogSink* sink() noexcept {
    try {
        static LogSink* const instance = open_sink();
        return instance;
    } catch (...) {
        return nullptr;
    }
}

// Out of memory or a failed lock loses the line, never the caller.
void log_line(LogSink& sink, const char* format, std::va_list args) noexcept {
    try {
        std::string line = vexlor::format_line(format, args);
        if (line.empty()) {
            return;
        }
        std::lock_guard<std::mutex> guard(sink.lock);
        std::fwrite(line.data(), 1, line.size(), sink.stream);
        std::fflush(sink.stream);
    } catch (...) {
    }
}

// The sink for a line of this mask, or null when the line is filtered out.
LogSink* sink_for(unsigned int mask, const char* format) noexcept {
    LogSink* target = sink();
    if (target == nullptr || (mask & target->mask) == 0 || format == nullptr) {
        return nullptr;
    }
    return target;
}

}  // namespace

void vexlor::log_va(unsigned int mask, const char* format, std::va_list args) noexcept {
    LogSink* target = sink_for(mask, format);
    if (target != nullptr) {
        log_line(*target, format, args);
    }
}

extern "C" void LOGIT_A(unsigned int mask, const char* format, ...) {
    LogSink* target = sink_for(mask, format);
    if (target == nullptr) {
        return;
    }
    std::va_list args;
    va_start(args, format);
    log_line(*target, format, args);
    va_end(args);
}
