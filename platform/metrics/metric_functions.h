// The expression engine's operators and functions, one row each: how an
// expression writes it, what it takes and how it is evaluated. The lexer,
// the parser and the evaluation read these rows alone, so that a function
// is added by adding its row.
#ifndef ORZU_PLATFORM_METRIC_FUNCTIONS_H
#define ORZU_PLATFORM_METRIC_FUNCTIONS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/metric_expr.h"

namespace orzu::metric {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Whether `v` is 0 or -0, as the logical operators and conditions read it.
inline bool zero(double v) { return std::fpclassify(v) == FP_ZERO; }

// A value on the evaluation stack; when not known, the names it waits for
// are a linked list of occurrences, so that joining two costs nothing and
// dropping one costs nothing either.
struct Value {
    bool known = false;
    double v = 0;
    uint32_t head = kNone;
    uint32_t tail = kNone;
};

struct Occurrence {
    uint32_t name;
    uint32_t next;
};

class Machine {
public:
    Value known(double v) { return Value{true, v, kNone, kNone}; }

    // A value that waits for what both `a` and `b` wait for.
    Value join(Value a, const Value& b) {
        Value r;
        if (a.head == kNone) {
            r.head = b.head;
            r.tail = b.tail;
        } else if (b.head == kNone) {
            r.head = a.head;
            r.tail = a.tail;
        } else {
            occurrences_[a.tail].next = b.head;
            r.head = a.head;
            r.tail = b.tail;
        }
        return r;
    }

    Value waiting(uint32_t name) {
        occurrences_.push_back(Occurrence{name, kNone});
        const uint32_t at = static_cast<uint32_t>(occurrences_.size() - 1);
        return Value{false, 0, at, at};
    }

    const std::vector<Occurrence>& occurrences() const { return occurrences_; }

private:
    std::vector<Occurrence> occurrences_;
};

// Sets `r` to the result of an operator or function of two values; false,
// with `error`, when the evaluation fails.
using Evaluate = bool (*)(Machine& m, const Value& a, const Value& b, Value& r, std::string& error);

// How an expression writes a row, and so what it takes.
enum class Form : uint8_t {
    kInfix,        // a SYMBOL b, bound by precedence
    kOfTwoValues,  // name(a, b)
    kOfName,       // name(ID): the resolver answers for ID
};

struct Function {
    std::string_view name;  // the operator's symbol or the function's name
    Form form;
    uint8_t precedence;   // kInfix: binds tighter as it grows; 0 for functions
    Evaluate evaluate;    // kInfix and kOfTwoValues; null for kOfName
    Expression::Use use;  // kOfName: what the resolver is asked
};

const Function& function(uint32_t index);

// The row of an infix operator's `symbol` or else of a function's name, or
// kNone.
uint32_t function_named(std::string_view name, bool symbol);

}  // namespace orzu::metric

#endif  // ORZU_PLATFORM_METRIC_FUNCTIONS_H
