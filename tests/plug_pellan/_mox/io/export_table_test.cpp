/*
 * Checks the text table that an export builder writes from traces, going from single cells to
 * whole tables, exact number round trips and use from several threads. Tests describe their
 * columns with column(), keep the traces in a map keyed by experiment and observable index, and
 * give the builder a getter over that map which returns null for an absent entry. print() captures
 * the output in memory so that it can be compared as a string or split into lines and cells. The
 * expected tables fix when a column gets its own time cell, when sigma cells appear and how short
 * traces are filled up.
 */
#include "plug_pellan/_mox/io/export_table.h"
#include "plug_pellan/_mox/io/export_text_cells.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using mox::export_internal::ExportColumnMeta;
using mox::export_internal::ExportConfig;
using mox::export_internal::ExportTableBuilder;
using mox::export_internal::TraceGetter;

using TraceMap = std::map<std::pair<int, int>, kinetics::Trace>;

// values must be at least as long as times, since it is indexed by the same k. An empty sigma
// stands for a trace without measured errors.
kinetics::Trace makeTrace(const std::vector<double>& times, const std::vector<double>& values,
                          const std::vector<double>& sigma = {})
{
    kinetics::Trace trace(1);
    for (std::size_t k = 0; k < times.size(); ++k) trace.addColumn(times[k], {values[k]});
    trace.sigma() = sigma;
    return trace;
}

// The getter keeps a reference, so the map must outlive it. The pointers it returns stay valid
// while entries are added, because std::map does not move its elements.
TraceGetter getterOf(const TraceMap& traces)
{
    return [&traces](int experiment, int observable) -> const kinetics::Trace* {
        const auto it = traces.find({experiment, observable});
        return it == traces.end() ? nullptr : &it->second;
    };
}

struct Printed {
    std::string text;
    int columns = 0;
};

Printed print(ExportTableBuilder& builder, const TraceGetter& getTrace, bool sigmaLine)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    Printed result;
    result.columns = builder.print(file, getTrace, sigmaLine);
    // The stream has to be closed before buffer and size are read, since open_memstream updates
    // them only on a flush or close. The buffer comes from malloc and is the caller's to free.
    std::fclose(file);
    result.text.assign(buffer, size);
    std::free(buffer);
    return result;
}

// Zero significant digits selects the shortest text that reads back exactly; a positive number
// rounds instead.
ExportConfig tabs()
{
    ExportConfig config;
    config.useTabs = true;
    config.cellWidth = 13;
    config.significantDigits = 0;
    return config;
}

ExportConfig fixedWidth(int width)
{
    ExportConfig config = tabs();
    config.useTabs = false;
    config.cellWidth = width;
    return config;
}

// The first three numbers are those printed in headings and default labels such as Series2 or S1.
// The two indices are what the getter is asked for, so they must match the keys of the trace map.
ExportColumnMeta column(int experimentNumber, int seriesNumber, int observableNumber, int experimentIndex,
                        int observableIndex, std::string label = "", int sigmaType = -1)
{
    return {experimentNumber, seriesNumber, observableNumber, experimentIndex, observableIndex, std::move(label),
            sigmaType, {}};
}

using exporttest::cells;
using exporttest::lines;

// strtod also accepts inf and NaN. The end check makes a leftover tab, blank or second number in
// the cell a failure instead of ignoring it.
double readBack(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    EXPECT_EQ(*end, '\0') << "unread characters in '" << text << "'";
    return value;
}

void expectSameDouble(double expected, double actual, const std::string& text)
{
    // NaN has many bit patterns and the text keeps only the fact that it is one, so the bytes
    // cannot be compared.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << text;
        return;
    }
    // Comparing bytes instead of using == keeps 0.0 and -0.0 apart, which the sign in the text
    // must preserve.
    EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0)
        << "'" << text << "' reads back as " << actual << ", not " << expected;
}

TEST(ExportTableCells, FullPrecisionNumbersAreShortestAndReadBackExactly)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Plain notation holds from 1e-4 to 1e15 for these powers of ten, while 1e-5 and 1e16 switch
    // to an exponent. 0.1 + 0.2 needs all 17 digits, because the text 0.3 would read back as a
    // different double.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.5, "0.5"},
        {-2.5, "-2.5"},
        {1234567.0, "1234567"},
        {1e15, "1000000000000000"},
        {1e16, "1e+16"},
        {1e-4, "0.0001"},
        {1e-5, "1e-05"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {10000.001, "10000.001"},
        {123456789.125, "123456789.125"},
        {-6.02214076e23, "-6.02214076e+23"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {DBL_TRUE_MIN, "5e-324"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    const ExportTableBuilder builder(tabs());
    for (const auto& c : cases) {
        const std::string cell = builder.formatValue(c.value);
        EXPECT_EQ(cell, std::string(c.text) + "\t");
        expectSameDouble(c.value, readBack(c.text), c.text);
    }

    // Random bit patterns over the whole range, and neighbouring doubles, which the
    // text must keep apart.
    std::mt19937_64 random(20261217);
    // The fixed seed repeats the same 20000 patterns on every run, so a failure can be reproduced.
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double value;
        // Copying the bytes turns the pattern into a double without breaking the aliasing rules,
        // and can reach subnormals and both signs.
        std::memcpy(&value, &bits, sizeof value);
        if (std::isnan(value)) continue;
        const std::string cell = builder.formatValue(value);
        // The last character is the tab that ends the cell; readBack would reject it as unread.
        expectSameDouble(value, readBack(cell.substr(0, cell.size() - 1)), cell);
        const double next = std::nextafter(value, inf);
        // The successor of DBL_MAX is infinity, and infinity is its own successor, so without this
        // check an infinite value would be compared with itself.
        if (std::isfinite(next)) {
            EXPECT_NE(cell, builder.formatValue(next));
        }
    }
}

TEST(ExportTableCells, PositiveSignificantDigitsRoundAndWriteTheGeneralForm)
{
    ExportConfig config = tabs();
    config.significantDigits = 6;
    const ExportTableBuilder builder(config);
    for (const double value : {1234567.0, 1.0 / 3.0, 1e-5, 0.1 + 0.2, 2.5, -98765.4321, 1e300, 10000.001}) {
        char expected[64];
        // %g uses six digits by default, the same as the configured count, so printf serves as the
        // reference: 1234567 becomes 1.23457e+06 and 0.1 + 0.2 becomes 0.3.
        std::snprintf(expected, sizeof expected, "%g\t", value);
        EXPECT_EQ(builder.formatValue(value), expected) << value;
    }
    EXPECT_EQ(builder.formatValue(std::numeric_limits<double>::quiet_NaN()), "NaN\t");
    EXPECT_EQ(builder.formatValue(-std::numeric_limits<double>::infinity()), "-inf\t");
}

TEST(ExportTableCells, TabAndFixedWidthCells)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string wide(100, 'x');
    // Fixed-width cells are padded with blanks up to the width, and text that fills or exceeds it
    // still gets one blank: the 13 characters of Absorbance450 become 14. Tabs and newlines inside
    // a text turn into blanks, since they would otherwise split the cell or the row. A negative
    // width acts like zero.
    const struct {
        ExportConfig config;
        bool number;
        double value;
        std::string text;
        std::string cell;
    } cases[] = {
        {tabs(), false, 0, "S1", "S1\t"},
        {tabs(), false, 0, "", "\t"},
        {tabs(), false, 0, "a\tb\nc", "a b c\t"},
        {tabs(), true, 2.0, "", "2\t"},
        // Cells never touch: tab mode ends every cell with a tab whatever the width.
        {[] { ExportConfig c = tabs(); c.cellWidth = 0; return c; }(), true, 2.0, "", "2\t"},
        {fixedWidth(13), false, 0, "S1", "S1           "},
        {fixedWidth(13), false, 0, "Absorbance450", "Absorbance450 "},
        {fixedWidth(13), false, 0, "Absorbance_450nm", "Absorbance_450nm "},
        {fixedWidth(13), false, 0, "a\tb", "a b          "},
        {fixedWidth(13), true, 0.5, "", "0.5          "},
        {fixedWidth(13), true, 1.0 / 3.0, "", "0.3333333333333333 "},
        {fixedWidth(13), true, -123456.78125, "", "-123456.78125 "},
        {fixedWidth(13), true, nan, "", "NaN          "},
        {fixedWidth(3), true, nan, "", "NaN "},
        {fixedWidth(0), true, 7.0, "", "7 "},
        {fixedWidth(0), false, 0, "S1", "S1 "},
        {fixedWidth(-5), true, 7.0, "", "7 "},
        {fixedWidth(64), true, 0.25, "", "0.25" + std::string(60, ' ')},
        {fixedWidth(100), false, 0, wide, wide + " "},
        {fixedWidth(100), false, 0, "S1", "S1" + std::string(98, ' ')},
    };
    for (const auto& c : cases) {
        const ExportTableBuilder builder(c.config);
        EXPECT_EQ(c.number ? builder.formatValue(c.value) : builder.formatString(c.text), c.cell)
            << "text '" << c.text << "' value " << c.value << " width " << c.config.cellWidth;
    }
}

TEST(ExportTableBuilder, EmptyBuilderWritesNothing)
{
    ExportConfig config = tabs();
    config.exportSigma = true;
    ExportTableBuilder builder(config);
    const TraceMap traces;
    // Even with sigma export on and the sigma line requested, no heading may appear when there are
    // no columns.
    const Printed printed = print(builder, getterOf(traces), true);
    EXPECT_EQ(printed.columns, 0);
    EXPECT_EQ(printed.text, "");
    EXPECT_EQ(builder.getColumnIndices(), "");
    EXPECT_EQ(builder.getMaxColumnCount(getterOf(traces)), 0);
}

TEST(ExportTableBuilder, ObservablesOnTheSameTimesShareOneTimeColumn)
{
    TraceMap traces;
    traces[{0, 0}] = makeTrace({0, 1, 2}, {0.5, 0.25, 0.125});
    traces[{0, 1}] = makeTrace({0, 1, 2}, {1, 2, 3});
    ExportTableBuilder builder(tabs());
    builder.addColumn(column(1, 1, 1, 0, 0));
    builder.addColumn(column(1, 1, 2, 0, 1));
    const Printed printed = print(builder, getterOf(traces), false);
    // The result counts the columns added, not the cells: this table has three cells per row
    // because of the shared time.
    EXPECT_EQ(printed.columns, 2);
    EXPECT_EQ(printed.text, "Time\tS1\tS2\t\n"
                            "0\t0.5\t1\t\n"
                            "1\t0.25\t2\t\n"
                            "2\t0.125\t3\t\n");
}

TEST(ExportTableBuilder, SingleColumnHasNoExperimentOrSeriesLine)
{
    TraceMap traces;
    traces[{3, 0}] = makeTrace({2.5, 3}, {1, 2});
    ExportConfig config = tabs();
    // The offset is subtracted from each printed time, so 2.5 and 3 appear as 0 and 0.5.
    config.timeOffset = 2.5;
    ExportTableBuilder builder(config);
    builder.setDomainLabel("pH");
    builder.addColumn(column(4, 3, 1, 3, 0));
    EXPECT_EQ(print(builder, getterOf(traces), false).text, "pH\tS1\t\n0\t1\t\n0.5\t2\t\n");
    // No change of experiment or series along the columns means that neither heading line is
    // written.
    EXPECT_EQ(builder.countIndexChanges(0), 0);
    EXPECT_EQ(builder.countIndexChanges(1), 0);
}

// A series of two experiments with measured sigma, a second master sharing the
// second experiment's times, and a column whose trace is missing.
TEST(ExportTableBuilder, SeriesTableWithSigmaColumnsAndShortTraces)
{
    TraceMap traces;
    traces[{0, 0}] = makeTrace({0.5, 1.5, 2.5}, {1.5, 2.5, 3.5}, {0.1, 0.2, 0.3});
    traces[{1, 0}] = makeTrace({0.5, 1.5, 2.5, 3.5, 4.5}, {10, 20, 30, 40, 50});
    // The Sigma line shows this 0.75 above the values of the second column. The trace has no sigma
    // per point, so its sigma cells hold 1.
    traces[{1, 0}].properties().doubleProperties["sigmaAvgAFit"] = 0.75;
    traces[{2, 1}] = makeTrace({0.5, 1.5, 2.5, 3.5, 4.5}, {-1, -2, -3, -4, -5});

    ExportConfig config = tabs();
    config.exportSigma = true;
    config.timeOffset = 0.5;
    ExportTableBuilder builder(config);
    builder.addColumn(column(1, 1, 1, 0, 0, "", 1));
    builder.addColumn(column(1, 2, 1, 1, 0, "", 4));
    // This column belongs to another experiment than its left neighbour but has the same times, so
    // it gets no time cell and the Experiment2 heading stands directly over its values.
    builder.addColumn(column(2, 1, 2, 2, 1, "Abs"));
    // Experiment index 9 is not in the map. The column still takes a time, a value and a sigma
    // cell, filled with NaN on each row.
    builder.addColumn(column(2, 1, 1, 9, 0));
    const Printed printed = print(builder, getterOf(traces), true);

    EXPECT_EQ(printed.columns, 4);
    EXPECT_TRUE(builder.sigmaColumns());
    // The longest trace has five points and sets the number of rows; the three-point trace is
    // filled up with NaN. Each row has 3 + 3 + 2 + 3 = 11 cells, the 2 being the column that
    // shares its time.
    const std::vector<std::string> expected = {
        " \tExperiment1\t \t \t \t \tExperiment2\t \t \t \t \t",
        " \tSeries1\t \t \tSeries2\t \tSeries1\t \t \t \t \t",
        "Sigma\t*\t*\t*\t0.75\t*\t*\t*\t*\t*\t*\t",
        "Time\tS1\tsigma\tTime\tS1\tsigma\tAbs\tsigma\tTime\tS1\tsigma\t",
        "0\t1.5\t0.1\t0\t10\t1\t-1\t1\tNaN\tNaN\tNaN\t",
        "1\t2.5\t0.2\t1\t20\t1\t-2\t1\tNaN\tNaN\tNaN\t",
        "2\t3.5\t0.3\t2\t30\t1\t-3\t1\tNaN\tNaN\tNaN\t",
        "NaN\tNaN\tNaN\t3\t40\t1\t-4\t1\tNaN\tNaN\tNaN\t",
        "NaN\tNaN\tNaN\t4\t50\t1\t-5\t1\tNaN\tNaN\tNaN\t",
    };
    EXPECT_EQ(lines(printed.text), expected);
    // Each column advances the index by three, for time, value and sigma, whether or not its time
    // cell is shared.
    EXPECT_EQ(builder.getColumnIndices(), "2,5,8,11");
    // Along the columns the experiment numbers run 1, 1, 2, 2 and change once; the series numbers
    // run 1, 2, 1, 1 and change twice. Argument 0 selects the first count and 1 the second.
    EXPECT_EQ(builder.countIndexChanges(0), 1);
    EXPECT_EQ(builder.countIndexChanges(1), 2);
}

TEST(ExportTableBuilder, FixedWidthLinesSplitAtBlanksWithLongCells)
{
    TraceMap traces;
    traces[{0, 0}] = makeTrace({0, 1e-5, 2}, {1.0 / 3.0, 2, 3});
    // One point fewer than its neighbour, so this trace gets its own time column and its last row
    // is filled with NaN.
    traces[{0, 1}] = makeTrace({0, 1e-5}, {0.5, 1234567});
    ExportTableBuilder builder(fixedWidth(13));
    builder.addColumn(column(1, 1, 1, 0, 0, "Absorbance_450nm"));
    builder.addColumn(column(1, 1, 2, 0, 1));
    const Printed printed = print(builder, getterOf(traces), false);
    const std::vector<std::string> expected = {
        // The long label pushes later cells right and is still followed by a blank.
        "Time         Absorbance_450nm Time         S2           ",
        "0            0.3333333333333333 0            0.5          ",
        "1e-05        2            1e-05        1234567      ",
        "2            3            NaN          NaN          ",
    };
    EXPECT_EQ(lines(printed.text), expected);
    // Long cells shift what follows, so columns cannot be found by character position. Splitting
    // at blanks works because no cell here is empty or contains a blank.
    for (const std::string& line : lines(printed.text)) EXPECT_EQ(cells(line, false).size(), 4u) << line;
}

TEST(ExportTableBuilder, SeriesMembersNamedByTheirValuesFillTheirCellsByCharacters)
{
    TraceMap traces;
    for (int k = 0; k < 3; ++k) traces[{k, 0}] = makeTrace({0, 1}, {1.0 + k, 2.0 + k});
    // The micro sign is given as its two UTF-8 bytes. M is not a hexadecimal digit, so the second
    // escape ends before it.
    const char* names[] = {"L = 1 \xC2\xB5M", "L = 2.5 \xC2\xB5M", ""};
    const auto build = [&](ExportTableBuilder& builder) {
        for (int k = 0; k < 3; ++k) {
            // The members have different experiment indices but the same experiment number, so
            // only the series line is printed above the labels.
            ExportColumnMeta member = column(1, k + 1, 1, k, 0);
            member.seriesName = names[k];
            builder.addColumn(member);
        }
    };
    ExportTableBuilder tabbed(tabs());
    build(tabbed);
    // A member without a value keeps its number.
    EXPECT_EQ(lines(print(tabbed, getterOf(traces), false).text).front(),
              " \tL = 1 \xC2\xB5M\tL = 2.5 \xC2\xB5M\tSeries3\t");
    ExportTableBuilder fixed(fixedWidth(13));
    build(fixed);
    // The micro sign is one character of the 13, though two bytes.
    EXPECT_EQ(lines(print(fixed, getterOf(traces), false).text).front(),
              "             L = 1 \xC2\xB5M     L = 2.5 \xC2\xB5M   Series3      ");
}

TEST(ExportTableBuilder, TimeColumnsAreSharedOnlyWithinTolerance)
{
    TraceMap traces;
    traces[{0, 0}] = makeTrace({0, 1}, {1, 1});
    traces[{0, 1}] = makeTrace({1e-10, 1}, {2, 2});    // exactly 1e-10 apart: shares
    traces[{0, 2}] = makeTrace({3e-10, 1}, {3, 3});    // 2e-10 from its left neighbour
    traces[{0, 3}] = makeTrace({3e-10, 1, 2}, {4, 4, 4});  // one point more
    traces[{0, 4}] = makeTrace({}, {});
    traces[{0, 5}] = makeTrace({}, {});                 // two empty traces share
    ExportTableBuilder builder(tabs());
    for (int i = 0; i < 6; ++i) builder.addColumn(column(1, 1, i + 1, 0, i));
    builder.addColumn(column(1, 1, 7, 0, 99));  // no trace: never shares
    builder.addColumn(column(1, 1, 8, 0, 5));   // right of a missing trace
    const TraceGetter getTrace = getterOf(traces);
    // Each column is compared with its left neighbour only, so the order of adding matters: column
    // 5 shares with the empty column 4 although column 0 has points. The first column has no
    // neighbour and needs its own times.
    const bool expected[] = {true, false, true, true, true, false, true, true};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(builder.needsTimeColumn(i, getTrace), expected[i]) << "column " << i;
    // Despite the name this is the number of points in the longest trace, here the three of column
    // 3, and so the number of rows in the table.
    EXPECT_EQ(builder.getMaxColumnCount(getTrace), 3);
}

TEST(ExportTableBuilder, ColumnIndicesFollowTheSigmaDecision)
{
    TraceMap plain;
    TraceMap withSigma;
    for (int i = 0; i < 3; ++i) {
        plain[{0, i}] = makeTrace({0, 1}, {1, 2});
        // Only the last trace carries sigma, which is enough to give all three columns a sigma
        // cell.
        withSigma[{0, i}] = makeTrace({0, 1}, {1, 2}, i == 2 ? std::vector<double>{0.5, 0.5} : std::vector<double>{});
    }
    ExportConfig config = tabs();
    config.exportSigma = true;
    // The index step is 2 without sigma cells and 3 with them. labelCells counts what is really
    // printed: one shared time plus three values makes 4, and three sigma cells more make 7.
    const struct {
        const TraceMap* traces;
        bool exportSigma;
        const char* indices;
        std::size_t labelCells;
    } cases[] = {
        {&plain, true, "2,4,6", 4},       // asked for, but no trace carries sigma
        {&withSigma, true, "2,5,8", 7},
        {&withSigma, false, "2,4,6", 4},
    };
    for (const auto& c : cases) {
        config.exportSigma = c.exportSigma;
        ExportTableBuilder builder(config);
        for (int i = 0; i < 3; ++i) builder.addColumn(column(1, 1, i + 1, 0, i));
        // Printing has to come first: getColumnIndices takes no getter, and the builder sees
        // whether a trace has sigma only while it prints.
        const Printed printed = print(builder, getterOf(*c.traces), false);
        EXPECT_EQ(builder.getColumnIndices(), c.indices);
        EXPECT_EQ(cells(lines(printed.text).front(), true).size(), c.labelCells) << c.indices;
    }
}

// A 10 000 s run sampled every millisecond with values over the whole range: every
// number of the table reads back as the double it was written from.
TEST(ExportTableBuilder, EveryNumberReadsBackExactly)
{
    std::mt19937_64 random(55);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-300, 300);
    TraceMap traces;
    std::vector<double> times;
    // Most multiples of 0.001 have no exact binary form, so these times need many digits and would
    // show any rounding in the text.
    for (int k = 0; k < 2000; ++k) times.push_back(10000.0 + 0.001 * k);
    for (int observable = 0; observable < 3; ++observable) {
        std::vector<double> values, sigma;
        for (std::size_t k = 0; k < times.size(); ++k) {
            // ldexp scales by a power of two, so the values reach from tiny to huge magnitudes, up
            // to 2^300, and keep the random digits of the mantissa.
            values.push_back(std::ldexp(mantissa(random), exponent(random)));
            // Sigma is kept non-negative, and dividing the exponent by 10 limits it to the range
            // -30 to 30.
            sigma.push_back(std::ldexp(std::fabs(mantissa(random)), exponent(random) / 10));
        }
        traces[{0, observable}] = makeTrace(times, values, sigma);
    }
    for (const bool useTabs : {true, false}) {
        ExportConfig config = useTabs ? tabs() : fixedWidth(13);
        config.exportSigma = true;
        config.timeOffset = 0.125;
        ExportTableBuilder builder(config);
        for (int observable = 0; observable < 3; ++observable)
            builder.addColumn(column(1, 1, observable + 1, 0, observable));
        const std::vector<std::string> table = lines(print(builder, getterOf(traces), false).text);
        // One label line plus a row for each time; with a single experiment and series there are
        // no other headings.
        ASSERT_EQ(table.size(), times.size() + 1);
        for (std::size_t k = 0; k < times.size(); ++k) {
            const std::vector<std::string> row = cells(table[k + 1], useTabs);
            // One shared time cell plus a value and a sigma cell for each of the three
            // observables.
            ASSERT_EQ(row.size(), 7u) << table[k + 1];
            // The expected time repeats the builder's subtraction in double arithmetic, so even
            // the last bit has to agree.
            expectSameDouble(times[k] - 0.125, readBack(row[0]), row[0]);
            for (int observable = 0; observable < 3; ++observable) {
                const kinetics::Trace& trace = traces[{0, observable}];
                // Values stand in cells 1, 3 and 5, each followed by its sigma.
                const std::size_t at = static_cast<std::size_t>(1 + 2 * observable);
                expectSameDouble(trace.data()[k], readBack(row[at]), row[at]);
                expectSameDouble(trace.sigma()[k], readBack(row[at + 1]), row[at + 1]);
            }
        }
    }
}

// Tables keep no global state: tab and fixed-width tables written at the same time
// from several threads come out as they do alone.
TEST(ExportTableBuilder, TablesWrittenFromSeveralThreadsMatchTheirLoneOutput)
{
    TraceMap traces;
    traces[{0, 0}] = makeTrace({0, 0.001, 0.002}, {1.0 / 3.0, 2.0 / 3.0, 1.0});
    traces[{0, 1}] = makeTrace({0, 0.001}, {1e-7, 12345678.9});
    // Each call makes its own builder and getter, so the threads share only the trace map, which
    // they just read.
    auto table = [&traces](bool useTabs) {
        ExportTableBuilder builder(useTabs ? tabs() : fixedWidth(13));
        builder.addColumn(column(1, 1, 1, 0, 0));
        builder.addColumn(column(1, 2, 2, 0, 1));
        return print(builder, getterOf(traces), true).text;
    };
    // The reference texts are made before a thread starts. Index 0 is the fixed-width table and 1
    // the tabbed one, matching i % 2 below.
    const std::string alone[2] = {table(false), table(true)};
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int repeat = 0; repeat < 200; ++repeat) {
                const std::string text = table(i % 2 == 1);
                // Each thread writes only to its own slot, so no lock is needed. A slot stays
                // empty when all 200 tables match; otherwise it keeps the last wrong text, which
                // the final check then prints.
                if (text != alone[i % 2]) results[i] = text;
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& wrong : results) EXPECT_EQ(wrong, "");
}

}  // namespace
