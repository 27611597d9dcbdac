// An analytic fit end to end, as a user runs it: the program opens a project
// whose experiment holds noise-free one-exponential data, fits function 2 to
// the measured data and shows the results; a typed start value is saved with
// the project and comes back with the function. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/jobs/fit_jobs_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using moxtest::DumpRow;
using testsupport::Result;

class AnalyticFitProgram : public testsupport::ProgramTest {
protected:
    // B(t) = 2/3 (1 - exp(-3 t)) at 41 times from 0 to 4 s.
    fs::path writeProject()
    {
        const fs::path path = dir_ / "one exponential.mec";
        xcore::document::ProjectDocument document;
        mox::session::fittest::loadReversibleProject(document);
        EXPECT_TRUE(moxtest::writeProjectFile(path, document));
        return path;
    }

    fs::path dumpPath(const std::string& stage) const { return dir_ / ("dump-" + stage + ".txt"); }
    std::string dump(const std::string& stage) const { return "@dump " + dumpPath(stage).string() + "\n"; }
};

bool visible(const std::map<std::string, DumpRow>& w, const char* name)
{
    const auto it = w.find(name);
    return it != w.end() && it->second.visible;
}

// The text of the cell after the first cell reading `label`, "" when absent.
std::string cellAfter(const std::vector<DumpRow>& cells, const std::string& label)
{
    for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
        if (cells[i].cls == "ZUIText" && cells[i].text == label) return cells[i + 1].text;
    }
    return "";
}

// The texts of the labels in a parameter table's first column.
std::vector<std::string> parameterLabels(const std::vector<DumpRow>& rows)
{
    std::vector<std::string> labels;
    for (const DumpRow& row : rows) {
        if (row.cls == "ZUIText") labels.push_back(row.text);
    }
    return labels;
}

const char* kChooseExponential = "type=ZUISet key=selected val=0 toZUI=ft9\n"
                                 "type=ZUISet key=selected val=1 toZUI=ft2\n"
                                 "type=Mox_UpdateAnalyticFit repo=0\n@idle\n";

TEST_F(AnalyticFitProgram, AFitOfOneExponentialShowsItsGeneratingValuesAndRemembersStartValues)
{
    const fs::path project = writeProject();
    const fs::path saved = dir_ / "saved.mec";
    const std::string script =
        std::string("type=ZUIShow toZUI=moxFitSection\n"
                    "type=ZUISet key=whichObservable val=0 toZUI=observableOptionsPanel\n"
                    "type=ZUIShow toZUI=observableOptionsPanel\n"
                    // Start values of the user's own.
                    "type=ZUISet key=selected val=1 toZUI=showAnalyticFitStatus\n"
                    "type=ZUISet key=selected val=0 toZUI=dt1\n"
                    "type=ZUISet key=selected val=1 toZUI=dt2\n") +
        kChooseExponential +
        // Start values as typed into the editors.
        "type=ZUIVar_EditCallback text=0.5 toZUI=analyticFitValuea1\n"
        "type=ZUIVar_EditCallback text=2.5 toZUI=analyticFitValueb1\n@idle\n" +
        dump("before") + "type=Mox_PerformAnalyticFit repo=0\n@idle\n" + dump("fitted") +
        "type=ZUISet key=selected val=0 toZUI=ft2\n"
        "type=ZUISet key=selected val=1 toZUI=ft9\n"
        "type=Mox_UpdateAnalyticFit repo=0\n@idle\n" +
        dump("polynomial") + kChooseExponential +
        // Stores b1 as the table holds it: 2.5 only when it came back.
        "type=Mox_EvaluateAnalyticGuesses repo=0 param=b1\n"
        "type=Mox_ResetAnalyticFitParams repo=0\n@idle\n"
        "type=Mox_Save filespec='" + saved.string() + "'\n@idle\n@quit\n";
    const Result r = run(script, {"-f=" + project.string()});
    EXPECT_EQ(r.status, 0) << r.err;

    {
        SCOPED_TRACE("before the fit");
        const auto rows = moxtest::readDumpRows(dumpPath("before"));
        const auto w = moxtest::readDump(dumpPath("before"));
        EXPECT_TRUE(visible(w, "analyticFitParams"));
        EXPECT_FALSE(visible(w, "fitResultPanel"));
        EXPECT_EQ(parameterLabels(moxtest::dumpSubtree(rows, "analyticFitParams")),
                  (std::vector<std::string>{"a0", "a1", "b1"}));
    }
    {
        SCOPED_TRACE("after the fit");
        const auto w = moxtest::readDump(dumpPath("fitted"));
        EXPECT_TRUE(visible(w, "fitResultPanel"));
        EXPECT_TRUE(visible(w, "performAnalyticFit"));
        EXPECT_FALSE(visible(w, "stopSingleFit"));
        ASSERT_TRUE(w.count("fitResultTitle"));
        EXPECT_EQ(w.at("fitResultTitle").text.rfind("Fit Results: (Total Chi2=", 0), 0u) << w.at("fitResultTitle").text;
        // The result actions of the observable panel.
        for (const char* action : {"acceptFit", "discardFit", "exportFit"}) EXPECT_TRUE(visible(w, action)) << action;

        const std::vector<DumpRow> cells =
            moxtest::dumpSubtree(moxtest::readDumpRows(dumpPath("fitted")), "fitResultsContainer_analytic");
        EXPECT_EQ(cellAfter(cells, "N"), "41");
        EXPECT_EQ(cellAfter(cells, "DoF"), "38");
        EXPECT_NE(cellAfter(cells, "Chi2"), "");
        EXPECT_NE(cellAfter(cells, "Sigma"), "");
        EXPECT_EQ(w.count("aFitResults1Table"), 0u);
        // Generating values: a1 = 2/3, b1 = 3, a0 = 0.
        EXPECT_NEAR(std::atof(cellAfter(cells, "a1").c_str()), 2.0 / 3.0, 1e-5);
        EXPECT_NEAR(std::atof(cellAfter(cells, "b1").c_str()), 3.0, 1e-5);
        EXPECT_NEAR(std::atof(cellAfter(cells, "a0").c_str()), 0.0, 1e-5);
    }
    {
        SCOPED_TRACE("a polynomial");
        const auto rows = moxtest::readDumpRows(dumpPath("polynomial"));
        EXPECT_EQ(parameterLabels(moxtest::dumpSubtree(rows, "analyticFitParams")),
                  (std::vector<std::string>{"a0", "a1", "a2", "a3"}));
    }

    ASSERT_TRUE(fs::exists(saved));
    const xcore::document::MecReadResult read = mox::readProject(saved.string());
    ASSERT_TRUE(read.document.has_value());
    v2::HashTable& options = const_cast<v2::HashTable&>(read.document->options);
    // Typed before the fit, back when the function was chosen again, kept by the reset.
    EXPECT_EQ(options.getD("afit0_2_b1", -1.0), 2.5);
    EXPECT_EQ(options.getD("afit0_2_a1", -1.0), 0.5);
}

// The start-up layout check finds every name the analytic panels address.
TEST_F(AnalyticFitProgram, TheLayoutHoldsEveryAnalyticPanelName)
{
    const Result r = run("@idle\n@quit\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = trace();
    const std::size_t at = log.find("Layout check: ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at) + " ";
    for (const char* name : {"ft1", "ft17", "rd_ft1", "rd_ft17", "dt1", "dt2", "analyticFunctionImage",
                             "rd_analyticFunctionImage", "analyticFitParams", "rd_analyticFitParams",
                             "analyticFitParamsPanel", "rd_analyticFitParamsPanel", "fitResultTitle",
                             "rd_fitResultTitle", "fitResultsContainer_analytic", "rd_fitResultsContainer_analytic",
                             "fitResultActions", "rd_fitResultActions", "ratevconc", "rd_ratevconc", "ampvconc",
                             "rd_ampvconc", "rd_assignSigma", "observableOptionsPanel", "rawDataFittingPanel",
                             "rawDataContainerPanel", "performAnalyticFit", "rd_performAnalyticFit", "stopSingleFit",
                             "rd_stopSingleFit"}) {
        EXPECT_EQ(line.find(std::string(" ") + name + " "), std::string::npos) << name << " absent: " << line;
    }
}

}  // namespace
