#include "pattern.h"

#include <cctype>
#include <cstring>

namespace orzu {

// Recursive descent over the expression, building the automaton as it goes
// (Thompson's construction): each piece is a fragment with one entry state
// and one exit state, joined by states without a character.
class PatternParser {
public:
    PatternParser(std::string_view text, Pattern& out) : text_(text), out_(out) {}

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
        if (at_ != text_.size()) {
            problem = std::string("unexpected '") + text_[at_] + "'";
            return false;
        }
        out_.start_ = f.entry;
        out_.accept_ = f.exit;
        return true;
    }

private:
    struct Fragment {
        int entry;
        int exit;  // an empty state, linked to what follows
    };

    static constexpr size_t kMaxDepth = 32;

    int state() {
        out_.states_.emplace_back();
        out_.states_.back().split = true;
        return static_cast<int>(out_.states_.size() - 1);
    }
    void link(int from, int to) {
        Pattern::State& s = out_.states_[from];
        (s.next < 0 ? s.next : s.other) = to;
    }

    Fragment empty() {
        const int s = state();
        return {s, s};
    }

    Fragment alternation(std::string& problem) {
        if (++depth_ > kMaxDepth) {
            problem = "groups nested too deep";
            return empty();
        }
        Fragment first = sequence(problem);
        while (problem.empty() && at_ < text_.size() && text_[at_] == '|') {
            ++at_;
            Fragment second = sequence(problem);
            const int entry = state();
            const int exit = state();
            link(entry, first.entry);
            link(entry, second.entry);
            link(first.exit, exit);
            link(second.exit, exit);
            first = {entry, exit};
        }
        --depth_;
        return first;
    }

    Fragment sequence(std::string& problem) {
        Fragment whole = empty();
        while (problem.empty() && at_ < text_.size() && text_[at_] != '|' && text_[at_] != ')' &&
               !(text_[at_] == '$' && at_ + 1 == text_.size())) {
            Fragment piece = repeated(problem);
            link(whole.exit, piece.entry);
            whole.exit = piece.exit;
        }
        return whole;
    }

    Fragment repeated(std::string& problem) {
        Fragment atom_fragment = atom(problem);
        while (problem.empty() && at_ < text_.size() && std::strchr("*+?{", text_[at_]) != nullptr) {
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
            if (op != '?') {
                // After each time round: again, or on.
                const int again = atom_fragment.exit;
                out_.states_[again].other = exit;
            }
            atom_fragment = {entry, exit};
        }
        return atom_fragment;
    }

    Fragment character(const std::bitset<256>& accepts) {
        const int s = state();
        out_.states_[s].split = false;
        out_.states_[s].accepts = accepts;
        const int exit = state();
        out_.states_[s].next = exit;
        return {s, exit};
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
        while (at_ < text_.size() && (first || text_[at_] != ']')) {
            first = false;
            if (text_.substr(at_, 2) == "[:") {
                const size_t end = text_.find(":]", at_ + 2);
                if (end == std::string_view::npos || !add_class(text_.substr(at_ + 2, end - at_ - 2), accepts)) {
                    problem = "unknown character class";
                    return;
                }
                at_ = end + 2;
                continue;
            }
            const auto low = static_cast<unsigned char>(text_[at_]);
            if (at_ + 2 < text_.size() && text_[at_ + 1] == '-' && text_[at_ + 2] != ']') {
                const auto high = static_cast<unsigned char>(text_[at_ + 2]);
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
    Pattern& out_;
    size_t at_ = 0;
    size_t depth_ = 0;
};

std::optional<Pattern> Pattern::compile(std::string_view expression, std::string& problem) {
    Pattern p;
    PatternParser parser(expression, p);
    problem.clear();
    if (!parser.parse(problem)) {
        return std::nullopt;
    }
    return p;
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
    add(current, start_);
    for (const char ch : text) {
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
