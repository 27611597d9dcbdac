// The plot switches of the experiments panel in process: each acts on the
// selected experiment and only on a change (unset flags read as the panel's
// checks show them), the log axis and its lowest decade reach the plot and
// re-simulate equilibrium steps, and forged or missing indices change nothing.

#include "plug_pellan/_mox/ui/experiments/plot_flag_messages.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"
#include "tovracore/config/app_config.h"

namespace {

// Loads a project with two experiments and selects the first. The tests send the messages as text
// and then look at the stored metadata, the model revision, the plot widgets and the queued
// messages. Experiment 1 serves as the one that must stay untouched.
class PlotFlags : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        loadProject(2);
        documentForInPlaceEdits().project.experimentSelected = 0;
    }
    void TearDown() override
    {
        // Plot panels exist only in tests that caused one to be built, so each lookup may come
        // back empty. They have to go before the frame does.
        for (int i = 0; i < 2; ++i)
            if (ZUI* w = findWidget("Mox_ExperimentPlotPanel" + std::to_string(i))) w->die();
        FrameTest::TearDown();
    }

    static kinetics::ExperimentMetadata& md(int e = 0)
    {
        return documentForInPlaceEdits().model.experiments[static_cast<std::size_t>(e)].metadata;
    }
    // Finds nothing until the plot panel exists, so tests that read its attributes call buildPlot
    // first.
    static ZUI* plot() { return findWidget("Mox_ExperimentPlot0"); }
    void buildPlot()
    {
        createExperimentPlotUI(0, 0, 1);
        // Empties the queue of what building the plot posted, so later counts start from nothing.
        takeQueue();
    }
};

TEST_F(PlotFlags, SwitchesActOnlyOnAChange)
{
    // The pointer to member lets one loop check each flag. shownWhileUnset is the value the
    // panel's check displays before anything is stored.
    struct Case {
        const char* type;
        std::optional<bool> kinetics::ExperimentMetadata::*flag;
        bool shownWhileUnset;
    };
    const std::vector<Case> cases = {
        {"Mox_PlotCombined", &kinetics::ExperimentMetadata::plotCombined, false},
        {"Mox_AutoScale", &kinetics::ExperimentMetadata::autoScalePlot, true},
        {"Mox_PlotSimSteps", &kinetics::ExperimentMetadata::plotSimSteps, false},
        {"Mox_PlotLogX", &kinetics::ExperimentMetadata::plotLogX, false},
        {"Mox_PlotResiduals", &kinetics::ExperimentMetadata::plotResiduals, false},
        {"Mox_ThickLines", &kinetics::ExperimentMetadata::thickLines, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // For Mox_AutoScale, unset shows as on, so val=1 is no change and val=0 is one. For the
        // other switches it is the other way round.
        const std::string same = std::string("type=") + c.type + " val=" + (c.shownWhileUnset ? "1" : "0");
        const std::string other = std::string("type=") + c.type + " val=" + (c.shownWhileUnset ? "0" : "1");
        const auto revision = mox::session::stateOf(theSession()).modelRevision;
        send(same.c_str());
        // A message that changes nothing must leave the flag unset, not store the value it already
        // shows, and must not raise the revision.
        EXPECT_FALSE((md().*c.flag).has_value());
        EXPECT_EQ(mox::session::stateOf(theSession()).modelRevision, revision);
        send(other.c_str());
        EXPECT_EQ(md().*c.flag, !c.shownWhileUnset);
        const auto stored = mox::session::stateOf(theSession()).modelRevision;
        // Sent a second time, the same value now equals the stored one, so the revision has to
        // stay where the first change put it.
        send(other.c_str());
        EXPECT_EQ(mox::session::stateOf(theSession()).modelRevision, stored);
        EXPECT_FALSE((md(1).*c.flag).has_value()) << "only the selected experiment";
    }
    // Smoothing is stored even when it does not change.
    send("type=Mox_PlotSmoothing val=0");
    EXPECT_EQ(md().plotSmoothing, 0);
}

TEST_F(PlotFlags, NothingHappensWithoutASelectedExperiment)
{
    documentForInPlaceEdits().project.experimentSelected = -1;
    for (const char* text : {"type=Mox_PlotCombined val=1", "type=Mox_AutoScale val=0", "type=Mox_PlotLogX val=1",
                             "type=Mox_MinExpLogX val=-5", "type=Mox_PlotSmoothing val=3",
                             "type=Mox_ThickLines val=1", "type=Mox_PlotSimSteps val=1"})
        send(text);
    // Index 9 lies past the two loaded experiments and must be treated like no selection at all.
    documentForInPlaceEdits().project.experimentSelected = 9;
    send("type=Mox_PlotResiduals val=1");
    for (int e : {0, 1}) {
        EXPECT_FALSE(md(e).plotCombined.has_value());
        EXPECT_FALSE(md(e).plotLogX.has_value());
        EXPECT_FALSE(md(e).plotSmoothing.has_value());
        EXPECT_FALSE(md(e).minLogscaleExponentX.has_value());
        EXPECT_FALSE(md(e).plotResiduals.has_value());
    }
    // The remembered choice for new experiments must not change either when there was no
    // experiment to apply it to.
    EXPECT_FALSE(AppConfig::instance().mox.userDefault_thickLines);
}

TEST_F(PlotFlags, LogAxisReachesThePlotAndResimulatesEquilibriumSteps)
{
    buildPlot();
    send("type=Mox_PlotLogX val=1");
    EXPECT_EQ(plot()->getI("plotLogX", 0), 1);
    // While no lowest decade is stored, the plot receives -3.
    EXPECT_DOUBLE_EQ(plot()->getD("minLogscaleExponentX", 0.0), -3.0);
    // Outside equilibrium the switch only concerns the drawing: the step spacing stays unset and
    // no simulation is asked for.
    EXPECT_FALSE(md().eqStepsExp.has_value());
    takeQueue();
    EXPECT_EQ(count("Mox_ModelDirty"), 0);

    md().isEquilibrium = true;
    md().minLogscaleExponentX = -6.0;
    send("type=Mox_PlotLogX val=0");
    EXPECT_EQ(plot()->getI("plotLogX", 1), 0);
    EXPECT_DOUBLE_EQ(plot()->getD("minLogscaleExponentX", 0.0), -6.0);
    EXPECT_EQ(md().eqStepsExp, false);
    send("type=Mox_PlotLogX val=1");
    EXPECT_EQ(md().eqStepsExp, true);
    takeQueue();
    // One request for each of the two switches since the queue was last emptied: turning the log
    // axis off changes the spacing of the steps just as turning it on does.
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), 2);
}

TEST_F(PlotFlags, LowestDecadeIsStoredAlwaysAndResimulatesOnlyLogEquilibriumSteps)
{
    buildPlot();
    struct Case {
        bool equilibrium;
        bool logSteps;
        std::optional<double> start;
        bool resimulated;
    };
    // A new simulation needs equilibrium, logarithmic steps and a start that is unset or 0. With a
    // start of 1.0 the lowest decade does not affect the steps.
    for (const Case c : {Case{false, true, std::nullopt, false}, Case{true, false, std::nullopt, false},
                         Case{true, true, std::nullopt, true}, Case{true, true, 0.0, true},
                         Case{true, true, 1.0, false}}) {
        SCOPED_TRACE(::testing::Message() << c.equilibrium << c.logSteps << c.start.value_or(-1));
        md().isEquilibrium = c.equilibrium;
        md().eqStepsExp = c.logSteps;
        md().eqStart = c.start;
        send("type=Mox_MinExpLogX val=-4.5");
        // From the second case on -4.5 is already stored, yet the third and fourth still
        // re-simulate. Unlike the switches, this message is not skipped for an unchanged value.
        EXPECT_EQ(md().minLogscaleExponentX, -4.5);
        EXPECT_DOUBLE_EQ(plot()->getD("minLogscaleExponentX", 0.0), -4.5);
        takeQueue();
        EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), c.resimulated ? 1 : 0);
    }
}

TEST_F(PlotFlags, ResidualsNeedMeasuredData)
{
    buildPlot();
    send("type=Mox_PlotResiduals val=1");
    EXPECT_EQ(md().plotResiduals, true);
    EXPECT_NE(findWidget("Mox_ExperimentResidualPlot0"), nullptr);
    send("type=Mox_PlotResiduals val=0");
    // The residual plot is gone from the lookup only after collection, so this must come before
    // the check.
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(findWidget("Mox_ExperimentResidualPlot0"), nullptr);

    // Without data references there is nothing to subtract the simulation from, so asking for
    // residuals leaves the flag false and creates no plot.
    for (kinetics::Mixstep& step : documentForInPlaceEdits().model.experiments[0].mixsteps) step.dataRefs.clear();
    send("type=Mox_PlotResiduals val=1");
    EXPECT_EQ(md().plotResiduals, false);
    EXPECT_EQ(findWidget("Mox_ExperimentResidualPlot0"), nullptr);
}

TEST_F(PlotFlags, ThickLinesAreRememberedForNewExperiments)
{
    send("type=Mox_ThickLines val=1");
    EXPECT_EQ(md().thickLines, true);
    EXPECT_TRUE(AppConfig::instance().mox.userDefault_thickLines);
    // Experiment 1 is unset: with the remembered choice on, its check shows on.
    documentForInPlaceEdits().project.experimentSelected = 1;
    send("type=Mox_ThickLines val=1");
    EXPECT_FALSE(md(1).thickLines.has_value());
    // This differs from the remembered choice, so it is stored for experiment 1 and also becomes
    // the new remembered choice.
    send("type=Mox_ThickLines val=0");
    EXPECT_EQ(md(1).thickLines, false);
    EXPECT_FALSE(AppConfig::instance().mox.userDefault_thickLines);
}

TEST_F(PlotFlags, PlotCheckStoresTheFlagAndLaysTheGridOut)
{
    // This message names its experiment itself: it acts on experiment 1 although experiment 0 is
    // selected.
    send("type=Mox_ExperimentPlotCheck selected=0 expNum=1");
    EXPECT_FALSE(md(1).expPlot);
    EXPECT_TRUE(md(0).expPlot);
    takeQueue();
    EXPECT_EQ(count("Mox_ExperimentPlotsChangedSize"), 1) << "the grid was laid out";
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "-2"}}), 1);
    EXPECT_EQ(count("Mox_CombinedPlotsRefresh", {{"fromExp", "1"}}), 1);

    send("type=Mox_ExperimentPlotCheck selected=0 expNum=1");
    // The flag is already off, so the repeated message must not lay out the grid or queue
    // anything.
    EXPECT_TRUE(takeQueue().empty());

    // Plot-single on: the checked experiment is maximised.
    make("plotSingleExp")->putI("selected", 1);
    send("type=Mox_ExperimentPlotCheck selected=1 expNum=1");
    EXPECT_TRUE(md(1).expPlot);
    takeQueue();
    // The plot to maximise is named by the experiment's id, not by its index in the list.
    const std::string id = std::to_string(theDocument().model.experiments[1].id);
    EXPECT_EQ(count("Mox_MaximizePlot", {{"plotType", "0"}, {"id", id.c_str()}}), 1);
}

TEST_F(PlotFlags, ForgedExperimentIndicesChangeNothing)
{
    // With two experiments, 2 is the first index past the end. A missing expNum must not be taken
    // for 0, which would switch off the first plot.
    for (const char* text : {"type=Mox_ExperimentPlotCheck selected=0 expNum=2",
                             "type=Mox_ExperimentPlotCheck selected=0 expNum=-1",
                             "type=Mox_ExperimentPlotCheck selected=0",
                             "type=Mox_PlotTransformedObservables eIndex=2 buttonName=x",
                             "type=Mox_PlotTransformedObservables eIndex=-7"})
        send(text);
    for (int e : {0, 1}) {
        EXPECT_TRUE(md(e).expPlot);
        EXPECT_FALSE(md(e).plotTransformedObservablesState.has_value());
    }
    EXPECT_TRUE(takeQueue().empty());
}

}  // namespace
