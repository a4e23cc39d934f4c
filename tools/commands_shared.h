// What the orzu tool's commands share: how a failure is worded for the
// user, and how a specification's modifiers and the library's warnings
// are read back to it.
#ifndef ORZU_TOOL_COMMANDS_SHARED_H
#define ORZU_TOOL_COMMANDS_SHARED_H

#include <cstdint>
#include <string>
#include <vector>

#include "library.h"
#include "results.h"

namespace orzu::tool {

// A failed operation as the user is told of it.
ErrorInfo failure_error(const Failure& f, const std::string& message);

// "OPERATION failed: ...", then what to do about it where there is advice.
std::string with_advice(const Failure& f, const std::string& advice);

// A text that the event files leave to be written ("TBD").
bool is_placeholder(const std::string& text);

// Equal in any case.
bool same_folded(const std::string& a, const std::string& b);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// Where the library will read a specification's modifiers otherwise than
// they look; nothing for a bare name.
std::vector<std::string> notes_for(const std::string& specification, const std::vector<Modifier>& accepted);

// The library's warnings, each naming the event and modifier it is about:
// a warning that names neither gets them from the specification's
// yes/no modifiers whose values are neither, in their order.
std::vector<std::string> named_warnings(const std::vector<std::string>& warnings, const std::string& specification,
                                        const std::vector<Modifier>& accepted);

// Why no plug-in answered a question that needs no set-up: the picker
// names a plug-in only for a processor that the installed event files have
// (`cpu`, then this machine's).
std::string plugin_advice(int status, uint32_t cpu);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_COMMANDS_SHARED_H
