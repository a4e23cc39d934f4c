// The catalogues of the process, shared by the plug-ins of every device
// role (libevdb_catalogue.so): each is loaded once, on the first call that
// names it, and kept while the process lives. The picker records here the
// processor that it chose last.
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

// The catalogue of the last call of any device's plug-in since the picker
// last chose a processor; before such a call, the one that "cpu=" with that
// processor's signature names (or, if the picker has not run, a null
// argument).
EVDB_SHARED const Loaded& last_loaded();

// The picker's choice, as a CPUID leaf-1 signature: the platform that the
// library is setting up, which the next catalogue calls are about.
EVDB_SHARED void set_picked(uint32_t signature);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_STATE_H
