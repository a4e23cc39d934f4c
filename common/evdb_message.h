// The lines that the picker and the plug-ins report: EVDB_MESSAGE_PREFIX,
// then what the problem concerns (a path, a line of a map), the problem and
// what is done about it, in one of these shapes.
#ifndef ORZU_COMMON_EVDB_MESSAGE_H
#define ORZU_COMMON_EVDB_MESSAGE_H

#include <string>
#include <string_view>

#include "orzu_evdb.h"

namespace orzu {

// What is done about a problem: the last part of a line.
namespace outcome {
inline constexpr std::string_view kSkipped = "skipped";
inline constexpr std::string_view kFilesRead = "the event files are read instead";
}  // namespace outcome

// "evdb: TEXT\n"
inline std::string evdb_message(std::string_view text) {
    std::string line = EVDB_MESSAGE_PREFIX;
    line.append(text).append("\n");
    return line;
}

// "evdb: SUBJECT: PROBLEM\n"
inline std::string evdb_message(std::string_view subject, std::string_view problem) {
    std::string line = EVDB_MESSAGE_PREFIX;
    line.append(subject).append(": ").append(problem).append("\n");
    return line;
}

// "evdb: SUBJECT: PROBLEM; OUTCOME\n"
inline std::string evdb_message(std::string_view subject, std::string_view problem, std::string_view outcome) {
    std::string line = EVDB_MESSAGE_PREFIX;
    line.append(subject).append(": ").append(problem).append("; ").append(outcome).append("\n");
    return line;
}

}  // namespace orzu

#endif  // ORZU_COMMON_EVDB_MESSAGE_H
