#pragma once
// Text-to-number reading of the C locale, whatever locale the process runs
// in: what both typed tables use to read numbers stored as text.

namespace xcore {

// strtod as in the C locale: leading white space, sign, decimal or
// hexadecimal digits, inf and nan words; `end` (when given) receives the
// first character not read.
double strtodC(const char* text, char** end = nullptr);

// strtoul as in the C locale (base 0: decimal, octal after 0, hex after 0x).
unsigned long strtoulC(const char* text, char** end = nullptr, int base = 0);

}  // namespace xcore
