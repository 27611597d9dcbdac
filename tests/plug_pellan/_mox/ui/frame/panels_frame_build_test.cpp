// Building and tearing down the views: the selection made on build, the
// Varidome display given up, and the teardown's read-back and dialog hide.

#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <cstdlib>

#include "panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"

namespace {

using frametest::FrameTest;

using PanelsFrameBuild = FrameTest;

// createModelUI() leaves its work as queued messages. takeQueue() has to drain them first, because
// find() and count() search only the batch drained last, not the live queue.
TEST_F(PanelsFrameBuild, ModelWithoutExperimentsSelectsNothing)
{
    createModelUI();
    takeQueue();
    EXPECT_EQ(theDocument().project.experimentSelected, -1);
    EXPECT_EQ(find("Mox_ExperimentSelect"), -1);
    EXPECT_EQ(find("Mox_UpdateVaridomeBoundaryTable"), -1);
    // The views were still synchronised.
    EXPECT_NE(find("ZUISet", {{"toZUI", "modelVisual"}}), -1);
}

TEST_F(PanelsFrameBuild, BuildSelectsTheFirstExperimentOnlyWhenNoneIsSelected)
{
    struct Case {
        int selectedBefore;
        const char* expNum;
    } cases[] = {{-1, "0"}, {1, "1"}};
    for (const Case& c : cases) {
        resetFrame();
        // Two experiments make index 1 a valid selection, so the second row can show that an
        // existing choice is kept and not replaced by 0.
        documentForInPlaceEdits().model.experiments.resize(2);
        documentForInPlaceEdits().project.experimentSelected = c.selectedBefore;
        createModelUI();
        takeQueue();
        EXPECT_EQ(theDocument().project.experimentSelected, std::atoi(c.expNum)) << c.selectedBefore;
        const int select = find("Mox_ExperimentSelect", {{"expNum", c.expNum}});
        // This must stop the test on failure: the order checks below compare positions with
        // select, and -1 would satisfy the first of them for any position.
        ASSERT_NE(select, -1) << c.selectedBefore;
        EXPECT_EQ(count("Mox_ExperimentSelect"), 1);
        EXPECT_GT(find("Mox_UpdateVaridomeBoundaryTable"), select);
        // The selection follows the widget sync.
        EXPECT_LT(find("ZUISet", {{"toZUI", "modelVisual"}}), select);
    }
}

TEST_F(PanelsFrameBuild, BuildGivesUpTheVaridomeDisplayFirst)
{
    moxUi().displayVaridome = 1;
    createModelUI();
    takeQueue();
    EXPECT_EQ(moxUi().displayVaridome, 0);
    // Position 0 means the oldest message of the batch, so giving up the display has to come ahead
    // of everything else the build queues.
    EXPECT_EQ(find("Mox_viewVaridome", {{"display", "0"}}), 0);

    // The flag is already 0 for this second build, so no message to hide the display is expected.
    createModelUI();
    takeQueue();
    EXPECT_EQ(find("Mox_viewVaridome"), -1);
}

TEST_F(PanelsFrameBuild, TeardownReadsTheSectionsBackAndHidesTheFreeEnergyDialog)
{
    // The widget says 1 and the view option says 0, so a 1 in the option after the teardown must
    // have been read from the widget.
    make("toggleDataFitEditor")->putI("selected", 1);
    mox::session::stateOf(theSession()).viewOptions.uiSection_DataFit = 0;
    clearModelUI();
    takeQueue();
    EXPECT_EQ(theViewOptions().uiSection_DataFit, 1);
    EXPECT_NE(find("ZUIHide", {{"toZUI", "moxFreeEnergyDialog"}}), -1);
}

}  // namespace
