// What an import makes of a surveyed table per kind of data: default titles, the concentration
// series guess, the wavelength column of 2D spectra, the corner label of 3D spectra, and the
// order of the refusals.

#include "plug_pellan/_mox/panels/data_import/import_survey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/spectra/spectra_import.h"

namespace {

using kinetics::ImportDataKind;
using kinetics::ImportTable;
using Titles = std::vector<std::string>;

// Written out here in full, so a change of wording in the import fails these tests. It is expected
// when the block of numbers is too wide, for Standard data and for 2D spectra that pass the wave
// title check.
constexpr const char* kUnsupported = "The data appears to be in an unsupported format.";

// A line of `count` fields: `first`, then 1, 2, 3, ...
std::string numberedLine(const std::string& first, int count)
{
    // The loop starts at 1 because `first` already takes one field: a count of 201 ends in 200. No
    // line end is added, so callers append their own.
    std::string line = first;
    for (int k = 1; k < count; ++k) line += " " + std::to_string(k);
    return line;
}

TEST(ImportSurveyTitles, DefaultTitlesNameTheFirstColumnByKind)
{
    struct Case {
        ImportDataKind kind;
        std::size_t columns;
        Titles expected;
    };
    // The first title is given even for zero columns, so the result is never empty here. After it,
    // S1 names the second column, not the first: 3 columns end in S2.
    const Case cases[] = {
        {ImportDataKind::Standard, 0, {"Time"}},
        {ImportDataKind::Standard, 3, {"Time", "S1", "S2"}},
        {ImportDataKind::Spectra3D, 2, {"Wave", "S1"}},
        {ImportDataKind::Spectra2D, 1, {"Wave"}},
        {ImportDataKind::Spectra2D, 0, {"Wave"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mox::defaultColumnTitles(c.kind, c.columns), c.expected)
            << static_cast<int>(c.kind) << " " << c.columns;

    // A title line of another width than the block is no title line.
    EXPECT_EQ(mox::importColumnTitles(kinetics::readImportTable("a b c\n1 2\n"), ImportDataKind::Standard),
              (Titles{"Time", "S1"}));
    // Titles of the block's width are taken as they stand, also for 2D spectra where the first
    // does not begin with "wave". Refusing such a table is left to surveyImportText.
    EXPECT_EQ(mox::importColumnTitles(kinetics::readImportTable("t x\n1 2\n"), ImportDataKind::Spectra2D),
              (Titles{"t", "x"}));
}

TEST(ImportSurveyTitles, ConcentrationSeriesNeedsTwoNumericTitlesAndNoOtherText)
{
    struct Case {
        Titles titles;
        bool series;
    };
    // The guess ignores case and accepts a sigma column, and a leading time title is optional:
    // "0.5", "1" is already a series. "time", "0.5" fails because only one title is a number.
    const Case cases[] = {
        {{"time", "0.5", "1", "2"}, true},
        {{"TIME", "1e-6", "2e-6", "Sigma"}, true},
        {{"0.5", "1"}, true},
        {{"time", "0.5", "abc"}, false},
        {{"time", "0.5"}, false},
        {{"time", "1.", "2."}, false},       // "1." is not a number title
        {{"times", "1", "2"}, false},
        {{"Time", "S1", "S2"}, false},       // the default titles
        {{}, false},
    };
    for (const Case& c : cases) {
        std::string joined;
        // The bar after each title keeps the fields apart in the failure message; the empty list
        // prints nothing.
        for (const std::string& t : c.titles) joined += t + "|";
        EXPECT_EQ(mox::looksLikeConcentrationSeries(c.titles), c.series) << joined;
    }
}

TEST(ImportSurveyTitles, TwoDimensionalSpectraNeedAWaveTitleFirst)
{
    // The match is on the beginning of the first title and ignores case, so "WaveLength" and
    // "wave/nm" pass, and a single column is enough.
    for (const Titles& titles : {Titles{"wave", "A"}, Titles{"WaveLength", "A"}, Titles{"wave/nm"}})
        EXPECT_TRUE(mox::hasWaveColumnTitle(titles)) << titles.front();
    // A wave title in a later column, a shorter word, the word further inside the title, an empty
    // first title and an empty list are all refused. The list may be empty, so the message must
    // not call front() unchecked.
    for (const Titles& titles : {Titles{"A", "wave"}, Titles{"wav", "A"}, Titles{"nm_wave"}, Titles{"", "A"}, Titles{}})
        EXPECT_FALSE(mox::hasWaveColumnTitle(titles)) << (titles.empty() ? "(none)" : titles.front());
}

TEST(ImportSurveySpectraLabel, TimesOnTheFirstLineBecomeTheTitleLine)
{
    // Line numbers count from 0, so with two blank lines above the times the title line is 2 and
    // the data begin at 3. The header is the text above the title line, with its line ends.
    struct Case {
        const char* name;
        const char* text;
        Titles titles;
        int titleLine;
        int firstDataLine;
        int dataLineCount;
        const char* header;
    };
    // The label takes the place of the corner: three times after a tab give four titles, matching
    // the four fields of a data line. Where the corner holds a number, that number is appended to
    // the label, so 0 becomes "wave/t0" and the column count stays the same.
    const Case cases[] = {
        {"a leading tab leaves the label a field of its own", "\t0\t1\t2\n400\t.1\t.2\t.3\n500\t.4\t.5\t.6\n",
         {"wave/t", "0", "1", "2"}, 0, 1, 2, ""},
        {"leading blanks do too", "  0.1 0.2\n350 1 2\n360 3 4\n", {"wave/t", "0.1", "0.2"}, 0, 1, 2, ""},
        {"a numeric corner cell joins the label", "0 0.1 0.2 0.3\n350 0 0 0\n352 0 0 0\n",
         {"wave/t0", "0.1", "0.2", "0.3"}, 0, 1, 2, ""},
        {"blank lines above the times", "\n\n\t0\t1\n400\t1\t2\n500\t3\t4\n", {"wave/t", "0", "1"}, 2, 3, 2, "\n\n"},
        // The block is surveyed again from the line under the label, where zeros no longer end it.
        {"the survey starts again below the label", "\t0\t1\n0 0 0\n400 1 2\n", {"wave/t", "0", "1"}, 0, 1, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The label works on a table that has already been read, so the kind is given to the
        // reader first and the times are turned into titles afterwards.
        const ImportTable table =
            mox::labelSpectraTitleLine(kinetics::readImportTable(c.text, ImportDataKind::Spectra3D));
        ASSERT_TRUE(table.ok());
        EXPECT_EQ(table.titles, c.titles);
        EXPECT_EQ(table.titleLine, c.titleLine);
        EXPECT_EQ(table.firstDataLine, c.firstDataLine);
        EXPECT_EQ(table.dataLineCount, c.dataLineCount);
        EXPECT_EQ(table.header, c.header);

        // The 3D reader takes the same line for its times.
        const mox::SpectraTextImport read = mox::readSpectraText(c.text, 0);
        ASSERT_TRUE(read.matrix) << read.error;
        // The corner label is the one title that is no time: "wave/t", "0", "1", "2" stands for
        // three times.
        EXPECT_EQ(read.matrix->times.size() + 1, c.titles.size());
        // Each data line is one wavelength. In the last case the line of zeros counts as well,
        // which gives the two wavelengths 0 and 400.
        EXPECT_EQ(read.matrix->wavelengths.size(), static_cast<std::size_t>(c.dataLineCount));
    }

    // Tables with a title line, or without data, stay as they are.
    for (const char* text : {"time/w 400 500\n0 1 2\n1 3 4\n", "note\n0 1 2\n", "abc\n", ""}) {
        const ImportTable read = kinetics::readImportTable(text, ImportDataKind::Spectra3D);
        // Comparing with the table as read shows that the label neither replaces an existing title
        // line nor makes one up where no data follow.
        const ImportTable labelled = mox::labelSpectraTitleLine(read);
        EXPECT_EQ(labelled.lines, read.lines) << text;
        EXPECT_EQ(labelled.firstDataLine, read.firstDataLine) << text;
        EXPECT_EQ(labelled.titles, read.titles) << text;
    }
}

TEST(ImportSurveyText, RefusalsComeInTheImportsOrder)
{
    // This line has 2001 fields. Standard and 2D count all of them and refuse it, while for 3D it
    // is a corner and 2000 data columns, which is still accepted.
    const std::string tooWideFirstLine = numberedLine("x", 2001) + "\n1 2\n";
    // 3D spectra count data columns: the corner cell and 2000 pass, 2001 not.
    const std::string tooWideSpectraLine = numberedLine("x", 2002) + "\n1 2\n";
    // Titles and numbers are both 201 wide, so the title line fits the block and is used. That
    // width is refused for Standard data but accepted for 3D spectra.
    const std::string wideBlock = numberedLine("time", 201) + "\n" + numberedLine("0", 201) + "\n";
    // It differs from wideBlock only in its first title. As 2D spectra wideBlock is refused for
    // the missing wave title and this one for its width, which fixes the order of the two checks.
    const std::string wideWaveBlock = numberedLine("wave", 201) + "\n" + numberedLine("0", 201) + "\n";
    struct Case {
        const char* name;
        std::string text;
        ImportDataKind kind;
        std::string error;
    };
    // An empty error means the text is accepted. The header alone has no wave title either, yet is
    // refused for having no data lines, so that check comes before the one for the wave title.
    const Case cases[] = {
        {"first line, standard", tooWideFirstLine, ImportDataKind::Standard, std::string(kinetics::kTooManyFieldsText)},
        {"first line, 3D", tooWideSpectraLine, ImportDataKind::Spectra3D,
         "Your data appears to contain 2001 data columns, more than 2000.  Please average the data appropriately "
         "before importing."},
        {"first line of a corner and 2000 data columns, 3D", tooWideFirstLine, ImportDataKind::Spectra3D, ""},
        {"first line, 2D", tooWideFirstLine, ImportDataKind::Spectra2D, std::string(kinetics::kTooManyFieldsText)},
        {"block, standard", wideBlock, ImportDataKind::Standard, kUnsupported},
        {"block, 3D", wideBlock, ImportDataKind::Spectra3D, ""},
        {"2D without wave, also when too wide", wideBlock, ImportDataKind::Spectra2D,
         std::string(mox::kNoWaveColumnText)},
        {"2D with wave, too wide", wideWaveBlock, ImportDataKind::Spectra2D, kUnsupported},
        {"2D with wave", "Wavelength A B\n400 1 2\n", ImportDataKind::Spectra2D, ""},
        {"2D without titles gets Wave", "400 1 2\n", ImportDataKind::Spectra2D, ""},
        {"2D titled otherwise", "nm A B\n400 1 2\n", ImportDataKind::Spectra2D, std::string(mox::kNoWaveColumnText)},
        {"no data lines", "just text\n1 abc\nnull NaN\n", ImportDataKind::Standard,
         std::string(mox::kNoDataLinesText)},
        {"a header alone", "time,A,sigma\n", ImportDataKind::Spectra2D, std::string(mox::kNoDataLinesText)},
        {"empty", "", ImportDataKind::Standard, std::string(mox::kEmptyImportText)},
        {"blank lines only", "\r\n \t\n", ImportDataKind::Standard, std::string(mox::kEmptyImportText)},
        {"UTF-16 comes before the width", std::string("\xFF\xFE", 2) + tooWideFirstLine, ImportDataKind::Standard,
         "The file is UTF-16 text, which the import cannot read.  Please save it as plain text (UTF-8) and import "
         "it again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mox::surveyImportText(c.text, c.kind).error, c.error);
    }
}

// An infinity among numbers refuses the text by its value, line and field, for every kind,
// rather than ending the block there and turning the line into titles.
TEST(ImportSurveyText, AnInfinityAmongNumbersIsRefusedByItsValue)
{
    // Builds the expected refusal. The value is quoted as the file spells it, sign and case
    // included, and line and field count from 1.
    const auto text = [](std::string_view value, std::string_view line, std::string_view field) {
        return "The value " + std::string(value) + " at line " + std::string(line) + ", field " + std::string(field) +
               " is not a finite number.  Measured data must be finite numbers: please correct or remove it before "
               "importing.";
    };
    struct Case {
        std::string input;
        std::string error;
    };
    // Where a line holds several infinities the first is named: field 2 in the line "1, Infinity,
    // -inf". A null beside the infinity does not count as text, so "+INF" next to it is still
    // refused.
    const Case cases[] = {
        {"time A\n0 1\n0.1 inf\n0.2 3\n", text("inf", "3", "2")},
        {"time A\n0 -inf\n0.1 2\n", text("-inf", "2", "2")},
        {"0\t1\n+INF\tnull\n", text("+INF", "2", "1")},
        {"time,A,B\n0, 1, 2\n1, Infinity, -inf\n", text("Infinity", "3", "2")},
        // Text beside an infinity makes a title line, as before.
        {"time inf\n0 1\n", ""},
        {"time A\n0 1\n1 2\n", ""},
    };
    // Under 2D the refused texts have no wave title in their title lines, yet the infinity is what
    // gets reported, so it is looked for before that title is.
    for (const ImportDataKind kind : {ImportDataKind::Standard, ImportDataKind::Spectra2D, ImportDataKind::Spectra3D})
        for (const Case& c : cases) {
            // The texts without an infinity error run as Standard only, because as 2D spectra
            // their "time" title would bring a refusal of its own.
            if (kind != ImportDataKind::Standard && c.error.empty()) continue;
            EXPECT_EQ(mox::surveyImportText(c.input, kind).error, c.error) << c.input;
        }
}

// The text as UTF-16 or UTF-32 code units of either byte order, with or without a mark.
std::string wide(const std::string& text, int unit, bool bigEndian, bool mark)
{
    std::string out;
    auto put = [&](unsigned code) {
        for (int b = 0; b < unit; ++b) {
            // Big endian puts the highest byte first. For 0xFEFF in two bytes the shifts are 8 and
            // 0, giving FE FF; little endian shifts by 0 and 8, giving FF FE.
            const int shift = 8 * (bigEndian ? unit - 1 - b : b);
            out += static_cast<char>((code >> shift) & 0xFF);
        }
    };
    // The mark goes through the same byte order as the text, so it always agrees with the units
    // that follow.
    if (mark) put(0xFEFF);
    // The cast keeps a byte above 0x7F from being sign-extended. Each byte becomes one unit
    // without decoding, so the result is correct for ASCII text only.
    for (char c : text) put(static_cast<unsigned char>(c));
    return out;
}

TEST(ImportSurveyText, TextsThatAreNoPlainTextAreRefusedByTheirEncodingOrTheirNulByte)
{
    const std::string table = "time A\n0 1\n1 2\n2 3\n";
    const std::string utf16 = "The file is UTF-16 text, which the import cannot read.  Please save it as plain text "
                              "(UTF-8) and import it again.";
    const std::string utf32 = "The file is UTF-32 text, which the import cannot read.  Please save it as plain text "
                              "(UTF-8) and import it again.";
    // Without a mark only the zero bytes tell the encodings apart: each ASCII character carries
    // one in UTF-16 and three in UTF-32.
    for (const bool bigEndian : {false, true}) {
        for (const bool mark : {false, true}) {
            SCOPED_TRACE(testing::Message() << "big endian " << bigEndian << ", mark " << mark);
            EXPECT_EQ(mox::surveyImportText(wide(table, 2, bigEndian, mark), ImportDataKind::Standard).error, utf16);
            // The little endian UTF-32 mark, FF FE 00 00, begins with the UTF-16 one, so a check
            // that stops after two bytes would name the wrong encoding here.
            EXPECT_EQ(mox::surveyImportText(wide(table, 4, bigEndian, mark), ImportDataKind::Standard).error, utf32);
        }
    }
    // A NUL byte inside a plain text: its line, counted with CR, CR LF and LF line ends.
    EXPECT_EQ(mox::surveyImportText(std::string("time A\r\n0 1\r2 3\n4 ") + std::string(1, '\0') + "5\n",
                                    ImportDataKind::Standard)
                  .error,
              "The file holds a NUL byte on line 4, so it is not a plain text table.  Please correct the file before "
              "importing.");
    EXPECT_EQ(mox::importTextEncodingProblem(table), "");
    // A UTF-8 byte order mark is no reason to refuse a text.
    EXPECT_EQ(mox::importTextEncodingProblem("\xEF\xBB\xBF" + table), "");
}

TEST(ImportSurveyText, LinesOfNumbersLeftOutOfTheBlockAreNamed)
{
    std::string hundred = "time A\n";
    for (int i = 0; i < 98; ++i) hundred += std::to_string(i) + "\t" + std::to_string(i % 5) + "\n";
    hundred += "abc\n";
    for (int i = 0; i < 21; ++i) hundred += std::to_string(i + 98) + "\t1\n";
    struct Case {
        const char* name;
        std::string text;
        std::string notice;
        int dataLines;
    };
    // The side that is kept depends on what ends the block. After text or a line without numbers
    // the lines below are the data; after a line of zeros the lines above are. Zeros with no
    // numbers after them bring no notice.
    const Case cases[] = {
        {"a text line at line 100", hundred,
         "The data end at line 100: its field 1 (\"abc\") is not a number.  Only the lines below it are read as "
         "data, and the 98 lines of numbers above it are left in the header.",
         21},
        {"a text cell in the middle: its line becomes the title line",
         "time A B\n0 1 2\n1 2 3\n2 x 4\n\n3 4 5\n",
         "The data end at line 4: its field 2 (\"x\") is not a number.  Only the lines below it are read as data, "
         "and the 2 lines of numbers above it are left in the header.",
         1},
        {"one line of numbers", "time A\n0 1\n1 oops\n2 3\n",
         "The data end at line 3: its field 2 (\"oops\") is not a number.  Only the lines below it are read as "
         "data, and the 1 line of numbers above it is left in the header.",
         1},
        {"a line without a number", "time A\n0 1\nnull NaN\n2 3\n",
         "The data end at line 3: it holds no number.  Only the lines below it are read as data, and the 1 line of "
         "numbers above it is left in the header.",
         1},
        {"a line of zeros ends the block", "time A\n0 1\n1 2\n0 0\n3 4\n4 5\n0 0\n",
         "The data end at line 4: it holds only zeros.  The 2 lines of numbers below it are left out.", 2},
        {"numbers of another width above the titles are a header", "Run 7\n25 7.5 0.1\ntime A\n0 1\n1 2\n", "",
         2},
        {"zeros at the end pad the file", "time A\n0 0\n1 2\n0 0\n0 0\n", "", 2},
        {"a plain table", "note\ntime A\n0 1\n1 2\n", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const mox::ImportSurvey survey = mox::surveyImportText(c.text, ImportDataKind::Standard);
        // Lines left out are reported as a notice, never as an error, so the import can still go
        // on with the lines that remain.
        EXPECT_EQ(survey.error, "");
        EXPECT_EQ(survey.notice, c.notice);
        EXPECT_EQ(survey.table.dataLineCount, c.dataLines);
    }
}

TEST(ImportSurveyText, TitlesAndSeriesGuessFollowTheKind)
{
    const mox::ImportSurvey series =
        mox::surveyImportText("time 0.5 1 sigma\n0 1 2 0.1\n1 2 3 0.1\n", ImportDataKind::Standard);
    EXPECT_EQ(series.titles, (Titles{"time", "0.5", "1", "sigma"}));
    EXPECT_TRUE(series.concentrationSeries);
    EXPECT_EQ(series.table.dataLineCount, 2);

    // An empty text still yields a survey that can be read: no first data line, shown as -1, and
    // the default title of its kind.
    const mox::ImportSurvey empty = mox::surveyImportText("", ImportDataKind::Spectra2D);
    EXPECT_EQ(empty.table.firstDataLine, -1);
    EXPECT_EQ(empty.titles, (Titles{"Wave"}));
    EXPECT_FALSE(empty.concentrationSeries);

    // 3D spectra get their corner label before the titles are taken.
    const mox::ImportSurvey spectra = mox::surveyImportText("\t0\t1\r\n400\t1\t2\r\n", ImportDataKind::Spectra3D);
    // The lines end in CR LF, and the last title is a bare "1", so the CR is not taken into the
    // field.
    EXPECT_EQ(spectra.titles, (Titles{"wave/t", "0", "1"}));
    EXPECT_EQ(spectra.table.firstDataLine, 1);
    // Other kinds keep the times as data.
    const mox::ImportSurvey standard = mox::surveyImportText("\t0\t1\r\n400\t1\t2\r\n", ImportDataKind::Standard);
    EXPECT_EQ(standard.titles, (Titles{"Time", "S1", "S2"}));
    EXPECT_EQ(standard.table.dataLineCount, 2);
}

}  // namespace
