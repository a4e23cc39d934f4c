// Where the orzu tool's text goes: straight to the standard output, or
// through a pager when a person reads a list longer than the terminal.
#ifndef ORZU_TOOL_OUTPUT_H
#define ORZU_TOOL_OUTPUT_H

#include <string>

namespace orzu::tool {

// Writes `text` to the standard output. When that is a terminal and the
// text has more lines than the terminal, and `no_pager` is false, the text
// goes through the PAGER command (default "less -FRX"; an empty PAGER
// pages nothing).
// A pager that cannot be started (PAGER names no program that can be run)
// leaves the text unpaged, with one message on the standard error stream.
// False, after a message, when the pager started but failed (exited other
// than 0 or was killed): the text went to it and is not written again.
bool page(const std::string& text, bool no_pager);

// Whether the first word of `command` names a program that can be run: a
// path, or a name found in PATH. A shell word such as "exec" is not one.
bool pager_can_start(const std::string& command);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_OUTPUT_H
