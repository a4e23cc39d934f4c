// The C entry points of the JSON reader's module over its back-end: every
// C++ object and exception stays on this side.
#include <new>
#include <vector>

#include "reader/json_backend.h"

#if defined(_WIN32)
// C linkage keeps the names unmangled, as a loader that looks them up by name needs.
#define EVDB_JSON_EXPORT extern "C" __declspec(dllexport)
#else
#define EVDB_JSON_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace orzu::evdb {
namespace {

// What the caller's opaque handle points to. Calls reuse `file` and `fields`, so one parser can
// serve only one call at a time.
struct Parser {
    JsonBackend backend;
    RawFile file;                         // the texts of the entries handed over
    std::vector<EVDB_JSON_FIELD> fields;  // one entry's, as handed over
};

int status_of(Parsed parsed) {
    switch (parsed) {
        case Parsed::kOk: return EVDB_JSON_OK;
        case Parsed::kMalformed: return EVDB_JSON_MALFORMED;
        case Parsed::kNotArray: return EVDB_JSON_NOT_ARRAY;
        case Parsed::kUnreadable: return EVDB_JSON_UNREADABLE;
    }
    // Reached only by a value outside the enumerators, which then counts as malformed.
    return EVDB_JSON_MALFORMED;
}

// Hands one entry of `file` to the caller's sink.
void hand_over(Parser& p, const RawFile& file, const RawEntry& entry, size_t position, EVDB_JSON_SINK sink,
               void* context) {
    // The array is reused for the next entry, so a sink must copy what it wants to keep. Keys and
    // values go out as pointer and length, without a promise of a closing zero.
    p.fields.clear();
    for (uint32_t i = 0; i < entry.count; ++i) {
        const RawField& f = file.fields[entry.first + i];
        p.fields.push_back(
            EVDB_JSON_FIELD{f.key.data(), f.key.size(), f.value.data(), f.value.size(), f.number, f.is_string ? 1 : 0});
    }
    const EVDB_JSON_ENTRY c_entry{entry.is_object ? 1 : 0, entry.bad_key.empty() ? nullptr : entry.bad_key.data(),
                                  entry.bad_key.size()};
    // The throw leaves the loop or the back-end that called, and `guarded` turns it into
    // EVDB_JSON_STOPPED.
    if (sink(context, &c_entry, p.fields.data(), p.fields.size(), position) == EVDB_JSON_CALLBACK_FAILED) {
        throw CallerFailed{};
    }
}

// Runs the body of an entry point and turns its result or exception into a status, since no C++
// exception may cross the C boundary.
template <typename Body>
int guarded(Body&& body) noexcept {
    try {
        return status_of(body());
    } catch (const CallerFailed&) {
        return EVDB_JSON_STOPPED;
    } catch (...) {
        // The back-ends throw only for want of memory.
        return EVDB_JSON_NO_MEMORY;
    }
}

}  // namespace
}  // namespace orzu::evdb

using orzu::evdb::Parser;

EVDB_JSON_EXPORT void* evdb_json_open(void) {
    try {
        return new Parser;
    } catch (...) {
        return nullptr;  // for want of memory
    }
}

// A null handle, as a failed open returns, is allowed: deleting null does nothing.
EVDB_JSON_EXPORT void evdb_json_close(void* parser) { delete static_cast<Parser*>(parser); }

EVDB_JSON_EXPORT const char* evdb_json_name(void) { return orzu::evdb::JsonBackend::name(); }

// The sink sees nothing until the whole text has parsed, so a malformed text hands over no
// entries. The text needs the padding past `size` that the back-end's collect asks for.
EVDB_JSON_EXPORT int evdb_json_collect(void* parser, const char* data, size_t size, EVDB_JSON_SINK sink,
                                       void* context) {
    Parser& p = *static_cast<Parser*>(parser);
    return orzu::evdb::guarded([&] {
        const orzu::evdb::Parsed parsed = p.backend.collect(data, size, p.file);
        if (parsed == orzu::evdb::Parsed::kOk) {
            for (size_t i = 0; i < p.file.entries.size(); ++i) {
                hand_over(p, p.file, p.file.entries[i], i, sink, context);
            }
        }
        return parsed;
    });
}

// Here the sink is called from within the back-end's run, so a call that ends in EVDB_JSON_STOPPED
// may already have handed over earlier entries.
EVDB_JSON_EXPORT int evdb_json_each(void* parser, EVDB_JSON_WINDOW* window, size_t whole_limit, EVDB_JSON_SINK sink,
                                    void* context) {
    Parser& p = *static_cast<Parser*>(parser);
    return orzu::evdb::guarded([&] {
        // Made inside the guarded body because its calls throw CallerFailed when the caller's
        // callbacks fail.
        orzu::evdb::JsonWindow w(*window);
        return p.backend.each(
            w, p.file,
            [&](const orzu::evdb::RawFile& file, const orzu::evdb::RawEntry& entry, size_t position) {
                hand_over(p, file, entry, position, sink, context);
            },
            whole_limit);
    });
}
