// The Varidome display options and settings handlers in process: stepping
// through the pairs of the 2D view (wrapping both ways, nothing while the
// views are hidden), the solid panels, boundary features stored but not built
// during a run, settings edits and their "changed" flag, the scatter-plot
// panel, the switches the session refuses during a run, and the reload
// question of cycle detection with a long path holding quotes.

#include "plug_pellan/_mox/ui/varidome/varidome_options.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/zstr.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "plug_pellan/_mox/ui/varidome/height_fields.h"
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"
#include "tovracore/config/app_config.h"

namespace {

using Handler = void (*)(ZHashTable*);

// Each test starts from the same loaded two-rate project, with default view state, no run going
// and the set-up's own messages already drained. The tests call the handlers directly and then
// check the globals, the session state, the configuration or the queue.
class VaridomeOptions : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        resetVaridomeViewState();
        moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
        // The project was written straight into the document, so the session has to be told before
        // any handler reads it. What that posts is taken off the queue next, otherwise it would be
        // counted as a handler's message.
        theSession().documentReplaced();
        takeQueue();
    }
    void TearDown() override
    {
        // Put back before the base class tears down, so a test that stops early while it pretends
        // to run does not leave later tests with refused switches.
        mox::session::stateOf(theSession()).varidomeState = mox::session::Idle;
        resetVaridomeViewState();
        FrameTest::TearDown();
    }

    // Runs the handler synchronously on a message held on the stack. A key left out of values is
    // absent from the message, so the handler falls back on its own default for it.
    static void send(Handler handler, std::initializer_list<std::pair<const char*, int>> values = {})
    {
        ZHashTable msg;
        for (const auto& [key, value] : values) msg.putI(key, value);
        handler(&msg);
    }
    // Sets just the state the handlers look at; no job is started, so nothing has to be waited for
    // or cancelled.
    static void setRunning(bool running)
    {
        mox::session::stateOf(theSession()).varidomeState = running ? mox::session::Running : mox::session::Idle;
    }
};

TEST_F(VaridomeOptions, PairSteppingWrapsBothWays)
{
    struct Case {
        const char* what;
        Handler handler;
        int requested;  // "index", -1 for none
        int start;
        int pairs;
        int expected;
    };
    // With 3 pairs the indices are 0 to 2. Stepping back from 0 gives 2, and a requested 5 gives
    // 0, the first pair, not 5 mod 3 = 2. With 0 pairs there is no valid index, and -1 stands for
    // that.
    const Case cases[] = {
        {"prev from the first wraps to the last", handleMox_viewPrevVaridome, -1, 0, 3, 2},
        {"prev without pairs leaves none shown", handleMox_viewPrevVaridome, -1, 0, 0, -1},
        {"prev steps back", handleMox_viewPrevVaridome, -1, 2, 3, 1},
        {"next past the last index wraps", handleMox_viewNextVaridome, 5, 1, 3, 0},
        {"next from the last wraps", handleMox_viewNextVaridome, -1, 2, 3, 0},
        {"next steps on", handleMox_viewNextVaridome, -1, 0, 3, 1},
        {"next to a given pair", handleMox_viewNextVaridome, 2, 0, 3, 2},
    };
    for (const Case& c : cases) {
        // The same cases run again with the views hidden, where the index has to stay at its start
        // value.
        for (const int shown : {1, 0}) {
            moxUi().displayVaridome = shown;
            varidomePairCount = c.pairs;
            varidomeViewIndex = c.start;
            // Without a request the key is left out, not sent as -1, so that the handler's plain
            // step from the current index is what runs.
            if (c.requested == -1) send(c.handler);
            else send(c.handler, {{"index", c.requested}});
            EXPECT_EQ(varidomeViewIndex, shown ? c.expected : c.start) << c.what << (shown ? "" : " (hidden views)");
        }
    }
}

TEST_F(VaridomeOptions, SolidPanelsAreOpaqueBlackElseAtTheOpacity)
{
    const char* views[] = {"Mox_ZUIVaridome3D", "Mox_ZUIVaridomeNorm", "Mox_ZUIVaridome2D",
                           "Mox_ZUIVaridomeSingleParam", "Mox_ZUIVaridomeChi2"};
    // 7 is neither of the expected colours, 255 and 90, so a view the handler skipped is noticed
    // in both directions.
    for (const char* name : views) make(name)->putI("panelColor", 7);
    mox::session::stateOf(theSession()).settings.varidome.varidomeOpacity = 90;

    send(handleMox_VaridomeSolid, {{"val", 1}});
    EXPECT_TRUE(AppConfig::instance().mox.varidomeSolid);
    for (const char* name : views) EXPECT_EQ(ZUI::zuiFindByName(name)->getI("panelColor", 0), 255) << name;

    send(handleMox_VaridomeSolid, {{"val", 0}});
    EXPECT_FALSE(AppConfig::instance().mox.varidomeSolid);
    for (const char* name : views) EXPECT_EQ(ZUI::zuiFindByName(name)->getI("panelColor", 0), 90) << name;
}

// A run in progress separates storing the option from building the surfaces: the first edit
// changes the configuration and leaves the height fields empty.
TEST_F(VaridomeOptions, BoundaryFeaturesDuringARunAreOnlyStored)
{
    setRunning(true);
    send(handleMox_VaridomeInsertBoundaryFeatures, {{"val", 1}});
    EXPECT_TRUE(AppConfig::instance().mox.insertBoundaryFeatures);
    EXPECT_TRUE(heightFields().empty()) << "the surfaces wait for the run's completion";

    setRunning(false);
    // The value stored during the run is already 1, so this is no change and does not make up for
    // the skipped build. The 0 that follows is a change, and builds the one surface that two rates
    // give.
    send(handleMox_VaridomeInsertBoundaryFeatures, {{"val", 1}});
    EXPECT_TRUE(heightFields().empty()) << "the same value again changes nothing";
    send(handleMox_VaridomeInsertBoundaryFeatures, {{"val", 0}});
    EXPECT_FALSE(AppConfig::instance().mox.insertBoundaryFeatures);
    ASSERT_EQ(heightFields().size(), 1u);
    EXPECT_TRUE(heightFields()[0].valid);
}

TEST_F(VaridomeOptions, NonlinearChi2MapRebuildsTheSurfacesOnlyOnAChange)
{
    // The starting value is read, not assumed, so the first message is surely a repeat and the
    // second surely a change.
    const int current = mox::session::stateOf(theSession()).settings.varidome.varidomeNonlinearChi2Map;
    send(handleMox_VaridomeNonlinearChi2Map, {{"val", current}});
    EXPECT_TRUE(heightFields().empty());
    send(handleMox_VaridomeNonlinearChi2Map, {{"val", current == 0 ? 1 : 0}});
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.varidome.varidomeNonlinearChi2Map, current == 0 ? 1 : 0);
    EXPECT_EQ(heightFields().size(), 1u);
}

// A missing "changed" counts as a change, as 1 does; 0 posts nothing. Three sends therefore leave
// two messages, and the total of two shows that nothing else was queued beside them.
TEST_F(VaridomeOptions, SettingEditsMarkTheModelDirtyUnlessNothingChanged)
{
    for (Handler handler : {handleMox_SSEThreshold, handleMox_Gridsteps, handleMox_VaridomeParamMult}) {
        takeQueue();
        send(handler);
        send(handler, {{"changed", 1}});
        send(handler, {{"changed", 0}});
        takeQueue();
        EXPECT_EQ(count("Mox_ModelDirty"), 2);
        EXPECT_EQ(queued.size(), 2u);
    }
}

TEST_F(VaridomeOptions, ScatterPanelToggles)
{
    send(handleMox_GenParamScatterPanel);  // no panel in the layout: traced, nothing else
    ZUI* panel = make("genParamScatterPanel");
    panel->putI("hidden", 1);
    send(handleMox_GenParamScatterPanel);
    // The fallback given to getI is the opposite of the expected value here and below, so a
    // missing key would fail the check instead of passing it.
    EXPECT_EQ(panel->getI("hidden", 1), 0);
    send(handleMox_GenParamScatterPanel);
    EXPECT_EQ(panel->getI("hidden", 0), 1);
}

TEST_F(VaridomeOptions, SessionSwitchesWaitForTheRunToEnd)
{
    // A reference into the session's document, so the checks below see what the handlers did to it
    // without fetching it again.
    auto& setup = documentForInPlaceEdits().fitSetup;
    setup.userBounds["k+1"] = fitting::UserParamBounds{};
    setup.userBounds["k+1"].min = 0.5;
    setup.userBounds["k+1"].max = 4.0;
    setup.userBoundsEnabled = false;

    setRunning(true);
    send(handleMox_varidomeNonRateParams, {{"val", 1}});
    send(handleMox_varidomeUserBounds, {{"val", 1}});
    // Both messages were dropped, not postponed: the switches have to be sent again once the run
    // is over.
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.varidome.includeNonRateParameters, 0);
    EXPECT_FALSE(setup.userBoundsEnabled);

    setRunning(false);
    send(handleMox_varidomeNonRateParams, {{"val", 1}});
    send(handleMox_varidomeUserBounds, {{"val", 1}});
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.varidome.includeNonRateParameters, 1);
    EXPECT_TRUE(setup.userBoundsEnabled);
    ASSERT_EQ(setup.userBounds.size(), 1u) << "only the switch moves";
    EXPECT_EQ(setup.userBounds["k+1"].min, 0.5);
    EXPECT_EQ(setup.userBounds["k+1"].max, 4.0);
}

TEST_F(VaridomeOptions, CycleDetectionOffersToReloadTheWholePath)
{
    // Over 600 characters in folders of up to 200, with both kinds of quote and a semicolon.
    std::filesystem::path folder = home_;
    // Each folder name has 3 + 200 = 203 characters, so three of them pass 600 while each stays
    // below the usual 255-character limit for one name.
    for (const char* part : {"a'b", "c\"d", "e;f"})
        folder /= std::string(part) + std::string(200, 'x');
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "it's.mec").string();
    ASSERT_GT(path.size(), 600u);
    // The file has to exist, since the question is asked just for a path that can be reloaded; the
    // last case below names one that is not there.
    std::ofstream(path) << "x";
    auto& options = AppConfig::instance().mox;
    options.lastMecLoaded = path;

    // Switching off first gives a known state, which makes the following 1 a real change whatever
    // the configuration held before.
    send(handleMox_findCyclesInReactions, {{"val", 0}});
    takeQueue();
    EXPECT_FALSE(options.findCyclesInReactions);
    EXPECT_FALSE(mox::session::stateOf(theSession()).programOptions.findCyclesInReactions);
    EXPECT_EQ(find("zuiDialogOpen"), -1) << "switching off asks nothing";

    send(handleMox_findCyclesInReactions, {{"val", 1}});
    takeQueue();
    EXPECT_TRUE(options.findCyclesInReactions);
    EXPECT_TRUE(mox::session::stateOf(theSession()).programOptions.findCyclesInReactions);
    const int box = find("zuiDialogOpen", {{"title", "Confirm file reload"}});
    ASSERT_GE(box, 0);
    ZHashTable& open = *queued[box];
    EXPECT_EQ(std::string(open.getS("cancelMsg", "")), "type=Mox_findCyclesInReactionsCancel");
    EXPECT_NE(std::string(open.getS("initMsg", "")).find("Re-enabling find closed loop will reload the current mec "
                                                         "file, do you want to continue?"),
              std::string::npos);
    // The OK button's text as the queue splits and reads it.
    const std::vector<std::string> parts = zMsgSplit(open.getS("okMsg", ""));
    // One part means that the semicolon in the folder name did not end the message early.
    ASSERT_EQ(parts.size(), 1u);
    ZHashTable reload;
    zStrHashSplit(parts[0].c_str(), &reload);
    EXPECT_EQ(std::string(reload.getS("type", "")), "Mox_Open");
    EXPECT_EQ(std::string(reload.getS("filespec", "")), path);

    // The check box reporting the state it was given (start-up, every open) is no switch.
    send(handleMox_findCyclesInReactions, {{"val", 1}});
    takeQueue();
    EXPECT_EQ(find("zuiDialogOpen"), -1) << "already on, nothing to ask";

    // Set behind the handler's back so that the next 1 is a change again. The missing file is then
    // the reason no question appears, not the repeated value.
    options.findCyclesInReactions = false;
    options.lastMecLoaded = (folder / "gone.mec").string();
    send(handleMox_findCyclesInReactions, {{"val", 1}});
    takeQueue();
    EXPECT_EQ(find("zuiDialogOpen"), -1) << "no file, no question";
}

// Cancelling has to undo the switch in three places: the check box, the stored configuration and
// the session's copy of the options.
TEST_F(VaridomeOptions, DecliningTheReloadSwitchesCycleDetectionOff)
{
    ZUI* toggle = make("findCyclesInReactions");
    toggle->putI("selected", 1);
    AppConfig::instance().mox.findCyclesInReactions = true;
    // Copies the option into the session, so that its copy starts switched on and the last check
    // can fail.
    loadProgramOptionsIntoSession();
    send(handleMox_findCyclesInReactionsCancel);
    EXPECT_EQ(toggle->getI("selected", 1), 0);
    EXPECT_FALSE(AppConfig::instance().mox.findCyclesInReactions);
    EXPECT_FALSE(mox::session::stateOf(theSession()).programOptions.findCyclesInReactions);
}

}  // namespace
