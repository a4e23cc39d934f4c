// Runs a test body under each locale whose case mapping differs from the
// "C" locale's (a Turkish one maps I to a dotless i, Latin-1 ones map 0xC9
// to 0xE9), as far as the machine has them, and the environment's.
#ifndef ORZU_TESTS_EACH_LOCALE_H
#define ORZU_TESTS_EACH_LOCALE_H

#include <clocale>
#include <string>
#include <vector>

namespace orzu_test {

// Calls body(name) in each locale that can be set, restores the locale and
// returns the names tried.
template <typename Body>
std::vector<std::string> in_each_locale(Body body) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::vector<std::string> tried;
    for (const char* name :
         {"tr_TR.ISO-8859-9", "tr_TR.UTF-8", "de_DE.ISO-8859-1", "en_US.ISO-8859-1", "C.UTF-8", ""}) {
        if (std::setlocale(LC_ALL, name) == nullptr) {
            continue;
        }
        tried.push_back(*name ? name : "the environment's");
        body(tried.back());
    }
    std::setlocale(LC_ALL, saved.c_str());
    return tried;
}

// The names as one line, for a test's record of where it ran.
inline std::string joined_names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

}  // namespace orzu_test

#endif  // ORZU_TESTS_EACH_LOCALE_H
