// The regular expressions of a catalogue's processor map: the part of POSIX
// extended syntax that the maps use (literals, ".", bracket expressions
// with ranges and classes such as [[:xdigit:]], groups with "|", and the
// "*", "+" and "?" repetitions), matched against a whole text. Compiled to
// a small automaton and run in time linear in the text, so that a hostile
// map cannot make matching slow; compiling costs microseconds, where the C++
// library's regular expressions cost tens.
#ifndef ORZU_COMMON_PATTERN_H
#define ORZU_COMMON_PATTERN_H

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orzu {

class Pattern {
public:
    // Empty, with the reason in `problem`, for what the syntax above does not
    // cover.
    static std::optional<Pattern> compile(std::string_view expression, std::string& problem);

    // How every match of an expression begins: a cheap test that rules out
    // most texts before an automaton is built or run.
    struct Start {
        std::string prefix;     // the literal text that every match begins with
        std::bitset<256> next;  // the characters that may follow it; 0: the end of the text
        // False where no match can begin as `text` does.
        bool may_match(std::string_view text) const;
    };

    // Whether compile() takes the expression, without building its
    // automaton: the same problems, and how its matches begin.
    static bool check(std::string_view expression, std::string& problem, Start& start);

    // Whether the whole of `text` matches.
    bool matches(std::string_view text) const;

private:
    struct State {
        std::bitset<256> accepts;  // the characters of a character state
        int next = -1;             // the following state; -1: none
        int other = -1;            // a split's second branch
        bool split = false;        // no character: goes on to next and other
    };
    std::vector<State> states_;
    int start_ = -1;
    int accept_ = -1;  // the state reached at a match

    friend class PatternParser;
};

}  // namespace orzu

#endif  // ORZU_COMMON_PATTERN_H
