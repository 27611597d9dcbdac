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

constexpr const char* kUnsupported = "The data appears to be in an unsupported format.";

// A line of `count` fields: `first`, then 1, 2, 3, ...
std::string numberedLine(const std::string& first, int count)
{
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
    EXPECT_EQ(mox::importColumnTitles(kinetics::readImportTable("t x\n1 2\n"), ImportDataKind::Spectra2D),
              (Titles{"t", "x"}));
}

TEST(ImportSurveyTitles, ConcentrationSeriesNeedsTwoNumericTitlesAndNoOtherText)
{
    struct Case {
        Titles titles;
        bool series;
    };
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
        for (const std::string& t : c.titles) joined += t + "|";
        EXPECT_EQ(mox::looksLikeConcentrationSeries(c.titles), c.series) << joined;
    }
}

TEST(ImportSurveyTitles, TwoDimensionalSpectraNeedAWaveTitleFirst)
{
    for (const Titles& titles : {Titles{"wave", "A"}, Titles{"WaveLength", "A"}, Titles{"wave/nm"}})
        EXPECT_TRUE(mox::hasWaveColumnTitle(titles)) << titles.front();
    for (const Titles& titles : {Titles{"A", "wave"}, Titles{"wav", "A"}, Titles{"nm_wave"}, Titles{"", "A"}, Titles{}})
        EXPECT_FALSE(mox::hasWaveColumnTitle(titles)) << (titles.empty() ? "(none)" : titles.front());
}

TEST(ImportSurveySpectraLabel, TimesOnTheFirstLineBecomeTheTitleLine)
{
    struct Case {
        const char* name;
        const char* text;
        Titles titles;
        int titleLine;
        int firstDataLine;
        int dataLineCount;
        const char* header;
    };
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
        EXPECT_EQ(read.matrix->times.size() + 1, c.titles.size());
        EXPECT_EQ(read.matrix->wavelengths.size(), static_cast<std::size_t>(c.dataLineCount));
    }

    // Tables with a title line, or without data, stay as they are.
    for (const char* text : {"time/w 400 500\n0 1 2\n1 3 4\n", "note\n0 1 2\n", "abc\n", ""}) {
        const ImportTable read = kinetics::readImportTable(text, ImportDataKind::Spectra3D);
        const ImportTable labelled = mox::labelSpectraTitleLine(read);
        EXPECT_EQ(labelled.lines, read.lines) << text;
        EXPECT_EQ(labelled.firstDataLine, read.firstDataLine) << text;
        EXPECT_EQ(labelled.titles, read.titles) << text;
    }
}

TEST(ImportSurveyText, RefusalsComeInTheImportsOrder)
{
    const std::string tooWideFirstLine = numberedLine("x", 2001) + "\n1 2\n";
    const std::string wideBlock = numberedLine("time", 201) + "\n" + numberedLine("0", 201) + "\n";
    const std::string wideWaveBlock = numberedLine("wave", 201) + "\n" + numberedLine("0", 201) + "\n";
    struct Case {
        const char* name;
        std::string text;
        ImportDataKind kind;
        std::string error;
    };
    const Case cases[] = {
        {"first line, standard", tooWideFirstLine, ImportDataKind::Standard, std::string(kinetics::kTooManyFieldsText)},
        {"first line, 3D", tooWideFirstLine, ImportDataKind::Spectra3D, std::string(kinetics::kTooManyFieldsText)},
        {"first line, 2D", tooWideFirstLine, ImportDataKind::Spectra2D, std::string(kinetics::kTooManyFieldsText)},
        {"block, standard", wideBlock, ImportDataKind::Standard, kUnsupported},
        {"block, 3D", wideBlock, ImportDataKind::Spectra3D, ""},
        {"2D without wave, also when too wide", wideBlock, ImportDataKind::Spectra2D,
         std::string(mox::kNoWaveColumnText)},
        {"2D with wave, too wide", wideWaveBlock, ImportDataKind::Spectra2D, kUnsupported},
        {"2D with wave", "Wavelength A B\n400 1 2\n", ImportDataKind::Spectra2D, ""},
        {"2D without titles gets Wave", "400 1 2\n", ImportDataKind::Spectra2D, ""},
        {"2D titled otherwise", "nm A B\n400 1 2\n", ImportDataKind::Spectra2D, std::string(mox::kNoWaveColumnText)},
        {"no data lines open an empty table", "just text\n", ImportDataKind::Standard, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mox::surveyImportText(c.text, c.kind).error, c.error);
    }
}

TEST(ImportSurveyText, TitlesAndSeriesGuessFollowTheKind)
{
    const mox::ImportSurvey series =
        mox::surveyImportText("time 0.5 1 sigma\n0 1 2 0.1\n1 2 3 0.1\n", ImportDataKind::Standard);
    EXPECT_EQ(series.titles, (Titles{"time", "0.5", "1", "sigma"}));
    EXPECT_TRUE(series.concentrationSeries);
    EXPECT_EQ(series.table.dataLineCount, 2);

    const mox::ImportSurvey empty = mox::surveyImportText("", ImportDataKind::Spectra2D);
    EXPECT_EQ(empty.table.firstDataLine, -1);
    EXPECT_EQ(empty.titles, (Titles{"Wave"}));
    EXPECT_FALSE(empty.concentrationSeries);

    // 3D spectra get their corner label before the titles are taken.
    const mox::ImportSurvey spectra = mox::surveyImportText("\t0\t1\r\n400\t1\t2\r\n", ImportDataKind::Spectra3D);
    EXPECT_EQ(spectra.titles, (Titles{"wave/t", "0", "1"}));
    EXPECT_EQ(spectra.table.firstDataLine, 1);
    // Other kinds keep the times as data.
    const mox::ImportSurvey standard = mox::surveyImportText("\t0\t1\r\n400\t1\t2\r\n", ImportDataKind::Standard);
    EXPECT_EQ(standard.titles, (Titles{"Time", "S1", "S2"}));
    EXPECT_EQ(standard.table.dataLineCount, 2);
}

}  // namespace
