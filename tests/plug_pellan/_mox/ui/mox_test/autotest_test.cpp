// The automatic test harness stepped without a window: each queued start is
// answered as its completion handler would, each export writes its file, and
// the sequence of starts, selections and reports is compared with the run the
// project calls for. Also the working copy and the autosave option, a refused
// start, a report that was not written, and the several-fitters run with its
// archive in a private folder.

#include "plug_pellan/_mox/ui/mox_test/autotest.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fitting/varidome/varidome_results.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/app_config.h"

namespace {

namespace fs = std::filesystem;

class AutotestMachine : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        resetAutotest();
        std::string pattern = (fs::temp_directory_path() / "autotest-machine.XXXXXX").string();
        // mkdtemp replaces the X characters in the string's own buffer, so the final name can be
        // read from pattern only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // An optional is needed because an unset TMPDIR must be removed again afterwards, not set
        // to an empty string.
        const char* tmp = std::getenv("TMPDIR");
        if (tmp) savedTmp_ = tmp;
    }
    void TearDown() override
    {
        resetAutotest();
        if (savedTmp_) ::setenv("TMPDIR", savedTmp_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        // With the error_code form a failed clean-up does not throw, and the base class is still
        // torn down.
        std::error_code error;
        fs::remove_all(dir_, error);
        FrameTest::TearDown();
    }

    // `masters` experiments of A = B with measured data, saved as
    // "<dir>/proj/<name>", except those listed in `unfittable`.
    std::string project(int masters, std::vector<int> unfittable = {}, bool varidome = false,
                        const std::string& name = "p.mec")
    {
        loadProject(masters);
        // An experiment without data references cannot be fitted, but it remains a master and
        // keeps its position.
        for (int e : unfittable)
            for (kinetics::Mixstep& step : documentForInPlaceEdits().model.experiments[e].mixsteps) step.dataRefs.clear();
        if (varidome) documentForInPlaceEdits().varidomeResults = moxtest::twoRateVaridomeResults(3);
        fs::create_directories(dir_ / "proj");
        const std::string path = (dir_ / "proj" / name).string();
        // The file holds one plain line and not a real project. A test can therefore tell from its
        // contents whether the run has written over the original.
        std::ofstream(path) << "the user's project\n";
        // The name is applied last, as loading the project comes with a document of its own.
        theSession().apply(mox::session::SetModelFilename{path});
        return path;
    }

    // What one drive() observed: the starts, selections, opens, reports and message boxes in queue
    // order, whether shutdown was asked for, and how often the harness was stepped again after the
    // first call.
    struct Run {
        std::vector<std::string> steps;
        bool shutdown = false;
        int steps_taken = 0;
    };

    // Steps the harness until it queues no further step. Starts complete at
    // once; exports write their file unless `exportsFail`.
    Run drive(bool exportsFail = false)
    {
        Run run;
        // The first step is made here because nothing is queued yet; each later one needs a
        // message that asks for it. The limit of 400 ends a run that would keep asking.
        runAutotest();
        for (int guard = 0; guard < 400; ++guard) {
            bool next = false;
            // Messages are taken off the queue and only inspected, so no job starts and the whole
            // sequence runs at once.
            for (const auto& m : takeQueue()) {
                const std::string type = m->getS("type", "");
                if (type == "Mox_Autotest") {
                    next = true;
                } else if (type == "Mox_PerformModelFit") {
                    // The domain tells the fits apart in the expected lists: 2 is the global fit
                    // and 1 the fit of a selected experiment. Setting next plays the part of the
                    // completion that would step the harness again.
                    run.steps.push_back(std::string("fit ") + m->getS("domain", ""));
                    next = true;
                } else if (type == "Mox_computeVaridomeBegin") {
                    run.steps.push_back("varidome");
                    next = true;
                } else if (type == "Mox_ExperimentSelect") {
                    run.steps.push_back(std::string("select ") + m->getS("expNum", ""));
                } else if (type == "Mox_Open") {
                    run.steps.push_back(std::string("open ") + m->getS("filespec", ""));
                } else if (type == "Mox_ExportFitResults") {
                    const std::string path = m->getS("filespec", "");
                    run.steps.push_back("report " + fs::path(path).filename().string());
                    // Leaving the file out imitates an export that failed without any message.
                    if (!exportsFail) std::ofstream(path) << "report\n";
                } else if (type == "Mox_Shutdown") {
                    run.shutdown = true;
                } else if (type == "zuiDialogOpen") {
                    run.steps.push_back(std::string("box ") + m->getS("title", ""));
                }
            }
            // Selections, opens, reports and boxes do not continue the run by themselves, so a
            // round with only those ends it.
            if (!next) break;
            ++run.steps_taken;
            runAutotest();
        }
        return run;
    }

    // Keeps the report steps and cuts the seven characters of "report ", leaving the bare file
    // names in order.
    static std::vector<std::string> reports(const std::vector<std::string>& steps)
    {
        std::vector<std::string> out;
        for (const std::string& s : steps)
            if (s.rfind("report ", 0) == 0) out.push_back(s.substr(7));
        return out;
    }

    fs::path dir_;
    std::optional<std::string> savedTmp_;
};

TEST_F(AutotestMachine, SequenceFollowsTheMastersThatCanBeFitted)
{
    struct Case {
        const char* name;
        int masters;
        std::vector<int> unfittable;
        std::vector<std::string> steps;
    };
    // The global fit appears only when at least two masters can be fitted. Reports are numbered by
    // the master's position plus one, so with the second of three left out the files are p_1 and
    // p_3. With nothing to fit the run still shuts down normally.
    const Case cases[] = {
        {"one master: no global fit", 1, {}, {"select 0", "fit 1", "report p_1.out"}},
        {"two masters",
         2,
         {},
         {"fit 2", "report p_global.out", "select 0", "fit 1", "report p_1.out", "select 1", "fit 1",
          "report p_2.out"}},
        {"three masters, the second without data: numbered by position",
         3,
         {1},
         {"fit 2", "report p_global.out", "select 0", "fit 1", "report p_1.out", "select 2", "fit 1",
          "report p_3.out"}},
        {"nothing to fit", 2, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAutotest();
        // The output folder is emptied between cases; otherwise a report from an earlier case
        // could satisfy the file check.
        fs::remove_all(dir_ / "out");
        AppArgs::instance().outputFolder = (dir_ / "out").string();
        project(c.masters, c.unfittable);
        const Run run = drive();
        EXPECT_EQ(run.steps, c.steps);
        EXPECT_TRUE(run.shutdown);
        EXPECT_EQ(autotestProgress().failures, 0);
        EXPECT_EQ(moxUi().autotest, 1);
        for (const std::string& r : reports(run.steps)) EXPECT_TRUE(fs::exists(dir_ / "out" / r)) << r;
    }
}

TEST_F(AutotestMachine, ReportsGoToTheArchiveFolderBeforeTheOutputFolder)
{
    // Both folders are given, and the unused one must not even be created.
    AppArgs::instance().outputFolder = (dir_ / "o").string();
    AppArgs::instance().zipOutputFolder = (dir_ / "zo").string();
    project(1);
    const Run run = drive();
    EXPECT_TRUE(fs::exists(dir_ / "zo" / "p_1.out"));
    EXPECT_FALSE(fs::exists(dir_ / "o"));
}

TEST_F(AutotestMachine, VaridomePhaseWorksOnACopyAndKeepsTheUsersAutosave)
{
    // Autosave starts switched off, so the run has to turn it on for the Varidome phase and
    // restore the user's choice at the end.
    AppConfig::instance().mox.autosave = false;
    AppArgs::instance().outputFolder = (dir_ / "out").string();
    // The spaces, quotes and dollar sign would be altered by a shell that saw them unquoted, so
    // the copy's name shows whether the path is passed on intact.
    const std::string original = project(2, {}, true, "my 'quoted' $p.mec");
    // Seen when the Varidome run completes: autosave on, the copy open.
    bool autosaveDuringRun = false;
    std::string openDuringRun;
    runAutotest();
    // The loop is written out here because drive() would run past the moment of interest: the
    // option and the open file are read just as the Varidome start is queued.
    for (int guard = 0; guard < 20; ++guard) {
        bool next = false;
        for (const auto& m : takeQueue()) {
            const std::string type = m->getS("type", "");
            if (type == "Mox_computeVaridomeBegin") {
                autosaveDuringRun = AppConfig::instance().mox.autosave;
                openDuringRun = mox::filename(theDocument().model);
                next = true;
            }
            if (type == "Mox_Autotest") next = true;
            // openDuringRun is empty until the start has been seen, so an open queued before it,
            // or one naming another file, fails here.
            if (type == "Mox_Open") EXPECT_EQ(std::string(m->getS("filespec", "")), openDuringRun);
        }
        // Stopping at state 2 leaves the next step undone, which lets the table be checked before
        // the fits begin.
        if (!next || autotestProgress().testState == 2) break;
        runAutotest();
    }
    EXPECT_TRUE(autosaveDuringRun);
    const fs::path copy = dir_ / "out" / "my 'quoted' $p.mec";
    EXPECT_EQ(openDuringRun, copy.string());
    EXPECT_TRUE(fs::exists(copy));
    std::ifstream table(dir_ / "out" / "my 'quoted' $p_varidome.out");
    std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("PARAM-BOUNDARIES"), std::string::npos) << text;

    // drive() begins with a step of its own and so makes the call that the loop above left out.
    const Run rest = drive();
    EXPECT_TRUE(rest.shutdown);
    EXPECT_FALSE(AppConfig::instance().mox.autosave);
    // The first line must still be the placeholder text, which proves that only the copy was saved
    // over.
    std::ifstream in(original);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "the user's project");
}

TEST_F(AutotestMachine, ProjectInItsOwnFolderIsUsedItself)
{
    const std::string original = project(2, {}, true);
    // The output folder is the one the project is already in, so no copy is made: the open name
    // stays the same and the file counts as fit to be saved.
    AppArgs::instance().outputFolder = (dir_ / "proj").string();
    runAutotest();
    takeQueue();
    EXPECT_EQ(mox::filename(theDocument().model), original);
    EXPECT_TRUE(autotestProgress().saveSafe);
}

TEST_F(AutotestMachine, SkipVaridomeOptionSkipsThePhase)
{
    // The project does hold Varidome results, so the phase is missing from the steps because of
    // the option and not for want of data.
    AppConfig::instance().mox.putI("-skipvd", 1);
    AppArgs::instance().outputFolder = (dir_ / "out").string();
    project(1, {}, true);
    const Run run = drive();
    EXPECT_EQ(run.steps, (std::vector<std::string>{"select 0", "fit 1", "report p_1.out"}));
}

TEST_F(AutotestMachine, TestConfigurationChoosesTheFitter)
{
    struct Case {
        const char* config;
        int whichFitter;
    };
    // The value 7 is set beforehand as a mark that no configuration chooses. An unknown name
    // leaves it alone, while the iteration limit is raised from 20 to 500 in each case.
    for (const Case& c : {Case{"", 0}, Case{"gsl", 0}, Case{"levmar_nr3", 1}, Case{"other", 7}}) {
        SCOPED_TRACE(c.config);
        AppArgs::instance().testConfiguration = c.config;
        xcore::Settings settings = mox::session::stateOf(theSession()).settings;
        settings.solver.fitWhichFitter = 7;
        settings.solver.fitLevmarMaxIter = 20;
        // The settings are copied, changed and put back as a whole, and this has to happen before
        // setupTestConfiguration reads them.
        theSession().replaceSettings(settings);
        ASSERT_TRUE(setupTestConfiguration("p.mec"));
        EXPECT_EQ(mox::session::stateOf(theSession()).settings.solver.fitWhichFitter, c.whichFitter);
        EXPECT_EQ(mox::session::stateOf(theSession()).settings.solver.fitLevmarMaxIter, 500);
    }
}

TEST_F(AutotestMachine, RefusedStartEndsItsStepAndTheRunFails)
{
    AppArgs::instance().outputFolder = (dir_ / "out").string();
    project(2);
    runAutotest();
    // Up to the global fit's start.
    for (int i = 0; i < 5 && find("Mox_PerformModelFit") < 0; ++i) {
        // The inner check leaves the loop before another step is made, so the queue still holds
        // the fit's start and its watch for the checks below.
        takeQueue();
        if (find("Mox_PerformModelFit") >= 0) break;
        runAutotest();
    }
    ASSERT_GE(find("Mox_PerformModelFit", {{"domain", "2"}}), 0);
    const int watch = find("Mox_AutotestWatch", {{"job", "fit"}});
    ASSERT_GE(watch, 0);
    // The serial is copied out because the next takeQueue replaces the messages it came from.
    const std::string serial = queued[watch]->getS("serial", "");

    // No job started: the watch gives up after its idle frames.
    send(("type=Mox_AutotestWatch job=fit idle=0 serial=" + serial).c_str());
    takeQueue();
    EXPECT_EQ(count("Mox_Autotest"), 0);
    EXPECT_EQ(count("Mox_AutotestWatch", {{"idle", "1"}}), 1);
    // One frame short of the limit, the next idle frame ends the wait: the step counts as failed
    // and the harness is asked to go on.
    send(("type=Mox_AutotestWatch job=fit serial=" + serial + " idle=" + std::to_string(kAutotestWatchIdleFrames - 1))
             .c_str());
    takeQueue();
    EXPECT_EQ(count("Mox_Autotest"), 1);
    EXPECT_EQ(autotestProgress().failures, 1);
    EXPECT_EQ(autotestProgress().testState, 1);

    // The refused global fit does not stop the run. Both single fits still report, and the failure
    // count stays at one.
    const Run rest = drive();
    EXPECT_EQ(reports(rest.steps), (std::vector<std::string>{"p_1.out", "p_2.out"}));
    EXPECT_TRUE(rest.shutdown);
    EXPECT_EQ(autotestProgress().failures, 1);

    // A watch of a step that has moved on does nothing.
    send(("type=Mox_AutotestWatch job=fit idle=1000 serial=" + serial).c_str());
    EXPECT_TRUE(takeQueue().empty());
}

TEST_F(AutotestMachine, ReportNotWrittenFailsTheRun)
{
    AppArgs::instance().outputFolder = (dir_ / "out").string();
    project(1);
    // The start itself succeeds, so the one failure comes from the missing report file alone.
    const Run run = drive(true);
    EXPECT_TRUE(run.shutdown);
    EXPECT_EQ(autotestProgress().failures, 1);
}

TEST_F(AutotestMachine, SeveralFittersPackOneArchiveInAPrivateFolder)
{
    ::setenv("TMPDIR", dir_.c_str(), 1);
    // The spaces in the folder and file names check that paths survive the packing.
    fs::create_directories(dir_ / "my data");
    // Varidome results are included so that the count of zero below shows this kind of run leaves
    // the phase out.
    project(1, {}, true);
    const std::string original = (dir_ / "my data" / "p q.mec").string();
    fs::copy_file(mox::filename(theDocument().model), original);
    theSession().apply(mox::session::SetModelFilename{original});

    send("type=Mox_AutotestMultipleFitters");
    takeQueue();
    ASSERT_EQ(count("Mox_Autotest"), 1);
    // The first step inside drive() answers the Mox_Autotest message counted above. This run ends
    // with a box and not a shutdown, and the harness switches itself off.
    const Run run = drive();
    EXPECT_FALSE(run.shutdown);
    EXPECT_EQ(moxUi().autotest, 0);
    EXPECT_EQ(autotestProgress().multipleFitters, 0);
    EXPECT_EQ(std::count(run.steps.begin(), run.steps.end(), "varidome"), 0);
    EXPECT_EQ(run.steps.back(), "box Tests written & zipped");

    // TMPDIR points at the test's folder, so the per-user folder, named after the effective user
    // id, is made there and goes away with it.
    const fs::path own = dir_ / ("pellan-" + std::to_string(::geteuid()));
    std::vector<fs::path> archives;
    for (const auto& e : fs::directory_iterator(own)) archives.push_back(e.path());
    ASSERT_EQ(archives.size(), 1u);
    const fs::path archive = archives[0];
    EXPECT_EQ(archive.filename().string().rfind("p q.", 0), 0u);
    struct stat st {};
    ::stat(archive.c_str(), &st);
    // Only the owner may enter the archive folder, whatever the process's umask allows.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(archive / "tests.tgz"));
    // The list ends with a null pointer. Each fitter gets a folder of its own, in which the report
    // keeps the name of the project's parent folder.
    for (int i = 0; gMultipleFittersList[i]; ++i) {
        const std::string fitter = gMultipleFittersList[i];
        SCOPED_TRACE(fitter);
        EXPECT_TRUE(fs::exists(archive / fitter / "config.txt"));
        EXPECT_TRUE(fs::exists(archive / fitter / "testlist.txt"));
        EXPECT_TRUE(fs::exists(archive / fitter / "my data" / "p q_1.out"));
    }
    // One master gives one report for each fitter, so four reports stand for four fitters.
    // Afterwards the user's original project is the open one again.
    EXPECT_EQ(reports(run.steps).size(), 4u);
    EXPECT_EQ(mox::filename(theDocument().model), original);
}

TEST_F(AutotestMachine, SeveralFittersStopWhenNoPrivateFolderCanBeMade)
{
    ::setenv("TMPDIR", dir_.c_str(), 1);
    fs::create_directories(dir_ / "elsewhere");
    // The per-user folder's name is already taken by a link to another folder. The run must refuse
    // it and not follow it: it shows a box, switches itself off and writes nothing at the link's
    // target.
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / ("pellan-" + std::to_string(::geteuid())));
    project(1);
    send("type=Mox_AutotestMultipleFitters");
    takeQueue();
    const Run run = drive();
    EXPECT_EQ(run.steps, (std::vector<std::string>{"box Automatic Tests"}));
    EXPECT_EQ(moxUi().autotest, 0);
    EXPECT_EQ(autotestProgress().multipleFitters, 0);
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

}  // namespace
