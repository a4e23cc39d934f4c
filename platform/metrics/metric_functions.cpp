#include "metrics/metric_functions.h"

#include <cmath>
#include <iterator>

namespace orzu::metric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only finite values are constants to the logical operators, as in perf's
// grammar: a NaN or infinite operand stands for any value.
bool constant(const Value& v) { return v.known && std::isfinite(v.v); }

// Two operands that are not both constants: NaN when both are known, else
// what either waits for.
Value unresolved(Machine& m, const Value& a, const Value& b) {
    return a.known && b.known ? m.known(kNaN) : m.join(a, b);
}

// Logical on "is not zero"; a constant operand that decides the result
// makes it known whatever the other waits for.
bool either(Machine& m, const Value& a, const Value& b, Value& r, std::string&) {
    if (constant(a) && constant(b)) {
        r = m.known(zero(a.v) && zero(b.v) ? 0 : 1);
    } else if (constant(a)) {
        r = zero(a.v) ? b : m.known(1);
    } else if (constant(b)) {
        r = zero(b.v) ? a : m.known(1);
    } else {
        r = unresolved(m, a, b);
    }
    return true;
}

bool both(Machine& m, const Value& a, const Value& b, Value& r, std::string&) {
    if (constant(a) && constant(b)) {
        r = m.known(!zero(a.v) && !zero(b.v) ? 1 : 0);
    } else if (constant(a)) {
        r = zero(a.v) ? m.known(0) : b;
    } else if (constant(b)) {
        r = zero(b.v) ? m.known(0) : a;
    } else {
        r = unresolved(m, a, b);
    }
    return true;
}

bool one_of(Machine& m, const Value& a, const Value& b, Value& r, std::string&) {
    r = constant(a) && constant(b) ? m.known(zero(a.v) != zero(b.v) ? 1 : 0) : unresolved(m, a, b);
    return true;
}

// a / b, or `by_zero` where b is known to be 0, whatever a is.
Value quotient(Machine& m, const Value& a, const Value& b, double by_zero) {
    if (b.known && zero(b.v)) {
        return m.known(by_zero);
    }
    return a.known && b.known ? m.known(a.v / b.v) : m.join(a, b);
}

bool divide(Machine& m, const Value& a, const Value& b, Value& r, std::string&) {
    r = quotient(m, a, b, kNaN);
    return true;
}

bool ratio(Machine& m, const Value& a, const Value& b, Value& r, std::string&) {
    r = quotient(m, a, b, 0);
    return true;
}

// perf's integer remainder, without the undefined cases of a C cast; false
// for a remainder by 0.
bool remainder_of(double a, double b, double& out) {
    if (std::isnan(a) || std::isnan(b)) {
        out = kNaN;
        return true;
    }
    constexpr double kLimit = 9.2e18;
    if (!(std::fabs(a) < kLimit) || !(std::fabs(b) < kLimit)) {
        out = kNaN;
        return true;
    }
    const auto x = static_cast<int64_t>(a);
    const auto y = static_cast<int64_t>(b);
    if (y == 0) {
        return false;
    }
    out = static_cast<double>(y == -1 ? 0 : x % y);
    return true;
}

bool remainder(Machine& m, const Value& a, const Value& b, Value& r, std::string& error) {
    double v = 0;
    if (a.known && b.known ? !remainder_of(a.v, b.v, v) : b.known && zero(b.v)) {
        error = "remainder by 0";
        return false;
    }
    r = a.known && b.known ? m.known(v) : m.join(a, b);
    return true;
}

// F of two known values, NaN where either is NaN.
template <double (*F)(double, double)>
bool arithmetic(Machine& m, const Value& a, const Value& b, Value& r, std::string&) {
    if (!a.known || !b.known) {
        r = m.join(a, b);
    } else {
        r = m.known(std::isnan(a.v) || std::isnan(b.v) ? kNaN : F(a.v, b.v));
    }
    return true;
}

// F of two known values, which picks one of them as it compares them.
template <double (*F)(double, double)>
bool choice(Machine& m, const Value& a, const Value& b, Value& r, std::string&) {
    r = a.known && b.known ? m.known(F(a.v, b.v)) : m.join(a, b);
    return true;
}

double less(double a, double b) { return a < b ? 1 : 0; }
double greater(double a, double b) { return a > b ? 1 : 0; }
double sum(double a, double b) { return a + b; }
double difference(double a, double b) { return a - b; }
double product(double a, double b) { return a * b; }
double smaller(double a, double b) { return a < b ? a : b; }
double larger(double a, double b) { return a > b ? a : b; }

using Use = Expression::Use;
constexpr Use kValues = Use::kIdentifier;  // the use column of the rows that take values

// A row is made by its form, so that no row of two values can leave out
// its evaluation.
constexpr Function infix(std::string_view symbol, uint8_t precedence, Evaluate evaluate) {
    return Function{symbol, Form::kInfix, precedence, evaluate, kValues};
}
constexpr Function of_two(std::string_view name, Evaluate evaluate) {
    return Function{name, Form::kOfTwoValues, 0, evaluate, kValues};
}
constexpr Function of_name(std::string_view name, Use use) { return Function{name, Form::kOfName, 0, nullptr, use}; }

// Infix operators from the loosest binding up; then the functions.
constexpr Function kFunctions[] = {
    infix("|", 1, either),
    infix("^", 2, one_of),
    infix("&", 3, both),
    infix("<", 4, arithmetic<less>),
    infix(">", 4, arithmetic<greater>),
    infix("+", 5, arithmetic<sum>),
    infix("-", 5, arithmetic<difference>),
    infix("*", 6, arithmetic<product>),
    infix("/", 6, divide),  // NaN where the divisor is 0
    infix("%", 6, remainder),
    of_two("min", choice<smaller>),
    of_two("max", choice<larger>),
    of_two("d_ratio", ratio),  // 0 where the divisor is 0
    of_name("source_count", Use::kSourceCount),
    of_name("has_event", Use::kHasEvent),
    of_name("strcmp_cpuid_str", Use::kCpuid),
};

constexpr bool word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// An infix symbol is one character that binds, a function's name a word,
// and no two rows share one.
constexpr bool well_formed() {
    for (size_t i = 0; i < std::size(kFunctions); ++i) {
        const Function& f = kFunctions[i];
        const bool is_infix = f.form == Form::kInfix;
        if (f.name.empty() || (is_infix && (f.name.size() != 1 || f.precedence == 0))) {
            return false;
        }
        for (const char c : f.name) {
            if (!is_infix && !word_char(c)) {
                return false;
            }
        }
        for (size_t j = 0; j < i; ++j) {
            if (kFunctions[j].name == f.name) {
                return false;
            }
        }
    }
    return true;
}
static_assert(well_formed(),
              "kFunctions: an infix row is one symbol with a precedence, a function a lower-case name, and each row "
              "has its own");
static_assert(std::size(kFunctions) < kNone);

}  // namespace

const Function& function(uint32_t index) { return kFunctions[index]; }

uint32_t function_named(std::string_view name, bool symbol) {
    for (size_t i = 0; i < std::size(kFunctions); ++i) {
        if ((kFunctions[i].form == Form::kInfix) == symbol && kFunctions[i].name == name) {
            return static_cast<uint32_t>(i);
        }
    }
    return kNone;
}

}  // namespace orzu::metric
