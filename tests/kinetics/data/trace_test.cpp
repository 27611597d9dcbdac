/*
 * Checks a trace, a table of values kept column after column with one time per column, along with
 * its optional derivatives, sigma values, row coordinates and named properties. The first tests
 * cover element access, range copies, row extraction, bounds and the choice of a sigma for
 * scaling, including arrays shorter than the table. The TraceRecord tests cover the binary form:
 * fixtureTrace() and recordFixture() describe the same content once as an object and once as
 * bytes, and saving and loading are compared against the two. Damaged, truncated and differently
 * versioned records are read as well.
 */
#include "kinetics/data/trace.h"

#include <cfloat>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kinetics/fixtures/byte_fixture.h"

namespace {

using kinetics::normalizeType;
using kinetics::Trace;
using testing_bytes::Bytes;

// 3 rows, columns at the given times; value of (column j, row i) = 10 j + i.
Trace makeTimedTrace(std::initializer_list<double> times)
{
    // Times {0, 1} give the data {0, 1, 2, 10, 11, 12}. The tens show the column and the units
    // show the row, so a wrong index is visible in the value read.
    Trace t(3);
    std::size_t j = 0;
    for (double time : times) {
        const double base = 10.0 * static_cast<double>(j++);
        t.addColumn(time, {base, base + 1, base + 2});
    }
    return t;
}

// Compares the message only. Any std::exception is accepted, so the exception type needs its own
// EXPECT_THROW where it matters.
template <class F>
void expectThrowText(F&& call, const char* text)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

TEST(Trace, IndexErrorsThrowFixedTexts)
{
    Trace t = makeTimedTrace({0.0, 1.0});
    EXPECT_THROW(t.getData(0, 3), std::out_of_range);
    // Arguments are column, then row. With 2 columns and 3 rows, row 3 and column 2 are the first
    // invalid ones.
    expectThrowText([&] { t.getData(0, 3); }, "Index out of range");
    expectThrowText([&] { t.getData(2, 0); }, "Index out of range");
    expectThrowText([&] { t.getDerivative(0, 3); }, "Index out of range");
    expectThrowText([&] { t.setData(2, 0, 1.0); }, "Index out of range");
    EXPECT_THROW(t.getTime(5), std::out_of_range);
    // getTime takes just a column and reports it with a different text from the element accessors.
    expectThrowText([&] { t.getTime(2); }, "Column index out of range");
    EXPECT_EQ(t.getData(1, 2), 12.0);
    EXPECT_EQ(t.getTime(1), 1.0);
    EXPECT_EQ(t.getDerivative(1, 2), 0.0);  // no derivatives
}

TEST(Trace, ReadColumnGivesTheElementReadsAndTheirErrors)
{
    // Derivatives stored for the first column only: the second reads them as 0, as getDerivative does.
    Trace t(3);
    t.addColumn(0.0, {1, 2, 3}, {4, 5, 6});
    t.addColumn(1.0, {7, 8, 9});
    // Runs through each start and length that fits in three rows, a length of 0 included, for a
    // column with derivatives and for one without.
    for (std::size_t column = 0; column < 2; ++column)
        for (std::size_t first = 0; first < 3; ++first)
            for (std::size_t count = 0; first + count <= 3; ++count) {
                // Neither the stored values nor the derivatives contain -1, so a slot that still
                // holds it was not written.
                double values[3] = {-1, -1, -1}, derivatives[3] = {-1, -1, -1};
                t.readColumn(column, first, count, values, derivatives);
                for (std::size_t r = 0; r < 3; ++r) {
                    // Output slot r receives row first + r, and slots from count onwards must stay
                    // untouched. For first 1 and count 2, slots 0 and 1 get rows 1 and 2, and slot
                    // 2 keeps -1.
                    const bool read = r < count;
                    EXPECT_EQ(values[r], read ? t.getData(column, first + r) : -1.0) << column << first << count;
                    EXPECT_EQ(derivatives[r], read ? t.getDerivative(column, first + r) : -1.0);
                }
            }
    double value = 0.0;
    // The derivative output may be null when only the values are wanted.
    t.readColumn(1, 2, 1, &value, nullptr);
    EXPECT_EQ(value, 9.0);
    // The three limits in turn: a column past the end, a start past the last row, and a valid
    // start whose length runs over, since 1 + 3 is more than 3.
    expectThrowText([&] { t.readColumn(2, 0, 1, &value, nullptr); }, "Index out of range");
    expectThrowText([&] { t.readColumn(0, 3, 1, &value, nullptr); }, "Index out of range");
    expectThrowText([&] { t.readColumn(0, 1, 3, &value, nullptr); }, "Index out of range");
    // A huge count must not wrap around the bound.
    expectThrowText([&] { t.readColumn(0, 1, SIZE_MAX, &value, nullptr); }, "Index out of range");
}

TEST(Trace, AddColumnChecksSizesAndChangesNothingOnError)
{
    Trace t = makeTimedTrace({0.0});
    EXPECT_THROW(t.addColumn(1.0, {1, 2}), std::invalid_argument);
    expectThrowText([&] { t.addColumn(1.0, {1, 2}); }, "Column data size does not match row count");
    // Both arrays are too short here, and the data message wins because the values are checked
    // before the derivatives.
    expectThrowText([&] { t.addColumn(1.0, {1, 2}, {1, 2}); }, "Column data size does not match row count");
    expectThrowText([&] { t.addColumn(1.0, {1, 2, 3}, {1, 2}); }, "Column derivs size does not match row count");
    // All failed calls together must leave no column, value or derivative behind, so the sizes
    // have to be checked before anything is appended.
    EXPECT_EQ(t.columnCount(), 1u);
    EXPECT_EQ(t.data().size(), 3u);
    EXPECT_FALSE(t.hasDerivatives());

    Trace d(3);
    d.addColumn(0.0, {1, 2, 3}, {4, 5, 6});
    // Adding a column without derivatives after one with them leaves the derivative array short,
    // and the missing part reads as 0.
    d.addColumn(1.0, {7, 8, 9});
    EXPECT_EQ(d.getDerivative(0, 1), 5.0);
    EXPECT_EQ(d.getDerivative(1, 1), 0.0);  // beyond the stored derivatives
    EXPECT_EQ(d.getData(1, 1), 8.0);
    EXPECT_EQ(d.getLastTime(), 1.0);
}

TEST(Trace, ShortArraysReadAsZeroAndSetDataGrowsThem)
{
    Trace t = makeTimedTrace({0.0, 1.0});
    // Only the values are emptied. The times remain, so the trace still has 3 rows and 2 columns,
    // and reading a valid position gives 0 instead of an error.
    t.data().clear();
    EXPECT_EQ(t.getData(1, 2), 0.0);
    // Writing fills the array up to the full 3 x 2 = 6 values with zeros, then sets index 1 * 3 +
    // 1 = 4.
    t.setData(1, 1, 5.0);
    EXPECT_EQ(t.data(), (std::vector<double>{0, 0, 0, 0, 5, 0}));
}

TEST(Trace, ShapeAndViews)
{
    Trace empty;
    EXPECT_EQ(empty.getLastTime(), 0.0);
    // The second argument only reserves room for 3 x 4 = 12 values. The trace still starts without
    // columns.
    Trace t(3, 4);
    EXPECT_EQ(t.rowCount(), 3u);
    EXPECT_EQ(t.columnCount(), 0u);
    EXPECT_GE(t.data().capacity(), 12u);
    t = makeTimedTrace({0.0, 1.0});
    auto view = t.dataView();
    EXPECT_EQ(view.rows(), 3u);
    EXPECT_EQ(view.cols(), 2u);
    // The view is indexed by row and then column, the reverse of getData, so this is getData(1,
    // 2). The view refers to the trace's own values, so the write shows up there.
    view(2, 1) = -1.0;
    EXPECT_EQ(t.getData(1, 2), -1.0);
    const Trace& ct = t;
    xcore::ConstMatrixView cview = ct.dataView();
    EXPECT_EQ(cview(1, 0), 1.0);
}

TEST(Trace, ClearKeepsRowsAndProperties)
{
    Trace t = makeTimedTrace({0.0, 1.0});
    t.sigma() = t.data();
    t.rowCoordinates() = {1, 2, 3};
    t.properties().stringProperties["name"] = "n";
    t.clear();
    EXPECT_EQ(t.rowCount(), 3u);
    EXPECT_EQ(t.columnCount(), 0u);
    EXPECT_TRUE(t.data().empty());
    EXPECT_FALSE(t.hasSigma());
    // The row coordinates are dropped although the row count stays, so they must be set again when
    // the trace is refilled.
    EXPECT_FALSE(t.hasRowCoordinates());
    EXPECT_EQ(t.properties().stringProperties.at("name"), "n");
}

TEST(Trace, ExtractRow)
{
    Trace t = makeTimedTrace({0.0, 1.0, 2.0});
    t.sigma() = {0.1, 0.2, 0.3, 1.1, 1.2, 1.3};  // short: the last column has none
    t.derivatives() = std::vector<double>(9, 4.0);
    t.rowCoordinates() = {400, 500, 600};
    // An old value under this key must be replaced by the coordinate of the extracted row.
    t.properties().doubleProperties["rowCoordinate"] = -1.0;
    t.properties().stringProperties["name"] = "spectrum";
    t.properties().scaleData = 2.0;
    // Run so that the source has been fitted. The extracted row must still come out without
    // coefficients.
    t.polyFit();

    const Trace row = t.extractRow(1);
    EXPECT_EQ(row.rowCount(), 1u);
    EXPECT_EQ(row.time(), t.time());
    // Row 1 sits at indexes 1, 4 and 7 of the values. Sigma has only six entries, so index 7 is
    // missing there and becomes 0.
    EXPECT_EQ(row.data(), (std::vector<double>{1, 11, 21}));
    EXPECT_EQ(row.sigma(), (std::vector<double>{0.2, 1.2, 0.0}));
    EXPECT_EQ(row.derivatives(), (std::vector<double>{4, 4, 4}));
    EXPECT_EQ(row.properties().doubleProperties.at("rowCoordinate"), 500.0);
    EXPECT_EQ(row.properties().stringProperties.at("name"), "spectrum");
    EXPECT_EQ(row.properties().scaleData, 2.0);
    // A single row keeps its coordinate as the "rowCoordinate" property and not as an array.
    EXPECT_FALSE(row.hasRowCoordinates());
    EXPECT_FALSE(row.hasPolyCoeffs());

    // A row past the end gives an empty trace and no exception, and the properties are not copied
    // either.
    const Trace none = t.extractRow(3);
    EXPECT_EQ(none.rowCount(), 0u);
    EXPECT_EQ(none.columnCount(), 0u);
    EXPECT_TRUE(none.properties().stringProperties.empty());
}

TEST(Trace, CopyRange)
{
    Trace source = makeTimedTrace({0.0, 1.0, 2.0, 3.0});
    source.sigma() = std::vector<double>(12, 0.5);
    source.rowCoordinates() = {7, 8, 9};
    source.properties().intProperties["plot"] = 1;

    Trace t(5);
    // Left over on purpose: the source has no derivatives, so the copy has to discard these.
    t.derivatives() = {1.0};
    // Takes the columns with 1 <= time < 3 and subtracts the last argument from their times. Times
    // 1 and 2 become 0 and 1, and the column at time 3 is left out. The row count changes from 5
    // to the source's 3.
    t.copyRange(source, 1.0, 3.0, 1.0);
    EXPECT_EQ(t.rowCount(), 3u);
    EXPECT_EQ(t.time(), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(t.data(), (std::vector<double>{10, 11, 12, 20, 21, 22}));
    EXPECT_EQ(t.sigma(), std::vector<double>(6, 0.5));
    EXPECT_FALSE(t.hasDerivatives());
    EXPECT_EQ(t.rowCoordinates(), source.rowCoordinates());
    EXPECT_EQ(t.properties().intProperties.at("plot"), 1);

    Trace empty(5);
    empty.addColumn(0.0, {1, 2, 3, 4, 5});
    // No column falls into this range. The old column is removed and the properties are still
    // copied, but the target keeps its own 5 rows.
    empty.copyRange(source, 1.5, 1.9, 0.0);
    EXPECT_EQ(empty.rowCount(), 5u);
    EXPECT_EQ(empty.columnCount(), 0u);
    EXPECT_TRUE(empty.data().empty());
    EXPECT_EQ(empty.properties().intProperties.at("plot"), 1);

    // From itself.
    source.copyRange(source, 2.0, 10.0, 2.0);
    // Source and target are the same object, so the selected columns must be read before they are
    // overwritten. Times 2 and 3 become 0 and 1 with their old values.
    EXPECT_EQ(source.time(), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(source.data(), (std::vector<double>{20, 21, 22, 30, 31, 32}));
}

TEST(Trace, BoundsForRange)
{
    Trace t = makeTimedTrace({0.0, 1.0, 2.0});
    // Row 0 now reads 0, -5, 20 over the three columns.
    t.setData(1, 0, -5.0);
    double lo = 0;
    double hi = 0;
    // The end time is excluded, so the 20 at time 2 does not count and the upper bound is 0.
    EXPECT_TRUE(t.getBoundsForRange(0, lo, hi, 0.0, 2.0, false));
    EXPECT_EQ(lo, -5.0);
    EXPECT_EQ(hi, 0.0);
    // Row -1 stands for all rows. The columns at times 1 and 2 then give -5 to 22.
    EXPECT_TRUE(t.getBoundsForRange(-1, lo, hi, 1.0, 3.0, false));
    EXPECT_EQ(lo, -5.0);
    EXPECT_EQ(hi, 22.0);

    EXPECT_FALSE(t.getBoundsForRange(0, lo, hi, 0.5, 0.9, false));
    // With no value found the bounds hold these start values, lower above upper, so the return
    // value must be checked before they are used.
    EXPECT_EQ(lo, DBL_MAX);
    EXPECT_EQ(hi, -DBL_MAX);
    // Only -1 selects all rows. Other negative rows and rows past the end find nothing.
    for (int row : {-2, 3}) EXPECT_FALSE(t.getBoundsForRange(row, lo, hi, 0.0, 3.0, false)) << row;
    EXPECT_FALSE(t.getBoundsForRange(0, lo, hi, 0.0, 3.0, true));  // no derivatives

    t.derivatives() = {1.0, 2.0, 3.0, 4.0};  // short array: column 2 and most of 1 missing
    // Missing derivatives are left out here and not counted as zeros, otherwise the lower bound
    // would be 0 instead of 1.
    EXPECT_TRUE(t.getBoundsForRange(-1, lo, hi, 0.0, 3.0, true));
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 4.0);
}

TEST(Trace, SigmaValue)
{
    Trace t(2);
    t.addColumn(0.0, {-3.0, -2.0});
    t.addColumn(1.0, {-4.0, -7.0});
    t.addColumn(2.0, {-1.5, -9.0});
    // The largest value in row 0 of -3, -4 and -1.5 is taken with its sign, not by size. The last
    // argument is the caller's own sigma and is ignored for this type.
    EXPECT_EQ(getSigmaValue(t, 0, 0, normalizeType::MaxData, 5.0), -1.5);
    // A caller's sigma of zero is replaced by 1, while other values are returned as given. The
    // same value serves as the fallback for an unknown type and for the sigma types when the trace
    // has no sigma.
    EXPECT_EQ(getSigmaValue(t, 0, 0, normalizeType::None, 0.0), 1.0);
    EXPECT_EQ(getSigmaValue(t, 0, 0, normalizeType::None, 3.0), 3.0);
    EXPECT_EQ(getSigmaValue(t, 0, 0, static_cast<normalizeType>(42), 3.0), 3.0);
    EXPECT_EQ(getSigmaValue(t, 0, 0, normalizeType::Sigma, 3.0), 3.0);
    EXPECT_EQ(getSigmaValue(t, 0, 0, normalizeType::SigmaAvg, 3.0), 3.0);
    EXPECT_EQ(getSigmaValue(t, 0, 0, normalizeType::SigmaAvgAFit, 3.0), 3.0);

    t.sigma() = {1.0, 2.0, 3.0, 4.0, 5.0};  // the last value is missing
    // Sigma is stored like the data: column 1, row 1 is index 3. Column 2, row 1 would be index 5,
    // which is missing, so the caller's 9 comes back.
    EXPECT_EQ(getSigmaValue(t, 1, 1, normalizeType::Sigma, 9.0), 4.0);
    EXPECT_EQ(getSigmaValue(t, 2, 1, normalizeType::Sigma, 9.0), 9.0);
    EXPECT_EQ(getSigmaValue(t, 0, 0, normalizeType::SigmaAvg, 9.0), 3.0);   // (1 + 3 + 5) / 3
    // The average runs along one row from the given column to the last, and here a missing entry
    // counts as 0 and is still part of the divisor.
    EXPECT_EQ(getSigmaValue(t, 1, 1, normalizeType::SigmaAvg, 9.0), 2.0);   // (4 + 0) / 2
    // A column outside the trace gives 1, not the caller's value.
    for (int column : {-1, 3}) EXPECT_EQ(getSigmaValue(t, column, 0, normalizeType::SigmaAvg, 9.0), 1.0);

    t.properties().doubleProperties = {{"sigmaAvgExternal", 0.25}, {"sigmaAvgAFit", 0.0}, {"sigmaAvgAFitFamily", 7.0}};
    EXPECT_EQ(getSigmaValue(t, 0, 0, normalizeType::SigmaAvgExternal, 9.0), 0.25);
    // The stored average is zero, so 1 is returned instead of either 0 or the caller's 9.
    EXPECT_EQ(getSigmaValue(t, 0, 0, normalizeType::SigmaAvgAFit, 9.0), 1.0);
    EXPECT_EQ(getSigmaValue(t, 0, 0, normalizeType::SigmaAvgAFitFamily, 9.0), 7.0);

    Trace zeros(1);
    zeros.addColumn(0.0, {0.0});
    // A largest value of zero, or a trace without columns, also ends up as 1.
    EXPECT_EQ(getSigmaValue(zeros, 0, 0, normalizeType::MaxData, 5.0), 1.0);
    EXPECT_EQ(getSigmaValue(Trace(1), 0, 0, normalizeType::MaxData, 5.0), 1.0);
}

TEST(Trace, SigmaNormalizeTypes)
{
    Trace t(1);
    t.addColumn(0.0, {1.0});
    EXPECT_EQ(bestSigmaNormalizeType(t), normalizeType::None);
    // A reference to the live map, so each entry set below changes the trace at once.
    auto& props = t.properties().doubleProperties;
    // Sources are added from the weakest to the strongest and none is taken away, so each check
    // shows that the newest one outranks those before it. Sigma values stored in the trace come
    // last and beat every average.
    props["sigmaAvgAFit"] = 1.0;
    EXPECT_EQ(bestSigmaNormalizeType(t), normalizeType::SigmaAvgAFit);
    props["sigmaAvgAFitFamily"] = 1.0;
    EXPECT_EQ(bestSigmaNormalizeType(t), normalizeType::SigmaAvgAFitFamily);
    props["sigmaAvgExternal"] = 1.0;
    EXPECT_EQ(bestSigmaNormalizeType(t), normalizeType::SigmaAvgExternal);
    t.sigma() = {0.1};
    EXPECT_EQ(bestSigmaNormalizeType(t), normalizeType::Sigma);
    EXPECT_EQ(displayedSigmaNormalizeType(t), normalizeType::Sigma);
    // The stored choice overrides the ranking: 2 selects SigmaAvg although the trace has its own
    // sigma values.
    t.properties().intProperties["sigmaNormalizeTypeForFit"] = 2;
    EXPECT_EQ(displayedSigmaNormalizeType(t), normalizeType::SigmaAvg);
    // The low 32 bits of this number are 6, which selects MaxData.
    t.properties().intProperties["sigmaNormalizeTypeForFit"] = 0x100000006LL;  // taken as 32 bits
    EXPECT_EQ(displayedSigmaNormalizeType(t), normalizeType::MaxData);

    EXPECT_EQ(kinetics::normalizeTypeName(normalizeType::SigmaAvgAFitFamily), "SigmaAvgAFitFamily");
    EXPECT_EQ(kinetics::normalizeTypeName(normalizeType::None), "None");
    // A number without a matching type gives an empty name, not an error.
    EXPECT_EQ(kinetics::normalizeTypeName(static_cast<normalizeType>(7)), "");
}

// Record fixture: 2 rows, 2 columns, sigma, row coordinates and one property of each kind.
Bytes recordFixture(bool bigEndian)
{
    // Field order: version, rows, columns, sigma flag, coordinate flag, the arrays, the scale,
    // then the double, string and integer properties, each map led by its entry count. The keys
    // stand in byte order, so "A" comes before "z".
    return Bytes(bigEndian)
        .i32(20260112)
        .i32(2)
        .i32(2)
        .i32(1)
        .i32(1)
        .doubles({0.0, 0.5})
        .doubles({1.0, 2.0, 3.0, 4.0})
        .doubles({0.1, 0.2, 0.3, 0.4})
        .doubles({400.0, 500.0})
        .f64(1.5)
        .i32(2).str("a").f64(-1.0).str("b").f64(2.0)
        .i32(1).str("name").str("trace")
        .i32(2).str("A").i64(-7).str("z").i64(1LL << 40);
}

Trace fixtureTrace()
{
    Trace t(2);
    // The derivatives of 9 do not occur in recordFixture(), so matching bytes prove that they are
    // not written.
    t.addColumn(0.0, {1.0, 2.0}, {9.0, 9.0});
    t.addColumn(0.5, {3.0, 4.0}, {9.0, 9.0});
    t.sigma() = {0.1, 0.2, 0.3, 0.4};
    t.rowCoordinates() = {400.0, 500.0};
    auto& p = t.properties();
    p.scaleData = 1.5;
    // Listed against key order here and in the integer map, so the writer has to sort the keys to
    // match the fixture bytes.
    p.doubleProperties = {{"b", 2.0}, {"a", -1.0}};
    p.stringProperties = {{"name", "trace"}};
    p.intProperties = {{"z", 1LL << 40}, {"A", -7}};
    return t;
}

std::vector<char> save(const Trace& t)
{
    std::vector<char> buffer;
    xcore::MemSink sink(buffer);
    EXPECT_TRUE(t.saveBinary(sink));
    return buffer;
}

// Meant for a trace that was loaded from a record: derivatives and fit coefficients are not
// stored, so they must be absent, whereas fixtureTrace() itself has derivatives.
void expectFixtureContent(const Trace& t)
{
    EXPECT_EQ(t.rowCount(), 2u);
    EXPECT_EQ(t.time(), (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(t.data(), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(t.sigma(), (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(t.rowCoordinates(), (std::vector<double>{400.0, 500.0}));
    EXPECT_FALSE(t.hasDerivatives());
    EXPECT_FALSE(t.hasPolyCoeffs());
    const auto& p = t.properties();
    EXPECT_EQ(p.scaleData, 1.5);
    EXPECT_EQ(p.doubleProperties, (std::unordered_map<std::string, double>{{"a", -1.0}, {"b", 2.0}}));
    EXPECT_EQ(p.stringProperties, (std::unordered_map<std::string, std::string>{{"name", "trace"}}));
    EXPECT_EQ(p.intProperties, (std::unordered_map<std::string, long long>{{"A", -7}, {"z", 1LL << 40}}));
}

TEST(TraceRecord, MinimalRecordBytes)
{
    Trace t(1);
    t.addColumn(2.0, {-1.0});
    // Spelled out byte by byte, lowest byte first, so the number encoding of the Bytes helper
    // plays no part. Each array starts with a 32-bit count, which is the leading 1, 0, 0, 0 before
    // the eight bytes of its value.
    const std::vector<char> expected = Bytes().raw({
        0x10, 0x25, 0x35, 0x01,                          // version
        1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // rows, columns, no sigma, no coordinates
        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40,           // time {2.0}
        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF,        // data {-1.0}
        0, 0, 0, 0, 0, 0, 0xF0, 0x3F,                    // scale 1.0
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // three empty maps
    });
    EXPECT_EQ(save(t), expected);
}

TEST(TraceRecord, WritesFixtureBytes)
{
    // Saving takes no byte-order argument and matches the little-endian fixture. Only loading
    // handles both orders.
    EXPECT_EQ(save(fixtureTrace()), recordFixture(false).get());
}

TEST(TraceRecord, ReadsFixtureInBothByteOrders)
{
    for (bool big : {false, true}) {
        const std::vector<char> bytes = recordFixture(big);
        xcore::MemCursor cursor(bytes);
        const Trace t = Trace::loadBinary(cursor, big);
        EXPECT_FALSE(cursor.failed);
        // Ending exactly at the last byte shows that the fields were read with the right sizes and
        // that none was left over.
        EXPECT_EQ(cursor.pos, bytes.size());
        expectFixtureContent(t);
    }
}

TEST(TraceRecord, RoundTripAndEqualBytes)
{
    Trace t = fixtureTrace();
    // The fit must not affect the record: the unfitted trace further down has to produce the same
    // bytes.
    t.polyFit();
    const auto bytes = save(t);
    xcore::MemCursor cursor(bytes);
    expectFixtureContent(Trace::loadBinary(cursor, false));

    // The same content inserted in another order gives the same record.
    Trace other = fixtureTrace();
    auto& p = other.properties();
    p.doubleProperties.clear();
    // More buckets can change the order in which the map is walked, so equal bytes depend on the
    // keys being sorted while writing.
    p.doubleProperties.rehash(64);
    p.doubleProperties["a"] = -1.0;
    p.doubleProperties["b"] = 2.0;
    p.intProperties.clear();
    p.intProperties["A"] = -7;
    p.intProperties["z"] = 1LL << 40;
    EXPECT_EQ(save(other), bytes);

    // Without sigma and coordinates the flags are 0 and the arrays are absent.
    Trace plain(1);
    plain.addColumn(0.0, {3.0});
    const auto plainBytes = save(plain);
    xcore::MemCursor plainCursor(plainBytes);
    const Trace back = Trace::loadBinary(plainCursor, false);
    EXPECT_EQ(back.data(), plain.data());
    EXPECT_FALSE(back.hasSigma());
    EXPECT_FALSE(back.hasRowCoordinates());
    // With both flags 0 the reader must not look for the two arrays, or it would take later fields
    // for them.
    EXPECT_EQ(plainCursor.pos, plainBytes.size());
}

TEST(TraceRecord, OtherVersionReadsAsEmptyTrace)
{
    // The numbers just below and just above the expected version are included, because only an
    // exact match is accepted.
    for (int version : {20260111, 20260113, 0, -1}) {
        std::vector<char> bytes = recordFixture(false);
        // Replaces the first four bytes, lowest byte first, as in the little-endian record, and
        // leaves the rest of the fixture intact.
        bytes[0] = static_cast<char>(version & 0xFF);
        bytes[1] = static_cast<char>((version >> 8) & 0xFF);
        bytes[2] = static_cast<char>((version >> 16) & 0xFF);
        bytes[3] = static_cast<char>((version >> 24) & 0xFF);
        xcore::MemCursor cursor(bytes);
        const Trace t = Trace::loadBinary(cursor, false);
        EXPECT_EQ(t.rowCount(), 0u);
        EXPECT_EQ(t.columnCount(), 0u);
        EXPECT_EQ(t.properties().scaleData, 1.0);
        // Reading stops right after the version, so the cursor does not reach the end of the
        // record. A caller cannot go on to a following record from here.
        EXPECT_EQ(cursor.pos, 4u);
    }
}

TEST(TraceRecord, CorruptOrTruncatedRecordsFailSafely)
{
    // A data count far beyond the record: nothing is allocated from it.
    const std::vector<char> corrupt =
        Bytes().i32(20260112).i32(1).i32(1).i32(0).i32(0).doubles({1.0}).i32(INT_MAX).f64(2.0);
    xcore::MemCursor cursor(corrupt);
    const Trace t = Trace::loadBinary(cursor, false);
    EXPECT_TRUE(cursor.failed);
    // The count claims far more values than the eight bytes left. The cursor is marked as failed
    // and moved to the end, and the fields after that point read as zero.
    EXPECT_EQ(cursor.pos, corrupt.size());
    EXPECT_TRUE(t.data().empty());
    // What was read before the damage is kept, so a caller has to look at the cursor's failed flag
    // and not at the trace to know whether the load worked.
    EXPECT_EQ(t.time(), std::vector<double>{1.0});
    EXPECT_EQ(t.properties().scaleData, 0.0);  // missing bytes read as zeros

    const std::vector<char> full = recordFixture(false);
    // Starts at 4 so that the version is complete and matches. A shorter block would not get as
    // far as the fields tested here.
    for (std::size_t cut = 4; cut < full.size(); ++cut) {
        // The block holds exactly as many bytes as the cut allows, so a read past the cut leaves
        // the allocation, where a memory checker can report it.
        auto block = std::make_unique<char[]>(cut);
        std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut), block.get());
        xcore::MemCursor c(block.get(), cut);
        Trace::loadBinary(c, false);
        // Each shortened length must be noticed, even when only the last byte is missing, and the
        // cursor must stop at the end of the block.
        EXPECT_TRUE(c.failed) << "cut at " << cut;
        EXPECT_EQ(c.pos, cut);
    }
}

}  // namespace
