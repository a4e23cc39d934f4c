// Values in the plug-in argument string (orzu_evdb.h): a value that holds
// ";" or begins with '"' is written in double quotes, each '"' in it
// doubled. The tool writes values this way and the plug-ins read them.
#ifndef ORZU_COMMON_OPTION_TEXT_H
#define ORZU_COMMON_OPTION_TEXT_H

#include <string>
#include <string_view>

namespace orzu {

inline constexpr char kOptionSeparator = ';';
inline constexpr char kOptionQuote = '"';

// "key=value", with the value quoted where it must be.
inline std::string option_text(std::string_view key, std::string_view value) {
    std::string out(key);
    out.push_back('=');
    if (value.find(kOptionSeparator) == std::string_view::npos && (value.empty() || value.front() != kOptionQuote)) {
        return out.append(value);
    }
    out.push_back(kOptionQuote);
    for (const char c : value) {
        out.push_back(c);
        if (c == kOptionQuote) {
            out.push_back(kOptionQuote);
        }
    }
    out.push_back(kOptionQuote);
    return out;
}

}  // namespace orzu

#endif  // ORZU_COMMON_OPTION_TEXT_H
