// The plug-in's entry points in process, without a window: the keyboard
// hook, the per-frame update and the busy export.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/app/plugin_entry.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"
#include "tovracore/config/support/config_fixtures.h"

namespace {

using cycletest::Message;

class PluginEntry : public cycletest::SessionFrameTest {
protected:
    // A key press as the window queues it; true when it came back marked used.
    static bool press(const char* key)
    {
        // The handler answers through the message itself: it writes "__used__" into this table,
        // which is read back after the call. A missing key reads as "" and so counts as not used.
        ZHashTable msg(16);
        msg.putS("type", "KeyDown");
        msg.putS("which", key);
        mox::handleMsg(&msg);
        return std::string(msg.getS("__used__", "")) == "1";
    }
};

TEST_F(PluginEntry, ShortcutsApplyTheirCommandsQueueAndMarkThePress)
{
    loadProject(2);
    const auto sseShown = [] {
        std::vector<bool> out;
        // An unset option counts as shown, which is why the first ctrl_b below yields false for
        // both experiments.
        for (const auto& e : theDocument().model.experiments) out.push_back(e.metadata.displayObservableSSE.value_or(true));
        return out;
    };
    EXPECT_TRUE(press("ctrl_b"));
    EXPECT_EQ(sseShown(), (std::vector<bool>{false, false}));
    // Reading the types also empties the queue, so each later check sees just the messages of its
    // own key press.
    EXPECT_EQ(drainTypes(), std::vector<std::string>{"Mox_ExpViewRebuild"});
    EXPECT_TRUE(press("ctrl_b"));
    EXPECT_EQ(sseShown(), (std::vector<bool>{true, true}));
    drain();

    EXPECT_TRUE(press("ctrl_e"));
    EXPECT_EQ(drainTypes(), (std::vector<std::string>{"Mox_ExpViewRebuild", "Mox_UpdateChi2Computation"}));

    // Only key presses count.
    ZHashTable up(16);
    up.putS("type", "KeyUp");
    up.putS("which", "ctrl_s");
    mox::handleMsg(&up);
    EXPECT_FALSE(up.has("__used__"));
    // A key press without a shortcut must stay unmarked and queue nothing.
    EXPECT_FALSE(press("ctrl_q"));
    EXPECT_TRUE(drain().empty());
}

TEST_F(PluginEntry, ReloadReopensTheSavedFileWhateverItsName)
{
    loadProject(1);
    // The return value does not tell whether a reload was queued: this press queues nothing, the
    // later one queues two messages, and both come back unmarked.
    EXPECT_FALSE(press("ctrl_r"));
    EXPECT_TRUE(drain().empty());

    // The name holds a semicolon, quotes, spaces and a type= field, which would break up a message
    // written as key=value text. The path must arrive whole in filespec.
    const std::string path = (home_ / "it's; a type=Mox_Save \"run\".mec").string();
    configtest::writeFile(path, "x");
    documentForInPlaceEdits().model.metadata.stringValues["filename"] = path;
    ZUI* panel = widget("moxZUIForTest", "ZUIPanel");
    // With the panel hidden, the reload queues a Mox_ToggleUI with minimal=1 behind the Mox_Open.
    panel->putI("hidden", 1);
    moxUi().uiPanel = panel;
    drain();
    EXPECT_FALSE(press("cmd_r"));
    const std::vector<Message> queued = drain();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_STREQ(queued[0]->getS("type"), "Mox_Open");
    EXPECT_EQ(std::string(queued[0]->getS("filespec")), path);
    EXPECT_STREQ(queued[1]->getS("type"), "Mox_ToggleUI");
    EXPECT_EQ(queued[1]->getI("minimal"), 1);
}

TEST_F(PluginEntry, BusyWhileSimulatingFittingOrWaitingForAnAutomaticSimulation)
{
    EXPECT_FALSE(mox::busy());  // no session yet
    // Asking whether the plug-in is busy must not create a session as a side effect, so this has
    // to run before loadProject.
    EXPECT_EQ(existingSession(), nullptr);

    loadProject(1);
    mox::session::ProjectSession& s = theSession();
    EXPECT_FALSE(mox::busy());
    s.apply(mox::session::MarkSimulationDirty{-1});
    EXPECT_TRUE(mox::busy());
    // A dirty simulation counts as busy only while it can start by itself: suspending calculation
    // or setting threadPool to 0 each turns the answer to false.
    mox::session::stateOf(s).calculationSuspended = 1;
    EXPECT_FALSE(mox::busy());
    mox::session::stateOf(s).calculationSuspended = 0;
    // Left at 0 for the rest of the test, so the still dirty simulation cannot hide what the loops
    // below check.
    mox::session::stateOf(s).settings.varidome.threadPool = 0;
    EXPECT_FALSE(mox::busy());

    for (int state : {1, 2}) {
        mox::session::stateOf(s).fitState = state;
        EXPECT_TRUE(mox::busy()) << state;
        // Back to 0 before the other state is set, so fitState and varidomeState are each shown to
        // be enough alone.
        mox::session::stateOf(s).fitState = 0;
        mox::session::stateOf(s).varidomeState = state;
        EXPECT_TRUE(mox::busy()) << state;
        mox::session::stateOf(s).varidomeState = 0;
    }
    // States 3 to 5 do not count as busy, even with both fields set at once.
    for (int state : {3, 4, 5}) {
        mox::session::stateOf(s).fitState = state;
        mox::session::stateOf(s).varidomeState = state;
        EXPECT_FALSE(mox::busy()) << state;
    }
}

TEST_F(PluginEntry, UpdateQueuesMovedRevisionsAndMirrorsThePalette)
{
    moxUi().animating = 1;  // active: no idle sleep
    mox::session::ProjectSession& s = theSession();
    EXPECT_TRUE(mox::update());
    // Discards what the first update queues; the next update, with no revision moved, must then
    // queue nothing.
    drain();

    EXPECT_TRUE(mox::update());
    EXPECT_TRUE(drain().empty());
    ++mox::session::stateOf(s).repositoryRevision;
    mox::update();
    EXPECT_EQ(drainTypes(), std::vector<std::string>{"Mox_UpdateProjectDataList"});
    ++mox::session::stateOf(s).varidomeRevision;
    // Both revisions move before one update, yet only the varidome message is expected: a moved
    // modelRevision adds none here.
    ++mox::session::stateOf(s).modelRevision;
    mox::update();
    EXPECT_EQ(drainTypes(), std::vector<std::string>{"Mox_UpdateVaridomeBoundaryTable"});

    // A smoothing change re-simulates and ends that frame's update early.
    const unsigned before = ZUI::colorPaletteHash.getU("plotAxisColor", 0);
    mox::session::stateOf(s).settings.plotStyle.plotAxis = 200;
    // Flips between zero and nonzero, so the value changes whatever the setting was before.
    mox::session::stateOf(s).settings.simulation.simSmoothing3 = mox::session::stateOf(s).settings.simulation.simSmoothing3 == 0 ? 1 : 0;
    mox::update();
    EXPECT_EQ(drainTypes(), std::vector<std::string>{"Mox_ModelDirty exp=-1"});
    // The colour was changed in the same frame but is still the old one, because the update ended
    // before mirroring the palette. The next update catches up.
    EXPECT_EQ(ZUI::colorPaletteHash.getU("plotAxisColor", 0), before);
    mox::update();
    EXPECT_TRUE(drain().empty());
    // Grey 200 is 0xc8, repeated for red, green and blue, with alpha 0xff in the lowest byte.
    EXPECT_EQ(ZUI::colorPaletteHash.getU("plotAxisColor", 0), 0xc8c8c8ffu);

    mox::session::stateOf(s).settings.plotStyle.UIdirtyRectsDebug = 1;
    mox::update();
    EXPECT_EQ(drawDirtyRects, 1);
    mox::session::stateOf(s).settings.plotStyle.UIdirtyRectsDebug = 0;
    mox::update();
    EXPECT_EQ(drawDirtyRects, 0);
    // The palette is static and outlives this test, so the former colour is put back for those
    // that follow.
    ZUI::colorPaletteHash.putU("plotAxisColor", before);
}

}  // namespace
