// Reads an expression's text into postfix code: the lexer, and the parser
// of its grammar.
#include <limits>
#include <unordered_map>

#include "c_number.h"
#include "metrics/metric_expr.h"
#include "metrics/metric_functions.h"
#include "metrics/metric_literals.h"

namespace orzu::metric {
namespace {

enum class Kind : uint8_t {
    kEnd,
    kNumber,
    kIdentifier,
    kLiteral,
    kIf,
    kElse,
    kFunction,  // a function's name: the row `function`
    kPunct,     // an infix operator's symbol, ( ) or ,
};

struct Token {
    Kind kind = Kind::kEnd;
    size_t offset = 0;
    size_t length = 0;
    char punct = 0;
    double number = 0;
    // Read for kFunction; the row of an infix operator is looked up by infix_at instead.
    uint32_t function = kNone;
};

bool symbol_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' ||
           c == ':' || c == '@' || c == '?';
}
// With a backslash before them these belong to a name, without one they are punctuation: "a\-b" is
// one event, "a-b" a subtraction.
bool escapable(char c) { return c == '-' || c == ',' || c == '='; }
// The minus counts as part of a literal, so "#slots-1" is one token, which the parser refuses as
// unknown; "#slots - 1" is three.
bool literal_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' ||
           c == '-';
}
bool digit(char c) { return c >= '0' && c <= '9'; }

bool punctuation(char c) { return c == '(' || c == ')' || c == ',' || function_named({&c, 1}, true) != kNone; }

// The tokens of a text, matched as a longest-match scanner with rules in
// perf's order matches them: keywords, NaN, literals, numbers, symbols,
// operators; anything else is skipped.
class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    // False when the number at the token does not fit a double.
    bool next(Token& t) {
        while (p_ < s_.size()) {
            // Both lengths are measured at the same place and the longer match wins, a tie going
            // to the number. "1e3" is 3 long either way and so a number; "1e-3" is 4 as a number
            // against 2 as a symbol; "3dnow" is 1 against 5 and so an identifier.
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
                // The token's offset and length are already set here, so that the parser's message
                // can quote the number that did not fit.
                if (!parse_double(first, first + number, t.number)) {
                    return false;
                }
            } else if (symbol > 0) {
                t.kind = Kind::kIdentifier;
                t.length = symbol;
                const std::string_view word = s_.substr(p_, symbol);
                t.function = function_named(word, false);
                // Keywords and functions are compared with the whole symbol, so "iffy" stays an
                // identifier.
                if (word == "if") {
                    t.kind = Kind::kIf;
                } else if (word == "else") {
                    t.kind = Kind::kElse;
                } else if (t.function != kNone) {
                    t.kind = Kind::kFunction;
                } else if (word == "NaN") {
                    t.kind = Kind::kNumber;
                    t.number = std::numeric_limits<double>::quiet_NaN();
                }
            } else if (punctuation(s_[p_])) {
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
        // The position stays at the end, so further calls give kEnd again.
        t = Token{};
        t.offset = s_.size();
        return true;
    }

private:
    size_t symbol_length(size_t p) const {
        size_t i = p;
        while (i < s_.size()) {
            if (symbol_char(s_[i])) {
                // A backslash is taken in just when an escapable character follows, and ends the
                // symbol otherwise. identifier_text relies on this when it steps past a backslash
                // without checking the length.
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
            // The point needs a digit on at least one side: "5." and ".5" are both 2 long, and "."
            // alone is no number.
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
            // An "e" without digits after it is left out of the number. For "1e" that leaves
            // length 1 against the symbol's 2, so next reads an identifier.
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

// The row of the infix operator at `t`, or kNone.
uint32_t infix_at(const Token& t) { return t.kind == Kind::kPunct ? function_named({&t.punct, 1}, true) : kNone; }

}  // namespace

// Recursive descent for what nests (parentheses, function arguments), with
// the depth bounded; operators are ordered by precedence with a stack, and
// chains of "else ... if" and of unary minus by counting, so that a long
// expression without nesting recurses no deeper than a short one.
class Parser {
public:
    Parser(std::string_view text, Expression& out, std::string& error, int runtime)
        : text_(text), lexer_(text), out_(out), error_(error), runtime_(runtime) {}

    // Throughout the parser, token_ is the next token not yet consumed: a parsing method starts
    // with it on the method's first token and, on success, leaves it on the one after its last. A
    // token left over here, such as the "2" of "1 2", is therefore an error.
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
        // The first message is kept, so the string has to be empty when the parser starts, which
        // Expression::parse sees to.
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
        // The key is the text plus one character for the use, so that a name used in two ways gets
        // two entries while repeats share one. "a / (a + b)" stores a and b as 0 and 1, and its
        // code refers to 0, 0 and 1.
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
                // Keeps the character after the backslash as it is.
                out.push_back(raw[++i]);
            } else if (raw[i] == '?') {
                // "cha_?" with a runtime of 3 becomes "cha_3". This happens before emit_name, so
                // names are shared by their final text.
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
        // The steps are held back until the chain ends, which makes it group to the right. "a if b
        // else c if d else e" emits a b c d e, then two kIf: the first takes c, d, e, and the
        // second takes a, b and that result.
        for (; pending > 0; --pending) {
            emit(Expression::Op::kIf);
        }
        return true;
    }

    bool expression(size_t depth) {
        std::vector<uint32_t> operators;  // rows of infix operators
        for (;;) {
            // The negations are emitted right after their operand and before an operator is looked
            // at, so a unary minus binds tighter than any infix operator: "-a * b" negates a, then
            // multiplies.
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
            const uint32_t infix = infix_at(token_);
            if (infix == kNone) {
                break;
            }
            const uint8_t p = function(infix).precedence;
            // Operators that bind at least as tightly as the new one are applied first; the equal
            // case makes them group to the left. "a - b - c" gives a b - c -. In "a - b * c", with
            // "*" ranked above "-", the minus waits on the stack, giving a b c * -.
            while (!operators.empty() && function(operators.back()).precedence >= p) {
                emit(Expression::Op::kApply, operators.back());
                operators.pop_back();
            }
            operators.push_back(infix);
            if (!advance()) {
                return false;
            }
        }
        while (!operators.empty()) {
            emit(Expression::Op::kApply, operators.back());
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
        // The argument is a name and not a value, so no kApply follows: the function survives as
        // the name's use. The text has to be taken before advance replaces the token.
        emit_name(identifier_text(), use);
        return advance() && expect(')');
    }

    bool function_of_two(uint32_t row, size_t depth) {
        // Emits both arguments, then the function, once the closing parenthesis is seen. The
        // arguments go through expression, not conditional, so an "if" inside one needs
        // parentheses of its own.
        return advance() && expect('(') && expression(depth + 1) && expect(',') && expression(depth + 1) &&
               expect(')') && (emit(Expression::Op::kApply, row), true);
    }

    bool function_call(uint32_t row, size_t depth) {
        switch (function(row).form) {
            case Form::kOfName: return function_of_identifier(function(row).use);
            case Form::kOfTwoValues: return function_of_two(row, depth);
            case Form::kInfix: break;
        }
        return fail("expected a value, found " + describe(text_, token_));
    }

    bool primary(size_t depth) {
        // Parentheses and two-value calls each pass depth + 1, so the recursion from here through
        // conditional or expression and back ends at this check. The outermost value has depth 0,
        // so kMaxNesting - 1 levels are accepted.
        if (depth >= kMaxNesting) {
            return fail("nested deeper than " + std::to_string(kMaxNesting) + " at offset " +
                        std::to_string(token_.offset));
        }
        switch (token_.kind) {
            case Kind::kNumber: emit(Expression::Op::kNumber, 0, token_.number); return advance();
            case Kind::kIdentifier: emit_name(identifier_text(), Expression::Use::kIdentifier); return advance();
            case Kind::kLiteral: {
                const std::string literal(text_.substr(token_.offset, token_.length));
                // The lookup just decides whether the literal is known; the name is stored as the
                // text spells it, so "#SMT_ON" keeps its capitals.
                if (canonical_literal(literal).empty()) {
                    return fail("unknown literal " + describe(text_, token_));
                }
                emit_name(literal, Expression::Use::kLiteral);
                return advance();
            }
            case Kind::kFunction: return function_call(token_.function, depth);
            case Kind::kEnd:
            case Kind::kIf:
            case Kind::kElse:
            case Kind::kPunct: break;
        }
        // Parentheses start a new conditional, which is how an "if" can stand inside an operand.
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
    // From emit_name's key to the name's index in the expression's names.
    std::unordered_map<std::string, uint32_t> name_index_;
};

bool Expression::parse(std::string_view text, std::string& error, int runtime) {
    code_.clear();
    names_.clear();
    error.clear();
    Parser parser(text, *this, error, runtime);
    // Steps are emitted while parsing, so a failure can leave half an expression behind; clearing
    // both lists leaves it empty instead.
    if (!parser.run()) {
        code_.clear();
        names_.clear();
        return false;
    }
    return true;
}

}  // namespace orzu::metric
