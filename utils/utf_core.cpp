#include "utf_core.h"

#include <cstdint>

namespace vexlor {
namespace {

// Accepts exactly the well-formed sequences of the Unicode standard: lead
// bytes C2..F4, with the second byte narrowed for E0 (no overlongs), ED (no
// surrogates), F0 (no overlongs) and F4 (nothing above U+10FFFF).
struct SecondByteRange {
    unsigned char low;
    unsigned char high;
};

inline SecondByteRange second_byte_range(unsigned lead) {
    switch (lead) {
        case 0xE0: return {0xA0, 0xBF};
        case 0xED: return {0x80, 0x9F};
        case 0xF0: return {0x90, 0xBF};
        case 0xF4: return {0x80, 0x8F};
        default: return {0x80, 0xBF};
    }
}

inline bool is_continuation(unsigned byte) { return (byte & 0xC0u) == 0x80u; }

// Code units written so far and whether the output ran out of room; once
// full, the rest of the input is still validated but nothing more is written.
template <typename Unit>
class Sink {
public:
    Sink(Unit* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

    // Writes n units (n <= 4) only if they fit together with the final NUL.
    void put(const Unit* units, std::size_t n) {
        if (full_) {
            return;
        }
        if (capacity_ == 0 || n > capacity_ - 1 - length_) {
            full_ = true;
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            out_[length_ + i] = units[i];
        }
        length_ += n;
    }

    Transcoded finish(bool bad) {
        // Even an empty answer needs room for its NUL.
        int status = bad ? VEXLOR_STATUS_BAD_ENCODING : (full_ || capacity_ == 0) ? VEXLOR_STATUS_TOO_SMALL : 0;
        if (capacity_ == 0) {
            return {status, 0};
        }
        if (status != 0) {
            out_[0] = Unit(0);
            return {status, 0};
        }
        out_[length_] = Unit(0);
        return {0, length_};
    }

    bool full() const { return full_; }
    std::size_t room() const { return capacity_ == 0 ? 0 : capacity_ - 1 - length_; }
    Unit* cursor() { return out_ + length_; }
    void advance(std::size_t n) { length_ += n; }

private:
    Unit* out_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool full_ = false;
};

// Copies the run of ASCII units at p while it fits, without going through
// the general coder; returns where the run stopped.
template <typename In, typename Unit>
const In* copy_ascii_run(const In* p, Sink<Unit>& sink) {
    if (sink.full()) {
        return p;
    }
    Unit* dst = sink.cursor();
    std::size_t room = sink.room();
    std::size_t n = 0;
    while (n < room && p[n] != 0 && p[n] < 0x80) {
        dst[n] = Unit(p[n]);
        ++n;
    }
    sink.advance(n);
    return p + n;
}

}  // namespace

Transcoded utf8_to_utf16(const char* in, VEXLOR_WCHAR* out, std::size_t capacity) {
    Sink<VEXLOR_WCHAR> sink(out, capacity);
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    for (;;) {
        p = copy_ascii_run(p, sink);
        unsigned lead = *p;
        if (lead == 0) {
            break;
        }
        if (lead < 0x80) {
            VEXLOR_WCHAR unit = VEXLOR_WCHAR(lead);
            sink.put(&unit, 1);
            ++p;
            continue;
        }
        std::size_t trail;
        std::uint32_t cp;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
            cp = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            cp = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            cp = lead & 0x07u;
        } else {
            return sink.finish(true);  // stray continuation, C0, C1 or F5..FF
        }
        SecondByteRange second = second_byte_range(lead);
        if (p[1] < second.low || p[1] > second.high) {
            return sink.finish(true);
        }
        cp = (cp << 6) | (p[1] & 0x3Fu);
        // A NUL is not a continuation byte, so a truncated sequence stops here
        // without reading past the terminator.
        for (std::size_t i = 2; i <= trail; ++i) {
            if (!is_continuation(p[i])) {
                return sink.finish(true);
            }
            cp = (cp << 6) | (p[i] & 0x3Fu);
        }
        p += trail + 1;
        if (cp < 0x10000u) {
            VEXLOR_WCHAR unit = VEXLOR_WCHAR(cp);
            sink.put(&unit, 1);
        } else {
            cp -= 0x10000u;
            VEXLOR_WCHAR pair[2] = {VEXLOR_WCHAR(0xD800u | (cp >> 10)), VEXLOR_WCHAR(0xDC00u | (cp & 0x3FFu))};
            sink.put(pair, 2);
        }
    }
    return sink.finish(false);
}

Transcoded utf16_to_utf8(const VEXLOR_WCHAR* in, char* out, std::size_t capacity) {
    Sink<char> sink(out, capacity);
    for (const VEXLOR_WCHAR* p = in;; ++p) {
        p = copy_ascii_run(p, sink);
        if (*p == 0) {
            break;
        }
        std::uint32_t cp = std::uint32_t(*p) & 0xFFFFu;
        char bytes[4];
        std::size_t n;
        if (cp < 0x80u) {
            bytes[0] = char(cp);
            n = 1;
        } else if (cp < 0x800u) {
            bytes[0] = char(0xC0u | (cp >> 6));
            bytes[1] = char(0x80u | (cp & 0x3Fu));
            n = 2;
        } else if (cp >= 0xD800u && cp <= 0xDFFFu) {
            std::uint32_t low = std::uint32_t(p[1]) & 0xFFFFu;
            if (cp > 0xDBFFu || low < 0xDC00u || low > 0xDFFFu) {
                return sink.finish(true);
            }
            ++p;
            cp = 0x10000u + ((cp - 0xD800u) << 10) + (low - 0xDC00u);
            bytes[0] = char(0xF0u | (cp >> 18));
            bytes[1] = char(0x80u | ((cp >> 12) & 0x3Fu));
            bytes[2] = char(0x80u | ((cp >> 6) & 0x3Fu));
            bytes[3] = char(0x80u | (cp & 0x3Fu));
            n = 4;
        } else {
            bytes[0] = char(0xE0u | (cp >> 12));
            bytes[1] = char(0x80u | ((cp >> 6) & 0x3Fu));
            bytes[2] = char(0x80u | (cp & 0x3Fu));
            n = 3;
        }
        sink.put(bytes, n);
    }
    return sink.finish(false);
}

}  // namespace vexlor
