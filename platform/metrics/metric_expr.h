// Metric expressions as Linux perf writes them in its event files, read
// with perf's grammar, precedence and meaning:
//
//   a if cond else b      lowest; chains to the right; cond 0 takes b
//   |  ^  &               logical on "is not zero", in that order, lowest first
//   <  >                  1 or 0
//   +  -  then  *  /  %   / by 0 gives NaN, % truncates both sides to integers
//   -x                    binds tightest
//   min(a, b) max(a, b) d_ratio(a, b)   d_ratio gives 0 where b is 0 (metric_functions.cpp)
//   source_count(ID) has_event(ID) strcmp_cpuid_str(ID)
//   NUMBER  NaN  #LITERAL  IDENTIFIER  ( ... )
//
// Identifiers are events (INST_RETIRED.ANY, cpu_core@TOPDOWN.SLOTS@,
// cha@EVENT\,config1\=0x40433@) or other metrics; a backslash before "-",
// "," or "=" keeps it in the identifier and is dropped, "?" becomes the
// run-time parameter. Other characters that no token takes, as spaces, are
// skipped, as perf skips them.
//
// An expression is parsed once into postfix code; evaluating it walks the
// code with an explicit stack, so both take time linear in the text and
// recursion only as deep as the parentheses nest (at most kMaxNesting).
#ifndef ORZU_PLATFORM_METRIC_EXPR_H
#define ORZU_PLATFORM_METRIC_EXPR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orzu::metric {

constexpr size_t kMaxNesting = 200;

// What an identifier, literal or function stands for while evaluating: a
// known value, or not known yet, in which case evaluation goes on with
// "any value" and records the names that would make it known (counts to
// collect). An expression's result is known when every name it depended on
// was known or cancelled out (0 & X, c if 0 else X).
struct Operand {
    bool known = false;
    double value = 0;
    std::vector<std::string> needs;  // when not known: what it waits for

    static Operand of(double v) { return Operand{true, v, {}}; }
    static Operand waiting_for(std::string name) {
        Operand o;
        o.needs.push_back(std::move(name));
        return o;
    }
};

class Resolver {
public:
    virtual ~Resolver() = default;
    // An identifier: an event's count or another metric's value.
    virtual Operand identifier(const std::string& name) = 0;
    // #LITERAL, as written ("#SMT_on").
    virtual Operand literal(const std::string& name) = 0;
    // source_count(ID): the number of events aggregated into ID's count.
    virtual Operand source_count(const std::string& name) = 0;
    // has_event(ID), strcmp_cpuid_str(ID): 1 or 0.
    virtual Operand has_event(const std::string& name) = 0;
    virtual Operand cpuid_matches(const std::string& pattern) = 0;
};

// The result of an evaluation: known, with its value, or waiting for
// `needs` (each once, in the order the expression first names them); or
// failed, with `error` (a % by 0, an error of the resolver).
struct Result {
    bool ok = false;
    bool known = false;
    double value = 0;
    std::vector<std::string> needs;
    std::string error;
};

class Expression {
public:
    // False, with a message naming the offset of the fault, when `text` is
    // not an expression. `runtime` replaces "?" in identifiers.
    bool parse(std::string_view text, std::string& error, int runtime = 0);

    Result evaluate(Resolver& resolver) const;

    // The names that the expression uses, each once, in order of first
    // use; `kind` tells how.
    enum class Use : uint8_t { kIdentifier, kLiteral, kSourceCount, kHasEvent, kCpuid };
    struct Name {
        std::string text;
        Use use;
    };
    const std::vector<Name>& names() const { return names_; }

    enum class Op : uint8_t {
        kNumber,
        kName,  // names_[arg]
        kNegate,
        kIf,     // then, condition, else
        kApply,  // the operator or function of row `arg` (metric_functions.h) on the two values below
    };
    struct Step {
        Op op;
        uint32_t arg;   // index into names_ for kName, the row for kApply
        double number;  // for kNumber
    };

private:
    std::vector<Step> code_;
    std::vector<Name> names_;
    friend class Parser;
};

}  // namespace orzu::metric

#endif  // ORZU_PLATFORM_METRIC_EXPR_H
