// Formatting of log lines, apart from where they are written.
#ifndef VEXLOR_UTILS_LOG_FORMAT_H
#define VEXLOR_UTILS_LOG_FORMAT_H

#include <cstdarg>
#include <string>

namespace vexlor {

// Rewrites the 64-bit length "I64" of a conversion ("%I64u", "%I64d",
// "%I64x", ...) as "ll"; everything else, "%%" included, is kept as it is.
std::string translate_format(const char* format);

// Formats one log line with printf rules after translate_format; the line
// ends with one newline, and every other control character in it (a
// newline or carriage return in a caller's text among them) is written as
// "\xNN", so that no text can start a line of its own. Empty if the
// arguments cannot be formatted.
std::string format_line(const char* format, std::va_list args);

}  // namespace vexlor

#endif  // VEXLOR_UTILS_LOG_FORMAT_H
