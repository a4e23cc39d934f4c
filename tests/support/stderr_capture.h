// Captures what this process writes to its standard error stream: while the
// object lives, file descriptor 2 goes to a file in a temporary folder, so
// that the C stream, the C++ streams and every library loaded are caught
// alike, exactly as they write.
#ifndef ORZU_TESTS_SUPPORT_STDERR_CAPTURE_H
#define ORZU_TESTS_SUPPORT_STDERR_CAPTURE_H

#include <cstdio>
#include <string>

#include "temp_folder.h"

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far, after flushing the C stream.
    std::string text();
    // What has reached the descriptor, without flushing the C stream.
    std::string unflushed_text() const;

private:
    TempDir folder_;
    std::FILE* file_;
    int saved_fd_;
};

#endif  // ORZU_TESTS_SUPPORT_STDERR_CAPTURE_H
