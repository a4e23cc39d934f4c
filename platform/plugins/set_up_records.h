// What a plug-in keeps of a register set-up for the inspection entry
// points to read again: the records, their configurations and the events
// found for them.
#ifndef ORZU_PLATFORM_PLUGINS_SET_UP_RECORDS_H
#define ORZU_PLATFORM_PLUGINS_SET_UP_RECORDS_H

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "orzu_evdb.h"
#include "orzu_plugin.h"

namespace orzu::evdb {

// The records of the last register set-up, with copies of the strings that
// they pointed to (the library releases those when the set-up returns), all
// in one text block so that keeping a record costs no allocation of its own.
constexpr char* DRV_EVENT::*kRecordStrings[] = {&DRV_EVENT::event_name, &DRV_EVENT::spec_string, &DRV_EVENT::request,
                                                &DRV_EVENT::response};
constexpr size_t kNoString = ~size_t{0};

struct KeptRecords {
    std::vector<DRV_EVENT> records;
    std::vector<std::array<size_t, std::size(kRecordStrings)>> offsets;  // into text, or kNoString
    std::string text;

    void clear() {
        records.clear();
        offsets.clear();
        text.clear();
    }

    void keep(const DRV_EVENT& record) {
        records.push_back(record);
        auto& at = offsets.emplace_back();
        for (size_t i = 0; i < std::size(kRecordStrings); ++i) {
            const char* string = record.*kRecordStrings[i];
            at[i] = string != nullptr ? text.size() : kNoString;
            if (string != nullptr) {
                text.append(string).push_back('\0');
            }
        }
    }
};

// A register set-up as the inspection entry points read it again.
struct SetUp {
    std::vector<ORZU_RAW_CONFIG> raw;
    std::vector<const Event*> events;  // null where none was found
    const Catalogue* catalogue = nullptr;
    KeptRecords kept;
};

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_PLUGINS_SET_UP_RECORDS_H
