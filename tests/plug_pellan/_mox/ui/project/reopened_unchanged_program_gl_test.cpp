// A project opens unchanged, through the program: projects of several kinds are made
// in the window (series typed, rate dependence switched on, fitted, a Varidome run) and
// saved, then opened by -f, by Open and at start. The title never marks unsaved changes,
// and the fit's status line says what it said when the project was saved.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;

// Each of these script pieces ends with a newline after its @idle, so they can be joined with +
// and the next command still starts on a line of its own.
const std::string kFit = "type=Mox_PerformModelFit domain=2\n@idle\n";
const std::string kVaridome = moxtest::press("computeVaridome") + "@idle\n";
// The rate-dependence table shown, as its switch does it.
const std::string kDependenceShown = "type=ZUISet key=selected val=1 toZUI=rateDependencyDisplay\n@idle\n";

struct ProjectKind {
    const char* name;
    std::string lines;
    // Number of experiments the saved file must hold; 0 means the count is not checked, as for the
    // titration.
    std::size_t experiments;
    // Compared in both directions: false demands that the saved file holds no fit, just as true
    // demands one. The same goes for varidome.
    bool fitted;
    bool varidome;
};

class ReopenedUnchangedProgram : public moxtest::ExperimentsProgramTest {
protected:
    // Written once per kind by the first run and read by the three later ones. It has to survive
    // the emptying of home_ between those runs.
    fs::path saved() const { return dir_ / "saved.mec"; }
    fs::path dumpAt(const std::string& stage) const { return dir_ / ("dump-" + stage + ".txt"); }

    // Drops the old trace log first, so that what trace() gives afterwards comes from this run.
    // The checks search the whole log, and a starred title from the editing run would fail them. A
    // log that does not exist yet is no error for fs::remove.
    testsupport::Result runFresh(const std::string& script, const std::vector<std::string>& args = {})
    {
        fs::remove(stateFolder() / "trace.log");
        return run(script, args);
    }

    // A dump without the widget yields a fixed text instead of a failure here, so a status missing
    // from just one of two dumps shows up as a difference when they are compared.
    std::string fitStatus(const std::string& stage) const
    {
        const moxtest::Dump dump = moxtest::readDump(dumpAt(stage));
        const auto it = dump.find("fitStatus");
        return it == dump.end() ? "<no fitStatus>" : it->second.text;
    }

    // Opened, settled and looked at: the title never marked, the status as when saved.
    void expectOpenedUnchanged(const std::string& road, const std::string& statusWhenSaved)
    {
        // The road is also the stage name of the dump, so the run before this call must have
        // dumped to dumpAt(road).
        SCOPED_TRACE(road);
        const std::string log = trace();
        // The plain title has to be found first: without it, the absence of the starred one below
        // would prove nothing. Both searches cover the whole log, so a mark that came and went
        // again fails too.
        EXPECT_NE(log.find(" - saved.mec'"), std::string::npos) << log;
        EXPECT_EQ(log.find(" - *saved.mec'"), std::string::npos) << log;
        EXPECT_EQ(log.find("MessageBox title='Save Changes?'"), std::string::npos);
        EXPECT_EQ(fitStatus(road), statusWhenSaved);
    }
};

TEST_F(ReopenedUnchangedProgram, EveryKindOfProjectOpensWithoutAnUnsavedMark)
{
    // The last three values are what the saved file must hold. The temperature series, for
    // example, sets three values with seriesCount=3 and expects 3 experiments, a fit and Varidome
    // boundaries.
    const ProjectKind kinds[] = {
        {"temperature series with activation energies, fit and Varidome",
         "type=Mox_RateDepend dtype=1 selected=1\n@idle\n" + kDependenceShown +
             "type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=2 seriesCount=3 val0=298 val1=303 val2=310\n"
         "@idle\n" + kFit + kVaridome,
         3, true, true},
        {"voltage series",
         "type=Mox_RateDepend dtype=0 selected=1\n@idle\n" + kDependenceShown +
             "type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=1 seriesCount=3 val0=-0.05 val1=0 val2=0.05\n"
         "@idle\n" + kFit,
         3, true, false},
        {"titration",
         "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=2 isEquilibrium=1 val0=0 val1=2 start=0 end=2 "
         "steps=41\n@idle\n",
         0, false, false},
        {"concentration series with fit and Varidome",
         "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=3 val0=1 val1=2 val2=3\n@idle\n" + kFit +
             kVaridome,
         3, true, true},
    };
    for (const ProjectKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // An empty home for each kind, so that the start without arguments further down cannot
        // pick up the project of the kind before.
        fs::remove_all(home_);
        fs::create_directories(home_);
        const fs::path base =
            save("base.mec", {2.0}, [](moxtest::Document& d) { mox::session::test::loadEquilibriumProject(d); });
        // The dump comes after the last edit and before the save, so its status line is the one
        // the project was saved with.
        const testsupport::Result made =
            runFresh("@idle\n" + kind.lines + "@idle\n@dump " + dumpAt("made").string() +
                         "\ntype=Mox_Save filespec='" + saved().string() + "'\n@idle\n@quit\n",
                     {"-f=" + base.string()});
        ASSERT_EQ(made.status, 0) << made.err;
        auto read = mox::readProject(saved().string());
        ASSERT_TRUE(read.document) << trace();
        if (kind.experiments > 0) EXPECT_EQ(read.document->model.experiments.size(), kind.experiments) << trace();
        // Makes sure the results really reached the file; otherwise reopening it would not
        // exercise them.
        EXPECT_EQ(read.document->results.hasLastFit, kind.fitted) << trace();
        EXPECT_EQ(!read.document->varidomeResults.boundaries.empty(), kind.varidome) << trace();
        const std::string status = fitStatus("made");

        // The frames between the two waits give changes that come late after opening time to reach
        // the title before the dump.
        const std::string look = "@idle\n@frames 5\n@idle\n@dump ";
        // The leading newline ends the @dump line. The request for a new project follows the dump,
        // so the dump still shows the saved project, while an unsaved change would bring up the
        // question that the log is searched for.
        const std::string quitWithoutSaving = "\ntype=Mox_NewProject no_edit=1\n@idle\n@quit\n";
        ASSERT_EQ(runFresh(look + dumpAt("-f").string() + quitWithoutSaving, {"-f=" + saved().string()}).status, 0);
        expectOpenedUnchanged("-f", status);

        // Emptied again so that the project is opened by Mox_Open alone and not already at start.
        fs::remove_all(home_);
        fs::create_directories(home_);
        // Ends with a plain @quit while saved.mec is still open, because the start below depends
        // on what this run leaves in home_. Do not empty home_ between the two.
        ASSERT_EQ(runFresh("@idle\ntype=Mox_Open filespec='" + saved().string() + "'\n" + look +
                           dumpAt("Open").string() + "\n@quit\n")
                      .status,
                  0);
        expectOpenedUnchanged("Open", status);

        // The project opened last opens at start.
        ASSERT_EQ(runFresh(look + dumpAt("start").string() + quitWithoutSaving).status, 0);
        expectOpenedUnchanged("start", status);
    }
}

}  // namespace
