// Evaluates an expression's postfix code with an explicit stack.
#include <limits>
#include <unordered_set>

#include "metrics/metric_expr.h"
#include "metrics/metric_functions.h"

namespace orzu::metric {
// Takes code_ as a successful parse left it: the pops do not check for an empty stack. Values not
// yet known go through the same steps as known ones, so a single pass gives either the value or
// the list of what is still to be collected. An early return leaves `ok` false.
Result Expression::evaluate(Resolver& resolver) const {
    Result result;
    std::vector<Operand> resolved(names_.size());
    std::vector<bool> asked(names_.size(), false);
    Machine m;
    std::vector<Value> stack;
    // A step pushes at most one value, so the length of the code bounds the depth of the stack.
    stack.reserve(code_.size());
    auto pop = [&stack] {
        Value v = stack.back();
        stack.pop_back();
        return v;
    };
    for (const Step& step : code_) {
        switch (step.op) {
            case Op::kNumber: stack.push_back(m.known(step.number)); continue;
            case Op::kName: {
                const Name& name = names_[step.arg];
                // The resolver is asked once per name, at its first use; later uses read the
                // stored answer.
                if (!asked[step.arg]) {
                    asked[step.arg] = true;
                    switch (name.use) {
                        case Use::kIdentifier: resolved[step.arg] = resolver.identifier(name.text); break;
                        case Use::kLiteral: resolved[step.arg] = resolver.literal(name.text); break;
                        case Use::kSourceCount: resolved[step.arg] = resolver.source_count(name.text); break;
                        case Use::kHasEvent: resolved[step.arg] = resolver.has_event(name.text); break;
                        case Use::kCpuid: resolved[step.arg] = resolver.cpuid_matches(name.text); break;
                    }
                }
                const Operand& o = resolved[step.arg];
                // Every use gets an occurrence of its own, even of a name seen before.
                // Machine::join links two lists by writing into the last node of the first, so
                // with a shared node A + A would link it to itself and the walk over the needs
                // below would not end.
                stack.push_back(o.known ? m.known(o.value) : m.waiting(step.arg));
                continue;
            }
            case Op::kNegate: stack.back().v = -stack.back().v; continue;
            case Op::kIf: {
                // Popped in reverse of the order pushed: then, condition, else.
                const Value otherwise = pop();
                const Value condition = pop();
                const Value then = pop();
                if (condition.known && zero(condition.v)) {
                    stack.push_back(otherwise);
                } else if (condition.known) {
                    stack.push_back(then);
                } else if (then.known && otherwise.known && then.v == otherwise.v) {
                    // 5 if X else 5 is 5 whatever X is. Two NaN branches do not compare equal, so
                    // they still wait for X.
                    stack.push_back(then);
                } else {
                    stack.push_back(m.join(m.join(then, condition), otherwise));
                }
                continue;
            }
            case Op::kApply: {
                // The right operand lies on top: 7 - 2 pops b = 2, then a = 7.
                const Value b = pop();
                const Value a = pop();
                Value r;
                if (!function(step.arg).evaluate(m, a, b, r, result.error)) {
                    return result;
                }
                stack.push_back(r);
                continue;
            }
        }
    }
    const Value& top = stack.back();
    result.ok = true;
    result.known = top.known;
    result.value = top.known ? top.v : std::numeric_limits<double>::quiet_NaN();
    if (!top.known) {
        std::vector<bool> named(names_.size(), false);
        // `named` skips a name already walked, `seen` a need that two different names share.
        std::unordered_set<std::string> seen;
        for (uint32_t at = top.head; at != kNone; at = m.occurrences()[at].next) {
            const uint32_t name = m.occurrences()[at].name;
            if (named[name]) {
                continue;
            }
            named[name] = true;
            for (const std::string& need : resolved[name].needs) {
                if (seen.insert(need).second) {
                    result.needs.push_back(need);
                }
            }
        }
    }
    return result;
}

}  // namespace orzu::metric
