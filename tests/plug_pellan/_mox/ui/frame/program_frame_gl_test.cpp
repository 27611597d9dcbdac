// The plug-in frame end to end: the program started with a fresh HOME, a
// test script and a command line, checked through what it writes (trace log,
// widget dumps, the options file, saved projects). Skipped without a display.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using moxtest::DumpRow;
using moxtest::readDump;
using testsupport::readFile;
using testsupport::Result;
using testsupport::writeFile;

// A = B with measured points 0.01 above the closed form at 41 times: with the
// observables unnormalised the total SSE is 41 x 0.01^2.
constexpr double kEquilibriumSse = 41 * 1e-4;

// Runs the real program and judges it by what it leaves behind. A test passes script lines and
// arguments to dumpAfter(), which lets the program go idle, dump its widgets and quit, then
// returns the dump keyed by widget name. The trace, options() and projectInfo() cover what widgets
// do not show. Runs within one test build on each other through the saved options.
class ProgramFrame : public testsupport::ProgramTest {
protected:
    // The small project, saved to `path`.
    static void writeProject(const fs::path& path) {
        xcore::document::ProjectDocument document;
        mox::session::test::loadEquilibriumProject(document);
        // ASSERT_TRUE returns from the function it stands in, which is why this helper is void. A
        // failure ends the helper, not the calling test.
        ASSERT_TRUE(moxtest::writeProjectFile(path, document));
    }

    // What the project tool says of a file, less the size of the options
    // table (a save through the program adds its own keys).
    std::string projectInfo(const fs::path& file) const {
        const fs::path out = dir_ / "info.txt";
        // The paths are quoted because project names may contain spaces. Error output goes to the
        // same file, so a failing tool's own words appear in the test message.
        const std::string command = std::string("\"") + PELLAN_PROJECT_TOOL + "\" info \"" + file.string() +
                                    "\" > \"" + out.string() + "\" 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << readFile(out);
        std::istringstream in(readFile(out));
        std::string line, kept;
        // rfind with position 0 matches only at the start of a line, so a line that merely
        // contains "options:" is kept.
        while (std::getline(in, line))
            if (line.rfind("options:", 0) != 0) kept += line + "\n";
        return kept;
    }

    nlohmann::json options() const {
        const std::string text = readFile(configFolder() / "moxrecent.json");
        // Parsing an empty text would throw, so it yields a null value instead.
        return text.empty() ? nlohmann::json{} : nlohmann::json::parse(text);
    }

    std::map<std::string, DumpRow> dumpAfter(const std::string& script, const std::vector<std::string>& args = {},
                                             Result* out = nullptr) {
        const fs::path dump = dir_ / "dump.txt";
        // Runs of one test share this path. Removing the old dump keeps a run that wrote none from
        // being judged by the widgets of the run before.
        fs::remove(dump);
        // The closing commands are appended directly, so a script that is not empty must end with
        // a line feed or its last line would merge with @idle.
        const Result r = run(script + "@idle\n@dump " + dump.string() + "\n@quit\n", args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (out) *out = r;
        return readDump(dump);
    }
};

TEST_F(ProgramFrame, StartUpTracesBuildsTheLayoutAndStartsANewProject) {
    Result r;
    auto w = dumpAfter("", {}, &r);
    const std::string log = trace();
    const std::size_t counted = log.find("num processors = ");
    ASSERT_NE(counted, std::string::npos) << log;
    // 17 is the length of "num processors = ", so the number is read from just after it, and atoi
    // stops at the first character that is not a digit.
    const int processors = std::atoi(log.c_str() + counted + 17);
    ASSERT_GT(processors, 0);
    // The expected thread count is four per processor, at most 29: 4 processors give 16, while 8
    // would give 32 and are held to 29.
    expectInOrder(log, {"_mox startup...", "2026.11.22-rc3", "num processors = ",
                        "will init " + std::to_string(std::min(4 * processors, 29)) + " threads",
                        "Loading main plugin at ", "Layout check: "});
    // The layout check names none of the frame's own widgets.
    const std::size_t at = log.find("Layout check: ");
    // Cuts out the one line of the layout check, so that a widget name elsewhere in the trace does
    // not count.
    const std::string check = log.substr(at, log.find('\n', at) - at);
    for (const char* name :
         {"moxZUI", "moxZUIScrollable", "projectContainerPanel", "moxTutorial", "skipTotorial", "pythonStatusButton",
          "moxCalculationToggleButton", "batchEditDialog", "moxFreeEnergyDialog", "toggleProjectEditor",
          "toggleModelEditor", "toggleDataFitEditor", "toggleVaridomeEditor", "toggleExperimentEditor",
          "toggleDataRepository", "modelVisual", "visualizeModelGroup", "modelFitIcons", "modelReactionNumbers",
          "modelRepeatReactionUI", "modelFilename", "reactionDisplay", "resetLayout", "clearModel",
          "reactionUpdateButton", "totalSSEValue", "fitStatus", "fitResultPanel", "varidomeStatus2", "viewVaridome",
          "moxMinimalUI", "minimalRatesDynamicTablePanel", "minimalConstantsDynamicTablePanel",
          "minimalReactionTimesDynamicTablePanel", "moxColorPicker", "colorPickerTitle", "colorPickerControl",
          "colorPickerCancel", "colorPickerReset", "styleMoxTwiddler", "styleSubheader"}) {
        // The surrounding spaces make this a match of the whole name, so moxZUI is not found
        // inside moxZUIScrollable. A name that ends the line has no space after it and is caught
        // by the next check, whose size test comes first because the subtraction would wrap on a
        // line shorter than the name.
        EXPECT_EQ(check.find(std::string(" ") + name + " "), std::string::npos) << name << " in: " << check;
        EXPECT_FALSE(check.size() >= std::string(name).size() &&
                     check.compare(check.size() - std::string(name).size(), std::string::npos, name) == 0)
            << name << " in: " << check;
    }
    ASSERT_TRUE(w.count("moxZUI"));
    EXPECT_TRUE(w["moxZUI"].visible);
    // Indexing the map creates an empty row for a missing widget, so its presence is established
    // before its visibility is judged.
    ASSERT_TRUE(w.count("moxTutorial"));
    EXPECT_FALSE(w["moxTutorial"].visible);
    EXPECT_EQ(w["modelFilename"].text, "<none>");
    EXPECT_EQ(w["reactionDisplay"].text, "<none>");
    // The start-up's new project does not open the reaction editor.
    EXPECT_EQ(log.find("Mox_EditReaction"), std::string::npos);
    bool moxButton = false;
    // The button is looked for by class and label, since its widget name is not relied on.
    for (const auto& [name, row] : w) moxButton |= row.cls == "ZUIButton" && row.text == "mox";
    EXPECT_TRUE(moxButton);
}

TEST_F(ProgramFrame, TheCommandLineProjectOpensAndItsFirstSimulationShowsTheTotalSse) {
    const fs::path project = dir_ / "equilibrium run.mec";
    writeProject(project);
    Result r;
    auto w = dumpAfter("", {"-f=" + project.string()}, &r);
    EXPECT_NE(r.out.find("-f mecfile is: " + project.string()), std::string::npos) << r.out;
    EXPECT_EQ(w["modelFilename"].text, project.string());
    ASSERT_TRUE(w.count("totalSSEValue"));
    const double sse = std::atof(w["totalSSEValue"].text.c_str());
    // The number is parsed from the displayed text and compared within a tolerance: 41 x 0.0001 =
    // 0.0041.
    EXPECT_NEAR(sse, kEquilibriumSse, 1e-6) << w["totalSSEValue"].text;

    const nlohmann::json mox = options()["mox"];
    EXPECT_EQ(mox.value("lastMecLoaded", ""), project.string());
    // The remembered path is the project's folder with a *.mec pattern, not the file itself.
    EXPECT_EQ(mox.value("modelPath", ""), (dir_ / "*.mec").string());
    EXPECT_FALSE(mox.contains("extensions") && mox["extensions"].contains("Mox_lastMecLoadedRemoved")) << mox;

    // The next start without -f reopens it; once the file is gone, it starts a new project.
    w = dumpAfter("");
    EXPECT_EQ(w["modelFilename"].text, project.string());
    fs::remove(project);
    w = dumpAfter("");
    EXPECT_EQ(w["modelFilename"].text, "<none>");
}

TEST_F(ProgramFrame, AMissingCommandLineFileStartsANewProjectWithoutTheLastOne) {
    const fs::path project = dir_ / "last.mec";
    writeProject(project);
    // This run matters only for its side effect: it records last.mec as the last project, which
    // the next run must not fall back on.
    dumpAfter("", {"-f=" + project.string()});
    auto w = dumpAfter("", {"-f=" + (dir_ / "absent.mec").string()});
    EXPECT_EQ(w["modelFilename"].text, "<none>");
    EXPECT_EQ(w["reactionDisplay"].text, "<none>");
}

TEST_F(ProgramFrame, SaveAsWritesTheChosenFileAndOverwritingAsksOnce) {
    const fs::path project = dir_ / "source.mec";
    const fs::path copy = dir_ / "copy.mec";
    writeProject(project);
    // The first @idle lets the command line project finish opening before the save. The answer is
    // scripted ahead of the message that raises the dialog, so it is ready when the dialog asks.
    auto w = dumpAfter("@idle\n@answer " + copy.string() + "\ntype=Mox_SaveAs\n@idle\n", {"-f=" + project.string()});
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(w["modelFilename"].text, copy.string());
    EXPECT_EQ(options()["mox"].value("lastMecLoaded", ""), copy.string());
    // The project tool reads the copy as it reads the source.
    const std::string source = projectInfo(project);
    ASSERT_NE(source.find("model: present, 2 species, 2 reactions, 1 experiments"), std::string::npos) << source;
    EXPECT_EQ(projectInfo(copy), source);

    // An existing file asks "Overwrite File?"; OK saves there without asking again.
    const auto before = fs::last_write_time(copy);
    // The pause lets the new write time differ from the old one even where file times are coarse.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dumpAfter("@idle\n@answer OK\ntype=Mox_Save fromSaveAs=1 filespec='" + copy.string() + "'\n@idle\n",
              {"-f=" + project.string()});
    EXPECT_NE(trace().find("MessageBox title='Overwrite File?'"), std::string::npos);
    // The write time is compared because saving the same project could leave the contents alike.
    EXPECT_NE(fs::last_write_time(copy), before);
}

TEST_F(ProgramFrame, AFailedSaveChangesNothing) {
    // The save goes over an existing file that is a mount point (bound onto
    // itself): nothing may be renamed over it, which fails for every user,
    // root included.
    const fs::path project = dir_ / "open.mec";
    const fs::path target = dir_ / "mounted.mec";
    writeProject(project);
    // The extra line feed makes the target differ from the open project's file, so a plain copy of
    // that file over it would show in the byte comparison.
    writeFile(target, readFile(project) + "\n");
    const std::string bytes = readFile(target);
    ASSERT_FALSE(bytes.empty());
    if (::mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "binding a file onto itself needs the right to mount";
    // dumpAfter() reports a bad exit status without ending the test, so the unmount below is still
    // reached in that case.
    auto w = dumpAfter("@idle\n@answer OK\ntype=Mox_Save filespec='" + target.string() + "'\n@idle\n",
                       {"-f=" + project.string()});
    ::umount2(target.c_str(), MNT_DETACH);
    EXPECT_NE(trace().find("MessageBox title='File Save Error'"), std::string::npos);
    EXPECT_EQ(readFile(target), bytes);
    EXPECT_EQ(w["modelFilename"].text, project.string());
    const nlohmann::json mox = options()["mox"];
    // Neither the last project nor the remembered folder may move to a target that was not
    // written.
    EXPECT_EQ(mox.value("lastMecLoaded", ""), project.string()) << mox;
    EXPECT_EQ(mox.value("modelPath", ""), (dir_ / "*.mec").string()) << mox;
}

TEST_F(ProgramFrame, AnUnreadableFileKeepsTheOpenProject) {
    const fs::path project = dir_ / "good.mec";
    const fs::path garbage = dir_ / "garbage.mec";
    writeProject(project);
    writeFile(garbage, "this is not a project file\n");
    // Two opens fail in one run, one on unreadable contents and one on a missing file, and the
    // checks below must hold after both.
    auto w = dumpAfter("@idle\n@answer OK\ntype=Mox_Open filespec='" + garbage.string() +
                           "'\n@idle\ntype=Mox_Open filespec='" + (dir_ / "absent.mec").string() + "'\n",
                       {"-f=" + project.string()});
    EXPECT_NE(trace().find("MessageBox title='File Error'"), std::string::npos);
    EXPECT_EQ(w["modelFilename"].text, project.string());
    // The file name alone could survive a lost model; the SSE shows that the model and its data
    // are still there.
    EXPECT_NEAR(std::atof(w["totalSSEValue"].text.c_str()), kEquilibriumSse, 1e-6);

    // Over a saved project, a desktop open asks first.
    dumpAfter("@idle\n@answer Cancel\ntype=Mox_Open confirmReplace=1 filespec='" + garbage.string() + "'\n",
              {"-f=" + project.string()});
    EXPECT_NE(trace().find("MessageBox title='Replace Open Project?'"), std::string::npos);
}

// Experiment 3 is edited before 1, yet the replay must send 1 before 3: the order is by experiment
// number, not by arrival.
TEST_F(ProgramFrame, ResumingReplaysQueuedExperimentsInOrder) {
    // The same message suspends and resumes. The edits fall between the two toggles, and three
    // frames pass before the second one.
    dumpAfter("type=Mox_suspendCalculationToggle\ntype=Mox_ExpValueEdited exp=3\ntype=Mox_ExpValueEdited exp=1\n"
              "@frames 3\ntype=Mox_suspendCalculationToggle\n");
    expectInOrder(trace(), {"Sending Mox_ModelDirty for queued exp 1", "Sending Mox_ModelDirty for queued exp 3"});
}

TEST_F(ProgramFrame, ToggleUiSwapsThePanels) {
    auto w = dumpAfter("type=Mox_ToggleUI\n");
    EXPECT_FALSE(w["moxZUI"].visible);
    EXPECT_TRUE(w["moxMinimalUI"].visible);
    w = dumpAfter("type=Mox_ToggleUI\n@idle\ntype=Mox_ToggleUI\n");
    EXPECT_TRUE(w["moxZUI"].visible);
    // The minimal panel may be absent from the dump, which counts as hidden, so it is looked up
    // only when present.
    EXPECT_FALSE(w.count("moxMinimalUI") && w["moxMinimalUI"].visible);
}

}  // namespace
