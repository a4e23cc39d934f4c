// The JSON parser behind the reader's module boundary (json_module.h): one
// back-end, json_simdjson.cpp or json_nlohmann.cpp (ORZU_JSON_READER),
// reading the caller's text window through the boundary's calls.
#ifndef ORZU_PLATFORM_JSON_BACKEND_H
#define ORZU_PLATFORM_JSON_BACKEND_H

#include <cstddef>
#include <memory>
#include <string_view>

#include "reader/json_module.h"
#include "reader/json_reader.h"

namespace orzu::evdb {

// Thrown through the back-end when a call of the caller's failed, so that
// the parse unwinds to the module's entry point, which reports it.
struct CallerFailed {};

// The caller's window as the back-ends read it.
class JsonWindow {
public:
    explicit JsonWindow(EVDB_JSON_WINDOW& window) : w_(window) {}

    const char* data() const { return w_.data; }
    size_t size() const { return w_.size; }
    std::string_view text(size_t from) const { return std::string_view(w_.data + from, w_.size - from); }
    bool failed() const { return w_.failed != 0; }
    bool more(size_t keep, size_t max_kept) { return answer(w_.more(&w_, keep, max_kept)); }
    bool read_whole_within(size_t limit) { return answer(w_.read_whole_within(&w_, limit)); }
    bool read_all() { return answer(w_.read_all(&w_)); }
    bool restart() { return answer(w_.restart(&w_)); }

private:
    static bool answer(int said) {
        if (said == EVDB_JSON_CALLBACK_FAILED) {
            throw CallerFailed{};
        }
        return said != 0;
    }

    EVDB_JSON_WINDOW& w_;
};

class JsonBackend {
public:
    JsonBackend();
    ~JsonBackend();
    JsonBackend(const JsonBackend&) = delete;
    JsonBackend& operator=(const JsonBackend&) = delete;

    static const char* name();

    // Collects the entries of a text that has kTextPadding readable bytes
    // past `size`; values nested deeper than an entry's are not kept.
    Parsed collect(const char* data, size_t size, RawFile& out);

    // Hands each entry of the window's text to `sink`, `scratch` holding
    // the entry, as JsonReader::each.
    Parsed each(JsonWindow& window, RawFile& scratch, const EntrySink& sink, size_t whole_limit);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_JSON_BACKEND_H
