#include "text.h"

#if defined(_WIN32)
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ascii.h"
#include "orzu_evdb.h"
#include "orzu_metrics.h"
#include "sampling_utils.h"

namespace orzu::tool {

namespace {

// The utilities' conversion of a whole text, appended to `out`; false, and
// `out` unchanged, when the text is not well formed.
template <typename In, typename Out>
bool append_converted(const std::basic_string<In>& in, std::basic_string<Out>& out, int (*convert)(const In*, Out**)) {
    Out* converted = nullptr;
    if (convert(in.c_str(), &converted) != 0) {
        return false;
    }
    // The converter's buffer belongs to this function once it returns 0: it is copied here and
    // then released with free, as it came from malloc.
    out += converted;
    std::free(converted);
    return true;
}

}  // namespace

// The utilities refuse a text with any ill-formed sequence, so such a text
// is converted one sequence at a time. No well-formed sequence begins
// another, so the shortest run of bytes (at most four) that converts is
// the sequence at that place; a byte that begins none becomes U+FFFD.
WideString to_wide(std::string_view utf8) {
    WideString out;
    // The converter takes a NUL-terminated text and would stop at an embedded NUL, dropping the
    // rest, so a text with one goes straight to the loop. A failed attempt leaves `out` empty for
    // it.
    if (utf8.find('\0') == std::string_view::npos && append_converted(std::string(utf8), out, utf8_to_wcs_malloced)) {
        return out;
    }
    size_t i = 0;
    while (i < utf8.size()) {
        if (utf8[i] == '\0') {
            out += ORZU_WCHAR{0};
            ++i;
            continue;
        }
        // For the bytes C3 A9, length 1 fails and length 2 converts, so both are consumed
        // together.
        size_t length = 1;
        while (length <= 4 && i + length <= utf8.size() &&
               !append_converted(std::string(utf8.substr(i, length)), out, utf8_to_wcs_malloced)) {
            ++length;
        }
        // Either condition means that nothing was appended. Only one byte is then given up, so the
        // next can still begin a sequence: E2 82 41 gives U+FFFD twice and then "A".
        if (length > 4 || i + length > utf8.size()) {
            out += static_cast<ORZU_WCHAR>(0xFFFD);
            length = 1;
        }
        i += length;
    }
    return out;
}

// As for to_wide: a unit alone or a surrogate pair, else U+FFFD.
std::string to_utf8(const ORZU_WCHAR* wide) {
    std::string out;
    // Null is tested first because a string cannot be built from it; the result is then empty.
    if (wide == nullptr || append_converted(WideString(wide), out, wcs_to_utf8_malloced)) {
        return out;
    }
    const ORZU_WCHAR* p = wide;
    while (*p != 0) {
        // A single unit is tried before a pair, so two ordinary units are never taken as one. D83D
        // DE00 converts as a pair; D83D before "A" gives U+FFFD, and "A" is read next. The
        // terminator is never taken as a second half.
        if (append_converted(WideString(p, 1), out, wcs_to_utf8_malloced)) {
            ++p;
        } else if (p[1] != 0 && append_converted(WideString(p, 2), out, wcs_to_utf8_malloced)) {
            p += 2;
        } else {
            out += "\xef\xbf\xbd";
            ++p;
        }
    }
    return out;
}

// The names are string literals, so the caller must not free them. The case values must stay
// distinct, or the switch does not compile.
const char* status_name(int status) {
    switch (status) {
        case STATUS_OK: return "STATUS_OK";
        case STATUS_NO_EVENT_NAME: return "STATUS_NO_EVENT_NAME";
        case STATUS_INVALID_HANDLE: return "STATUS_INVALID_HANDLE";
        case STATUS_NO_MEMORY: return "STATUS_NO_MEMORY";
        case STATUS_SYMBOL_NOT_FOUND: return "STATUS_SYMBOL_NOT_FOUND";
        case STATUS_INVALID_ARGUMENT: return "STATUS_INVALID_ARGUMENT";
        case STATUS_BUFFER_TOO_SMALL: return "STATUS_BUFFER_TOO_SMALL";
        case STATUS_UNSUPPORTED_PLATFORM: return "STATUS_UNSUPPORTED_PLATFORM";
        case STATUS_NO_MATCHING_PMU: return "STATUS_NO_MATCHING_PMU";
        case EVDB_STATUS_NO_SUCH_EVENT: return "EVDB_STATUS_NO_SUCH_EVENT";
        case EVDB_STATUS_NO_CATALOGUE: return "EVDB_STATUS_NO_CATALOGUE";
        case EVDB_STATUS_NO_SUCH_TAG: return "EVDB_STATUS_NO_SUCH_TAG";
        case EVDB_STATUS_NO_SUCH_METRIC: return "EVDB_STATUS_NO_SUCH_METRIC";
        case EVDB_STATUS_MISSING_INPUT: return "EVDB_STATUS_MISSING_INPUT";
        case EVDB_STATUS_METRIC_FAILED: return "EVDB_STATUS_METRIC_FAILED";
        default: return "unknown status";
    }
}

namespace {

size_t distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = ascii_lower(a[i - 1]) == ascii_lower(b[j - 1]);
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string nearest(std::string_view name, const std::vector<std::string>& candidates) {
    // A third of the name, at least two edits: typos, not other events.
    const size_t limit = std::max<size_t>(2, name.size() / 3);
    std::string best;
    // One past the limit, so a single comparison both rejects distant candidates and keeps the
    // best so far. A name of 12 bytes allows 4 edits, one of 5 allows 2. On a tie the earlier
    // candidate stays.
    size_t best_distance = limit + 1;
    for (const std::string& candidate : candidates) {
        // The length difference is a lower bound of the distance.
        const size_t gap = std::max(candidate.size(), name.size()) - std::min(candidate.size(), name.size());
        if (gap >= best_distance) {
            continue;
        }
        const size_t d = distance(name, candidate);
        if (d < best_distance) {
            best_distance = d;
            best = candidate;
        }
    }
    return best;
}

// Any run of white space, line breaks included, counts as one gap. Words are not split, so one
// longer than the room gets a line to itself and exceeds the width. Each line ends in "\n"; blank
// text gives an empty string.
std::string wrap(std::string_view text, size_t indent, size_t width) {
    const std::string margin(indent, ' ');
    // The comparison also keeps the unsigned subtraction from wrapping round. Width 80 with indent
    // 4 leaves 76; width 40 with indent 30 falls back to 20.
    const size_t room = width > indent + 20 ? width - indent : 20;
    std::string out;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        // Only white space was left, so there is no further word.
        if (end == i) {
            break;
        }
        const std::string_view word = text.substr(i, end - i);
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            out += margin + line + "\n";
            line.clear();
        }
        line += line.empty() ? "" : " ";
        line += word;
        i = end;
    }
    if (!line.empty()) {
        out += margin + line + "\n";
    }
    return out;
}

std::string columns(const std::vector<std::vector<std::string>>& rows, const std::vector<size_t>& right, size_t cap) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c) {
            // The cap limits the padding, not the text: with a cap of 48, a cell of 60 bytes is
            // written whole and pushes the rest of its row to the right.
            widths[c] = std::max(widths[c], std::min(row[c].size(), cap));
        }
    }
    std::string out;
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            // Judged for each row, as rows may differ in length; a short row ends without trailing
            // spaces.
            const bool last = c + 1 == row.size();
            const bool to_right = std::find(right.begin(), right.end(), c) != right.end();
            const size_t pad = row[c].size() < widths[c] ? widths[c] - row[c].size() : 0;
            if (to_right) {
                out.append(pad, ' ').append(row[c]);
            } else {
                out.append(row[c]);
                if (!last) {
                    out.append(pad, ' ');
                }
            }
            if (!last) {
                out.append("  ");
            }
        }
        out.push_back('\n');
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    // Empty parts keep their separators: "a", "" and "b" with "," give "a,,b".
    for (size_t i = 0; i < parts.size(); ++i) {
        out += (i == 0 ? "" : std::string(separator)) + parts[i];
    }
    return out;
}

std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string shell_word(std::string_view text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_@%+=:,./-", c) != nullptr;
    });
    if (plain) {
        return std::string(text);
    }
#if defined(_WIN32)
    return "\"" + std::string(text) + "\"";
#else
    return shell_quoted(text);
#endif
}

std::vector<std::string> split(std::string_view text, char separator, EmptyParts empty) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = std::min(text.find(separator, start), text.size());
        if (empty == EmptyParts::kKept || end > start) {
            parts.emplace_back(text.substr(start, end - start));
        }
        if (end == text.size()) {
            return parts;
        }
        start = end + 1;
    }
}

std::string hex(unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

#if defined(_WIN32)
namespace {
// The console's output code page before the tool set UTF-8: the console
// outlives the tool, and the programs run in it after expect their own.
UINT g_console_code_page = 0;
void restore_console_code_page() { SetConsoleOutputCP(g_console_code_page); }
// Ctrl+C and the console's closing end the process without the C
// runtime's exit handlers.
BOOL WINAPI restore_on_console_event(DWORD) {
    restore_console_code_page();
    return FALSE;
}
}  // namespace
#endif

void prepare_standard_streams() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    g_console_code_page = GetConsoleOutputCP();
    if (g_console_code_page != 0 && g_console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        std::atexit(restore_console_code_page);
        SetConsoleCtrlHandler(restore_on_console_event, TRUE);
    }
#endif
}

namespace {
std::string g_output_problem;  // why the first flush that failed did
}  // namespace

void write_standard_output(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && g_output_problem.empty()) {
        g_output_problem = std::strerror(errno);
    }
}

void flush_standard_output() {
    if (std::fflush(stdout) != 0 && g_output_problem.empty()) {
        g_output_problem = std::strerror(errno);
    }
}

std::string standard_output_problem() {
    flush_standard_output();
    return g_output_problem.empty() && std::ferror(stdout) ? "a write failed" : g_output_problem;
}

#if defined(_WIN32)
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(to_utf8(argv[i]));
    }
    return arguments;
}
#else
std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
#endif

}  // namespace orzu::tool
