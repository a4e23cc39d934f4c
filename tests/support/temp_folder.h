// A new folder whose name ends in six characters that no other folder
// there has, as mkdtemp makes it; mkdtemp itself where there is one.
#ifndef ORZU_TESTS_SUPPORT_TEMP_FOLDER_H
#define ORZU_TESTS_SUPPORT_TEMP_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

// `pattern` is a UTF-8 path ending in "XXXXXX". Returns the folder made,
// or "" when none could be made.
inline std::string make_unique_folder(std::string pattern) {
#if defined(_WIN32)
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0) {
        return {};
    }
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

#endif  // ORZU_TESTS_SUPPORT_TEMP_FOLDER_H
