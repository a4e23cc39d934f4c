// Paths are UTF-8 strings throughout; this is where they meet the file
// system. On Windows a UTF-8 path becomes a wide one (never read in the ANSI
// code page), an absolute one with the "\\?\" prefix, so that paths past
// MAX_PATH work too, and folders are listed by the system's own calls,
// which have no such bound. Elsewhere the bytes are the path, unchanged.
// Paths joined here, for access and for messages alike, take the
// platform's separator.
#ifndef ORZU_PORTABLE_FILE_PATH_H
#define ORZU_PORTABLE_FILE_PATH_H

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <cstdlib>

// The library's status codes share names with the NT statuses.
#ifndef WIN32_NO_STATUS
#define WIN32_NO_STATUS
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Old pointer qualifiers, which would take these words from every includer.
#undef near
#undef far
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#endif

namespace orzu {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

inline bool is_separator(char c) {
#if defined(_WIN32)
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// `folder` and `name` joined by one separator; `name` alone when `folder`
// is empty.
inline std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && !is_separator(out.back())) {
        out += kPathSeparator;
    }
    out.append(name);
    return out;
}

// The file system's name of a UTF-8 path.
inline std::filesystem::path native_path(const std::string& utf8) {
#if defined(_WIN32)
    std::filesystem::path path = std::filesystem::u8path(utf8);
    if (path.empty() || path.native().rfind(L"\\\\?\\", 0) == 0) {
        return path;
    }
    if (!path.is_absolute()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (ec) {
            return path;
        }
        path = std::move(absolute);
    }
    // The prefix passes the rest to the system as it is, with no turning
    // of '/' into '\' and no resolving of "." and "..": done here.
    path = path.lexically_normal();
    if (path.native().rfind(L"\\\\", 0) == 0) {
        return std::filesystem::path(L"\\\\?\\UNC\\" + path.native().substr(2));
    }
    return std::filesystem::path(L"\\\\?\\" + path.native());
#else
    return std::filesystem::path(utf8);
#endif
}

// The UTF-8 text of a path that the file system gave, as messages show it:
// without the long-path prefix.
inline std::string utf8_path(const std::filesystem::path& path) {
#if defined(_WIN32)
    const std::wstring& wide = path.native();
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return std::filesystem::path(L"\\\\" + wide.substr(8)).u8string();
    }
    if (wide.rfind(L"\\\\?\\", 0) == 0) {
        return std::filesystem::path(wide.substr(4)).u8string();
    }
#endif
    return path.u8string();
}

// std::fopen of a UTF-8 path, `mode` as fopen takes it.
inline std::FILE* open_file(const std::string& utf8, const char* mode) {
#if defined(_WIN32)
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(native_path(utf8).c_str(), wide_mode.c_str());
#else
    return std::fopen(utf8.c_str(), mode);
#endif
}

// The value of an environment variable in UTF-8; false when it is unset.
inline bool environment_value(const char* name, std::string& value) {
#if defined(_WIN32)
    const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    const wchar_t* wide = _wgetenv(wide_name.c_str());
    if (wide == nullptr) {
        return false;
    }
    value = std::filesystem::path(wide).u8string();
#else
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return false;
    }
    value = text;
#endif
    return true;
}

// A path resolved to its absolute form with no "." or ".." where it exists;
// `ec` set and "" where it does not.
inline std::string canonical_path(const std::string& utf8, std::error_code& ec) {
#if defined(_WIN32)
    // The library's canonical form, which fails on prefixed paths, is
    // taken of the plain path; whether it exists is asked with the prefix.
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::u8path(utf8), ec);
    if (ec) {
        return {};
    }
    absolute = absolute.lexically_normal();
    std::string out = absolute.u8string();
    if (out.size() > 3 && is_separator(out.back())) {
        out.pop_back();
    }
    if (!std::filesystem::exists(native_path(out), ec)) {
        if (!ec) {
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        return {};
    }
    return out;
#else
#if defined(__linux__)
    // The kernel names what a descriptor opened: three calls whatever the
    // depth, where resolving name by name reads every component's link.
    const int fd = ::open(utf8.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t n = ::readlink(link, target, sizeof target);
        ::close(fd);
        // Without /proc, or for a path too long for the buffer, the file
        // system is asked name by name.
        if (n > 0 && static_cast<size_t>(n) < sizeof target && target[0] == '/') {
            ec.clear();
            return std::string(target, static_cast<size_t>(n));
        }
    }
#endif
    const std::filesystem::path resolved = std::filesystem::canonical(utf8, ec);
    return ec ? std::string{} : resolved.u8string();
#endif
}

// An entry of a folder: its name and what it is, links followed.
struct FolderEntry {
    std::string name;  // UTF-8, no folder
    bool is_folder = false;
    bool is_regular = false;
};

// The entries of a folder, in no order, "." and ".." left out; false with
// `ec` set when the folder cannot be read.
inline bool list_folder(const std::string& folder, std::vector<FolderEntry>& entries, std::error_code& ec) {
    entries.clear();
    ec.clear();
#if defined(_WIN32)
    WIN32_FIND_DATAW found;
    const std::wstring pattern = (native_path(folder) / L"*").native();
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    // Described as the C runtime describes them, as on other systems.
    auto fail = [&ec](DWORD error) {
        switch (error) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME: ec = std::make_error_code(std::errc::no_such_file_or_directory); break;
            case ERROR_DIRECTORY: ec = std::make_error_code(std::errc::not_a_directory); break;
            case ERROR_ACCESS_DENIED: ec = std::make_error_code(std::errc::permission_denied); break;
            default: ec = std::error_code(static_cast<int>(error), std::system_category()); break;
        }
        return false;
    };
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A file in the folder's place is told apart, as elsewhere.
        const DWORD attributes = GetFileAttributesW(native_path(folder).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return fail(ERROR_DIRECTORY);
        }
        return fail(error);
    }
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") {
            continue;
        }
        FolderEntry entry;
        entry.name = std::filesystem::path(found.cFileName).u8string();
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A link: what it leads to counts.
            std::error_code status_ec;
            const auto status = std::filesystem::status(native_path(join_path(folder, entry.name)), status_ec);
            entry.is_folder = std::filesystem::is_directory(status);
            entry.is_regular = std::filesystem::is_regular_file(status);
        } else {
            entry.is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            entry.is_regular = !entry.is_folder && (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
        }
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found) != 0);
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        entries.clear();
        return fail(error);
    }
    return true;
#else
    // By the C library's calls: the standard library's folder iteration ends
    // the process when an allocation inside it fails.
    // Out of memory is no property of the folder: it throws, as an
    // allocation of the listing itself does, so that nothing is decided on
    // a listing that failed for want of memory.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(dir, &::closedir);
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(dir);
        if (found == nullptr) {
            break;
        }
        const std::string_view name(found->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        FolderEntry entry;
        entry.name = std::string(name);
        if (found->d_type == DT_DIR || found->d_type == DT_REG) {
            entry.is_folder = found->d_type == DT_DIR;
            entry.is_regular = found->d_type == DT_REG;
        } else {
            // A link, or a file system that does not say: what it leads to counts.
            struct stat status;
            if (::fstatat(::dirfd(dir), found->d_name, &status, 0) == 0) {
                entry.is_folder = S_ISDIR(status.st_mode);
                entry.is_regular = S_ISREG(status.st_mode);
            }
        }
        entries.push_back(std::move(entry));
    }
    if (errno == ENOMEM) {
        throw std::bad_alloc();
    }
    if (errno != 0) {
        ec = std::error_code(errno, std::generic_category());
        entries.clear();
        return false;
    }
    return true;
#endif
}

}  // namespace orzu

#endif  // ORZU_PORTABLE_FILE_PATH_H
