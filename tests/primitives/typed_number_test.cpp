/*
 * Checks how text typed into a cell becomes either a number or a refusal message, with one table
 * of cases per kind of range. Rows go through expectCases, which hands the text and the table's
 * range to readTypedNumber and compares the verdict first, then the value or the refusal. Refusals
 * are compared word for word, so a changed wording or number format (1e-06 for a limit of 1e-6)
 * fails here. Rows share no state, so their order does not matter.
 */
#include "primitives/typed_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using xcore::NumberRange;
using xcore::readTypedNumber;

// One row of a table. Only one of the last two fields is looked at, chosen by ok, so the other is
// just a filler: 0 for a refused text, "" for a taken one.
struct TypedCase {
    const char* text;
    bool ok;
    double value;         // when taken
    const char* refusal;  // when refused
};

// Runs the rows against one range. The checks are EXPECTs, so a failing row does not hide the rows
// after it.
void expectCases(const NumberRange& range, std::initializer_list<TypedCase> cases)
{
    for (const TypedCase& c : cases) {
        // The rows share the same check lines below, so without this trace a failure would not
        // tell which text caused it. The quotes make blanks at the ends visible.
        SCOPED_TRACE(std::string("typed '") + c.text + "'");
        const xcore::TypedNumber r = readTypedNumber(c.text, range);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            // Exact comparison, with no tolerance: the parsed double must equal the literal in the
            // row. It cannot tell -0.0 from 0.0, since the two compare equal.
            EXPECT_EQ(r.value, c.value);
            EXPECT_EQ(r.refusal, "");
        } else {
            EXPECT_EQ(r.refusal, c.refusal);
        }
    }
}

// What no cell takes, whatever its range: text that is not one whole decimal
// number, and numbers no double holds.
TEST(TypedNumber, OnlyOneWholeDecimalNumberIsANumber)
{
    // The default range runs from -1e15 to 1e15, ends included, as the last rows show. Text that
    // overflows a double, such as "1e999", is refused by the limit on its side and not as "not a
    // number", while the words "inf" and "nan" are no numbers at all.
    expectCases(NumberRange{}, {
                                   {"2.5", true, 2.5, ""},
                                   {"  -1e-3\t", true, -1e-3, ""},
                                   {"+.5", true, 0.5, ""},
                                   {"7.", true, 7.0, ""},
                                   {"3E2", true, 300.0, ""},
                                   {"1e-999", true, 0.0, ""},  // underflow reads as the zero it nearly is
                                   {"1.5\r", true, 1.5, ""},   // a line end written on another system
                                   {"", false, 0, "number needed"},
                                   {" \t ", false, 0, "number needed"},
                                   {"abc", false, 0, "not a number"},
                                   {"7abc", false, 0, "not a number"},
                                   {"7 8", false, 0, "not a number"},
                                   {"1,5", false, 0, "not a number"},
                                   {"nan", false, 0, "not a number"},
                                   {"-nan", false, 0, "not a number"},
                                   {"inf", false, 0, "not a number"},
                                   {"-infinity", false, 0, "not a number"},
                                   {"0x1p3", false, 0, "not a number"},
                                   {"0x10", false, 0, "not a number"},
                                   {".", false, 0, "not a number"},
                                   {"-", false, 0, "not a number"},
                                   {"1e", false, 0, "not a number"},
                                   {"1e+", false, 0, "not a number"},
                                   {"e5", false, 0, "not a number"},
                                   {"--1", false, 0, "not a number"},
                                   {"1e999", false, 0, "at most 1e+15"},
                                   {"-1e999", false, 0, "at least -1e+15"},
                                   {"1e300", false, 0, "at most 1e+15"},
                                   {"1e15", true, 1e15, ""},
                               });
}

// The ranges of the kinds of value the cells hold.
TEST(TypedNumber, ARateConstantLiesBetweenZeroAndItsCeiling)
{
    // The low end is compared without tolerance: "-1e-300" is refused although it is nearly 0.
    // "-0" is taken because -0.0 is not less than 0.0.
    expectCases(NumberRange{0.0, 1e15}, {
                                            {"0", true, 0.0, ""},
                                            {"3.99", true, 3.99, ""},
                                            {"-5", false, 0, "at least 0"},
                                            {"-1e-300", false, 0, "at least 0"},
                                            {"-0", true, 0.0, ""},
                                            {"1.0000001e15", false, 0, "at most 1e+15"},
                                            {"1e300", false, 0, "at most 1e+15"},
                                        });
    // The zero typed as "-0" is stored as the 0 the cell shows.
    EXPECT_FALSE(std::signbit(readTypedNumber("-0", NumberRange{0.0, 1e15}).value));
}

// The third value of the range makes its low end exclusive, so 0 itself is refused and the message
// changes from "at least 0" to "above 0". "-0" equals 0 and is refused with it.
TEST(TypedNumber, ATemperatureLiesAboveZeroKelvin)
{
    expectCases(NumberRange{0.0, 1e15, true}, {
                                                  {"298.15", true, 298.15, ""},
                                                  {"1e-3", true, 1e-3, ""},
                                                  {"0", false, 0, "above 0"},
                                                  {"-0", false, 0, "above 0"},
                                                  {"-273", false, 0, "above 0"},
                                              });
}

// A fraction that must stay off both its ends (a Varidome threshold).
TEST(TypedNumber, AnOpenRangeRefusesBothEnds)
{
    // The flags are set by name here because highExclusive is not the fourth member: the count
    // range below sets the fourth by position and gets the whole-number rule. An exclusive end
    // gives the same message for the end itself and for values past it, so "1" and "2" both read
    // "below 1".
    expectCases(NumberRange{.low = 0.0, .high = 1.0, .lowExclusive = true, .highExclusive = true},
                {
                    {"0.5", true, 0.5, ""},
                    {"0.999", true, 0.999, ""},
                    {"1", false, 0, "below 1"},
                    {"1.0001", false, 0, "below 1"},
                    {"2", false, 0, "below 1"},
                    {"0", false, 0, "above 0"},
                    {"one", false, 0, "not a number"},
                });
}

// These ranges have inclusive ends: a dilution of exactly 1 or 1e-6 is taken. Each block has its
// own trace, which is printed together with the row's text.
TEST(TypedNumber, DilutionsTimesAndCountsKeepTheirEnds)
{
    {
        SCOPED_TRACE("dilution");
        expectCases(NumberRange{1e-6, 1.0}, {
                                                {"0.5", true, 0.5, ""},
                                                {"1", true, 1.0, ""},
                                                {"1e-6", true, 1e-6, ""},
                                                {"0", false, 0, "at least 1e-06"},
                                                {"1.5", false, 0, "at most 1"},
                                            });
    }
    {
        SCOPED_TRACE("time");
        expectCases(NumberRange{1e-9, 1e15}, {
                                                 {"10", true, 10.0, ""},
                                                 {"0", false, 0, "at least 1e-09"},
                                             });
    }
    {
        // The whole-number rule looks at the value, not the spelling: "1e2" is 100 and is taken,
        // 2.5 lies inside the range but is refused. "0" is whole, so it is the limit that refuses
        // it.
        SCOPED_TRACE("count");
        expectCases(NumberRange{1.0, 10000.0, false, true}, {
                                                                {"12", true, 12.0, ""},
                                                                {"1e2", true, 100.0, ""},
                                                                {"2.5", false, 0, "whole number"},
                                                                {"0", false, 0, "at least 1"},
                                                                {"20000", false, 0, "at most 10000"},
                                                            });
    }
    {
        // -5 is taken here but refused for a rate constant: the sign is a matter of the range, not
        // of the parser.
        SCOPED_TRACE("signed coefficient");
        expectCases(NumberRange{}, {
                                       {"-5", true, -5.0, ""},
                                       {"-1e16", false, 0, "at least -1e+15"},
                                   });
    }
}

}  // namespace
