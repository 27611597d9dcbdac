// Clearing the mechanism and experiments: asked first, refused while a model
// fit runs, and the project's file name kept whole.

#include "plug_pellan/_mox/ui/support/job_refusal_boxes.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/project/clear_model.h"

#include <string>

#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"

namespace {

// Sends Mox_ClearModel in its plain and forced forms and checks the document, the session and the
// queued messages. Without forceClear=1 the message only queues a question, whose OK button sends
// the forced form; during a fit both forms are refused. takeQueue() has to run before the queued
// messages are inspected. The fit state lives in the session, so TearDown sets it back to Idle
// before the base fixture cleans up.
class ClearModel : public frametest::FrameTest {
protected:
    void TearDown() override
    {
        mox::session::stateOf(theSession()).fitState = mox::session::Idle;
        FrameTest::TearDown();
    }
    static kinetics::System& model() { return documentForInPlaceEdits().model; }
};

TEST_F(ClearModel, AsksFirstAndChangesNothingUntilConfirmed)
{
    loadProject(2);
    send("type=Mox_ClearModel");
    // An explicit 0 must act like a missing key, so the two sends give two questions.
    send("type=Mox_ClearModel forceClear=0");
    EXPECT_EQ(model().experiments.size(), 2u);
    const std::vector<projectui::Box> shown = projectui::boxes(takeQueue());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Clear Model and Experiments?");
    EXPECT_EQ(shown[0].text,
              "The mechanism and all experiments will be cleared.  Any unsaved changes will be lost.  Press OK to "
              "continue...");
    EXPECT_EQ(shown[0].okMsg, "type=Mox_ClearModel forceClear=1");
    // Cancel is there and sends nothing.
    EXPECT_EQ(shown[0].cancelMsg, std::optional<std::string>(""));
    // Two boxes make up the whole queue, so asking triggered no other message.
    EXPECT_EQ(queued.size(), 2u);
}

TEST_F(ClearModel, RefusedWhileAModelFitRunsOrIsBeingCancelled)
{
    loadProject(2);
    for (const int state : {mox::session::Running, mox::session::CancelRequested}) {
        mox::session::stateOf(theSession()).fitState = state;
        // Comparing the generation also catches a clear or reload that happened to leave two
        // experiments behind.
        const std::uint64_t generation = mox::session::stateOf(theSession()).documentGeneration;
        for (const char* clear : {"type=Mox_ClearModel", "type=Mox_ClearModel forceClear=1"}) {
            send(clear);
            EXPECT_EQ(model().experiments.size(), 2u) << state;
            EXPECT_EQ(mox::session::stateOf(theSession()).documentGeneration, generation) << state;
            // One refusal box per send, for the forced form too, so confirming a question that was
            // opened before the fit started does not get through.
            EXPECT_EQ(moxtest::jobRefusalBoxes(takeQueue()), 1) << state << clear;
        }
    }
}

TEST_F(ClearModel, ClearsEverythingButTheFileNameAndRebuildsTheConstraints)
{
    loadProject(2);
    // At 314 characters the name would show up any shortening on the way through the clear.
    const std::string longName = "/projects/" + std::string(300, 'n') + ".mec";
    model().metadata.stringValues["filename"] = longName;
    model().metadata.reactionText = "A = B";
    // Set to the opposite of the value expected afterwards, so the check proves that it was reset.
    model().metadata.visualizeModel = false;
    moxUi().displayVaridome = 1;
    const std::uint64_t generation = mox::session::stateOf(theSession()).documentGeneration;

    send("type=Mox_ClearModel forceClear=1");
    EXPECT_TRUE(model().experiments.empty());
    EXPECT_TRUE(model().reactions.empty());
    EXPECT_EQ(mox::filename(model()), longName);
    EXPECT_TRUE(model().metadata.reactionText.empty());
    EXPECT_EQ(model().metadata.visualizeModel, std::optional<bool>(true));
    EXPECT_EQ(moxUi().displayVaridome, 0);
    EXPECT_GT(mox::session::stateOf(theSession()).documentGeneration, generation);

    takeQueue();
    // find() gives a message's position in the queue, which lets the checks below compare order;
    // the first must be 0 or more to count as found.
    const int reactions = find("ZUISet", {{"toZUI", "reactionDisplay"}, {"key", "text"}, {"val", "<none>"}});
    const int cycles = find("Mox_UpdateThermodynamicCyclesForSystem");
    const int paths = find("Mox_UpdateEQPathsForSystem");
    const int dirty = find("Mox_ModelDirty", {{"exp", "-1"}});
    EXPECT_GE(reactions, 0);
    EXPECT_GT(cycles, reactions);
    // Nothing may come between the cycles update and the paths update, while the dirty notice only
    // has to follow them.
    EXPECT_EQ(paths, cycles + 1);
    EXPECT_GT(dirty, paths);
    EXPECT_FALSE(queued[static_cast<std::size_t>(paths)]->has("text"));
}

}  // namespace
