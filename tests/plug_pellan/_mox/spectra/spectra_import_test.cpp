/*
 * Runs text tables of absorbance through readSpectraText and checks both what it returns and what
 * it refuses. A good text gives a matrix, stored time by time with ascending wavelengths, plus the
 * header, the axes and an account of the lines; a refused one gives no matrix and an exact
 * message. The first cell of the title line decides which axis the lines hold, and swapSpectraAxes
 * turns a finished reading round in place. Small builders supply the expected messages and the
 * wide inputs, and several tests walk a table of named cases, tracing the name on failure.
 */
#include "plug_pellan/_mox/spectra/spectra_import.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mox {
namespace {

// Compared in full by the refusal test, so any change of wording or spacing in the reader's
// message has to be made here too. The adjacent literals join into one string.
const std::string kFormatError =
    "The data you are importing does not appear to be in the correct format.  3D spectra data should be "
    "formatted with a row of time values, a column of wavelength values, and absorption values for each pair.  "
    "A single alphanumeric label can be used at the top left corner, and here indicates that the rows "
    "correspond to wavelengths, and that the columns correspond to time:\n\n    wave/t 0.0    0.1    0.2    0.3\n"
    "    350.0   0.0    0.0    0.0    0.0\n    352.0   0.0    0.0    0.0    0.0\n\n\nYou may also choose to invert "
    "this relationship, and give rows of time, with columns of wavelength.  This is indicated by the label which "
    "now has been changed to indicate the rows correspond to time:\n\n    time/w 350.0  352.0\n"
    "    0.0      0.0     0.0\n    0.1      0.0     0.0\n    0.2      0.0     0.0\n\n\nColumn-header values AND "
    "row-header values must be monotonically increasing or decreasing - this means no duplicate values for times "
    "or wavelengths.";

// The byte-order mark U+FEFF in UTF-8. Left in place it would stick to the first field, so that a
// label such as time/w or a leading number would no longer be recognised.
constexpr const char* kBom = "\xEF\xBB\xBF";

// Lines and fields both count from 1, and the axis value is field 1: in the line "1 1e400 3" the
// bad number is field 2. The caller passes the number as the message shows it, which for a very
// long one means already cut short.
std::string outOfRange(const std::string& number, int line, int field)
{
    return "The number " + number + " at line " + std::to_string(line) + ", field " + std::to_string(field) +
           " is too large to be stored.  Please correct it before importing.";
}

// Column 1 is the axis value, so the first absorbance of a line is column 2. Lines are those of
// the whole text, with header and blank lines counted.
std::string missingAbsorbance(int line, int column)
{
    return "The 3D spectra data has a missing absorbance value at line " + std::to_string(line) + ", column " +
           std::to_string(column) + ".  Please complete or remove it before importing.";
}

// Four times by two wavelengths; the absorbance at time i and wavelength j is 0.i1 + 0.0j.
spectra::SpectralMatrix fourByTwo()
{
    spectra::SpectralMatrix m;
    m.times = {0.0, 0.1, 0.2, 0.3};
    m.wavelengths = {350.0, 352.0};
    m.timeCount = 4;
    m.wavelengthCount = 2;
    // Each time has its wavelengths side by side, so the index is i * wavelengthCount + j. For
    // time 0.2 (i = 2) and wavelength 352 (j = 1) that is 2 * 2 + 1 = 5, which holds 0.32.
    m.values = {0.11, 0.12, 0.21, 0.22, 0.31, 0.32, 0.41, 0.42};
    return m;
}

// A matrix of two lines under a title line of `columns` data columns and its
// corner cell `corner` (nothing before a tab: a first line of numbers alone).
std::string spectraMatrixText(int columns, const std::string& corner = "time/w")
{
    // With three columns the text is a title line of the corner and 1, 2, 3, then the lines "0 1 1
    // 1" and "1 1 1 1", all split by tabs. Both axes ascend, so the column count is the one thing
    // that can get the text refused. An empty corner makes the text start with a tab.
    std::string text = corner;
    for (int c = 1; c <= columns; ++c) text += "\t" + std::to_string(c);
    for (int line = 0; line < 2; ++line) {
        text += "\n" + std::to_string(line);
        for (int c = 1; c <= columns; ++c) text += "\t1";
    }
    return text;
}

struct LayoutCase {
    const char* name;
    std::string text;
};

// Separators, line ends, blank lines, a byte-order mark, the label and the orientation may all
// differ, and the matrix must still be equal. In the case with a numeric corner, the first of the
// five numbers "0 0 0.1 0.2 0.3" is the corner and belongs to no axis. In the case with trailing
// zeros, reading those lines as data would make the times turn back from 0.3 to 0.
TEST(SpectraImport, EveryLayoutOfOneMatrixReadsAlike)
{
    const LayoutCase cases[] = {
        {"wave/t", "wave/t 0.0 0.1 0.2 0.3\n350.0 0.11 0.21 0.31 0.41\n352.0 0.12 0.22 0.32 0.42\n"},
        {"time/w", "time/w 350.0 352.0\n0.0 0.11 0.12\n0.1 0.21 0.22\n0.2 0.31 0.32\n0.3 0.41 0.42\n"},
        {"label case ignored", "TIME/W\t350\t352\n0\t0.11\t0.12\n0.1\t0.21\t0.22\n0.2\t0.31\t0.32\n0.3\t0.41\t0.42"},
        {"commas", "time/w, 350, 352\n0, 0.11, 0.12\n0.1 ,0.21,0.22\n0.2,0.31,0.32\n0.3,0.41,0.42\n"},
        {"CRLF and blank lines",
         "wave/t 0 0.1 0.2 0.3\r\n\r\n350 0.11 0.21 0.31 0.41\r\n\r\n352 0.12 0.22 0.32 0.42\r\n"},
        {"lone CR", "wave/t 0 0.1 0.2 0.3\r350 0.11 0.21 0.31 0.41\r352 0.12 0.22 0.32 0.42"},
        {"no label, tab corner", "\t0\t0.1\t0.2\t0.3\n350\t0.11\t0.21\t0.31\t0.41\n352\t0.12\t0.22\t0.32\t0.42\n"},
        {"no label, numeric corner", "0 0 0.1 0.2 0.3\n350 0.11 0.21 0.31 0.41\n352 0.12 0.22 0.32 0.42\n"},
        {"no label after blank lines",
         "\n  \n\t0\t0.1\t0.2\t0.3\n350\t0.11\t0.21\t0.31\t0.41\n352\t0.12\t0.22\t0.32\t0.42\n"},
        {"an earlier table is not the matrix",
         "1 2 3\n4 5 6\ntime/w 350 352\n0 0.11 0.12\n0.1 0.21 0.22\n0.2 0.31 0.32\n0.3 0.41 0.42\n"},
        {"trailing zero lines end the block", "time/w 350 352\n0 0.11 0.12\n0.1 0.21 0.22\n0.2 0.31 0.32\n"
                                              "0.3 0.41 0.42\n0 0 0\n0 0 0\n"},
        // An editor's UTF-8 byte-order mark is no part of the first field.
        {"byte-order mark before the label",
         std::string(kBom) + "time/w 350.0 352.0\r\n0.0 0.11 0.12\r\n0.1 0.21 0.22\r\n0.2 0.31 0.32\r\n0.3 0.41 0.42\r\n"},
        {"byte-order mark before the first number",
         std::string(kBom) + "0 0 0.1 0.2 0.3\n350 0.11 0.21 0.31 0.41\n352 0.12 0.22 0.32 0.42\n"},
        {"byte-order mark before a tab corner",
         std::string(kBom) + "\t0\t0.1\t0.2\t0.3\n350\t0.11\t0.21\t0.31\t0.41\n352\t0.12\t0.22\t0.32\t0.42\n"},
    };
    const spectra::SpectralMatrix expected = fourByTwo();
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SpectraTextImport read = readSpectraText(c.text, 0);
        EXPECT_EQ(read.error, "");
        ASSERT_TRUE(read.matrix.has_value());
        // A matrix fresh from the reader carries the id -1.
        EXPECT_EQ(read.matrix->id, -1);
        EXPECT_EQ(*read.matrix, expected);
    }
}

// The top-left cell alone decides which axis the lines hold; the counts and the values of the
// axes do not, so a file of times along its first line and wavelengths down its first column
// with a number in the corner is read with its lines as wavelengths, and only a swap turns it.
TEST(SpectraImport, TopLeftCellDecidesWhatTheLinesHold)
{
    // The expected corner is the cell as written, with its case kept. It is empty when the line
    // starts with a tab, and neither an empty cell nor a number counts as a label; both mean that
    // the lines are wavelengths.
    struct Case {
        const char* name;
        std::string text;
        bool linesAreTimes;
        bool label;
        std::string corner;
        std::vector<double> times, wavelengths;
    };
    // Take "0 300 400 500" over lines starting with 0 and 10: the corner is a number, so the times
    // are 300, 400, 500 and the wavelengths 0 and 10. The same numbers under time/w give times 0
    // and 10. The label Time(s) is written without a space, since a space would split it into two
    // fields.
    const Case cases[] = {
        {"label time/w", "time/w 300 400 500\n0 1 2 3\n10 4 5 6\n", true, true, "time/w", {0, 10}, {300, 400, 500}},
        {"label Time (s)", "Time(s) 300 400\n0 1 2\n10 3 4\n", true, true, "Time(s)", {0, 10}, {300, 400}},
        {"label wave/t", "wave/t 0 10\n300 1 2\n400 3 4\n500 5 6\n", false, true, "wave/t", {0, 10},
         {300, 400, 500}},
        {"label nm", "nm 0 10\n300 1 2\n400 3 4\n", false, true, "nm", {0, 10}, {300, 400}},
        // Wavelengths along the first line, times down the column, a number top-left: turned round.
        {"number top-left", "0 300 400 500\n0 1 2 3\n10 4 5 6\n", false, false, "0", {300, 400, 500}, {0, 10}},
        {"empty top-left", "\t300\t400\t500\n0\t1\t2\t3\n10\t4\t5\t6\n", false, false, "", {300, 400, 500},
         {0, 10}},
        // Square: three of each, so no count could tell the axes apart.
        {"square, number top-left", "1 300 400 500\n0 1 2 3\n5 4 5 6\n10 7 8 9\n", false, false, "1",
         {300, 400, 500}, {0, 5, 10}},
        {"square, label time", "time 300 400 500\n0 1 2 3\n5 4 5 6\n10 7 8 9\n", true, true, "time", {0, 5, 10},
         {300, 400, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpectraTextImport read = readSpectraText(c.text, 0);
        ASSERT_TRUE(read.matrix.has_value()) << read.error;
        EXPECT_EQ(read.axes.linesAreTimes, c.linesAreTimes);
        // The helpers see the corner text alone and must agree with what the reader decided from
        // the whole file.
        EXPECT_EQ(spectraLinesAreTimes(read.axes.corner), c.linesAreTimes);
        EXPECT_EQ(read.axes.corner, c.corner);
        EXPECT_EQ(spectraCornerIsLabel(read.axes.corner), c.label);
        EXPECT_EQ(read.matrix->times, c.times);
        EXPECT_EQ(read.matrix->wavelengths, c.wavelengths);
    }
}

// Swapping reads the same block the other way round, as a file with the other label would be
// read: wavelengths ascending with their spectra, times in the file's order; twice is the start.
TEST(SpectraImport, SwappedAxesReadAsTheOtherLabelWould)
{
    // The two texts of a case hold the same numbers and differ only in the corner, so a plain
    // reading of otherWay is the expected result of the swap.
    struct Case {
        const char* name;
        std::string text, otherWay;
        int exponent;
    };
    // The exponent must follow the times. In the last case it is 3: the first reading has times
    // 0.001 and 0.002 with wavelengths 300 and 400, while the swapped one has times 0.3 and 0.4
    // with wavelengths 1 and 2. Turning the stored matrix round without undoing the scaling would
    // get both axes wrong.
    const Case cases[] = {
        {"number top-left", "0 300 400 500\n0 1 2 3\n10 4 5 6\n", "time/w 300 400 500\n0 1 2 3\n10 4 5 6\n", 0},
        {"descending wavelengths in the column", "time/w 600 500 400\n2 1 2 3\n1 4 5 6\n",
         "wave/t 600 500 400\n2 1 2 3\n1 4 5 6\n", 0},
        {"descending first line", "wave/t 700 650 600\n0 1 2 3\n1 4 5 6\n",
         "time/w 700 650 600\n0 1 2 3\n1 4 5 6\n", 0},
        {"time exponent", "wave/t 1 2\n300 1 2\n400 3 4\n", "time/w 1 2\n300 1 2\n400 3 4\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpectraTextImport read = readSpectraText(c.text, c.exponent);
        ASSERT_TRUE(read.matrix.has_value()) << read.error;
        // A copy, because the swap overwrites the matrix inside read.
        const spectra::SpectralMatrix first = *read.matrix;
        const SpectraTextImport expected = readSpectraText(c.otherWay, c.exponent);
        ASSERT_TRUE(expected.matrix.has_value()) << expected.error;

        ASSERT_TRUE(swapSpectraAxes(read, c.exponent));
        EXPECT_EQ(*read.matrix, *expected.matrix);
        // The corner text is not compared, as it differs between the two files; only the meaning
        // of the lines has to match.
        EXPECT_EQ(read.axes.linesAreTimes, expected.axes.linesAreTimes);
        ASSERT_TRUE(swapSpectraAxes(read, c.exponent));
        EXPECT_EQ(*read.matrix, first);
    }
    // A refused text has no matrix to turn, so the swap reports false.
    SpectraTextImport refused = readSpectraText("", 0);
    EXPECT_FALSE(swapSpectraAxes(refused, 0));
}

// A line of zeros is the end of a table only after its first line.
TEST(SpectraImport, FirstLineOfZerosIsData)
{
    // The line at time 0.0 is all zeros, yet it is kept because no data line precedes it. Ending
    // the table there would leave no data at all.
    const SpectraTextImport read = readSpectraText("time/w 350.0 352.0\n0.0 0.0 0.0\n0.1 0.0 0.5\n", 0);
    ASSERT_TRUE(read.matrix.has_value()) << read.error;
    EXPECT_EQ(read.matrix->times, (std::vector<double>{0.0, 0.1}));
    EXPECT_EQ(read.matrix->values, (std::vector<double>{0.0, 0.0, 0.0, 0.5}));
}

// What the reading says of every line: a line of zeros after the first data line ends the
// matrix, and it and the data lines below it are left out with that reason, as is text after
// the matrix; nothing is left out without a word.
TEST(SpectraImport, TheLineAccountSaysWhichLinesWereReadAndWhichLeftOut)
{
    struct Case {
        const char* name;
        std::string text;
        std::string account;
        std::size_t times;
    };
    // Four fields: the label and three wavelengths. The line of zeros below has the same width, so
    // it could pass for a data line at time 0.
    const std::string title = "time/w 350 352 354\n";
    const std::string zeros = "0 0 0 0\n";
    std::string longTail;
    for (int t = 3; t < 30; ++t) longTail += std::to_string(t) + " 1 2 3\n";
    const std::vector<Case> cases{
        {"clean", title + "0 1 2 3\n1 1 2 3\n2 1 2 3\n",
         "No header.  Column titles: line 1.\nData: 3 lines (2-4), all taken.", 3},
        {"header and blank lines", "run 4\n\nSample B\n" + title + "0 1 2 3\n\n1 1 2 3\n\n",
         "Header: lines 1-3.  Column titles: line 4.\nData: 2 lines (5-7), all taken.", 2},
        {"a first line of numbers", "\t0\t1\n350\t1\t2\n352\t3\t4\n",
         "No header.  Column titles: line 1.\nData: 2 lines (2-3), all taken.", 2},
        {"a line of zeros last", title + "0 1 2 3\n1 1 2 3\n2 1 2 3\n" + zeros,
         "No header.  Column titles: line 1.\nData: 3 lines (2-4), all taken.  Left out: line 5: a line of zeros "
         "(line 5) ends the data.",
         3},
        {"data lines after a line of zeros", "Sample\n" + title + "0 1 2 3\n1 1 2 3\n2 1 2 3\n" + zeros + "\n" + longTail,
         "Header: line 1.  Column titles: line 2.\nData: 3 lines (3-5), all taken.  Left out: lines 6-34: a line of "
         "zeros (line 6) ends the data.",
         3},
        {"text after the data", title + "0 1 2 3\n1 1 2 3\n" + zeros + "3 1 2 3\nend of run\n\nok\n",
         "No header.  Column titles: line 1.\nData: 2 lines (2-3), all taken.  Left out: lines 4-5: a line of zeros "
         "(line 4) ends the data; lines 6-8: text after the data.",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpectraTextImport read = readSpectraText(c.text, 0);
        ASSERT_TRUE(read.matrix.has_value()) << read.error;
        EXPECT_EQ(read.matrix->times.size(), c.times);
        EXPECT_EQ(importLineAccountText(read.lineAccount), c.account);
    }
}

// 250 wavelengths listed from 749 down to 500 against the times 2, 1 and 0.5; the absorbance at
// wavelength w and time index i is w + 1000 i, so every value tells where it belongs.
TEST(SpectraImport, DescendingWavelengthsComeOutAscendingWithTheirSpectra)
{
    const std::vector<double> times = {2.0, 1.0, 0.5};
    // For example, wavelength 600 at time index 2 is 2600. The thousands give the time and the
    // rest the wavelength, so a misplaced value shows where it came from.
    const auto absorbance = [](int w, int i) { return std::to_string(w + 1000 * i); };
    std::string timeRows = "time/w";
    for (int w = 749; w >= 500; --w) timeRows += " " + std::to_string(w);
    for (int i = 0; i < 3; ++i) {
        timeRows += "\n" + std::to_string(times[i]);
        for (int w = 749; w >= 500; --w) timeRows += " " + absorbance(w, i);
    }
    std::string wavelengthRows = "wave/t 2 1 0.5";
    for (int w = 749; w >= 500; --w) {
        wavelengthRows += "\n" + std::to_string(w);
        for (int i = 0; i < 3; ++i) wavelengthRows += " " + absorbance(w, i);
    }

    for (const std::string& text : {timeRows, wavelengthRows}) {
        const SpectraTextImport read = readSpectraText(text, 0);
        ASSERT_TRUE(read.matrix.has_value()) << read.error;
        const spectra::SpectralMatrix& m = *read.matrix;
        // The times stay descending as in the file; only the wavelengths are put in ascending
        // order.
        EXPECT_EQ(m.times, times);
        ASSERT_EQ(m.wavelengthCount, 250);
        ASSERT_EQ(m.timeCount, 3);
        ASSERT_EQ(m.wavelengths.size(), 250u);
        ASSERT_EQ(m.values.size(), 750u);
        for (int j = 0; j < 250; ++j) {
            // The file starts at 749, so index 0 must now be 500 and carry the spectrum of 500. If
            // only the axis were reversed, the value at j = 0 and i = 0 would be 749. For i = 1
            // and j = 100 the index is 350 and the value 1600.
            EXPECT_EQ(m.wavelengths[j], 500.0 + j);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(m.values[i * 250 + j], 500.0 + j + 1000.0 * i) << i << " " << j;
        }
    }
}

TEST(SpectraImport, TimesAreScaledByTheTimeExponent)
{
    const std::string text = "wave/t 1 2 3\n400 0.5 0.6 0.7\n410 0.8 0.9 1.0\n";
    struct Case {
        int exponent;
        std::vector<double> times;
    };
    // A time is multiplied by ten to the minus exponent: with 3 the time 2 becomes 0.002, and with
    // -2 it becomes 200. Wavelengths and absorbances must not change with the exponent.
    for (const Case& c : {Case{0, {1.0, 2.0, 3.0}}, Case{3, {0.001, 0.002, 0.003}}, Case{-2, {100.0, 200.0, 300.0}}}) {
        const SpectraTextImport read = readSpectraText(text, c.exponent);
        ASSERT_TRUE(read.matrix.has_value()) << read.error;
        EXPECT_EQ(read.matrix->times, c.times) << c.exponent;
        EXPECT_EQ(read.matrix->wavelengths, (std::vector<double>{400.0, 410.0}));
        // The file's lines are wavelengths, so the values come out transposed: 0.5 and 0.8, the
        // first column, are the two absorbances of the first time.
        EXPECT_EQ(read.matrix->values, (std::vector<double>{0.5, 0.8, 0.6, 0.9, 0.7, 1.0}));
    }
}

TEST(SpectraImport, HeaderIsEveryLineAboveTheMatrixButTheTitles)
{
    const SpectraTextImport read =
        readSpectraText("Sample B, 20 C\r\n\r\nrun 4\r\ntime/w 350 352\r\n0 1 2\r\n1 3 4\r\n", 0);
    ASSERT_TRUE(read.matrix.has_value()) << read.error;
    // CRLF becomes a plain newline, the blank line is kept, and the title line with time/w is not
    // part of the header.
    EXPECT_EQ(read.header, "Sample B, 20 C\n\nrun 4\n");

    const SpectraTextImport bare = readSpectraText("\t0\t1\n350\t1\t2\n352\t3\t4\n", 0);
    ASSERT_TRUE(bare.matrix.has_value()) << bare.error;
    EXPECT_EQ(bare.header, "");
}

// The widest title line read, first in the file or under a note: 2000 fields, far beyond the
// column limit of other tables.
TEST(SpectraImport, ATitleLineOf2000FieldsIsRead)
{
    // The label and the numbers 1 to 1999 make 2000 fields, which is 1999 data columns.
    std::string text = "time/w";
    for (int w = 1; w < 2000; ++w) text += " " + std::to_string(w);
    for (int t = 0; t < 2; ++t) {
        text += "\n" + std::to_string(t);
        for (int w = 1; w < 2000; ++w) text += " 0.5";
    }
    for (const std::string& prefix : {std::string(), std::string("Sample run 3\n")}) {
        SCOPED_TRACE(prefix);
        const SpectraTextImport read = readSpectraText(prefix + text, 0);
        ASSERT_TRUE(read.matrix.has_value()) << read.error;
        EXPECT_EQ(read.matrix->wavelengthCount, 1999);
        EXPECT_EQ(read.matrix->wavelengths.back(), 1999.0);
    }
}

// The largest doubles are numbers like any other, and a number too small to hold reads as 0.
TEST(SpectraImport, NumbersAtTheEdgesOfTheDoubleRangeAreRead)
{
    // 1.7e308 still fits into a double, whose largest value is about 1.8e308, so it is read on an
    // axis and as an absorbance of either sign. 1e-400 underflows to 0 and is accepted, whereas
    // the refusal test expects 1e400 to be turned down.
    const SpectraTextImport read = readSpectraText("time/w 350 1.7e308\n0 1.7e308 1e-400\n1 -1.7e308 2\n", 0);
    ASSERT_TRUE(read.matrix.has_value()) << read.error;
    EXPECT_EQ(read.matrix->wavelengths, (std::vector<double>{350.0, 1.7e308}));
    EXPECT_EQ(read.matrix->values, (std::vector<double>{1.7e308, 0.0, -1.7e308, 2.0}));
}

// The exponent comes last with a default of 0, so that a case names it only when it matters.
struct RefusalCase {
    const char* name;
    std::string text;
    std::string error;
    int exponent = 0;
};

// The limit counts data columns: 2000 beside the corner cell import whichever
// way round, under any label; 2001 are refused, and the box says how many.
TEST(SpectraImport, TwoThousandDataColumnsBesideTheCornerImportEitherWayRound)
{
    // The empty corner makes the first line start with a tab, so its lines are read as
    // wavelengths, just as under wave/t.
    for (const std::string corner : {"time/w", "wave/t", ""}) {
        SCOPED_TRACE(corner);
        const SpectraTextImport read = readSpectraText(spectraMatrixText(2000, corner), 0);
        ASSERT_TRUE(read.matrix.has_value()) << read.error;
        const bool linesAreTimes = corner == "time/w";
        // The text has two data lines and 2000 columns; which of them counts as wavelengths
        // follows from the corner alone.
        EXPECT_EQ(read.matrix->wavelengthCount, linesAreTimes ? 2000 : 2);
        EXPECT_EQ(read.matrix->timeCount, linesAreTimes ? 2 : 2000);
        const SpectraTextImport tooWide = readSpectraText(spectraMatrixText(2001, corner), 0);
        EXPECT_FALSE(tooWide.matrix.has_value());
        EXPECT_EQ(tooWide.error, "Your data appears to contain 2001 data columns, more than 2000.  Please average the "
                                 "data appropriately before importing.");
    }
}

TEST(SpectraImport, RefusedTextsGiveTheirReasonAndNoMatrix)
{
    // 2001 data columns beside the corner cell, one too many.
    const std::string wide = spectraMatrixText(2001);
    // The same matrix under a note line: the title line is bounded wherever it stands.
    const std::string noteAboveWide = "Sample run 3\n" + wide + "\n";
    // About 1.8e399, beyond the range of a double although it has no exponent. It also checks that
    // the message cuts a long number short.
    const std::string digits400 = "1" + std::string(399, '7');

    // A gap in one line is reported by its place: "1 4 5" under four titles lacks column 4, and of
    // several gaps the first in the file is named. When every line is shorter than the titles, the
    // shape itself is wrong and the general format message is given. In the last case, 1 and 2
    // scaled by an exponent of 400 both become 0, so the times repeat and are refused like any
    // other duplicate.
    const RefusalCase cases[] = {
        {"empty absorbance", "time/w\t350\t352\t354\n0\t1\t2\t3\n1\t4\t\t6\n", missingAbsorbance(3, 3)},
        {"null absorbance", "time/w 350 352 354\n0 1 2 3\n1 4 5 null\n", missingAbsorbance(3, 4)},
        {"NaN absorbance under a header", "header\ntime/w 350 352\n0 1 2\n1 NaN 3\n", missingAbsorbance(4, 2)},
        {"short line", "time/w 350 352 354\n0 1 2 3\n1 4 5\n2 7 8 9\n", missingAbsorbance(3, 4)},
        {"CRLF lines counted once", "time/w 350 352\r\n\r\n0 1 2\r\n1 2 null\r\n", missingAbsorbance(4, 3)},
        {"wavelength rows", "wave/t 0 1 2\n350 1 2 3\n352 1 nan 3\n", missingAbsorbance(3, 3)},
        {"first missing value of the file", "time/w 350 352\n0 1 null\n1 null 2\n", missingAbsorbance(2, 3)},
        {"2001 data columns on the first line", wide,
         "Your data appears to contain 2001 data columns, more than 2000.  Please average the data appropriately "
         "before importing."},
        {"2001 data columns on a title line under a note", noteAboveWide,
         "Your data appears to contain 2001 data columns, more than 2000.  Please average the data appropriately "
         "before importing."},
        {"absorbance 1e400", "time/w 350 352\n0 1 2\n1 1e400 3\n", outOfRange("1e400", 3, 2)},
        {"absorbance -1e400 under a header", "run\n\ntime/w 350 352\n0 1 -1e400\n1 2 3\n", outOfRange("-1e400", 4, 3)},
        {"wavelength 2e308 on the title line", "time/w 350 2e308\n0 1 2\n1 2 3\n", outOfRange("2e308", 1, 3)},
        {"time of 400 digits in the first column", "time/w 350 352\n0 1 2\n" + digits400 + " 3 4\n",
         outOfRange("177777777777777777777777...", 3, 1)},
        {"2e308 among the times of an unlabelled first line", "\t0\t2e308\n350\t1\t2\n352\t3\t4\n",
         outOfRange("2e308", 1, 3)},
        {"1e400 in wavelength rows", "\t0\t1\n350\t1e400\t2\n352\t3\t4\n", outOfRange("1e400", 2, 2)},
        {"repeated time on the title line", "wave/t 0 0.1 0.1\n350 1 2 3\n352 4 5 6\n", kFormatError},
        {"repeated time in the first column", "time/w 350 352\n0 1 2\n0.1 3 4\n0.1 5 6\n", kFormatError},
        {"wavelengths turning back", "time/w 350 360 355\n0 1 2 3\n1 4 5 6\n", kFormatError},
        {"times turning back", "wave/t 0 1 2\n350 1 2 3\n352 1 2 3\n351 1 2 3\n", kFormatError},
        {"title value not a number", "time/w 350 abc\n0 1 2\n1 3 4\n", kFormatError},
        {"axis value missing", "time/w 350 352\n0 1 2\nnull 3 4\n", kFormatError},
        {"title line wider than the lines", "time/w 350 352 354\n0 1 2\n1 3 4\n", kFormatError},
        {"one wavelength", "time/w 350\n0 1\n1 2\n", kFormatError},
        {"one data line", "time/w 350 352\n0 1 2\n", kFormatError},
        {"only a first line of numbers", "0 0.1 0.2\n", kFormatError},
        {"no numbers", "time/w 350 352\n", kFormatError},
        {"empty text", "", kFormatError},
        {"times that vanish at the exponent", "wave/t 1 2\n350 1 2\n352 3 4\n", kFormatError, 400},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SpectraTextImport read = readSpectraText(c.text, c.exponent);
        EXPECT_FALSE(read.matrix.has_value());
        // The whole message is compared, so a refusal for the wrong reason or at the wrong place
        // also fails.
        EXPECT_EQ(read.error, c.error);
    }
}

}  // namespace
}  // namespace mox
