// The nlohmann-json back-end of the JSON reader's module, for systems without
// simdjson (the MinGW cross build). Its SAX parser collects the entries:
// depth 1 is the array, 2 an entry; values nested deeper are skipped.
#include <nlohmann/json.hpp>

#include "reader/json_backend.h"

namespace orzu::evdb {
namespace {

// Two counters place each event. depth_ is 0 outside the array, 1 inside it and 2 inside an entry.
// skip_ counts the open containers of a value being passed over, and depth_ stands still until it
// is back at 0. For [{"a":"x","b":7,"c":[1]}] the entry gets two fields, a and b, and bad_key "b".
class EntryCollector : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit EntryCollector(RawFile& file) : file_(file) {}
    bool not_array = false;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t value) override {
        if (skip_ == 0 && depth_ == 2) {
            // The number is kept as a field, yet scalar() below still records its key as bad_key,
            // since the value is not a string.
            file_.fields.push_back(RawField{key_, {}, false, value});
        }
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (skip_ == 0 && depth_ == 2) {
            // The text is moved into `owned` because the field only views it. A deque does not
            // move its elements when it grows at the end, so earlier views stay valid.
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
            // Returning false ends the parse, and the flag lets collect() tell this stop from a
            // syntax error.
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
            // Fields of all entries share one vector, so an entry is the range added since
            // start_object: if it began at 2 and 5 fields are now held, count is 3.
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
            // The inner array counts as one non-object entry. Its contents are skipped and depth_
            // stays 1, ready for the next element.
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
    // Starts skipping at 1 for the container just opened. In {"a":{"b":[1]}} skip_ goes 1, 2, 1,
    // 0, and the entry's next key is then read normally.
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

}  // namespace

struct JsonBackend::State {};

JsonBackend::JsonBackend() = default;

JsonBackend::~JsonBackend() = default;

const char* JsonBackend::name() { return "nlohmann"; }

Parsed JsonBackend::collect(const char* data, size_t size, RawFile& out) {
    out.entries.clear();
    out.fields.clear();
    // Clearing `owned` ends the life of every view from the previous parse into `out`.
    out.owned.clear();
    EntryCollector collector(out);
    if (!nlohmann::json::sax_parse(data, data + size, &collector)) {
        return collector.not_array ? Parsed::kNotArray : Parsed::kMalformed;
    }
    return Parsed::kOk;
}

// This parser reads the whole text and collects its entries before it
// hands them over.
Parsed JsonBackend::each(JsonWindow& window, RawFile& scratch, const EntrySink& sink, size_t /*whole_limit*/) {
    if (!window.read_all()) {
        return Parsed::kUnreadable;
    }
    const Parsed parsed = collect(window.data(), window.size(), scratch);
    if (parsed == Parsed::kOk) {
        for (size_t i = 0; i < scratch.entries.size(); ++i) {
            // `scratch` holds the entries of the whole text here, so the sink must find its fields
            // through the entry's first and count.
            sink(scratch, scratch.entries[i], i);
        }
    }
    return parsed;
}

}  // namespace orzu::evdb
