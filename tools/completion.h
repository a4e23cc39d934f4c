// Shell completion scripts and the manual page, made from the command
// line's own definitions so that they name what the tool takes.
#ifndef ORZU_TOOL_COMPLETION_H
#define ORZU_TOOL_COMPLETION_H

#include <CLI/CLI.hpp>
#include <string>

namespace orzu::tool {

std::string bash_completion(const CLI::App& app);
std::string zsh_completion(const CLI::App& app);
// orzu.1, in roff's man macros.
std::string man_page(const CLI::App& app, const std::string& version);

}  // namespace orzu::tool

#endif  // ORZU_TOOL_COMPLETION_H
