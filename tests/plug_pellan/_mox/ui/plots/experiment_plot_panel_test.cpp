// An experiment's plot panel in process, without a window: what the builder
// makes and where, the legend's texts and colours (set on the widgets, never
// formatted into a message), the residual plot, the transformed-plot button,
// the legend width test, and the refresh after a resize.

#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "oxulib/gfx/zglfont.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/plots/plot_labels.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"

namespace {

// Every character 10 pixels wide.
constexpr float kAdvance = 10.f;

// Fixture for panels built in process. Each test starts with one experiment, index 0, selected,
// and without a verdana8 font, so legends begin in their narrow form. Tests edit the document
// first and then call build(), because the builder reads the model when it makes the widgets.
class ExperimentPlotPanel : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The builder parents its panels to moxUi().pluginPanel, so this has to be set before the
        // first build.
        moxUi().pluginPanel = widget("pluginPanel", "ZUIPanel");
        loadProject(1);
        documentForInPlaceEdits().project.experimentSelected = 0;
    }
    void TearDown() override
    {
        // The font hash outlives a test. Left registered, the font would give later tests a text
        // width where they expect none.
        zglFontHash.putP("verdana8", nullptr);
        // Panels are named after the experiment index. Eight covers the largest project here,
        // three experiments plus one series member, and indices without a panel are skipped.
        for (int i = 0; i < 8; ++i)
            if (ZUI* w = named("Mox_ExperimentPlotPanel" + std::to_string(i))) w->die();
        FrameTest::TearDown();
    }

    static void registerFont()
    {
        // Static because the hash holds the font's address after this function has returned.
        static ZGLFont font;
        for (int& a : font.advance) a = static_cast<int>(kAdvance);
        font.lineH = 12;
        zglFontHash.putP("verdana8", &font, 0, 1);
    }

    // Looks the experiment up anew on each call, so it still gives the right one after
    // loadProject() or createSeries() has changed the list. The index is not checked.
    static kinetics::Experiment& experiment(int e)
    {
        return documentForInPlaceEdits().model.experiments[static_cast<std::size_t>(e)];
    }
    static ZUI* named(const std::string& name) { return findWidget(name); }
    // A missing widget gives a marker with its name, so a failed comparison tells which one was
    // absent instead of dereferencing null.
    static std::string text(const std::string& name)
    {
        ZUI* w = named(name);
        return w ? w->getS("text", "") : "<missing " + name + ">";
    }
    // Names in sibling order from headChild on, so comparing the result checks the order of the
    // children as well as their presence.
    static std::vector<std::string> childNames(ZUI* w)
    {
        std::vector<std::string> out;
        for (ZUI* c = w->headChild; c; c = c->next) out.emplace_back(c->name);
        return out;
    }

    // Builds the panel of experiment e and takes the messages the build queued, so that a later
    // takeQueue() shows only what the test itself caused.
    ZUI* build(int e = 0, int maximize = 1)
    {
        ZUI* panel = createExperimentPlotUI(e, 0, maximize);
        takeQueue();
        return panel;
    }
};

TEST_F(ExperimentPlotPanel, BuildsTheFramedPanelInThePluginView)
{
    // An id unlike the index 0 tells the two apart: messages carry expId=42, while widget names
    // end in 0.
    experiment(0).id = 42;
    ZUI* panel = build();
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->name, "Mox_ExperimentPlotPanel0");
    EXPECT_EQ(panel->parent, moxUi().pluginPanel);
    EXPECT_EQ(panel->layoutManual, 1);
    EXPECT_STREQ(panel->getS("sendMsg", ""), "type=Mox_DataPlotPanelClicked left=1 expId=42");

    // The first child is the frame the grid colours; it holds the information block and the plot.
    ZUI* frame = panel->headChild;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(childNames(frame), (std::vector<std::string>{"Mox_ExperimentPlotInfo0", "Mox_ExperimentPlot0"}));
    // The fourth child, which holds the observable entries, is only counted here; other tests
    // reach it as the block's tailChild.
    std::vector<std::string> info = childNames(named("Mox_ExperimentPlotInfo0"));
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[0], "Mox_ExperimentPlotLabel0");
    EXPECT_EQ(info[1], "Mox_ExperimentPlotSSE0");
    EXPECT_EQ(info[2], "Mox_ExperimentPlotFitWindow0");

    ZUI* plot = named("Mox_ExperimentPlot0");
    // The default of -1 keeps a missing key from passing as experiment 0.
    EXPECT_EQ(plot->getI("userid", -1), 0);
    EXPECT_EQ(plot->getp("unrangedCallback"), reinterpret_cast<void*>(&viewExperimentPlotCallback));
    EXPECT_STREQ(plot->getS("sendMsgOnRClick", ""), "type=Mox_DataPlotClicked right=1 expId=42");
    EXPECT_STREQ(plot->getS("panelColor", ""), "plotBackground");
    // Its first child is the maximise button; the message names the button itself.
    ZUI* button = plot->headChild;
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(button->getS("text", ""), ">");
    // One string holds two messages parted by a semicolon: the first maximises by experiment id,
    // the second selects the tab button by index. The button's own name is read back from the
    // widget to form the expected text.
    EXPECT_EQ(std::string(button->getS("sendMsg", "")),
              std::string("type=Mox_MaximizePlot plotType=0 id=42 buttonName=") + button->name +
                  "; type=ZUISet key=selected val=1 toZUI=Mox_ExperimentTabButton0");
    EXPECT_EQ(text("Mox_ExperimentPlotLabel0"), "Exp 1. (TIME) (no description)");
}

TEST_F(ExperimentPlotPanel, KeepsTheNetworkViewAboveAndTheMaximisedArrow)
{
    // The arrow turns to "<" when both the stored id and the plot type, 0 here, match this plot.
    mox::session::stateOf(theSession()).viewOptions.maximizePlotId = experiment(0).id;
    mox::session::stateOf(theSession()).viewOptions.maximizePlotType = 0;
    createExperimentPlotUI(0, 0, 1);
    takeQueue();
    EXPECT_NE(find("ZUIOrderAbove", {{"toMove", "Mox_ModelViewFS"}, {"reference", "Mox_ExperimentPlotPanel0"}}), -1);
    EXPECT_STREQ(named("Mox_ExperimentPlot0")->headChild->getS("text", ""), "<");

    named("Mox_ExperimentPlotPanel0")->die();
    // Collected before the rebuild, so that lookups by name find the new widgets and not those
    // that just died.
    ZUI::zuiGarbageCollect();
    build(0, 0);
    // With maximize 0 no button is made, which leaves this plot without children.
    EXPECT_EQ(named("Mox_ExperimentPlot0")->headChild, nullptr);
    EXPECT_EQ(createExperimentPlotUI(5, 0, 1), nullptr);
}

TEST_F(ExperimentPlotPanel, OneEntryPerObservableAndMemberHiddenWhenUnplotted)
{
    xcore::document::ProjectDocument& d = documentForInPlaceEdits();
    d.model.experiments[0].observables = {"A", "B"};
    for (kinetics::Mixstep& step : d.model.experiments[0].mixsteps) step.dataRefs.resize(2);
    // Three counts the master, so the series is experiments 0, 1 and 2. With two observables that
    // makes 2 x 3 = 6 entries, and the heading brings the block to 7.
    mox::createSeries(d.model, 0, 3, 0, 0, 0);
    // Cleared on the master only, after the series exists, yet the entries of all three
    // experiments for observable 1 must be hidden.
    experiment(0).metadata.plottedObservables[1] = false;
    build();
    const std::vector<std::string> entries = childNames(named("Mox_ExperimentPlotInfo0")->tailChild);
    ASSERT_EQ(entries.size(), 7u);
    // The digits are master, observable and place in the series: 012 is observable 1 of the third
    // experiment. The heading is skipped here and checked by its text below.
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 1, entries.end()),
              (std::vector<std::string>{"Mox_ObsSSE000", "Mox_ObsSSE001", "Mox_ObsSSE002", "Mox_ObsSSE010",
                                        "Mox_ObsSSE011", "Mox_ObsSSE012"}));
    EXPECT_EQ(std::string(named("Mox_ExperimentPlotInfo0")->tailChild->headChild->getS("text", "")),
              "Obs Conc,Chi2: ");
    // Entries of an unplotted observable are still created and only flagged hidden, so their names
    // can be looked up either way.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(named("Mox_ObsSSE00" + std::to_string(k))->getI("hidden", 0), 0);
        EXPECT_EQ(named("Mox_ObsSSE01" + std::to_string(k))->getI("hidden", 0), 1);
    }

    // Without the chi-square display the block holds its three lines only.
    named("Mox_ExperimentPlotPanel0")->die();
    ZUI::zuiGarbageCollect();
    experiment(0).metadata.displayObservableSSE = false;
    build();
    EXPECT_EQ(childNames(named("Mox_ExperimentPlotInfo0")),
              (std::vector<std::string>{"Mox_ExperimentPlotLabel0", "Mox_ExperimentPlotSSE0",
                                        "Mox_ExperimentPlotFitWindow0"}));
}

TEST_F(ExperimentPlotPanel, LegendTextsAndColoursGoStraightIntoTheWidgets)
{
    kinetics::Experiment& e = experiment(0);
    // Put into a message unquoted, the semicolon in this expression would start a second message,
    // QuitApp.
    e.observables = {"A + 'x;type=QuitApp'", "B"};
    for (kinetics::Mixstep& step : e.mixsteps) step.dataRefs.resize(2);
    // Values are shown to three significant digits: 0.012345 becomes 0.0123 and 2.0 becomes 2.
    e.observableSSE = {0.012345, 2.0};
    e.metadata.observableColors[0] = static_cast<std::int32_t>(0x11223344u);
    e.metadata.description = R"(it's "quoted")";
    e.metadata.fitWeight = 2.0;
    build();
    EXPECT_EQ(text("Mox_ExperimentPlotLabel0"), R"(Exp 1. (TIME) it's "quoted")");
    EXPECT_EQ(text("Mox_ExperimentPlotSSE0").find("sim="), 0u);
    EXPECT_NE(text("Mox_ExperimentPlotSSE0").find("(w=2)"), std::string::npos);
    // No font, no width: values only.
    EXPECT_EQ(text("Mox_ObsSSE000"), "[0.0123]");
    EXPECT_EQ(text("Mox_ObsSSE010"), "[2]");
    // The stored colour keeps its upper three bytes and its lowest byte is replaced: 0x11223344
    // becomes 0x112233E0. Observable 1 has no stored colour, so only that lowest byte is checked
    // for it.
    EXPECT_EQ(named("Mox_ObsSSE000")->getU("textColor", 0), 0x112233E0u);
    EXPECT_EQ(named("Mox_ObsSSE010")->getU("textColor", 0) & 0xFFu, 0xE0u);

    // Wide enough for the expressions, and user text is never queued.
    registerFont();
    // No layout runs here, so the width is set by hand. The full legend is about 45 characters,
    // 450 pixels at 10 each, and fits easily.
    named("Mox_ExperimentPlotInfo0")->w = 1000.f;
    updateExperimentLegend(0, 0);
    EXPECT_EQ(text("Mox_ObsSSE000"), "[A + 'x;type=QuitApp',0.0123]");
    EXPECT_EQ(text("Mox_ObsSSE010"), "[B,2]");
    takeQueue();
    EXPECT_EQ(count("ZUISet"), 0);
    EXPECT_EQ(count("QuitApp"), 0);
    EXPECT_EQ(count("ZUILayout", {{"toZUI", "Mox_ExperimentPlotInfo0"}}), 1);
}

TEST_F(ExperimentPlotPanel, SeriesEntriesNameEachMembersValue)
{
    xcore::document::ProjectDocument& d = documentForInPlaceEdits();
    mox::createSeries(d.model, 0, 3, 0, 0, 0);
    const std::vector<double> a = {1.0, 2.5, 5.0};
    for (int k = 0; k < 3; ++k) {
        // The varied initial value is the first number in an entry and the experiment's
        // observableSSE the second: member 1 has 2.5 and 0.5 * 2 = 1, hence "[2.5,1]".
        ASSERT_TRUE(mox::setInitialCondition(d.model, k, 0, 0, a[static_cast<std::size_t>(k)]));
        experiment(k).observableSSE = {0.5 * (k + 1)};
        experiment(k).observables = {"A"};
    }
    build();
    // No font, no width: the values alone (the program test sees the names where they fit).
    EXPECT_EQ(text("Mox_ObsSSE000"), "[1,0.5]");
    EXPECT_EQ(text("Mox_ObsSSE001"), "[2.5,1]");
    EXPECT_EQ(text("Mox_ObsSSE002"), "[5,1.5]");

    // A member's refresh touches its own entry only.
    for (int k = 0; k < 3; ++k) named("Mox_ObsSSE00" + std::to_string(k))->putS("text", "stale");
    experiment(2).observableSSE = {7.0};
    // Experiment 2 has no panel of its own; its index leads to the third entry in the master's
    // panel.
    updateExperimentLegend(2, 0);
    EXPECT_EQ(text("Mox_ObsSSE000"), "stale");
    EXPECT_EQ(text("Mox_ObsSSE001"), "stale");
    EXPECT_EQ(text("Mox_ObsSSE002"), "[5,7]");
}

TEST_F(ExperimentPlotPanel, IndicesOutsideTheListAreIgnored)
{
    build();
    named("Mox_ExperimentPlotSSE0")->putS("text", "stale");
    // With one experiment loaded, 1 is the first index past the end.
    for (int e : {1, 99, -1}) updateExperimentLegend(e, 1);
    EXPECT_EQ(text("Mox_ExperimentPlotSSE0"), "stale");
    EXPECT_TRUE(takeQueue().empty());
}

TEST_F(ExperimentPlotPanel, ResidualPlotSitsBeforeThePlotAndFollowsIt)
{
    // Set before the build, so the builder itself makes the residual plot.
    experiment(0).metadata.plotResiduals = true;
    build();
    ZUI* plot = named("Mox_ExperimentPlot0");
    ZUI* residual = named("Mox_ExperimentResidualPlot0");
    ASSERT_NE(residual, nullptr);
    EXPECT_EQ(residual->next, plot);
    EXPECT_EQ(residual->getp("unrangedCallback"), reinterpret_cast<void*>(&viewExperimentPlotResidualCallback));
    EXPECT_DOUBLE_EQ(residual->getD("y0", 0.0), -1.0);
    // A change of the plot's x0 sends this message, which is how the residual plot keeps to the
    // same range.
    EXPECT_STREQ(plot->getNotifyMsg("x0"), "type=Mox_ResidualPlotUpdate expIndex=0");

    takeQueue();
    // Asking again while one exists must leave a single residual plot, still directly before its
    // plot. The count of 2 below is the plot and its residual plot together.
    createExperimentResidualPlot(0, true);
    takeQueue();
    EXPECT_EQ(count("Mox_ResidualPlotUpdate", {{"expIndex", "0"}}), 1);
    EXPECT_EQ(named("Mox_ExperimentResidualPlot0")->next, plot);
    int residuals = 0;
    for (ZUI* c = plot->parent->headChild; c; c = c->next) residuals += c->getS("class", "") == std::string("ZUIPlot");
    EXPECT_EQ(residuals, 2);

    createExperimentResidualPlot(0, false);
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(named("Mox_ExperimentResidualPlot0"), nullptr);
    // The notifications go with the residual plot, so the main plot stops sending updates for a
    // widget that is gone.
    EXPECT_FALSE(plot->has("notify-x0"));
    EXPECT_FALSE(plot->has("notify-y0"));
}

TEST_F(ExperimentPlotPanel, TransformedButtonCyclesTheStoredState)
{
    experiment(0).metadata.hasTransformedObservables = true;
    build();
    // With no stored state the builder stores 2. Each click then steps 2, 0, 1 and back to 2, and
    // the label names the state now in force.
    EXPECT_EQ(experiment(0).metadata.plotTransformedObservablesState, 2);
    ZUI* button = named("Mox_ExperimentPlot0")->tailChild;
    ASSERT_NE(button, named("Mox_ExperimentPlot0")->headChild);
    EXPECT_STREQ(button->getS("text", ""), "Species + SVD");
    const std::string message = button->getS("sendMsg", "");
    EXPECT_EQ(message, std::string("type=Mox_PlotTransformedObservables eIndex=0 buttonName=") + button->name);

    send(message.c_str());
    EXPECT_EQ(experiment(0).metadata.plotTransformedObservablesState, 0);
    EXPECT_STREQ(button->getS("text", ""), "Species Only");
    send(message.c_str());
    EXPECT_EQ(experiment(0).metadata.plotTransformedObservablesState, 1);
    EXPECT_STREQ(button->getS("text", ""), "SVD Only");

    // Forged: another experiment, or a button elsewhere, changes nothing of this one.
    named("Mox_ExperimentPlotLabel0")->putS("text", "label");
    send("type=Mox_PlotTransformedObservables eIndex=4 buttonName=Mox_ExperimentPlotLabel0");
    send("type=Mox_PlotTransformedObservables eIndex=-1");
    send("type=Mox_PlotTransformedObservables buttonName=Mox_ExperimentPlotLabel0");
    EXPECT_EQ(experiment(0).metadata.plotTransformedObservablesState, 1);
    // The index is valid, so the state steps from 1 to 2, but the named widget is not a child of
    // this plot and keeps its text. The real button was not named and still reads "SVD Only".
    send("type=Mox_PlotTransformedObservables eIndex=0 buttonName=Mox_ExperimentPlotLabel0");
    EXPECT_EQ(text("Mox_ExperimentPlotLabel0"), "label");
    EXPECT_EQ(experiment(0).metadata.plotTransformedObservablesState, 2);
    EXPECT_STREQ(button->getS("text", ""), "SVD Only");

    // A stored state is kept when the panel is built again.
    named("Mox_ExperimentPlotPanel0")->die();
    ZUI::zuiGarbageCollect();
    // A stored 0 must count as a choice; taken for unset, it would become 2 again.
    experiment(0).metadata.plotTransformedObservablesState = 0;
    build();
    EXPECT_STREQ(named("Mox_ExperimentPlot0")->tailChild->getS("text", ""), "Species Only");
}

TEST_F(ExperimentPlotPanel, LegendWidthTestMeasuresPlottedOrdinaryObservables)
{
    kinetics::Experiment& e = experiment(0);
    e.observables = {"A", "B", "svd_1"};
    e.observableSSE = {0.5, 0.25};
    build();
    ZUI* info = named("Mox_ExperimentPlotInfo0");
    EXPECT_FALSE(experimentLegendIncludeObservableInstructions(0)) << "no font";
    registerFont();
    // "Obs Chi2:[A,0.5] [B,0.25] " is 26 characters; the transformed one is left out.
    const float width = 26 * kAdvance;
    // The text must be strictly narrower than the block: 260 pixels fit in 261 but not in 260.
    info->w = width + 1.f;
    EXPECT_TRUE(experimentLegendIncludeObservableInstructions(0));
    info->w = width;
    EXPECT_FALSE(experimentLegendIncludeObservableInstructions(0));
    // An unplotted observable takes no room.
    e.metadata.plottedObservables[1] = false;
    // "Obs Chi2:[A,0.5] " is 17 characters, so 171 pixels are just enough once B is left out.
    info->w = 17 * kAdvance + 1.f;
    EXPECT_TRUE(experimentLegendIncludeObservableInstructions(0));
    EXPECT_FALSE(experimentLegendIncludeObservableInstructions(1));
    EXPECT_FALSE(experimentLegendIncludeObservableInstructions(-1));
}

TEST_F(ExperimentPlotPanel, ResizeRefreshesEveryMastersLegendAFrameLater)
{
    loadProject(3);
    xcore::document::ProjectDocument& d = documentForInPlaceEdits();
    // A series of two adds one member to experiment 1. It lands at index 3, so the masters remain
    // 0, 1 and 2.
    mox::createSeries(d.model, 1, 2, 0, 0, 0);
    for (int e : kinetics::getMasterExperimentIndices(d.model, false)) build(e);
    takeQueue();

    send("type=ZUIReshape oldW=800 oldH=600 newW=1024 newH=700");
    takeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(count("Mox_ExperimentPlotsChangedSize", {{"__countdown__", "1"}}), 1);

    std::vector<int> masters;
    // Only experiments with a panel have this widget, so the list gathers the masters and shows
    // that the member got none.
    for (int e = 0; e < static_cast<int>(d.model.experiments.size()); ++e)
        if (ZUI* sse = named("Mox_ExperimentPlotSSE" + std::to_string(e))) {
            sse->putS("text", "stale");
            masters.push_back(e);
        }
    EXPECT_EQ(masters, (std::vector<int>{0, 1, 2}));
    // Sent by hand in place of the queued message, whose countdown of 1 would deliver it a frame
    // later.
    send("type=Mox_ExperimentPlotsChangedSize");
    for (int e : masters) EXPECT_NE(text("Mox_ExperimentPlotSSE" + std::to_string(e)), "stale") << e;
    // One layout per master, none for the series member.
    takeQueue();
    EXPECT_EQ(count("ZUILayout"), 3);
}

}  // namespace
