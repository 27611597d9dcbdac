// The Python bridge against a recording interpreter (support/fake_python.h):
// where it looks and in which order, the background check and waiting for
// it, the status texts and boxes, argument lists that reach the script byte
// for byte without a shell, exit statuses, time limits and the log's tail.

#include "plug_pellan/_mox/io/python_bridge.h"
#include "plug_pellan/_mox/io/figure_scripts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plug_pellan/_mox/io/support/fake_python.h"

namespace {

namespace fs = std::filesystem;
using fakepython::FakePython;
using fakepython::ScopedEnv;
using fakepython::writeText;
using Clock = std::chrono::steady_clock;

// Folders can also pass the X_OK check, so the path must be a regular file as well.
bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path); }

// What the bridge sent to the user interface.
struct UiRecord {
    // Held while messages and trace lines are added or read, because the bridge's background check
    // may report from another thread.
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<mox::PythonMessageBox> boxes;
    // Log path of the last failed run, kept by the callback in finishedStatus until the failure
    // box is made.
    std::string failedLog;
    std::vector<std::string> trace;

    // Joins the lines for a text search and leaves them in place, so later checks still see
    // earlier lines.
    std::string traceText()
    {
        std::lock_guard lock(mutex);
        std::string all;
        for (const std::string& line : trace) all += line;
        return all;
    }
    // Empties the list as it returns it, so each call gives only the messages sent since the one
    // before.
    std::vector<std::string> takeMessages()
    {
        std::lock_guard lock(mutex);
        return std::exchange(messages, {});
    }
};

// Connects the bridge to a recorder and gives each test its own folder. The bridge keeps its
// search result, callbacks and time limits outside this object, so they have to be reset after
// each test or the next one would inherit them.
class PythonBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(::testing::TempDir()) /
               ("python_bridge_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "nobin");
        // The callbacks are, in order, for messages, message boxes and trace lines. They capture
        // this fixture, so TearDown must detach them before it is destroyed.
        mox::setPythonBridgeUi({
            [this](const std::string& m) {
                std::lock_guard lock(ui_.mutex);
                ui_.messages.push_back(m);
            },
            [this](const mox::PythonMessageBox& box) { ui_.boxes.push_back(box); },
            [this](const std::string& line) {
                std::lock_guard lock(ui_.mutex);
                ui_.trace.push_back(line);
            },
        });
    }
    void TearDown() override
    {
        // Forgets the interpreter found by this test, which may lie in the folder removed below.
        mox::pythonForgetSearch();
        mox::setPythonBridgeUi({});
        mox::setPythonTimeLimits({});
        fs::remove_all(dir_);
    }

    fs::path dir_;
    UiRecord ui_;

    // Runs the script off the calling thread as the program does and waits
    // for it; its status, and its failure box shown as the program shows it.
    int finishedStatus(const std::string& script)
    {
        // Stays 0 unless the failure callback runs, so 0 means that no failure was reported.
        int status = 0;
        std::mutex mutex;
        mox::setFigureScriptsUi({[&](const mox::FigureScript& run, int failed) {
                                     std::lock_guard lock(mutex);
                                     status = failed;
                                     ui_.failedLog = run.logPath;
                                 },
                                 {}, {}});
        // A return of 0 only says that the script was accepted. Its exit status comes later
        // through the callback.
        EXPECT_EQ(mox::pythonRunScript(script, {"f.eps"}), 0);
        // Has to come before status is read, as the run ends on another thread.
        mox::waitForFigureScripts();
        // The callback refers to local variables of this function, so it must be removed before
        // they go out of scope.
        mox::setFigureScriptsUi({});
        std::lock_guard lock(mutex);
        if (status != 0) mox::pythonShowScriptFailure(script, status, ui_.failedLog);
        return status;
    }
    // Points PATH at a folder that isn't there, which keeps interpreters on the machine's own PATH
    // out of the tests. As a member it is set up before SetUp runs, and a test may put its own
    // value over it.
    ScopedEnv path_{"PATH", (fs::path(::testing::TempDir()) / "no such folder").string()};
};

// Whether the system has this interpreter varies by machine, so expected lists include it only
// when it is present.
std::vector<std::string> usrBinPython()
{
    return executable("/usr/bin/python3") ? std::vector<std::string>{"/usr/bin/python3"} : std::vector<std::string>{};
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(PythonBridge, TheSearchTakesTheHomeTheDistributionsThenTheSystemAndPath)
{
    const fs::path home = dir_ / "home";
    // The second argument decides whether the home is accepted: this one has a minor version in
    // it, while the plain "python3" below is expected to be passed over.
    fakepython::makeRecordingHome(home, "python3.11");
    const fs::path noMinor = dir_ / "no minor";
    fakepython::makeRecordingHome(noMinor, "python3");
    const fs::path userHome = dir_ / "user home";
    // ~/pellan-python is a home: its bin folder runs "python3".
    fakepython::makeRecordingHome(userHome / "pellan-python");
    const std::string pathPython = (dir_ / "bin" / "python3").string();
    writeText(pathPython, "#!/bin/sh\n");
    ::chmod(pathPython.c_str(), 0755);
    const std::string distribution = (userHome / "pellan-python" / "bin" / "python3").string();
    const std::string homePython = (home / "bin" / "python3").string();

    struct Case {
        const char* what;
        std::optional<std::string> home;
        // An unset variable and one set to an empty text are different cases here, and only "1" is
        // shown to stop the search.
        std::optional<std::string> disable;
        std::string path;
        std::vector<std::string> expected;
    };
    // Holds a relative entry, an empty one between the two colons, and /usr/bin, which the search
    // has already covered. The expected list takes only the bin folder from it and names
    // /usr/bin/python3 at most once.
    const std::string absolutePath = "relative/bin::" + (dir_ / "bin").string() + ":/usr/bin";
    const Case cases[] = {
        {"home first, PATH after the system's", home.string(), std::nullopt, absolutePath,
         joined(joined({homePython, distribution}, usrBinPython()), {pathPython})},
        {"a home needs lib/python3.<minor>", noMinor.string(), std::nullopt, "",
         joined({distribution}, usrBinPython())},
        {"an empty switch does not stop the search", home.string(), "", "",
         joined({homePython, distribution}, usrBinPython())},
        {"the switch stops after the distributions", home.string(), "1", absolutePath, {homePython, distribution}},
    };
    const ScopedEnv userHomeEnv("HOME", userHome.string());
    for (const Case& c : cases) {
        // Clears what an earlier case found, so every case searches under its own environment.
        mox::pythonForgetSearch();
        const ScopedEnv homeEnv("PELLAN_PYTHON_HOME", c.home);
        const ScopedEnv disable("PELLAN_DISABLE_PYTHON_SEARCH", c.disable);
        const ScopedEnv path("PATH", c.path);
        EXPECT_EQ(mox::findPythonCandidates(), c.expected) << c.what;
    }
}

TEST_F(PythonBridge, AnInterpreterOthersCouldChangeIsRefused)
{
    // The mode is set by chmod after writing, because the umask would otherwise take bits away
    // from a newly created file.
    const auto script = [](const fs::path& path, mode_t mode) {
        writeText(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), mode);
    };
    // As with files, the umask would hide the very write bits these folders need, so they are set
    // explicitly.
    const auto folder = [](const fs::path& path, mode_t mode) {
        fs::create_directories(path);
        ::chmod(path.c_str(), mode);
    };
    folder(dir_ / "own", 0755);
    script(dir_ / "own" / "python3", 0755);
    // The folder is fine, but the last digit 7 lets others write to the file itself.
    script(dir_ / "own" / "open python3", 0757);
    // Anyone may replace entries in this folder, so the file's own mode of 0755 doesn't help.
    folder(dir_ / "shared", 0777);
    script(dir_ / "shared" / "python3", 0755);
    // Write permission for the group alone is already enough for a refusal.
    folder(dir_ / "group", 0775);
    script(dir_ / "group" / "python3", 0755);
    // The sticky bit stops users from removing or renaming entries that belong to others, so this
    // folder is accepted although all may write to it.
    folder(dir_ / "sticky", 01777);
    script(dir_ / "sticky" / "python3", 0755);
    // A link is as safe as the folder that holds it and the file it leads to.
    fs::create_symlink(dir_ / "shared" / "python3", dir_ / "own" / "to shared");
    // The target would be accepted by its own path, but the link could be swapped in the open
    // folder.
    fs::create_symlink(dir_ / "own" / "python3", dir_ / "shared" / "to own");
    // A relative target is resolved from the folder of the link, so this leads to own/python3 and
    // is accepted.
    fs::create_symlink("../own/./python3", dir_ / "sticky" / "relative");

    struct Case {
        fs::path path;
        bool safe;
    };
    // Three refusals concern the form of the path: one passes through the open folder before it
    // reaches own, one is relative, and one names a folder instead of a file.
    const Case cases[] = {
        {dir_ / "own" / "python3", true},
        {dir_ / "sticky" / "python3", true},
        {dir_ / "sticky" / "relative", true},
        {dir_ / "own" / "open python3", false},
        {dir_ / "shared" / "python3", false},
        {dir_ / "group" / "python3", false},
        {dir_ / "own" / "to shared", false},
        {dir_ / "shared" / "to own", false},
        {dir_ / "shared" / ".." / "own" / "python3", false},
        {"own/python3", false},
        {dir_ / "own", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mox::pythonInterpreterUnsafeReason(c.path.string()).empty(), c.safe) << c.path;
    EXPECT_NE(mox::pythonInterpreterUnsafeReason((dir_ / "shared" / "python3").string()).find("written by others"),
              std::string::npos);

    // The search leaves such a candidate out and says why.
    const ScopedEnv homeEnv("PELLAN_PYTHON_HOME", std::nullopt);
    const ScopedEnv disable("PELLAN_DISABLE_PYTHON_SEARCH", std::nullopt);
    const ScopedEnv userHome("HOME", (dir_ / "empty home").string());
    // The open folder comes first, so without the refusal its python3 would be listed ahead of the
    // accepted one.
    const ScopedEnv path("PATH", (dir_ / "shared").string() + ":" + (dir_ / "own").string());
    EXPECT_EQ(mox::findPythonCandidates(), joined(usrBinPython(), {(dir_ / "own" / "python3").string()}));
    EXPECT_NE(ui_.traceText().find("python search: refused " + (dir_ / "shared" / "python3").string()),
              std::string::npos);
}

TEST_F(PythonBridge, StartupFilesNameThePythonOfTheLastPathLine)
{
    const fs::path home = dir_ / "user home";
    const fs::path first = dir_ / "first";
    const fs::path second = dir_ / "second";
    const fs::path later = dir_ / "later";
    // Only the first folder lacks "python3", which lets the test tell the order of folders from
    // the order of names.
    const std::vector<std::pair<fs::path, const char*>> interpreters{
        {first, "python"}, {second, "python3"}, {later, "python3"}};
    for (const auto& [folder, name] : interpreters) {
        writeText(folder / name, "#!/bin/sh\n");
        ::chmod((folder / name).c_str(), 0755);
    }
    // The quotes belong to neither folder; "python3" is tried before "python" in each.
    writeText(home / ".profile", "export PATH=\"" + first.string() + ":" + second.string() + "\"\n");
    // The first folder wins with its "python" although the second holds a "python3": all names are
    // tried in one folder before the next is looked at.
    EXPECT_EQ(mox::findPythonInStartupFiles(home.string()), (first / "python").string());
    // A later file's line wins; a line naming nothing changes nothing.
    writeText(home / ".zshrc", "export PATH=" + later.string() + ":$PATH\nexport PATH=/nowhere\n");
    EXPECT_EQ(mox::findPythonInStartupFiles(home.string()), (later / "python3").string());
    // A home without startup files gives an empty text and not an error.
    EXPECT_EQ(mox::findPythonInStartupFiles((dir_ / "empty").string()), "");
}

TEST_F(PythonBridge, WithoutAnyInterpreterTheBoxIsShownOnceAndNoScriptRuns)
{
    const ScopedEnv home("PELLAN_PYTHON_HOME", std::nullopt);
    // Stops the search before the system's interpreter. With no home set and an empty user folder,
    // no candidate is left on any machine.
    const ScopedEnv disable("PELLAN_DISABLE_PYTHON_SEARCH", "1");
    const ScopedEnv userHome("HOME", (dir_ / "empty home").string());
    mox::pythonForgetSearch();

    // With nothing to check, the state is final as soon as this returns, so the message can be
    // read without waiting.
    EXPECT_FALSE(mox::pythonInitialize());
    EXPECT_EQ(mox::pythonFinderState(), mox::kPythonUnavailable);
    EXPECT_EQ(ui_.takeMessages(), std::vector<std::string>{"type=Python_CheckComplete available=0"});
    EXPECT_EQ(mox::pythonGetStatusText(), mox::kPythonNotFoundText);
    EXPECT_FALSE(mox::pythonEnsureAvailable());
    EXPECT_EQ(mox::pythonInterpreterPath(), "");

    // Handles the completion the way the program does on receiving the message. What it sends on
    // is an update of the status button.
    mox::pythonCheckComplete(0);
    EXPECT_EQ(ui_.takeMessages(), std::vector<std::string>{"type=Python_UpdateStatusButton"});
    EXPECT_EQ(mox::pythonRunScript("plotData.py", {"a.eps"}), -1);
    // A second completion after the refused script run must not add another box, as the size check
    // below shows.
    mox::pythonCheckComplete(0);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].title, "Python Plotting Unavailable");
    EXPECT_EQ(ui_.boxes[0].text, mox::kPythonNotFoundText);
    EXPECT_TRUE(ui_.boxes[0].highlight);
    EXPECT_EQ(ui_.boxes[0].okMessage, "type=Mox_OpenPythonDownloadPage");
    EXPECT_EQ(ui_.boxes[0].okText, "Download");
    EXPECT_EQ(ui_.boxes[0].cancelText, "Close");
    EXPECT_NE(ui_.traceText().find("pythonNotifyMissing: dialog already shown."), std::string::npos);
}

TEST_F(PythonBridge, TheCheckRunsTheVerifyScriptWithTheMatplotlibFolderOfTheScriptsOnly)
{
    FakePython python(dir_);
    // Leftovers of an earlier run, both expected to be gone once the check has finished.
    writeText(python.user() / "python.log", "old run\n");
    writeText(python.user() / "python.txt", "p-3.0\n");
    // Copied into a string because the pointer from getenv may become invalid when the environment
    // changes.
    const std::optional<std::string> ownMpl =
        std::getenv("MPLCONFIGDIR") ? std::optional<std::string>(std::getenv("MPLCONFIGDIR")) : std::nullopt;

    ASSERT_TRUE(python.start());

    EXPECT_EQ(python.arguments("verifyPlotDependencies.py"),
              std::vector<std::string>{python.scriptPath("verifyPlotDependencies.py")});
    // The script was started with the folder below the user directory, while the comparison after
    // it shows that this process kept its own MPLCONFIGDIR.
    EXPECT_EQ(fakepython::readText(python.home() / "env_verifyPlotDependencies.py"),
              (python.user() / ".matplotlib").string());
    const char* mpl = std::getenv("MPLCONFIGDIR");
    EXPECT_EQ(mpl ? std::optional<std::string>(mpl) : std::nullopt, ownMpl);
    EXPECT_FALSE(fs::exists(python.user() / "python.log"));
    EXPECT_FALSE(fs::exists(python.user() / "python.txt"));
    EXPECT_NE(ui_.traceText().find("PythonFinder: check complete, status=Available"), std::string::npos);
    EXPECT_EQ(ui_.takeMessages(), std::vector<std::string>{"type=Python_CheckComplete available=1"});
    EXPECT_EQ(mox::pythonInterpreterPath(), python.interpreter().string());
    EXPECT_EQ(mox::pythonGetStatusText(),
              "Python interpreter is ready for plotting.\n\nPath: " + (python.home() / "bin").string() + "/");
    // A successful completion must not bring up a box.
    mox::pythonCheckComplete(1);
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(PythonBridge, TheFirstInterpreterThatPassesTheCheckIsKept)
{
    FakePython python(dir_);
    const fs::path distribution = dir_ / "user home" / "pellan-python";
    fakepython::makeRecordingHome(distribution);
    // Makes the first candidate fail its check, so the search has to move on to the copy in the
    // user's home.
    python.behaviour("verifyPlotDependencies.py", "exit 1");

    ASSERT_TRUE(python.start());
    // Shows that the first candidate was really tried and not merely skipped.
    EXPECT_TRUE(python.ran("verifyPlotDependencies.py"));
    EXPECT_EQ(mox::pythonInterpreterPath(), (distribution / "bin" / "python3").string());

    // When none passes, plotting is unavailable with the reason.
    writeText(distribution / "behaviour_verifyPlotDependencies.py", "exit 1\n");
    // Without this the interpreter accepted above would still be remembered and the new behaviour
    // never tested.
    mox::pythonForgetSearch();
    EXPECT_FALSE(python.start());
    // Candidates that fail the check give a different text from the one used when none is found.
    EXPECT_EQ(mox::pythonGetStatusText(), mox::kPythonIncompleteText);
}

TEST_F(PythonBridge, AMissingCheckScriptCountsAsAvailable)
{
    FakePython python(dir_);
    // With the script gone there is nothing to run, and the interpreter is accepted without a
    // check.
    fs::remove(python.plugin() / "python" / "verifyPlotDependencies.py");
    EXPECT_TRUE(python.start());
    EXPECT_FALSE(python.ran("verifyPlotDependencies.py"));
}

TEST_F(PythonBridge, EnsureAvailableWaitsForARunningCheck)
{
    FakePython python(dir_);
    // One second leaves time to observe the running state before the check ends.
    python.behaviour("verifyPlotDependencies.py", "sleep 1");
    const Clock::time_point start = Clock::now();
    // False means not ready yet here, since the check is still running and later succeeds.
    EXPECT_FALSE(mox::pythonInitialize());
    EXPECT_TRUE(mox::pythonDependencyCheckInProgress());
    EXPECT_EQ(mox::pythonGetStatusText(), "Checking Python interpreter and plotting dependencies...\n\nThis may take "
                                          "a moment.");
    EXPECT_TRUE(mox::pythonEnsureAvailable());
    // The clock started before the check, so at least 900 ms shows that the call waited for the
    // one-second sleep. The missing 100 ms allow for timer differences.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_TRUE(mox::pythonDependenciesReady());
    EXPECT_EQ(mox::pythonRunScript("plotData.py", {"x.eps"}), 0);
}

TEST_F(PythonBridge, ShutdownStopsARunningCheckAndJoinsIt)
{
    FakePython python(dir_);
    python.behaviour("verifyPlotDependencies.py", "sleep 30");
    mox::pythonInitialize();
    // Stops the test if no check is running, since the time measured below would then prove
    // nothing.
    ASSERT_EQ(mox::pythonFinderState(), mox::kPythonChecking);
    const Clock::time_point start = Clock::now();
    mox::pythonShutdown();
    // Far below the 30 seconds of the sleep, so the check must have been ended and not waited out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(mox::pythonFinderState(), mox::kPythonUnavailable);
}

TEST_F(PythonBridge, ArgumentsReachTheScriptByteForByteAndNothingInThemRuns)
{
    FakePython python(dir_);
    ASSERT_TRUE(python.start());
    // This file would appear if a shell ran any of the touch commands hidden in the arguments
    // below.
    const std::string marker = (dir_ / "ran").string();
    // Quotes, blanks and a command substitution in one path. A shell that expanded it would create
    // the marker.
    const std::string figure = (dir_ / "it's a \"figure\" $(touch ").string() + marker + ").eps";
    const std::string xLabel = "Time `touch " + marker + "` (s)";
    const std::string yLabel = "it's \\ $HOME ; done";
    // Scripts receive this path in place of the figure's own name, so the expected lists use it.
    const std::string drawn = fakepython::drawnAs(figure);

    // The figure is the fourth parameter but goes to the script first. The empty third parameter
    // must arrive as an empty argument, or all later ones would shift by one.
    mox::plotExperiment("sim table.txt", "none", "", figure, xLabel, yLabel, 3, -99.0, "none", "none", "a b.cfg");
    EXPECT_EQ(python.arguments("plotExperiment.py"),
              (std::vector<std::string>{python.scriptPath("plotExperiment.py"), drawn, "sim table.txt", "none", "",
                                        xLabel, yLabel, "3", "-99.0", "none", "none", "a b.cfg"}));
    EXPECT_FALSE(fs::exists(marker));

    struct Case {
        const char* script;
        std::function<void()> call;
        std::vector<std::string> arguments;
    };
    // Whole numbers passed as values reach the scripts with a decimal part, as -3 becomes "-3.0",
    // while counts such as 2 stay "2".
    const Case cases[] = {
        {"plotData.py", [&] { mox::plotData("d.txt", "none", figure, "xx", "yy", 2, -3, ".", "c.cfg"); },
         {drawn, "d.txt", "none", "xx", "yy", "2", "-3.0", ".", "c.cfg"}},
        {"plotData3D.py", [&] { mox::plotData3D("d.txt", "none", figure, "xx", "yy", "zz", 1, -2.5, "c.cfg"); },
         {drawn, "d.txt", "none", "xx", "yy", "zz", "1", "-2.5", "c.cfg"}},
        {"plotRateVsConc.py", [&] { mox::plotRateVsConc("r.txt", figure, xLabel, yLabel, "b", 1); },
         {drawn, "r.txt", xLabel, yLabel, "b", "1"}},
        {"plotFreeEnergy.py", [&] { mox::plotFreeEnergy("f.txt", figure, "x", "", "f.cfg"); },
         {drawn, "f.txt", "x", "", "f.cfg"}},
        {"plotVaridome.py", [&] { mox::plotVaridome("v.txt", figure, "contourf1024", "default"); },
         {drawn, "v.txt", "contourf1024", "default"}},
    };
    for (const Case& c : cases) {
        c.call();
        std::vector<std::string> expected{python.scriptPath(c.script)};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(python.arguments(c.script), expected) << c.script;
    }
    // Checked again after all the calls, since several of them carried the same figure path or
    // labels.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(PythonBridge, StatusesAndTheFailureBox)
{
    FakePython python(dir_);
    ASSERT_TRUE(python.start());
    struct Case {
        const char* behaviour;
        int status;
        std::string tail;
    };
    // The first case writes to both output streams and expects both in the log. In the second the
    // shell kills itself with signal 9, giving 128 + 9 = 137 and no output. The third succeeds and
    // must show no box.
    const Case cases[] = {
        {"echo out; echo err >&2; exit 3", 3, "out\nerr\n"},
        {"kill -9 $$", 128 + 9, "(log unavailable)"},
        {"exit 0", 0, ""},
    };
    const fs::path log = python.user() / "python.log";
    for (const Case& c : cases) {
        // Runs append to the log, so it is removed to keep earlier output out of the expected
        // tail.
        fs::remove(log);
        ui_.boxes.clear();
        python.behaviour("plotData.py", c.behaviour);
        EXPECT_EQ(finishedStatus("plotData.py"), c.status) << c.behaviour;
        if (c.status == 0) {
            EXPECT_TRUE(ui_.boxes.empty());
            continue;
        }
        ASSERT_EQ(ui_.boxes.size(), 1u) << c.behaviour;
        EXPECT_EQ(ui_.boxes[0].title, "Python plotting failed");
        EXPECT_EQ(ui_.boxes[0].text, "The plotting script 'plotData.py' failed (exit code " +
                                         std::to_string(c.status) + ").\n\nFull log: " + log.string() +
                                         "\n\nLast output:\n" + c.tail);
        EXPECT_EQ(ui_.boxes[0].okText, "OK");
        EXPECT_EQ(ui_.boxes[0].okMessage, "");
        struct stat info {};
        // The log must exist even after the run that wrote nothing.
        ASSERT_EQ(::stat(log.c_str(), &info), 0);
        // The mask drops the file type bits. What remains must allow reading and writing to the
        // owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // The log grows run by run.
    python.behaviour("plotData.py", "echo second");
    // The last case above removed the log and printed nothing, so "second" is expected to be its
    // first line.
    finishedStatus("plotData.py");
    EXPECT_EQ(fakepython::readText(log), "second\n");
    python.behaviour("plotData.py", "echo third");
    finishedStatus("plotData.py");
    EXPECT_EQ(fakepython::readText(log), "second\nthird\n");

    // An interpreter that cannot be started.
    fs::remove(python.interpreter());
    ui_.boxes.clear();
    EXPECT_EQ(finishedStatus("plotData.py"), 127);
    EXPECT_EQ(ui_.boxes.size(), 1u);
}

TEST_F(PythonBridge, AScriptOverItsTimeIsStoppedAndFails)
{
    FakePython python(dir_);
    ASSERT_TRUE(python.start());
    // Set after the check has finished, so it doesn't run under the short limits. About 300 ms of
    // running time and another 300 ms of grace end even the stubborn script in well under five
    // seconds.
    mox::setPythonTimeLimits({std::chrono::milliseconds(300), std::chrono::seconds(60), std::chrono::milliseconds(300)});
    struct Case {
        const char* behaviour;
        // A signal shows up as 128 plus its number: 143 after SIGTERM, 137 after SIGKILL.
        int status;
    };
    // The second ignores SIGTERM (as does its sleep) and is killed after the grace.
    for (const Case& c : {Case{"sleep 30", 128 + 15}, Case{"trap '' TERM; sleep 30; exit 0", 128 + 9}}) {
        python.behaviour("plotData.py", c.behaviour);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(finishedStatus("plotData.py"), c.status) << c.behaviour;
        // The limit is loose for slow machines, yet far from the 30 seconds the script would
        // sleep.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.behaviour;
    }
}

TEST_F(PythonBridge, TheLogTailStartsAtACharacter)
{
    const fs::path log = dir_ / "python.log";
    std::string euros;
    for (int i = 0; i < 700; ++i) euros += "\xE2\x82\xAC";  // 2100 bytes; byte 52 is inside a character
    writeText(log, euros);
    // The last 2048 of 2100 bytes would start at byte 52, the second byte of the character that
    // begins at 51. The tail moves on to the next character at 54, which leaves 2100 - 54 = 2046
    // bytes.
    const std::string tail = mox::readLogTail(log.string());
    EXPECT_EQ(tail.size(), 2046u);
    EXPECT_EQ(tail, euros.substr(euros.size() - 2046));
    // A log shorter than the limit comes back whole, and a missing one gives an empty text.
    writeText(log, "short\n");
    EXPECT_EQ(mox::readLogTail(log.string()), "short\n");
    EXPECT_EQ(mox::readLogTail((dir_ / "missing.log").string()), "");
}

TEST_F(PythonBridge, TheCommandTextQuotesEveryWord)
{
    // Single quotes keep $(x) as plain text and preserve the empty argument. A quote inside a word
    // closes the quoting, adds an escaped quote and opens it again, so it's.py becomes
    // 'it'\''s.py'.
    EXPECT_EQ(mox::pythonCommand("/a b/python3", "it's.py", {"", "$(x)"}), "'/a b/python3' 'it'\\''s.py' '' '$(x)'");
}

}  // namespace
