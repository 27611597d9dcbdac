// Fit result export: the written file, the remembered folder, the failure
// box, paths that must arrive whole through queued messages, and the file
// choice with and without a Python interpreter.

#include "plug_pellan/_mox/ui/fit/fit_result_export.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/panels/fit/fit_export_refusal.h"
#include "plug_pellan/_mox/panels/frame/export_failure_text.h"
#include "plug_pellan/_mox/panels/project/save_steps.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"

namespace {

using namespace projectui;
namespace fs = std::filesystem;

// Each test starts with a project loaded as kinetics.mec, one fit held, default options, an empty
// message queue and no Python interpreter. Tests change only what they need from there. PATH, the
// interpreter search and the options are process-wide, so TearDown puts them back for the next
// test.
class FitResultExport : public ProjectCommandsTest {
protected:
    void SetUp() override
    {
        ProjectCommandsTest::SetUp();
        const char* path = std::getenv("PATH");
        // getenv gives null when PATH is unset, and a std::string must not be built from null.
        savedPath_ = path ? path : "";
        // Fresh options mean no export folder is remembered, which the home folder check further
        // down relies on.
        AppConfig::instance() = AppConfig{};
        // The stem of this name returns in the proposed file names, for example kinetics-rfit.txt.
        loadProject("/somewhere/kinetics.mec");
        holdFit(true);
        // Drops whatever the loading queued, so that a test's first drain() holds only its own
        // messages.
        drain();
        setPython(false);
    }

    // A finished fit of k+1 held by the project, or none.
    void holdFit(bool held)
    {
        // Clearing the whole results first means a held fit carries nothing beyond the fields set
        // below, and holdFit(false) leaves no fit at all.
        xcore::document::ProjectDocument::Results& results = documentForInPlaceEdits().results;
        results = {};
        if (!held) return;
        results.hasLastFit = true;
        results.lastFit.chi2 = 0.5;
        fitting::FitResults::ParameterResult rate;
        rate.name = "k+1";
        rate.value = 2.0;
        rate.wasFit = true;
        results.lastFit.parameters.push_back(rate);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath_.c_str(), 1);
        python_.reset();
        // The search is forgotten after the interpreter is gone, so a later test cannot be
        // answered from this one's result.
        mox::pythonForgetSearch();
        ProjectCommandsTest::TearDown();
        AppConfig::instance() = AppConfig{};
    }

    // A recording interpreter started, or none at all.
    void setPython(bool available)
    {
        // The old interpreter goes before a new one is made in the same place, and the search is
        // forgotten in between so the next lookup starts afresh.
        python_.reset();
        mox::pythonForgetSearch();
        if (!available) return;
        python_.emplace(home_ / "python");
        // ASSERT_TRUE returns without a value on failure, so this helper has to stay void.
        ASSERT_TRUE(python_->start());
    }

    // Empty stands for no interpreter; otherwise it must live as long as the test sends messages
    // that need one.
    std::optional<fakepython::FakePython> python_;

    std::string savedPath_;
};

TEST_F(FitResultExport, WritesTheReportSaysSoAndRemembersTheFolder)
{
    const fs::path target = folder_ / "first.fit";
    // The box names the folder on its first line and the file alone on the second.
    const std::string finished = "Written to " + folder_.string() + ":\nfirst.fit";
    send("type=Mox_ExportFitResults fitToModel=1 filespec=" + zMsgQuoteValue(target.string()));
    expectOneBox(drain(), mox::panels::kExportFinishedTitle, finished, false);
    ASSERT_TRUE(fs::exists(target));
    EXPECT_FALSE(fileBytes(target).empty());
    // Remembered once written, also the first time: the next export's chooser starts there.
    EXPECT_EQ(AppConfig::instance().mox.outputFitPath, (folder_ / "*.fit").string());
    // The fit export also sets the folder for simulation exports, with that kind's own *.txt
    // pattern.
    EXPECT_EQ(AppConfig::instance().mox.outputSimPath, (folder_ / "*.txt").string());

    // A second export to the same path replaces the file, reports the same text and leaves the
    // remembered folder as it was.
    send("type=Mox_ExportFitResults fitToModel=1 filespec=" + zMsgQuoteValue(target.string()));
    expectOneBox(drain(), mox::panels::kExportFinishedTitle, finished, false);
    EXPECT_EQ(AppConfig::instance().mox.outputFitPath, (folder_ / "*.fit").string());
}

TEST_F(FitResultExport, NothingWrittenShowsTheFailureBox)
{
    // A regular file where the folder should be: no one can write below it.
    writeBytes(folder_ / "notafolder", "x");
    send("type=Mox_ExportFitResults fitToModel=1 filespec=" + zMsgQuoteValue((folder_ / "notafolder/out.fit").string()));
    const std::string why = mox::panels::exportFailureText((folder_ / "notafolder/out.fit").string());
    // The expected text comes from the program's own function, so this makes sure that it really
    // names the obstacle before the box is compared with it.
    ASSERT_NE(why.find((folder_ / "notafolder").string()), std::string::npos) << why;
    expectOneBox(drain(), mox::panels::kExportFailureTitle, why, true);

    // No file chosen ends silently.
    send("type=Mox_ExportFitResults fitToModel=1 filespec=''");
    // A missing filespec must behave like the empty one above: neither a box nor any other
    // message.
    send("type=Mox_ExportFitResults fitToModel=1");
    EXPECT_TRUE(drain().empty());
}

// Without a fit held there is nothing to report: a box says so, no file is
// written and no file is asked for.
TEST_F(FitResultExport, WithoutAFitABoxSaysSoAndNothingIsWritten)
{
    holdFit(false);
    const fs::path target = folder_ / "none.fit";
    // The refusal must come for model fits and analytic fits alike, both when a path is given and
    // when one would have to be asked for.
    for (const char* fitToModel : {"1", "0"}) {
        SCOPED_TRACE(fitToModel);
        send(std::string("type=Mox_ExportFitResults fitToModel=") + fitToModel +
             " filespec=" + zMsgQuoteValue(target.string()));
        expectOneBox(drain(), std::string(mox::panels::kNoFitToExportTitle),
                     std::string(mox::panels::kNoFitToExportText), true);
        send(std::string("type=Mox_ExportFitResultsAs fitToModel=") + fitToModel + " repo=0 fileSuf=-fit");
        expectOneBox(drain(), std::string(mox::panels::kNoFitToExportTitle),
                     std::string(mox::panels::kNoFitToExportText), true);
    }
    EXPECT_FALSE(fs::exists(target));
    // Checked after the loop, so it covers both Mox_ExportFitResultsAs requests: the refusal comes
    // before any file choice.
    EXPECT_TRUE(chooserRequests().empty());
}

TEST_F(FitResultExport, RepositoryExportPassesAnAwkwardPathWhole)
{
    // The name holds a quote, a backslash, a semicolon and text that looks like a message field.
    // Badly quoted, it would be cut short or change the type of the forwarded message.
    const fs::path target = folder_ / "it's a\\b;type=Mox_Quit x.fit";
    send("type=Mox_ExportRepoFitResults filespec=" + zMsgQuoteValue(target.string()) + " plotcfg=" +
         zMsgQuoteValue("a;b'c"));
    Queued queued = drain();
    // The repository message writes nothing itself here; it queues one Mox_ExportFitResults that
    // carries the path on, so the text is quoted and parsed a second time.
    ASSERT_EQ(queued.size(), 1u);
    ZHashTable& next = *queued[0];
    EXPECT_STREQ(next.getS("type", ""), "Mox_ExportFitResults");
    // The default of -1 tells a missing field from a real 0.
    EXPECT_EQ(next.getI("repo", 0), 1);
    // A repository fit is an analytic fit: its report, not the model's.
    EXPECT_EQ(next.getI("fitToModel", -1), 0);
    EXPECT_EQ(std::string(next.getS("filespec", "")), target.string());
    EXPECT_EQ(std::string(next.getS("plotcfg", "")), "a;b'c");

    // release() gives up ownership to the dispatcher, so neither queued[0] nor the reference next
    // may be used after this line.
    zMsgDispatchNow(queued[0].release());
    EXPECT_EQ(boxes(drain()).size(), 1u);
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(FitResultExport, SaveAsOpensTheSavePanelWithoutPython)
{
    // Only the folder of the remembered pattern is used: the proposal below is the project's stem,
    // the fileSuf and .txt in that folder.
    AppConfig::instance().mox.outputFitPath = (folder_ / "*.fit").string();
    send("type=Mox_ExportFitResultsAs fitToModel=0 repo=1 fileSuf=-rfit");
    ASSERT_EQ(chooserRequests().size(), 1u);
    EXPECT_EQ(chooserRequests()[0].title, "Save File");
    EXPECT_EQ(chooserRequests()[0].path, (folder_ / "kinetics-rfit.txt").string());
    EXPECT_EQ(chooserRequests()[0].openMode, 0);
    // The confirming message repeats fitToModel and repo, so the choice of report survives the
    // wait for the user.
    EXPECT_EQ(chooserRequests()[0].okMsg, "type=Mox_ExportFitResults fitToModel=0 repo=1");
    EXPECT_TRUE(drain().empty());

    // Without its own fields this message is simply passed on to Mox_ExportFitResultsAs.
    send("type=Mox_ExportRepoFitResultsAs");
    EXPECT_EQ(types(drain()), (std::vector<std::string>{"Mox_ExportFitResultsAs"}));
}

TEST_F(FitResultExport, WithPythonAnAnalyticFitGoesToTheExportDialog)
{
    setPython(true);
    kinetics::Experiment& experiment = documentForInPlaceEdits().model.experiments[1];
    // The experiment at index 1 is selected because the dialog's options are filled from the
    // selected experiment.
    theSession().apply(mox::session::SelectExperiment{1});
    kinetics::putS(experiment.metadata, "exportSimEPSAxis1Label", "Time (s)");
    theSession().setExportDataSigma(1);
    // The option keys are built from the experiment's id, not from its index.
    const std::string prefix = "exp" + std::to_string(experiment.id) + "_exportExpAfit_";
    // A label already stored must survive, while the missing x_label is filled from the
    // experiment's metadata.
    AppConfig::instance().mox.putS(prefix + "y_label", "kept");
    drain();

    send("type=Mox_ExportFitResultsAs fitToModel=0");
    Queued queued = drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("type", ""), "Mox_ExportDialog");
    EXPECT_STREQ(queued[0]->getS("expType", ""), "exportExpAfit");
    EXPECT_STREQ(queued[0]->getS("exportHandler", ""), "Mox_ExportFitResults");
    EXPECT_STREQ(queued[0]->getS("dlgTitle", ""), "Export Fit");
    // The message gave no fileSuf, so this suffix is the default for an analytic fit.
    EXPECT_STREQ(queued[0]->getS("fileSuf", ""), "-afit");
    EXPECT_TRUE(chooserRequests().empty());
    const MoxConfig& options = AppConfig::instance().mox;
    EXPECT_EQ(options.getS(prefix + "x_label"), "Time (s)");
    EXPECT_EQ(options.getS(prefix + "y_label"), "kept");
    // Comes from setExportDataSigma(1) above; -1 would mean that the option was never written.
    EXPECT_EQ(options.getI(prefix + "plot_sigma", -1), 1);

    // A model fit always takes the save panel.
    send("type=Mox_ExportFitResultsAs fitToModel=1 fileExt=csv");
    // Even with Python present nothing is queued for the dialog. fileExt replaces the txt ending,
    // and without a fileSuf the stem stands alone.
    EXPECT_TRUE(drain().empty());
    ASSERT_EQ(chooserRequests().size(), 1u);
    EXPECT_EQ(chooserRequests()[0].okMsg, "type=Mox_ExportFitResults fitToModel=1 repo=0");
    // No folder remembered: the user's home, not the program's own folder.
    EXPECT_EQ(chooserRequests()[0].path, std::string(std::getenv("HOME")) + "/kinetics.csv");

    // A repository fit takes the repository's dialog, whichever message asks for it.
    for (const char* ask : {"type=Mox_ExportRepoFitResultsAs", "type=Mox_ExportFitResultsAs fileSuf=-rfit repo=1"}) {
        SCOPED_TRACE(ask);
        send(ask);
        queued = drain();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_STREQ(queued[0]->getS("type", ""), "Mox_ExportDialog");
        EXPECT_STREQ(queued[0]->getS("expType", ""), "exportRFit");
        EXPECT_STREQ(queued[0]->getS("exportHandler", ""), "Mox_ExportRepoFitResults");
        EXPECT_STREQ(queued[0]->getS("fileSuf", ""), "-rfit");
    }
    // The requests add up over the test, so a count still at 1 shows that neither repository
    // message opened the panel.
    EXPECT_EQ(chooserRequests().size(), 1u) << "no save panel beyond the model fit's";
}

}  // namespace
