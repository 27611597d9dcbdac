// The model panel's clear and display switches, and the solver settings, run
// through the program as a user would: message lines from a script, boxes
// answered, the saved project and the options file read back. Skipped
// without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "support/program_run.h"
#include "project/document/settings_codec.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::Result;

class ModelPanelProgram : public testsupport::ProgramTest {
protected:
    fs::path writeProject()
    {
        const fs::path path = dir_ / "model.mec";
        xcore::document::ProjectDocument document;
        mox::session::test::loadEquilibriumProject(document);
        document.model.metadata.reactionText = "A = B";
        EXPECT_TRUE(moxtest::writeProjectFile(path, document));
        return path;
    }

    // Opens the project, runs the lines, saves it as `saved` and quits.
    void runAndSave(const fs::path& project, const fs::path& saved, const std::string& lines)
    {
        // The idle before the save lets the messages in lines take effect first, so the saved file
        // shows their result. The project itself is never overwritten, because the save names
        // another path.
        const Result r = run("@idle\n" + lines + "@idle\ntype=Mox_Save filespec='" + saved.string() +
                                 "'\n@idle\n@quit\n",
                             {"-f=" + project.string()});
        EXPECT_EQ(r.status, 0) << r.err;
    }

    // A failed read is reported and gives back an empty document, so the caller can go on. Checks
    // for an empty model would then hold by themselves, but the test still fails through the
    // expectation here.
    static xcore::document::ProjectDocument readBack(const fs::path& path)
    {
        auto read = mox::readProject(path.string());
        EXPECT_TRUE(read.document.has_value()) << path;
        return read.document ? std::move(*read.document) : xcore::document::ProjectDocument{};
    }
};

TEST_F(ModelPanelProgram, ClearModelAsksAndOnlyOkClears)
{
    const fs::path project = writeProject();
    const fs::path kept = dir_ / "kept.mec";
    // The answer is given before the message that opens the box, so it is ready when the question
    // comes up.
    runAndSave(project, kept, "@answer Cancel\ntype=Mox_ClearModel\n");
    EXPECT_NE(trace().find("MessageBox title='Clear Model and Experiments?'"), std::string::npos);
    // One written reaction, A = B, is held as two directed ones.
    EXPECT_EQ(readBack(kept).model.reactions.size(), 2u);

    const fs::path cleared = dir_ / "cleared.mec";
    // Starts again from the untouched project, so the only difference between the two runs is the
    // button pressed.
    runAndSave(project, cleared, "@answer OK\ntype=Mox_ClearModel\n");
    const xcore::document::ProjectDocument document = readBack(cleared);
    EXPECT_TRUE(document.model.reactions.empty());
    EXPECT_TRUE(document.model.experiments.empty());
}

TEST_F(ModelPanelProgram, SolverChoiceIsClampedAndBadSwitchMessagesAreHarmless)
{
    const fs::path project = writeProject();
    const fs::path saved = dir_ / "solver.mec";
    // One solver value above the range, one option index on either side of its range and an
    // unknown settings field. The run must still end with status 0, which runAndSave checks.
    runAndSave(project, saved,
               "type=Mox_FitSolver val=5\ntype=Mox_FitLevmarOption which=9 val=1\n"
               "type=Mox_FitLevmarOption which=-1 val=1\ntype=Mox_VaridomeSettingsEdited field=nothing\n");
    xcore::document::ProjectDocument document = readBack(saved);
    xcore::Settings settings;
    // The solver settings travel inside the project as encoded options, so they are decoded before
    // they can be compared.
    xcore::decodeInto(settings, document.options);
    // The 5 that was sent is stored as 2, the nearest allowed value, and neither bad index has
    // switched the box option on.
    EXPECT_EQ(settings.solver.fitSolver, 2);
    EXPECT_EQ(settings.solver.fitLevmarBox, 0);
}

TEST_F(ModelPanelProgram, DisplayOptimisationNeverConfirmedIsOffAfterQuit)
{
    // No project is opened or saved here: the setting belongs to the program's options file, which
    // is read after the program has quit.
    const Result r = run("@idle\n@answer Revert\ntype=Mox_DisplayOptimize val=1\n@idle\n@quit\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(trace().find("MessageBox title='Display Optimization'"), std::string::npos);
    const nlohmann::json options = nlohmann::json::parse(readFile(configFolder() / "moxrecent.json"));
    // The fallback is true, so a missing entry fails the test instead of passing as switched off.
    EXPECT_FALSE(options.at("app").value("displayOptimize", true)) << options;
}

}  // namespace
