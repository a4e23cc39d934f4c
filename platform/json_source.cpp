// The JSON event files of the perf tool and of the processor vendors: one
// folder per processor, each file an array of event objects whose values
// are strings. Metric files and metric entries are not events.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#if defined(ORZU_HAVE_SIMDJSON)
#include <simdjson.h>
#else
#include <nlohmann/json.hpp>
#endif

#include "catalogue.h"

namespace orzu::evdb {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A file's key as the error lines show it: control characters would break
// a line, so they appear as \xNN.
std::string shown(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out;
}

// Names are served as C strings and printed in error lines.
// How a message names an event.
std::string event_label(std::string_view name) { return "event " + std::string(name); }

bool is_name(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte < 0x20 || byte == 0x7F;
    });
}

Role role_of_unit(std::string_view unit) {
    if (unit.empty() || unit == "cpu" || unit == "cpu_core") {
        return kRoleCore;
    }
    if (unit == "cpu_atom") {
        return kRoleAtom;
    }
    return kRoleUncore;
}

// "0,1,2,3" sets counter bits; "Fixed counter 2", "FIXED" and, in the
// hybrid files, numbers from 32 on name a fixed counter.
void read_counters(std::string_view text, Event& e) {
    constexpr std::string_view kFixed = "Fixed counter ";
    if (text.substr(0, kFixed.size()) == kFixed) {
        uint64_t n = 0;
        if (parse_number(text.substr(kFixed.size()), 30, n)) {
            e.fixed = static_cast<uint8_t>(n + 1);
        }
        return;
    }
    if (text == "FIXED" || text == "Fixed") {
        e.fixed = 1;
        return;
    }
    while (!text.empty()) {
        const size_t comma = text.find(',');
        uint64_t n = 0;
        if (parse_number(text.substr(0, comma), 63, n)) {
            if (n >= 32) {
                e.fixed = static_cast<uint8_t>(n - 32 + 1);
            } else {
                e.counters |= uint64_t{1} << n;
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
}

// The keys of the event files. Counter-bearing keys end up in the counter's
// configuration and are placed through the unit's format (as perf's
// jevents turns them into format terms); the others describe, schedule or
// route the event. A counter-bearing value that the unit's format cannot
// hold leaves the event out, with a message that names it.
struct KeyRow {
    const char* key;
    KeyKind kind;
    Term term;  // kTermCount: read apart (ExtSel, UMaskExt, MSRIndex, MSRValue, Filter) or not placeable
};
// clang-format off
constexpr KeyRow kKeys[] = {
    {"EventCode", KeyKind::kCounter, kTermEvent},
    {"UMask", KeyKind::kCounter, kTermUmask},
    {"CounterMask", KeyKind::kCounter, kTermCmask},
    {"Invert", KeyKind::kCounter, kTermInv},
    {"EdgeDetect", KeyKind::kCounter, kTermEdge},
    {"AnyThread", KeyKind::kCounter, kTermAny},
    {"PortMask", KeyKind::kCounter, kTermChMask},
    {"FCMask", KeyKind::kCounter, kTermFcMask},
    {"EnAllCores", KeyKind::kCounter, kTermEnAllCores},
    {"EnAllSlices", KeyKind::kCounter, kTermEnAllSlices},
    {"SliceId", KeyKind::kCounter, kTermSliceId},
    {"ThreadMask", KeyKind::kCounter, kTermThreadMask},
    {"RdWrMask", KeyKind::kCounter, kTermRdWrMask},
    {"ExtSel", KeyKind::kCounter, kTermCount},     // event code bits 8 and up
    {"UMaskExt", KeyKind::kCounter, kTermCount},   // unit mask bits 8 and up
    {"MSRIndex", KeyKind::kCounter, kTermCount},   // names the term of MSRValue
    {"MSRValue", KeyKind::kCounter, kTermCount},
    {"Filter", KeyKind::kCounter, kTermCount},     // "term=value,..." in the unit's term names
    {"ConfigCode", KeyKind::kCounter, kTermCount},   // no x86 format has these:
    {"EventidCode", KeyKind::kCounter, kTermCount},  // an event that gives one is left out
    {"NodeType", KeyKind::kCounter, kTermCount},
    {"EventName", KeyKind::kDescriptive, kTermCount},
    {"BriefDescription", KeyKind::kDescriptive, kTermCount},
    {"PublicDescription", KeyKind::kDescriptive, kTermCount},
    {"Unit", KeyKind::kDescriptive, kTermCount},  // routes the event to its PMU
    {"Counter", KeyKind::kDescriptive, kTermCount},  // which counters may count it
    {"SampleAfterValue", KeyKind::kDescriptive, kTermCount},
    {"PEBS", KeyKind::kDescriptive, kTermCount},
    {"PDIR_COUNTER", KeyKind::kDescriptive, kTermCount},
    {"Data_LA", KeyKind::kDescriptive, kTermCount},
    {"Deprecated", KeyKind::kDescriptive, kTermCount},
    {"Errata", KeyKind::kDescriptive, kTermCount},
    {"Experimental", KeyKind::kDescriptive, kTermCount},
    {"PerPkg", KeyKind::kDescriptive, kTermCount},
    {"ScaleUnit", KeyKind::kDescriptive, kTermCount},
    {"MetricExpr", KeyKind::kDescriptive, kTermCount},
    {"MetricName", KeyKind::kDescriptive, kTermCount},
    {"MetricGroup", KeyKind::kDescriptive, kTermCount},
    {"CounterHTOff", KeyKind::kDescriptive, kTermCount},
    {"BriefDescript6ion", KeyKind::kDescriptive, kTermCount},  // a misspelling in two files
};
// clang-format on

const KeyRow* key_row(std::string_view key) {
    for (const KeyRow& row : kKeys) {
        if (key == row.key) {
            return &row;
        }
    }
    return nullptr;
}

// The row of a key in kKeys, for the keys that the reader asks for by name.
constexpr size_t row_index(std::string_view key) {
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        if (key == kKeys[i].key) {
            return i;
        }
    }
    return std::size(kKeys);
}
constexpr size_t kRowBriefDescription = row_index("BriefDescription");
constexpr size_t kRowCounter = row_index("Counter");
constexpr size_t kRowEventCode = row_index("EventCode");
constexpr size_t kRowEventName = row_index("EventName");
constexpr size_t kRowExtSel = row_index("ExtSel");
constexpr size_t kRowFilter = row_index("Filter");
constexpr size_t kRowMSRIndex = row_index("MSRIndex");
constexpr size_t kRowMSRValue = row_index("MSRValue");
constexpr size_t kRowMetricName = row_index("MetricName");
constexpr size_t kRowPDIRCOUNTER = row_index("PDIR_COUNTER");
constexpr size_t kRowPEBS = row_index("PEBS");
constexpr size_t kRowPublicDescription = row_index("PublicDescription");
constexpr size_t kRowSampleAfterValue = row_index("SampleAfterValue");
constexpr size_t kRowUMask = row_index("UMask");
constexpr size_t kRowUMaskExt = row_index("UMaskExt");
constexpr size_t kRowUnit = row_index("Unit");
constexpr size_t kRowConfigCode = row_index("ConfigCode");
constexpr size_t kRowEventidCode = row_index("EventidCode");
constexpr size_t kRowNodeType = row_index("NodeType");

// The row of any key, through a small open-addressing table made on first
// use: a file has several keys per entry and thousands of entries. The
// table keeps each key's length, so that a probe compares lengths before
// bytes, and hashes a key by its length and three of its bytes.
size_t key_slot(std::string_view key) {
    if (key.empty()) {
        return 0;
    }
    const auto byte = [&key](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(key[i])); };
    return (key.size() * 131 + byte(0) * 31 + byte(key.size() / 2) * 7 + byte(key.size() - 1)) & 127;
}

int row_of(std::string_view key) {
    struct Table {
        std::array<int8_t, 128> slots;
        std::string_view keys[std::size(kKeys)];
    };
    static const Table table = [] {
        Table t{};
        t.slots.fill(-1);
        for (size_t i = 0; i < std::size(kKeys); ++i) {
            t.keys[i] = kKeys[i].key;
            size_t s = key_slot(t.keys[i]);
            while (t.slots[s] >= 0) {
                s = (s + 1) & 127;
            }
            t.slots[s] = static_cast<int8_t>(i);
        }
        return t;
    }();
    for (size_t s = key_slot(key); table.slots[s] >= 0; s = (s + 1) & 127) {
        if (table.keys[table.slots[s]] == key) {
            return table.slots[s];
        }
    }
    return -1;
}

std::string hex_text(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The texts of a file as the parser leaves them: views into the parser's
// buffers, valid until the next file is parsed.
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

// Where one entry's known keys are, by their row in kKeys.
class EntryView {
public:
    EntryView(const RawFile& file, const RawEntry& entry) : file_(file), entry_(entry) {
        std::fill(std::begin(at_), std::end(at_), kAbsent);
        for (uint32_t i = 0; i < entry.count; ++i) {
            const RawField& f = field(i);
            if (!f.is_string) {
                continue;
            }
            const int row = row_of(f.key);
            if (row >= 0 && at_[row] == kAbsent) {
                at_[row] = static_cast<uint16_t>(i);
            }
        }
    }
    const RawEntry& entry() const { return entry_; }
    uint32_t size() const { return entry_.count; }
    const RawField& field(uint32_t i) const { return file_.fields[entry_.first + i]; }
    const std::string_view* find(size_t row) const { return at_[row] == kAbsent ? nullptr : &field(at_[row]).value; }
    std::string_view text(size_t row) const {
        const std::string_view* v = find(row);
        return v != nullptr ? *v : std::string_view{};
    }

private:
    static constexpr uint16_t kAbsent = 0xFFFF;
    const RawFile& file_;
    const RawEntry& entry_;
    uint16_t at_[std::size(kKeys)];
};

enum class Parsed { kOk, kMalformed, kNotArray, kUnreadable };

#if defined(ORZU_HAVE_SIMDJSON)
constexpr size_t kTextPadding = simdjson::SIMDJSON_PADDING;
#else
constexpr size_t kTextPadding = 1;
#endif

// A file's text, read a block at a time: the window holds the bytes from
// the value being read on, and kTextPadding readable bytes past them, so
// that a big file is never held whole.
class TextWindow {
public:
    TextWindow() = default;
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;
    ~TextWindow() { close(); }

    // The text of a file that is already in memory.
    void hold(std::string_view text) {
        close();
        text_ = text;
        restart();
    }
    // A file's text; false when it cannot be opened.
    bool open(const std::string& path) {
        close();
        text_ = {};
        file_ = std::fopen(path.c_str(), "rb");
        return file_ != nullptr && restart();
    }
    void close() {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }
    // Back to the beginning of the text, the window empty.
    bool restart() {
        size_ = 0;
        offset_ = 0;
        failed_ = file_ != nullptr && std::fseek(file_, 0, SEEK_SET) != 0;
        return !failed_;
    }

    const char* data() const { return buffer_.data(); }
    size_t size() const { return size_; }
    std::string_view text(size_t from) const { return std::string_view(buffer_.data() + from, size_ - from); }
    bool failed() const { return failed_; }

    // Drops the bytes before `keep` and reads on after the others: at least
    // as many bytes as are kept, so that a long value is read in linear
    // time. False when nothing more could be read.
    bool more(size_t keep) {
        const size_t kept = size_ - keep;
        if (kept != 0 && keep != 0) {
            std::memmove(buffer_.data(), buffer_.data() + keep, kept);
        }
        size_ = kept;
        size_t want = std::max(kBlock, kept);
        if (file_ == nullptr) {
            want = std::min(want, text_.size() - offset_);
        }
        if (buffer_.size() < kept + want + kTextPadding) {
            buffer_.resize(kept + want + kTextPadding);
        }
        size_t got = 0;
        if (file_ != nullptr) {
            got = failed_ ? 0 : std::fread(buffer_.data() + kept, 1, want, file_);
            failed_ = failed_ || std::ferror(file_) != 0;
        } else {
            got = want;
            if (got != 0) {
                std::memcpy(buffer_.data() + kept, text_.data() + offset_, got);
            }
            offset_ += got;
        }
        size_ += got;
        std::memset(buffer_.data() + size_, 0, kTextPadding);
        return got != 0;
    }
    // Reads the text whole when it has at most `limit` bytes: true when the
    // window then holds all of it; otherwise back at the beginning.
    bool read_whole_within(size_t limit) {
        const size_t total = file_ != nullptr ? file_size() : text_.size() - offset_;
        if (total > limit || failed_) {
            return false;
        }
        // One read of the known size. A file that has grown since its size
        // was taken is read as a long one, from its start.
        if (buffer_.size() < total + kTextPadding) {
            buffer_.resize(total + kTextPadding);
        }
        size_ = 0;
        if (file_ != nullptr) {
            size_ = std::fread(buffer_.data(), 1, total, file_);
            const bool at_end = std::fgetc(file_) == EOF;
            failed_ = std::ferror(file_) != 0;
            if (!at_end || failed_) {
                restart();
                return false;
            }
        } else if (total != 0) {
            std::memcpy(buffer_.data(), text_.data() + offset_, total);
            offset_ += total;
            size_ = total;
        }
        std::memset(buffer_.data() + size_, 0, kTextPadding);
        return true;
    }
    // Reads the rest of the text into the window; false on a read error.
    bool read_all() {
        while (more(0)) {
        }
        return !failed_;
    }

private:
    // The open file's size in bytes, from its start; SIZE_MAX when unknown.
    size_t file_size() {
        if (std::fseek(file_, 0, SEEK_END) != 0) {
            return SIZE_MAX;
        }
        const long end = std::ftell(file_);
        failed_ = std::fseek(file_, 0, SEEK_SET) != 0;
        return end < 0 ? SIZE_MAX : static_cast<size_t>(end);
    }

    static constexpr size_t kBlock = size_t{1} << 20;
    std::vector<char> buffer_;
    size_t size_ = 0;
    std::string_view text_;  // when not read from a file
    size_t offset_ = 0;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

#if defined(ORZU_HAVE_SIMDJSON)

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
    auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i > from;
    };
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
                return !check.parse(whole.data(), i + 1, false).error();
            }
        }
        return false;
    }
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    return true;
}

// Collects the entries of a file: the files are flat arrays of objects of
// strings, so values nested deeper are not kept. `data` holds kPadding
// readable bytes past `size`.
class JsonParser {
public:
    static constexpr size_t kPadding = kTextPadding;
    Parsed collect(const char* data, size_t size, RawFile& out);

    // Hands each entry of the window's text to `f(file, entry, position)`,
    // `scratch` holding that entry alone. A file is read whole or not at
    // all. A text of at most `whole_limit` bytes is parsed whole, once, and
    // its entries handed over from the document. A longer one is read
    // through twice, the first time to check that every entry parses and
    // that the array around them is well formed, the second to hand the
    // entries over, each parsed alone: neither the whole text nor its parsed
    // document is ever held at once.
    template <typename F>
    Parsed each(TextWindow& window, RawFile& scratch, F&& f, size_t whole_limit) {
        scratch.entries.clear();
        scratch.fields.clear();
        scratch.owned.clear();
        if (window.read_whole_within(whole_limit)) {
            simdjson::dom::array array;
            const Parsed parsed = parse(window.data(), window.size(), array);
            if (parsed != Parsed::kOk) {
                return parsed;
            }
            size_t position = 0;
            for (simdjson::dom::element element : array) {
                scratch.entries.clear();
                scratch.fields.clear();
                add_entry(element, scratch);
                f(static_cast<const RawFile&>(scratch), scratch.entries.back(), position++);
            }
            return Parsed::kOk;
        }
        if (window.failed()) {
            return Parsed::kUnreadable;
        }
        // As a whole text that does not parse, for want of memory.
        if (entry_parser_.max_depth() != kEntryDepth &&
            entry_parser_.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kEntryDepth) != simdjson::SUCCESS) {
            return Parsed::kMalformed;
        }
        const Parsed checked = walk(window, [this](const char* text, size_t length, size_t) {
            return entry_parser_.parse(text, length, false).error() == simdjson::SUCCESS;
        });
        if (checked != Parsed::kOk) {
            return checked;
        }
        if (!window.restart()) {
            return Parsed::kUnreadable;
        }
        return walk(window, [&](const char* text, size_t length, size_t position) {
            simdjson::dom::element element;
            if (entry_parser_.parse(text, length, false).get(element) != simdjson::SUCCESS) {
                return false;
            }
            scratch.entries.clear();
            scratch.fields.clear();
            add_entry(element, scratch);
            f(static_cast<const RawFile&>(scratch), scratch.entries.back(), position);
            return true;
        });
    }

private:
    Parsed parse(const char* data, size_t size, simdjson::dom::array& array);
    static void add_entry(simdjson::dom::element element, RawFile& out);
    template <typename F>
    static Parsed walk(TextWindow& window, F&& entry);

    simdjson::dom::parser parser_;
    // Parses one entry at a time, one level of nesting less deep than a
    // whole file may be: the array holds the entries.
    static constexpr size_t kEntryDepth = simdjson::DEFAULT_MAX_DEPTH - 1;
    simdjson::dom::parser entry_parser_;
};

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
template <typename F>
Parsed JsonParser::walk(TextWindow& window, F&& entry) {
    size_t pos = 0;
    auto more = [&window, &pos] {
        const bool read = window.more(pos);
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
        // Not an array, if it begins with an object or a whole scalar value;
        // malformed otherwise.
        if (!window.read_all()) {
            return Parsed::kUnreadable;
        }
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

Parsed JsonParser::parse(const char* data, size_t size, simdjson::dom::array& array) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";  // skipped, as JSON readers commonly do
    if (std::string_view(data, size).substr(0, kBom.size()) == kBom) {
        data += kBom.size();
        size -= kBom.size();
    }
    simdjson::dom::element root;
    if (parser_.parse(data, size, false).get(root) != simdjson::SUCCESS) {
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

void JsonParser::add_entry(simdjson::dom::element element, RawFile& out) {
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

Parsed JsonParser::collect(const char* data, size_t size, RawFile& out) {
    out.entries.clear();
    out.fields.clear();
    out.owned.clear();
    simdjson::dom::array array;
    const Parsed parsed = parse(data, size, array);
    if (parsed != Parsed::kOk) {
        return parsed;
    }
    for (simdjson::dom::element element : array) {
        add_entry(element, out);
    }
    return Parsed::kOk;
}

#else

// nlohmann's SAX parser, where simdjson is not available (the MinGW cross
// build). Depth 1 is the array, 2 an entry; values nested deeper are
// skipped.
class EntryCollector : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit EntryCollector(RawFile& file) : file_(file) {}
    bool not_array = false;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t value) override {
        if (skip_ == 0 && depth_ == 2) {
            file_.fields.push_back(RawField{key_, {}, false, value});
        }
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (skip_ == 0 && depth_ == 2) {
            file_.fields.push_back(RawField{key_, file_.owned.emplace_back(std::move(value)), true, 0});
            return true;
        }
        return scalar();
    }
    bool key(string_t& name) override {
        if (skip_ == 0) {
            key_ = file_.owned.emplace_back(std::move(name));
        }
        return true;
    }
    bool start_object(std::size_t) override {
        if (skip_ > 0) {
            ++skip_;
        } else if (depth_ == 0) {
            not_array = true;
            return false;
        } else if (depth_ == 1) {
            current_ = RawEntry{};
            current_.first = static_cast<uint32_t>(file_.fields.size());
            depth_ = 2;
        } else {
            nested();
        }
        return true;
    }
    bool end_object() override {
        if (skip_ > 0) {
            --skip_;
        } else {
            current_.count = static_cast<uint32_t>(file_.fields.size()) - current_.first;
            file_.entries.push_back(current_);
            depth_ = 1;
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (skip_ > 0) {
            ++skip_;
        } else if (depth_ == 0) {
            depth_ = 1;
        } else if (depth_ == 1) {
            file_.entries.push_back(RawEntry{false, 0, 0, {}});
            skip_ = 1;
        } else {
            nested();
        }
        return true;
    }
    bool end_array() override {
        if (skip_ > 0) {
            --skip_;
        } else {
            depth_ = 0;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool scalar() {
        if (skip_ > 0) {
            return true;
        }
        if (depth_ == 0) {
            not_array = true;
            return false;
        }
        if (depth_ == 1) {
            file_.entries.push_back(RawEntry{false, 0, 0, {}});
        } else if (current_.bad_key.empty()) {
            current_.bad_key = key_;
        }
        return true;
    }
    void nested() {
        if (current_.bad_key.empty()) {
            current_.bad_key = key_;
        }
        skip_ = 1;
    }

    RawFile& file_;
    RawEntry current_;
    std::string_view key_;
    int depth_ = 0;
    int skip_ = 0;
};

class JsonParser {
public:
    static constexpr size_t kPadding = kTextPadding;
    Parsed collect(const char* data, size_t size, RawFile& out) {
        out.entries.clear();
        out.fields.clear();
        out.owned.clear();
        EntryCollector collector(out);
        if (!nlohmann::json::sax_parse(data, data + size, &collector)) {
            return collector.not_array ? Parsed::kNotArray : Parsed::kMalformed;
        }
        return Parsed::kOk;
    }

    // The entries one by one, once the whole text has parsed (see the
    // simdjson reader's); this parser reads the whole text and collects
    // them all first.
    template <typename F>
    Parsed each(TextWindow& window, RawFile& scratch, F&& f, size_t /*whole_limit*/) {
        if (!window.read_all()) {
            return Parsed::kUnreadable;
        }
        const Parsed parsed = collect(window.data(), window.size(), scratch);
        if (parsed == Parsed::kOk) {
            for (size_t i = 0; i < scratch.entries.size(); ++i) {
                f(static_cast<const RawFile&>(scratch), scratch.entries[i], i);
            }
        }
        return parsed;
    }
};

#endif

// A file's text with the padding that the parser reads past its end.
class PaddedText {
public:
    char* resize(size_t size) {
        size_ = size;
        buffer_.resize(size + JsonParser::kPadding);
        std::memset(buffer_.data() + size, 0, JsonParser::kPadding);
        return buffer_.data();
    }
    const char* data() const { return buffer_.data(); }
    size_t size() const { return size_; }

private:
    std::vector<char> buffer_;
    size_t size_ = 0;
};

// The catalogue's keys of the kKeys rows, found once per catalogue.
struct KnownKeys {
    static constexpr uint32_t kNone = ~uint32_t{0};
    KnownKeys() { std::fill(std::begin(keys), std::end(keys), kNone); }
    uint32_t keys[std::size(kKeys)];
};

class FileReader {
public:
    FileReader(Catalogue& catalogue, const std::string& path, std::string& errors, KnownKeys& keys)
        : catalogue_(catalogue), path_(path), errors_(errors), keys_(keys) {}

    // One entry of a file, the `position`th of its array.
    void read_one(const RawFile& file, const RawEntry& entry, size_t position) {
        read_entry(EntryView(file, entry), position);
    }

    // One line each: a value quoted in the problem may hold a line break.
    void report(const std::string& problem) { errors_ += "evdb: " + path_ + ": " + shown(problem) + "; skipped\n"; }

private:
    // Places the counter-bearing fields of `entry` into e.config through
    // `format`, and reads the scheduling fields; the first problem, or "".
    static std::string read_fields(const EntryView& entry, const UnitFormat& format, const char* pmu, Event& e) {
        auto field_name = [&format](Term t) { return std::string(format.field(t).name); };
        auto put = [&](const char* key, Term t, uint64_t value) -> std::string {
            // A zero needs no field, as perf leaves zero terms out.
            if (value == 0 || (t != kTermCount && format.place(t, value, e.config))) {
                return {};
            }
            if (t == kTermCount || !format.has(t)) {
                return std::string(key) + " " + hex_text(value) + ": " + pmu + " has no field for it";
            }
            return std::string(key) + " " + hex_text(value) + " does not fit the " + field_name(t) + " field of " + pmu;
        };
        uint64_t values[std::size(kKeys)] = {};
        for (size_t k = 0; k < std::size(kKeys); ++k) {
            const KeyRow& row = kKeys[k];
            if (row.kind != KeyKind::kCounter || k == kRowFilter) {
                continue;
            }
            const std::string_view* text = entry.find(k);
            if (text != nullptr && !parse_number(*text, ~uint64_t{0}, values[k])) {
                return std::string(row.key) + " \"" + std::string(*text) + "\" is not a number of at most 64 bits";
            }
        }
        if (entry.find(kRowEventCode) != nullptr) {
            e.flags |= kHasCode;
        }
        uint64_t code = values[kRowEventCode];
        const uint64_t ext_sel = values[kRowExtSel];
        uint64_t umask = values[kRowUMask];
        const uint64_t umask_ext = values[kRowUMaskExt];
        if ((ext_sel >> 56) != 0 || (umask_ext >> 56) != 0) {
            return std::string(ext_sel >> 56 ? "ExtSel" : "UMaskExt") + " does not fit above bit 8";
        }
        code |= ext_sel << 8;
        umask |= umask_ext << 8;
        // Fixed-counter events without codes take Linux's pseudo-encoding:
        // event 0, unit mask = fixed counter number + 1.
        if (entry.find(kRowEventCode) == nullptr && entry.find(kRowUMask) == nullptr && e.fixed != 0) {
            umask = e.fixed;
        }
        e.code = static_cast<uint16_t>(code);
        e.umask = umask;
        std::string problem = put("EventCode", kTermEvent, code);
        const unsigned umask_width = format.field(kTermUmask).width;
        const uint64_t repeated = umask_width < 64 && format.has(kTermUmaskRepeat) ? umask >> umask_width : 0;
        if (problem.empty()) {
            problem = put("UMask", kTermUmask, repeated != 0 ? umask & ((uint64_t{1} << umask_width) - 1) : umask);
        }
        for (size_t k = 0; k < std::size(kKeys) && problem.empty(); ++k) {
            const KeyRow& row = kKeys[k];
            if (row.kind == KeyKind::kCounter && row.term != kTermCount && row.term != kTermEvent &&
                row.term != kTermUmask) {
                problem = put(row.key, row.term, values[k]);
            } else if (row.term == kTermCount && values[k] != 0 &&
                       (k == kRowConfigCode || k == kRowEventidCode || k == kRowNodeType)) {
                problem = put(row.key, kTermCount, values[k]);
            }
        }
        if (!problem.empty()) {
            return problem;
        }
        const std::string_view* msr = entry.find(kRowMSRIndex);
        const uint64_t msr_index = values[kRowMSRIndex];
        if (msr != nullptr && msr_index != 0) {
            const Term t = msr_term(static_cast<uint32_t>(msr_index));
            if (t == kTermCount || msr_index > 0xFFFFFFFF) {
                return "MSRIndex " + hex_text(msr_index) + ": no format term takes its value";
            }
            e.msr_index = static_cast<uint32_t>(msr_index);
            e.msr_term = t;
            e.flags |= kOffcore;
            problem = put("MSRValue", t, values[kRowMSRValue]);
        } else if (values[kRowMSRValue] != 0) {
            return "MSRValue without an MSRIndex";
        }
        if (!problem.empty()) {
            return problem;
        }
        if (repeated != 0) {
            ConfigWords check = {e.config[0], e.config[1], e.config[2]};
            if (!format.place(kTermUmaskRepeat, repeated, check) || check[0] != e.config[0]) {
                return "UMask " + hex_text(umask) + " does not fit the umask field of " + pmu +
                       ", and its high bits do not repeat PortMask and FCMask";
            }
        }
        return read_filter(entry.text(kRowFilter), format, pmu, e);
    }

    // "term=value,term=value" in the unit's term names; perf adds it after
    // the other fields, so a term given twice takes the filter's value.
    static std::string read_filter(std::string_view filter, const UnitFormat& format, const char* pmu, Event& e) {
        while (!filter.empty()) {
            const size_t comma = filter.find(',');
            const std::string_view item = filter.substr(0, comma);
            filter = comma == std::string_view::npos ? std::string_view{} : filter.substr(comma + 1);
            const size_t eq = item.find('=');
            const std::string_view term_name = item.substr(0, eq);
            uint64_t value = 0;
            if (eq == std::string_view::npos || !parse_number(item.substr(eq + 1), ~uint64_t{0}, value)) {
                return "Filter \"" + std::string(item) + "\" is not term=number";
            }
            const Term t = format.named(term_name);
            if (t == kTermCount) {
                return "Filter " + std::string(term_name) + ": " + pmu + " has no field for it";
            }
            if (!format.place(t, value, e.config)) {
                return "Filter " + std::string(item) + " does not fit the " + std::string(term_name) + " field of " +
                       pmu;
            }
        }
        return {};
    }

    // One entry of the file: its name checked, its unit placed, its values
    // read, its tags kept. A problem leaves the entry out with one message.
    void read_entry(const EntryView& entry, size_t position) {
        const std::optional<std::string_view> name = checked_name(entry, position);
        if (!name) {
            return;
        }
        Catalogue& c = catalogue_;
        c.begin_event();
        Event& e = c.building();
        e.name = c.add_text(*name);
        if (!placed_in_unit(entry, *name, e) || !values_read(entry, *name, e)) {
            return;
        }
        keep_tags(entry, e);
        c.commit_event();
    }

    // The entry's event name, once the entry is an object whose fields are
    // all strings without NUL; nothing, after a message, otherwise.
    std::optional<std::string_view> checked_name(const EntryView& entry, size_t position) {
        auto where = [position] { return "entry " + std::to_string(position); };
        const std::string_view bad_key = entry.entry().bad_key;
        if (!entry.entry().is_object) {
            report(where() + " is not an object");
            return std::nullopt;
        }
        const std::string_view* name_value = entry.find(kRowEventName);
        if (name_value == nullptr) {
            if (bad_key == "EventName") {
                report(where() + ": EventName is not a name");
            } else if (entry.find(kRowMetricName) == nullptr && bad_key != "MetricName") {
                report(where() + " has no EventName");
            }
            return std::nullopt;
        }
        if (!is_name(*name_value)) {
            report(where() + ": EventName is not a name");
            return std::nullopt;
        }
        const std::string_view name = *name_value;
        if (!bad_key.empty()) {
            report(event_label(name) + ": " + shown(bad_key) + " is not a string");
            return std::nullopt;
        }
        // The texts are kept as C strings, which a NUL would cut short.
        for (uint32_t i = 0; i < entry.size(); ++i) {
            const RawField& f = entry.field(i);
            if (f.is_string && f.value.find('\0') != std::string_view::npos) {
                report(event_label(name) + ": " + shown(f.key) + " holds a NUL character");
                return std::nullopt;
            }
        }
        return name;
    }

    // The event's role and unit, and its listed name where an earlier unit
    // has the name; false after a message.
    bool placed_in_unit(const EntryView& entry, std::string_view name, Event& e) {
        Catalogue& c = catalogue_;
        const std::string_view unit = entry.text(kRowUnit);
        // Lists name an event of a later unit "pmu/NAME": a unit with a slash
        // would make that ambiguous, and no PMU name has one.
        if (unit.find('/') != std::string_view::npos) {
            report(event_label(name) + ": Unit " + shown(unit) + " is not a unit name");
            return false;
        }
        e.role = role_of_unit(unit);
        if (e.role == kRoleUncore) {
            if (const Unit* other = catalogue_.other_spelling(unit)) {
                report(event_label(name) + ": Unit " + shown(unit) + " names the PMU of Unit " + shown(other->name));
                return false;
            }
        }
        const auto unit_index = c.unit(e.role == kRoleUncore ? unit : std::string_view{}, static_cast<Role>(e.role));
        if (!unit_index) {
            report(event_label(name) + ": too many units");
            return false;
        }
        e.unit = *unit_index;
        const Role role = static_cast<Role>(e.role);
        if (c.find_in_unit(role, e.unit, name) != nullptr) {
            report(event_label(name) + ": duplicate name");
            return false;
        }
        const Unit& u = c.unit_of(e);
        if (c.find(role, name) != nullptr) {
            // An earlier unit has the name: this one is listed as "pmu/NAME".
            const std::string qualified = (u.pmu.empty() ? std::string("cpu") : u.pmu) + "/" + std::string(name);
            if (qualified.size() > kMaxListedName) {
                report(event_label(name) + ": the name with its PMU is longer than a list entry holds");
                return false;
            }
            e.listed = c.add_text(qualified);
        }
        if (name.size() > kMaxListedName) {
            report(event_label(name) + ": the name is longer than a list entry holds");
            return false;
        }
        return true;
    }

    // The event's counters, flags, sample-after value and register fields,
    // checked; false after a message.
    bool values_read(const EntryView& entry, std::string_view name, Event& e) {
        const Unit& u = catalogue_.unit_of(e);
        read_counters(entry.text(kRowCounter), e);
        uint64_t number = 0;
        if (const std::string_view* pebs = entry.find(kRowPEBS)) {
            if (!parse_number(*pebs, 0xFF, number)) {
                report(event_label(name) + ": bad PEBS value");
                return false;
            }
            e.flags |= number != 0 ? kPrecise : 0;
        }
        if (const std::string_view* sav = entry.find(kRowSampleAfterValue)) {
            if (!parse_number(*sav, 0xFFFFFFFF, number)) {
                report(event_label(name) + ": bad sample-after value");
                return false;
            }
            e.sample_after = static_cast<uint32_t>(number);
        }
        if (entry.find(kRowPDIRCOUNTER) != nullptr) {
            e.flags |= kPdir;
        }
        const std::string problem = read_fields(entry, *u.format, u.pmu.empty() ? "cpu" : u.pmu.c_str(), e);
        if (!problem.empty()) {
            report(event_label(name) + ": " + problem);
            return false;
        }
        if (const char* rule = check_event(e)) {
            report(event_label(name) + ": " + rule);
            return false;
        }
        return true;
    }

    // The event's descriptions and every string field under its key.
    void keep_tags(const EntryView& entry, Event& e) {
        Catalogue& c = catalogue_;
        e.brief = c.add_text(entry.text(kRowBriefDescription));
        e.description = c.add_text(entry.text(kRowPublicDescription));
        for (uint32_t i = 0; i < entry.size(); ++i) {
            const RawField& f = entry.field(i);
            if (!f.is_string) {
                continue;
            }
            const int row = row_of(f.key);
            const uint16_t key = row >= 0 ? known_key(static_cast<size_t>(row)) : c.key(f.key);
            if (row == static_cast<int>(kRowEventName)) {
                c.add_tag_at(key, e.name);
            } else if (row == static_cast<int>(kRowBriefDescription)) {
                c.add_tag_at(key, e.brief);
            } else if (row == static_cast<int>(kRowPublicDescription)) {
                c.add_tag_at(key, e.description);
            } else {
                c.add_tag_at(key, c.add_text(f.value));
            }
        }
    }

    uint16_t known_key(size_t row) {
        if (keys_.keys[row] == KnownKeys::kNone) {
            keys_.keys[row] = catalogue_.key(kKeys[row].key);
        }
        return static_cast<uint16_t>(keys_.keys[row]);
    }

    Catalogue& catalogue_;
    const std::string& path_;
    std::string& errors_;
    KnownKeys& keys_;
};

}  // namespace

KeyKind key_kind(std::string_view key) {
    const KeyRow* row = key_row(key);
    return row != nullptr ? row->kind : KeyKind::kUnknown;
}

namespace {

// Every event file of the kernel's tree is under 1 MB: parsed whole, each
// costs a few megabytes at most, and one pass is the faster.
constexpr size_t kWholeTextLimit = size_t{2} << 20;

// What reading a folder's files needs, made once per folder.
struct ReadContext {
    JsonParser parser;
    PaddedText text;    // the counter file's
    TextWindow window;  // an event file's
    RawFile file;
    KnownKeys keys;

    // Reads the text of `window` (as opened) into the catalogue.
    void read_events(Catalogue& catalogue, const std::string& path, std::string& errors,
                     TextReading reading = TextReading::kWholeWhenSmall) {
        FileReader reader(catalogue, path, errors, keys);
        // A file is read whole or not at all: its entries are kept only once
        // the whole text has parsed.
        const Parsed parsed = parser.each(
            window, file,
            [&reader](const RawFile& f, const RawEntry& entry, size_t position) {
                reader.read_one(f, entry, position);
            },
            reading == TextReading::kWholeWhenSmall ? kWholeTextLimit : 0);
        window.close();
        if (parsed == Parsed::kUnreadable) {
            reader.report("cannot be read");
        } else if (parsed != Parsed::kOk) {
            reader.report(parsed == Parsed::kNotArray ? "not an array of events" : "malformed JSON");
        }
    }

    // Fills `text` with a file's bytes; false when it cannot be read.
    bool load(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) {
            return false;
        }
        bool ok = std::fseek(f, 0, SEEK_END) == 0;
        const long size = ok ? std::ftell(f) : -1;
        ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
        if (ok) {
            char* data = text.resize(static_cast<size_t>(size));
            ok = std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
        }
        std::fclose(f);
        return ok;
    }
};

}  // namespace

void read_json_text(Catalogue& catalogue, const std::string& path, const std::string& text, std::string& errors,
                    TextReading reading) {
    ReadContext context;
    context.window.hold(text);
    context.read_events(catalogue, path, errors, reading);
}

namespace {

constexpr const char* kCounterFile = "counter.json";

// Programmable counters of the units whose files name no counters (AMD's),
// as Linux's AMD drivers program them: core, L3 cache, data fabric and
// memory controller.
struct UnitCounters {
    const char* unit;  // "" for the core
    uint32_t general;
};
constexpr UnitCounters kUnnamedCounters[] = {{"", 6}, {"L3PMC", 6}, {"DFPMC", 4}, {"UMCPMC", 4}};

uint32_t unnamed_counters(std::string_view unit) {
    for (const auto& row : kUnnamedCounters) {
        if (unit == row.unit) {
            return row.general;
        }
    }
    return 0;
}

}  // namespace

// The counters that a folder's counter.json declares per unit ("core" or
// an uncore unit) take the place of those that the events' Counter fields
// imply: the fields list every counter an event may use on any model.
static void read_counter_file(ReadContext& context, Catalogue& c, const std::string& path, std::string& errors) {
    RawFile& file = context.file;
    if (!context.load(path) || context.parser.collect(context.text.data(), context.text.size(), file) != Parsed::kOk) {
        errors += "evdb: " + path + ": not an array of counter counts; skipped\n";
        return;
    }
    // The last of a key given twice counts.
    auto find = [&file](const RawEntry& entry, std::string_view key) -> const RawField* {
        for (uint32_t i = entry.count; i-- > 0;) {
            if (file.fields[entry.first + i].key == key) {
                return &file.fields[entry.first + i];
            }
        }
        return nullptr;
    };
    auto number = [&find](const RawEntry& entry, const char* key, uint32_t& out) {
        // Written as strings, and in a few files as numbers.
        uint64_t value = 0;
        const RawField* found = find(entry, key);
        if (found == nullptr) {
            return false;
        }
        if (!found->is_string) {
            value = found->number;
        } else if (!parse_number(found->value, 64, value)) {
            return false;
        }
        if (value > 64) {
            return false;
        }
        out = static_cast<uint32_t>(value);
        return true;
    };
    Counts core = c.counts(kRoleCore);
    Counts uncore = c.counts(kRoleUncore);
    Counts declared_uncore;
    bool any_uncore = false;
    for (const RawEntry& entry : file.entries) {
        Counts counts;
        const RawField* unit = entry.is_object ? find(entry, "Unit") : nullptr;
        if (unit == nullptr || !unit->is_string || !number(entry, "CountersNumGeneric", counts.general) ||
            !number(entry, "CountersNumFixed", counts.fixed)) {
            errors += "evdb: " + path + ": an entry is not a unit's counter counts; skipped\n";
            continue;
        }
        if (unit->value == "core") {
            core.general = counts.general;
            core.fixed = counts.fixed;
        } else {
            any_uncore = true;
            declared_uncore.general = std::max(declared_uncore.general, counts.general);
            declared_uncore.fixed = std::max(declared_uncore.fixed, counts.fixed);
        }
    }
    if (any_uncore && uncore.units != 0) {
        uncore.general = declared_uncore.general;
        uncore.fixed = declared_uncore.fixed;
    }
    c.set_counts(kRoleCore, core);
    c.set_counts(kRoleUncore, uncore);
}

void count_counters(Catalogue& c) {
    for (int r = 0; r < kRoleCount; ++r) {
        Counts counts;
        std::vector<uint8_t> units;
        for (uint32_t index : c.members(static_cast<Role>(r))) {
            const Event& e = c.event(index);
            uint32_t general = 0;
            for (uint32_t bit = 0; bit < 64; ++bit) {
                if (e.counters & (uint64_t{1} << bit)) {
                    general = bit + 1;
                }
            }
            if (e.counters == 0 && e.fixed == 0) {
                general = unnamed_counters(c.unit_of(e).name);
            }
            counts.general = std::max(counts.general, general);
            counts.fixed = std::max<uint32_t>(counts.fixed, e.fixed);
            if (std::find(units.begin(), units.end(), e.unit) == units.end()) {
                units.push_back(e.unit);
            }
        }
        counts.units = static_cast<uint32_t>(units.size());
        c.set_counts(static_cast<Role>(r), counts);
    }
}

bool list_event_files(const std::string& folder, EventFiles& out, std::string& error) {
    std::error_code ec;
    out = EventFiles{};
    fs::directory_iterator it(folder, ec);
    if (ec) {
        error = "evdb: cannot read the event folder " + folder + ": " + ec.message() + "\n";
        return false;
    }
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!ends_with(name, ".json") || ends_with(name, "metrics.json") || name == "metricgroups.json" ||
            !it->is_regular_file(ec)) {
            continue;
        }
        if (name == kCounterFile) {
            out.counter = it->path().string();
        } else {
            out.events.push_back(it->path().string());
        }
    }
    std::sort(out.events.begin(), out.events.end());
    return true;
}

std::unique_ptr<Catalogue> load_json(const std::string& folder, std::string& errors) {
    std::error_code ec;
    EventFiles listed;
    std::string error;
    if (!list_event_files(folder, listed, error)) {
        errors += error;
        return nullptr;
    }
    const std::vector<std::string>& files = listed.events;
    const std::string& counter_file = listed.counter;
    if (files.empty()) {
        errors += "evdb: no event files in " + folder + "\n";
        return nullptr;
    }
    auto catalogue = std::make_unique<Catalogue>();
    catalogue->set_generation(generation_of(fs::path(folder).filename().string()));
    // The texts kept are most of the files' bytes: one allocation for all.
    size_t total = 0;
    for (const auto& path : files) {
        const auto size = fs::file_size(path, ec);
        total += ec ? 0 : static_cast<size_t>(size);
    }
    catalogue->reserve_text(total);
    auto context = std::make_unique<ReadContext>();
    for (const auto& path : files) {
        if (!context->window.open(path)) {
            errors += "evdb: " + path + ": cannot be read; skipped\n";
            continue;
        }
        context->read_events(*catalogue, path, errors);
    }
    count_counters(*catalogue);
    if (!counter_file.empty()) {
        read_counter_file(*context, *catalogue, counter_file, errors);
    }
    catalogue->finish();
    return catalogue;
}

}  // namespace orzu::evdb
