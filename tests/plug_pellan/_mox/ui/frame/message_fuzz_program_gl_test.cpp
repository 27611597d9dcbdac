// Hostile messages through the program: every message type the program has a
// handler for (listed by the program itself), sent with mutated fields,
// forged handles and structural requests (new project, open, clear, accept,
// import, rebuilds) in between, from fixed seeds. The run must end in an
// orderly shutdown with a project that saves and reads back, and with no
// sanitizer report. The value editors bound into the document (the
// parameter-ranges dialog first of all) must not outlive the lists they
// write into. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace fs = std::filesystem;

// Types left out, each for a reason outside the program's own state: ending
// the run, switching the plug-in away, starting the automatic test harness
// (which ends the run itself), opening a web browser.
bool leftOut(const std::string& type)
{
    static const std::set<std::string> named{"QuitApp", "Mox_Shutdown", "PluginChange", "BuildPluginChoiceButton",
                                              "Mox_VisitWebsite", "Mox_VisitSupportWebPage"};
    return named.count(type) != 0 || type.rfind("Mox_Autotest", 0) == 0;
}

// Keys the handlers read, and a few they never do.
const std::vector<std::string> kKeys{
    "which", "val", "oldval", "key", "exp", "expNum", "ex", "ei", "eIndex", "ms", "mixstep", "s", "obs",
    "observable", "index", "i", "j", "n", "row", "repo", "listItem", "listitem", "result", "dragEmitObject",
    "zuiplot", "dragZUI", "selected", "text", "filespec", "field", "twiddle", "twiddleComplete", "fromGraph",
    "fromEscape", "changed", "defaults", "useChi2Threshold", "domain", "reagent", "dtype", "phase", "trial",
    "modelEdit", "no_edit", "confirmReplace", "forceClear", "confirmed", "overwriteExisting",
    "ignoreVaridomeActive", "importDataType", "noImportUI", "tmpPath", "restart", "gridsample", "display", "cmd",
    "minimal", "show", "panelName", "optionName", "param", "paramDefaults", "seriesType", "experimentIndex",
    "observableIndex", "assignSelected", "steps", "start", "end", "count", "fileExt", "initLigands", "modelLoad",
    "name", "userid", "id", "mode", "constraint", "dataPath", "color", "zui", "toggle", "unknownKey"};

// Numbers in and out of every range, texts, and forged handles (small,
// pointer-like and beyond 64 bits).
const std::vector<std::string> kValues{
    "0", "1", "-1", "2", "3", "5", "17", "18", "27", "28", "255", "256", "1000", "-7", "2147483647",
    "-2147483648", "4294967296", "99999999999999999999999", "1e308", "-1e308", "1e-320", "nan", "inf", "-inf",
    "0.5", "-0.0", "''", "'x'", "'k+1'", "'A = B'", "'A + B = C'", "'ReactionRate0-0'", "'pH'", "' '",
    "'%s%n%x'", "'a\\'b'", "'" + std::string(300, 'w') + "'", "4096", "140737488355328", "94558000000000",
    "18446744073709551615", "'0x7fff0000'", "abc"};

class MessageFuzzProgram : public moxtest::ExperimentsProgramTest {
protected:
    // A = B with a finished two-rate Varidome, so that the Varidome
    // messages (the ranges dialog among them) have results to work on.
    fs::path fixture()
    {
        return save("fuzz.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadTwoRateVaridomeProject(d); });
    }

    fs::path dataFile()
    {
        const fs::path path = dir_ / "trace.txt";
        std::string text = "time,B\n";
        for (int i = 0; i <= 20; ++i) text += std::to_string(i * 0.1) + "," + std::to_string(0.05 * i) + "\n";
        testsupport::writeFile(path, text);
        return path;
    }

    // The message types the program registered, less those the fuzz leaves out.
    std::vector<std::string> registeredTypes()
    {
        std::vector<std::string> types = registeredMessageTypes();
        std::erase_if(types, leftOut);
        return types;
    }

    std::string value(std::mt19937& rng, const std::string& key, const fs::path& project, const fs::path& data)
    {
        if (key == "filespec" || key == "dataPath") {
            const std::vector<std::string> paths{"'" + project.string() + "'", "'" + data.string() + "'",
                                                 "'" + (dir_ / "out" / "written.txt").string() + "'",
                                                 "'" + (dir_ / "missing" / "none.mec").string() + "'", "''",
                                                 "'" + dir_.string() + "'"};
            return paths[rng() % paths.size()];
        }
        return kValues[rng() % kValues.size()];
    }

    // Requests that replace or rebuild the document's lists, the ranges
    // dialog opened before most of them.
    std::string structural(std::mt19937& rng, const fs::path& project, const fs::path& data)
    {
        const std::string open = "type=Mox_Open filespec='" + project.string() + "'\n";
        const std::string ranges = "type=Mox_varidomeSetParamBounds\n@frames 2\n";
        switch (rng() % 9) {
        case 0: return ranges + "type=Mox_NewProject no_edit=1\n";
        case 1: return ranges + open;
        case 2: return ranges + "type=Mox_ClearModel forceClear=1\n";
        case 3: return "type=Mox_NewProject\n";
        case 4:
            return ranges + "type=Mox_EditReaction\ntype=ZUISet toZUI=reactionText key=text val='A + B = C'\n"
                            "type=Mox_ReactionsUpdate\n";
        case 5:
            return ranges + "type=Mox_BeginImportData2 importDataType=0 noImportUI=1 filespec='" + data.string() +
                   "'\n@frames 2\ntype=Mox_FinishImportData2\n";
        case 6: return ranges + "type=Mox_ExpViewRebuild\n";
        case 7: return "type=Mox_ToggleUI minimal=1\n@frames 2\n" + open + "type=Mox_ToggleUI minimal=0\n";
        default: return ranges + "type=Mox_NewExperiment\n";
        }
    }

    // `count` messages from the seed: mostly a registered type with up to
    // four hostile fields, now and then a structural request.
    std::string script(const std::vector<std::string>& types, unsigned seed, int count, const fs::path& project,
                       const fs::path& data)
    {
        std::mt19937 rng(seed);
        std::string text = "@idle\n";
        for (int m = 0; m < count; ++m) {
            if (rng() % 12 == 0) {
                text += structural(rng, project, data);
                continue;
            }
            std::string line = "type=" + types[rng() % types.size()];
            const unsigned fields = rng() % 5;
            for (unsigned f = 0; f < fields; ++f) {
                const std::string& key = kKeys[rng() % kKeys.size()];
                line += " " + key + "=" + value(rng, key, project, data);
            }
            if (rng() % 40 == 0) line += " __countdown__=" + std::to_string(1 + rng() % 3);
            text += line + "\n";
        }
        return text;
    }

    // Runs the script, then brings the project back to a known state and
    // saves it; the run must end in order with only expected script errors.
    void runAndSave(const std::string& lines, const fs::path& project)
    {
        const fs::path fuzzed = dir_ / "fuzzed.mec";
        const fs::path saved = dir_ / "saved.mec";
        fs::remove(fuzzed);
        fs::remove(saved);
        // A bare Mox_Save of the script writes the open project over its file, so each run starts
        // from, and the known state comes from, a copy the script never names.
        const fs::path pristine = dir_ / "pristine.mec";
        if (fs::exists(pristine)) fs::copy_file(pristine, project, fs::copy_options::overwrite_existing);
        else fs::copy_file(project, pristine);
        // Whatever a message left running ends before the saves; a fit or
        // Varidome stopped in between still saves.
        const testsupport::Result r =
            run(lines + "type=Mox_StopFitting\n@idle\ntype=Mox_Save ignoreVaridomeActive=1 "
                        "filespec='" +
                    fuzzed.string() + "'\n@idle\ntype=Mox_Open filespec='" + pristine.string() +
                    "'\n@idle\ntype=Mox_Save ignoreVaridomeActive=1 filespec='" + saved.string() + "'\n@idle\n@quit\n",
                {"-f=" + project.string()});
        EXPECT_TRUE(r.status == 0 || r.status == 2) << "status " << r.status << "\n" << r.err.substr(0, 20000);
        EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err.substr(0, 20000);
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err.substr(0, 20000);
        EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err.substr(0, 20000);
        // The only script errors a hostile message may cause: a file chooser
        // nobody answers (it is cancelled).
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);)
            if (line.rfind("PELLAN_SCRIPT line", 0) == 0)
                EXPECT_NE(line.find("a file chooser opened with no @answer pending"), std::string::npos) << line;
        // A fuzzed project that could be written must read back.
        if (fs::exists(fuzzed)) EXPECT_TRUE(mox::readProject(fuzzed.string()).document.has_value());
        const std::string command = std::string("\"") + PELLAN_PROJECT_TOOL + "\" info \"" + saved.string() +
                                    "\" > \"" + (dir_ / "info.txt").string() + "\" 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << testsupport::readFile(dir_ / "info.txt");
        const auto read = mox::readProject(saved.string());
        ASSERT_TRUE(read.document.has_value());
        EXPECT_EQ(read.document->model.reactions.size(), 2u);
    }
};

TEST_F(MessageFuzzProgram, RangesDialogEditorsDoNotOutliveTheProject)
{
    const fs::path project = fixture();
    const fs::path data = dataFile();
    const fakepython::ScopedEnv noPython("PELLAN_DISABLE_PYTHON_SEARCH", std::string("1"));
    std::string lines = "@idle\n";
    // Each request replaces or clears the user-bounds entries while the
    // dialog shows editors bound to them; the frames after it lay them out.
    for (const std::string& request :
         {std::string("type=Mox_NewProject no_edit=1"), "type=Mox_Open filespec='" + project.string() + "'",
          std::string("type=Mox_ClearModel forceClear=1")}) {
        lines += "type=Mox_Open filespec='" + project.string() + "'\n@idle\n";
        lines += "type=Mox_varidomeSetParamBounds\n@frames 3\n" + request + "\n@frames 3\n@idle\n";
    }
    // The minimal interface's editors across a project opened under it.
    lines += "type=Mox_ToggleUI minimal=1\n@frames 3\ntype=Mox_Open filespec='" + project.string() +
             "'\n@frames 3\ntype=Mox_NewExperiment\n@frames 3\ntype=Mox_ToggleUI minimal=0\n@idle\n";
    runAndSave(lines, project);
}

TEST_F(MessageFuzzProgram, HostileMessagesOverEveryRegisteredType)
{
    const fs::path project = fixture();
    const fs::path data = dataFile();
    const fakepython::ScopedEnv noPython("PELLAN_DISABLE_PYTHON_SEARCH", std::string("1"));
    const std::vector<std::string> types = registeredTypes();
    ASSERT_GT(types.size(), 200u);
    for (const char* expected : {"Mox_NewProject", "Mox_varidomeSetParamBounds", "Mox_RateValueEdit", "ZProfDump"})
        EXPECT_EQ(std::count(types.begin(), types.end(), expected), 1) << expected;
    for (const unsigned seed : {11u, 2024u, 777u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        runAndSave(script(types, seed, 400, project, data), project);
        if (HasFailure()) break;
    }
}

}  // namespace
