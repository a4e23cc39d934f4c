// simdjson makes its implementations' records on first use, inside calls
// that may not throw, where an allocation failure ends the process whoever
// calls: a test that fails allocations in turn makes them before its
// rounds, which cannot mend that. Nothing where the build reads JSON with
// another parser (ORZU_TEST_SIMDJSON unset).
#ifndef ORZU_TESTS_SUPPORT_SIMDJSON_FIRST_USE_H
#define ORZU_TESTS_SUPPORT_SIMDJSON_FIRST_USE_H

#if defined(ORZU_TEST_SIMDJSON)
#include <simdjson.h>
#endif

inline void make_simdjson_records() {
#if defined(ORZU_TEST_SIMDJSON)
    for (const simdjson::implementation* implementation : simdjson::get_available_implementations()) {
        (void)implementation->name();
    }
    (void)simdjson::get_active_implementation()->name();
#endif
}

#endif  // ORZU_TESTS_SUPPORT_SIMDJSON_FIRST_USE_H
