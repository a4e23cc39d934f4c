// The reader's side of the JSON parser's C boundary: the text window and
// the entry sink as C calls, and the parser's answers as the reader's
// records. An exception of the window or the sink is kept here while the
// parser unwinds, and thrown again once the parse has returned.
#include "reader/json_reader.h"

#include <exception>
#include <new>

#include "reader/json_module.h"

namespace orzu::evdb {
namespace {

struct Call {
    TextWindow* window = nullptr;
    RawFile* file = nullptr;
    const EntrySink* sink = nullptr;  // null: collect into `file`
    std::exception_ptr failure;
};

Call& call_of(EVDB_JSON_WINDOW* w) { return *static_cast<Call*>(w->owner); }

void refresh(EVDB_JSON_WINDOW* w) {
    const TextWindow& window = *call_of(w).window;
    w->data = window.data();
    w->size = window.size();
    w->failed = window.failed() ? 1 : 0;
}

// Runs one of the window's calls for the parser.
template <typename F>
int window_call(EVDB_JSON_WINDOW* w, F&& f) noexcept {
    try {
        const bool said = f(*call_of(w).window);
        refresh(w);
        return said ? 1 : 0;
    } catch (...) {
        call_of(w).failure = std::current_exception();
        return EVDB_JSON_CALLBACK_FAILED;
    }
}

int take_entry(void* context, const EVDB_JSON_ENTRY* entry, const EVDB_JSON_FIELD* fields, size_t count,
               size_t position) noexcept {
    Call& call = *static_cast<Call*>(context);
    try {
        RawFile& file = *call.file;
        if (call.sink != nullptr) {
            file.entries.clear();
            file.fields.clear();
        }
        RawEntry e;
        e.is_object = entry->is_object != 0;
        e.first = static_cast<uint32_t>(file.fields.size());
        e.count = static_cast<uint32_t>(count);
        if (entry->bad_key != nullptr) {
            e.bad_key = std::string_view(entry->bad_key, entry->bad_key_size);
        }
        for (size_t i = 0; i < count; ++i) {
            const EVDB_JSON_FIELD& f = fields[i];
            file.fields.push_back(
                RawField{std::string_view(f.key, f.key_size),
                         f.is_string != 0 ? std::string_view(f.value, f.value_size) : std::string_view{},
                         f.is_string != 0, f.number});
        }
        file.entries.push_back(e);
        if (call.sink != nullptr) {
            (*call.sink)(file, file.entries.back(), position);
        }
        return 1;
    } catch (...) {
        call.failure = std::current_exception();
        return EVDB_JSON_CALLBACK_FAILED;
    }
}

// The parser's status as the reader's verdict; a failure of the caller's
// or of the parser's memory is thrown.
Parsed verdict(int status, const Call& call) {
    switch (status) {
        case EVDB_JSON_OK: return Parsed::kOk;
        case EVDB_JSON_MALFORMED: return Parsed::kMalformed;
        case EVDB_JSON_NOT_ARRAY: return Parsed::kNotArray;
        case EVDB_JSON_UNREADABLE: return Parsed::kUnreadable;
        case EVDB_JSON_STOPPED:
            if (call.failure) {
                std::rethrow_exception(call.failure);
            }
            break;
        default: break;
    }
    throw std::bad_alloc();
}

}  // namespace

JsonReader::~JsonReader() {
    if (parser_ != nullptr) {
        json_api().close(parser_);
    }
}

const char* JsonReader::name() { return json_api().name(); }

void* JsonReader::parser() {
    if (parser_ == nullptr && (parser_ = json_api().open()) == nullptr) {
        throw std::bad_alloc();
    }
    return parser_;
}

Parsed JsonReader::collect(const char* data, size_t size, RawFile& out) {
    out.entries.clear();
    out.fields.clear();
    out.owned.clear();
    Call call;
    call.file = &out;
    return verdict(json_api().collect(parser(), data, size, take_entry, &call), call);
}

Parsed JsonReader::each(TextWindow& window, RawFile& scratch, const EntrySink& sink, size_t whole_limit) {
    scratch.entries.clear();
    scratch.fields.clear();
    scratch.owned.clear();
    Call call;
    call.window = &window;
    call.file = &scratch;
    call.sink = &sink;
    EVDB_JSON_WINDOW w{};
    w.owner = &call;
    w.more = [](EVDB_JSON_WINDOW* self, size_t keep, size_t max_kept) {
        return window_call(self, [&](TextWindow& t) { return t.more(keep, max_kept); });
    };
    w.read_whole_within = [](EVDB_JSON_WINDOW* self, size_t limit) {
        return window_call(self, [&](TextWindow& t) { return t.read_whole_within(limit); });
    };
    w.read_all = [](EVDB_JSON_WINDOW* self) { return window_call(self, [](TextWindow& t) { return t.read_all(); }); };
    w.restart = [](EVDB_JSON_WINDOW* self) { return window_call(self, [](TextWindow& t) { return t.restart(); }); };
    refresh(&w);
    return verdict(json_api().each(parser(), &w, whole_limit, take_entry, &call), call);
}

}  // namespace orzu::evdb
