// The Varidome's numbers as a user reads them through the program, on a fitted
// A = B whose searches may go down only to 0.99 times each best fit, so that a
// lower bound is the end of its search (k-1's; k+1's region ends within): no
// stale-settings line before anything was computed, the search limits marked
// in the table and in the data file, one threshold text in the panel and the
// file, and titles that say the boundaries and the list of fits measure
// different things.
// Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_dump.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMinMultiple = 0.99;
constexpr const char* kMark = " (search limit)";

class VaridomeBoundsProgram : public moxtest::ExperimentsProgramTest {
protected:
    fakepython::ScopedEnv noSearch_{"PELLAN_DISABLE_PYTHON_SEARCH", "1"};
    fakepython::ScopedEnv noHome_{"PELLAN_PYTHON_HOME", std::nullopt};

    // The fitted project, saved with the narrow lower search limit; the best
    // fit of each rate.
    fs::path saveFitted(std::map<std::string, double>& best)
    {
        const fs::path path = dir_ / "fitted.mec";
        xcore::Settings settings;
        settings.varidome.varidomeSearchMultMin = kMinMultiple;
        settings.varidome.varidomeGridSteps = 3;
        moxtest::Document document;
        mox::session::test::loadFittedDocument(document, settings);
        for (const auto& p : document.results.lastFit.parameters)
            if (p.wasFit) best[p.name] = p.value;
        document.model.metadata.stringValues["filename"] = path.string();
        EXPECT_TRUE(mox::saveProjectDocumentWithPackedVars(path.string(), document, xcore::ViewOptions{}, settings));
        return path;
    }
};

std::string lineStartingWith(const std::string& text, const std::string& start)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) return line;
    return "<no line starting with " + start + ">";
}

// "minChi2/Chi2 threshold: x" as a title names it.
std::string thresholdIn(const std::string& title)
{
    const std::size_t at = title.find("minChi2/Chi2 threshold: ");
    if (at == std::string::npos) return "<no threshold in " + title + ">";
    const std::size_t end = title.find(' ', at + 24);
    return title.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(VaridomeBoundsProgram, LimitsMarkedOneThresholdAndNoStaleLineBeforeARun)
{
    std::map<std::string, double> best;
    const fs::path project = saveFitted(best);
    ASSERT_EQ(best.size(), 2u);
    const fs::path bin = dir_ / "bin-none";
    fs::create_directories(bin);
    fakepython::ScopedEnv path{"PATH", bin.string()};
    const fs::path data = dir_ / "vd.txt";
    const fs::path before = dir_ / "before.txt";
    // A change of settings, as after a fit, before any Varidome was computed.
    const std::string lines = "type=Mox_ModelDirty exp=-1 copyFit=1\n@idle\n@dump " + before.string() +
                              "\ntype=Mox_computeVaridomeBegin restart=1 gridsample=0\n@idle\n"
                              "type=Mox_exportVaridome filespec='" +
                              data.string() + "'\n@idle\n";
    moxtest::Dump dump;
    runDumpAndSave(project, lines, dump);

    EXPECT_EQ(moxtest::text(moxtest::readDump(before), "varidomeStatus2").find("Settings have changed"),
              std::string::npos);

    // The table: a lower bound at 0.99 times the best fit is the end of its
    // search and marked, one above it was found and stays plain, as do the
    // upper bounds.
    const auto rows = moxtest::varidomeTableRows(dumpFile());
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> markedInTable;
    std::map<std::string, bool> atLimit;
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        ASSERT_TRUE(best.count(row[0]));
        const double limit = kMinMultiple * best[row[0]];
        const double lower = std::stod(row[1]);
        // Bounds are shown with 4 significant digits at least.
        EXPECT_GE(lower, limit * (1 - 5e-4));
        atLimit[row[0]] = std::fabs(lower - limit) <= 5e-4 * limit;
        const bool marked = row[1].size() > std::string(kMark).size() &&
                            row[1].compare(row[1].size() - std::string(kMark).size(), std::string::npos, kMark) == 0;
        EXPECT_EQ(marked, atLimit[row[0]]) << row[1];
        EXPECT_EQ(row[2].find(kMark), std::string::npos) << row[2];
        if (marked) markedInTable.push_back(row[0] + " lower");
    }
    ASSERT_FALSE(markedInTable.empty()) << "no search reached its limit";

    ASSERT_TRUE(fs::exists(data));
    const std::string text = testsupport::readFile(data);
    const std::string boundaries = lineStartingWith(text, "PARAM-BOUNDARIES at ");
    const std::string fits = lineStartingWith(text, "Fits within ");
    const std::string panelTitle = moxtest::text(dump, "varidomeBoundsTitle");
    // One threshold, named alike wherever it is read.
    EXPECT_EQ(thresholdIn(panelTitle), thresholdIn(boundaries)) << panelTitle;
    EXPECT_EQ(thresholdIn(fits), thresholdIn(boundaries));
    // The list takes in the fits of every search, the boundaries each
    // parameter's own: the titles say so, as the panel's title does.
    EXPECT_NE(boundaries.find("(range of each parameter over the fits of every search)"), std::string::npos) << boundaries;
    EXPECT_NE(panelTitle.find("(range of each parameter over the fits of every search)"), std::string::npos) << panelTitle;
    EXPECT_NE(fits.find("(fits of every parameter's search, the others free)"), std::string::npos) << fits;

    // The file's rows stay four numbers each; the marks follow the table.
    std::istringstream in(text.substr(text.find("PARAM-BOUNDARIES at ")));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);  // column heads
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream cells(line);
        std::string name, extra;
        double values[3] = {};
        cells >> name >> values[0] >> values[1] >> values[2];
        EXPECT_TRUE(cells && !(cells >> extra)) << line;
        EXPECT_EQ(std::fabs(values[1] - kMinMultiple * best[name]) <= 5e-4 * best[name], atLimit[name]) << line;
    }
    std::string note = "Bounds at the search limit (the region goes on beyond them): ";
    for (std::size_t i = 0; i < markedInTable.size(); ++i) note += (i > 0 ? ", " : "") + markedInTable[i];
    EXPECT_EQ(lineStartingWith(text, "Bounds at the search limit"), note);
}

}  // namespace
