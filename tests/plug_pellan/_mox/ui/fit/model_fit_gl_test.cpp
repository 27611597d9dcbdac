// A model fit end to end, as a user runs it: the program opens a project of
// noise-free A = B data, fits it, shows the result, accepts it and saves.
// The saved rate constants must be the generating ones. Skipped without a
// display.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/jobs/fit_jobs_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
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
        EXPECT_TRUE(moxtest::writeProjectFile(path, document));
        return path;
    }

    fs::path dumpPath(const std::string& stage) const { return dir_ / ("dump-" + stage + ".txt"); }

    static bool visible(const std::map<std::string, DumpRow>& w, const char* name) {
        const auto it = w.find(name);
        return it != w.end() && it->second.visible;
    }
};

// The text of the cell after the first cell reading `label`, "" when absent.
std::string fitCellAfter(const std::vector<DumpRow>& cells, const std::string& label) {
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
            EXPECT_NE(fitCellAfter(cells, label), "") << label;
        }
        EXPECT_EQ(fitCellAfter(cells, "Param"), "BestFit");
        EXPECT_EQ(fitCellAfter(cells, "BestFit"), "StdErr");
        struct Rate {
            const char* name;
            double generating;
        };
        for (const Rate& k : {Rate{"k+1", mox::session::fittest::kForward},
                              Rate{"k-1", mox::session::fittest::kReverse}}) {
            const std::string value = fitCellAfter(cells, k.name);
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

// The report goes to exactly the file the user chose, whatever its name
// holds; a folder no one can write to is reported, not passed over.
TEST_F(ModelFitProgram, ExportWritesTheChosenFileOrSaysItFailed)
{
    // What the fit panel's Export button sends.
    const std::string exportButton = "type=Mox_ExportFitResultsAs fitToModel=1 repo=0 fileSuf=-fit";
    const fs::path project = writeProject();
    const fs::path awkward = dir_ / "it's a\\b;type=Mox_Quit x.fit";
    const fs::path blocked = dir_ / "notafolder" / "out.fit";
    {
        std::ofstream(dir_ / "notafolder") << "x";
    }
    const Result r = run("@idle\ntype=Mox_PerformModelFit domain=1\n@idle\n"
                         "@answer " + awkward.string() + "\n" + exportButton + "\n@idle\n"
                         "@answer " + blocked.string() + "\n" + exportButton + "\n@idle\n@quit\n",
                         {"-f=" + project.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = trace();
    // With a Python interpreter on the machine the report goes beside the
    // plot configuration, into the chosen folder's text subfolder.
    const fs::path beside = dir_ / "Text & cfg files" / awkward.filename();
    const fs::path written = fs::exists(beside) ? beside : awkward;
    ASSERT_TRUE(fs::exists(written)) << log;
    EXPECT_GT(fs::file_size(written), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "it's a\\b"));
    EXPECT_NE(log.find("MessageBox title='Failed Export'"), std::string::npos) << log;
}

// The value after "Chi2=" in a legend line; NaN when there is none.
double legendChi2(const std::map<std::string, DumpRow>& w, const std::string& name) {
    const auto it = w.find(name);
    if (it == w.end()) return std::nan("");
    const std::size_t at = it->second.text.find("Chi2=");
    return at == std::string::npos ? std::nan("") : std::strtod(it->second.text.c_str() + at + 5, nullptr);
}

// B of A = B with the closed form's rates and a fixed scatter: the best fit
// leaves a chi2 well away from 0, so the legends of the start and of the fit
// differ plainly. Both are checked against the closed form.
TEST_F(ModelFitProgram, TheLegendAndTheTotalShowTheChi2OfTheFitItDraws) {
    const fs::path project = dir_ / "scattered.mec";
    std::vector<double> times, values;
    {
        xcore::document::ProjectDocument d;
        mox::session::fittest::loadReversibleProject(d, false);
        kinetics::Trace measured(1, 41);
        for (int i = 0; i <= 40; ++i) {
            times.push_back(0.1 * i);
            values.push_back(mox::session::fittest::productB(0.1 * i) + ((i * 37) % 11 - 5) * 2e-3);
            measured.addColumn(times.back(), {values.back()});
        }
        kinetics::Experiment& e = d.model.experiments[0];
        e.mixsteps[0].dataRefs.resize(1);
        e.mixsteps[0].dataRefs[0].traceId = d.repository.add(std::move(measured));
        ASSERT_TRUE(moxtest::writeProjectFile(project, d));
    }
    const fs::path saved = dir_ / "accepted.mec";
    const Result r = run("@idle\n@dump " + dumpPath("start").string() +
                             "\ntype=Mox_PerformModelFit domain=1\n@idle\n@dump " + dumpPath("fitted").string() +
                             "\ntype=Mox_DiscardFit\n@idle\n@dump " + dumpPath("discarded").string() +
                             "\ntype=Mox_PerformModelFit domain=1\n@idle\ntype=Mox_CopyFitToModel\n@idle\n@dump " +
                             dumpPath("accepted").string() + "\ntype=Mox_Save filespec='" + saved.string() +
                             "'\n@idle\n@quit\n",
                         {"-f=" + project.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const xcore::document::MecReadResult read = mox::readProject(saved.string());
    ASSERT_TRUE(read.document.has_value());
    const double kf = mox::session::fittest::rate(read.document->model, 0);
    const double kr = mox::session::fittest::rate(read.document->model, 1);
    // Sum of squared residuals against B(t) = kf / (kf + kr) (1 - exp(-(kf + kr) t)).
    const auto chi2 = [&](double f, double b) {
        double sum = 0.0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double model = f / (f + b) * (1.0 - std::exp(-(f + b) * times[i]));
            sum += (values[i] - model) * (values[i] - model);
        }
        return sum;
    };
    const double atStart = chi2(1.2, 0.6);
    const double atFit = chi2(kf, kr);
    ASSERT_GT(atStart, 10.0 * atFit);
    struct Stage {
        const char* name;
        double expected;
    };
    for (const Stage& stage : {Stage{"start", atStart}, Stage{"fitted", atFit}, Stage{"discarded", atStart},
                               Stage{"accepted", atFit}}) {
        SCOPED_TRACE(stage.name);
        const auto w = moxtest::readDump(dumpPath(stage.name));
        // Three significant digits are shown.
        EXPECT_NEAR(legendChi2(w, "Mox_ExperimentPlotSSE0"), stage.expected, 5e-3 * stage.expected);
        // The observable's entry: "[value]" or "[expression,value]".
        ASSERT_TRUE(w.count("Mox_ObsSSE000"));
        const std::string entry = w.at("Mox_ObsSSE000").text;
        const std::size_t value = entry.find_last_of("[,");
        ASSERT_NE(value, std::string::npos) << entry;
        EXPECT_NEAR(std::strtod(entry.c_str() + value + 1, nullptr), stage.expected, 5e-3 * stage.expected) << entry;
        // The fit panel's total follows: the fit's once it has ended, before Accept.
        ASSERT_TRUE(w.count("totalSSEValue"));
        const std::string total = w.at("totalSSEValue").text;
        EXPECT_NEAR(std::strtod(total.c_str(), nullptr), stage.expected, 5e-3 * stage.expected) << total;
    }
}

// Editing a rate by hand before any fit offers nothing to revert to.
TEST_F(ModelFitProgram, BeforeAnyFitAHandEditOffersNoRevert) {
    const fs::path project = writeProject();
    const Result r = run("type=ZUIShow toZUI=moxFitSection\n@idle\n"
                         "type=Mox_RateValueEdit which=0 val=1.5 oldval=1.2\n@idle\n@dump " +
                             dumpPath("edited").string() + "\n@quit\n",
                         {"-f=" + project.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto w = moxtest::readDump(dumpPath("edited"));
    for (const char* name : {"acceptFit", "refineFit", "discardFit", "revertFit", "exportFit"})
        EXPECT_FALSE(visible(w, name)) << name;
    EXPECT_NE(trace().find("updateFitUIButtons"), std::string::npos) << "the edit refreshed the buttons";
}

// A report named without a folder, with no folder remembered yet, lies in the
// user's home, not in the folder the program runs from (its own tree).
TEST_F(ModelFitProgram, AReportNamedWithoutAFolderLandsInTheHome)
{
    const fs::path project = writeProject();
    const fs::path programTree = fs::path(PELLAN_PROGRAM).parent_path().parent_path();
    const std::string name = "report-" + std::to_string(::getpid()) + ".fit";
    const Result r = run("@idle\ntype=Mox_PerformModelFit domain=1\n@idle\n@answer " + name +
                             "\ntype=Mox_ExportFitResultsAs fitToModel=1 repo=0 fileSuf=-fit\n@idle\n@quit\n",
                         {"-f=" + project.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const bool inHome = fs::exists(home_ / name) || fs::exists(home_ / "Text & cfg files" / name);
    const bool inTree = fs::exists(programTree / name) || fs::exists(programTree / "Text & cfg files" / name);
    fs::remove(programTree / name);
    fs::remove(programTree / "Text & cfg files" / name);
    EXPECT_TRUE(inHome) << trace();
    EXPECT_FALSE(inTree);
}

// A long fit stopped by the user: the buttons come back, the model keeps the
// values it had before the fit, and the saved project's last fit says it was
// interrupted.
TEST_F(ModelFitProgram, AStoppedFitLeavesTheRatesAsTheyWere)
{
    // A chain of 12 pairs fitted to data it cannot match: many iterations,
    // each with a Jacobian of 24 columns.
    const fs::path path = dir_ / "chain.mec";
    std::string reactions;
    for (int i = 1; i <= 12; ++i) reactions += "A" + std::to_string(i) + " = A" + std::to_string(i + 1) + "\n";
    {
        xcore::document::ProjectDocument d;
        d.model = kinetics::simtest::makeModel(reactions, {{4.0}}, {"A13"});
        d.model.repository = &d.repository;
        for (int r = 0; r < 24; ++r) kinetics::simtest::setRate(d.model, r, r % 2 == 0 ? 1.5 : 0.5);
        kinetics::simtest::setInitial(d.model, 0, 0, {{"A1", 1.0}});
        kinetics::Experiment& e = d.model.experiments[0];
        for (kinetics::ParameterInfo& p : e.parameters)
            if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
        kinetics::Trace measured(1, 401);
        for (int i = 0; i <= 400; ++i) measured.addColumn(0.01 * i, {0.5 + 0.4 * std::sin(3.0 * i * 0.01)});
        e.mixsteps[0].dataRefs.resize(1);
        e.mixsteps[0].dataRefs[0].traceId = d.repository.add(std::move(measured));
        ASSERT_TRUE(moxtest::writeProjectFile(path, d));
    }
    const fs::path saved = dir_ / "stopped.mec";
    const Result r = run("type=ZUIShow toZUI=moxFitSection\n@idle\ntype=Mox_PerformModelFit domain=1\n@frames 2\n"
                         "type=Mox_StopFitting\n@idle\n@dump " + dumpPath("stopped").string() +
                             "\ntype=Mox_Save filespec='" + saved.string() + "'\n@idle\n@quit\n",
                         {"-f=" + path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto w = moxtest::readDump(dumpPath("stopped"));
    EXPECT_TRUE(visible(w, "performModelFit1"));
    EXPECT_FALSE(visible(w, "stopMultiFit"));
    const Result again = run(
        "type=ZUIShow toZUI=moxFitSection\n@idle\n@dump " + dumpPath("reopened").string() + "\n@quit\n",
        {"-f=" + saved.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    const auto w2 = moxtest::readDump(dumpPath("reopened"));
    ASSERT_TRUE(w2.count("fitStatus"));
    EXPECT_EQ(w2.at("fitStatus").text, "Fit interrupted by user.") << trace();
    EXPECT_TRUE(visible(w2, "g_fitResultPanel"));
    const xcore::document::MecReadResult read = mox::readProject(saved.string());
    ASSERT_TRUE(read.document.has_value());
    for (int reaction = 0; reaction < 24; ++reaction)
        EXPECT_EQ(mox::session::fittest::rate(read.document->model, reaction), reaction % 2 == 0 ? 1.5 : 0.5)
            << reaction;
}

}  // namespace
