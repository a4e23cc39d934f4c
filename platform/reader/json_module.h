/* The JSON reader's module (libevdb_json.so, evdb_json.dll), which the
   picker and the plug-ins load only when they parse JSON, so that a
   catalogue served from its image loads neither the module nor its parser.
   Its boundary is plain C: each module carries its own C++ runtime, so no
   C++ object, allocation or exception crosses it. */
#ifndef ORZU_PLATFORM_JSON_MODULE_H
#define ORZU_PLATFORM_JSON_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a parse ends with. */
enum {
    EVDB_JSON_OK = 0,
    EVDB_JSON_MALFORMED = 1,
    EVDB_JSON_NOT_ARRAY = 2,
    EVDB_JSON_UNREADABLE = 3, /* the window could not read on */
    EVDB_JSON_NO_MEMORY = 4,
    EVDB_JSON_STOPPED = 5 /* a callback of the caller's failed: the caller knows why */
};

/* A callback's answers: 1 yes, 0 no, EVDB_JSON_CALLBACK_FAILED stops the
   parse with EVDB_JSON_STOPPED. */
#define EVDB_JSON_CALLBACK_FAILED (-1)

/* One field of an entry; its texts stay valid until the parser reads the
   next text. */
typedef struct EVDB_JSON_FIELD {
    const char* key;
    size_t key_size;
    const char* value; /* when is_string */
    size_t value_size;
    uint64_t number; /* else an unsigned integer written as a number */
    int is_string;
} EVDB_JSON_FIELD;

typedef struct EVDB_JSON_ENTRY {
    int is_object;
    const char* bad_key; /* first field whose value is not a string, or NULL */
    size_t bad_key_size;
} EVDB_JSON_ENTRY;

/* The caller's text window: `data` and `size` hold its bytes (with 64
   readable bytes past them) and `failed` whether it failed, as the last
   call left them; the calls are the window's own, on `owner`. */
typedef struct EVDB_JSON_WINDOW {
    const char* data;
    size_t size;
    int failed;
    void* owner;
    int (*more)(struct EVDB_JSON_WINDOW* window, size_t keep, size_t max_kept);
    int (*read_whole_within)(struct EVDB_JSON_WINDOW* window, size_t limit);
    int (*read_all)(struct EVDB_JSON_WINDOW* window);
    int (*restart)(struct EVDB_JSON_WINDOW* window);
} EVDB_JSON_WINDOW;

/* Called with the `position`th entry of a text and its `count` fields;
   returns 1, or EVDB_JSON_CALLBACK_FAILED. */
typedef int (*EVDB_JSON_SINK)(void* context, const EVDB_JSON_ENTRY* entry, const EVDB_JSON_FIELD* fields, size_t count,
                              size_t position);

/* A parser, or NULL for want of memory; closed with evdb_json_close. */
typedef void* (*EVDB_JSON_OPEN)(void);
typedef void (*EVDB_JSON_CLOSE)(void* parser);
/* The parser's name, "simdjson" or "nlohmann". */
typedef const char* (*EVDB_JSON_NAME)(void);
/* Parses a text of `size` bytes (64 readable past them) whole, then hands
   each entry of its array to `sink`. */
typedef int (*EVDB_JSON_COLLECT)(void* parser, const char* data, size_t size, EVDB_JSON_SINK sink, void* context);
/* Hands each entry of the window's text to `sink`; no entry unless the
   whole text parses. A text of at most `whole_limit` bytes may be parsed at
   once, a longer one entry by entry. */
typedef int (*EVDB_JSON_EACH)(void* parser, EVDB_JSON_WINDOW* window, size_t whole_limit, EVDB_JSON_SINK sink,
                              void* context);

/* The module's entry points, by these names. */
#define EVDB_JSON_ENTRY_POINTS(X)                      \
    X(EVDB_JSON_OPEN, open, "evdb_json_open")          \
    X(EVDB_JSON_CLOSE, close, "evdb_json_close")       \
    X(EVDB_JSON_NAME, name, "evdb_json_name")          \
    X(EVDB_JSON_COLLECT, collect, "evdb_json_collect") \
    X(EVDB_JSON_EACH, each, "evdb_json_each")

typedef struct EVDB_JSON_API {
#define EVDB_JSON_MEMBER(type, member, symbol) type member;
    EVDB_JSON_ENTRY_POINTS(EVDB_JSON_MEMBER)
#undef EVDB_JSON_MEMBER
} EVDB_JSON_API;

#ifdef __cplusplus
}

namespace orzu::evdb {
// The entry points that the reader calls: the module's, loaded once per
// process on first use (json_loaded.cpp), or the program's own
// (json_linked.cpp). Throws std::runtime_error when the module cannot be
// loaded.
const EVDB_JSON_API& json_api();
}  // namespace orzu::evdb
#endif

#endif /* ORZU_PLATFORM_JSON_MODULE_H */
