// Numbers of the event and metric files read without the process's locale:
// every number that the extracted files hold gives the value and the verdict
// of std::from_chars, and a decimal-comma locale changes nothing.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "c_number.h"
#include "metrics/metric_catalogue.h"

namespace orzu {
namespace {

namespace fs = std::filesystem;

bool digit(char c) { return c >= '0' && c <= '9'; }

// The length of the number at `p` as the expression lexer spans it:
// digits, a fraction, an exponent with an optional minus.
size_t number_length(const std::string& s, size_t p) {
    size_t i = p;
    while (i < s.size() && digit(s[i])) {
        ++i;
    }
    if (i < s.size() && s[i] == '.' && i + 1 < s.size() && digit(s[i + 1])) {
        for (++i; i < s.size() && digit(s[i]);) {
            ++i;
        }
    }
    if (i > p && i + 1 < s.size() && s[i] == 'e') {
        size_t j = i + 1 + (s[i + 1] == '-' ? 1 : 0);
        size_t k = j;
        while (k < s.size() && digit(s[k])) {
            ++k;
        }
        if (k > j) {
            i = k;
        }
    }
    return i - p;
}

void expect_as_from_chars(const char* first, const char* last) {
    double expected = -1;
    const auto [ptr, ec] = std::from_chars(first, last, expected);
    const bool valid = ec == std::errc() && ptr == last;
    double value = -1;
    const std::string text(first, last);
    ASSERT_EQ(parse_double(first, last, value), valid) << text;
    if (valid) {
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;
    }
}

TEST(CNumber, EveryNumberOfTheFilesAsFromChars) {
    size_t numbers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(ORZU_TEST_CATALOGUE_DIR)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") {
            continue;
        }
        std::ostringstream in;
        in << std::ifstream(entry.path(), std::ios::binary).rdbuf();
        const std::string s = in.str();
        for (size_t p = 0; p < s.size();) {
            const size_t n = (p == 0 || !digit(s[p - 1])) ? number_length(s, p) : 0;
            if (n == 0) {
                ++p;
                continue;
            }
            expect_as_from_chars(s.data() + p, s.data() + p + n);
            ++numbers;
            p += n;
        }
    }
    EXPECT_GT(numbers, 0u);
}

TEST(CNumber, RangeAndSpanAsFromChars) {
    const std::string long_one = "0." + std::string(80, '0') + "1234567890123456789e-2";
    for (const std::string text : {"1e400", "1.7976931348623159e308", "1.7976931348623158e308", "1e-400", "4e-320",
                                   "2.2250738585072011e-308", "0", "0.0e-5", "", "1.5x", "1,5", long_one.c_str()}) {
        expect_as_from_chars(text.data(), text.data() + text.size());
    }
}

// A collector that set a German locale reads "1,5" as one and a half with
// the C library's strtod; the files' numbers must not change with it.
TEST(CNumber, ADecimalCommaLocaleChangesNothing) {
    struct Restore {
        std::string saved = std::setlocale(LC_ALL, nullptr);
        ~Restore() { std::setlocale(LC_ALL, saved.c_str()); }
    } restore;
    // Debian's names, then Windows's.
    const char* set = nullptr;
    for (const char* name : {"de_DE.iso88591", "de_DE.UTF-8", "German"}) {
        if (set == nullptr) {
            set = std::setlocale(LC_ALL, name);
        }
    }
    if (set == nullptr) {
        GTEST_SKIP() << "no German locale is installed";
    }
    ASSERT_EQ(std::strtod("0,5", nullptr), 0.5) << "the locale set has no decimal comma";
    double value = 0;
    const std::string text = "6.103515625e-5";
    EXPECT_TRUE(parse_double(text.data(), text.data() + text.size(), value));
    EXPECT_EQ(value, 6.103515625e-5);
    double scale = 0;
    std::string unit;
    metric::split_scale_unit("6.103515625e-5MiB", scale, unit);
    EXPECT_EQ(scale, 6.103515625e-5);
    EXPECT_EQ(unit, "MiB");
}

}  // namespace
}  // namespace orzu
