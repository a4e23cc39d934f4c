// The reader of one event file's entries into a catalogue being built (the
// keys it knows are in entry_schema.h).
#ifndef ORZU_PLATFORM_ENTRY_READER_H
#define ORZU_PLATFORM_ENTRY_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "reader/json_reader.h"

namespace orzu::evdb {

// The catalogue's keys of the keys that the reader knows, each found the
// first time a file of the catalogue has it.
struct KnownKeys {
    static constexpr uint32_t kNone = ~uint32_t{0};
    KnownKeys();
    std::vector<uint32_t> keys;  // by the key's row in the reader's table; kNone until found
    // By catalogue key: the entry that last had it (a count of the entries
    // read, from 1) and the place of its tag there, so that a key given
    // twice in one entry is found without a search.
    std::vector<uint32_t> last_entry;
    std::vector<uint32_t> last_tag;
    uint32_t entries_read = 0;
};

// What reading a folder's files needs, made once per folder.
struct ReadContext {
    JsonReader parser;
    TextWindow window;  // an event file's
    RawFile file;
    KnownKeys keys;

    // Reads the text of `window`, as opened or held, into the catalogue;
    // the entries that cannot be served and a text that does not parse or
    // cannot be read get one message each. False, with no message, when
    // the file changed while it was read: what the catalogue got of it may
    // be a mix of two versions, and the catalogue must be made again.
    bool read_events(Catalogue& catalogue, const std::string& path, std::string& errors,
                     TextReading reading = TextReading::kWholeWhenSmall);
};

// Adds the line "evdb: PATH: PROBLEM; skipped" to `errors`, the problem's
// control characters escaped so that it stays one line.
void report_skipped(std::string& errors, const std::string& path, const std::string& problem);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_ENTRY_READER_H
