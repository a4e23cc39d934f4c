// The modifier table's own checks, made once where the table is built.
#include "modifier_table.h"

#include <iterator>

namespace orzu {
namespace {

// keyword(id) indexes the table by id, so each row must sit at its id.
constexpr bool ids_in_place() {
    for (size_t i = 0; i < std::size(kKeywordRows); ++i) {
        if (static_cast<size_t>(kKeywordRows[i].id) != i) {
            return false;
        }
    }
    return true;
}

static_assert(ids_in_place(),
              "kKeywordRows (modifier_table.h): a row is not at the place of its KeywordId; keep the rows in the "
              "order of enum KeywordId");

}  // namespace
}  // namespace orzu
