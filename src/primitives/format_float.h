#pragma once

#include <string>

namespace xcore {

// Text of a double for column reports.
// significantDigits > 0 first rounds the value to that many significant digits.
// mode 'f' fixed (6 decimals), 'e' exponent form (6 decimals), anything else
// general form (6 significant digits).
// width > 0 pads a shorter text with blanks (after it when padRight, else
// before it); a longer text is never cut.
std::string formatFloat(double value, int significantDigits, char mode, int width, bool padRight);

// The shortest text that reads back as the same double, for files that programs
// read: exponent form below 1e-4 and from 1e16 ("0.5", "1e-05"), "NaN", "inf" and
// "-inf". Readers of C, Python and numpy all take these.
std::string formatRoundTrip(double value);

} // namespace xcore
