#include "problems.h"

#include <cctype>
#include <cstdlib>

#include "orzu_evdb.h"

namespace orzu::tool {
namespace {

bool take(std::string& text, const std::string& prefix) {
    if (text.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    text.erase(0, prefix.size());
    return true;
}

// A number at the start of `text`, which it leaves.
std::optional<unsigned> take_number(std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    const auto n = static_cast<unsigned>(std::strtoul(text.substr(0, digits).c_str(), nullptr, 10));
    text.erase(0, digits);
    return n;
}

// What follows a part: ": " before the next part, or " " before a reason
// that goes on ("entry 3 is not an object").
void take_separator(std::string& text) {
    if (!take(text, ": ")) {
        take(text, " ");
    }
}

// "KEY VALUE REASON", "KEY VALUE: REASON" or "KEY REASON": the keys of the
// event files begin with a capital letter, the reasons with a small one;
// a value is quoted or a number.
void take_field(std::string& text, Problem& p) {
    if (text.empty() || !std::isupper(static_cast<unsigned char>(text[0]))) {
        return;
    }
    const size_t space = text.find(' ');
    const std::string key = text.substr(0, space);
    for (const char ch : key) {
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') {
            return;
        }
    }
    if (space == std::string::npos) {
        return;
    }
    p.field = key;
    std::string rest = text.substr(space + 1);
    if (!rest.empty() && rest[0] == '"') {
        // The closing quote is the one that a separator follows.
        for (size_t close = rest.find('"', 1); close != std::string::npos; close = rest.find('"', close + 1)) {
            if (close + 1 == rest.size() || rest[close + 1] == ' ' || rest[close + 1] == ':') {
                p.value = rest.substr(1, close - 1);
                rest.erase(0, close + 1);
                break;
            }
        }
    } else if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]))) {
        const size_t end = rest.find_first_of(" :");
        p.value = rest.substr(0, end);
        rest.erase(0, end == std::string::npos ? rest.size() : end);
    }
    if (!p.value.empty()) {
        take_separator(rest);
    }
    text = rest;
}

}  // namespace

Problem parse_problem(const std::string& line, const std::string& subject) {
    Problem p;
    p.message = line;
    std::string text = line;
    take(text, EVDB_MESSAGE_PREFIX);
    constexpr const char* kSkipped = "; skipped";
    const size_t cut = text.rfind(kSkipped);
    if (cut != std::string::npos && cut + std::char_traits<char>::length(kSkipped) == text.size()) {
        text.erase(cut);
    }
    // The file's path may hold ": "; the subject's path is known.
    const size_t from = text.compare(0, subject.size(), subject) == 0 ? subject.size() : 0;
    const size_t colon = text.find(": ", from);
    if (colon == std::string::npos) {
        p.reason = text;
        return p;
    }
    p.file = text.substr(0, colon);
    text.erase(0, colon + 2);
    // A map's row: "mapfile.csv line 3".
    const size_t row = p.file.rfind(" line ");
    if (row != std::string::npos) {
        std::string number = p.file.substr(row + 6);
        if (const std::optional<unsigned> n = take_number(number); n && number.empty()) {
            p.line = n;
            p.file.erase(row);
        }
    }
    if (take(text, "line ")) {
        p.line = take_number(text);
        if (take(text, ", column ")) {
            p.column = take_number(text);
        }
        take_separator(text);
    }
    if (take(text, "entry ")) {
        p.entry = take_number(text);
        take_separator(text);
    }
    if (take(text, "event ")) {
        const size_t end = text.find(": ");
        p.event = text.substr(0, end);
        text.erase(0, end == std::string::npos ? text.size() : end + 2);
    }
    take_field(text, p);
    p.reason = text;
    return p;
}

}  // namespace orzu::tool
