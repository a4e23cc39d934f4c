// The JSON parser linked into the program itself: the module's entry points
// (json_module.cpp) called directly, for the tools and tests that link the
// catalogue model.
#include <type_traits>

#include "reader/json_module.h"

#define EVDB_JSON_DECLARE(type, member, symbol) extern "C" std::remove_pointer_t<type> evdb_json_##member;
EVDB_JSON_ENTRY_POINTS(EVDB_JSON_DECLARE)
#undef EVDB_JSON_DECLARE

namespace orzu::evdb {

const EVDB_JSON_API& json_api() {
#define EVDB_JSON_LINKED(type, member, symbol) evdb_json_##member,
    static constexpr EVDB_JSON_API kLinked{EVDB_JSON_ENTRY_POINTS(EVDB_JSON_LINKED)};
#undef EVDB_JSON_LINKED
    return kLinked;
}

}  // namespace orzu::evdb
