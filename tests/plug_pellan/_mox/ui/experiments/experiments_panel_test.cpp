// The experiments panel builder in process, on plain widgets named as the
// layout names them: which tabs and panels it makes, the states it gives the
// fixed buttons, the display defaults it writes back, what it queues for the
// neighbouring panels, and that a rebuild replaces the widgets.

#include "plug_pellan/_mox/ui/experiments/experiments_panel.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/ui/frame/layout_check.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/layout_scripts.h"

namespace {

using Tabs = std::vector<std::pair<std::string, std::string>>;

// Without any widget of the fixed layout.
class ExperimentsPanelBare : public frametest::FrameTest {
protected:
    // The base fixture goes first because it provides the session whose state is changed here. The
    // model is marked valid since a build with that flag cleared disables New and hides the tab
    // panel, which only one test wants.
    void SetUp() override
    {
        FrameTest::SetUp();
        mox::session::stateOf(theSession()).modelValid = (1) != 0;
    }
    // Undoes SetUp in reverse: the panel's widgets are removed while the base fixture is still up.
    // The removal must also cope with nothing being built, because a derived fixture may already
    // have called it.
    void TearDown() override
    {
        viewExperimentsRemove();
        FrameTest::TearDown();
    }

    // "A = B" observing A, with one series per entry: a master and size - 1
    // members appended after the experiments made so far.
    static void project(const std::vector<int>& seriesSizes)
    {
        // Starts from a model with no experiments, so the indices follow from seriesSizes alone.
        // For {3, 2, 1} the masters land at 0, 3 and 5 and the members at 1, 2 and 4; a size of 1
        // leaves a master without members.
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        document.model = kinetics::simtest::makeModel("A = B", {}, {"A"});
        // The model keeps a pointer to its repository, so after the assignment it has to be
        // pointed at the one owned by this document.
        document.model.repository = &document.repository;
        for (int size : seriesSizes) {
            const int master = mox::addExperiment(document.model);
            mox::createSeries(document.model, master, size, 0, 0, 0);
        }
        // The model was swapped in place, so the session has to be told before anything is built
        // from it.
        theSession().documentReplaced();
    }

    // Refers into the current model and does no range check. Fetch it again after project(), which
    // replaces the model; edits made through it must come before build() to show in the widgets.
    kinetics::Experiment& experiment(int e) { return documentForInPlaceEdits().model.experiments[static_cast<std::size_t>(e)]; }

    // Collects the messages queued by the build straight afterwards, so that find() and count()
    // can look at them. They are not dispatched here, so their effects do not show on the widgets.
    void build()
    {
        viewExperimentsCreate();
        takeQueue();
    }

    // Gives null when no widget has the name, which the tests use to prove absence.
    static ZUI* named(const std::string& name) { return ZUI::zuiFindByName(name.c_str()); }
    // The widget must exist, as the pointer is not checked. A key that was never set reads as 0,
    // so expecting 0 means "not switched on" rather than "explicitly cleared".
    static int flag(const char* name, const char* key) { return named(name)->getI(key, 0); }

    // (name, text) of every tab button, in order.
    static Tabs tabs()
    {
        Tabs out;
        // Walks the sibling list, so the result has the order in which the tabs hang under their
        // holder. The holder itself must exist.
        for (ZUI* c = named("experimentsTabs")->headChild; c; c = c->next)
            out.emplace_back(c->name, c->getS("text", ""));
        return out;
    }
    // Counts direct children only; the rows and editors nested inside a panel do not add to the
    // number.
    static int children(const char* name)
    {
        int n = 0;
        for (ZUI* c = named(name)->headChild; c; c = c->next) ++n;
        return n;
    }
};

// Adds the widgets that the builder expects to find by name, as bare stand-alone widgets. Tests
// can then read the states given to them without running the layout script.
class ExperimentsPanel : public ExperimentsPanelBare {
protected:
    void SetUp() override
    {
        ExperimentsPanelBare::SetUp();
        for (const char* name : {"experimentsTabPanel", "experimentsTabs", "experimentControls", "newExp", "copyExp",
                                 "delExp", "computeVaridome", "computeVaridome2"}) {
            make(name);
        }
    }
};

TEST_F(ExperimentsPanel, WithoutExperimentsHidesTheTabsAndDisablesWhatNeedsOne)
{
    // An empty list gives a model that is valid but has no experiments, so New has to stay enabled
    // while everything that acts on an existing experiment is disabled.
    project({});
    build();
    EXPECT_EQ(tabs(), Tabs{});
    EXPECT_EQ(flag("experimentsTabPanel", "hidden"), 1);
    for (const char* name : {"copyExp", "delExp", "computeVaridome", "computeVaridome2"})
        EXPECT_EQ(flag(name, "disabled"), 1) << name;
    EXPECT_EQ(flag("newExp", "disabled"), 0);
    // With nothing to select, the stored selection becomes -1 instead of pointing at index 0,
    // which does not exist.
    EXPECT_EQ(theDocument().project.experimentSelected, -1);
    // Widgets of the neighbouring panels are reached by queued messages to a group, so the queue
    // is checked, not a widget. find() gives -1 when no message matches.
    EXPECT_NE(find("ZUISet", {{"key", "hidden"}, {"val", "1"}, {"toZUIGroup", "SSEDisplay"}}), -1);
    EXPECT_NE(find("ZUISet", {{"key", "disabled"}, {"val", "1"}, {"toZUIGroup", "multifit"}}), -1);
    EXPECT_NE(find("ZUISet", {{"key", "disabled"}, {"val", "1"}, {"toZUI", "computeVaridome"}}), -1);
}

TEST_F(ExperimentsPanel, RepairsAStaleSelectionToTheFirstExperiment)
{
    struct Case {
        int before;
        int after;
    };
    // The project has experiments 0 and 1. An index of 2 is just past the end and falls back to 0
    // like -1, 7 and -5, while 1 is in range and must be kept, which shows that the repair does
    // not simply reset the selection.
    for (const Case c : {Case{-1, 0}, Case{2, 0}, Case{7, 0}, Case{-5, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.before);
        // Clears the widgets of the previous case, so that the lookups by name below can only meet
        // those of the new build.
        viewExperimentsRemove();
        project({1, 1});
        documentForInPlaceEdits().project.experimentSelected = c.before;
        build();
        EXPECT_EQ(theDocument().project.experimentSelected, c.after);
        for (int e : {0, 1}) {
            // A tab's selected flag and its panel's hidden flag are opposites: for a selection of
            // 1, tab 1 is selected and panel 1 shown, while tab 0 is unselected and panel 0
            // hidden.
            const bool shown = e == c.after;
            EXPECT_EQ(named("Mox_ExperimentTabButton" + std::to_string(e))->getI("selected", 0), shown ? 1 : 0);
            EXPECT_EQ(named("Mox_ExperimentPanel" + std::to_string(e))->getI("hidden", 0), shown ? 0 : 1);
        }
    }
}

TEST_F(ExperimentsPanel, OneTabPerMasterNamedByIndexAndNumberedByOrdinal)
{
    // The name carries the experiment's index and the text its position among the masters. For {3,
    // 2, 1} the second master is experiment 3, hence button 3 with the text "2".
    struct Case {
        std::vector<int> series;
        Tabs expected;
        std::vector<int> members;
    };
    const std::vector<Case> cases = {
        {{4}, {{"Mox_ExperimentTabButton0", "1"}}, {1, 2, 3}},
        {{3, 2, 1},
         {{"Mox_ExperimentTabButton0", "1"}, {"Mox_ExperimentTabButton3", "2"}, {"Mox_ExperimentTabButton5", "3"}},
         {1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.size());
        viewExperimentsRemove();
        project(c.series);
        build();
        EXPECT_EQ(tabs(), c.expected);
        EXPECT_EQ(children("experimentControls"), static_cast<int>(c.expected.size()));
        for (int m : c.members) {
            for (const char* prefix : {"Mox_ExperimentTabButton", "Mox_ExperimentPanel", "Mox_ExperimentDesc"})
                EXPECT_EQ(named(prefix + std::to_string(m)), nullptr) << prefix << m;
        }
    }
    // Each tab shows only its own panel and selects its own experiment.
    EXPECT_STREQ(named("Mox_ExperimentTabButton3")->getS("sendMsgOnSelect", ""),
                 "type=ZUIHide toZUIGroup=experimentPanels; type=ZUIShow toZUI=Mox_ExperimentPanel3 "
                 "tracemsg='ZUIShow for MoxExperimentPanel3'; type=Mox_ExperimentSelect expNum=3");
    // The tab's message hides this whole group and then shows one panel by name. A panel outside
    // the group would stay visible when another tab is chosen, and with the two steps swapped the
    // chosen panel would be hidden again.
    EXPECT_STREQ(named("Mox_ExperimentPanel3")->getS("group", ""), "experimentPanels");
    EXPECT_EQ(named("Mox_ExperimentPanel3")->parent, named("experimentControls"));
}

TEST_F(ExperimentsPanel, SeriesFitChecksNeedAConcentrationSeriesOverTime)
{
    struct Case {
        int seriesSize;
        bool equilibrium;
        bool pulseChase;
        int disabled;
    };
    // The first case is the only one enabled. Each of the others changes one thing from it: a lone
    // master instead of three experiments, equilibrium, or pulse chase, and any one of these is
    // enough to disable both checks.
    for (const Case c : {Case{3, false, false, 0}, Case{1, false, false, 1}, Case{3, true, false, 1},
                         Case{3, false, true, 1}}) {
        SCOPED_TRACE(testing::Message() << c.seriesSize << c.equilibrium << c.pulseChase);
        viewExperimentsRemove();
        project({c.seriesSize});
        experiment(0).metadata.isEquilibrium = c.equilibrium;
        experiment(0).metadata.isPulseChase = c.pulseChase;
        build();
        EXPECT_EQ(flag("seriesScaling0", "disabled"), c.disabled);
        EXPECT_EQ(flag("seriesOffset0", "disabled"), c.disabled);
    }
}

TEST_F(ExperimentsPanel, UnsetToleranceTakesTheProjectSettingElseOneForTheKind)
{
    struct Case {
        bool equilibrium;
        double projectSetting;
        std::optional<double> stored;
        double expected;
    };
    // A stored value wins, then a project setting other than 0, then the default for the kind:
    // 1e-4 for equilibrium, 1e-8 otherwise. In the last case 1e-10 is stored, so the setting of
    // 1e-6 is passed over.
    for (const Case c : {Case{true, 0.0, {}, 1e-4}, Case{false, 0.0, {}, 1e-8}, Case{true, 1e-9, {}, 1e-9},
                         Case{false, 1e-6, {}, 1e-6}, Case{false, 1e-6, 1e-10, 1e-10}}) {
        SCOPED_TRACE(testing::Message() << c.equilibrium << " " << c.projectSetting);
        viewExperimentsRemove();
        project({1});
        // This lives in the session state and not in the experiment, so each case writes it, 0.0
        // included, rather than relying on what the case before left there.
        mox::session::stateOf(theSession()).settings.simulation.integratorErrorTolerance = c.projectSetting;
        experiment(0).metadata.isEquilibrium = c.equilibrium;
        experiment(0).metadata.integratorErrorTolerance = c.stored;
        build();
        // The build has a side effect on the document: the tolerance it settles on is written into
        // the experiment as well as shown in the editor, and the two must agree.
        EXPECT_EQ(experiment(0).metadata.integratorErrorTolerance, c.expected);
        EXPECT_EQ(named("integratorErrorTol0")->getD("val", 0.0), c.expected);
    }
}

TEST_F(ExperimentsPanel, WritesBackTheShownDefaultsAndKeepsStoredValues)
{
    // Three single experiments: 0 stays untouched to receive the defaults, 1 is an equilibrium
    // with a smoothing that must be dropped, and 2 holds values that must survive the build.
    project({1, 1, 1});
    experiment(1).metadata.isEquilibrium = true;
    experiment(1).metadata.plotSmoothing = 4;
    experiment(2).metadata.plotSmoothing = 4;
    experiment(2).metadata.minLogscaleExponentX = -5.0;
    experiment(2).metadata.fitWeight = 2.5;
    build();
    const kinetics::ExperimentMetadata& plain = experiment(0).metadata;
    EXPECT_EQ(plain.plotSmoothing, 0);
    EXPECT_EQ(plain.minLogscaleExponentX, -3.0);
    EXPECT_EQ(plain.fitWeight, 1.0);
    // Equilibrium curves are never smoothed: the stored value goes and the editor hides.
    EXPECT_EQ(experiment(1).metadata.plotSmoothing, 0);
    EXPECT_EQ(experiment(2).metadata.plotSmoothing, 4);
    EXPECT_EQ(experiment(2).metadata.minLogscaleExponentX, -5.0);
    EXPECT_EQ(experiment(2).metadata.fitWeight, 2.5);

    // Searches the panel's whole subtree with an explicit stack and gives null if no widget sends
    // the smoothing message. Changing that message text in the builder makes the search come back
    // empty.
    auto smoothingRow = [](int e) -> ZUI* {
        // Found through its message: the editor has no name.
        std::vector<ZUI*> stack{named("Mox_ExperimentPanel" + std::to_string(e))};
        while (!stack.empty()) {
            ZUI* w = stack.back();
            stack.pop_back();
            if (std::string(w->getS("sendMsgOnVarChanging", "")) == "type=Mox_PlotSmoothing") return w;
            for (ZUI* c = w->headChild; c; c = c->next) stack.push_back(c);
        }
        return nullptr;
    };
    for (int e : {0, 1, 2}) {
        ZUI* editor = smoothingRow(e);
        ASSERT_NE(editor, nullptr) << e;
        const int hidden = e == 1 ? 1 : 0;
        EXPECT_EQ(editor->getI("hidden", 0), hidden) << e;
        // The label is the first child of the row that holds the editor. Both have to be hidden
        // together, or a caption would be left without its field.
        EXPECT_EQ(editor->parent->headChild->getI("hidden", 0), hidden) << e;
        EXPECT_STREQ(editor->parent->headChild->getS("text", ""), "Curve smoothing  ");
    }
}

TEST_F(ExperimentsPanel, EditorsShowTheStoredExperiment)
{
    project({1, 1});
    experiment(1).metadata.description = "it's \"quoted\" \\ here";
    // An unset auto-scale must show as switched on, unlike a stored false, which the plot check
    // below covers.
    experiment(1).metadata.autoScalePlot.reset();
    experiment(1).metadata.expPlot = false;
    experiment(1).metadata.singleMolecule = true;
    AppConfig::instance().mox.userDefault_thickLines = true;
    build();
    EXPECT_STREQ(named("Mox_ExperimentDesc1")->getS("text", ""), "it's \"quoted\" \\ here");
    EXPECT_STREQ(named("Mox_ExperimentDesc0")->getS("text", "<none>"), "");
    EXPECT_EQ(flag("Mox_ExperimentPlotScale1", "selected"), 1);
    EXPECT_EQ(flag("Mox_ExperimentPlotCheck1", "selected"), 0);
    EXPECT_EQ(flag("Mox_ExperimentPlotCheck0", "selected"), 1);
    EXPECT_STREQ(named("Mox_ExperimentPlotCheck1")->getS("sendMsgOnSelect", ""),
                 "type=Mox_ExperimentPlotCheck selected=1 expNum=1");
    EXPECT_STREQ(named("Mox_ExperimentPlotCheck1")->getS("sendMsgOnUnselect", ""),
                 "type=Mox_ExperimentPlotCheck selected=0 expNum=1");

    // Single-molecule rows show only in single-molecule mode; thick lines follow the program default.
    for (int e : {0, 1}) {
        int groupMembers = 0;
        bool thick = false;
        // The single-molecule group is set on the rows, the panel's direct children, while the
        // thick-lines check is a cell one level further down, hence the nested loop.
        for (ZUI* c = named("Mox_ExperimentPanel" + std::to_string(e))->headChild; c; c = c->next) {
            if (std::string(c->getS("group", "")) == "singleMolecule") {
                ++groupMembers;
                EXPECT_EQ(c->getI("hidden", 0), e == 1 ? 0 : 1);
            }
            for (ZUI* cell = c->headChild; cell; cell = cell->next)
                if (std::string(cell->getS("text", "")) == "Thick Lines") thick = cell->getI("selected", 0) == 1;
        }
        // Without this count the visibility check inside the loop would pass even if no row
        // belonged to the group.
        EXPECT_EQ(groupMembers, 2) << e;
        EXPECT_TRUE(thick) << e;
    }
}

TEST_F(ExperimentsPanel, AtTheLimitOnlyDeleteStaysEnabled)
{
    struct Case {
        int count;
        int newAndCopyDisabled;
    };
    // The limit is 256 experiments: at 255 one more still fits, and at 256 both New and Copy are
    // disabled because each would add one.
    for (const Case c : {Case{255, 0}, Case{256, 1}}) {
        SCOPED_TRACE(c.count);
        viewExperimentsRemove();
        // One inner list per experiment lets the model be made at its full size in one go. Since
        // this bypasses project(), the session is notified separately below.
        documentForInPlaceEdits().model = kinetics::simtest::makeModel(
            "A = B", std::vector<std::vector<double>>(static_cast<std::size_t>(c.count), {1.0}), {"A"});
        theSession().documentReplaced();
        build();
        EXPECT_EQ(flag("newExp", "disabled"), c.newAndCopyDisabled);
        EXPECT_EQ(flag("copyExp", "disabled"), c.newAndCopyDisabled);
        EXPECT_EQ(flag("delExp", "disabled"), 0);
        EXPECT_EQ(children("experimentsTabs"), c.count);
        EXPECT_EQ(tabs().back().first, "Mox_ExperimentTabButton" + std::to_string(c.count - 1));
    }
}

TEST_F(ExperimentsPanel, WithoutAValidModelNewIsDisabledAndTheTabsHidden)
{
    project({1, 1});
    // Cleared after the project is in place and before the build that reads it. Copy stays enabled
    // below because it depends on there being an experiment, not on this flag.
    mox::session::stateOf(theSession()).modelValid = (0) != 0;
    build();
    EXPECT_EQ(flag("newExp", "disabled"), 1);
    EXPECT_EQ(flag("experimentsTabPanel", "hidden"), 1);
    EXPECT_EQ(flag("copyExp", "disabled"), 0);
}

TEST_F(ExperimentsPanel, ClosingMessagesFollowTheMastersDataAndTheVaridomeDisplay)
{
    struct Case {
        bool masterHasData;
        bool memberHasData;
        int displayVaridome;
        const char* noData;
        const char* varidomeView;
        const char* startDisabled;
    };
    // The member's flag is always the opposite of the master's. In the first case only the member
    // has data and the displays are still hidden, so a build that looked at members would fail.
    for (const Case c : {Case{false, true, 0, "1", "1", "0"}, Case{true, false, 1, "0", "0", "1"}}) {
        SCOPED_TRACE(c.noData);
        viewExperimentsRemove();
        // Setting the master's hasObservableData directly would not last, as the build overwrites
        // it; giving it a spectra id makes the build itself find data.
        project({2});
        // The build stores the master's flag from its data; members are read as stored.
        if (c.masterHasData) kinetics::putI(experiment(0).metadata, "observableSpectraId", 1);
        experiment(1).metadata.hasObservableData = c.memberHasData;
        moxUi().displayVaridome = c.displayVaridome;
        build();
        // Each entry is the position of a message in the queue, listed in the order expected. The
        // loop below requires strictly rising positions, so reordering the builder's closing
        // messages fails even if all are sent.
        const std::vector<int> order = {
            find("ZUISet", {{"key", "hidden"}, {"val", c.noData}, {"toZUIGroup", "SSEDisplay"}}),
            find("ZUISet", {{"key", "disabled"}, {"val", c.noData}, {"toZUIGroup", "multifit"}}),
            find("ZUISet", {{"key", "hidden"}, {"val", "0"}, {"toZUIGroup", "varidome"}}),
            find("ZUISet", {{"key", "hidden"}, {"val", "1"}, {"toZUIGroup", "varidomeHasData"}}),
            find("ZUISet", {{"key", "hidden"}, {"val", "1"}, {"toZUIGroup", "varidomePlotListUI"}}),
            find("ZUISet", {{"key", "hidden"}, {"val", c.varidomeView}, {"toZUIGroup", "varidomeView"}}),
            find("ZUISet", {{"key", "disabled"}, {"val", c.startDisabled}, {"toZUI", "computeVaridome"}}),
            find("ZUISet", {{"key", "disabled"}, {"val", c.startDisabled}, {"toZUI", "computeVaridome2"}}),
            find("ZUISet", {{"key", "hidden"}, {"val", "1"}, {"toZUI", "displayAFitGuesses"}}),
            find("ZUISet", {{"key", "hidden"}, {"val", "1"}, {"toZUI", "devOnlyFittingOptions"}}),
            find("ZUISet", {{"key", "hidden"}, {"val", "1"}, {"toZUI", "nlchi2"}}),
        };
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_NE(order[i], -1) << i;
            if (i > 0) {
                EXPECT_GT(order[i], order[i - 1]) << i;
            }
        }
        // The hold-fixed column of the initial-concentration table is offered again.
        EXPECT_NE(find("ZUISet", {{"key", "hidden"}, {"val", "0"}, {"toZUI", "holdFixedUI"}}), -1);
    }
}

TEST_F(ExperimentsPanel, RebuildingReplacesEveryWidget)
{
    project({2, 1});
    // The first round removes before anything was built, which must do no harm; the second removes
    // what the first one made. With series {2, 1} the second master is experiment 2.
    for (int round = 0; round < 2; ++round) {
        viewExperimentsRemove();
        for (const char* name : {"Mox_ExperimentTabButton0", "Mox_ExperimentPanel0", "Mox_ExperimentDesc2",
                                 "integratorErrorTol2", "seriesScaling0"})
            EXPECT_EQ(named(name), nullptr) << name;
        // Only the children go. The two holders belong to the layout and must remain for the next
        // build to fill.
        EXPECT_EQ(children("experimentsTabs"), 0);
        EXPECT_EQ(children("experimentControls"), 0);
        build();
        EXPECT_EQ((Tabs{{"Mox_ExperimentTabButton0", "1"}, {"Mox_ExperimentTabButton2", "2"}}), tabs());
        EXPECT_EQ(children("experimentControls"), 2);
        // The editor sits in a row and the row in the panel, so the panel is two levels up. This
        // shows that the rebuilt editor hangs in the new panel of its own experiment.
        EXPECT_EQ(named("integratorErrorTol2")->parent->parent, named("Mox_ExperimentPanel2"));
    }
}

TEST_F(ExperimentsPanelBare, ALayoutWithoutTheTabHoldersBuildsNoTabsButStillWritesDefaults)
{
    // Only the tab strip is made; the tab panel and the holder of the experiment panels are left
    // out, so the builder has nowhere to put its widgets.
    make("experimentsTabs");
    project({1, 1});
    build();
    EXPECT_EQ(named("Mox_ExperimentTabButton0"), nullptr);
    EXPECT_EQ(named("Mox_ExperimentPanel1"), nullptr);
    // Storing defaults must not depend on an editor being made: experiment 1 has no panel here and
    // still gets its fit weight of 1.
    EXPECT_EQ(experiment(1).metadata.fitWeight, 1.0);
    EXPECT_EQ(count("ZUISet", {{"toZUIGroup", "SSEDisplay"}}), 1);
}

// ---- on the plug-in's layout script

class ExperimentsPanelLayout : public ExperimentsPanelBare {
protected:
    void SetUp() override
    {
        ExperimentsPanelBare::SetUp();
        moxtest::executeLayoutScripts();
        // Takes the messages queued by the scripts themselves off the queue, so they are not still
        // waiting there when the test builds the panel.
        takeQueue();
    }
    // Goes from the inside out: the panel's widgets hang in the layout's holders, so they are
    // removed before the layout, and the base fixture comes last.
    void TearDown() override
    {
        viewExperimentsRemove();
        moxtest::removeLayoutScriptWidgets();
        ExperimentsPanelBare::TearDown();
    }

    // Routes what is queued through the widget tree, as the shell does, and
    // keeps the messages for find().
    void dispatchQueued()
    {
        // The queue is taken once, before dispatching. Messages that widgets queue while handling
        // these wait for the next call, so a chain of reactions needs one call per step.
        takeQueue();
        for (const cycletest::Message& m : queued) ZUI::zuiDispatchTree(m.get());
    }
};

TEST_F(ExperimentsPanelLayout, DefinesTheButtonsAndTabHolders)
{
    const std::vector<std::string> absent = absentLayoutNames();
    for (const char* name : {"experimentsTabPanel", "experimentsTabs", "experimentControls", "newExp", "copyExp",
                             "delExp"}) {
        // Reaching the end of the list of absent names means that the layout does define this one.
        EXPECT_EQ(std::find(absent.begin(), absent.end(), name), absent.end()) << name;
    }
    for (const auto& [button, message] : {std::pair{"newExp", "type=Mox_NewExperiment"},
                                          std::pair{"copyExp", "type=Mox_CopyExperiment"},
                                          std::pair{"delExp", "type=Mox_DeleteExperiment"}}) {
        EXPECT_STREQ(named(button)->getS("class", ""), "ZUIButton") << button;
        EXPECT_STREQ(named(button)->getS("sendMsg", ""), message) << button;
    }
    // The tab holder is the tab panel's first child, as the tab panel expects.
    EXPECT_EQ(named("experimentsTabPanel")->headChild, named("experimentsTabs"));
    EXPECT_EQ(named("experimentControls")->parent, named("experimentsTabPanel"));
}

TEST_F(ExperimentsPanelLayout, ATabShowsItsOwnPanelAndSelectsItsExperiment)
{
    project({2, 1});
    build();
    EXPECT_EQ(flag("experimentsTabPanel", "hidden"), 0);
    ZUI* second = named("Mox_ExperimentTabButton2");
    // The flag is set first, because the call after it sends the message that fits the button's
    // current state; together they stand in for a click on the tab.
    second->putI("selected", 1);
    static_cast<ZUIButton*>(second)->checkSendSelectedMsg();
    dispatchQueued();
    EXPECT_NE(find("Mox_ExperimentSelect", {{"expNum", "2"}}), -1);
    EXPECT_NE(find("ZUITabButtonSelected", {{"toZUI", "experimentsTabPanel"}}), -1);
    EXPECT_EQ(flag("Mox_ExperimentTabButton0", "selected"), 0);
    EXPECT_EQ(flag("Mox_ExperimentPanel0", "hidden"), 1);
    EXPECT_EQ(flag("Mox_ExperimentPanel2", "hidden"), 0);
    // A second pass handles what the widgets queued in reply to the first. The holder of all the
    // panels must still be visible after it, or the chosen panel could not be seen.
    dispatchQueued();
    EXPECT_EQ(flag("experimentControls", "hidden"), 0);
}

}  // namespace
