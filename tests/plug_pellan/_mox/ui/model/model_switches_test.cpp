// The model panel's switches in process: each applies only a change, the
// network view's group follows its switch, and display optimisation lasts
// only when the user keeps it.

#include "plug_pellan/_mox/ui/model/model_switches.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"
#include "tovracore/config/user_program_options.h"
#include "tovracore/shell/shell_state.h"

namespace {

class ModelSwitches : public frametest::FrameTest {
protected:
    // These are globals that outlive a test. A confirmation left at 0 would make a later test save
    // display optimisation as off, and a copy mode left at 1 would carry over as already decided.
    void TearDown() override
    {
        displayOptimizeVerified = 1;
        copyPixels = -1;
        FrameTest::TearDown();
    }
    // Writes the options through the program's own save and reads the file back, because the
    // stored value can differ from the one in memory while the user has not confirmed it.
    bool savedDisplayOptimize() const
    {
        EXPECT_TRUE(saveUserProgramOptions());
        std::ifstream in(configFolder() / "moxrecent.json");
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return nlohmann::json::parse(text).at("app").at("displayOptimize").get<bool>();
    }
    const kinetics::SystemMetadata& metadata() { return theDocument().model.metadata; }
};

TEST_F(ModelSwitches, NetworkViewSwitchAppliesOnceAndShowsOrHidesItsGroup)
{
    loadProject(1);
    // A model that never said shows its network: ticking the box changes nothing.
    ASSERT_FALSE(metadata().visualizeModel.has_value());
    // The project revision goes up once per applied change, so comparing it shows whether a
    // message was applied or ignored.
    const std::uint64_t revision = mox::session::stateOf(theSession()).projectRevision;
    send("type=Mox_VisualizeModel val=1");
    EXPECT_EQ(mox::session::stateOf(theSession()).projectRevision, revision);
    takeQueue();
    EXPECT_TRUE(queued.empty());

    // Sent twice on purpose: the first stores false, the second finds it already stored. That is
    // why the revision rises by one and the group is hidden once.
    send("type=Mox_VisualizeModel val=0");
    send("type=Mox_VisualizeModel val=0");
    EXPECT_EQ(metadata().visualizeModel, std::optional<bool>(false));
    EXPECT_EQ(mox::session::stateOf(theSession()).projectRevision, revision + 1);
    takeQueue();
    EXPECT_EQ(count("ZUIHide", {{"toZUIGroup", "visualizeModelGroup"}}), 1);
    // The plot grid is laid out again once, for the applied change only.
    EXPECT_EQ(count("Mox_ExperimentPlotsChangedSize"), 1);
    // The hide and the plot layout message account for the whole queue, so nothing else was
    // triggered.
    EXPECT_EQ(queued.size(), 2u);

    // Now a real change, unlike the same message at the start of the test, because false has been
    // stored in between.
    send("type=Mox_VisualizeModel val=1");
    EXPECT_EQ(metadata().visualizeModel, std::optional<bool>(true));
    takeQueue();
    EXPECT_EQ(count("ZUIShow", {{"toZUIGroup", "visualizeModelGroup"}}), 1);
}

TEST_F(ModelSwitches, DrawingSwitchesStoreOnlyAChangeAndQueueNothing)
{
    loadProject(1);
    using Field = std::optional<bool> kinetics::SystemMetadata::*;
    // Pointers to members let one loop check both switches, each against its own metadata field.
    const struct {
        const char* type;
        Field field;
    } switches[] = {{"Mox_ModelFitIcons", &kinetics::SystemMetadata::modelFitIcons},
                    {"Mox_ModelReactionNumbers", &kinetics::SystemMetadata::modelReactionNumbers}};
    for (const auto& s : switches) {
        // Read again for each switch, since the one before it has already raised the revision.
        const std::uint64_t revision = mox::session::stateOf(theSession()).projectRevision;
        // Absent counts as off.
        send((std::string("type=") + s.type + " val=0").c_str());
        EXPECT_EQ(mox::session::stateOf(theSession()).projectRevision, revision) << s.type;
        send((std::string("type=") + s.type + " val=1").c_str());
        // The repeat must not count as a second change. Unlike the network view's switch, these
        // leave the queue empty even when the value does change.
        send((std::string("type=") + s.type + " val=1").c_str());
        EXPECT_EQ(metadata().*s.field, std::optional<bool>(true)) << s.type;
        EXPECT_EQ(mox::session::stateOf(theSession()).projectRevision, revision + 1) << s.type;
        EXPECT_TRUE(takeQueue().empty()) << s.type;
    }
}

TEST_F(ModelSwitches, RepeatedUnitsRebuildTheModelPanelOnlyOnAChange)
{
    loadProject(1);
    send("type=Mox_RepeatReactionUI val=1");
    EXPECT_EQ(metadata().modelRepeatReactionUI, std::optional<bool>(true));
    takeQueue();
    // Torn down, then built again.
    const int teardown = find("ZUIHide", {{"toZUI", "moxFreeEnergyDialog"}});
    EXPECT_GE(teardown, 0);
    // The order matters: the old panel has to be hidden before the new one is filled. If the
    // rebuild came first, the teardown would act on the panel just built.
    EXPECT_GT(find("ZUISet", {{"toZUI", "modelVisual"}}), teardown);

    send("type=Mox_RepeatReactionUI val=1");
    EXPECT_TRUE(takeQueue().empty());
}

TEST_F(ModelSwitches, RealtimeSimulationIsAViewOption)
{
    // Off is sent before on, so at least one of the two messages has to change the option whatever
    // it was at the start. No project is loaded, because the option is not part of the document.
    send("type=Mox_RealtimeSimulation val=0");
    EXPECT_EQ(theViewOptions().continuousSim, 0);
    send("type=Mox_RealtimeSimulation val=1");
    EXPECT_EQ(theViewOptions().continuousSim, 1);
}

TEST_F(ModelSwitches, DisplayOptimisationNeverConfirmedIsSavedOff)
{
    AppConfig::instance().displayOptimize = false;
    // Set to a decided copy mode, so the return to -1 below shows that the switch made the program
    // decide again.
    copyPixels = 1;
    send("type=Mox_DisplayOptimize val=1");
    EXPECT_TRUE(AppConfig::instance().displayOptimize);
    // The setting is active at once but counts as unconfirmed until the Keep message arrives.
    EXPECT_EQ(displayOptimizeVerified, 0);
    EXPECT_EQ(copyPixels, -1);
    const projectui::Box box = projectui::expectOneBox(
        takeQueue(), "Display Optimization",
        "You have turned on display optimization.  If everything still looks good and you wish to keep this "
        "setting, press 'Keep'.  Otherwise select 'Revert' and the optimization will be disabled.",
        false);
    EXPECT_EQ(box.okText, "Keep");
    EXPECT_EQ(box.okMsg, "type=Mox_DisplayOptimizeVerified");
    EXPECT_EQ(box.cancelText, "Revert");
    // Revert does not touch the setting directly. It unchecks the control, whose own message then
    // switches the optimisation off, so the box on screen and the setting stay in step.
    EXPECT_EQ(box.cancelMsg, std::optional<std::string>("type=ZUISet key=selected val=0 toZUI=displayOptimize"));

    // The setting is still on in memory, yet the file says off. If the display becomes unusable
    // and the user never answers, the next start comes up without it.
    EXPECT_FALSE(savedDisplayOptimize());
}

TEST_F(ModelSwitches, DisplayOptimisationKeptOrRevertedAsTheUserChose)
{
    AppConfig::instance().displayOptimize = false;
    send("type=Mox_DisplayOptimize val=1");
    // The same message the Keep button sends; from here on a save writes the setting as on.
    send("type=Mox_DisplayOptimizeVerified");
    EXPECT_TRUE(savedDisplayOptimize());

    // Revert unchecks the switch, whose message turns it off without a box.
    takeQueue();
    // Switching off needs no confirmation, so it is applied and saved straight away.
    send("type=Mox_DisplayOptimize val=0");
    EXPECT_FALSE(AppConfig::instance().displayOptimize);
    EXPECT_TRUE(projectui::boxes(takeQueue()).empty());
    EXPECT_FALSE(savedDisplayOptimize());

    // The same value again asks nothing, but the copy mode is decided again.
    copyPixels = 1;
    // Here only the copy mode shows that the message was handled: the value is unchanged and no
    // box is queued, but 1 goes back to -1.
    send("type=Mox_DisplayOptimize val=0");
    EXPECT_TRUE(takeQueue().empty());
    EXPECT_EQ(copyPixels, -1);
}

}  // namespace
