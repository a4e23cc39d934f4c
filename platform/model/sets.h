// The named event sets besides ALL: which events of a role's catalogue the
// DEFAULT and CALIBRATION sets hold, from a table of names (sets.cpp).
#ifndef ORZU_PLATFORM_SETS_H
#define ORZU_PLATFORM_SETS_H

#include <cstdint>
#include <vector>

#include "model/catalogue.h"

namespace orzu::evdb {

enum Set { kSetDefault = 0, kSetCalibration = 1, kSetCount = 2 };

// A role's default and calibration sets, in catalogue order.
void build_sets(const Catalogue& c, Role role, std::vector<uint32_t> (&sets)[kSetCount]);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_SETS_H
