#pragma once
// The one reading of a number a person typed into a value cell, or wrote
// into a file read as strictly: the whole text is one decimal number (white
// space around it aside), finite and inside the cell's range, or it is
// refused with a reason short enough to show in the cell itself.

#include <string>
#include <string_view>

namespace xcore {

// The largest magnitude a value cell takes when its range names no end: no
// model quantity reaches it, and beyond it a simulation loses its digits.
inline constexpr double kTypedNumberReach = 1e15;

struct NumberRange {
    double low = -kTypedNumberReach;
    double high = kTypedNumberReach;
    // A low end the value must lie above (a temperature in kelvin above 0).
    bool lowExclusive = false;
    // Counts and steps: no fraction.
    bool whole = false;
    // A high end the value must lie below (a fraction that reaches 1 means nothing).
    bool highExclusive = false;
};

struct TypedNumber {
    bool ok = false;
    double value = 0.0;
    // Why the text was refused; empty when it was taken.
    std::string refusal;
};

// Decimal digits with an optional sign, point and exponent ("2.5", "-1e-3",
// ".5"); no hexadecimal, no "inf" or "nan", nothing after the number.
TypedNumber readTypedNumber(std::string_view text, const NumberRange& range = {});

// Why `value` lies outside the range, or empty: the refusals a range gives
// to a number already read (a member of a list, an end of a titration).
std::string rangeRefusal(double value, const NumberRange& range);

}  // namespace xcore
