// The catalogues of the process, shared by the plug-ins of every device
// role (libevdb_catalogue.so): each is loaded once, on the first call that
// names it, and kept while the process lives.
#ifndef ORZU_PLATFORM_STATE_H
#define ORZU_PLATFORM_STATE_H

#include <string>
#include <vector>

#include "catalogue.h"
#include "orzu.h"

#define EVDB_SHARED __attribute__((visibility("default")))

namespace orzu::evdb {

enum Set { kSetDefault = 0, kSetCalibration = 1 };

struct Loaded {
    std::string key;
    std::unique_ptr<Catalogue> catalogue;  // null: nothing for this processor
    std::vector<uint32_t> sets[kRoleCount][2];
};

// The catalogue that a plug-in argument string names.
EVDB_SHARED const Loaded& loaded_for(const ORZU_WCHAR* arg);

// The catalogue of the last call of any device's plug-in, or before any the
// one that a null argument names.
EVDB_SHARED const Loaded& last_loaded();

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_STATE_H
