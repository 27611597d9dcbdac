/*
 * Passes a single "C" locale object, created on first use and kept for the life of the process, to
 * the _l conversions, so a decimal-comma locale cannot change how 1.5 is read.
 */
#include "primitives/c_number.h"

#include <locale.h>
#include <stdlib.h>

namespace xcore {

namespace {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

double strtodC(const char* text, char** end) { return strtod_l(text, end, cLocale()); }

unsigned long strtoulC(const char* text, char** end, int base) { return strtoul_l(text, end, base, cLocale()); }

}  // namespace xcore
