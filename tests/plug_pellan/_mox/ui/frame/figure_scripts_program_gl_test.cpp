// Figure scripts through the program, with a slow fake interpreter that
// starts a child of its own and writes a mark when it was let finish: while
// it draws, the window goes on and its Python button says so and cancels;
// a cancel, a quit, SIGTERM, SIGINT, SIGHUP and SIGKILL of the program each
// end the script's whole process group, and no figure is finished. Decided by the widget dumps, the trace
// log and the processes left. Skipped without a display.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/support/export_program.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

class FigureScriptsProgram : public moxtest::ExportProgramTest {
protected:
    // Whether a live process of the group is left; an ended one the system
    // has not reaped yet (a zombie) is none.
    static bool groupAlive(pid_t group)
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string stat = readFile(entry.path() / "stat");
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 2));
            char state = 0;
            long parent = 0, processGroup = 0;
            fields >> state >> parent >> processGroup;
            if (processGroup == group && state != 'Z' && state != 'X') return true;
        }
        return false;
    }

    // True once no live process of the group is left (a second at most is waited for).
    static bool groupGone(pid_t group)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (groupAlive(group)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    static bool appears(const fs::path& path)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(path);
    }
};

TEST_F(FigureScriptsProgram, ASlowScriptLeavesTheWindowFreeAndEndsWithItsGroupOnCancelQuitOrSignal)
{
    const fs::path pythonHome = dir_ / "python home";
    fakepython::makeRecordingHome(pythonHome);
    // The script's shell records its process group; its sleeping child is in it too.
    fakepython::writeText(pythonHome / "behaviour_plotExperiment.py",
                          "cut -d' ' -f5 /proc/$$/stat > \"$home/group.part\"\n"
                          "mv \"$home/group.part\" \"$home/group\"\nsleep 60 &\nwait\n"
                          "touch \"$home/figure finished\"\n");
    const moxtest::ScopedEnvironment home("PELLAN_PYTHON_HOME", pythonHome.string());
    const fs::path project = exportProject();
    const fs::path out = dir_ / "export";
    const fs::path cfg = out / "Text & cfg files" / "run.cfg";
    testsupport::writeFile(cfg, "font_size 12\n");
    // The second dump of the same frame's widgets begins only once the first is written whole.
    const fs::path drawing = dir_ / "drawing.txt", drawn = dir_ / "drawn.txt", after = dir_ / "after.txt";

    struct Case {
        const char* what;
        std::string end;  // script lines once the script runs
        int signal;       // sent from outside once it runs, or 0
    };
    const Case cases[] = {
        {"cancel", "type=Mox_CancelFigures\n@idle\n@dump " + after.string() + "\n@quit\n", 0},
        {"quit", "@quit\n", 0},
        {"SIGTERM", "@frames 100000000\n@quit\n", SIGTERM},
        {"SIGINT", "@frames 100000000\n@quit\n", SIGINT},
        // A closed terminal quits as SIGTERM does.
        {"SIGHUP", "@frames 100000000\n@quit\n", SIGHUP},
        // No shutdown at all: the group still goes with the program.
        {"SIGKILL", "@frames 100000000\n@quit\n", SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(pythonHome / "group");
        fs::remove(pythonHome / "figure finished");
        fs::remove(drawing);
        fs::remove(drawn);
        fs::remove(after);
        const std::string script = "@idle\n" + importAndAssignLines() + "type=Mox_ExportSim filespec=" +
                                   quoted(out / "run.txt") + " plotcfg=" + quoted(cfg) + "\n@wait " +
                                   (pythonHome / "group").string() + "\n@frames 3\n@dump " + drawing.string() +
                                   "\n@dump " + drawn.string() + "\n" + c.end;
        const testsupport::Child child = start(script, PELLAN_PROGRAM, {}, {"-f=" + project.string()});
        ASSERT_TRUE(appears(pythonHome / "group")) << trace();
        const pid_t group = static_cast<pid_t>(std::stol(readFile(pythonHome / "group")));
        if (c.signal != 0) {
            ASSERT_TRUE(appears(drawn));
            ::kill(child.pid, c.signal);
        }
        const testsupport::Result r = wait(child);
        const bool killed = c.signal == SIGKILL;
        EXPECT_EQ(r.status, killed ? -1 : 0) << r.err;
        if (!killed) {
            EXPECT_NE(trace().find("Leaving main..."), std::string::npos) << "the orderly way out";
            // No temporary file of the program is left behind.
            for (const auto& entry : fs::recursive_directory_iterator(dir_))
                EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
        }
        // The window went on while the script drew, and said so.
        const auto dump = moxtest::readDump(drawing);
        ASSERT_TRUE(dump.count("pythonStatusButton")) << trace();
        EXPECT_EQ(dump.at("pythonStatusButton").text, "Drawing figure... Cancel");
        EXPECT_TRUE(groupGone(group));
        EXPECT_FALSE(fs::exists(pythonHome / "figure finished"));
        const std::string log = trace();
        EXPECT_EQ(log.find("Python plotting failed"), std::string::npos) << "a stopped script is no failure";
        if (std::string(c.what) == "cancel") {
            EXPECT_NE(log.find("Figure scripts cancelled"), std::string::npos) << log;
            EXPECT_EQ(moxtest::readDump(after).at("pythonStatusButton").text, "Python");
        }
    }
}

}  // namespace
