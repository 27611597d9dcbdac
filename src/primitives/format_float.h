#pragma once

#include <initializer_list>
#include <string>

namespace xcore {

// Text of a double for column reports.
// significantDigits > 0 first rounds the value to that many significant digits.
// mode 'f' fixed (6 decimals), 'e' exponent form (6 decimals), anything else
// general form (6 significant digits).
// width > 0 pads a shorter text with blanks (after it when padRight, else
// before it); a longer text is never cut.
std::string formatFloat(double value, int significantDigits, char mode, int width, bool padRight);

// `value` in the general form with the fewest significant digits, from
// `minDigits` up to `maxDigits` (17 at most), at which it reads apart from each
// of `others` (one equal to it aside): a bound beside the fitted value, a value
// beside itself plus and minus half its error. Up to 6 digits as formatFloat
// writes them.
std::string formatFloatApart(double value, std::initializer_list<double> others, int minDigits, int maxDigits);

// The shortest text that reads back as the same double, for files that programs
// read: exponent form below 1e-4 and from 1e16 ("0.5", "1e-05"), "NaN", "inf" and
// "-inf". Readers of C, Python and numpy all take these.
std::string formatRoundTrip(double value);

} // namespace xcore
