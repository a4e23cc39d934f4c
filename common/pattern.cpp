/*
 * Turns a regular expression into a state machine, or only checks it, and tests whole texts
 * against the result. Both entry points run the same parser over the text with one cursor:
 * compile() has it append states to a Pattern, while check() gives it none and then asks for the
 * start it gathered. A non-empty problem string stops the parse at every level, so it must be
 * empty when the parse begins. Matching needs a pattern that compile() returned, whose start and
 * accept indices are set; it follows every possible path at once instead of backtracking.
 */
#include "pattern.h"

#include <cctype>

namespace orzu {

// Recursive descent over the expression, building the automaton as it goes
// (Thompson's construction): each piece is a fragment with one entry state
// and one exit state, joined by states without a character. Each fragment
// also knows the characters that may begin it and whether it may match
// nothing. Without an automaton to build (`out` null) it only checks the
// syntax and works out how every match begins.
class PatternParser {
public:
    // Keeps a view of the expression, which must outlive the parser; the finished states copy what
    // they need from it.
    PatternParser(std::string_view text, Pattern* out) : text_(text), out_(out) {}

    // How every match begins, found by a check.
    Pattern::Start start() const {
        // Meaningful only after parse() has returned true. For "GenuineIntel-6-55-[01234]" the
        // prefix is "GenuineIntel-6-55-" and next holds '0' to '4'.
        Pattern::Start made;
        made.prefix = prefix_;
        if (several_branches_) {
            // With the prefix cleared as well, this start rules out no text.
            made.next.set();
        } else {
            made.next = rest_first_;
            // Bit 0 is overwritten, not merged, since "." and complements set it too. For "a." it
            // ends up clear, so the text "a" is ruled out.
            made.next.set(0, rest_nullable_);
        }
        return made;
    }

    bool parse(std::string& problem) {
        if (!text_.empty() && text_.front() == '^') {
            ++at_;  // the match is of the whole text anyway
        }
        Fragment f = alternation(problem);
        if (!problem.empty()) {
            return false;
        }
        if (at_ < text_.size() && text_[at_] == '$' && at_ + 1 == text_.size()) {
            ++at_;
        }
        // What is left here is a ')' without its group: sequence() stops at it and no atom() is
        // waiting to consume it.
        if (at_ != text_.size()) {
            problem = std::string("unexpected '") + text_[at_] + "'";
            return false;
        }
        if (out_ != nullptr) {
            out_->start_ = f.entry;
            out_->accept_ = f.exit;
        }
        return true;
    }

private:
    struct Fragment {
        int entry;
        int exit;                // an empty state, linked to what follows
        std::bitset<256> first;  // the characters that may begin a match of it
        bool nullable = true;    // whether it may match nothing
    };

    // Bounds the recursion, and so the stack that an expression can use. The top level counts as
    // one, which leaves 31 groups inside each other.
    static constexpr size_t kMaxDepth = 32;

    static bool is_repetition(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

    // Hands out an index, not a reference, because a later emplace_back may move the states. A new
    // state is an empty one until character() changes it.
    int state() {
        if (out_ == nullptr) {
            return 0;
        }
        out_->states_.emplace_back();
        out_->states_.back().split = true;
        return static_cast<int>(out_->states_.size() - 1);
    }
    // The first link of a state fills next and the second fills other. A state has room for two,
    // so a third call would overwrite the second.
    void link(int from, int to) {
        if (out_ == nullptr) {
            return;
        }
        Pattern::State& s = out_->states_[from];
        (s.next < 0 ? s.next : s.other) = to;
    }

    Fragment empty() {
        const int s = state();
        return {s, s, {}, true};
    }

    Fragment alternation(std::string& problem) {
        if (++depth_ > kMaxDepth) {
            problem = "groups nested too deep";
            return empty();
        }
        Fragment first = sequence(problem);
        while (problem.empty() && at_ < text_.size() && text_[at_] == '|') {
            if (depth_ == 1) {
                several_branches_ = true;  // the other branch may begin otherwise
                prefix_.clear();
                prefix_done_ = true;
            }
            ++at_;
            // More branches nest to the left: "a|b|c" becomes the choice between "a|b" and "c", so
            // that no entry needs more than two links.
            Fragment second = sequence(problem);
            const int entry = state();
            const int exit = state();
            link(entry, first.entry);
            link(entry, second.entry);
            link(first.exit, exit);
            link(second.exit, exit);
            first = {entry, exit, first.first | second.first, first.nullable || second.nullable};
        }
        --depth_;
        return first;
    }

    Fragment sequence(std::string& problem) {
        // Starting from an empty state lets an empty branch, as in "(a|)", be a valid fragment
        // that matches nothing.
        Fragment whole = empty();
        while (problem.empty() && at_ < text_.size() && text_[at_] != '|' && text_[at_] != ')' &&
               !(text_[at_] == '$' && at_ + 1 == text_.size())) {
            const size_t piece_at = at_;
            Fragment piece = repeated(problem);
            collect_prefix(piece_at, piece);
            link(whole.exit, piece.entry);
            whole.exit = piece.exit;
            // A piece can begin the match only while all before it may be empty: "a*bc" may begin
            // with 'a' or 'b', but not with 'c'.
            if (whole.nullable) {
                whole.first |= piece.first;
            }
            whole.nullable = whole.nullable && piece.nullable;
        }
        return whole;
    }

    // For "a*" alone, state 0 is the sequence's, 1 and 2 the character's, 3 and 4 the new entry
    // and exit. The links are 0 to 3, 3 to 1 or 4, 1 to 2 on an 'a', and 2 to 3 or 4.
    Fragment repeated(std::string& problem) {
        Fragment atom_fragment = atom(problem);
        while (problem.empty() && at_ < text_.size() && is_repetition(text_[at_])) {
            const char op = text_[at_++];
            if (op == '{') {
                problem = "counted repetition is not taken";
                return atom_fragment;
            }
            const int entry = state();
            const int exit = state();
            link(entry, atom_fragment.entry);
            if (op != '+') {
                link(entry, exit);  // zero times
            }
            link(atom_fragment.exit, op == '?' ? exit : entry);
            if (op != '?' && out_ != nullptr) {
                // After each time round: again, or on.
                const int again = atom_fragment.exit;
                // The link above has taken next, so the way out goes into other.
                out_->states_[again].other = exit;
            }
            atom_fragment = {entry, exit, atom_fragment.first, op != '+' || atom_fragment.nullable};
        }
        return atom_fragment;
    }

    Fragment character(const std::bitset<256>& accepts) {
        const int s = state();
        const int exit = state();
        if (out_ != nullptr) {
            out_->states_[s].split = false;
            out_->states_[s].accepts = accepts;
            out_->states_[s].next = exit;
        }
        return {s, exit, accepts, false};
    }

    // After each piece of the top level that began at `from`: while they are
    // single literal characters without a repetition they extend the prefix;
    // the pieces from the first other one on tell what may follow it.
    void collect_prefix(size_t from, const Fragment& piece) {
        // Pieces inside a group are skipped here; the group itself arrives as one piece once
        // depth_ is back at 1.
        if (depth_ != 1) {
            return;
        }
        const char c = text_[from];
        // The cursor shows whether a repetition followed: "\." ends two characters after its
        // start, "\.*" three. In "ab*c" the prefix is therefore "a", and 'b' or 'c' may come next.
        const bool escaped = c == '\\' && at_ == from + 2;
        const bool plain = at_ == from + 1 && c != '(' && c != '[' && c != '.';
        if (!prefix_done_ && (escaped || plain)) {
            // The last character read is the literal itself, with or without a backslash before
            // it.
            prefix_.push_back(text_[at_ - 1]);
            return;
        }
        prefix_done_ = true;
        if (rest_nullable_) {
            rest_first_ |= piece.first;
        }
        rest_nullable_ = rest_nullable_ && piece.nullable;
    }

    Fragment atom(std::string& problem) {
        if (at_ >= text_.size()) {
            problem = "unexpected end";
            return empty();
        }
        const char c = text_[at_++];
        std::bitset<256> accepts;
        switch (c) {
            case '(': {
                Fragment inner = alternation(problem);
                if (problem.empty() && (at_ >= text_.size() || text_[at_] != ')')) {
                    problem = "unclosed group";
                }
                // May step past the end after an unclosed group; the problem set above keeps the
                // cursor from being read again.
                ++at_;
                return inner;
            }
            case '[': bracket(accepts, problem); return character(accepts);
            case '.': accepts.set(); return character(accepts);
            case '\\':
                if (at_ >= text_.size()) {
                    problem = "a final backslash";
                    return empty();
                }
                accepts.set(static_cast<unsigned char>(text_[at_++]));
                return character(accepts);
            case ')':
            case '*':
            case '+':
            case '?':
            case '{':
            case '|': problem = std::string("unexpected '") + c + "'"; return empty();
            default: accepts.set(static_cast<unsigned char>(c)); return character(accepts);
        }
    }

    // A bracket expression after its '[': ranges, "^" for the complement and
    // the classes of [:name:].
    void bracket(std::bitset<256>& accepts, std::string& problem) {
        const bool negated = at_ < text_.size() && text_[at_] == '^';
        at_ += negated ? 1 : 0;
        bool first = true;
        // A ']' in first place, also after '^', is a member of the set and does not close it.
        while (at_ < text_.size() && (first || text_[at_] != ']')) {
            first = false;
            if (text_.substr(at_, 2) == "[:") {
                const size_t end = text_.find(":]", at_ + 2);
                if (end == std::string_view::npos || !add_class(text_.substr(at_ + 2, end - at_ - 2), accepts)) {
                    problem = "unknown character class";
                    return;
                }
                // In "[[:digit:]]" at_ is 1 and end is 8, so the name is the 5 characters from 3,
                // and reading goes on at 10, the closing ']'.
                at_ = end + 2;
                continue;
            }
            const auto low = static_cast<unsigned char>(text_[at_]);
            // A '-' just before the closing ']' makes no range and is taken as itself.
            if (at_ + 2 < text_.size() && text_[at_ + 1] == '-' && text_[at_ + 2] != ']') {
                const auto high = static_cast<unsigned char>(text_[at_ + 2]);
                // The counter is wider than a character: with high at 255, an unsigned char would
                // wrap to 0 and the loop would never end.
                for (unsigned v = low; v <= high; ++v) {
                    accepts.set(v);
                }
                at_ += 3;
            } else {
                accepts.set(low);
                ++at_;
            }
        }
        if (at_ >= text_.size()) {
            problem = "unclosed bracket expression";
            return;
        }
        ++at_;
        if (negated) {
            accepts.flip();
        }
    }

    // Adds to what the set already holds, so classes and ranges combine, as in "[[:digit:]A-F]". A
    // name not in the table gives false, which the caller reports as a problem.
    static bool add_class(std::string_view name, std::bitset<256>& accepts) {
        struct Class {
            const char* name;
            int (*test)(int);
        };
        static constexpr Class kClasses[] = {
            {"xdigit", [](int c) { return std::isxdigit(c); }}, {"digit", [](int c) { return std::isdigit(c); }},
            {"alpha", [](int c) { return std::isalpha(c); }},   {"alnum", [](int c) { return std::isalnum(c); }},
            {"upper", [](int c) { return std::isupper(c); }},   {"lower", [](int c) { return std::islower(c); }},
            {"space", [](int c) { return std::isspace(c); }},   {"punct", [](int c) { return std::ispunct(c); }},
        };
        for (const Class& k : kClasses) {
            if (name == k.name) {
                // The C locale's classes, whatever the process's locale.
                for (int v = 0; v < 128; ++v) {
                    if (k.test(v) != 0) {
                        accepts.set(static_cast<size_t>(v));
                    }
                }
                return true;
            }
        }
        return false;
    }

    std::string_view text_;
    Pattern* out_;
    size_t at_ = 0;
    size_t depth_ = 0;
    std::string prefix_;
    bool prefix_done_ = false;
    bool several_branches_ = false;  // at the top level
    std::bitset<256> rest_first_;    // what may begin the top level after the prefix
    bool rest_nullable_ = true;
};

std::optional<Pattern> Pattern::compile(std::string_view expression, std::string& problem) {
    Pattern p;
    PatternParser parser(expression, &p);
    problem.clear();
    if (!parser.parse(problem)) {
        return std::nullopt;
    }
    return p;
}

bool Pattern::check(std::string_view expression, std::string& problem, Start& start) {
    PatternParser parser(expression, nullptr);
    // The parser reads a non-empty problem as its own failure, so text left from an earlier call
    // would make it stop at once.
    problem.clear();
    if (!parser.parse(problem)) {
        return false;
    }
    // On failure `start` is left as the caller had it.
    start = parser.start();
    return true;
}

bool Pattern::Start::may_match(std::string_view text) const {
    // compare() cuts its range at the end of a shorter text, which then differs from the prefix
    // and is ruled out.
    if (text.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return next.test(text.size() == prefix.size() ? 0 : static_cast<unsigned char>(text[prefix.size()]));
}

bool Pattern::matches(std::string_view text) const {
    const size_t n = states_.size();
    std::vector<char> current(n, 0);
    std::vector<char> next(n, 0);
    std::vector<int> stack;
    // Adds a state and every state that its splits reach without a character.
    auto add = [&](std::vector<char>& set, int s) {
        stack.push_back(s);
        while (!stack.empty()) {
            const int top = stack.back();
            stack.pop_back();
            // Skips missing links (-1) and states already in the set. The latter ends the walk on
            // loops of empty states, such as those of "(a*)*", and bounds the work for each
            // character by the number of states.
            if (top < 0 || set[static_cast<size_t>(top)] != 0) {
                continue;
            }
            set[static_cast<size_t>(top)] = 1;
            const State& st = states_[static_cast<size_t>(top)];
            if (st.split) {
                stack.push_back(st.next);
                stack.push_back(st.other);
            }
        }
    };
    // For an empty text this closure alone decides: it matches if the accept state is reached
    // without a character.
    add(current, start_);
    for (const char ch : text) {
        // The swap below leaves the previous set in `next`, so it is emptied before each
        // character.
        std::fill(next.begin(), next.end(), 0);
        const auto c = static_cast<unsigned char>(ch);
        for (size_t s = 0; s < n; ++s) {
            if (current[s] != 0 && !states_[s].split && states_[s].accepts.test(c)) {
                add(next, states_[s].next);
            }
        }
        current.swap(next);
    }
    return current[static_cast<size_t>(accept_)] != 0;
}

}  // namespace orzu
