// A model fit end to end, as a user runs it: the program opens a project of
// noise-free A = B data, fits it, shows the result, accepts it and saves.
// The saved rate constants must be the generating ones. Skipped without a
// display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/jobs/fit_jobs_fixture.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using moxtest::DumpRow;
using testsupport::Result;

class ModelFitProgram : public testsupport::ProgramTest {
protected:
    // B(t) of A = B from the closed form at 41 times; the rates start at
    // 1.2 and 0.6, the data were made with 2 and 1.
    fs::path writeProject() {
        const fs::path path = dir_ / "closed form.mec";
        xcore::document::ProjectDocument document;
        mox::session::fittest::loadReversibleProject(document);
        document.model.metadata.stringValues["filename"] = path.string();
        xcore::ViewOptions view;
        xcore::Settings settings;
        EXPECT_TRUE(mox::saveProjectDocumentWithPackedVars(path.string(), document, view, settings));
        return path;
    }

    fs::path dumpPath(const std::string& stage) const { return dir_ / ("dump-" + stage + ".txt"); }

    static bool visible(const std::map<std::string, DumpRow>& w, const char* name) {
        const auto it = w.find(name);
        return it != w.end() && it->second.visible;
    }
};

// The text of the cell after the first cell reading `label`, "" when absent.
std::string cellAfter(const std::vector<DumpRow>& cells, const std::string& label) {
    for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
        if (cells[i].cls == "ZUIText" && cells[i].text == label) return cells[i + 1].text;
    }
    return "";
}

TEST_F(ModelFitProgram, AnAcceptedFitOfClosedFormDataSavesTheGeneratingRates) {
    const fs::path project = writeProject();
    const fs::path saved = dir_ / "fitted.mec";
    const std::string script = "type=ZUIShow toZUI=moxFitSection\n@idle\n@dump " + dumpPath("before").string() +
                               "\n"
                               "type=Mox_PerformModelFit domain=1\n@idle\n@dump " +
                               dumpPath("fitted").string() +
                               "\n"
                               "type=Mox_CopyFitToModel\n@idle\n@dump " +
                               dumpPath("accepted").string() +
                               "\n"
                               "type=Mox_Save filespec='" +
                               saved.string() + "'\n@idle\n@quit\n";
    const Result r = run(script, {"-f=" + project.string()});
    EXPECT_EQ(r.status, 0) << r.err;

    const std::vector<const char*> actions = {"acceptFit", "refineFit", "discardFit", "revertFit", "exportFit"};
    {
        SCOPED_TRACE("before the fit");
        const auto w = moxtest::readDump(dumpPath("before"));
        EXPECT_TRUE(visible(w, "performModelFit1"));
        EXPECT_TRUE(visible(w, "performModelFit2"));
        for (const char* name : actions) EXPECT_FALSE(visible(w, name)) << name;
        EXPECT_FALSE(visible(w, "stopMultiFit"));
        EXPECT_FALSE(visible(w, "g_fitResultPanel"));
    }
    {
        SCOPED_TRACE("after the fit");
        const auto w = moxtest::readDump(dumpPath("fitted"));
        for (const char* name : {"performModelFit1", "performModelFit2", "acceptFit", "refineFit", "discardFit",
                                 "exportFit", "g_fitResultPanel", "g_fitResultTitle"}) {
            EXPECT_TRUE(visible(w, name)) << name;
        }
        EXPECT_FALSE(visible(w, "stopMultiFit"));
        EXPECT_FALSE(visible(w, "revertFit"));
        // 41 points, two fitted rate constants.
        ASSERT_TRUE(w.count("g_fitResultTitle"));
        EXPECT_EQ(w.at("g_fitResultTitle").text, " Last Fit Results: Single Experiment (N=41, DoF=39)");

        const std::vector<DumpRow> cells =
            moxtest::dumpSubtree(moxtest::readDumpRows(dumpPath("fitted")), "fitResultsContainer_model");
        for (const char* label : {"Data Normalization", "Sigma w.r.t. fit", "Chi2"}) {
            EXPECT_NE(cellAfter(cells, label), "") << label;
        }
        EXPECT_EQ(cellAfter(cells, "Param"), "BestFit");
        EXPECT_EQ(cellAfter(cells, "BestFit"), "StdErr");
        struct Rate {
            const char* name;
            double generating;
        };
        for (const Rate& k : {Rate{"k+1", mox::session::fittest::kForward},
                              Rate{"k-1", mox::session::fittest::kReverse}}) {
            const std::string value = cellAfter(cells, k.name);
            ASSERT_NE(value, "") << k.name;
            // Shown with six significant digits.
            EXPECT_NEAR(std::atof(value.c_str()), k.generating, 1e-5 * k.generating) << k.name << " " << value;
        }
    }
    {
        SCOPED_TRACE("after accepting");
        const auto w = moxtest::readDump(dumpPath("accepted"));
        EXPECT_FALSE(visible(w, "discardFit"));
        EXPECT_TRUE(visible(w, "revertFit"));
        ASSERT_TRUE(w.count("fitStatus"));
        EXPECT_EQ(w.at("fitStatus").text, "");
    }

    ASSERT_TRUE(fs::exists(saved));
    const xcore::document::MecReadResult read = mox::readProject(saved.string());
    ASSERT_TRUE(read.document.has_value());
    const xcore::document::ProjectDocument& doc = *read.document;
    EXPECT_NEAR(mox::session::fittest::rate(doc.model, 0), mox::session::fittest::kForward,
                1e-4 * mox::session::fittest::kForward);
    EXPECT_NEAR(mox::session::fittest::rate(doc.model, 1), mox::session::fittest::kReverse,
                1e-4 * mox::session::fittest::kReverse);
    EXPECT_TRUE(doc.results.hasLastFit);
    EXPECT_EQ(doc.results.lastFitDomain, 1);
}

// Arguments that a key binding or a script may get wrong are logged and
// ignored; the program keeps running and quits cleanly.
TEST_F(ModelFitProgram, OutOfRangeArgumentsLeaveTheProgramRunning) {
    const fs::path project = writeProject();
    const Result r = run(
        "@idle\n"
        "type=Mox_PerformModelFit domain=3\n"
        "type=Mox_PerformModelFit\n"
        "type=Mox_RefineFit\n"
        "type=Mox_FitLevmarOption which=7 val=1\n"
        "type=Mox_FitAbortedByProgram reason=9\n"
        "@idle\n@quit\n",
        {"-f=" + project.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = trace();
    // None of them started a fit.
    EXPECT_EQ(log.find("Model fit worker started"), std::string::npos);
    // An unknown abort reason shows the general text.
    EXPECT_NE(log.find("MessageBox title='Fit Aborted' text='The fit could not be computed. Please ensure observables "
                       "+ data are setup correctly.'"),
              std::string::npos)
        << log;
}

}  // namespace
