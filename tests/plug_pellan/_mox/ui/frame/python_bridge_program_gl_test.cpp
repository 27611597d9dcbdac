// Python plotting through the program, as a new user meets it: the system's
// interpreter found and checked at start-up and a simulation export drawn by
// the real plotting script; no interpreter at all (the user is told once, the
// export writes its tables); a script that fails (its log's tail in the box);
// interpreters planted around a copy of the program's tree never run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/support/export_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::ScopedEnvironment;
using testsupport::readFile;

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The text of the first box of that title, with line feeds as "\n".
std::string boxText(const std::string& trace, const std::string& title)
{
    const std::string head = "MessageBox title='" + title + "' text='";
    const std::size_t at = trace.find(head);
    if (at == std::string::npos) return {};
    const std::size_t start = at + head.size();
    const std::size_t end = trace.find('\n', start);
    std::string text = trace.substr(start, end - start);
    if (!text.empty() && text.back() == '\'') text.pop_back();
    return text;
}

bool systemPythonPlots() { return std::system("/usr/bin/python3 -c 'import matplotlib, numpy' 2>/dev/null") == 0; }

class PythonBridgeProgram : public moxtest::ExportProgramTest {
protected:
    std::string exportLine(const fs::path& filespec, const fs::path& plotcfg) const
    {
        return "type=Mox_ExportSim filespec=" + quoted(filespec) + " plotcfg=" + quoted(plotcfg) + "\n@idle\n";
    }

    // Exports with a plot configuration into <dir>/<folder> after the lines; the export folder.
    fs::path exportWithPlot(const std::string& folder = "export", const std::string& before = "")
    {
        const fs::path out = dir_ / folder;
        const fs::path cfg = out / "Text & cfg files" / "run.cfg";
        testsupport::writeFile(cfg, "font_size 12\n");
        runExport(before + exportLine(out / "run.txt", cfg) + "type=Mox_ShowPythonStatus\n@idle\n");
        return out;
    }
};

TEST_F(PythonBridgeProgram, TheSystemPythonIsCheckedAndDrawsTheSimulationExport)
{
    if (!systemPythonPlots()) GTEST_SKIP() << "no matplotlib for /usr/bin/python3";
    const ScopedEnvironment home("PELLAN_PYTHON_HOME", std::nullopt);
    const ScopedEnvironment disable("PELLAN_DISABLE_PYTHON_SEARCH", std::nullopt);
    const fs::path out = exportWithPlot();

    const std::string log = trace();
    EXPECT_NE(log.find("PythonFinder: check complete, status=Available"), std::string::npos) << log;
    EXPECT_EQ(boxText(log, "Python Status").rfind("Python interpreter is ready for plotting.", 0), 0u) << log;
    EXPECT_EQ(readFile(out / "run.eps").rfind("%!PS", 0), 0u) << readFile(stateFolder() / "python.log");
    EXPECT_EQ(log.find("Python plotting failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Python Plotting Unavailable"), std::string::npos) << log;
}

TEST_F(PythonBridgeProgram, WithoutPythonTheUserIsToldOnceAndTheTablesAreWritten)
{
    const ScopedEnvironment home("PELLAN_PYTHON_HOME", std::nullopt);
    const ScopedEnvironment disable("PELLAN_DISABLE_PYTHON_SEARCH", "1");
    const fs::path out = exportWithPlot();

    const std::string log = trace();
    EXPECT_EQ(boxText(log, "Python Status").rfind("Python interpreter was not found.", 0), 0u) << log;
    EXPECT_EQ(count(log, "MessageBox title='Python Plotting Unavailable'"), 1u) << log;
    EXPECT_FALSE(fs::exists(out / "run.eps"));
    // The tables are named from the plot configuration.
    EXPECT_TRUE(fs::exists(out / "Text & cfg files" / "run.txt")) << log;
    EXPECT_TRUE(fs::exists(out / "Text & cfg files" / "run.data.txt")) << log;
}

TEST_F(PythonBridgeProgram, AFailingScriptShowsTheTailOfItsLog)
{
    const fs::path pythonHome = dir_ / "python home";
    fakepython::makeRecordingHome(pythonHome);
    fakepython::writeText(pythonHome / "behaviour_plotExperiment.py", "echo 'bad input: no columns' >&2\nexit 1\n");
    const ScopedEnvironment home("PELLAN_PYTHON_HOME", pythonHome.string());
    const ScopedEnvironment disable("PELLAN_DISABLE_PYTHON_SEARCH", "1");
    // Paths and labels are user text: whatever they hold reaches the script as it is.
    const std::string marker = (dir_ / "ran").string();
    const std::string xLabel = "it's \"t\" $(touch " + marker + ") (s)";
    const std::string yLabel = "`touch " + marker + "` \\ ; $HOME";
    const fs::path out = exportWithPlot("it's \"$(touch " + marker + ")\" `x`",
                                        "type=Mox_exportSimEPSAxis1Label ei=0 text=" + zMsgQuoteValue(xLabel) +
                                            "\ntype=Mox_exportSimEPSAxis2Label ei=0 text=" + zMsgQuoteValue(yLabel) +
                                            "\n@idle\n");

    const std::string log = trace();
    EXPECT_EQ(boxText(log, "Python plotting failed"),
              "The plotting script 'plotExperiment.py' failed (exit code 1).\\n\\nFull log: " +
                  (stateFolder() / "python.log").string() + "\\n\\nLast output:\\nbad input: no columns\\n")
        << log;
    const std::vector<std::string> arguments = fakepython::recordedArguments(pythonHome, "plotExperiment.py");
    ASSERT_EQ(arguments.size(), 12u);
    EXPECT_EQ(arguments[1], fakepython::drawnAs((out / "run.eps").string()));
    EXPECT_EQ(arguments[2], (out / "Text & cfg files" / "run.txt").string());
    EXPECT_EQ(arguments[3], (out / "Text & cfg files" / "run.data.txt").string());
    EXPECT_EQ(arguments[4], "none");
    EXPECT_EQ(arguments[5], xLabel);
    EXPECT_EQ(arguments[6], yLabel);
    EXPECT_EQ(arguments[11], (out / "Text & cfg files" / "run.cfg").string());
    EXPECT_FALSE(fs::exists(marker));
}

// Interpreters where another local user could put them: above a copy of the
// runnable tree (the development folders up the tree and beside the working
// folder) and in folders anyone may write (a PATH entry, the explicit home).
// Each planted interpreter would leave its marker and fail the check, so the
// search goes on to the last PATH entry, a safe one that passes.
TEST_F(PythonBridgeProgram, InterpretersPlantedOutsideTheTreeOrInOpenFoldersNeverRun)
{
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    const fs::path shared = dir_ / "shared";
    const fs::path tree = shared / "tree";
    const fs::path built = fs::path(PELLAN_PROGRAM).parent_path().parent_path();
    fs::create_directories(tree / "bin");
    std::error_code linkError;
    fs::create_hard_link(PELLAN_PROGRAM, tree / "bin" / "pellan", linkError);
    if (linkError) fs::copy_file(PELLAN_PROGRAM, tree / "bin" / "pellan");
    fs::copy(built / "core", tree / "core", fs::copy_options::recursive);
    fs::copy(built / "plugins", tree / "plugins", fs::copy_options::recursive);
    // Any real interpreter fails the check, so that none ends the search early.
    testsupport::writeFile(tree / "plugins" / "mox" / "python" / "verifyPlotDependencies.py",
                           "import sys\nsys.exit(1)\n");

    const auto plant = [this](const fs::path& interpreter, const std::string& marker, int status) {
        testsupport::writeFile(interpreter, "#!/bin/sh\ntouch '" + (dir_ / marker).string() + "'\nexit " +
                                                std::to_string(status) + "\n");
        ::chmod(interpreter.c_str(), 0755);
    };
    const auto openFolder = [](const fs::path& folder) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
    };
    const std::vector<std::pair<fs::path, std::string>> planted{
        {shared / ".cache" / "python_standalone" / "python" / "bin" / "python3", "ran cache"},
        {shared / "python" / "python3" / "bin" / "python", "ran beside python"},
        {shared / "python" / "python3" / "bin" / "python3", "ran beside python3"},
        {shared / "open" / "python3", "ran open path"},
        {shared / "open home" / "bin" / "python3", "ran open home"},
    };
    fs::create_directories(shared / ".cache" / "python_standalone" / "python" / "lib" / "python3.12");
    openFolder(shared / "open");
    openFolder(shared / "open home");
    fs::create_directories(shared / "open home" / "lib" / "python3.12");
    for (const auto& [interpreter, marker] : planted) plant(interpreter, marker, 1);
    const fs::path safe = dir_ / "safe bin" / "python3";
    plant(safe, "checked", 0);

    const ScopedEnvironment home("PELLAN_PYTHON_HOME", (shared / "open home").string());
    const ScopedEnvironment search("PELLAN_DISABLE_PYTHON_SEARCH", std::nullopt);
    const char* path = std::getenv("PATH");
    const ScopedEnvironment programPath("PATH", (shared / "open").string() + ":" + (path ? path : "/usr/bin") +
                                                    ":" + safe.parent_path().string());
    // The safe interpreter's marker says it ran; the check is done (and its
    // choice traced) only when the program has seen it exit: @idle waits for that.
    const testsupport::Result r = wait(start("@wait " + (dir_ / "checked").string() + "\n@idle\n@quit\n",
                                             tree / "bin" / "pellan", tree));
    EXPECT_EQ(r.status, 0) << r.err;

    for (const auto& [interpreter, marker] : planted) EXPECT_FALSE(fs::exists(dir_ / marker)) << interpreter;
    const std::string log = trace();
    EXPECT_NE(log.find("PythonFinder: the interpreter used is " + safe.string()), std::string::npos) << log;
    for (const fs::path& refused : {shared / "open" / "python3", shared / "open home" / "bin" / "python3"})
        EXPECT_NE(log.find("python search: refused " + refused.string()), std::string::npos) << refused;
}

}  // namespace
