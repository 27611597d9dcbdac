/*
 * Turns typed text into a double or a short reason for refusing it. readTypedNumber trims blanks,
 * has isDecimalNumber check the grammar, converts with strtodC and lets rangeRefusal judge the
 * value. The grammar check comes first, so "12abc" and "inf" are refused before any conversion.
 */
#include "primitives/typed_number.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "primitives/c_number.h"

namespace xcore {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the length of the digit run starting at `at`, which is 0 when `at` is the end of the
// text.
std::size_t digitsFrom(std::string_view s, std::size_t at)
{
    std::size_t end = at;
    while (end < s.size() && isDigit(s[end])) ++end;
    return end - at;
}

// [+-] (digits [. digits] | . digits) [(e|E) [+-] digits], and nothing else.
bool isDecimalNumber(std::string_view s)
{
    std::size_t at = 0;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    const std::size_t whole = digitsFrom(s, at);
    at += whole;
    std::size_t fraction = 0;
    if (at < s.size() && s[at] == '.') {
        fraction = digitsFrom(s, at + 1);
        at += 1 + fraction;
    }
    // One side of the point must have a digit: "5." and ".5" pass, "." and "+" do not.
    if (whole == 0 && fraction == 0) return false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        std::size_t exp = at + 1;
        if (exp < s.size() && (s[exp] == '+' || s[exp] == '-')) ++exp;
        const std::size_t digits = digitsFrom(s, exp);
        // An exponent mark without digits, as in "1e" or "1e+", refuses the whole text.
        if (digits == 0) return false;
        at = exp + digits;
    }
    return at == s.size();
}

}  // namespace

std::string rangeRefusal(double value, const NumberRange& range)
{
    // Tested first because NaN compares false and would pass both inclusive range tests below.
    if (std::isnan(value)) return "not a number";
    // The reason states the condition to meet: with an exclusive low end of 0, the value 0 gives
    // "above 0".
    if (range.lowExclusive ? !(value > range.low) : value < range.low)
        return fmt::format("{} {:g}", range.lowExclusive ? "above" : "at least", range.low);
    if (range.highExclusive ? !(value < range.high) : value > range.high)
        return fmt::format("{} {:g}", range.highExclusive ? "below" : "at most", range.high);
    if (range.whole && value != std::trunc(value)) return "whole number";
    return {};
}

TypedNumber readTypedNumber(std::string_view text, const NumberRange& range)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    const std::string_view number = text.substr(first, last - first);
    TypedNumber out;
    if (number.empty()) {
        out.refusal = "number needed";
        return out;
    }
    if (!isDecimalNumber(number)) {
        out.refusal = "not a number";
        return out;
    }
    // Beyond a double the reading is infinite, which the range refuses.
    const std::string copy(number);
    // "-0" is the zero a cell shows as 0.
    out.value = strtodC(copy.c_str()) + 0.0;
    // A value refused by the range stays in `out`, so callers must go by `ok`.
    out.refusal = rangeRefusal(out.value, range);
    out.ok = out.refusal.empty();
    return out;
}

}  // namespace xcore
