#include "metrics/metric_expr.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "metrics/metric_literals.h"

namespace orzu::metric {
namespace {

enum class Kind : uint8_t {
    kEnd,
    kNumber,
    kIdentifier,
    kLiteral,
    kMin,
    kMax,
    kIf,
    kElse,
    kRatio,
    kSourceCount,
    kHasEvent,
    kCpuid,
    kPunct,  // one of | ^ & < > - + * / % ( ) ,
};

struct Token {
    Kind kind = Kind::kEnd;
    size_t offset = 0;
    size_t length = 0;
    char punct = 0;
    double number = 0;
};

bool symbol_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' ||
           c == ':' || c == '@' || c == '?';
}
bool escapable(char c) { return c == '-' || c == ',' || c == '='; }
bool literal_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' ||
           c == '-';
}
bool digit(char c) { return c >= '0' && c <= '9'; }

struct Keyword {
    const char* text;
    Kind kind;
};
constexpr Keyword kKeywords[] = {
    {"d_ratio", Kind::kRatio},
    {"max", Kind::kMax},
    {"min", Kind::kMin},
    {"if", Kind::kIf},
    {"else", Kind::kElse},
    {"source_count", Kind::kSourceCount},
    {"has_event", Kind::kHasEvent},
    {"strcmp_cpuid_str", Kind::kCpuid},
};

// The tokens of a text, matched as a longest-match scanner with rules in
// perf's order matches them: keywords, NaN, literals, numbers, symbols,
// operators; anything else is skipped.
class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    // False when the number at the token does not fit a double.
    bool next(Token& t) {
        while (p_ < s_.size()) {
            const size_t symbol = symbol_length(p_);
            const size_t number = number_length(p_);
            t = Token{};
            t.offset = p_;
            if (s_[p_] == '#' && p_ + 1 < s_.size() && literal_char(s_[p_ + 1])) {
                size_t n = 1;
                while (p_ + n < s_.size() && literal_char(s_[p_ + n])) {
                    ++n;
                }
                t.kind = Kind::kLiteral;
                t.length = n;
            } else if (number > 0 && number >= symbol) {
                t.kind = Kind::kNumber;
                t.length = number;
                const char* first = s_.data() + p_;
                auto parsed = std::from_chars(first, first + number, t.number);
                if (parsed.ec != std::errc() || parsed.ptr != first + number) {
                    return false;
                }
            } else if (symbol > 0) {
                t.kind = Kind::kIdentifier;
                t.length = symbol;
                const std::string_view word = s_.substr(p_, symbol);
                for (const Keyword& k : kKeywords) {
                    if (word == k.text) {
                        t.kind = k.kind;
                    }
                }
                if (word == "NaN") {
                    t.kind = Kind::kNumber;
                    t.number = std::numeric_limits<double>::quiet_NaN();
                }
            } else if (std::strchr("|^&<>-+*/%(),", s_[p_]) != nullptr && s_[p_] != '\0') {
                t.kind = Kind::kPunct;
                t.punct = s_[p_];
                t.length = 1;
            } else {
                ++p_;
                continue;
            }
            p_ += t.length;
            return true;
        }
        t = Token{};
        t.offset = s_.size();
        return true;
    }

private:
    size_t symbol_length(size_t p) const {
        size_t i = p;
        while (i < s_.size()) {
            if (symbol_char(s_[i])) {
                ++i;
            } else if (s_[i] == '\\' && i + 1 < s_.size() && escapable(s_[i + 1])) {
                i += 2;
            } else {
                break;
            }
        }
        return i - p;
    }

    // ([0-9]+\.?[0-9]*|[0-9]*\.?[0-9]+)(e-?[0-9]+)?
    size_t number_length(size_t p) const {
        size_t i = p;
        while (i < s_.size() && digit(s_[i])) {
            ++i;
        }
        const size_t whole = i - p;
        if (i < s_.size() && s_[i] == '.') {
            size_t j = i + 1;
            while (j < s_.size() && digit(s_[j])) {
                ++j;
            }
            if (whole > 0 || j > i + 1) {
                i = j;
            }
        }
        if (i == p) {
            return 0;
        }
        if (i < s_.size() && s_[i] == 'e') {
            size_t j = i + 1;
            if (j < s_.size() && s_[j] == '-') {
                ++j;
            }
            size_t k = j;
            while (k < s_.size() && digit(s_[k])) {
                ++k;
            }
            if (k > j) {
                i = k;
            }
        }
        return i - p;
    }

    std::string_view s_;
    size_t p_ = 0;
};

std::string describe(std::string_view text, const Token& t) {
    if (t.kind == Kind::kEnd) {
        return "the end";
    }
    return "\"" + std::string(text.substr(t.offset, t.length)) + "\" at offset " + std::to_string(t.offset);
}

int precedence(char op) {
    switch (op) {
        case '|': return 1;
        case '^': return 2;
        case '&': return 3;
        case '<':
        case '>': return 4;
        case '+':
        case '-': return 5;
        case '*':
        case '/':
        case '%': return 6;
        default: return 0;
    }
}

Expression::Op binary_op(char op) {
    switch (op) {
        case '|': return Expression::Op::kOr;
        case '^': return Expression::Op::kXor;
        case '&': return Expression::Op::kAnd;
        case '<': return Expression::Op::kLess;
        case '>': return Expression::Op::kGreater;
        case '+': return Expression::Op::kAdd;
        case '-': return Expression::Op::kSubtract;
        case '*': return Expression::Op::kMultiply;
        case '/': return Expression::Op::kDivide;
        default: return Expression::Op::kModulo;
    }
}

}  // namespace

// Recursive descent for what nests (parentheses, function arguments), with
// the depth bounded; operators are ordered by precedence with a stack, and
// chains of "else ... if" and of unary minus by counting, so that a long
// expression without nesting recurses no deeper than a short one.
class Parser {
public:
    Parser(std::string_view text, Expression& out, std::string& error, int runtime)
        : text_(text), lexer_(text), out_(out), error_(error), runtime_(runtime) {}

    bool run() {
        if (!advance()) {
            return false;
        }
        if (token_.kind == Kind::kEnd) {
            return fail("empty expression");
        }
        if (!conditional(0)) {
            return false;
        }
        if (token_.kind != Kind::kEnd) {
            return fail("unexpected " + describe(text_, token_));
        }
        return true;
    }

private:
    bool fail(std::string message) {
        if (error_.empty()) {
            error_ = std::move(message);
        }
        return false;
    }

    bool advance() {
        if (!lexer_.next(token_)) {
            return fail("number out of range: " + describe(text_, token_));
        }
        return true;
    }

    bool is(char punct) const { return token_.kind == Kind::kPunct && token_.punct == punct; }

    bool expect(char punct) {
        if (!is(punct)) {
            return fail(std::string("expected \"") + punct + "\", found " + describe(text_, token_));
        }
        return advance();
    }

    void emit(Expression::Op op, uint32_t arg = 0, double number = 0) {
        out_.code_.push_back(Expression::Step{op, arg, number});
    }

    void emit_name(std::string text, Expression::Use use) {
        std::string key = text;
        key.push_back(static_cast<char>('0' + static_cast<int>(use)));
        auto [it, fresh] = name_index_.try_emplace(std::move(key), static_cast<uint32_t>(out_.names_.size()));
        if (fresh) {
            out_.names_.push_back(Expression::Name{std::move(text), use});
        }
        emit(Expression::Op::kName, it->second);
    }

    // The identifier as its events are named: escapes dropped, "?" replaced.
    std::string identifier_text() const {
        std::string out;
        const std::string_view raw = text_.substr(token_.offset, token_.length);
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\') {
                out.push_back(raw[++i]);
            } else if (raw[i] == '?') {
                out += std::to_string(runtime_);
            } else {
                out.push_back(raw[i]);
            }
        }
        return out;
    }

    // expr [if expr else expr [if expr else expr ...]]
    bool conditional(size_t depth) {
        if (!expression(depth)) {
            return false;
        }
        size_t pending = 0;
        while (token_.kind == Kind::kIf) {
            if (!advance() || !expression(depth)) {
                return false;
            }
            if (token_.kind != Kind::kElse) {
                return fail("expected \"else\", found " + describe(text_, token_));
            }
            if (!advance() || !expression(depth)) {
                return false;
            }
            ++pending;
        }
        for (; pending > 0; --pending) {
            emit(Expression::Op::kIf);
        }
        return true;
    }

    bool expression(size_t depth) {
        std::vector<char> operators;
        for (;;) {
            size_t negations = 0;
            while (is('-')) {
                ++negations;
                if (!advance()) {
                    return false;
                }
            }
            if (!primary(depth)) {
                return false;
            }
            for (; negations > 0; --negations) {
                emit(Expression::Op::kNegate);
            }
            if (token_.kind != Kind::kPunct || precedence(token_.punct) == 0) {
                break;
            }
            const int p = precedence(token_.punct);
            while (!operators.empty() && precedence(operators.back()) >= p) {
                emit(binary_op(operators.back()));
                operators.pop_back();
            }
            operators.push_back(token_.punct);
            if (!advance()) {
                return false;
            }
        }
        while (!operators.empty()) {
            emit(binary_op(operators.back()));
            operators.pop_back();
        }
        return true;
    }

    bool function_of_identifier(Expression::Use use) {
        if (!advance() || !expect('(')) {
            return false;
        }
        if (token_.kind != Kind::kIdentifier) {
            return fail("expected an event name, found " + describe(text_, token_));
        }
        emit_name(identifier_text(), use);
        return advance() && expect(')');
    }

    bool function_of_two(Expression::Op op, size_t depth) {
        return advance() && expect('(') && expression(depth + 1) && expect(',') && expression(depth + 1) &&
               expect(')') && (emit(op), true);
    }

    bool primary(size_t depth) {
        if (depth >= kMaxNesting) {
            return fail("nested deeper than " + std::to_string(kMaxNesting) + " at offset " +
                        std::to_string(token_.offset));
        }
        switch (token_.kind) {
            case Kind::kNumber: emit(Expression::Op::kNumber, 0, token_.number); return advance();
            case Kind::kIdentifier: emit_name(identifier_text(), Expression::Use::kIdentifier); return advance();
            case Kind::kLiteral: {
                const std::string literal(text_.substr(token_.offset, token_.length));
                if (canonical_literal(literal).empty()) {
                    return fail("unknown literal " + describe(text_, token_));
                }
                emit_name(literal, Expression::Use::kLiteral);
                return advance();
            }
            case Kind::kSourceCount: return function_of_identifier(Expression::Use::kSourceCount);
            case Kind::kHasEvent: return function_of_identifier(Expression::Use::kHasEvent);
            case Kind::kCpuid: return function_of_identifier(Expression::Use::kCpuid);
            case Kind::kMin: return function_of_two(Expression::Op::kMin, depth);
            case Kind::kMax: return function_of_two(Expression::Op::kMax, depth);
            case Kind::kRatio: return function_of_two(Expression::Op::kRatio, depth);
            default: break;
        }
        if (is('(')) {
            return advance() && conditional(depth + 1) && expect(')');
        }
        return fail("expected a value, found " + describe(text_, token_));
    }

    std::string_view text_;
    Lexer lexer_;
    Token token_;
    Expression& out_;
    std::string& error_;
    int runtime_;
    std::unordered_map<std::string, uint32_t> name_index_;
};

bool Expression::parse(std::string_view text, std::string& error, int runtime) {
    code_.clear();
    names_.clear();
    error.clear();
    Parser parser(text, *this, error, runtime);
    if (!parser.run()) {
        code_.clear();
        names_.clear();
        return false;
    }
    return true;
}

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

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

bool zero(double v) { return std::fpclassify(v) == FP_ZERO; }

// perf's integer remainder, without the undefined cases of a C cast.
bool remainder_of(double a, double b, double& out) {
    if (std::isnan(a) || std::isnan(b)) {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    constexpr double kLimit = 9.2e18;
    if (!(std::fabs(a) < kLimit) || !(std::fabs(b) < kLimit)) {
        out = std::numeric_limits<double>::quiet_NaN();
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

}  // namespace

Result Expression::evaluate(Resolver& resolver) const {
    Result result;
    std::vector<Operand> resolved(names_.size());
    std::vector<bool> asked(names_.size(), false);
    Machine m;
    std::vector<Value> stack;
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
                stack.push_back(o.known ? m.known(o.value) : m.waiting(step.arg));
                continue;
            }
            case Op::kNegate: stack.back().v = -stack.back().v; continue;
            case Op::kIf: {
                const Value otherwise = pop();
                const Value condition = pop();
                const Value then = pop();
                if (condition.known && zero(condition.v)) {
                    stack.push_back(otherwise);
                } else if (condition.known) {
                    stack.push_back(then);
                } else if (then.known && otherwise.known && then.v == otherwise.v) {
                    stack.push_back(then);
                } else {
                    stack.push_back(m.join(m.join(then, condition), otherwise));
                }
                continue;
            }
            default: break;
        }
        const Value b = pop();
        const Value a = pop();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        auto constant = [](const Value& v) { return v.known && std::isfinite(v.v); };
        // Two operands that are not both constants: NaN when both are
        // known, else what either waits for.
        auto unresolved = [&m, nan](const Value& x, const Value& y) {
            return x.known && y.known ? m.known(nan) : m.join(x, y);
        };
        Value r;
        switch (step.op) {
            // Only finite values are constants here, as in perf's
            // grammar: a NaN or infinite operand stands for any value.
            case Op::kOr:
                if (constant(a) && constant(b)) {
                    r = m.known(zero(a.v) && zero(b.v) ? 0 : 1);
                } else if (constant(a)) {
                    r = zero(a.v) ? b : m.known(1);
                } else if (constant(b)) {
                    r = zero(b.v) ? a : m.known(1);
                } else {
                    r = unresolved(a, b);
                }
                break;
            case Op::kAnd:
                if (constant(a) && constant(b)) {
                    r = m.known(!zero(a.v) && !zero(b.v) ? 1 : 0);
                } else if (constant(a)) {
                    r = zero(a.v) ? m.known(0) : b;
                } else if (constant(b)) {
                    r = zero(b.v) ? m.known(0) : a;
                } else {
                    r = unresolved(a, b);
                }
                break;
            case Op::kXor:
                r = constant(a) && constant(b) ? m.known(zero(a.v) != zero(b.v) ? 1 : 0) : unresolved(a, b);
                break;
            case Op::kDivide:
                if (b.known && zero(b.v)) {
                    r = m.known(nan);
                } else {
                    r = a.known && b.known ? m.known(a.v / b.v) : m.join(a, b);
                }
                break;
            case Op::kRatio:
                if (b.known && zero(b.v)) {
                    r = m.known(0);
                } else {
                    r = a.known && b.known ? m.known(a.v / b.v) : m.join(a, b);
                }
                break;
            case Op::kModulo:
                if (a.known && b.known) {
                    double v = 0;
                    if (!remainder_of(a.v, b.v, v)) {
                        result.error = "remainder by 0";
                        return result;
                    }
                    r = m.known(v);
                } else if (b.known && zero(b.v)) {
                    result.error = "remainder by 0";
                    return result;
                } else {
                    r = m.join(a, b);
                }
                break;
            default:
                if (!a.known || !b.known) {
                    r = m.join(a, b);
                } else if (step.op == Op::kMin) {
                    r = m.known(a.v < b.v ? a.v : b.v);
                } else if (step.op == Op::kMax) {
                    r = m.known(a.v > b.v ? a.v : b.v);
                } else if (std::isnan(a.v) || std::isnan(b.v)) {
                    r = m.known(nan);
                } else if (step.op == Op::kLess) {
                    r = m.known(a.v < b.v ? 1 : 0);
                } else if (step.op == Op::kGreater) {
                    r = m.known(a.v > b.v ? 1 : 0);
                } else if (step.op == Op::kAdd) {
                    r = m.known(a.v + b.v);
                } else if (step.op == Op::kSubtract) {
                    r = m.known(a.v - b.v);
                } else {
                    r = m.known(a.v * b.v);
                }
                break;
        }
        stack.push_back(r);
    }
    const Value& top = stack.back();
    result.ok = true;
    result.known = top.known;
    result.value = top.known ? top.v : std::numeric_limits<double>::quiet_NaN();
    if (!top.known) {
        std::vector<bool> named(names_.size(), false);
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
