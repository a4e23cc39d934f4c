// The simdjson back-end of the JSON reader's module, where the system has
// simdjson (Debian's libsimdjson-dev).
#include <simdjson.h>

#include <cstring>
#include <new>

#include "reader/json_backend.h"
#include "reader/json_locate.h"

namespace orzu::evdb {

static_assert(simdjson::SIMDJSON_PADDING <= kTextPadding,
              "kTextPadding (text_window.h) is less than simdjson's padding: raise it");

namespace {

// A parse that fails for want of memory says nothing of the text: it is
// thrown as the allocation failure it is, so that no file is skipped as
// malformed and no catalogue is kept without its events.
simdjson::error_code verdict(simdjson::error_code error) {
    if (error == simdjson::MEMALLOC) {
        throw std::bad_alloc();
    }
    return error;
}

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Whether a text that does not parse begins with a whole scalar value (a
// literal, a number or a string): such a file is a value that is not an
// array, the rest being ignored; any other failure is malformed JSON.
bool starts_with_scalar(std::string_view text) {
    for (const std::string_view literal : {"true", "false", "null"}) {
        if (text.substr(0, literal.size()) == literal) {
            return true;
        }
    }
    size_t i = 0;
    if (!text.empty() && text[0] == '"') {
        for (i = 1; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x20) {
                return false;
            }
            if (text[i] == '\\') {
                ++i;
            } else if (text[i] == '"') {
                std::string whole(text.substr(0, i + 1));
                whole.append(simdjson::SIMDJSON_PADDING, ' ');
                simdjson::dom::parser check;
                return !verdict(check.parse(whole.data(), i + 1, false).error());
            }
        }
        return false;
    }
    return !text.empty() && scan_number(text, i);
}

bool is_structural(char ch) {
    return ch == '{' || ch == '}' || ch == '[' || ch == ']' || ch == ',' || ch == ':' || ch == '"';
}

constexpr size_t kIncomplete = ~size_t{0};

// The length of the value that `text` begins with, found by its quotes
// and brackets alone (the parser checks the rest): 0 when no value can
// begin there, kIncomplete when the value runs past the end of `text`.
size_t value_length(std::string_view text) {
    if (text.empty()) {
        return kIncomplete;
    }
    const char first = text[0];
    if (first == ']' || first == '}' || first == ',' || first == ':') {
        return 0;
    }
    if (first != '{' && first != '[' && first != '"') {
        size_t i = 0;
        while (i < text.size() && !is_space(text[i]) && !is_structural(text[i])) {
            ++i;
        }
        return i < text.size() ? i : kIncomplete;
    }
    size_t depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '"') {
            // The closing quote is the next one after an even run of backslashes.
            const size_t open = i;
            for (;;) {
                const void* quote = std::memchr(text.data() + i + 1, '"', text.size() - i - 1);
                if (quote == nullptr) {
                    return kIncomplete;
                }
                i = static_cast<size_t>(static_cast<const char*>(quote) - text.data());
                size_t backslashes = 0;
                while (i - backslashes - 1 > open && text[i - backslashes - 1] == '\\') {
                    ++backslashes;
                }
                if (backslashes % 2 == 0) {
                    break;
                }
            }
            if (depth == 0) {
                return i + 1;
            }
        } else if (ch == '{' || ch == '[') {
            ++depth;
        } else if ((ch == '}' || ch == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return kIncomplete;
}

// Walks the text of the window as an array, handing the text of each
// element to `entry(text, length, position)`, which is false for one that
// does not parse. The elements are found by value_length and checked by
// `entry`; what lies between them, by this walk.
// The longest element that the walk reads: no value of an event file comes
// near it, and a longer one would be held whole.
constexpr size_t kMaxElement = size_t{64} << 20;

template <typename F>
Parsed walk(JsonWindow& window, F&& entry) {
    size_t pos = 0;
    auto more = [&window, &pos] {
        const bool read = window.more(pos, kMaxElement);
        pos = 0;
        return read;
    };
    // Skips white space; false at the end of the text.
    auto skip_space = [&] {
        do {
            while (pos < window.size() && is_space(window.data()[pos])) {
                ++pos;
            }
        } while (pos == window.size() && more());
        return pos < window.size();
    };
    auto at_end = [&window] { return window.failed() ? Parsed::kUnreadable : Parsed::kMalformed; };
    constexpr std::string_view kBom = "\xEF\xBB\xBF";  // skipped, as JSON readers commonly do
    while (window.size() < kBom.size() && more()) {
    }
    if (window.text(0).substr(0, kBom.size()) == kBom) {
        pos = kBom.size();
    }
    if (!skip_space()) {
        return at_end();
    }
    if (window.data()[pos] != '[') {
        // Not an array, if it begins with an object or a scalar value;
        // malformed otherwise. The beginning tells: the rest is not read.
        const std::string_view rest = window.text(pos);
        return rest[0] == '{' || starts_with_scalar(rest) ? Parsed::kNotArray : Parsed::kMalformed;
    }
    ++pos;
    if (!skip_space()) {
        return at_end();
    }
    if (window.data()[pos] != ']') {
        for (size_t position = 0;; ++position) {
            size_t length = 0;
            while ((length = value_length(window.text(pos))) == kIncomplete) {
                if (!more()) {
                    return at_end();
                }
            }
            if (length == 0 || !entry(window.data() + pos, length, position)) {
                return Parsed::kMalformed;
            }
            pos += length;
            if (!skip_space()) {
                return at_end();
            }
            if (window.data()[pos] == ']') {
                break;
            }
            if (window.data()[pos] != ',') {
                return Parsed::kMalformed;
            }
            ++pos;
            if (!skip_space()) {
                return at_end();
            }
        }
    }
    ++pos;
    if (skip_space()) {
        return Parsed::kMalformed;
    }
    return window.failed() ? Parsed::kUnreadable : Parsed::kOk;
}

void add_entry(simdjson::dom::element element, RawFile& out) {
    RawEntry entry;
    simdjson::dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS) {
        entry.is_object = false;
        out.entries.push_back(entry);
        return;
    }
    entry.first = static_cast<uint32_t>(out.fields.size());
    for (const simdjson::dom::key_value_pair field : object) {
        std::string_view text;
        uint64_t number = 0;
        if (field.value.get_string().get(text) == simdjson::SUCCESS) {
            out.fields.push_back(RawField{field.key, text, true, 0});
            continue;
        }
        if (entry.bad_key.empty()) {
            entry.bad_key = field.key;
        }
        if (field.value.get_uint64().get(number) == simdjson::SUCCESS) {
            out.fields.push_back(RawField{field.key, {}, false, number});
        }
    }
    entry.count = static_cast<uint32_t>(out.fields.size()) - entry.first;
    out.entries.push_back(entry);
}

}  // namespace

struct JsonBackend::State {
    Parsed parse(const char* data, size_t size, simdjson::dom::array& array);

    simdjson::dom::parser parser;
    // Parses one entry at a time, one level of nesting less deep than a
    // whole file may be: the array holds the entries.
    static constexpr size_t kEntryDepth = simdjson::DEFAULT_MAX_DEPTH - 1;
    simdjson::dom::parser entry_parser;
};

Parsed JsonBackend::State::parse(const char* data, size_t size, simdjson::dom::array& array) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";  // skipped, as JSON readers commonly do
    if (std::string_view(data, size).substr(0, kBom.size()) == kBom) {
        data += kBom.size();
        size -= kBom.size();
    }
    simdjson::dom::element root;
    if (verdict(parser.parse(data, size, false).get(root)) != simdjson::SUCCESS) {
        size_t i = 0;
        while (i < size && is_space(data[i])) {
            ++i;
        }
        const std::string_view rest(data + i, size - i);
        return !rest.empty() && (rest[0] == '{' || starts_with_scalar(rest)) ? Parsed::kNotArray : Parsed::kMalformed;
    }
    if (root.get_array().get(array) != simdjson::SUCCESS) {
        return Parsed::kNotArray;
    }
    return Parsed::kOk;
}

JsonBackend::JsonBackend() : state_(std::make_unique<State>()) {}

JsonBackend::~JsonBackend() = default;

const char* JsonBackend::name() { return "simdjson"; }

Parsed JsonBackend::collect(const char* data, size_t size, RawFile& out) {
    out.entries.clear();
    out.fields.clear();
    out.owned.clear();
    simdjson::dom::array array;
    const Parsed parsed = state_->parse(data, size, array);
    if (parsed != Parsed::kOk) {
        return parsed;
    }
    for (simdjson::dom::element element : array) {
        add_entry(element, out);
    }
    return Parsed::kOk;
}

// A text of at most `whole_limit` bytes is parsed whole, once, and its
// entries handed over from the document. A longer one is read through
// twice, the first time to check that every entry parses and that the
// array around them is well formed, the second to hand the entries over,
// each parsed alone: neither the whole text nor its parsed document is
// ever held at once.
Parsed JsonBackend::each(JsonWindow& window, RawFile& scratch, const EntrySink& sink, size_t whole_limit) {
    scratch.entries.clear();
    scratch.fields.clear();
    scratch.owned.clear();
    if (window.read_whole_within(whole_limit)) {
        simdjson::dom::array array;
        const Parsed parsed = state_->parse(window.data(), window.size(), array);
        if (parsed != Parsed::kOk) {
            return parsed;
        }
        size_t position = 0;
        for (simdjson::dom::element element : array) {
            scratch.entries.clear();
            scratch.fields.clear();
            add_entry(element, scratch);
            sink(scratch, scratch.entries.back(), position++);
        }
        return Parsed::kOk;
    }
    if (window.failed()) {
        return Parsed::kUnreadable;
    }
    // As a whole text that does not parse, for want of memory.
    simdjson::dom::parser& entry_parser = state_->entry_parser;
    if (entry_parser.max_depth() != State::kEntryDepth &&
        verdict(entry_parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, State::kEntryDepth)) !=
            simdjson::SUCCESS) {
        return Parsed::kMalformed;
    }
    const Parsed checked = walk(window, [&entry_parser](const char* text, size_t length, size_t) {
        return verdict(entry_parser.parse(text, length, false).error()) == simdjson::SUCCESS;
    });
    if (checked != Parsed::kOk) {
        return checked;
    }
    if (!window.restart()) {
        return Parsed::kUnreadable;
    }
    return walk(window, [&](const char* text, size_t length, size_t position) {
        simdjson::dom::element element;
        if (verdict(entry_parser.parse(text, length, false).get(element)) != simdjson::SUCCESS) {
            return false;
        }
        scratch.entries.clear();
        scratch.fields.clear();
        add_entry(element, scratch);
        sink(scratch, scratch.entries.back(), position);
        return true;
    });
}

}  // namespace orzu::evdb
