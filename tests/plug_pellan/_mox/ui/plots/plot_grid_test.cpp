// The plot grid: which plot panels show, where each sits, the maximised plot and
// plot-single, on panels made by name the way the experiments panel makes them.
// Experiment ids differ from their indices, so a mix-up of the two shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/model/plot_ranges.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"

namespace {

// Builds five experiment panels by hand, then drives the plot grid both by direct calls such as
// plotsLayout() and by sent messages. Results are read back from four places: the panels' "hidden"
// and "layoutManual_*" properties, the button texts, the session's view options and the message
// queue. The queue is shared by all steps of a test, so a test that counts messages first empties
// what earlier steps left there. Messages name an experiment by its id, while the widgets made
// here carry its index in their names.
constexpr int kExperiments = 5;

// Gives 100, 110, 120, 130, 140 for the five indices, so no index from 0 to 4 is also a valid id.
int experimentId(int index) { return 100 + 10 * index; }

// Kept outside the fixture because the reader handed to the grid is a plain function without an
// object. SetUp puts it back to -1, which stands for no selection.
int selectedCollectionForTest = -1;
int readSelectedCollection() { return selectedCollectionForTest; }

// Supplies the widgets the grid looks up by name, plus helpers that turn the grid's state into
// values a test can compare.
class PlotGridTest : public cycletest::SessionFrameTest {
protected:
    void SetUp() override
    {
        SessionFrameTest::SetUp();
        loadProject(kExperiments);
        for (int i = 0; i < kExperiments; ++i)
            documentForInPlaceEdits().model.experiments[static_cast<std::size_t>(i)].id = experimentId(i);
        // toggle() writes to the widget it finds without a null check, so each toggle a test flips
        // has to be made here first.
        for (const char* toggle : {"toggleExperimentEditor", "toggleDataRepository", "toggleVaridomeEditor",
                                   "plotSingleExp", "plotSingleData"})
            widget(toggle, "ZUIButton");
        // Only the experiments panel starts open; a test about data plots has to switch its own
        // toggle on.
        toggle("toggleExperimentEditor", 1);
        area_ = widget("plotArea", "ZUIPanel");
        for (int i = 0; i < kExperiments; ++i) addExperimentPanel(i);
        selectedCollectionForTest = -1;
        setRepoSelectionReader(readSelectedCollection);
    }
    void TearDown() override
    {
        // The reader is taken out before the session goes down, so it does not stay installed
        // beyond this test.
        setRepoSelectionReader(nullptr);
        SessionFrameTest::TearDown();
    }

    // Panel, its inner frame first, and the plot with its maximise button first.
    void addExperimentPanel(int i)
    {
        // Names use the index i and not experimentId(i), so the code under test must translate
        // between the two to find a panel from a message.
        ZUI* panel = addChild(area_, "ZUIPanel", ("Mox_ExperimentPlotPanel" + std::to_string(i)).c_str());
        addChild(panel, "ZUIPanel", ("frame" + std::to_string(i)).c_str());
        ZUI* plot = addChild(panel, "ZUIPanel", ("Mox_ExperimentPlot" + std::to_string(i)).c_str());
        addChild(plot, "ZUIButton", ("maxButton" + std::to_string(i)).c_str())->putS("text", ">");
    }

    static ZUI* find(const std::string& name) { return findWidget(name); }
    static ZUI* panel(int i) { return find("Mox_ExperimentPlotPanel" + std::to_string(i)); }
    // Needs the button to exist, since the lookup result is used unchecked; after a test kills a
    // button, its index must not be asked for.
    static std::string button(int i) { return find("maxButton" + std::to_string(i))->getS("text", ""); }
    static void toggle(const char* name, int on) { find(name)->putI("selected", on); }

    // Indices of the experiment panels left visible.
    static std::vector<int> visible()
    {
        // A missing panel is left out, and one that never had "hidden" written counts as visible
        // because the default is 0. Before any layout the list therefore holds all the panels.
        std::vector<int> out;
        for (int i = 0; i < kExperiments; ++i)
            if (panel(i) && panel(i)->getI("hidden", 0) == 0) out.push_back(i);
        return out;
    }

    // The panels, in this order, hold the slots 0, 1, ... of a grid of their count.
    static void expectGrid(const std::vector<int>& panels)
    {
        // Expected places come from mox::plotGridSlot itself, so this checks which panel got which
        // slot and not the slot formula. For {0, 1, 3, 4} the count is 4 and panel 3 must hold
        // slot 2.
        const int count = static_cast<int>(panels.size());
        for (int k = 0; k < count; ++k) {
            ZUI* p = panel(panels[static_cast<std::size_t>(k)]);
            const mox::PlotGridSlot slot = mox::plotGridSlot(count, k);
            EXPECT_STREQ(p->getS("layoutManual_x", ""), slot.x.c_str()) << "panel " << panels[k];
            EXPECT_STREQ(p->getS("layoutManual_y", ""), slot.y.c_str()) << "panel " << panels[k];
            EXPECT_STREQ(p->getS("layoutManual_w", ""), slot.w.c_str()) << "panel " << panels[k];
            EXPECT_STREQ(p->getS("layoutManual_h", ""), slot.h.c_str()) << "panel " << panels[k];
        }
    }

    // Runs the queued maximise requests, as the next frame would; the rest are dropped.
    static void runQueuedMaximize()
    {
        // Loops until the queue is empty, so messages queued by a dispatched request are taken in
        // the same run. A dropped message is deleted here because dequeuing handed it to this
        // loop.
        while (ZHashTable* m = zMsgDequeue()) {
            if (std::string(m->getS("type", "")) == "Mox_MaximizePlot")
                zMsgDispatchNow(m);
            else
                delete m;
        }
    }

    // The plug-in's own queued messages; the toolkit's notices are left out.
    static std::vector<std::string> queuedMox()
    {
        std::vector<std::string> out;
        // Draining removes the toolkit's notices too, so a second call reports only what was
        // queued since the first. The rfind from position 0 is a prefix test.
        for (const std::string& type : drainTypes())
            if (type.rfind("Mox_", 0) == 0) out.push_back(type);
        return out;
    }

    static void expectNothingMaximised()
    {
        // Both fields have to be reset together; an id left behind with type -1 would fail here.
        EXPECT_EQ(theViewOptions().maximizePlotId, -1);
        EXPECT_EQ(theViewOptions().maximizePlotType, -1);
    }

    ZUI* area_ = nullptr;
};

TEST_F(PlotGridTest, VisiblePanelsFillANearSquareGridInIndexOrder)
{
    plotsLayout();
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4}));
    // Five panels: 2 columns, 3 rows; the fifth in the bottom-left cell.
    EXPECT_STREQ(panel(4)->getS("layoutManual_x", ""), "W 2 / 0 *");
    // Literal strings pin the slot formula, which expectGrid alone would not. Index 4 in two
    // columns is column 4 % 2 = 0 and row 4 / 2 = 2.
    EXPECT_STREQ(panel(4)->getS("layoutManual_y", ""), "H H 3 / - H 3 / 2 * -");
    expectGrid({0, 1, 2, 3, 4});
    EXPECT_EQ(queuedMox(), (std::vector<std::string>{"Mox_ExperimentPlotsChangedSize"}));

    // An experiment whose plot is switched off leaves its slot to the next one.
    documentForInPlaceEdits().model.experiments[2].metadata.expPlot = false;
    // The count falls from 5 to 4, so panel 3 moves from slot 3 of five to slot 2 of four.
    plotsLayout();
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 3, 4}));
    expectGrid({0, 1, 3, 4});

    // With the experiments panel closed nothing shows.
    toggle("toggleExperimentEditor", 0);
    // The return value agrees with the number of panels left showing, here none.
    EXPECT_EQ(experimentPlotsUpdateVisibility(), 0);
    EXPECT_TRUE(visible().empty());
}

// The grid is reconsidered on every layout: a panel whose visibility stays
// is not written again, since each write queues its hidden-changed notices
// (a walk of its subtree) and the grid holds a panel per collection.
TEST_F(PlotGridTest, OnlyAPanelWhoseVisibilityChangesIsNotified)
{
    // Each call empties the whole queue and returns the names of the widgets whose hidden state
    // was reported as changed.
    const auto hiddenNotices = [] {
        std::vector<std::string> out;
        for (const cycletest::Message& m : drain())
            if (std::string(m->getS("type", "")) == "ZUINotifyHiddenChanged") out.push_back(m->getS("toZUI", ""));
        return out;
    };
    plotsLayout();
    // Called only to discard the notices of the first layout, so the next call sees those of the
    // second alone.
    hiddenNotices();
    plotsLayout();
    EXPECT_EQ(hiddenNotices(), std::vector<std::string>{});

    documentForInPlaceEdits().model.experiments[2].metadata.expPlot = false;
    plotsLayout();
    // Panels 3 and 4 change slots here as well, but moving a panel must not count as a change of
    // visibility.
    EXPECT_EQ(hiddenNotices(), std::vector<std::string>{"Mox_ExperimentPlotPanel2"});
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 3, 4}));
    documentForInPlaceEdits().model.experiments[2].metadata.expPlot = true;
    plotsLayout();
    EXPECT_EQ(hiddenNotices(), std::vector<std::string>{"Mox_ExperimentPlotPanel2"});
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(PlotGridTest, MaximiseLeavesOnePanelAndRestoreBringsAllBack)
{
    plotsLayout();
    // Id 130 stands for index 3; code that took the id for an index would find no panel.
    send(("type=Mox_MaximizePlot plotType=0 id=" + std::to_string(experimentId(3))).c_str());
    EXPECT_EQ(visible(), (std::vector<int>{3}));
    expectGrid({3});
    EXPECT_EQ(theViewOptions().maximizePlotId, experimentId(3));
    EXPECT_EQ(theViewOptions().maximizePlotType, 0);
    for (int i = 0; i < kExperiments; ++i) EXPECT_EQ(button(i), i == 3 ? "<" : ">") << i;

    // Type and id both -1 are the request to restore the whole grid.
    send("type=Mox_MaximizePlot plotType=-1 id=-1");
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4}));
    expectGrid({0, 1, 2, 3, 4});
    expectNothingMaximised();
    for (int i = 0; i < kExperiments; ++i) EXPECT_EQ(button(i), ">") << i;
}

TEST_F(PlotGridTest, AButtonTogglesAndRestoringClearsPlotSingle)
{
    // The same text is sent twice, so it is the current state that decides whether a press
    // maximises or restores. The buttonName key sets it apart from the plain requests in the test
    // above.
    const std::string press =
        "type=Mox_MaximizePlot plotType=0 buttonName=maxButton1 id=" + std::to_string(experimentId(1));
    send(press.c_str());
    EXPECT_EQ(visible(), (std::vector<int>{1}));
    std::vector<cycletest::Message> queued = drain();
    ASSERT_FALSE(queued.empty());
    // The pressed button's new text must be the first message in the queue, ahead of whatever the
    // layout adds.
    EXPECT_STREQ(queued[0]->getS("type", ""), "ZUISet");
    EXPECT_STREQ(queued[0]->getS("val", ""), "<");
    EXPECT_STREQ(queued[0]->getS("toZUI", ""), "maxButton1");

    // Pressed again it restores, and plot-single is cleared with it.
    mox::session::stateOf(theSession()).viewOptions.ExperimentEditorPlotSingle = 1;
    toggle("plotSingleExp", 1);
    send(press.c_str());
    queued = drain();
    ASSERT_FALSE(queued.empty());
    EXPECT_STREQ(queued[0]->getS("val", ""), ">");
    expectNothingMaximised();
    EXPECT_EQ(theViewOptions().ExperimentEditorPlotSingle, 0);
    // The default of 1 makes the check fail if "selected" were absent; the other getI checks
    // likewise pass a default that differs from the expected value.
    EXPECT_EQ(find("plotSingleExp")->getI("selected", 1), 0);
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(PlotGridTest, PlotSingleShowsOnlyTheSelectedExperiment)
{
    // The selection is an index, whereas maximizePlotId below must come out as the id, 120.
    documentForInPlaceEdits().project.experimentSelected = 2;
    // Shown in single mode even with its own plot switched off.
    documentForInPlaceEdits().model.experiments[2].metadata.expPlot = false;
    toggle("plotSingleExp", 1);
    send("type=Mox_PlotSingle plotSingleExp=1");
    EXPECT_EQ(theViewOptions().ExperimentEditorPlotSingle, 1);
    // The message stores the option at once but only queues the maximise request, so the panels do
    // not change until that request is dispatched.
    runQueuedMaximize();
    EXPECT_EQ(visible(), (std::vector<int>{2}));
    EXPECT_EQ(theViewOptions().maximizePlotId, experimentId(2));

    // The same value again does nothing.
    send("type=Mox_PlotSingle plotSingleExp=1");
    // The queue was emptied by runQueuedMaximize(), so anything found here would come from the
    // repeated message.
    EXPECT_TRUE(drain().empty());

    toggle("plotSingleExp", 0);
    send("type=Mox_PlotSingle plotSingleExp=0");
    runQueuedMaximize();
    // Experiment 2 drops out again because its own plot is still switched off and single mode no
    // longer overrides that.
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 3, 4}));
    expectNothingMaximised();
}

TEST_F(PlotGridTest, PlotSingleWithoutASelectionMaximisesNothing)
{
    // A plot is already maximised beforehand, so the queued request must carry -1 and not repeat
    // the old id 110.
    mox::session::stateOf(theSession()).viewOptions.maximizePlotId = experimentId(1);
    mox::session::stateOf(theSession()).viewOptions.maximizePlotType = 0;
    documentForInPlaceEdits().project.experimentSelected = -1;
    send("type=Mox_PlotSingle plotSingleExp=1");
    std::vector<cycletest::Message> queued = drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->getI("id", 0), -1);
    EXPECT_EQ(queued[0]->getI("plotType", 0), -1);

    // A data selection that names no collection is no selection either.
    selectedCollectionForTest = 12;
    send("type=Mox_PlotSingle plotSingleData=1");
    queued = drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->getI("id", 0), -1);
    // Turning on single mode for data has switched off the one for experiments.
    EXPECT_EQ(theViewOptions().ExperimentEditorPlotSingle, 0);
    EXPECT_EQ(theViewOptions().DataRepoPlotSingle, 1);
}

TEST_F(PlotGridTest, AnIdNamingNoPlotChangesNothing)
{
    plotsLayout();
    // Emptied after the layout, so that the queue check in the loop can only see messages caused
    // by a forged request.
    cycletest::emptyQueue();
    // Valid experiment ids run from 100 to 140. The last entry pairs an unknown id with a real
    // button, whose text must stay ">".
    const char* forged[] = {
        "type=Mox_MaximizePlot plotType=0 id=3",  // an index, not an id
        "type=Mox_MaximizePlot plotType=0 id=99999",
        "type=Mox_MaximizePlot plotType=1 id=4",
        "type=Mox_MaximizePlot plotType=2 id=0",
        "type=Mox_MaximizePlot plotType=9 id=0",
        "type=Mox_MaximizePlot plotType=0 id=77 buttonName=maxButton0",
    };
    for (const char* text : forged) {
        send(text);
        EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4})) << text;
        expectNothingMaximised();
        EXPECT_TRUE(drain().empty()) << text;
        EXPECT_EQ(button(0), ">") << text;
    }
}

TEST_F(PlotGridTest, AMaximisedPlotThatIsGoneIsDropped)
{
    // As after the maximised experiment was deleted: nothing would show.
    mox::session::stateOf(theSession()).viewOptions.maximizePlotId = 5000;
    mox::session::stateOf(theSession()).viewOptions.maximizePlotType = 0;
    // A stale "<" on a button must be put right by the same layout that drops the lost plot.
    find("maxButton2")->putS("text", "<");
    plotsLayout();
    expectNothingMaximised();
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(button(2), ">");
    expectGrid({0, 1, 2, 3, 4});
}

TEST_F(PlotGridTest, ClosingThePanelOfTheMaximisedPlotCancelsIt)
{
    send(("type=Mox_MaximizePlot plotType=0 id=" + std::to_string(experimentId(0))).c_str());
    cycletest::emptyQueue();
    toggle("toggleExperimentEditor", 0);
    send("type=Mox_PlotsLayout");
    // Unlike a direct layout with a lost plot, the message queues a cancel request. Draining it
    // without dispatching leaves plot 0 maximised, which the last check of this test relies on.
    std::vector<cycletest::Message> queued = drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("type", ""), "Mox_MaximizePlot");
    EXPECT_EQ(queued[0]->getI("id", 0), -1);

    // With the panel open the message only lays out.
    toggle("toggleExperimentEditor", 1);
    send("type=Mox_PlotsLayout");
    EXPECT_EQ(queuedMox(), (std::vector<std::string>{"Mox_ExperimentPlotsChangedSize"}));
    EXPECT_EQ(visible(), (std::vector<int>{0}));
}

TEST_F(PlotGridTest, MissingPanelsAndButtonsAreSkipped)
{
    // Three kinds of gap: panel 1 is gone entirely, plot 3 has lost its button, and panel 4 has
    // neither frame nor plot.
    panel(1)->die();
    find("Mox_ExperimentPlot3")->killChildren();
    panel(4)->killChildren();
    ZUI::zuiGarbageCollect();
    plotsLayout();
    EXPECT_EQ(visible(), (std::vector<int>{0, 2, 3, 4}));
    // The four remaining panels close up, so panel 2 takes slot 1 and no cell is kept for the
    // missing one.
    expectGrid({0, 2, 3, 4});

    send(("type=Mox_MaximizePlot plotType=0 id=" + std::to_string(experimentId(3))).c_str());
    EXPECT_EQ(visible(), (std::vector<int>{3}));
    EXPECT_EQ(button(2), ">");
    // The selected experiment has no frame to mark, and the other frames must still get their
    // normal colour.
    documentForInPlaceEdits().project.experimentSelected = 4;
    experimentPlotsUpdateFrameColor();
    EXPECT_STREQ(find("frame0")->getS("panelColor", ""), "expFrameNormal");
}

TEST_F(PlotGridTest, TheSelectedExperimentsFrameIsMarked)
{
    documentForInPlaceEdits().project.experimentSelected = 1;
    experimentPlotsUpdateFrameColor();
    for (int i = 0; i < kExperiments; ++i)
        EXPECT_STREQ(find("frame" + std::to_string(i))->getS("panelColor", ""),
                     i == 1 ? "expFrameSelected" : "expFrameNormal")
            << i;
}

TEST_F(PlotGridTest, DataPanelsComeFirstAndFollowTheirCategory)
{
    kinetics::TraceRepository& repo = documentForInPlaceEdits().repository;
    kinetics::TraceCollectionInfo plain;
    plain.name = "data";
    const int dataId = repo.addCollection(plain);
    kinetics::TraceCollectionInfo svd;
    svd.name = "svd";
    svd.intMetadata["spectralBasisSVD"] = 1;
    const int svdId = repo.addCollection(svd);
    // Data panels are named by the id the repository gave the collection, not by an index as the
    // experiment panels are.
    ZUI* dataPanel = addChild(area_, "ZUIPanel", ("Mox_DataPlotPanel" + std::to_string(dataId)).c_str());
    ZUI* svdPanel = addChild(area_, "ZUIPanel", ("Mox_DataPlotPanel" + std::to_string(svdId)).c_str());
    toggle("toggleDataRepository", 1);

    plotsLayout();
    // SVD components stay hidden until their category is switched on.
    EXPECT_EQ(svdPanel->getI("hidden", 0), 1);
    EXPECT_EQ(dataPanel->getI("hidden", 1), 0);
    // Six panels show, one data and five experiments. Data takes slot 0, experiment 0 moves to
    // slot 1, and the hidden SVD panel uses up no slot.
    const mox::PlotGridSlot first = mox::plotGridSlot(6, 0);
    EXPECT_STREQ(dataPanel->getS("layoutManual_x", ""), first.x.c_str());
    EXPECT_STREQ(dataPanel->getS("layoutManual_y", ""), first.y.c_str());
    EXPECT_STREQ(panel(0)->getS("layoutManual_x", ""), mox::plotGridSlot(6, 1).x.c_str());

    // Maximising the data plot hides every experiment panel.
    send(("type=Mox_MaximizePlot plotType=1 id=" + std::to_string(dataId)).c_str());
    EXPECT_TRUE(visible().empty());
    EXPECT_EQ(dataPanel->getI("hidden", 1), 0);

    // Single-data mode shows the selected collection even when its category is off.
    send("type=Mox_MaximizePlot plotType=-1 id=-1");
    selectedCollectionForTest = svdId;
    toggle("plotSingleData", 1);
    // Called directly, so the mode is taken from the toggle without a Mox_PlotSingle message; the
    // result 1 is the SVD panel alone.
    EXPECT_EQ(dataPlotsUpdateVisibility(), 1);
    EXPECT_EQ(svdPanel->getI("hidden", 1), 0);
    EXPECT_EQ(dataPanel->getI("hidden", 0), 1);
}

}  // namespace
