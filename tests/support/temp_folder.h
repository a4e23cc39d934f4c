// Temporary folders of the tests: a fresh folder under the system's
// temporary folder, removed with its files when the object goes.
#ifndef ORZU_TESTS_SUPPORT_TEMP_FOLDER_H
#define ORZU_TESTS_SUPPORT_TEMP_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

class TempDir {
public:
    // The folder's name is `prefix` and six characters that no other folder
    // there has. Throws when no folder can be made.
    explicit TempDir(const std::string& prefix = "orzu_test_")
        : path_(make_unique((std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).u8string())) {
        if (path_.empty()) {
            throw std::runtime_error("cannot make a temporary folder");
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // In UTF-8.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    // `pattern` ends in "XXXXXX"; the folder made as mkdtemp makes it, or ""
    // when none could be made.
    static std::string make_unique(std::string pattern) {
#if defined(_WIN32)
        constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            for (size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
                pattern[i] = kLetters[pick(random)];
            }
            std::error_code ec;
            if (std::filesystem::create_directory(std::filesystem::u8path(pattern), ec)) {
                return pattern;
            }
        }
        return {};
#else
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string{};
#endif
    }

    std::string path_;
};

#endif  // ORZU_TESTS_SUPPORT_TEMP_FOLDER_H
