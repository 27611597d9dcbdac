/*
 * Checks the import of tabular text from single cells up to finished traces. Text is split into
 * lines and fields, the last block of data lines is located together with its title, sigma and
 * header lines, and chosen columns of that block become a one-row trace that is shifted, averaged
 * and sorted. A refused text yields a status and a message and no rows, so the tests check the
 * three together. Later sections cover the repair of sigma values and the running-sum transforms,
 * which both change a trace in place. Expected numbers are mostly compared exactly, so the order
 * of the arithmetic matters.
 */
#include "kinetics/data/trace_import.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "support/special_values.h"

namespace {

using kinetics::ImportConfig;
using kinetics::ImportTable;
using kinetics::Trace;
using Rows = std::vector<std::vector<std::string>>;
using Fields = std::vector<std::string>;

// The test data macro must name the data directory; one test below also passes it as if it were a
// file.
std::string dataPath(const char* name) { return std::string(PELLAN_TEST_DATA) + "/import/" + name; }

// n copies of `field` joined by `separator`.
std::string repeatedLine(std::size_t n, const char* field, const char* separator)
{
    std::string line;
    // The separator goes before each field but the first. A trailing comma or tab would count as
    // one more, empty field and spoil the exact limits of 200 and 2000 tested below.
    for (std::size_t i = 0; i < n; ++i) line += (i ? separator : "") + std::string(field);
    return line;
}

// Builds one row with a column per sigma entry, since sigma runs parallel to the values. The
// values themselves are all 1.0 and play no part in the sigma checks.
Trace traceWithSigma(const std::vector<double>& sigma)
{
    Trace t(1);
    for (std::size_t j = 0; j < sigma.size(); ++j) t.addColumn(static_cast<double>(j), {1.0});
    t.sigma() = sigma;
    return t;
}

// ---- Numbers and fields -------------------------------------------------------------------------

TEST(TraceImportNumbers, ReadLeadingNumberFollowsStrtodInTheCLocale)
{
    struct Case {
        const char* text;
        double expected;
    };
    // The longest leading number counts and the rest is ignored, so "1e" is 1 and "1,5" is 1
    // whatever the system's decimal sign. Hexadecimal works as well: "-0x.8" is -8/16 = -0.5 and
    // "0x1p3" is 1 * 2^3 = 8. Text without a number gives 0, not an error. Range is judged on the
    // whole number: "0.001e312" is 1e309 and becomes infinite, while "0.0001e-320" becomes 0.
    const Case cases[] = {
        {"12", 12.0},           {"  \t1.5e3x", 1500.0},  {"+2", 2.0},
        {"-.5", -0.5},          {"5.", 5.0},             {"1e", 1.0},
        {"1e+", 1.0},           {"1,5", 1.0},            {"12 ", 12.0},
        {"", 0.0},              {"abc", 0.0},            {"+", 0.0},
        {"+-5", 0.0},           {"--5", 0.0},            {".", 0.0},
        {"0x1A", 26.0},         {"-0x.8", -0.5},         {"0x1p3", 8.0},
        {"0x", 0.0},            {"0xg", 0.0},            {"0x-1", 0.0},
        {"INF", kInf},          {"-Infinity", -kInf},    {"1e400", kInf},
        {"-1e400", -kInf},      {"123456e305", kInf},    {"1e-400", 0.0},
        {"0.0001e-320", 0.0},   {"0.001e312", kInf},     {"0x1p99999", kInf},
        {"0x1p-99999", 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kinetics::readLeadingNumber(c.text), c.expected) << '"' << c.text << '"';
    // NaN equals nothing, itself included, so these texts cannot stand in the table above.
    for (const char* text : {"nan", "NaN", " -nan(12)", "nan5"})
        EXPECT_TRUE(std::isnan(kinetics::readLeadingNumber(text))) << text;
}

TEST(TraceImportNumbers, FieldClasses)
{
    // A numeric field must be a number from its first to its last character. That is stricter than
    // readLeadingNumber, which reads "5." as 5 and skips leading blanks, while "1." and " 1" fail
    // here.
    for (const char* text : {"1.5", ".5", "-3", "+2e10", "1e5", "0", "7E-2"})
        EXPECT_TRUE(kinetics::isNumericField(text)) << text;
    for (const char* text : {"1.", " 1", "1,5", "nan", "", "e5", "1e", "1e+", "+", "-.", "0x1"})
        EXPECT_FALSE(kinetics::isNumericField(text)) << text;
    // A field is missing when it is empty or exactly one of the two words in any case; "nan5" and
    // a single blank are not.
    for (const char* text : {"", "null", "NULL", "Null", "NaN", "nan", "NAN"})
        EXPECT_TRUE(kinetics::isMissingField(text)) << text;
    for (const char* text : {"nullx", "nan5", " ", "0"})
        EXPECT_FALSE(kinetics::isMissingField(text)) << text;

    EXPECT_TRUE(kinetics::equalsIgnoringCase("SiGmA", "sigma"));
    EXPECT_FALSE(kinetics::equalsIgnoringCase("sigmas", "sigma"));
    EXPECT_FALSE(kinetics::equalsIgnoringCase("\xc9", "\xe9"));  // only ASCII letters fold
    EXPECT_TRUE(kinetics::startsWithIgnoringCase("WaveLength", "wave"));
    EXPECT_FALSE(kinetics::startsWithIgnoringCase("wav", "wave"));
}

TEST(TraceImportFields, SeparatorsSplitLikeTheFieldPattern)
{
    struct Case {
        const char* line;
        Fields expected;
    };
    // A comma takes all white space around it into one separator, even a tab, so "a \t,b" has two
    // fields. Without a comma, a tab with its blanks separates, or else a run of blanks. Two tabs
    // are two separators with an empty field between them. Leading blanks are dropped, but a
    // leading tab or comma opens with an empty field. A vertical tab alone separates nothing.
    const Case cases[] = {
        {"1 , 2", {"1", "2"}},
        {"1 \t 2", {"1", "2"}},
        {"1    2", {"1", "2"}},
        {"1,2", {"1", "2"}},
        {"1\t\t2", {"1", "", "2"}},
        {"1 \t\t 2", {"1", "", "2"}},
        {"1,,2", {"1", "", "2"}},
        {"\t1", {"", "1"}},
        {"   1", {"1"}},
        {" \v 1\t2", {"1", "2"}},
        {",1", {"", "1"}},
        {"1,2,", {"1", "2", ""}},
        {"1\v,\f2", {"1", "2"}},
        {"a \t,b", {"a", "b"}},
        {"1\v2", {"1\v2"}},
        {"", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kinetics::splitImportFields(c.line), c.expected) << '"' << c.line << '"';

    // A long run of white space that never meets a comma still splits in one pass.
    const std::string run(200000, '\v');
    // Vertical tabs without a comma are no separator, so the whole text stays one field.
    EXPECT_EQ(kinetics::splitImportFields("1" + run + "2").size(), 1u);
}

TEST(TraceImportFields, DataLines)
{
    struct Case {
        const char* line;
        std::size_t fields;
    };
    // A data line needs every field to be numeric or missing and at least one to be numeric. "null
    // NaN" therefore counts 0, and one word such as "abc" spoils the line. Empty fields count
    // towards the width, as in "1\t\t2" with 3.
    const Case cases[] = {
        {"0.5, null, 3", 3}, {"0.5 NaN 3", 3}, {"1\t\t2", 3}, {"null NaN", 0},
        {"0.5 abc", 0},      {"", 0},          {"   ", 0},   {"time, A", 0},
    };
    // The views a long text is read with: the same verdict, the split fields, none for a text line
    // (also when the vector held a data line's fields before).
    std::vector<std::string_view> views{"left", "over"};
    for (const Case& c : cases) {
        EXPECT_EQ(kinetics::importDataLineFieldCount(c.line), c.fields) << '"' << c.line << '"';
        EXPECT_EQ(kinetics::importDataLineFieldViews(c.line, views), c.fields) << '"' << c.line << '"';
        // Splitting is compared only for data lines; for a text line the views must be empty,
        // although splitImportFields would return fields.
        const Fields split = c.fields ? kinetics::splitImportFields(c.line) : Fields{};
        EXPECT_EQ(Fields(views.begin(), views.end()), split) << '"' << c.line << '"';
    }

    Fields fields;
    // The optional second argument hands back the split fields, so that a caller need not split
    // the line again.
    EXPECT_EQ(kinetics::importDataLineFieldCount("\t2,NaN", &fields), 3u);
    EXPECT_EQ(fields, (Fields{"", "2", "NaN"}));
}

// ---- Tables ---------------------------------------------------------------------------------

TEST(TraceImportTable, HeaderSigmaAndTitleLinesAroundTheDataBlock)
{
    // Byte fixture with CR LF line ends, mixed separators and missing values.
    const ImportTable table = kinetics::readImportTableFile(dataPath("run_crlf.txt"));
    ASSERT_TRUE(table.ok()) << table.error;
    EXPECT_EQ(table.firstDataLine, 5);
    EXPECT_EQ(table.lastDataLine, 9);
    EXPECT_EQ(table.dataLineCount, 4);
    EXPECT_EQ(table.columnCount, 3u);
    // Missing cells are not counted: the NaN in the second column and the null in the third leave
    // 3 numeric cells each, against 4 times.
    EXPECT_EQ(table.numericCellsByColumn, (std::vector<int>{4, 3, 3}));
    EXPECT_EQ(table.titleLine, 4);
    EXPECT_EQ(table.titles, (Fields{"time", "A340", "F"}));
    EXPECT_EQ(table.sigmaLine, 3);
    // The sigma line's cells are kept as text, its leading word included.
    EXPECT_EQ(table.averageSigma, (Fields{"sigma", "0.02", "*"}));
    EXPECT_EQ(table.header, "Stopped-flow run 7\nsample: enzyme 2 uM\n\n");
    EXPECT_EQ(kinetics::importTableRows(table), (Rows{{"0", "0.10", "0.5"},
                                {"0.5", "0.20", "null"},
                                {"1.0", "NaN", "0.7"},
                                {"1.5", "0.40", "0.8"}}));
}

TEST(TraceImportTable, LineEndsDoNotMatter)
{
    const std::string lf = "t x\n\n0 1\n1 2  \n2 3\n";
    std::string crlf, cr;
    // The same text is rewritten with CR LF and with CR alone. All three must give equal lines, so
    // no line end may be left at the end of a field; the trailing blanks after "1 2" must not add
    // a field either.
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    const ImportTable a = kinetics::readImportTable(lf);
    for (const std::string& text : {crlf, cr}) {
        const ImportTable b = kinetics::readImportTable(text);
        ASSERT_TRUE(b.ok());
        EXPECT_EQ(b.lines, a.lines);
        EXPECT_EQ(kinetics::importTableRows(b), kinetics::importTableRows(a));
        EXPECT_EQ(b.titles, a.titles);
    }
    EXPECT_EQ(kinetics::importTableRows(a), (Rows{{"0", "1"}, {"1", "2"}, {"2", "3"}}));
    EXPECT_EQ(a.titles, (Fields{"t", "x"}));
    EXPECT_EQ(a.header, "\n");  // the blank line above the block
}

TEST(TraceImportTable, BlockSelection)
{
    struct Case {
        const char* name;
        const char* text;
        // This index and the ones below count lines from 0, and -1 means that the text has no such
        // line.
        int first;
        int last;
        int count;
        int titleLine;
        int sigmaLine;
        const char* header;
        Rows rows;
    };
    const Case cases[] = {
        {"only the last table counts; the text between is its title candidate",
         "1 2\n3 4\nsecond_run\n5\n6\n", 3, 4, 2, 2, -1, "1 2\n3 4\n", {{"5"}, {"6"}}},
        {"an all-zero line after the first ends the block uncounted",
         "0 1\n0 0\n2 3\n", 0, 0, 1, -1, -1, "", {{"0", "1"}}},
        {"an all-zero first line is counted; NaN is not zero",
         "0, 0\n1 NaN\n0 null\n", 0, 1, 2, -1, -1, "", {{"0", "0"}, {"1", "NaN"}}},
        {"a title line of the wrong width becomes header",
         "a b c\n1 2\n", 1, 1, 1, -1, -1, "a b c\n", {{"1", "2"}}},
        {"the sigma walk passes other text lines; the topmost counts",
         "SIGMA 1\nSigma 2\nnote\nt x\n0 1\n", 4, 4, 1, 3, 0, "Sigma 2\nnote\n", {{"0", "1"}}},
        {"a sigma line can stand directly above the data",
         "sigma 0.1\n0 1\n", 1, 1, 1, 0, 0, "", {{"0", "1"}}},
        {"the block ends at a text line after it",
         "0 1\n\n1 2\nend\n", 0, 2, 2, -1, -1, "", {{"0", "1"}, {"1", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportTable t = kinetics::readImportTable(c.text);
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(t.firstDataLine, c.first);
        EXPECT_EQ(t.lastDataLine, c.last);
        EXPECT_EQ(t.dataLineCount, c.count);
        EXPECT_EQ(t.titleLine, c.titleLine);
        EXPECT_EQ(t.sigmaLine, c.sigmaLine);
        EXPECT_EQ(t.header, c.header);
        EXPECT_EQ(kinetics::importTableRows(t), c.rows);
        // Without a sigma line each column gets the placeholder "*", so averageSigma has one entry
        // per column.
        if (c.sigmaLine < 0) {
            EXPECT_EQ(t.averageSigma, Fields(t.columnCount, "*"));
        }
    }
}

TEST(TraceImportTable, MalformedTextIsReportedNotImported)
{
    struct Case {
        std::string text;
        ImportTable::Status status;
        const char* error;
    };
    const char* tooWide = "Your data appears to contain more than 2000 columns.  Please average the "
                          "data appropriately before importing.";
    const char* unsupported = "The data appears to be in an unsupported format.";
    // The text with a zero byte is built with its length, since a plain literal would end at that
    // byte. The field limit is met from both sides: 2000 fields pass and 2001 do not, with a blank
    // line before them. The last text has a narrow first line and fails on its 201 data columns
    // instead.
    const Case cases[] = {
        {"", ImportTable::Status::NoData, ""},
        {"time value\nnull NaN\nabc\n", ImportTable::Status::NoData, ""},
        {std::string("\0\x01\xff", 3), ImportTable::Status::NoData, ""},
        {"\n" + repeatedLine(2000, "x", "\t") + "\n0 1\n", ImportTable::Status::Ok, ""},
        {"\n" + repeatedLine(2001, "x", ",") + "\n0 1\n", ImportTable::Status::TooManyFields,
         tooWide},
        {"x\n1\n" + repeatedLine(201, "1", " "), ImportTable::Status::TooManyColumns, unsupported},
    };
    for (const Case& c : cases) {
        const ImportTable t = kinetics::readImportTable(c.text);
        EXPECT_EQ(t.status, c.status) << c.text.substr(0, 20);
        EXPECT_EQ(t.error, c.error);
        // Callers may ask a refused table for its rows; they get none.
        if (!t.ok()) {
            EXPECT_TRUE(kinetics::importTableRows(t).empty());
        }
    }
    // The largest width that the standard kind accepts, the other side of the 201 columns above.
    const ImportTable wide = kinetics::readImportTable("x\n" + repeatedLine(200, "1", " "));
    EXPECT_TRUE(wide.ok());
    EXPECT_EQ(wide.columnCount, 200u);

    EXPECT_EQ(kinetics::readImportTableFile(dataPath("does_not_exist.txt")).status,
              ImportTable::Status::Unreadable);
    // A directory given as a file must be reported in the same way as a missing file.
    EXPECT_EQ(kinetics::readImportTableFile(PELLAN_TEST_DATA).status,
              ImportTable::Status::Unreadable);
}

// An editor's UTF-8 byte-order mark before the title line or the first number is skipped, as if
// the file had none.
TEST(TraceImportTable, AByteOrderMarkIsNoPartOfTheText)
{
    const std::string bom = "\xEF\xBB\xBF";
    // The mark is tried before a title, a number, a note and a blank line. Left in place, it would
    // become part of the first field, so that a line starting with a number would no longer be a
    // data line.
    const char* cases[] = {"time A\r\n0 1\r\n1 2\r\n", "0 1\n1 2\n", "note\ntime A\n0 1\n1 2\n", "\n0,1\n1,2"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const ImportTable plain = kinetics::readImportTable(text);
        const ImportTable marked = kinetics::readImportTable(bom + text);
        ASSERT_TRUE(marked.ok()) << marked.error;
        EXPECT_EQ(marked.lines, plain.lines);
        EXPECT_EQ(marked.firstDataLine, plain.firstDataLine);
        EXPECT_EQ(marked.titles, plain.titles);
        EXPECT_EQ(marked.header, plain.header);
        EXPECT_EQ(kinetics::importTableRows(marked), (Rows{{"0", "1"}, {"1", "2"}}));
    }
    EXPECT_EQ(kinetics::readImportTable(bom + "time A\n0 1\n").titles, (Fields{"time", "A"}));
    // Only at the very start: further on the bytes are text like any other.
    EXPECT_EQ(kinetics::readImportTable("0 1\n" + bom + "1 2\n").dataLineCount, 1);
}

// A number too large for a double would be stored as an infinity (or dropped as an out-of-range
// time): the table is refused, naming the line and field of the first such number of the block.
TEST(TraceImportTable, NumbersBeyondTheDoubleRangeRefuseTheTable)
{
    // Four hundred digits, about 9.1e399, overflow without any exponent; the message cuts such a
    // long number short and ends it with dots.
    const std::string digits400 = "9" + std::string(399, '1');
    // The message counts lines and fields from 1, unlike the line indexes stored in the table,
    // because it is meant for a user looking at the file.
    const auto refusal = [](const std::string& number, int line, int field) {
        return "The number " + number + " at line " + std::to_string(line) + ", field " + std::to_string(field) +
               " is too large to be stored.  Please correct it before importing.";
    };
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: read as usual
    };
    const Case cases[] = {
        {"1e400 as a value", "time A B\n0 1 2\n1 1e400 3\n", refusal("1e400", 3, 2)},
        {"2e308 as a time under CR LF and a blank line", "time A\r\n\r\n0 1\r\n2e308 2\r\n",
         refusal("2e308", 4, 1)},
        {"400 digits", "time A\n0 " + digits400 + "\n", refusal("911111111111111111111111...", 2, 2)},
        {"-1e400 after a missing value", "time A B\n0 1 2\n1,,-1e400\n", refusal("-1e400", 3, 3)},
        {"the first of two", "0 1E+400 5e999\n", refusal("1E+400", 1, 2)},
        {"largest doubles and an underflow", "time A\n0 1.7976931348623157e308\n1 -1e308\n2 1e-400\n", ""},
        {"an earlier table is header text", "0 1e400\nrun 2\ntime A\n0 1\n", ""},
        {"inf and nan words are not numbers", "time A\n0 1\n1 NaN\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportTable t = kinetics::readImportTable(c.text);
        EXPECT_EQ(t.error, c.error);
        EXPECT_EQ(t.status, c.error.empty() ? ImportTable::Status::Ok : ImportTable::Status::NumberOutOfRange);
        if (!c.error.empty()) {
            EXPECT_TRUE(kinetics::importTableRows(t).empty());
        }
    }
    // The check takes the text along with the value read from it, because "1e400" and "inf" both
    // read as infinity and only the first is a number that did not fit.
    EXPECT_TRUE(kinetics::isOutOfRangeNumber("1e400", kinetics::readLeadingNumber("1e400")));
    EXPECT_FALSE(kinetics::isOutOfRangeNumber("inf", kInf));
}

TEST(TraceImportTable, OnlyThreeDimensionalSpectraMayExceedTwoHundredColumns)
{
    using Kind = kinetics::ImportDataKind;
    using Status = ImportTable::Status;
    const std::string wide = "x\n" + repeatedLine(201, "1", " ") + "\n";
    // 2001 fields: too many columns, but 3D spectra's corner cell beside 2000 data columns.
    const std::string tooWideFirstLine = repeatedLine(2001, "1", " ") + "\n1 2\n";
    // For 3D spectra one more field is needed to break the limit: 2002 fields are the corner cell
    // and 2001 data columns.
    const std::string tooWideSpectraLine = repeatedLine(2002, "1", " ") + "\n1 2\n";
    struct Case {
        Kind kind;
        Status wideStatus;
    };
    for (const Case c : {Case{Kind::Standard, Status::TooManyColumns}, Case{Kind::Spectra2D, Status::TooManyColumns},
                         Case{Kind::Spectra3D, Status::Ok}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const ImportTable t = kinetics::readImportTable(wide, c.kind);
        EXPECT_EQ(t.status, c.wideStatus);
        // The width is reported for a refused table as well.
        EXPECT_EQ(t.columnCount, 201u);
        EXPECT_EQ(kinetics::importTableRows(t).size(), c.wideStatus == Status::Ok ? 1u : 0u);
        // The first line binds every kind.
        const bool spectra = c.kind == Kind::Spectra3D;
        const ImportTable first = kinetics::readImportTable(spectra ? tooWideSpectraLine : tooWideFirstLine, c.kind);
        EXPECT_EQ(first.status, Status::TooManyFields);
        EXPECT_EQ(first.error, spectra ? "Your data appears to contain 2001 data columns, more than 2000.  Please "
                                         "average the data appropriately before importing."
                                       : std::string(kinetics::kTooManyFieldsText));
    }
    // The title line of 3D spectra is bound too, also under a note line: its corner cell and 2000
    // data columns pass, 2001 data columns not, and the refusal names them.
    for (const std::size_t dataColumns : {std::size_t(2000), std::size_t(2001)}) {
        SCOPED_TRACE(dataColumns);
        const std::string data = repeatedLine(dataColumns + 1, "1", " ");
        // The title has as many fields as the data lines, the corner "time/w" and one per data
        // column.
        const std::string title = "time/w " + repeatedLine(dataColumns, "w", " ");
        for (const std::string& text : {title + "\n" + data + "\n" + data + "\n",
                                        "note\n" + title + "\n" + data + "\n" + data + "\n"}) {
            // Title and data lines are equally wide, so with 2000 data columns the table has 2001
            // columns in all.
            const ImportTable t = kinetics::readImportTable(text, Kind::Spectra3D);
            if (dataColumns == 2000) {
                EXPECT_EQ(t.status, Status::Ok);
                EXPECT_EQ(t.columnCount, 2001u);
            } else {
                EXPECT_EQ(t.status, Status::TooManyFields);
                EXPECT_NE(t.error.find("contain 2001 data columns, more than 2000."), std::string::npos) << t.error;
            }
        }
    }
    // The default is the standard kind.
    EXPECT_EQ(kinetics::readImportTable(wide).status, Status::TooManyColumns);
}

TEST(TraceImportTable, WideSpectraBlockUnderANarrowFirstLineCountsOnlyTheBoundedColumns)
{
    // Lines far wider than the counters behind a first line of one field.
    const std::string line = repeatedLine(3000, "1", "\t");
    // The one-field first line passes the field limit, so the wide block below it is accepted. The
    // numeric counters stop at kMaxCountedColumns, while columnCount and the rows keep all 3000
    // fields. The last counter holds 2, one for each data line.
    const ImportTable t =
        kinetics::readImportTable("run\n" + line + "\n" + line + "\n", kinetics::ImportDataKind::Spectra3D);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.columnCount, 3000u);
    EXPECT_EQ(t.dataLineCount, 2);
    ASSERT_EQ(t.numericCellsByColumn.size(), ImportTable::kMaxCountedColumns);
    EXPECT_EQ(t.numericCellsByColumn.back(), 2);
    EXPECT_EQ(kinetics::importTableRows(t).front().size(), 3000u);
}

TEST(TraceImportTable, SurveyOfLinesLeavesTheFirstLineCheckToTheReader)
{
    std::vector<std::string> lines{repeatedLine(2001, "t", " "), repeatedLine(2001, "1", " ")};
    const ImportTable t = kinetics::surveyImportLines(lines, kinetics::ImportDataKind::Spectra3D);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.titleLine, 0);
    EXPECT_EQ(t.firstDataLine, 1);
    EXPECT_EQ(t.columnCount, 2001u);
}

// ---- Importing a column -----------------------------------------------------------------------

struct ImportCase {
    const char* name;
    Rows rows;
    // In order: time column, value column, sigma column, number of rows averaged into a point, and
    // the offset added to each time. Columns count from 0, and a sigma column of 0 means that
    // there is none.
    ImportConfig config;
    std::vector<double> times;
    std::vector<double> values;
    std::vector<double> sigma;  // empty: the trace has no sigma
};

TEST(TraceImportColumn, PointsFromRows)
{
    // The sigma of an average is the root of the summed squares divided by the count: for two rows
    // with sigma 1 it is sqrt(1 + 1) / 2.
    const double halfRoot2 = std::sqrt(2.0) / 2.0;
    const Rows mixed = {{"0", "1"}, {"1", "NaN"}, {"2", ""}, {"-1", "5"}, {"3", "2"}};
    const Rows withSigma = {{"0", "1", "1"}, {"1", "3", "1"}, {"2", "5", "1"},
                            {"3", "7", "1"}, {"4", "9", "2"}};
    // Rows with a missing value or time go first, then the offset is added and times outside the
    // range are dropped. With offset 2, time -1 becomes 1 and survives while 2e10 does not. Pairs
    // of the five sigma rows give times 0.5 and 2.5 and leave time 4 alone. An average count of 0
    // or less takes all rows at once: the sigma is sqrt(1 + 1 + 1 + 1 + 4) / 5. "nullish" is no
    // missing word and reads as 0.
    const ImportCase cases[] = {
        {"missing values and negative times are dropped", mixed, {0, 1, 0, 1, 0.0}, {0, 3}, {1, 2},
         {}},
        {"an offset shifts times into range and the result is sorted",
         {{"0", "1"}, {"-1", "5"}, {"2e10", "7"}, {"3", "2"}}, {0, 1, 0, 1, 2.0}, {1, 2, 5},
         {5, 1, 2}, {}},
        {"missing words in any case; longer texts are numbers",
         {{"0", "NULL"}, {"1", "nan"}, {"2", "nullish"}, {"3", "NaN"}, {"4", " 6"}},
         {0, 1, 0, 1, 0.0}, {2, 4}, {0, 6}, {}},
        {"pairs averaged; the trailing row forms its own point", withSigma, {0, 1, 2, 2, 0.0},
         {0.5, 2.5, 4}, {2, 6, 9}, {halfRoot2, halfRoot2, 2}},
        {"a zero sigma counts as 1", {{"0", "4", "0"}, {"1", "5", "0.5"}}, {0, 1, 2, 1, 0.0},
         {0, 1}, {4, 5}, {1, 0.5}},
        {"averageCount 0 averages every kept row", withSigma, {0, 1, 2, 0, 0.0}, {2}, {5},
         {std::sqrt(8.0) / 5}},
        {"negative averageCount does the same", mixed, {0, 1, 0, -3, 0.0}, {1.5}, {1.5}, {}},
        {"unsorted times are sorted with their values and sigma",
         {{"3", "30", "3"}, {"1", "10", "1"}, {"2", "20", "2"}}, {0, 1, 2, 1, 0.0}, {1, 2, 3},
         {10, 20, 30}, {1, 2, 3}},
        {"a negative time column reads as time 0", {{"9", "1"}, {"9", "2"}}, {-1, 1, 0, 1, 0.0},
         {0, 0}, {1, 2}, {}},
        {"short rows and missing times: the row is skipped, not put at time 0",
         {{"1"}, {"", "2"}, {"null", "5"}, {"NaN", "6"}, {"3", "4", "x", "y"}}, {0, 1, 0, 1, 0.0}, {3}, {4}, {}},
        {"sigma cells read like numbers, NaN included", {{"0", "1", "NaN"}, {"1", "2", "abc"}},
         {0, 1, 2, 1, 0.0}, {0, 1}, {1, 2}, {kNaN, 1}},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Trace> trace = kinetics::importDataToTrace(c.rows, c.config);
        ASSERT_TRUE(trace.has_value());
        EXPECT_EQ(trace->rowCount(), 1u);
        EXPECT_EQ(trace->time(), c.times);
        EXPECT_EQ(trace->data(), c.values);
        ASSERT_EQ(trace->sigma().size(), c.sigma.size());
        for (std::size_t i = 0; i < c.sigma.size(); ++i) {
            // NaN has to be tested apart, since it never compares equal.
            if (std::isnan(c.sigma[i])) EXPECT_TRUE(std::isnan(trace->sigma()[i]));
            else EXPECT_DOUBLE_EQ(trace->sigma()[i], c.sigma[i]) << i;
        }
    }
}

TEST(TraceImportColumn, GroupsOfThreeOverTenRows)
{
    Rows rows;
    for (int i = 0; i < 10; ++i) rows.push_back({std::to_string(i), std::to_string(10 * i)});
    // Times 0 to 9 in threes average to 1, 4 and 7, and the leftover row 9 stands alone. It is not
    // divided by 3.
    const auto trace = kinetics::importDataToTrace(rows, {0, 1, 0, 3, 0.0});
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->time(), (std::vector<double>{1, 4, 7, 9}));
    EXPECT_EQ(trace->data(), (std::vector<double>{10, 40, 70, 90}));
    EXPECT_FALSE(trace->hasSigma());
}

TEST(TraceImportColumn, NothingSurvivesGivesNoTrace)
{
    EXPECT_FALSE(kinetics::importDataToTrace({}, {}));
    // Each row fails for its own reason: a negative time, a missing value, and a time beyond the
    // upper limit.
    EXPECT_FALSE(kinetics::importDataToTrace({{"-1", "1"}, {"0", "null"}, {"1e11", "2"}}, {}));
    // The first row has no time, and neither row has a column 2 to take a value from.
    EXPECT_FALSE(kinetics::importDataToTrace({{"nan", "1"}, {"1", "2"}}, {0, 2, 0, 1, 0.0}));
}

TEST(TraceImportColumn, FileToTraceWithSigmaRepair)
{
    const ImportTable table = kinetics::readImportTableFile(dataPath("run_crlf.txt"));
    ASSERT_TRUE(table.ok());
    // Column F with column A340 as its sigma: the NaN sigma is repaired by the mean.
    auto trace = kinetics::importDataToTrace(kinetics::ImportBlockRows(table), {0, 2, 1, 1, 0.25});
    ASSERT_TRUE(trace);
    // The row at 0.5 is gone because its F cell is null; the other times are moved by 0.25. The
    // NaN in A340 is only a sigma here and does not drop its row.
    EXPECT_EQ(trace->time(), (std::vector<double>{0.25, 1.25, 1.75}));
    EXPECT_EQ(trace->data(), (std::vector<double>{0.5, 0.7, 0.8}));
    ASSERT_EQ(trace->sigma().size(), 3u);
    EXPECT_TRUE(std::isnan(trace->sigma()[1]));
    const kinetics::SigmaValidation check = kinetics::validateSigma(*trace, false, false);
    EXPECT_EQ(check.nanCount, 1);
    EXPECT_TRUE(check.modified);
    // The mean is taken over the two remaining sigma values, giving 0.25, so the NaN does not
    // spread into it.
    EXPECT_DOUBLE_EQ(trace->sigma()[1], (0.10 + 0.40) / 2);
}

// The table holds its text once: its lines and the block's walked rows are views into it, so
// they must stay valid in copies that outlive the table they were made from, also for a text
// short enough to sit inside a string object.
TEST(TraceImportTable, CopiesKeepTheirLinesAndRowsAfterTheOriginalIsGone)
{
    // The first text is short enough for a string's internal buffer, whose address changes with
    // every copy or move; the second holds a title, a blank line and a missing cell.
    for (const char* text : {"0 1\n\n2 3", "Run 4\ntime A B\n0 1 2\n\n1 3 4\n2 5 null\n"}) {
        SCOPED_TRACE(text);
        // Held by pointer so that the reset below really destroys the table. Views that still
        // pointed into it would then refer to freed memory.
        auto original = std::make_unique<ImportTable>(kinetics::readImportTable(std::string(text)));
        const Rows rows = kinetics::importTableRows(*original);
        const std::vector<std::string> lines(original->lines.begin(), original->lines.end());
        // The copy is made before the move, which empties the original; both results must work
        // without it.
        const ImportTable copy = *original;
        ImportTable moved = std::move(*original);
        original.reset();
        EXPECT_EQ(std::vector<std::string>(copy.lines.begin(), copy.lines.end()), lines);
        EXPECT_EQ(kinetics::importTableRows(copy), rows);
        EXPECT_EQ(kinetics::importTableRows(moved), rows);
        // Blank lines inside the block give no row.
        EXPECT_EQ(kinetics::ImportBlockRows(copy).size(), rows.size());
        EXPECT_EQ(static_cast<int>(rows.size()), copy.dataLineCount);
    }
    EXPECT_EQ(kinetics::importTableRows(kinetics::readImportTable("Run 4\ntime A B\n0 1 2\n\n1 3 4\n2 5 null\n")),
              (Rows{{"0", "1", "2"}, {"1", "3", "4"}, {"2", "5", "null"}}));
}

// A table whose lines were handed on (the finish takes them while the mapping is checked
// again) keeps its block indexes: it has no rows, and walking them ends at once.
TEST(TraceImport, ATableWithoutItsLinesHasNoRows)
{
    ImportTable table = kinetics::readImportTable(std::string("Run 4\ntime A\n0 1\n1 2\n"));
    ASSERT_GT(table.firstDataLine, 0);
    table.lines.clear();
    const kinetics::ImportBlockRows rows(table);
    EXPECT_TRUE(rows.empty());
    // The walk must be bounded by the lines that are there and not by the stored block indexes, or
    // it would read past the end.
    EXPECT_EQ(std::distance(rows.begin(), rows.end()), 0);
    EXPECT_EQ(kinetics::importKeptRowCount(rows, {0, 1, -1, 1, 0.0}), 0);
}

// Several columns gathered in one walk of the rows give the traces one walk per column gives.
TEST(TraceImportColumn, BuildersFedRowByRowMatchOneColumnAtATime)
{
    // The times fall from 10 to 0, so each trace also has to be sorted. Column 1 is null for i =
    // 0, 4 and 8, and column 3 starts at 0, which as a sigma counts as 1.
    Rows rows;
    for (int i = 0; i < 11; ++i)
        rows.push_back({std::to_string(10 - i), i % 4 == 0 ? "null" : std::to_string(i * i), std::to_string(i + 1),
                        std::to_string(0.1 * i)});
    // The three differ in columns, group size and offset, so the builders cannot share any state.
    // The offset -1 pushes the last row's time from 0 to -1 and drops it for the third alone.
    const std::vector<ImportConfig> configs{{0, 1, 0, 1, 0.0}, {0, 2, 3, 2, 0.5}, {0, 3, 2, 3, -1.0}};
    std::vector<kinetics::ImportTraceBuilder> builders(configs.begin(), configs.end());
    for (const Fields& row : rows)
        for (kinetics::ImportTraceBuilder& b : builders) b.add(row);
    for (std::size_t k = 0; k < configs.size(); ++k) {
        SCOPED_TRACE(k);
        // Finishing comes after all rows have been added, because averaging and sorting need the
        // full set of kept rows.
        const auto together = builders[k].finish();
        const auto alone = kinetics::importDataToTrace(rows, configs[k]);
        ASSERT_TRUE(together && alone);
        EXPECT_EQ(together->time(), alone->time());
        EXPECT_EQ(together->data(), alone->data());
        EXPECT_EQ(together->sigma(), alone->sigma());
    }
    // The first column by hand: times 10 .. 0 sorted ascending, the null rows (i = 0, 4, 8) left out.
    const auto first = kinetics::importDataToTrace(rows, configs[0]);
    std::vector<double> times;
    std::vector<double> values;
    // Walking i downwards yields the times 10 - i in rising order, which is how the import sorts
    // them.
    for (int i = 10; i >= 0; --i)
        if (i % 4 != 0) {
            times.push_back(10 - i);
            values.push_back(i * i);
        }
    EXPECT_EQ(first->time(), times);
    EXPECT_EQ(first->data(), values);
}

// ---- Sigma validation -------------------------------------------------------------------------

TEST(TraceImportSigma, NaNEntriesAreCountedAndReplacedByTheMean)
{
    // The second argument asks for a dry run, which counts but changes nothing; the third turns
    // the clamping of outliers on.
    Trace dry = traceWithSigma({1, kNaN, 3});
    const auto d = kinetics::validateSigma(dry, true, false);
    EXPECT_EQ(d.nanCount, 1);
    EXPECT_EQ(d.outlierCount, 0);
    EXPECT_FALSE(d.modified);
    EXPECT_TRUE(std::isnan(dry.sigma()[1]));

    Trace wet = traceWithSigma({1, kNaN, 3});
    const auto w = kinetics::validateSigma(wet, false, false);
    EXPECT_EQ(w.nanCount, 1);
    EXPECT_TRUE(w.modified);
    // The NaN becomes the mean of the other two, (1 + 3) / 2 = 2.
    EXPECT_EQ(wet.sigma(), (std::vector<double>{1, 2, 3}));

    Trace clean = traceWithSigma({1, 2});
    const auto c = kinetics::validateSigma(clean, false, true);
    EXPECT_EQ(c.nanCount + c.outlierCount, 0);
    EXPECT_FALSE(c.modified);

    // A trace without sigma is a valid input and is reported as unchanged.
    Trace none(1);
    none.addColumn(0, {1});
    const auto n = kinetics::validateSigma(none, false, true);
    EXPECT_EQ(n.nanCount, 0);
    EXPECT_FALSE(n.modified);
}

TEST(TraceImportSigma, AllNaNDropsTheSigmaUnlessDryRun)
{
    // With no number left there is no mean to fill in, so the sigma is removed as a whole and the
    // trace counts as modified. A dry run reports the three entries and keeps them.
    Trace dry = traceWithSigma({kNaN, kNaN, kNaN});
    const auto d = kinetics::validateSigma(dry, true, true);
    EXPECT_EQ(d.nanCount, 3);
    EXPECT_FALSE(d.modified);
    EXPECT_TRUE(dry.hasSigma());

    Trace wet = traceWithSigma({kNaN, kNaN, kNaN});
    const auto w = kinetics::validateSigma(wet, false, true);
    EXPECT_EQ(w.nanCount, 3);
    EXPECT_EQ(w.outlierCount, 0);
    EXPECT_TRUE(w.modified);
    EXPECT_FALSE(wet.hasSigma());
}

TEST(TraceImportSigma, OutliersBeyondThreeStandardDeviations)
{
    // Nineteen ones and a single 100 give the mean 119 / 20 = 5.95, and 100 lies 94.05 above it,
    // beyond the limit of about 64.73.
    std::vector<double> sigma(19, 1.0);
    sigma.push_back(100.0);
    // mean 5.95; population variance (19 * 4.95^2 + 94.05^2) / 20.
    const double mean = 5.95;
    const double limit = 3.0 * std::sqrt((19 * 4.95 * 4.95 + 94.05 * 94.05) / 20);
    ASSERT_NEAR(limit, 64.7296, 1e-4);

    Trace dry = traceWithSigma(sigma);
    const auto d = kinetics::validateSigma(dry, true, true);
    EXPECT_EQ(d.outlierCount, 1);
    EXPECT_FALSE(d.modified);
    EXPECT_EQ(dry.sigma()[19], 100.0);

    Trace wet = traceWithSigma(sigma);
    const auto w = kinetics::validateSigma(wet, false, true);
    EXPECT_EQ(w.outlierCount, 1);
    EXPECT_TRUE(w.modified);
    // The outlier is moved to the edge of the permitted band, 5.95 + 64.73 = 70.68, and not to the
    // mean. The band comes from the sigma values before the change.
    EXPECT_NEAR(wet.sigma()[19], mean + limit, 1e-12);
    EXPECT_NEAR(wet.sigma()[19], 70.68, 1e-2);
    EXPECT_EQ(wet.sigma()[0], 1.0);

    // Low outlier clamps to mean - limit; without clampOutliers nothing is counted.
    std::vector<double> low(19, 100.0);
    low.push_back(0.0);
    Trace lowTrace = traceWithSigma(low);
    EXPECT_EQ(kinetics::validateSigma(lowTrace, true, false).outlierCount, 0);
    EXPECT_EQ(kinetics::validateSigma(lowTrace, false, true).outlierCount, 1);
    // The mean is 1900 / 20 = 95 and three standard deviations are about 65.38, so the 0 is raised
    // to about 29.62.
    EXPECT_NEAR(lowTrace.sigma()[19], 95.0 - 3.0 * std::sqrt((19 * 25.0 + 95.0 * 95.0) / 20), 1e-12);

    // With ten values one outlier stays within 9 / sqrt(10) standard deviations.
    std::vector<double> ten(9, 1.0);
    ten.push_back(100.0);
    Trace tenTrace = traceWithSigma(ten);
    const auto t = kinetics::validateSigma(tenTrace, false, true);
    EXPECT_EQ(t.outlierCount, 0);
    EXPECT_FALSE(t.modified);
}

// ---- Cumulative transforms --------------------------------------------------------------------

TEST(TraceImportCumulative, RowsBecomeNormalisedRunningSums)
{
    struct Case {
        const char* name;
        std::size_t rows;
        std::vector<double> values;  // column-major
        std::vector<double> itc;
        std::vector<double> smh;
    };
    // In the first case the total is 2, so the sums 0.5, 1.5 and 2 become 0.25, 0.75 and 1, and
    // the second transform gives 1 minus each of them. A row whose values all stay below 1 is not
    // divided. Neither is one whose total is 0, as with {2, -2}, which keeps 2 and 0. In the
    // two-row case row 0 is {0.5, 1, 0.5} and row 1 is {0.1, 0.2, 0.3}, each judged by itself.
    // Sums such as 0.1 + 0.2 are spelled out to match exactly.
    const Case cases[] = {
        {"a value reaching 1 normalises by the total", 1, {0.5, 1, 0.5}, {0.25, 0.75, 1},
         {0.75, 0.25, 0}},
        {"values below 1 keep the plain sums", 1, {0.1, 0.2}, {0.1, 0.1 + 0.2},
         {0.9, 1 - (0.1 + 0.2)}},
        {"each row on its own", 2, {0.5, 0.1, 1, 0.2, 0.5, 0.3}, {0.25, 0.1, 0.75, 0.1 + 0.2, 1,
         0.1 + 0.2 + 0.3}, {0.75, 0.9, 0.25, 1 - (0.1 + 0.2), 0, 1 - (0.1 + 0.2 + 0.3)}},
        {"a zero total keeps the sums finite", 1, {2, -2}, {2, 0}, {-1, 1}},
        {"a zero total after a one", 1, {1, -1, 0}, {1, 0, 0}, {0, 1, 1}},
        {"no columns", 1, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace itc(c.rows);
        // Cuts the column-major values into columns of c.rows entries; with no values the loop
        // adds no column.
        for (std::size_t j = 0; j * c.rows < c.values.size(); ++j)
            itc.addColumn(static_cast<double>(j),
                          {c.values.begin() + static_cast<std::ptrdiff_t>(j * c.rows),
                           c.values.begin() + static_cast<std::ptrdiff_t>((j + 1) * c.rows)});
        // Copied before the first transform, because both work in place and need the untouched
        // values.
        Trace smh = itc;
        kinetics::processITC(itc);
        kinetics::processSMH(smh);
        EXPECT_EQ(itc.data(), c.itc);
        EXPECT_EQ(smh.data(), c.smh);
        // Dividing by a zero total would leave infinities or NaN here.
        for (double x : smh.data()) EXPECT_TRUE(std::isfinite(x));
    }
    Trace empty;
    // A default-made trace has no columns at all; the transform must leave it so.
    kinetics::processSMH(empty);
    EXPECT_EQ(empty.columnCount(), 0u);
}

}  // namespace
