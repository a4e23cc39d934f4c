#include "reader/entry_schema.h"

#include <array>

namespace orzu::evdb {

const KeyRow* key_row(std::string_view key) {
    for (const KeyRow& row : kKeys) {
        if (key == row.key) {
            return &row;
        }
    }
    return nullptr;
}

namespace {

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

}  // namespace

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

KeyKind key_kind(std::string_view key) {
    const KeyRow* row = key_row(key);
    return row != nullptr ? row->kind : KeyKind::kUnknown;
}

}  // namespace orzu::evdb
