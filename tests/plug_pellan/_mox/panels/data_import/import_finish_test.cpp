// Finishing a measured-data import from a surveyed table: one trace per data column with its
// sigma column and properties, the collection, the source text, and the refusal that leaves
// nothing to add.

#include "plug_pellan/_mox/panels/data_import/import_finish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Outcome = mox::FinishedImport::Outcome;
using Values = std::vector<double>;

// CRLF, a header line, a sigma line, a title line, a blank line inside the block, a sigma of 0
// (counts as 1) and a missing value in Q's second row.
constexpr const char* kRunText = "Run 7 stopped-flow\r\n"
                                 "sigma,*,*,0.3\r\n"
                                 "time,P,sigma,Q\r\n"
                                 "0,1.0,0.1,10\r\n"
                                 "0.5,2.0,0.2,null\r\n"
                                 "\r\n"
                                 "1,3.0,0.3,30\r\n"
                                 "1.5,4.0,0,40\r\n";

// Starts the mapping from what the survey of the text found, its titles and average sigmas, as if
// nothing had been edited. The time ends in a newline, and that newline is expected again in the
// optime texts.
mox::MeasuredDataImport pendingImport(const char* text)
{
    mox::MeasuredDataImport p;
    p.table = kinetics::readImportTable(text);
    p.path = "/data/run7.txt";
    p.mapping.names = p.table.titles;
    p.mapping.averageSigma = p.table.averageSigma;
    p.localTime = "Thu Dec 17 07:00:00 2026\n";
    return p;
}

// at() throws if the key is absent, so a missing property fails the test instead of reading as
// empty text.
const std::string& text(const kinetics::Trace& t, const char* key) { return t.properties().stringProperties.at(key); }

TEST(FinishMeasuredDataImport, OneTracePerDataColumnWithItsSigmaAndItsOwnMissingRows)
{
    const mox::MeasuredDataImport p = pendingImport(kRunText);
    ASSERT_TRUE(p.table.ok());
    const mox::FinishedImport r = mox::finishMeasuredDataImport(p);
    ASSERT_EQ(r.outcome, Outcome::Imported);
    ASSERT_EQ(r.traces.size(), 2u);

    const kinetics::Trace& P = r.traces[0];
    EXPECT_EQ(text(P, "name"), "P");
    // importCol counts from 0 with the x column included: time is 0, P is 1, its sigma 2 and Q 3.
    EXPECT_EQ(P.properties().intProperties.at("importCol"), 1);
    // Four points: the blank line inside the block neither ends the data nor adds a row.
    EXPECT_EQ(P.time(), (Values{0, 0.5, 1, 1.5}));
    EXPECT_EQ(P.data(), (Values{1, 2, 3, 4}));
    EXPECT_EQ(P.sigma(), (Values{0.1, 0.2, 0.3, 1}));
    // P has a sigma column of its own, so no average sigma is attached to it.
    EXPECT_FALSE(P.properties().doubleProperties.contains("sigmaAvgExternal"));

    const kinetics::Trace& Q = r.traces[1];
    EXPECT_EQ(text(Q, "name"), "Q");
    EXPECT_EQ(Q.properties().intProperties.at("importCol"), 3);
    // The null at 0.5 removes that row from Q alone; P keeps its point at the same time.
    EXPECT_EQ(Q.time(), (Values{0, 1, 1.5}));
    EXPECT_EQ(Q.data(), (Values{10, 30, 40}));
    EXPECT_FALSE(Q.hasSigma());
    // The value comes from the fourth field of the sigma line, which lines up with Q. The "*"
    // fields give no average.
    EXPECT_DOUBLE_EQ(Q.properties().doubleProperties.at("sigmaAvgExternal"), 0.3);

    for (const kinetics::Trace& t : r.traces) {
        const kinetics::TraceProperties& props = t.properties();
        EXPECT_EQ(text(t, "optime"), "Imported: Thu Dec 17 07:00:00 2026\n");
        // With no offset and no wavelength the source is the path and a trailing space.
        EXPECT_EQ(text(t, "source"), "/data/run7.txt ");
        EXPECT_EQ(props.doubleProperties.at("wavelength"), 0.0);
        EXPECT_EQ(props.intProperties.at("repo_import"), 1);
        EXPECT_EQ(props.scaleData, 1.0);
        for (const char* absent : {"concentration", "impConcentration"})
            EXPECT_FALSE(props.stringProperties.contains(absent)) << absent;
        for (const char* absent : {"vsWavelength", "vsConcentration"})
            EXPECT_FALSE(props.intProperties.contains(absent)) << absent;
    }

    const kinetics::TraceCollectionInfo& c = r.collection;
    // The collection is returned with id -1 and without trace ids; the link to the traces is not
    // made here.
    EXPECT_EQ(c.id, -1);
    EXPECT_TRUE(c.name.empty());
    EXPECT_TRUE(c.traceIds.empty());
    EXPECT_EQ(c.stringMetadata.at("optime"), "Repo Import: Thu Dec 17 07:00:00 2026\n");
    EXPECT_EQ(c.stringMetadata.at("source"), "/data/run7.txt ");
    // Just the line above the sigma and title lines counts as header text, and its CRLF has become
    // a single newline.
    EXPECT_EQ(c.stringMetadata.at("headerText"), "Run 7 stopped-flow\n");
    EXPECT_EQ(c.intMetadata.at("repo_import"), 1);
    EXPECT_EQ(c.intMetadata.at("concSeries"), 0);
    EXPECT_EQ(c.intMetadata.at("plot"), 0);
    EXPECT_EQ(c.doubleMetadata.at("wavelength"), 0.0);
    // -1 means that no further processing was asked for; the later test gets 1 for the histogram
    // and 0 for the titration.
    EXPECT_EQ(r.processKind, -1);
}

TEST(FinishMeasuredDataImport, AveragingAndTimeOffset)
{
    struct Case {
        int n;
        const char* offset;
        Values pTimes;
        Values pValues;
        Values qTimes;
        double qSigmaAvg;
    };
    // With N = 3, P averages times 0, 0.5 and 1 to 0.5 and values 1, 2 and 3 to 2, and its fourth
    // row stays alone. Q's average sigma is divided by sqrt(N), even with N = 2, where its last
    // group holds a single row.
    const std::vector<Case> cases = {
        // Groups of three kept rows, then the rest; Q keeps only three rows.
        {3, "0", {0.5, 1.5}, {2, 4}, {(0 + 1 + 1.5) / 3.0}, 0.3 / std::sqrt(3.0)},
        {2, "0", {0.25, 1.25}, {1.5, 3.5}, {0.5, 1.5}, 0.3 / std::sqrt(2.0)},
        // Below 1 counts as 1.
        {0, "0", {0, 0.5, 1, 1.5}, {1, 2, 3, 4}, {0, 1, 1.5}, 0.3},
        {1, "0.5", {0.5, 1, 1.5, 2}, {1, 2, 3, 4}, {0.5, 1.5, 2}, 0.3},
        // The first row's shifted time is -0.5: left out.
        {1, "-0.5", {0, 0.5, 1}, {2, 3, 4}, {0.5, 1}, 0.3},
        // Read as a double: 0.1 is applied as 0.1.
        {1, "0.1", {0.1, 0.6, 1.1, 1.6}, {1, 2, 3, 4}, {0.1, 1.1, 1.6}, 0.3},
    };
    for (const Case& c : cases) {
        // A fresh import for each case, so that no count or offset carries over.
        mox::MeasuredDataImport p = pendingImport(kRunText);
        p.mapping.averageCount = c.n;
        p.mapping.timeOffset = c.offset;
        const mox::FinishedImport r = mox::finishMeasuredDataImport(p);
        SCOPED_TRACE(testing::Message() << "N = " << c.n << ", offset " << c.offset);
        ASSERT_EQ(r.traces.size(), 2u);
        ASSERT_EQ(r.traces[0].time().size(), c.pTimes.size());
        for (std::size_t i = 0; i < c.pTimes.size(); ++i) {
            EXPECT_DOUBLE_EQ(r.traces[0].time()[i], c.pTimes[i]);
            EXPECT_DOUBLE_EQ(r.traces[0].data()[i], c.pValues[i]);
        }
        // Q is grouped after its missing row has been dropped, so its groups span other times than
        // P's: with N = 2 the first one averages 0 and 1.
        ASSERT_EQ(r.traces[1].time().size(), c.qTimes.size());
        for (std::size_t i = 0; i < c.qTimes.size(); ++i) EXPECT_DOUBLE_EQ(r.traces[1].time()[i], c.qTimes[i]);
        EXPECT_DOUBLE_EQ(r.traces[1].properties().doubleProperties.at("sigmaAvgExternal"), c.qSigmaAvg);
    }
    mox::MeasuredDataImport p = pendingImport(kRunText);
    p.mapping.timeOffset = "0.1";
    // Compared exactly: a detour through float would give about 0.1000000015.
    EXPECT_EQ(mox::finishMeasuredDataImport(p).traces[0].time()[0], 0.1);
}

TEST(FinishMeasuredDataImport, GroupsGiveTracesInOrderUnderTheirOwnXColumn)
{
    // The second "time" title starts a new group. A sigma column belongs to the data column just
    // before it, so P has one, while Q, which follows it, has none.
    mox::MeasuredDataImport p = pendingImport("time,P,sigma,Q,time,R\n"
                                              "0,1,0.5,2,10,3\n"
                                              "1,4,0.5,5,20,6\n");
    const mox::FinishedImport r = mox::finishMeasuredDataImport(p);
    ASSERT_EQ(r.outcome, Outcome::Imported);
    ASSERT_EQ(r.traces.size(), 3u);
    EXPECT_EQ(text(r.traces[0], "name"), "P");
    EXPECT_EQ(r.traces[0].sigma(), (Values{0.5, 0.5}));
    EXPECT_EQ(text(r.traces[1], "name"), "Q");
    EXPECT_FALSE(r.traces[1].hasSigma());
    EXPECT_EQ(text(r.traces[2], "name"), "R");
    // R takes its times from the second x column; under the first they would be 0 and 1.
    EXPECT_EQ(r.traces[2].time(), (Values{10, 20}));
    EXPECT_EQ(r.traces[2].data(), (Values{3, 6}));
    // The text begins with the title line, so there is no header, and the key is left out instead
    // of being stored empty.
    EXPECT_FALSE(r.collection.stringMetadata.contains("headerText"));
}

TEST(FinishMeasuredDataImport, ADataColumnEmptyInEveryRowRefusesTheWholeImportNamingTheColumn)
{
    // Q has one empty field and one null, and both count as missing. P and R are complete, yet the
    // import is refused as a whole instead of dropping Q.
    mox::MeasuredDataImport p = pendingImport("time,P,Q,R\n"
                                              "0,1,,5\n"
                                              "1,2,null,6\n");
    const mox::FinishedImport r = mox::finishMeasuredDataImport(p);
    EXPECT_EQ(r.outcome, Outcome::Refused);
    EXPECT_TRUE(r.traces.empty());
    // Columns are counted from 1 in messages, unlike importCol: Q has index 2 and is called column
    // 3.
    EXPECT_EQ(r.error, "Column 3 (\"Q\") gives no point: each of its values is missing, or its time lies outside 0 "
                       "to 1e10 after the time offset.  The data file does not follow the required format. Please "
                       "check for extra tabs between columns and ensure that round off errors have not resulted in "
                       "time columns with repeating values. See the instruction manual for guidelines.");
    EXPECT_EQ(mox::kInvalidFormatTitle, "Invalid Format");

    // Times that the offset moves below 0 give no point either.
    p = pendingImport("time,P\n0,1\n1,2\n");
    // The times 0 and 1 become -5 and -4, both below the accepted range, so P is left with no
    // point although its values are present.
    p.mapping.timeOffset = "-5";
    EXPECT_EQ(mox::finishMeasuredDataImport(p).outcome, Outcome::Refused);
}

TEST(FinishMeasuredDataImport, NamesThatGiveNoTraceOrLeaveADataColumnOutRefuseWithTheirCause)
{
    struct Case {
        // One name for each of the four columns of kRunText, taking the place of the titles read
        // from the text.
        std::vector<std::string> names;
        std::string error;
    };
    // Shared by the expected messages, which all explain in the same words what makes a column an
    // x column.
    const std::string roles = "(time, or a name beginning with wave or conc)";
    const Case cases[] = {
        {{"", "", "  ", ""}, "No column is named, so there is nothing to import."},
        {{"time", "", "", ""}, "No column holds data: \"time\" only name x columns " + roles +
                                   " or sigma columns, so there is no trace to import."},
        {{"time", "time", "sigma", "time"}, "No column holds data: \"time\", \"time\", \"sigma\", \"time\" only "
                                            "name x columns " + roles + " or sigma columns, so there is no trace to "
                                            "import."},
        // A title beginning with conc names an x column, not the data.
        {{"time", "concentration", "", ""}, "No column holds data: \"time\", \"concentration\" only name x "
                                            "columns " + roles + " or sigma columns, so there is no trace to import."},
        {{"P", "time", "", "Q"}, "Column 1 (\"P\") comes before any x column " + roles +
                                     ", so it has no x values."},
        {{"time", "P", "", "time"}, "Column 4 (\"time\") is an x column " + roles +
                                        " with no data column after it."},
    };
    // A name made of spaces counts as no name. In the case with P first, Q does follow an x
    // column, but the misplaced P is enough to refuse everything.
    for (const Case& c : cases) {
        mox::MeasuredDataImport p = pendingImport(kRunText);
        p.mapping.names = c.names;
        const mox::FinishedImport r = mox::finishMeasuredDataImport(p);
        EXPECT_EQ(r.outcome, Outcome::Refused) << testing::PrintToString(c.names);
        EXPECT_TRUE(r.traces.empty());
        EXPECT_EQ(r.error, c.error);
    }

    // Without data lines the block has no columns, whatever titles the dialog shows.
    mox::MeasuredDataImport empty = pendingImport("just a note\n");
    // The name alone must not be taken for a column: the table read from this text has no data
    // behind it.
    empty.mapping.names = {"Time"};
    EXPECT_EQ(mox::finishMeasuredDataImport(empty).outcome, Outcome::Refused);
}

TEST(FinishMeasuredDataImport, SpectraAreScaledToTheReferenceConcentration)
{
    // Titles that read as numbers are taken as the concentrations of the spectra. "abs" is not a
    // number, so its spectrum is recorded as "unknown" and left unscaled.
    mox::MeasuredDataImport p = pendingImport("wave,2,4,1,abs\n"
                                              "400,0.2,0.4,0.1,0.7\n"
                                              "410,0.6,0.8,0.3,0.9\n");
    p.mapping.wavelength = "512";
    const mox::FinishedImport r = mox::finishMeasuredDataImport(p);
    ASSERT_EQ(r.traces.size(), 4u);
    struct Expected {
        const char* concentration;
        double scale;
        Values values;
    };
    // The scale is the reference concentration over the column's own. For the column at 4 it is 1
    // / 4 = 0.25, which turns 0.4 and 0.8 into 0.1 and 0.2.
    const Expected expected[] = {{"2", 0.5, {0.1, 0.3}}, {"4", 0.25, {0.1, 0.2}}, {"1", 1.0, {0.1, 0.3}},
                                 {"unknown", 1.0, {0.7, 0.9}}};
    for (std::size_t i = 0; i < 4; ++i) {
        const kinetics::TraceProperties& props = r.traces[i].properties();
        SCOPED_TRACE(i);
        // All four traces have the same name; what tells them apart is impConcentration.
        EXPECT_EQ(text(r.traces[i], "name"), "1");
        EXPECT_EQ(text(r.traces[i], "impConcentration"), expected[i].concentration);
        EXPECT_EQ(props.scaleData, expected[i].scale);
        EXPECT_EQ(props.intProperties.at("vsWavelength"), 1);
        EXPECT_EQ(props.doubleProperties.at("refConcentration"), 1.0);
        EXPECT_EQ(props.doubleProperties.at("wavelength"), 512.0);
        // The wavelength, entered as text, ends up as a number in the properties and as a W suffix
        // in the source.
        EXPECT_EQ(text(r.traces[i], "source"), "/data/run7.txt W512");
        ASSERT_EQ(r.traces[i].data().size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) EXPECT_DOUBLE_EQ(r.traces[i].data()[k], expected[i].values[k]);
    }
    EXPECT_EQ(r.collection.doubleMetadata.at("wavelength"), 512.0);
}

TEST(FinishMeasuredDataImport, ConcentrationSeriesAndPostProcessing)
{
    // An x column called conc is enough to mark a concentration series, without setting
    // concentrationSeries. The titles 0.5 and 1 are then not stored as the traces' concentrations.
    mox::MeasuredDataImport p = pendingImport("conc,0.5,1\n"
                                              "1,0.2,0.4\n"
                                              "2,0.6,0.8\n");
    // Passed on as the collection's "plot" entry, which is 0 in the first test.
    p.showDataPlot = 1;
    p.singleMoleculeHistogram = true;
    p.isothermalTitration = true;
    mox::FinishedImport r = mox::finishMeasuredDataImport(p);
    ASSERT_EQ(r.traces.size(), 2u);
    EXPECT_EQ(r.traces[0].properties().intProperties.at("vsConcentration"), 1);
    EXPECT_FALSE(r.traces[0].properties().stringProperties.contains("concentration"));
    EXPECT_EQ(r.collection.intMetadata.at("concSeries"), 1);
    EXPECT_EQ(r.collection.intMetadata.at("plot"), 1);
    EXPECT_EQ(r.processKind, 1);  // the histogram wins over the titration

    p = pendingImport("time,0.5,1\n0,0.2,0.4\n1,0.6,0.8\n");
    // Here x is time, so the series has to be requested by the flag. Each title then becomes its
    // trace's concentration, and vsConcentration stays absent.
    p.concentrationSeries = true;
    p.isothermalTitration = true;
    r = mox::finishMeasuredDataImport(p);
    ASSERT_EQ(r.traces.size(), 2u);
    EXPECT_EQ(text(r.traces[1], "concentration"), "1");
    EXPECT_FALSE(r.traces[1].properties().intProperties.contains("vsConcentration"));
    EXPECT_EQ(r.collection.intMetadata.at("concSeries"), 1);
    // Without the histogram the titration request takes effect, with kind 0.
    EXPECT_EQ(r.processKind, 0);
}

TEST(ImportSourceText, PathOrReimportSourceThenOffsetAndWavelength)
{
    struct Case {
        const char* path;
        const char* reimport;
        double offset;
        double wavelength;
        const char* expected;
    };
    // The offset is shortened to 0.123 and the wavelength to 512, and each is left out when it is
    // 0. A reimport source replaces the path: its old DT, Deadtime or reimport note is dropped,
    // the new offset is written, and *Edit* is added unless it is already there. So "run.txt
    // *Edit* DT0.5 " with an offset of 0.2 becomes "run.txt *Edit* DT0.2 ".
    for (const Case c : {Case{"run.txt", "", 0, 0, "run.txt "},
                         Case{"/data/my runs/run \"7\".txt", "", 0, 0, "/data/my runs/run \"7\".txt "},
                         Case{"", "", 0, 0, "Unknown Origin "},
                         Case{"run.txt", "", -0.5, 0, "run.txt DT-0.5 "},
                         Case{"run.txt", "", 0.123456, 512.34, "run.txt DT0.123 W512"},
                         Case{"tmp.txt", "run.txt *Edit* DT0.5 ", 0.2, 0, "run.txt *Edit* DT0.2 "},
                         Case{"tmp.txt", "run.txt Deadtime 3 *Edit* ", 0, 0, "run.txt *Edit* "},
                         Case{"tmp.txt", "run.txt (reimport 2) *Edit* ", 0, 0, "run.txt *Edit* "},
                         Case{"tmp.txt", "my run.txt", 0, 430, "my run.txt *Edit* W430"}}) {
        // The trailing space is part of the expected text: it follows the name, *Edit* and the DT
        // entry, but not the wavelength, which comes last.
        EXPECT_EQ(mox::importSourceText(c.path, c.reimport, c.offset, c.wavelength), c.expected)
            << c.path << " / " << c.reimport;
    }
}

}  // namespace
