// What the event-file reader needs of a JSON parser: the entries of a flat
// array of objects, as views into the parser's buffers. The parser sits
// behind a plain C boundary (json_module.h): in a module of its own that the
// picker and the plug-ins load on their first parse (json_loaded.cpp), or
// linked into the program (json_linked.cpp).
#ifndef ORZU_PLATFORM_JSON_READER_H
#define ORZU_PLATFORM_JSON_READER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reader/text_window.h"

namespace orzu::evdb {

// One field of an entry, valid until the parser reads the next text.
struct RawField {
    std::string_view key;
    std::string_view value;
    bool is_string;  // else an unsigned integer written as a number, in `number`
    uint64_t number;
};

// One element of a file's array: a range of RawFile::fields.
struct RawEntry {
    bool is_object = true;
    uint32_t first = 0;
    uint32_t count = 0;
    std::string_view bad_key;  // first field whose value is not a string
};

struct RawFile {
    std::vector<RawEntry> entries;
    std::vector<RawField> fields;
    std::deque<std::string> owned;  // texts that the parser does not keep for us
};

enum class Parsed { kOk, kMalformed, kNotArray, kUnreadable };

// Called with each entry of a text, the `position`th of its array; `file`
// holds that entry's fields.
using EntrySink = std::function<void(const RawFile& file, const RawEntry& entry, size_t position)>;

class JsonReader {
public:
    JsonReader() = default;
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // The parser's name, "simdjson" or "nlohmann".
    static const char* name();

    // Collects the entries of a text that has kTextPadding readable bytes
    // past `size`; values nested deeper than an entry's are not kept.
    Parsed collect(const char* data, size_t size, RawFile& out);

    // Hands each entry of the window's text to `sink`, `scratch` holding
    // the entry. A text is read whole or not at all: no entry is handed over
    // unless the whole text parses. A text of at most `whole_limit` bytes
    // may be parsed at once; a longer one is parsed entry by entry, without
    // being held whole.
    Parsed each(TextWindow& window, RawFile& scratch, const EntrySink& sink, size_t whole_limit);

private:
    // Opens the parser on first use: a reader that parses nothing loads
    // nothing.
    void* parser();

    void* parser_ = nullptr;
};

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_JSON_READER_H
