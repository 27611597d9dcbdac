#include "primitives/format_float.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace {

struct FormatCase {
    double value;
    int digits;
    char mode;
    int width;
    bool padRight;
    const char* expected;
};

// Expected texts worked out with C printf conversions (%.Ne / %.Ng for the
// rounding step, then %f / %e / %g).
TEST(FormatFloat, Table)
{
    const double inf = std::numeric_limits<double>::infinity();
    const FormatCase cases[] = {
        {12.345, 3, 'f', 0, false, "12.300000"},      // rounded first, then six decimals
        {12.345, 3, 'e', 0, false, "1.230000e+01"},
        {12.345, 0, 'f', 0, false, "12.345000"},      // no rounding
        {9.996, 3, 'f', 0, false, "10.000000"},       // rounding carries into a new digit
        {-0.0012345, 2, 'e', 0, false, "-1.200000e-03"},
        {0.000123456, 2, 'g', 0, false, "0.00012"},
        {3.14159265, 4, 'x', 0, false, "3.142"},      // any other mode is the general form
        {1234567.0, 0, 'g', 0, false, "1.23457e+06"},
        {0.5, 0, 'g', 8, false, "     0.5"},
        {0.5, 0, 'g', 8, true, "0.5     "},
        {0.5, 0, 'g', 3, false, "0.5"},               // exactly the width: no padding
        {123.456, 0, 'f', 3, false, "123.456000"},    // longer than width: never cut
        {123.456, 0, 'f', -4, true, "123.456000"},
        {-inf, 3, 'g', 6, false, "  -inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xcore::formatFloat(c.value, c.digits, c.mode, c.width, c.padRight), c.expected)
            << c.value << " digits=" << c.digits << " mode=" << c.mode << " width=" << c.width;
    }
}

// Files that programs read back: the shortest text that gives the same double,
// with the "%g" switch to exponent form, and the spellings Python and numpy read.
TEST(FormatRoundTrip, ShortestTextReadsBackExactly)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0.5, "0.5"},
        {1234567.0, "1234567"},
        {1e-05, "1e-05"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {10000.001, "10000.001"},  // a millisecond step of a long run stays apart
        {-2.5e20, "-2.5e+20"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases) {
        const std::string text = xcore::formatRoundTrip(c.value);
        EXPECT_EQ(text, c.expected);
        if (c.value == c.value) {
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
        }
    }
}

} // namespace

// The fewest digits, between the two counts, at which the value reads apart
// from every other number given; texts worked out by hand with %.Ng.
TEST(FormatFloatApart, GrowsUntilTheValueReadsApart)
{
    struct Case {
        double value;
        std::initializer_list<double> others;
        int minDigits, maxDigits;
        const char* expected;
    };
    const Case cases[] = {
        {1.23456789, {1.23231789, 1.23681789}, 3, 17, "1.235"},  // plus and minus 0.00225
        {1.23456789, {1.1, 1.4}, 3, 17, "1.23"},                  // apart at the fewest already
        {2.0000000012345, {2.0000000011345, 2.0000000013345}, 3, 17, "2.0000000012"},  // past six digits
        {1.4421, {1.4423}, 4, 6, "1.4421"},
        {1.5, {1.5}, 4, 6, "1.5"},                                // an equal one is no reason to grow
        {1.00000001, {1.00000002}, 4, 6, "1"},                    // stops at the most it may take
    };
    for (const Case& c : cases)
        EXPECT_EQ(xcore::formatFloatApart(c.value, c.others, c.minDigits, c.maxDigits), c.expected) << c.value;
}
