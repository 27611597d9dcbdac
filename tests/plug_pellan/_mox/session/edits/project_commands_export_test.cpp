// The export commands write readable files inside the chosen folder and
// nowhere else, into its "Text & cfg files" subfolder when Python is there.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/session/edits/project_commands.h"
#include "plug_pellan/_mox/session/session_fixture.h"

namespace mox::session {
namespace {

namespace fs = std::filesystem;

// Owns the folder it creates and deletes it with everything inside, so pass it by reference: a
// copy would delete the same folder when it went out of scope.
class TempFolder {
public:
    TempFolder()
    {
        // The process id separates test runs going on at the same time and the counter separates
        // folders within one process. The first fixture's two folders end in -0 and -1.
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               ("pellan-export-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempFolder()
    {
        // With an error code, a failed removal does not throw. An exception leaving a destructor
        // would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Python for the duration of a test: a recording interpreter started in the
// folder, or none at all.
class PythonScope {
public:
    explicit PythonScope(const std::optional<fs::path>& folder)
    {
        // Forgetting here and in the destructor keeps the search outcome of one scope from
        // deciding the next one.
        pythonForgetSearch();
        if (!folder) return;
        python.emplace(*folder);
        // ASSERT_TRUE returns from the function and cannot be used in a constructor, so a failed
        // start is recorded and the test goes on.
        EXPECT_TRUE(python->start());
    }
    ~PythonScope()
    {
        // Reset by hand so that the interpreter is gone before the search is forgotten. Left to
        // itself, the member would be destroyed after this body had run.
        python.reset();
        pythonForgetSearch();
    }

private:
    std::optional<fakepython::FakePython> python;
};

void writeFile(const fs::path& path, const std::string& text, mode_t mode)
{
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // mode is changed. chmod then sets the exact bits, whatever the umask.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, so a missing report shows up as a failed
// text search and not as an exception.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every regular file under `root`, relative to it.
std::set<std::string> filesUnder(const fs::path& root)
{
    // Folders themselves are not listed, so an empty subfolder goes unnoticed. The set makes
    // comparisons independent of the order in which the folder is walked.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// A decimal comma for every stream that takes the global locale.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// The fit-results export of the chosen path, other fields at their defaults.
ExportFitResults fitExport(std::string filespec)
{
    ExportFitResults command;
    command.filespec = std::move(filespec);
    return command;
}

// Each test starts from a simulated one-experiment project and a hand-filled fit. Exports go to
// `folder`; `bin` holds the candidate Python folders, kept apart so that its files never appear in
// the listings of `folder`.
class ExportCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::loadEquilibriumProject(host.document, 1);
        host.document.project.experimentSelected = 0;
        session().apply(MarkSimulationDirty{-1});
        // A fatal failure in SetUp skips the test body, so no export test runs on a project that
        // was not simulated.
        ASSERT_EQ(host.simulateToQuiet(), 1);

        // The fit is filled in and not run, so the report's numbers are known beforehand. The
        // value 2.5 for k+1 also differs from the 2 that the simulation uses, which tells the two
        // apart.
        fitting::FitResults& fit = *editLastFit(session());
        fit.stopReason = fitting::FitResults::StopReason::Converged;
        fit.chi2 = 0.75;
        fit.dof = 39;
        fitting::FitResults::ParameterResult k1;
        k1.name = "k+1";
        k1.value = 2.5;
        k1.error = 0.125;
        k1.errorAvailable = true;
        k1.wasFit = true;
        fit.parameters.push_back(k1);
        host.document.results.hasLastFit = true;

        // One folder without an interpreter and one with a file that has its execute bits set. The
        // search test puts them on PATH.
        fs::create_directories(bin.path / "empty");
        fs::create_directories(bin.path / "python");
        writeFile(bin.path / "python" / "python3", "#!/bin/sh\n", 0755);
    }

    ProjectSession& session() { return *host.session; }
    std::string noPython() const { return (bin.path / "empty").string(); }
    std::string withPython() const { return (bin.path / "python").string(); }

    testsupport::SessionHost host;
    TempFolder folder;
    TempFolder bin;
};

TEST_F(ExportCommands, FitReportGoesToTheChosenPathWithoutPython)
{
    PythonScope python(std::nullopt);
    // Built on the classic locale, so that only the decimal point differs. The locale takes
    // ownership of the facet and deletes it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    const std::string chosen = (folder.path / "fit.txt").string();
    const auto result = std::get<ExportFitResultsResult>(session().apply(fitExport(chosen)));
    // Put back before the checks, because streams created from here on would otherwise take the
    // comma too.
    std::locale::global(previous);

    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.path, chosen);
    EXPECT_EQ(filesUnder(folder.path), std::set<std::string>{"fit.txt"});
    const std::string text = readFile(chosen);
    EXPECT_NE(text.find("Fit stop reason: "), std::string::npos) << text;
    // 0.75 / 39 = 0.01923077, which is 0.0192308 at six significant digits. The point in it, and
    // in 2.5 below, shows that the report ignored the global comma locale.
    EXPECT_NE(text.find("Chi2 / DoF      : 0.0192308\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RATE-CONSTANTS\nk+1 2.5 "), std::string::npos) << text;
}

// The returned path is where the file really went, not the one asked for. The test never creates
// the subfolder, so the export has to.
TEST_F(ExportCommands, FitReportGoesIntoTheTextFolderWithPython)
{
    PythonScope python(bin.path / "python");
    const std::string chosen = (folder.path / "fit.txt").string();
    auto result = std::get<ExportFitResultsResult>(session().apply(fitExport(chosen)));
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.path, (folder.path / "Text & cfg files" / "fit.txt").string());

    // Automatic tests keep the chosen path.
    ExportFitResults autotest = fitExport((folder.path / "auto.txt").string());
    autotest.autotest = true;
    result = std::get<ExportFitResultsResult>(session().apply(autotest));
    EXPECT_EQ(result.path, (folder.path / "auto.txt").string());
    EXPECT_EQ(filesUnder(folder.path), (std::set<std::string>{"Text & cfg files/fit.txt", "auto.txt"}));
}

TEST_F(ExportCommands, NothingIsWrittenForAnEmptyOrUnwritablePath)
{
    PythonScope python(std::nullopt);
    // An empty choice must not write bare-extension names into the working folder.
    const std::filesystem::path workingFolder = std::filesystem::current_path();
    // Moved into the watched folder, so that a stray relative name such as ".txt" would be found
    // by the final listing.
    std::filesystem::current_path(folder.path);
    // The second path fails because its parent folder does not exist, and the export must not
    // create it.
    for (const std::string& chosen : {std::string(), (folder.path / "missing" / "fit.txt").string()}) {
        const auto fit = std::get<ExportFitResultsResult>(session().apply(fitExport(chosen)));
        EXPECT_FALSE(fit.written) << chosen;
        EXPECT_TRUE(fit.path.empty()) << chosen;
        const auto varidome = std::get<ExportVaridomeResult>(session().apply(ExportVaridome{chosen}));
        EXPECT_FALSE(varidome.saved) << chosen;
        // On failure this result still carries the chosen path, while the fit report's path is
        // empty.
        EXPECT_EQ(varidome.path, chosen);
        // No result is looked at here; the empty listing at the end covers this command.
        session().apply(ExportSimulation{chosen, "", 100});
    }
    // Restored before the fixture deletes the folder, so that the process is not left in a folder
    // that no longer exists.
    std::filesystem::current_path(workingFolder);
    EXPECT_TRUE(filesUnder(folder.path).empty());
}

// Without a fit held, the report is not written: no report of zeros.
TEST_F(ExportCommands, NoFitReportWithoutAFit)
{
    PythonScope python(std::nullopt);
    // Only the flag is cleared. The parameters from SetUp are still there, so the flag alone must
    // stop the report.
    host.document.results.hasLastFit = false;
    const std::string chosen = (folder.path / "fit.txt").string();
    const auto result = std::get<ExportFitResultsResult>(session().apply(fitExport(chosen)));
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(filesUnder(folder.path).empty());
}

TEST_F(ExportCommands, FitReportRebuildsAStaleSimulationState)
{
    PythonScope python(std::nullopt);
    // An empty state and a sum of 5.0 are planted, so the checks below pass only if the export
    // replaces both.
    stateOf(session()).simulationState = kinetics::SimulationState{};
    stateOf(session()).totalSSE = 5.0;
    session().apply(fitExport((folder.path / "fit.txt").string()));
    EXPECT_TRUE(stateOf(session()).simulationState.matches(*session().model()));
    EXPECT_EQ(stateOf(session()).totalSSE, 0.0);
}

TEST_F(ExportCommands, SimulationTableHoldsTheSelectedExperimentsObservables)
{
    PythonScope python(std::nullopt);
    // The tables are named from the chosen path, its extension replaced.
    session().apply(ExportSimulation{(folder.path / "sim.cfg").string(), "", 100});
    // One export of one experiment makes five files, each with its own ending in place of ".cfg".
    const std::set<std::string> written{"sim.data.txt", "sim.info.txt", "sim.res.txt", "sim.resu.txt", "sim.txt"};
    ASSERT_EQ(filesUnder(folder.path), written);

    std::istringstream lines(readFile(folder.path / "sim.txt"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Time\tS1\t");
    int rows = 0;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        // Stops here when there is no tab, since the column split below would be meaningless.
        ASSERT_NE(tab, std::string::npos) << line;
        const double t = std::stod(line.substr(0, tab));
        // stod stops at the tab that ends the row. The expected curve starts at (1 + 2) / 3 = 1
        // for t = 0 and falls towards 1/3, with a rate of 3, the sum of both constants.
        const double a = std::stod(line.substr(tab + 1));
        // A = B with k+1 = 2, k-1 = 1 from A0 = 1.
        EXPECT_NEAR(a, (1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0, 1e-4) << line;
        ++rows;
    }
    // 100 export steps: 101 time points.
    EXPECT_EQ(rows, 101);

    // No experiment selected: nothing written.
    session().apply(SelectExperiment{-1});
    // The earlier tables stay in place, so the listing must be exactly the same set as before.
    session().apply(ExportSimulation{(folder.path / "none.txt").string(), "", 100});
    EXPECT_EQ(filesUnder(folder.path), written);
}

TEST_F(ExportCommands, VaridomeReportFollowsPythonAvailability)
{
    {
        // The braces end this scope before the next one starts, so the two Python setups never
        // overlap.
        PythonScope python(std::nullopt);
        const auto r = std::get<ExportVaridomeResult>(session().apply(ExportVaridome{(folder.path / "vd.txt").string()}));
        EXPECT_FALSE(r.pythonAvailable);
        EXPECT_TRUE(r.saved);
        EXPECT_EQ(r.path, (folder.path / "vd.txt").string());
        EXPECT_NE(readFile(r.path).find("PARAMCOUNT"), std::string::npos);
    }
    {
        PythonScope python(bin.path / "python");
        const auto r = std::get<ExportVaridomeResult>(session().apply(ExportVaridome{(folder.path / "vd2.txt").string()}));
        EXPECT_TRUE(r.pythonAvailable);
        EXPECT_TRUE(r.saved);
        EXPECT_EQ(r.path, (folder.path / "Text & cfg files" / "vd2.txt").string());
    }
    EXPECT_EQ(filesUnder(folder.path), (std::set<std::string>{"vd.txt", "Text & cfg files/vd2.txt"}));
}

TEST_F(ExportCommands, PythonIsAnExecutableFileInAnAbsolutePathFolder)
{
    writeFile(bin.path / "empty" / "python3", "not executable", 0644);
    // A folder named python3, to show that the name and the execute bits are not enough.
    fs::create_directories(bin.path / "dir" / "python3");
    // This folder does hold an executable python3, so the only reason to refuse it is that the
    // path is relative.
    const std::string relative = fs::relative(bin.path / "python", fs::current_path()).string();
    const std::string found = (bin.path / "python" / "python3").string();
    struct Case {
        std::string path;
        bool available;
    };
    // The last case has an empty entry between its colons and a useless folder in front; the
    // search must pass over both and still find the file.
    const Case cases[] = {
        {noPython(), false},
        {(bin.path / "dir").string(), false},
        {relative, false},
        {"", false},
        {noPython() + "::" + withPython(), true},
    };
    // Both variables are overridden so that the machine's own settings cannot steer the search.
    const fakepython::ScopedEnv home("PELLAN_PYTHON_HOME", std::nullopt);
    const fakepython::ScopedEnv search("PELLAN_DISABLE_PYTHON_SEARCH", std::nullopt);
    for (const Case& c : cases) {
        const fakepython::ScopedEnv path("PATH", c.path);
        // Has to come after PATH is changed and before the candidates are asked for, or an earlier
        // outcome could be reused.
        pythonForgetSearch();
        // Candidates are kept only if they start with the test's own folder, because the machine
        // may offer interpreters of its own.
        std::vector<std::string> fromTheFolder;
        for (const std::string& candidate : findPythonCandidates())
            if (candidate.rfind(bin.path.string(), 0) == 0) fromTheFolder.push_back(candidate);
        EXPECT_EQ(fromTheFolder, c.available ? std::vector<std::string>{found} : std::vector<std::string>{}) << c.path;
    }
    pythonForgetSearch();
}

}  // namespace
}  // namespace mox::session
