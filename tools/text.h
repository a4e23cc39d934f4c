// Text helpers of the orzu tool: UTF-8/UTF-16 conversion for the library's
// wide strings, status names, the near-miss search and plain-text layout.
#ifndef ORZU_TOOL_TEXT_H
#define ORZU_TOOL_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "orzu.h"

namespace orzu::tool {

// Strings of the library's wide character (UTF-16 code units: char16_t on
// Linux, wchar_t on Windows).
using WideString = std::basic_string<ORZU_WCHAR>;

// The utilities' conversions, for any input: each byte or unit that begins
// no well-formed sequence becomes U+FFFD, as the tool only shows what it
// converts.
WideString to_wide(std::string_view utf8);
std::string to_utf8(const ORZU_WCHAR* wide);

// The symbolic name of a library or plug-in status, e.g. "STATUS_NO_MEMORY".
const char* status_name(int status);

// The closest candidate by edit distance (letter case ignored), or "" when
// none is close enough to be the name the user meant.
std::string nearest(std::string_view name, const std::vector<std::string>& candidates);

// Breaks `text` into lines of at most `width` columns, each after `indent`.
std::string wrap(std::string_view text, size_t indent, size_t width);

// Left-aligned columns (the last one unpadded); columns whose index is in
// `right` are right-aligned. Widths fit the longest cell up to `cap`.
std::string columns(const std::vector<std::vector<std::string>>& rows, const std::vector<size_t>& right,
                    size_t cap = 48);

std::string hex(unsigned long long value);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

// `text` in a POSIX shell's single quotes, a quote inside written '\''.
std::string shell_quoted(std::string_view text);

// `text` as one word of a command line that the user may copy: as it is
// where it holds only characters that no shell treats specially, else
// quoted (in double quotes on Windows, whose paths hold none).
std::string shell_word(std::string_view text);

// Whether `split` keeps the empty parts ("a,,b" gives three, "" one) or
// leaves them out.
enum class EmptyParts { kKept, kLeftOut };

// The parts of `text` between its separators.
std::vector<std::string> split(std::string_view text, char separator, EmptyParts empty = EmptyParts::kKept);

// The standard output and error streams write "\n" as it is, also on
// Windows, where the C runtime would make it "\r\n"; a Windows console
// shows them as UTF-8 until the program exits, when its code page is
// restored.
void prepare_standard_streams();

// Writes to or flushes the standard output, keeping the reason of the
// first write that fails for standard_output_problem.
void write_standard_output(std::string_view text);
void flush_standard_output();
// Flushes the standard output: "" when everything written to it arrived,
// else why not (a full disk, a closed pipe).
std::string standard_output_problem();

// The program's arguments in UTF-8: on Windows from wmain's wide ones (the
// narrow ones there are in the ANSI code page), elsewhere argv itself.
#if defined(_WIN32)
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);
#else
std::vector<std::string> utf8_arguments(int argc, char** argv);
#endif

}  // namespace orzu::tool

#endif  // ORZU_TOOL_TEXT_H
