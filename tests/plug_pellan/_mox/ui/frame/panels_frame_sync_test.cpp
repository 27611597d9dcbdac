// The view state between the session and the widgets: model switches and
// texts by message, the section toggles both ways, and the settings and
// program options mirrored in check widgets.

#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <optional>
#include <string>

#include "panels_frame_fixture.h"

namespace {

using frametest::FrameTest;

using PanelsFrameSync = FrameTest;

// An unset visualizeModel counts as shown, and an unset linked reaction count disables the repeat
// control just as a count of 0 does. The second row sets false and 0 explicitly, and the third has
// 3 linked reactions, which enables the control.
TEST_F(PanelsFrameSync, ModelDisplaySwitchesFollowTheModelWithTheNetworkShownByDefault)
{
    struct Case {
        std::optional<bool> visualize;
        std::optional<std::int32_t> linkedReactions;
        const char* selected;
        const char* groupMessage;
        const char* repeatDisabled;
    } cases[] = {
        {std::nullopt, std::nullopt, "1", "ZUIShow", "1"},
        {false, 0, "0", "ZUIHide", "1"},
        {true, 3, "1", "ZUIShow", "0"},
    };
    for (const Case& c : cases) {
        auto& metadata = documentForInPlaceEdits().model.metadata;
        metadata.visualizeModel = c.visualize;
        metadata.preprocessedLinkedReactionCount = c.linkedReactions;
        // Only the fit icons are turned on here. The 1 expected for modelFitIcons and the 0 for
        // modelReactionNumbers therefore tell the two switches apart.
        metadata.modelFitIcons = true;
        syncUIToModelState();
        takeQueue();
        EXPECT_NE(find("ZUISet", {{"key", "selected"}, {"val", c.selected}, {"toZUI", "modelVisual"}}), -1);
        // For the group the state lies in the message type, ZUIShow or ZUIHide, and not in a
        // value.
        EXPECT_NE(find(c.groupMessage, {{"toZUIGroup", "visualizeModelGroup"}}), -1);
        EXPECT_NE(find("ZUISet", {{"key", "selected"}, {"val", "1"}, {"toZUI", "modelFitIcons"}}), -1);
        EXPECT_NE(find("ZUISet", {{"key", "selected"}, {"val", "0"}, {"toZUI", "modelReactionNumbers"}}), -1);
        EXPECT_NE(find("ZUISet", {{"key", "disabled"}, {"val", c.repeatDisabled}, {"toZUI", "modelRepeatReactionUI"}}),
                  -1);
    }
}

TEST_F(PanelsFrameSync, FileNameAndReactionTextArriveExactlyAsStored)
{
    struct Case {
        const char* filename;  // null: never saved
        const char* typed;     // null: absent
        const char* canonical;
        const char* wantFilename;
        const char* wantReactions;
    } cases[] = {
        {nullptr, nullptr, "", "<none>", "<none>"},
        {"/data/it's \"one\"; x=1\\b.mec", nullptr, "A = B", "/data/it's \"one\"; x=1\\b.mec", "A = B"},
        {"C:\\p.mec", "A + L = AL ; 'typed'", "A + L = AL", "C:\\p.mec", "A + L = AL ; 'typed'"},
        {"p.mec", "", "A = B = C", "p.mec", "A = B = C"},
    };
    for (const Case& c : cases) {
        auto& model = documentForInPlaceEdits().model;
        // The document is kept from row to row, so the key is erased first. A null filename then
        // means a missing key, not the name of an earlier row.
        model.metadata.stringValues.erase("filename");
        if (c.filename) model.metadata.stringValues["filename"] = c.filename;
        // Null becomes an absent optional while "" becomes a present but empty one, so the first
        // and last rows exercise different states.
        model.metadata.preprocessReactionsInputText =
            c.typed ? std::optional<std::string>(c.typed) : std::nullopt;
        model.metadata.reactionText = c.canonical;
        syncUIToModelState();
        takeQueue();
        // matches() compares the whole value, so a count of 1 demands the exact text and also
        // rules out a second update of the same widget.
        EXPECT_EQ(count("ZUISet", {{"toZUI", "modelFilename"}, {"key", "text"}, {"val", c.wantFilename}}), 1)
            << c.wantFilename;
        EXPECT_EQ(count("ZUISet", {{"toZUI", "reactionDisplay"}, {"key", "text"}, {"val", c.wantReactions}}), 1)
            << c.wantReactions;
    }
}

// The flag is inverted on its way to the widgets: modelValid 0 must send disabled 1 to both
// buttons, and modelValid 1 must send disabled 0.
TEST_F(PanelsFrameSync, LayoutAndClearButtonsNeedAValidModel)
{
    for (int valid : {0, 1}) {
        mox::session::stateOf(theSession()).modelValid = (valid) != 0;
        syncUIToModelState();
        takeQueue();
        const char* disabled = valid ? "0" : "1";
        for (const char* widget : {"resetLayout", "clearModel"})
            EXPECT_NE(find("ZUISet", {{"key", "disabled"}, {"val", disabled}, {"toZUI", widget}}), -1) << widget;
    }
}

// Goes from widgets to view options and back again. For example, toggleDataFitEditor starts at 1,
// the read-back stores 1 in uiSection_DataFit, the widget is flipped to 0, and the sync has to
// bring it back to 1.
TEST_F(PanelsFrameSync, SectionTogglesRoundTripThroughTheViewOptions)
{
    // Each widget's state differs from its view option's default.
    const std::pair<const char*, int> widgets[] = {
        {"toggleProjectEditor", 0},  {"toggleModelEditor", 0},    {"toggleDataFitEditor", 1},
        {"toggleVaridomeEditor", 1}, {"toggleExperimentEditor", 1}, {"toggleDataRepository", 0},
        {"plotSingleExp", 1},        {"plotSingleData", 1},
    };
    for (const auto& [name, state] : widgets) make(name)->putI("selected", state);
    syncProjectOptionsToUIState();
    const xcore::ViewOptions& view = theViewOptions();
    EXPECT_EQ(view.uiSection_Project, 0);
    EXPECT_EQ(view.uiSection_Model, 0);
    EXPECT_EQ(view.uiSection_DataFit, 1);
    EXPECT_EQ(view.uiSection_Varidome, 1);
    EXPECT_EQ(view.uiSection_Experiment, 1);
    EXPECT_EQ(view.uiSection_DataRepository, 0);
    EXPECT_EQ(view.ExperimentEditorPlotSingle, 1);
    EXPECT_EQ(view.DataRepoPlotSingle, 1);

    // Without this flip the last loop would pass even if the sync wrote nothing, since the widgets
    // would still hold their first states.
    for (const auto& [name, state] : widgets) ZUI::zuiFindByName(name)->putI("selected", 1 - state);
    syncUIToModelState();
    // The toggles are read without draining the queue, so the sync has to set them directly and
    // not by message. The default of -1 makes a lost property fail where 0 could pass for a real
    // state.
    for (const auto& [name, state] : widgets) EXPECT_EQ(ZUI::zuiFindByName(name)->getI("selected", -1), state) << name;
}

// The Varidome option is 1 and has no widget here, so a read-back that took a missing widget for 0
// would clear it. The model toggle does exist and must still be read in the same pass.
TEST_F(PanelsFrameSync, ReadBackLeavesTheOptionsOfAbsentWidgets)
{
    mox::session::stateOf(theSession()).viewOptions.uiSection_Varidome = 1;
    make("toggleModelEditor")->putI("selected", 0);
    syncProjectOptionsToUIState();
    EXPECT_EQ(theViewOptions().uiSection_Varidome, 1);
    EXPECT_EQ(theViewOptions().uiSection_Model, 0);
    // And writing into an absent widget is no error.
    syncUIToModelState();
}

// The mirrored values live in four places: the fit setup of the document, the session settings,
// the program options in AppConfig and the view options of the session. One call to
// syncUIToModelState() has to gather them all. A new check needs its widget name in the list and
// its source value set in the loop.
TEST_F(PanelsFrameSync, SettingsAndProgramOptionsAreMirroredInTheirChecks)
{
    const char* checks[] = {"useParamBounds",  "nonRateParams",        "findCyclesInReactions",
                            "varidomeSolid",   "varidomeGrayscale",    "varidomeCompact",
                            "plotVaridomeBoundTraces", "plotStdErrBoundTraces", "plotBestModelFit",
                            "continuousSim",   "displayOptimize",      "rateBoundariesDisplay",
                            "rateDependencyDisplay"};
    for (const char* name : checks) make(name);
    // Both values are tried, so a widget that is set to a constant fails in one of the passes.
    for (int on : {1, 0}) {
        // Each widget starts at the opposite value, so finding the right one later proves that the
        // sync wrote it.
        for (const char* name : checks) ZUI::zuiFindByName(name)->putI("selected", 1 - on);
        documentForInPlaceEdits().fitSetup.userBoundsEnabled = on;
        auto& settings = mox::session::stateOf(theSession()).settings;
        settings.varidome.includeNonRateParameters = on;
        settings.simulation.plotVaridomeBoundsTraces = on;
        settings.simulation.plotStdErrBoundsTraces = on;
        settings.simulation.plotBestModelFit = on;
        AppConfig& config = AppConfig::instance();
        config.mox.findCyclesInReactions = on;
        config.mox.varidomeSolid = on;
        config.mox.varidomeGrayscale = on;
        config.mox.varidomeCompact = on;
        config.displayOptimize = on;
        xcore::ViewOptions& view = mox::session::stateOf(theSession()).viewOptions;
        view.continuousSim = on;
        view.rateBoundariesDisplay = on;
        view.rateDependencyDisplay = on;
        view.repoShowData2d = on;
        view.repoShowSpectra3d = on;
        view.repoShowSpectraFits = on;

        syncUIToModelState();
        takeQueue();
        for (const char* name : checks) EXPECT_EQ(ZUI::zuiFindByName(name)->getI("selected", -1), on) << name;
        // Pairs holds bare character pointers, so the string needs a name that keeps it alive
        // while find() reads it.
        const std::string val = std::to_string(on);
        // No widgets were made for these three, so they are checked through the queued messages
        // instead.
        for (const char* name : {"repoShowData2d", "repoShowSpectra3d", "repoShowSpectraFits"})
            EXPECT_NE(find("ZUISet", {{"key", "selected"}, {"val", val.c_str()}, {"toZUI", name}}), -1) << name;
    }
}

// A multiple of 1.25 gives 1 / 1.25 = 0.8. The second half builds on the first: that 0.8 is the
// value which must survive a multiple of 0. The reference points into the session, so what the
// sync writes is seen without fetching the settings again.
TEST_F(PanelsFrameSync, SessionColourBoundaryIsTheReciprocalOfTheStoredMultiple)
{
    auto& varidome = mox::session::stateOf(theSession()).settings.varidome;
    varidome.exportMultiple = 1.25;
    syncUIToModelState();
    EXPECT_DOUBLE_EQ(varidome.varidomeColorBoundary, 0.8);
    // No reciprocal of nothing: the boundary stays.
    varidome.exportMultiple = 0.0;
    syncUIToModelState();
    EXPECT_DOUBLE_EQ(varidome.varidomeColorBoundary, 0.8);
}

}  // namespace
