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
void page(const std::string& text, bool no_pager);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_OUTPUT_H
