#include "text.h"

#if defined(_WIN32)
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "orzu_evdb.h"

namespace orzu::tool {

WideString to_wide(std::string_view utf8) {
    WideString out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        int extra = byte < 0x80 ? 0 : (byte >> 5) == 0x6 ? 1 : (byte >> 4) == 0xE ? 2 : (byte >> 3) == 0x1E ? 3 : -1;
        uint32_t code = extra == 0 ? byte : extra == 1 ? byte & 0x1F : extra == 2 ? byte & 0x0F : byte & 0x07;
        bool valid = extra >= 0 && i + extra < utf8.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
            out += static_cast<ORZU_WCHAR>(0xFFFD);
            ++i;
            continue;
        }
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<ORZU_WCHAR>(0xD800 + (code >> 10));
            out += static_cast<ORZU_WCHAR>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<ORZU_WCHAR>(code);
        }
    }
    return out;
}

std::string to_utf8(const ORZU_WCHAR* wide) {
    std::string out;
    for (const ORZU_WCHAR* p = wide; *p != 0; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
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

std::string wrap(std::string_view text, size_t indent, size_t width) {
    const std::string margin(indent, ' ');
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
            widths[c] = std::max(widths[c], std::min(row[c].size(), cap));
        }
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            const bool last = c + 1 == row.size();
            const bool to_right = std::find(right.begin(), right.end(), c) != right.end();
            const size_t pad = row[c].size() < widths[c] ? widths[c] - row[c].size() : 0;
            if (to_right) {
                line += std::string(pad, ' ') + row[c];
            } else {
                line += row[c];
                if (!last) {
                    line += std::string(pad, ' ');
                }
            }
            if (!last) {
                line += "  ";
            }
        }
        out += line + "\n";
    }
    return out;
}

std::string hex(unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

void prepare_standard_streams() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
#endif
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
#if defined(_WIN32)
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) {
            arguments.push_back(to_utf8(reinterpret_cast<const ORZU_WCHAR*>(wide[i])));
        }
        LocalFree(wide);
        return arguments;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace orzu::tool
