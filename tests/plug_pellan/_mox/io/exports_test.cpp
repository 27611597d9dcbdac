// The simulation and analytic-fit export workflows on hand-made projects: which files
// are written and how they are named, the information line, the plot options appended
// to the plot configuration, the colour list, the debug trace, and what a failed write
// leaves behind.

#include "plug_pellan/_mox/io/exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/io/trace_exports.h"
#include "plug_pellan/_mox/io/export_text_cells.h"
#include "plug_pellan/_mox/panels/frame/export_notice.h"

namespace {

using exporttest::lines;

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty stream,
    // so a missing file reads as "", the same as an empty one; where that matters the tests ask
    // fs::exists as well.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the text is flushed and the file closed before the call returns,
// and an export that follows sees all of it. An existing file is replaced; the folder must already
// exist, and a failed write is not reported.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every file name in the folder, sorted, for "what else was written".
std::vector<std::string> folderListing(const fs::path& folder)
{
    std::vector<std::string> names;
    // Folders are listed by name too, but not entered. The iterator gives entries in no fixed
    // order, hence the sort; it goes by bytes, which puts "Histograms" before "run.cfg" in the
    // expected lists.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One column per time, each holding a single value, because the trace has one row. The loop runs
// over the times, so `values` must be at least as long.
kinetics::Trace oneRowTrace(const std::vector<double>& times, const std::vector<double>& values)
{
    kinetics::Trace trace(1);
    for (std::size_t i = 0; i < times.size(); ++i) trace.addColumn(times[i], {values[i]});
    return trace;
}

// Sets an environment variable for the scope and puts the old value back.
class ScopedExportEnv {
public:
    ScopedExportEnv(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before setenv runs, since the pointer getenv returns may not
        // survive a change to the environment.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedExportEnv()
    {
        // A variable that was unset before is removed again rather than set to "", which getenv
        // would report as present.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Experiment 0 (id 0, "Titration 1a", one mixing step of 10 s) observes A and B. Its
// measured traces have the times 0, 1, 2 with A 0.5, 1.25, 1/3 and B 1e-5, 2, 3; the
// simulation holds A = 1 and B = 2 at the times 0 to 10. The model file is "model.mec".
class WorkflowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run at the same time in different processes out
        // of each other's folder. What an earlier run with the same id left behind is removed
        // next, because many tests compare the whole folder listing.
        dir_ = fs::path(::testing::TempDir()) / ("exports_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The reporter captures this fixture, so TearDown has to take it back before the object
        // goes away.
        mox::setExportFailureReporter([this](const mox::ExportFailure& f) { failures_.push_back(f.path); });
        // Python plotting only where a test puts an interpreter on PATH.
        path_.emplace("PATH", (dir_ / "nobin").string());
        // PATH now points to a folder that is never created. The search is forgotten after the
        // change, so that an interpreter found under the old PATH is not used.
        mox::pythonForgetSearch();

        model_.species = {"A", "B"};
        model_.metadata.stringValues["filename"] = "model.mec";
        // The model, like state_ below, holds pointers to members of the fixture. The traces added
        // to repository_ are reached through the trace ids that add returns.
        model_.repository = &repository_;
        kinetics::Experiment e;
        e.id = 0;
        e.metadata.name = "Titration 1a";
        e.observables = {"A", "B"};
        kinetics::Mixstep step;
        step.duration = 10;
        // One reference per observable, in the order of e.observables: 0 is A, 1 is B.
        step.dataRefs.resize(2);
        step.dataRefs[0].traceId = repository_.add(oneRowTrace({0, 1, 2}, {0.5, 1.25, 1.0 / 3}));
        step.dataRefs[1].traceId = repository_.add(oneRowTrace({0, 1, 2}, {1e-5, 2, 3}));
        e.mixsteps.push_back(step);
        model_.experiments.push_back(std::move(e));
        model_.nextExperimentId = 1;

        // The slot's index is the experiment's index in the model. The last argument follows the
        // number of observables, and every column added below must have that many values.
        kinetics::ExperimentState& simulated = simulation_.experiments.emplace_back(2, 0, 2);
        for (int t = 0; t <= 10; ++t) simulated.observables.addColumn(t, {1.0, 2.0});

        // state_ keeps pointers, so a test may still change model_, settings_ or exportSteps_
        // after SetUp and the next export sees it.
        state_.model = &model_;
        state_.repository = &repository_;
        state_.boundaryTraces = &boundaries_;
        state_.settings = &settings_;
        state_.exportSteps = &exportSteps_;
    }

    void TearDown() override
    {
        // The reporter goes first because it refers to this object. The interpreter search is
        // forgotten only after PATH and the fake interpreter have been reset, so that the next
        // test does not start from an interpreter whose folder is deleted here.
        mox::setExportFailureReporter({});
        path_.reset();
        python_.reset();
        mox::pythonForgetSearch();
        fs::remove_all(dir_);
        fs::remove_all(pythonFolder());
    }

    // An interpreter the bridge finds and checks; it records what it runs.
    void providePython()
    {
        // The ASSERT ends only this helper when the interpreter does not start; the calling test
        // goes on and then fails in its own checks.
        python_.emplace(pythonFolder());
        ASSERT_TRUE(python_->start());
    }
    // The folder lies beside dir_, not in it, so the interpreter's files never show up in the
    // listings of dir_. TearDown therefore has to remove it separately.
    fs::path pythonFolder() const { return dir_.string() + "-python"; }

    void removeMeasuredData()
    {
        // A trace id of -1 means that the observable has no measured data. The references
        // themselves stay, one per observable, and the traces stay in the repository.
        for (kinetics::MixstepDataRef& ref : model_.experiments[0].mixsteps[0].dataRefs) ref.traceId = -1;
    }

    void exportSimulation(const fs::path& base, std::optional<fs::path> plotcfg = std::nullopt)
    {
        // No configuration path and a path to a file that does not exist yet are different cases:
        // without a path no Histograms folder is made, with one the plot options go into that
        // file, which is created if need be.
        std::optional<std::string> cfg;
        if (plotcfg) cfg = plotcfg->string();
        mox::exportPellanSimulation(state_, simulation_, 0, base.string(), cfg);
    }

    fs::path dir_;
    // The paths of failed writes in the order they were reported; empty means that nothing went
    // wrong.
    std::vector<std::string> failures_;
    std::optional<ScopedExportEnv> path_;
    std::optional<fakepython::FakePython> python_;
    kinetics::TraceRepository repository_;
    kinetics::System model_;
    kinetics::SimulationState simulation_;
    fitting::BoundaryTraceResult boundaries_;
    kinetics::SimulationSettings settings_;
    // The number of intervals, not of points: 10 steps give 11 rows in the simulation table.
    int exportSteps_ = 10;
    mox::SimulationExportState state_;
};

// Kept in the order folderListing returns, so the two can be compared directly; "run.res.txt"
// comes before "run.resu.txt" because '.' sorts before 'u'.
const std::vector<std::string> kTables = {"run.data.txt", "run.info.txt", "run.res.txt", "run.resu.txt", "run.txt"};

TEST_F(WorkflowTest, WritesTheTablesOfTheExperimentNamedFromTheBasePath)
{
    exportSimulation(dir_ / "run.txt");
    EXPECT_TRUE(failures_.empty());
    EXPECT_EQ(folderListing(dir_), kTables);
    // Every number reads back as the double the model holds.
    EXPECT_EQ(readFile(dir_ / "run.data.txt"),
              "Time\tS1\tS2\t\n0\t0.5\t1e-05\t\n1\t1.25\t2\t\n2\t0.3333333333333333\t3\t\n");
    // Measured minus simulated, unnormalised: A - 1 and B - 2.
    EXPECT_EQ(lines(readFile(dir_ / "run.resu.txt"))[2], "1\t0.25\t0\t");
    // Resampled with exportSteps + 1 points over the 10 s.
    const std::vector<std::string> simulated = lines(readFile(dir_ / "run.txt"));
    // The header and 11 rows. Index 1 is the row at time 0 and index 11 the one at 10 s, the end
    // of the mixing step.
    ASSERT_EQ(simulated.size(), 12u);
    EXPECT_EQ(simulated[0], "Time\tS1\tS2\t");
    EXPECT_EQ(simulated[1].substr(0, 2), "0\t");
    EXPECT_EQ(simulated[11].substr(0, 3), "10\t");
    // The series letter is dropped from the name, so "Titration 1a" becomes "Titration 1". The two
    // blanks surround the place of the mixing step, which is empty while the whole experiment is
    // exported.
    EXPECT_EQ(readFile(dir_ / "run.info.txt"), "Titration 1  exported from file 'model.mec'.\n\n");
}

TEST_F(WorkflowTest, ThePlotConfigurationNamesTheTablesAndGetsThePlotOptions)
{
    providePython();
    const fs::path cfgFolder = dir_ / mox::kTextAndCfgFolder;
    fs::create_directories(cfgFolder);
    // Text that is there beforehand shows that the options are appended and the file is not
    // written anew.
    writeFile(cfgFolder / "run.cfg", "written by the dialog\n");
    // The tables say S1 and S2; the figure's legend takes the names as typed, on one line each.
    model_.experiments[0].observables = {"B", " A +\t2*B "};
    exportSimulation(dir_ / "run.txt", cfgFolder / "run.cfg");

    EXPECT_TRUE(failures_.empty());
    // Although the base path lies in dir_, the tables end up beside the configuration, in its
    // folder.
    EXPECT_EQ(folderListing(dir_), (std::vector<std::string>{"Histograms", mox::kTextAndCfgFolder}));
    std::vector<std::string> expected = kTables;
    // "run.cfg" sorts before "run.data.txt", so putting it in front keeps the expected list
    // sorted.
    expected.insert(expected.begin(), "run.cfg");
    EXPECT_EQ(folderListing(cfgFolder), expected);
    // Blanks around a typed name are cut off and the tab inside it becomes a blank, since each
    // name must fit on one line: " A +\t2*B " is written as "A + 2*B". The order follows the
    // observables, so S1 is B here.
    EXPECT_EQ(readFile(cfgFolder / "run.cfg"),
              "written by the dialog\n"
              "plot_sigma 0\nplot_residuals 0\nnorm_residuals 1\n"
              "data_indices 2,4\nsim_indices 2,4\nres_indices 2,4\n"
              "observable_name 1 S1 B\nobservable_name 1 S2 A + 2*B\n");
    // The figure beside the chosen file, drawn from the tables written.
    EXPECT_EQ(python_->arguments("plotExperiment.py"),
              (std::vector<std::string>{python_->scriptPath("plotExperiment.py"), fakepython::drawnAs((dir_ / "run.eps").string()),
                                        (cfgFolder / "run.txt").string(), (cfgFolder / "run.data.txt").string(),
                                        "none", "Time (s)", "Concentration (uM)", "1", "-99.0", "none", "none",
                                        (cfgFolder / "run.cfg").string()}));
}

TEST_F(WorkflowTest, PlotOptionsFollowTheExperimentAndTheProject)
{
    providePython();
    // This setting and the two flags below are each set against their default, so the first three
    // lines of the file come out as 1, 1, 0 instead of the usual 0, 0, 1.
    settings_.simExportDataSigma = 1;
    state_.forceHomogenousNormalization = true;
    kinetics::Experiment& e = model_.experiments[0];
    e.metadata.plotResiduals = true;
    // Three observables, the last one transformed, with two SVD eigenvectors.
    e.observables.push_back("svd_1");
    // Each observable needs its own reference; the third one is left at its default and names no
    // trace of this test.
    e.mixsteps[0].dataRefs.resize(3);
    e.metadata.plotTransformedObservablesState = 2;
    e.metadata.eigenCountSVD = 2;
    // The slot made in SetUp has two observable rows and cannot take columns of three values, so
    // it is replaced as a whole before the time points are added.
    simulation_.experiments[0] = kinetics::ExperimentState(2, 0, 3);
    for (int t = 0; t <= 10; ++t) simulation_.experiments[0].observables.addColumn(t, {1.0, 2.0, 3.0});
    const fs::path cfg = dir_ / "run.cfg";
    exportSimulation(dir_ / "run.txt", cfg);
    const std::vector<std::string> got = lines(readFile(cfg));
    // Must hold before the first four lines are copied, or begin() + 4 would run past the end.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4),
              (std::vector<std::string>{"plot_sigma 1", "plot_residuals 1", "norm_residuals 0", "color_offset 2,2"}));
}

// Without an interpreter the tables and the Histograms folder are still made, but the
// configuration stays as it was, byte for byte.
TEST_F(WorkflowTest, WithoutPythonNoPlotOptionsAreWritten)
{
    const fs::path cfg = dir_ / "run.cfg";
    writeFile(cfg, "kept\n");
    exportSimulation(dir_ / "run.txt", cfg);
    EXPECT_EQ(readFile(cfg), "kept\n");
    EXPECT_TRUE(fs::exists(dir_ / "run.data.txt"));
    EXPECT_TRUE(fs::is_directory(dir_ / "Histograms"));
}

TEST_F(WorkflowTest, WithoutMeasuredDataOnlyTheSimulationIsWritten)
{
    providePython();
    removeMeasuredData();
    // Stale tables of an earlier export do not survive as if they were new.
    for (const char* stale : {"run.data.txt", "run.res.txt", "run.resu.txt"}) writeFile(dir_ / stale, "old");
    exportSimulation(dir_ / "run.txt", dir_ / "run.cfg");
    EXPECT_TRUE(failures_.empty());
    EXPECT_EQ(folderListing(dir_), (std::vector<std::string>{"Histograms", "run.cfg", "run.info.txt", "run.txt"}));
    // The data_indices and res_indices lines are gone with their tables. The names still come from
    // the experiment's observables, which do not depend on measured data.
    EXPECT_EQ(readFile(dir_ / "run.cfg"), "plot_sigma 0\nplot_residuals 0\nnorm_residuals 1\nsim_indices 2,4\n"
                                          "observable_name 1 S1 A\nobservable_name 1 S2 B\n");
}

TEST_F(WorkflowTest, WithoutASimulationNoSimulationOrInformationIsWritten)
{
    providePython();
    // Old files under the names of the simulation and information tables: they must be gone
    // afterwards although nothing new takes their place.
    writeFile(dir_ / "run.txt", "old");
    writeFile(dir_ / "run.info.txt", "old");
    writeFile(dir_ / "run.cfg", "");
    struct Case {
        const char* what;
        void (*spoil)(kinetics::SimulationState&);
    } cases[] = {
        {"no time points", [](kinetics::SimulationState& s) { s.experiments[0].observables.clear(); }},
        {"no slot", [](kinetics::SimulationState& s) { s.experiments.clear(); }},
    };
    // The order of the cases matters, as both change the same simulation_: the first empties slot
    // 0, which the second removes. The other way round, the first would reach into an empty list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil(simulation_);
        exportSimulation(dir_ / "run.txt", dir_ / "run.cfg");
        EXPECT_FALSE(fs::exists(dir_ / "run.txt"));
        EXPECT_FALSE(fs::exists(dir_ / "run.info.txt"));
        // The measured data do not need a simulation, so their table is written in both cases.
        EXPECT_TRUE(fs::exists(dir_ / "run.data.txt"));
        // The export ends before the plot options.
        EXPECT_EQ(readFile(dir_ / "run.cfg"), "");
    }
}

TEST_F(WorkflowTest, InformationLine)
{
    // The mixing step is counted from 0 in the model and from 1 in the text: domain 0 gives
    // "Mixstep 1", and -1, the whole experiment, gives nothing. A missing name becomes
    // "(Unknown)", while an empty one stays empty. Only a letter after the number is cut off, so
    // "Run 7" is kept.
    struct Case {
        std::optional<std::string> name;
        int domain;
        const char* line;
    } cases[] = {
        {"Titration 1a", 0, "Titration 1 Mixstep 1 exported from file 'model.mec'.\n\n"},
        {"Run 7", -1, "Run 7  exported from file 'model.mec'.\n\n"},
        {std::nullopt, -1, "(Unknown)  exported from file 'model.mec'.\n\n"},
        {"", -1, "  exported from file 'model.mec'.\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        model_.experiments[0].metadata.name = c.name;
        model_.experiments[0].mixstepDomain = c.domain;
        exportSimulation(dir_ / "run.txt");
        EXPECT_EQ(readFile(dir_ / "run.info.txt"), c.line);
    }
}

TEST_F(WorkflowTest, DebugTraceOnlyWhenAskedFor)
{
    {
        // A value of "0" counts as not asked for, just as an unset variable does. The block ends
        // this scope before the next one sets "1".
        const ScopedExportEnv debug("MOX_SIM_EXPORT_DEBUG", "0");
        exportSimulation(dir_ / "run.txt");
        EXPECT_FALSE(fs::exists(dir_ / "run.debug.txt"));
    }
    settings_.plotVaridomeBoundsTraces = 1;
    const ScopedExportEnv debug("MOX_SIM_EXPORT_DEBUG", "1");
    exportSimulation(dir_ / "run.txt");
    // boundaries_ is never filled in this fixture, so the bounds are listed with 0 columns. The
    // three file lines come last, which the check without measured data below relies on.
    EXPECT_EQ(readFile(dir_ / "run.debug.txt"),
              "sim export debug: startTime=0 mixstepDomain=-1 plotLogX=0\n"
              "residuals-normalized: 2 columns\n"
              "residuals-unnormalized: 2 columns\n"
              "varidome-bounds: 0 columns\n"
              "data_file=" + (dir_ / "run.data.txt").string() + "\n" +
              "sim_file=" + (dir_ / "run.txt").string() + "\n" +
              "res_file=" + (dir_ / "run.res.txt").string() + "\n");

    removeMeasuredData();
    exportSimulation(dir_ / "run.txt");
    const std::vector<std::string> got = lines(readFile(dir_ / "run.debug.txt"));
    // The size is unsigned, so got.size() - 3 would wrap to a huge index for a shorter trace.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[got.size() - 3], "data_file=(none)");
    EXPECT_EQ(got.back(), "res_file=(none)");
}

TEST_F(WorkflowTest, DataOfALaterMixingStepStartAtZero)
{
    // Two steps of 10 s; the data of step 2 lie at 10 to 12 s of the experiment.
    kinetics::Experiment& e = model_.experiments[0];
    // The copy keeps the trace ids, so both steps refer to the same data with the times 0 to 2.
    // Choosing step index 1 moves the start to the end of the first step: startTime is its 10 s.
    kinetics::Mixstep second = e.mixsteps[0];
    second.index = 1;
    e.mixsteps.push_back(second);
    e.mixstepDomain = 1;
    const ScopedExportEnv debug("MOX_SIM_EXPORT_DEBUG", "1");
    exportSimulation(dir_ / "run.txt");
    EXPECT_EQ(lines(readFile(dir_ / "run.debug.txt"))[0], "sim export debug: startTime=10 mixstepDomain=1 plotLogX=0");
}

TEST_F(WorkflowTest, AWriteThatFailsIsReportedAndLeavesNoFile)
{
    // A folder that is a regular file: nothing can be created below it, also for root.
    writeFile(dir_ / "notafolder", "x");
    exportSimulation(dir_ / "notafolder" / "run.txt");
    // Just the first table is reported, although the others could not be written either: the
    // export stops at its first failure.
    EXPECT_EQ(failures_, (std::vector<std::string>{(dir_ / "notafolder" / "run.data.txt").string()}));
    EXPECT_EQ(folderListing(dir_), (std::vector<std::string>{"notafolder"}));
    EXPECT_EQ(readFile(dir_ / "notafolder"), "x");
}

TEST_F(WorkflowTest, AFailedExportKeepsTheOldExportWhole)
{
    // A file size limit below the table's size, in a child of its own: the new table
    // cannot be written whole, also for root.
    const fs::path base = dir_ / "run.txt";
    const fs::path oldData = dir_ / "run.data.txt";
    // Both old files belong to names the export would write, so they show that neither a failed
    // table nor one not yet reached damages what was there.
    writeFile(oldData, "old data\n");
    writeFile(base, "old simulation\n");
    // The child inherits the unwritten stdio buffers; flushing them first keeps the same output
    // from appearing twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. Ignored, it lets the write fail with EFBIG,
        // which the export can then report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The header "Time S1 S2" with its tabs and newline takes 12 bytes and the first row 13,
        // so the data table already passes 16 bytes there. The limit holds for the child only.
        rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child leaves through _exit with its verdict, so it never reaches TearDown and cannot
        // remove the folder the parent still checks.
        exportSimulation(base);
        ::_exit(failures_ == std::vector<std::string>{oldData.string()} ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal ended the child, in which case there is no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported for the data table alone";
    EXPECT_EQ(readFile(oldData), "old data\n");
    EXPECT_EQ(readFile(base), "old simulation\n");
    // Exactly the two old files: the failed attempt left no partial file under another name
    // either.
    EXPECT_EQ(folderListing(dir_).size(), 2u);
}

// A table that fails in the middle of an export (a file size limit, in a child
// of its own: the system refuses the large simulation table after the small
// ones): the box gives the system's reason, and the tables the export wrote
// before are removed.
TEST_F(WorkflowTest, AnExportThatFailsSaysWhyAndRemovesWhatItWrote)
{
    const fs::path base = dir_ / "run.txt";
    // This makes 5001 rows of at least 7 bytes each, over 35000 bytes, so the simulation table
    // cannot fit the 8192 bytes allowed below, while the small tables before it do.
    exportSteps_ = 5000;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::optional<mox::ExportOutcome> outcome;
        // The lambda holds a reference to the local outcome, so the reporter is taken back below
        // before the child ends. If it is never called, outcome stays empty and the checks count
        // that as wrong.
        mox::setExportFinishedReporter([&outcome](const mox::ExportOutcome& o) { outcome = o; });
        {
            // The scope gathers what happens until it closes. The inner block ends it right after
            // the export, so the finished report arrives before the checks.
            const mox::ExportScope scope(base.string());
            exportSimulation(base);
        }
        mox::setExportFinishedReporter({});
        // One bit for each check, so a single exit status tells which ones failed: 10, for
        // example, means that the reason (2) and the text about removed files (8) were both wrong.
        int wrong = 0;
        if (!outcome || outcome->failures.size() != 1 || outcome->failures[0].path != base.string()) wrong |= 1;
        const std::optional<mox::panels::ExportBox> box = outcome ? mox::panels::exportOutcomeBox(*outcome) : std::nullopt;
        // strerror gives the same text the system's error has in this process, so the check does
        // not depend on its wording.
        const std::string reason = "Reason: cannot write the file: " + std::string(std::strerror(EFBIG));
        if (!box || box->text.find(reason) == std::string::npos) wrong |= 2;
        // In the order the tables were written, and as full paths; the box names the same files
        // without their folder.
        const std::vector<std::string> removed = {(dir_ / "run.data.txt").string(), (dir_ / "run.res.txt").string(),
                                                  (dir_ / "run.resu.txt").string()};
        if (!outcome || outcome->removed != removed) wrong |= 4;
        if (!box || box->text.find("removed:\nrun.data.txt\nrun.res.txt\nrun.resu.txt") == std::string::npos)
            wrong |= 8;
        // Nothing was said before the export ended.
        if (!failures_.empty()) wrong |= 16;
        ::_exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the failure, 2: its reason, 4: the files removed, 8: said so, 16: early box";
    // The streamed part is evaluated only when the check fails, that is, when the list has a first
    // entry.
    EXPECT_TRUE(folderListing(dir_).empty()) << folderListing(dir_).front();
}

// Two masters (ids 0 and 1) and a member of the second's series (id 2), two observables each.
kinetics::System colourModel()
{
    kinetics::System model;
    for (int id = 0; id < 3; ++id) {
        kinetics::Experiment e;
        e.id = id;
        // A masterId of -1 marks a master; the member points to its master by id. Ids and indexes
        // agree in this model.
        e.masterId = id == 2 ? 1 : -1;
        e.observables = {"A", "B"};
        model.experiments.push_back(std::move(e));
    }
    return model;
}

TEST(CustomPlotColors, OneEntryPerObservableOfEveryMaster)
{
    // `plain` is the list asked for with 0 and `combined` the one asked for with 1. The plain list
    // is empty without any custom colour and otherwise fills the gaps with 0; the combined list
    // fills them with default colours.
    struct Case {
        const char* what;
        void (*edit)(kinetics::System&);
        const char* plain;
        const char* combined;
    } cases[] = {
        {"no custom colour", [](kinetics::System&) {}, "", "#FF0000,#00FF00,#FF0000,#00FF00"},
        {"one custom colour",
         [](kinetics::System& m) { m.experiments[1].metadata.observableColors[1] = 0x11AA33FF; },
         "0,0,0,#11AA33", "#FF0000,#00FF00,#FF0000,#11AA33"},
        {"a colour of 0 is none",
         [](kinetics::System& m) { m.experiments[0].metadata.observableColors[0] = 0; }, "",
         "#FF0000,#00FF00,#FF0000,#00FF00"},
        {"series members do not count",
         [](kinetics::System& m) { m.experiments[2].metadata.observableColors[0] = 0x123456FF; }, "",
         "#FF0000,#00FF00,#FF0000,#00FF00"},
        {"observables switched off drop out of the combined list only",
         [](kinetics::System& m) {
             // Colours are stored as 0xRRGGBBAA in a signed 32-bit number, so a red of 0x80 or
             // more needs the cast and is stored negative. The lowest byte is not written:
             // 0xFF8000FF gives "#FF8000".
             m.experiments[0].metadata.observableColors[1] = static_cast<std::int32_t>(0xFF8000FFu);
             m.experiments[0].metadata.plottedObservables[0] = false;
             // An explicit true changes nothing, since an observable without an entry counts as
             // plotted. In the combined list the remaining default colours still follow the
             // observable's place in its own experiment, so the second master starts again at
             // "#FF0000".
             m.experiments[1].metadata.plottedObservables[1] = true;
         },
         "0,#FF8000,0,0", "#FF8000,#FF0000,#00FF00"},
        {"masters without observables give nothing",
         [](kinetics::System& m) {
             m.experiments[0].observables.clear();
             m.experiments[1].metadata.observableColors[0] = 0x000001FF;
         },
         "#000001,0", "#000001,#00FF00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case, so that one edit does not carry over into the next.
        kinetics::System model = colourModel();
        c.edit(model);
        EXPECT_EQ(mox::getCustomPlotColors(model, 0), c.plain);
        EXPECT_EQ(mox::getCustomPlotColors(model, 1), c.combined);
    }
}

TEST(ObservableNamePlotOptions, NameEveryPlottedObservableInTheTablesNumbering)
{
    kinetics::System model = colourModel();
    model.experiments[1].observables = {"P", "E + ES"};
    model.experiments[2].observables = model.experiments[1].observables;
    // A member exports its series under its master's number.
    EXPECT_EQ(mox::observableNamePlotOptions(model, 2), "observable_name 2 S1 P\nobservable_name 2 S2 E + ES\n");
    // Combined: every master, numbered in order; switched-off and blank observables give no line.
    model.experiments[0].metadata.plotCombined = true;
    model.experiments[0].metadata.plottedObservables[1] = false;
    model.experiments[1].observables[0] = " ";
    // Numbers are not closed up over what is left out: with the first observable of the second
    // master blank, its other one is still S2, as in the table's header.
    EXPECT_EQ(mox::observableNamePlotOptions(model, 0), "observable_name 1 S1 A\nobservable_name 2 S2 E + ES\n");
    // An id that no experiment has gives no text at all.
    EXPECT_EQ(mox::observableNamePlotOptions(model, 7), "");
}

TEST(CustomPlotColors, DefaultColoursRepeatAfterTwelve)
{
    kinetics::System model;
    kinetics::Experiment e;
    e.id = 0;
    // One more than the palette has, so the thirteenth entry starts again with the first colour.
    e.observables.assign(13, "A");
    model.experiments.push_back(std::move(e));
    EXPECT_EQ(mox::getCustomPlotColors(model, 1),
              "#FF0000,#00FF00,#0000FF,#FFFF00,#00FFFF,#FF00FF,#00AA00,#9966FF,#FF6600,#3399FF,#FF99FF,#009966,"
              "#FF0000");
}

TEST_F(WorkflowTest, CustomColoursInThePlotOptions)
{
    providePython();
    const fs::path cfg = dir_ / "run.cfg";
    model_.experiments[0].metadata.observableColors[1] = 0x0000FFFF;
    exportSimulation(dir_ / "run.txt", cfg);
    // Only B has a colour of its own, so A is written as 0.
    EXPECT_EQ(readFile(cfg), "plot_sigma 0\nplot_residuals 0\nnorm_residuals 1\ncustom_colors 0,#0000FF\n"
                             "data_indices 2,4\nsim_indices 2,4\nres_indices 2,4\n"
                             "observable_name 1 S1 A\nobservable_name 1 S2 B\n");

    // Combined: every plotted observable of every master, and the script finds the
    // columns by their colours instead of the index lines.
    fs::remove(cfg);
    // The old configuration had to be removed first, as a second export would append to it. Now A
    // gets its default colour in place of the 0.
    model_.experiments[0].metadata.plotCombined = true;
    exportSimulation(dir_ / "run.txt", cfg);
    EXPECT_EQ(readFile(cfg), "plot_sigma 0\nplot_residuals 0\nnorm_residuals 1\ncustom_colors #FF0000,#0000FF\n"
                             "observable_name 1 S1 A\nobservable_name 1 S2 B\n");
}

// The analytic fit of observable B of experiment 0 (function 1): its curve holds the
// times 0 and 2.
class AnalyticWorkflowTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        // The base class goes first: it makes the folder and the model that the fit results refer
        // to by experiment id.
        WorkflowTest::SetUp();
        fitConfig_.function = 1;
        runState_.started = true;
        // An index into the observables, so 1 is B and its column is called S2 in both tables.
        results_.analyticObservable = 1;
        results_.experimentIds = {0};
        results_.fitTraces.emplace(0, oneRowTrace({0, 2}, {0.5, 0.25}));
    }

    // Gives back what the workflow returns, 1 for an export and 0 for none. The two strings are
    // outputs: they receive the paths of the files to plot, or become empty.
    int run(bool writeData, std::string& dataPath, std::string& curvePath)
    {
        return mox::exportAnalyticFitWorkflow(model_, fitConfig_, runState_, false, results_, simulation_, settings_,
                                              (dir_ / "fit.txt").string(), 0, writeData, dataPath, curvePath);
    }

    fitting::FitConfig fitConfig_;
    fitting::FitRunState runState_;
    fitting::FitResults results_;
};

TEST_F(AnalyticWorkflowTest, DataAndCurveWithMeasuredData)
{
    // A path left from an earlier call must be overwritten, not kept.
    std::string data = "stale";
    std::string curve;
    EXPECT_EQ(run(true, data, curve), 1);
    EXPECT_EQ(data, (dir_ / "fit.data.txt").string());
    EXPECT_EQ(curve, (dir_ / "fit.fn.txt").string());
    EXPECT_FALSE(fs::exists(dir_ / "fit.sim.txt"));
    // Only the fitted observable, with its sigma line.
    const std::vector<std::string> table = lines(readFile(data));
    // The sigma line, the header and one row for each of the three measured times.
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].rfind("Sigma\t", 0), 0u);
    EXPECT_EQ(table[1], "Time\tS2\t");
    EXPECT_EQ(table[2], "0\t1e-05\t");
    EXPECT_EQ(readFile(curve), "Time\tS2\t\n0\t0.5\t\n2\t0.25\t\n");
}

TEST_F(AnalyticWorkflowTest, TheSimulationStandsInForMissingData)
{
    std::string data;
    std::string curve;
    for (const bool writeData : {true, false}) {
        SCOPED_TRACE(writeData);
        if (writeData) removeMeasuredData();
        writeFile(dir_ / "fit.data.txt", "old");
        EXPECT_EQ(run(writeData, data, curve), 1);
        EXPECT_EQ(data, (dir_ / "fit.sim.txt").string());
        // Unlike the measured data, the simulation is written with both observables, not only the
        // fitted one.
        EXPECT_EQ(lines(readFile(data))[0], "Time\tS1\tS2\t");
        // An old data table is deleted only when data were asked for. With writeData false it is
        // none of the export's business and stays.
        EXPECT_EQ(writeData, !fs::exists(dir_ / "fit.data.txt"));
        fs::remove(dir_ / "fit.data.txt");
    }
}

TEST_F(AnalyticWorkflowTest, NothingWithoutAFitOrAnExperiment)
{
    std::string data;
    std::string curve;
    runState_.started = false;
    writeFile(dir_ / "fit.fn.txt", "old");
    EXPECT_EQ(run(true, data, curve), 0);
    // Without a started fit there is no curve: the path comes back empty, and the old curve file
    // is deleted so that it cannot pass for a new one.
    EXPECT_EQ(curve, "");
    EXPECT_FALSE(fs::exists(dir_ / "fit.fn.txt"));

    // Starts from an empty folder, so that the last check sees only what the call for the unknown
    // experiment 99 writes, which is nothing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    EXPECT_EQ(mox::exportAnalyticFitWorkflow(model_, fitConfig_, runState_, false, results_, simulation_, settings_,
                                             (dir_ / "fit.txt").string(), 99, true, data, curve),
              0);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
