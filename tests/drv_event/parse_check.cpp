#include "parse_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#if defined(_WIN32)
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstring>
#include <vector>

#include "drv_event.h"
#include "drv_event_internal.h"
#include "orzu.h"

namespace drv_test {
namespace {

#if defined(_WIN32)
// tmpfile() puts its file in the root of the drive, which may be read-only,
// under names that collide between processes: a unique file in the temporary
// folder instead, deleted when closed.
std::FILE* open_capture_file() {
    wchar_t folder[MAX_PATH];
    wchar_t name[MAX_PATH];
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"drv", 0, name) == 0) return nullptr;
    return _wfopen(name, L"w+bD");
}

// Windows has no pread. The capture file's offset is the one the standard
// error stream writes at, and reading to the end leaves it where it was.
long read_from_start(int fd, char* buffer, size_t size) {
    if (_lseeki64(fd, 0, SEEK_SET) != 0) return -1;
    return _read(fd, buffer, static_cast<unsigned int>(size));
}
#else
std::FILE* open_capture_file() { return std::tmpfile(); }

long read_from_start(int fd, char* buffer, size_t size) { return pread(fd, buffer, size, 0); }
#endif

}  // namespace

StderrCapture::StderrCapture() : file_(open_capture_file()), saved_fd_(-1) {
    std::fflush(stderr);
    if (file_ != nullptr) {
        saved_fd_ = dup(2);
        dup2(fileno(file_), 2);
    }
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    if (saved_fd_ >= 0) {
        dup2(saved_fd_, 2);
        close(saved_fd_);
    }
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::string StderrCapture::text() {
    std::fflush(stderr);
    return unflushed_text();
}

std::string StderrCapture::unflushed_text() const {
    if (file_ == nullptr) {
        return "<no capture file>";
    }
    struct stat st {};
    fstat(fileno(file_), &st);
    std::string out(static_cast<size_t>(st.st_size), '\0');
    const long n = read_from_start(fileno(file_), out.data(), out.size());
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

DRV_EVENT initial_record(Storage storage) {
    DRV_EVENT record;
    if (storage == Storage::kSetUp) {
        std::memset(&record, 0, sizeof record);
        record.run_info = -1;
    } else {
        std::memset(&record, kPatternByte, sizeof record);
    }
    return record;
}

void release_changed_strings(DRV_EVENT* record, const DRV_EVENT& initial) {
    for (char* DRV_EVENT::*field : {&DRV_EVENT::spec_string, &DRV_EVENT::request, &DRV_EVENT::response}) {
        if (record->*field != initial.*field) {
            orzu::drv::free_fn(record->*field);
            record->*field = initial.*field;
        }
    }
}

namespace {

// Byte ranges in which two records differ, as "a..b" lists.
std::string differing_bytes(const DRV_EVENT& a, const DRV_EVENT& b) {
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    std::string out;
    for (size_t i = 0; i < sizeof(DRV_EVENT); ++i) {
        if (pa[i] == pb[i]) {
            continue;
        }
        size_t j = i;
        while (j + 1 < sizeof(DRV_EVENT) && pa[j + 1] != pb[j + 1]) {
            ++j;
        }
        out += " " + std::to_string(i) + ".." + std::to_string(j);
        i = j;
    }
    return out;
}

// Checks that `field` holds a new string equal to `text`, or is unchanged.
void check_string(const char* name, char* actual, char* initial, const char* text) {
    SCOPED_TRACE(name);
    if (text == nullptr) {
        EXPECT_EQ(actual, initial) << "changed";
        return;
    }
    ASSERT_NE(actual, initial) << "not written";
    ASSERT_NE(actual, nullptr);
    EXPECT_STREQ(actual, text);
}

}  // namespace

std::string check_parse(std::string_view spec, Storage storage, const Expected& expected) {
    std::vector<char> input(spec.begin(), spec.end());
    input.push_back('\0');
    const DRV_EVENT initial = initial_record(storage);
    DRV_EVENT actual = initial;

    int status;
    std::string err;
    {
        StderrCapture capture;
        status = drv_event_parse(&actual, input.data());
        err = capture.text();
    }
    EXPECT_EQ(status, expected.status);
    EXPECT_EQ(err, expected.err);

    DRV_EVENT want = initial;
    if (expected.fields != nullptr) {
        expected.fields(want);
    }
    if (expected.name_at != kNameUntouched) {
        want.event_name = expected.name_at == kNameNull ? nullptr : input.data() + expected.name_at;
    }
    check_string("spec_string", actual.spec_string, initial.spec_string, expected.spec_string);
    check_string("request", actual.request, initial.request, expected.request);
    check_string("response", actual.response, initial.response, expected.response);
    want.spec_string = actual.spec_string;
    want.request = actual.request;
    want.response = actual.response;
    EXPECT_EQ(std::memcmp(&actual, &want, sizeof actual), 0) << "record bytes differ at" << differing_bytes(actual, want);

    release_changed_strings(&actual, initial);
    return std::string(input.data(), spec.size());
}

}  // namespace drv_test
