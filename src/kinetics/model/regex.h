#pragma once
// Whole-text regular expressions for the kinetic core, on PCRE2.
//
// Matching follows the ECMAScript rules the core's patterns are written for:
// "." matches no line break (neither LF nor CR), "$" matches only at the very
// end, and a match must cover the entire subject. PCRE2 keeps its backtracking
// state on the heap, so long subjects (100 KB of reaction text and more) cannot
// overflow the stack as a recursive matcher would.
//
// A Regex is immutable after construction and may be shared between threads;
// hold patterns in function-local statics so that they compile once.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kinetics {

// Captures of one successful match: group 0 is the whole text, groups 1..n the
// parenthesised subpatterns. A group that took no part in the match is unset.
class RegexMatch {
public:
    std::size_t size() const { return groups_.size(); }
    bool matched(std::size_t group) const { return group < groups_.size() && groups_[group].has_value(); }
    // The captured bytes (a view into the matched subject); empty when unset.
    std::string_view operator[](std::size_t group) const {
        return matched(group) ? *groups_[group] : std::string_view{};
    }

private:
    friend class Regex;
    std::vector<std::optional<std::string_view>> groups_;
};

class Regex {
public:
    // Throws std::invalid_argument with PCRE2's message when the pattern is invalid.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex&& other) noexcept;
    Regex& operator=(Regex&& other) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // True when the pattern matches the whole of text. Running into PCRE2's
    // match or heap limit counts as no match.
    bool fullMatch(std::string_view text) const;
    // As above; on success fills match with views into text.
    bool fullMatch(std::string_view text, RegexMatch& match) const;

    std::size_t groupCount() const { return groupCount_; }

private:
    void* code_ = nullptr;  // pcre2_code_8*
    std::size_t groupCount_ = 0;
};

}  // namespace kinetics
