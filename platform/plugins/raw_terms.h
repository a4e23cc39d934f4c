// The bit view of a register set-up: a configuration taken apart by its
// unit's format into the terms that the inspection entry points show.
#ifndef ORZU_PLATFORM_PLUGINS_RAW_TERMS_H
#define ORZU_PLATFORM_PLUGINS_RAW_TERMS_H

#include <cstdint>
#include <vector>

#include "model/catalogue.h"
#include "orzu_evdb.h"

namespace orzu::evdb {

// The terms of `raw`, the configuration of event `e` of catalogue `c`, as
// DLL_Get_Raw_Terms documents them; `record_sample_after` is the record's
// sa= (0: none).
std::vector<ORZU_RAW_TERM> raw_terms(const Catalogue& c, const Event& e, const ORZU_RAW_CONFIG& raw,
                                     uint32_t record_sample_after);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_PLUGINS_RAW_TERMS_H
