// The parts of a line that a check reports ("evdb: FILE: entry 2: event E:
// UMask 0x1ff does not fit ...; skipped"), so that a document can give
// them as members.
#ifndef ORZU_TOOL_PROBLEMS_H
#define ORZU_TOOL_PROBLEMS_H

#include <optional>
#include <string>

namespace orzu::tool {

struct Problem {
    std::string message;             // the line as the library wrote it
    std::string file;                // the file or folder it is about
    std::optional<unsigned> entry;   // of the file's array, from 1
    std::optional<unsigned> line;    // of the file, from 1: where it is malformed, or a row of a map
    std::optional<unsigned> column;  // from 1, in characters
    std::string event;
    std::string field;  // the event file's key
    std::string value;  // as the file writes it
    std::string reason;
};

// A line of a check of `subject` (the folder or root checked); the parts
// that the line does not have are left empty.
Problem parse_problem(const std::string& line, const std::string& subject);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_PROBLEMS_H
