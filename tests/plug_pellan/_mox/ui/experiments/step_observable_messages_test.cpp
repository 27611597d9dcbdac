// The mixing-step and observable handlers in process, with the experiments
// panel built on plain holders: adding, deleting and selecting steps, the
// simulated step, durations and the headings after them, observable
// expressions with their limits and the pulse-chase mark, plot checks,
// colours, the options panel, extinction coefficients and observable
// constants. Forged indices must leave the project alone, and no value
// editor may be left bound to storage a change freed (read under ASan).

#include "plug_pellan/_mox/ui/support/job_refusal_boxes.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/experiments/step_observable_messages.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "oxulib/strings/plot_colors.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/experiments/observable_expression.h"
#include "plug_pellan/_mox/panels/experiments/observable_texts.h"
#include "plug_pellan/_mox/ui/experiments/experiments_panel.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/widget_lookup.h"
#include "project/document/project_limits.h"

namespace {

namespace session = mox::session;
using kinetics::ParameterKind;

// Reads every value editor under `root` through its bound pointer, as a frame
// drawing it would.
int readEditors(ZUI* root)
{
    int read = 0;
    // A null root reads nothing and counts 0, so a panel that was never built fails the tests that
    // expect a count above 0.
    for (ZUI* c = root ? root->headChild : nullptr; c; c = c->next) {
        // A killed widget can stay in the list until it is collected, with a pointer to storage
        // that is already gone. It is skipped with everything below it.
        if (c->getI("dead", 0)) continue;
        if (void* p = c->getp("valPtr", nullptr)) {
            // The volatile target keeps the read from being optimised away, so a memory checker
            // sees it. The type decides how many bytes are read; anything but int or float counts
            // as a double.
            volatile double sink = c->isS("type", "int")     ? *static_cast<int*>(p)
                                   : c->isS("type", "float") ? *static_cast<float*>(p)
                                                             : *static_cast<double*>(p);
            (void)sink;
            ++read;
        }
        read += readEditors(c);
    }
    return read;
}

// Sends step and observable messages to the real handlers with the experiments panel built, then
// checks the model, the widgets and the queue. The usual order is load(), edits to the model by
// hand, build(), send(), and takeQueue() before any count() or find(), which look at the messages
// taken last.
class StepObservableMessages : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        mox::session::stateOf(theSession()).modelValid = (1) != 0;
        // The panel is built into these holders by name, so they must stand before the first
        // build().
        for (const char* name : {"experimentsTabPanel", "experimentsTabs", "experimentControls"}) make(name);
    }
    void TearDown() override
    {
        // Tests leave the fit marked as running or being cancelled; it goes back to idle before
        // the panel is removed.
        mox::session::stateOf(theSession()).fitState = session::Idle;
        viewExperimentsRemove();
        FrameTest::TearDown();
    }

    // One experiment per entry, each the durations of its steps, over A + B = C
    // observing C; the panel built and the queue emptied.
    static void load(const std::vector<std::vector<double>>& steps, std::vector<std::string> observables = {"C"})
    {
        documentForInPlaceEdits().model = kinetics::simtest::makeModel("A + B = C", steps, observables);
        // The model keeps a pointer to the repository, which the assignment above has just
        // replaced with that of the fresh model.
        documentForInPlaceEdits().model.repository = &documentForInPlaceEdits().repository;
        // The session is told after the model was swapped underneath it, and the selection is made
        // against the new experiments.
        theSession().documentReplaced();
        theSession().apply(session::SelectExperiment{0});
    }
    // Experiment 0 becomes a series of three over A (1, 2, 3) in step 1.
    static void seriesOverAInStep1()
    {
        mox::createSeries(model(), 0, 3, 0, 1, 0);
        // The members' places are asked for and not assumed, and the assertion stops the test
        // before a missing one is indexed.
        const std::vector<int> members = kinetics::getSeriesExperimentIndices(model(), 0, true);
        ASSERT_EQ(members.size(), 3u);
        for (std::size_t i = 0; i < members.size(); ++i)
            ASSERT_TRUE(mox::setInitialCondition(model(), members[i], 1, 0, 1.0 + static_cast<double>(i)));
        theSession().documentReplaced();
    }

    // The panel of a test's earlier project goes first.
    void build()
    {
        viewExperimentsRemove();
        viewExperimentsCreate();
        // Drops what building queued, so a later count shows the effect of the message under test.
        takeQueue();
    }

    static kinetics::System& model() { return documentForInPlaceEdits().model; }
    static kinetics::Experiment& experiment(int e) { return model().experiments[static_cast<std::size_t>(e)]; }
    static int steps(int e = 0) { return static_cast<int>(experiment(e).mixsteps.size()); }
    // No step has the index -99, so a missing selection fails the comparison and does not pass for
    // step 0.
    static int selectedStep(int e = 0) { return experiment(e).metadata.mixstepSelected.value_or(-99); }
    // Writes the selection without a message, so neither the simulated step nor the queue changes;
    // call it before build() if the panel is to show that step.
    static void selectStep(int s, int e = 0) { experiment(e).metadata.mixstepSelected = s; }
    static double duration(int s, int e = 0) { return experiment(e).mixsteps[static_cast<std::size_t>(s)].duration; }
    // A reference into the experiment: load(), or any change to the list of experiments, makes it
    // invalid.
    static std::vector<std::string>& observables(int e = 0) { return experiment(e).observables; }

    static int editorsRead() { return readEditors(named("experimentControls")); }

    // The widget the panel built, or a plain one of that name.
    ZUI* builtOrMade(const std::string& name)
    {
        ZUI* w = named(name);
        return w ? w : make(name.c_str());
    }

    std::string text(const std::string& name)
    {
        ZUI* w = named(name);
        // The name in the result makes a failed comparison say which widget was missing.
        return w ? w->getS("text", "") : "<missing " + name + ">";
    }
};

// ---- new and deleted steps

TEST_F(StepObservableMessages, NewStepCopiesTheSelectedStepAndShowsTheNewOne)
{
    load({{1.0, 0.5, 2.0}});
    // A second mark beside the duration, to show that the whole step is copied and not its length
    // alone.
    experiment(0).mixsteps[1].dilution = 0.25;
    selectStep(1);
    build();
    send("type=Mox_NewMixingStep");
    ASSERT_EQ(steps(), 4);
    EXPECT_EQ(duration(3), 0.5);
    EXPECT_EQ(experiment(0).mixsteps[3].dilution, 0.25);
    EXPECT_EQ(selectedStep(), 3);
    // Rebuilt before the handler returned: the new tab and page stand, the
    // new page shown.
    EXPECT_EQ(text("Mox_MixstepTabButton03"), "t4");
    // A heading gives the time at which its step starts, the sum of the durations before it: 1 +
    // 0.5 + 2 = 3.5.
    EXPECT_EQ(text("Mox_MixstepLabel03"), "Mixing step 4 [ t=3.5 ]");
    // The digits in the name are the experiment and then the step, both from 0, so 03 is the
    // fourth step of experiment 0.
    EXPECT_EQ(named("Mox_MixstepPanel03")->getI("hidden", 0), 0);
    EXPECT_EQ(named("Mox_MixstepPanel01")->getI("hidden", 0), 1);
    EXPECT_GT(editorsRead(), 0);
    takeQueue();
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), 1);
}

TEST_F(StepObservableMessages, NewStepStopsAtSixteenAndWaitsForTheFit)
{
    load({std::vector<double>(16, 1.0)});
    build();
    send("type=Mox_NewMixingStep");
    // One message in all, so the refused step did not mark the model as changed.
    EXPECT_EQ(steps(), 16);
    // Only the box that names the limit.
    EXPECT_EQ(takeQueue().size(), 1u);
    EXPECT_EQ(count("zuiDialogOpen", {{"title", "Too Many Mixing Steps"}}), 1);

    load({{1.0}});
    build();
    // A fit being cancelled still counts as running, so both states must refuse both messages.
    for (const int state : {session::Running, session::CancelRequested}) {
        mox::session::stateOf(theSession()).fitState = state;
        for (const char* message : {"type=Mox_NewMixingStep", "type=Mox_DelMixingStep"}) {
            send(message);
            EXPECT_EQ(steps(), 1);
            EXPECT_EQ(moxtest::jobRefusalBoxes(takeQueue()), 1) << message;
        }
    }
}

TEST_F(StepObservableMessages, TheLastStepIsNeverDeleted)
{
    load({{3.0}});
    build();
    send("type=Mox_DelMixingStep");
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(duration(0), 3.0);
    // The refusal is silent: no box and no new simulation.
    EXPECT_TRUE(takeQueue().empty());
}

TEST_F(StepObservableMessages, DeletingTheFourthOfSixteenSelectsTheNextAndANewStepCopiesIt)
{
    std::vector<double> durations;
    // Step s lasts s + 1, so a duration tells which step it was before the deletion.
    for (int s = 0; s < 16; ++s) durations.push_back(s + 1.0);
    load({durations});
    selectStep(3);
    build();
    send("type=Mox_DelMixingStep");
    ASSERT_EQ(steps(), 15);
    // The fifth step, lasting 5, moved into the gap at index 3, and the selection stays on that
    // index.
    EXPECT_EQ(duration(3), 5.0);
    EXPECT_EQ(selectedStep(), 3);
    // Experiment 0 and step 15: the tab of what was the last step must be gone after the rebuild.
    EXPECT_EQ(named("Mox_MixstepTabButton015"), nullptr);
    EXPECT_GT(editorsRead(), 0);
    takeQueue();
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), 1);

    send("type=Mox_NewMixingStep");
    ASSERT_EQ(steps(), 16);
    // The new step goes to the end but copies the selected one at index 3, hence 5 and not the 16
    // of its neighbour.
    EXPECT_EQ(duration(15), 5.0);
}

TEST_F(StepObservableMessages, StepEditSequencesLeaveNoEditorOnFreedStorage)
{
    // A series over A in step 1 and a plain experiment; steps deleted from
    // the end, the front and the middle, and added, every editor read after each.
    load({{1.0, 2.0, 3.0, 4.0}, {1.0, 2.0, 3.0}});
    seriesOverAInStep1();
    build();
    // -1 adds a step after the shown one.
    for (const int s : {3, 0, -1, 1, -1, 0, 0, 0}) {
        SCOPED_TRACE(s);
        // The handler deletes the selected step. Experiment 0 goes through 4, 3, 2, 3, 2, 3, 2, 1
        // steps, and the last deletion is refused and leaves 1.
        if (s >= 0) selectStep(s);
        send(s >= 0 ? "type=Mox_DelMixingStep" : "type=Mox_NewMixingStep");
        EXPECT_GT(editorsRead(), 0);
        // The index one past an experiment's last step must have no page. The number of
        // experiments is read anew each time, because a deletion can end the series.
        for (int e = 0; e < static_cast<int>(model().experiments.size()); ++e)
            EXPECT_EQ(named("Mox_MixstepPanel" + std::to_string(e) + std::to_string(steps(e))), nullptr) << e;
    }
    EXPECT_EQ(steps(0), 1);
    theSession().apply(session::SelectExperiment{1});
    // Experiment 1 is the plain one by now, with its three steps untouched by the deletions above.
    selectStep(2, 1);
    send("type=Mox_DelMixingStep");
    EXPECT_EQ(steps(1), 2);
    EXPECT_GT(editorsRead(), 0);
}

TEST_F(StepObservableMessages, DeletingTheOnlyVaryingStepEndsTheSeries)
{
    // The series varies A in step 1. Without that step its members would no longer differ, so one
    // experiment is left; without step 0 all three stay.
    struct Case {
        const char* what;
        int deleted;
        int experimentsAfter;
    } cases[] = {
        {"the step the series varies", 1, 1},
        {"another step", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({{1.0, 2.0}});
        seriesOverAInStep1();
        build();
        // Selected after the panel was built, so the handler has to go by the model's selection
        // and not by the page shown.
        selectStep(c.deleted);
        send("type=Mox_DelMixingStep");
        EXPECT_EQ(static_cast<int>(model().experiments.size()), c.experimentsAfter);
        EXPECT_EQ(steps(), 1);
    }
}

TEST_F(StepObservableMessages, DeletingTheTitratedStepEndsTheEquilibriumAndFreesPlotAll)
{
    load({{1.0, 2.0}});
    mox::createSeries(model(), 0, 2, 0, 1, 0);
    experiment(0).metadata.isEquilibrium = true;
    experiment(0).metadata.eqStart = 0.0;
    experiment(0).metadata.eqEnd = 10.0;
    experiment(0).metadata.eqSteps = 5;
    // Makes sure that the step deleted below is the one being titrated; otherwise the test would
    // prove nothing.
    ASSERT_EQ(experiment(0).seriesMixstep, 1);
    theSession().documentReplaced();
    build();
    selectStep(1);
    send("type=Mox_DelMixingStep");
    ASSERT_EQ(model().experiments.size(), 1u);
    EXPECT_FALSE(experiment(0).metadata.isEquilibrium);
    // The range must go along with the flag, or its old end would stay behind in a plain
    // experiment.
    EXPECT_FALSE(experiment(0).metadata.eqEnd.has_value());
    EXPECT_EQ(steps(), 1);
    takeQueue();
    // find() gives the message's place in the queue, or -1 when there is none, so 0 or more means
    // that the box was enabled again.
    EXPECT_GE(find("ZUISet", {{"key", "disabled"}, {"val", "0"}, {"toZUI", "Mox_MixstepShowAll0"}}), 0);
}

// ---- selection, domain and durations

TEST_F(StepObservableMessages, SelectingAStepMovesTheDomainOnlyWhileOneStepIsSimulated)
{
    struct Case {
        const char* what;
        bool plotAll;
        int which;
        int domainAfter;
        bool dirty;
    } cases[] = {
        {"all steps simulated", true, 2, -1, false},
        {"one step simulated", false, 2, 2, true},
        {"the shown step again", false, 0, 0, false},
        {"a step past the last", false, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({{1.0, 2.0, 3.0}});
        selectStep(0);
        // A domain of -1 stands for all steps; 0 means that the first step alone is simulated.
        experiment(0).mixstepDomain = c.plotAll ? -1 : 0;
        build();
        send(("type=Mox_MixingStepSelect which=" + std::to_string(c.which)).c_str());
        EXPECT_EQ(selectedStep(), c.which < 3 ? c.which : 0);
        EXPECT_EQ(experiment(0).mixstepDomain, c.domainAfter);
        takeQueue();
        // Selecting needs a new simulation only if the domain moved. With all steps simulated, the
        // selection changes what is shown and nothing else.
        EXPECT_EQ(count("Mox_ModelDirty"), c.dirty ? 1 : 0);
    }
}

TEST_F(StepObservableMessages, DomainFollowsTheShownStepOrAllSteps)
{
    load({{1.0, 2.0, 3.0}});
    selectStep(2);
    build();
    // Takes the step shown, here 2, and not the 1 in val, which just turns the single-step mode
    // on.
    send("type=Mox_MixstepDomain val=1");
    EXPECT_EQ(experiment(0).mixstepDomain, 2);
    takeQueue();
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), 1);
    // Asking for what is already set must not start another simulation.
    send("type=Mox_MixstepDomain val=1");
    takeQueue();
    EXPECT_EQ(count("Mox_ModelDirty"), 0);
    send("type=Mox_MixstepDomain val=0");
    EXPECT_EQ(experiment(0).mixstepDomain, -1);
    takeQueue();
    EXPECT_EQ(count("Mox_ModelDirty"), 1);
}

TEST_F(StepObservableMessages, ShortDurationsAreRaisedAndLaterHeadingsCountFromThem)
{
    // The floor is 1e-9. Not-a-number has a row of its own because it compares false with any
    // bound, so a plain less-than test would let it through.
    struct Case {
        const char* what;
        double typed;
        double stored;
    } cases[] = {
        {"zero", 0.0, 1e-9},
        {"negative", -4.0, 1e-9},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1e-9},
        {"plain", 0.25, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({{1.0, 2.0, 3.0}});
        build();
        // The editor writes through its pointer before it sends.
        experiment(0).mixsteps[0].duration = c.typed;
        send("type=Mox_SimulationDurationEdited mixstep=0 twiddle=1");
        EXPECT_EQ(duration(0), c.stored);
        takeQueue();
        // The order matters as well as the count: the twiddle first, then the headings of steps 2
        // and 3, then the edited message.
        ASSERT_EQ(queued.size(), 4u);
        EXPECT_EQ(find("Mox_ExpValueTwiddled"), 0);
        char second[64];
        std::snprintf(second, sizeof second, "Mixing step 2 [ t=%g ]", c.stored);
        char third[64];
        // Step 3 starts after the stored first duration and the 2 of the second: for 0.25 the
        // heading reads t=2.25.
        std::snprintf(third, sizeof third, "Mixing step 3 [ t=%g ]", c.stored + 2.0);
        EXPECT_EQ(find("ZUISet", {{"key", "text"}, {"val", second}, {"toZUI", "Mox_MixstepLabel01"}}), 1);
        EXPECT_EQ(find("ZUISet", {{"key", "text"}, {"val", third}, {"toZUI", "Mox_MixstepLabel02"}}), 2);
        EXPECT_EQ(find("Mox_ExpValueEdited"), 3);
    }
}

// ---- forged indices

TEST_F(StepObservableMessages, ForgedIndicesChangeNothing)
{
    load({{1.0, 2.0}}, {"C", "A"});
    build();
    const std::vector<std::string> before = observables();
    // With two observables, index 2 is the empty row where an expression may be added, so 3 is the
    // first bad one there; checks, colours and options already refuse 2. There are no observable
    // constants, so even index 0 is forged.
    for (const char* message : {
             "type=Mox_MixingStepSelect which=5",
             "type=Mox_MixingStepSelect which=-1",
             "type=Mox_MixingStepSelect",
             "type=Mox_SimulationDurationEdited mixstep=2",
             "type=Mox_SimulationDurationEdited mixstep=-1",
             "type=Mox_SimulationDurationEdited",
             "type=Mox_ObservableExpressionChanged which=3 text=B",
             "type=Mox_ObservableExpressionChanged which=-1 text=B",
             "type=Mox_ObservableExpressionChanged text=B",
             "type=Mox_ObservablePlotCheckChanged which=2 selected=0",
             "type=Mox_ObservablePlotCheckChanged which=-1 selected=0",
             "type=Mox_ObservableEditColor which=2",
             "type=Mox_ObservableSetColor which=2 r=1 g=0 b=0 a=1",
             "type=Mox_ShowObservableOptions which=2",
             "type=Mox_HideObservableOptions which=7",
             "type=Mox_CreateExtCoefsForObs exp=3 obs=0",
             "type=Mox_RemoveExtCoefsFromObs exp=0 obs=9",
             "type=Mox_RemoveExtCoefsFromObs obs=0",
             "type=Mox_ObsConstValueEdit index=0 twiddle=0",
             "type=Mox_ObsConstValueEdit index=-1",
         }) {
        SCOPED_TRACE(message);
        // Taken anew for each message, so a failure points at the message that caused it.
        const std::uint64_t revision = mox::session::stateOf(theSession()).modelRevision;
        send(message);
        EXPECT_EQ(mox::session::stateOf(theSession()).modelRevision, revision);
        EXPECT_EQ(observables(), before);
        EXPECT_EQ(steps(), 2);
        EXPECT_EQ(mox::session::stateOf(theSession()).paramsDirty, 0);
        EXPECT_TRUE(takeQueue().empty());
    }
    // Without a selected experiment nothing acts.
    theSession().apply(session::SelectExperiment{-1});
    // These carry valid indices where they carry any, so the missing selection is what stops them.
    for (const char* message : {"type=Mox_NewMixingStep", "type=Mox_DelMixingStep",
                                "type=Mox_ObservableExpressionChanged which=0 text=B",
                                "type=Mox_SimulationDurationEdited mixstep=0", "type=Mox_ObsConstantEdited"}) {
        send(message);
        EXPECT_EQ(steps(), 2) << message;
        EXPECT_EQ(observables(), before) << message;
        EXPECT_TRUE(takeQueue().empty()) << message;
    }
}

// ---- observable expressions

TEST_F(StepObservableMessages, ExpressionsAreCleanedAddedReplacedAndRemoved)
{
    // Blanks around the text are dropped and a line break inside becomes a blank: A, line break, B
    // is stored as A B. An index equal to the number of observables is the empty row and adds one;
    // an empty text removes the row.
    struct Case {
        const char* what;
        std::vector<std::string> before;
        const char* message;
        std::vector<std::string> after;
        bool changed;
    } cases[] = {
        {"replace", {"C", "A"}, "type=Mox_ObservableExpressionChanged which=0 text=' 2*B\t'", {"2*B", "A"}, true},
        {"append in the empty row", {"C"}, "type=Mox_ObservableExpressionChanged which=1 text='A\nB'", {"C", "A B"},
         true},
        {"clear the last", {"C", "A"}, "type=Mox_ObservableExpressionChanged which=1 text='  '", {"C"}, true},
        {"clear the first", {"C", "A"}, "type=Mox_ObservableExpressionChanged which=0", {"A"}, true},
        {"clear the empty row", {"C"}, "type=Mox_ObservableExpressionChanged which=1 text=''", {"C"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({{1.0, 2.0}}, c.before);
        build();
        send(c.message);
        EXPECT_EQ(observables(), c.after);
        takeQueue();
        EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), c.changed ? 1 : 0);
        // Rebuilt before the handler returned: the last row's editor shows the stored text.
        const std::string editor = "Mox_ExperimentObservablesEdit0" + std::to_string(c.after.size() - 1);
        // The editor is checked after changes only, and its name ends in the index of the last
        // observable left.
        if (c.changed && named(editor)) {
            EXPECT_EQ(text(editor), c.after.back());
        }
    }
}

TEST_F(StepObservableMessages, ExpressionsOverTheLimitAreRefusedWhole)
{
    load({{1.0}}, {"C"});
    build();
    // One A and one less than the limit in plus signs come to exactly the limit; the B after it is
    // one character too many.
    const std::string fits = "A" + std::string(mox::kMaxObservableExpressionLength - 1, '+');
    const std::string tooLong = fits + "B";
    send(("type=Mox_ObservableExpressionChanged which=0 text=" + zMsgQuoteValue("  " + tooLong + "  ")).c_str());
    EXPECT_EQ(observables(), std::vector<std::string>{"C"});
    takeQueue();
    EXPECT_GE(find("zuiDialogOpen", {{"title", "Expression Too Long"}}), 0);
    EXPECT_EQ(count("Mox_ModelDirty"), 0);
    // The rebuild brings the stored text back into the editor, which still holds the refused one.
    EXPECT_EQ(count("Mox_ExpViewRebuild"), 1);

    // The blanks around it do not count.
    send(("type=Mox_ObservableExpressionChanged which=0 text=" + zMsgQuoteValue("  " + fits + "\n")).c_str());
    EXPECT_EQ(observables(), std::vector<std::string>{fits});
}

TEST_F(StepObservableMessages, PulseChaseMarkConflictsWithASeriesAndStartsPulseChaseOtherwise)
{
    load({{1.0}}, {"C"});
    mox::createSeries(model(), 0, 2, 0, 0, 0);
    theSession().documentReplaced();
    build();
    send("type=Mox_ObservableExpressionChanged which=0 text='  >  A + C '");
    // The mark and the blanks around it are dropped while the expression itself is kept, so the
    // edit counts as a change in spite of the conflict box.
    EXPECT_EQ(observables(), std::vector<std::string>{"A + C"});
    EXPECT_FALSE(experiment(0).metadata.isPulseChase);
    takeQueue();
    EXPECT_GE(find("zuiDialogOpen", {{"title", "Conflict"}}), 0);
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), 1);

    // A plain experiment becomes a pulse-chase one, and stops being one when
    // the mark goes.
    viewExperimentsRemove();
    load({{1.0}}, {"C"});
    build();
    send("type=Mox_ObservableExpressionChanged which=0 text='>C'");
    EXPECT_EQ(observables(), std::vector<std::string>{">C"});
    EXPECT_TRUE(experiment(0).metadata.isPulseChase);
    // The chase is added as an experiment of its own, which makes two; taking the mark away
    // removes it again.
    EXPECT_EQ(model().experiments.size(), 2u);
    takeQueue();
    EXPECT_EQ(find("zuiDialogOpen"), -1);
    EXPECT_GT(editorsRead(), 0);

    send("type=Mox_ObservableExpressionChanged which=0 text='C'");
    EXPECT_FALSE(experiment(0).metadata.isPulseChase);
    EXPECT_EQ(model().experiments.size(), 1u);
}

// A chase is an experiment of its own: among 256 the mark is refused whole.
TEST_F(StepObservableMessages, PulseChaseMarkAtTheExperimentLimitIsRefusedWithItsBox)
{
    // The list is already full, so the chase experiment that the mark needs has no room.
    load(std::vector<std::vector<double>>(xcore::document::kMaxExperiments, {1.0}), {"C"});
    build();
    const std::uint64_t revision = mox::session::stateOf(theSession()).modelRevision;
    send("type=Mox_ObservableExpressionChanged which=0 text='>C'");
    EXPECT_EQ(observables(), std::vector<std::string>{"C"});
    EXPECT_FALSE(experiment(0).metadata.isPulseChase);
    EXPECT_EQ(model().experiments.size(), xcore::document::kMaxExperiments);
    // The refusal must come before any edit: the revision stands still, and the rebuild below
    // merely resets the editor.
    EXPECT_EQ(mox::session::stateOf(theSession()).modelRevision, revision);
    takeQueue();
    EXPECT_EQ(count("zuiDialogOpen", {{"title", "Too Many Experiments"}}), 1);
    EXPECT_EQ(count("Mox_ExpViewRebuild"), 1);
    EXPECT_EQ(count("Mox_ModelDirty"), 0);
}

// ---- plot checks, colours and options

TEST_F(StepObservableMessages, HidingAPlotHidesItsSeriesSSEAndClosesItsOptions)
{
    load({{1.0}}, {"C", "A"});
    mox::createSeries(model(), 0, 3, 0, 0, 0);
    theSession().documentReplaced();
    build();
    ZUI* options = make("observableOptionsPanel");
    // The options are open on observable 1, the one about to be hidden, so the handler has to ask
    // for them to be closed.
    options->putI("hidden", 0);
    options->putI("whichObservable", 1);

    send("type=Mox_ObservablePlotCheckChanged which=1 selected=0");
    EXPECT_FALSE(experiment(0).metadata.plottedObservables.at(1));
    takeQueue();
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), 1);
    EXPECT_EQ(count("Mox_HideObservableOptions", {{"which", "1"}}), 1);
    // The digits are the experiment, the observable and the series member, so the three names
    // cover the whole series.
    for (const char* sse : {"Mox_ObsSSE010", "Mox_ObsSSE011", "Mox_ObsSSE012"})
        EXPECT_EQ(count("ZUISet", {{"key", "hidden"}, {"val", "1"}, {"toZUI", sse}}), 1) << sse;

    // Already hidden: nothing. Shown again: the SSE comes back, options untouched.
    send("type=Mox_ObservablePlotCheckChanged which=1 selected=0");
    // The same state sent twice is no change, so nothing is simulated or redrawn.
    EXPECT_TRUE(takeQueue().empty());
    send("type=Mox_ObservablePlotCheckChanged which=1 selected=1");
    takeQueue();
    EXPECT_EQ(count("Mox_HideObservableOptions"), 0);
    EXPECT_EQ(count("ZUISet", {{"key", "hidden"}, {"val", "0"}}), 3);

    // Without the experiment's own plot, or with the SSE display off.
    experiment(0).metadata.displayObservableSSE = false;
    send("type=Mox_ObservablePlotCheckChanged which=0 selected=0");
    takeQueue();
    // With the display of the errors off there is nothing to hide, but the plot itself still
    // changed and marks the model.
    EXPECT_EQ(count("ZUISet"), 0);
    EXPECT_EQ(count("Mox_ModelDirty"), 1);
    experiment(0).metadata.expPlot = false;
    send("type=Mox_ObservablePlotCheckChanged which=0 selected=1");
    // The check was cleared just before. With the experiment's own plot off, the message is
    // ignored and it stays cleared.
    EXPECT_FALSE(experiment(0).metadata.plottedObservables.at(0));
    EXPECT_TRUE(takeQueue().empty());
}

TEST_F(StepObservableMessages, AColourNearThePaletteFollowsThePalette)
{
    load({{1.0}}, {"C", "A"});
    build();
    ZUI* check = builtOrMade("Mox_ExperimentObservablesCheck01");
    FVec4 palette;
    getPlotColorFVec4(1, palette);
    struct Case {
        // The two offsets, 0.009 and 0.012, lie on either side of the distance within which a
        // colour counts as the palette's own.
        const char* what;
        float dr;
        bool own;
    } cases[] = {{"the palette colour", 0.f, false}, {"just inside", 0.009f, false}, {"just outside", 0.012f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Moves towards the middle of the range, so the changed red stays between 0 and 1 whatever
        // the palette holds.
        const float r = palette.x > 0.5f ? palette.x - c.dr : palette.x + c.dr;
        char message[200];
        // Six decimals keep the small offsets apart in the text; two would turn them into the same
        // number.
        std::snprintf(message, sizeof message, "type=Mox_ObservableSetColor which=1 r=%.6f g=%.6f b=%.6f a=1", r,
                      palette.y, palette.z);
        send(message);
        // The check shows the colour as sent, byte by byte (within rounding).
        const unsigned int shown = check->getU("checkTextColor", 0);
        const float sent[4] = {r, palette.y, palette.z, 1.f};
        // Red is in the highest byte and alpha in the lowest: the shifts are 24, 16, 8 and 0.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(static_cast<double>((shown >> (24 - 8 * k)) & 0xFFu), sent[k] * 255.0, 1.0) << k;
        const auto stored = static_cast<unsigned int>(experiment(0).metadata.observableColors.at(1));
        // A stored 0 means that the observable has no colour of its own and takes the palette's.
        EXPECT_EQ(stored, c.own ? shown : 0u);
    }
}

TEST_F(StepObservableMessages, EditColorOpensThePickerOnTheChecksColour)
{
    load({{1.0}}, {"C", "A"});
    build();
    for (const char* name : {"moxColorPicker", "colorPickerTitle", "colorPickerControl", "colorPickerCancel",
                             "colorPickerReset"})
        make(name);
    // The check that the panel built has to go first, so that the first message finds none and the
    // picker stays empty.
    if (ZUI* built = named("Mox_ExperimentObservablesCheck01")) built->die();
    send("type=Mox_ObservableEditColor which=1");
    EXPECT_STREQ(named("colorPickerTitle")->getS("text", ""), "") << "no check, no picker";
    ZUI* check = make("Mox_ExperimentObservablesCheck01");
    check->putS("text", "S2_c");
    // Four different bytes, so a colour with its channels swapped would not match below.
    check->putU("checkTextColor", 0x11223344u);
    send("type=Mox_ObservableEditColor which=1");
    EXPECT_STREQ(named("colorPickerTitle")->getS("text", ""), "Choose Observable Color: S2_c");
    EXPECT_STREQ(named("colorPickerControl")->getS("sendMsg", ""), "type=Mox_ObservableSetColor which=1");
    const std::string reset = named("colorPickerReset")->getS("sendMsg", "");
    // Reset sends the palette colour of observable 1, while cancel sends back the colour the check
    // had when the picker opened.
    EXPECT_NE(reset.find("colorI=" + std::to_string(getPlotColorI(1, 255, 0))), std::string::npos) << reset;
    const std::string cancel = named("colorPickerCancel")->getS("sendMsg", "");
    EXPECT_NE(cancel.find("colorI=" + std::to_string(0x11223344u)), std::string::npos) << cancel;
}

TEST_F(StepObservableMessages, OptionsOpenForOneObservableAndCloseBackToItsButton)
{
    mox::session::test::loadEquilibriumProject(documentForInPlaceEdits(), 1);
    observables().push_back("B");
    // Each step keeps one data slot per observable, so the slots grow along with the added
    // observable; the new ones stay without data.
    for (kinetics::Mixstep& step : experiment(0).mixsteps) step.dataRefs.resize(2);
    theSession().documentReplaced();
    theSession().apply(session::SelectExperiment{0});
    build();
    ZUI* options = make("observableOptionsPanel");
    // With data the data tab is shown, then selected; without, the other tab
    // is selected, then the data tab hidden.
    struct Step {
        const char* key;
        const char* val;
        const char* widget;
    };
    // Observable 0 has data and observable 1 has none, which gives the two orders.
    struct Case {
        int which;
        Step first, second;
    } cases[] = {
        {0, {"hidden", "0", "dt2"}, {"selected", "1", "dt2"}},
        {1, {"selected", "1", "dt1"}, {"hidden", "1", "dt2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        send(("type=Mox_ShowObservableOptions which=" + std::to_string(c.which)).c_str());
        EXPECT_EQ(options->getI("whichObservable", -1), c.which);
        takeQueue();
        const int first = find("ZUISet", {{"key", c.first.key}, {"val", c.first.val}, {"toZUI", c.first.widget}});
        const int second = find("ZUISet", {{"key", c.second.key}, {"val", c.second.val}, {"toZUI", c.second.widget}});
        ASSERT_GE(first, 0);
        // The pair must be neighbours: the data tab is shown before it is selected, and the other
        // tab is selected before the data tab goes.
        EXPECT_EQ(second, first + 1);
        EXPECT_LT(find("ZUISet", {{"val", "1"}, {"toZUI", "ft1"}}), first);
        const std::string name = "S" + std::to_string(c.which + 1);
        EXPECT_GT(find("ZUISet", {{"val", name.c_str()}, {"toZUI", "plotOptionsObsName"}}), second);
        // The rebuild comes last, after all the settings the options panel needs.
        EXPECT_EQ(find("Mox_ExpViewRebuild"), static_cast<int>(queued.size()) - 1);
    }

    // Closing turns the observable's "Back" button into "aFit" again.
    ZUI* button = builtOrMade("Exp0Obs1aFit");
    // Puts the button into the state it has while the options are open, so the three checks below
    // show a real change.
    button->putS("text", "Back");
    button->putI("selected", 1);
    send("type=Mox_HideObservableOptions which=1");
    EXPECT_STREQ(button->getS("text", ""), "aFit");
    EXPECT_EQ(button->getI("selected", 1), 0);
    EXPECT_STREQ(button->getS("sendMsg", ""), "type=Mox_ShowObservableOptions which=1");
    // Without its button: the reset only.
    if (ZUI* built = named("Exp0Obs0aFit")) built->die();
    // Nothing is compared here; the handler just has to get through without a button to change.
    send("type=Mox_HideObservableOptions which=0");
}

// ---- extinction coefficients and observable constants

TEST_F(StepObservableMessages, ExtinctionCoefficientsRebuildWhenRemovedAndOnlyTraceOtherwise)
{
    load({{1.0}}, {"A_ec * A + C"});
    build();
    // The coefficient is already in the expression, so there is nothing to add and no message
    // follows.
    send("type=Mox_CreateExtCoefsForObs exp=0 obs=0");
    EXPECT_EQ(observables(), std::vector<std::string>{"A_ec * A + C"});
    EXPECT_TRUE(takeQueue().empty());
    send("type=Mox_RemoveExtCoefsFromObs exp=0 obs=0");
    EXPECT_EQ(observables(), std::vector<std::string>{"A + C"});
    // The removal shortens the stored expression and rebuilds the panel, so every editor is read
    // again to catch one still bound to old storage.
    EXPECT_GT(editorsRead(), 0);
    takeQueue();
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), 1);
}

TEST_F(StepObservableMessages, ConstantEditsNameTheMastersThatUseTheConstant)
{
    // Two single experiments, the second a series master in one case; the
    // edited constant is "eps".
    struct Case {
        // If all masters use the constant, one message covers them. If a series member alone uses
        // it, its master is named: the member is experiment 2 and the message says exp=1.
        const char* what;
        std::vector<std::string> first, second, member;
        std::vector<std::string> expected;
    } cases[] = {
        {"every master", {"eps*C"}, {"C*eps"}, {}, {"Mox_ExpValueEdited allExperiments=1"}},
        {"one master", {"C"}, {"eps*C"}, {}, {"Mox_ExpValueEdited exp=1"}},
        {"a series member", {"C"}, {"C"}, {"C*eps"}, {"Mox_ExpValueEdited exp=1"}},
        {"no observable", {"C"}, {"C"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({{1.0}, {1.0}}, {"C"});
        observables(0) = c.first;
        observables(1) = c.second;
        if (!c.member.empty()) {
            // Turns experiment 1 into a series of two, whose second member lands at index 2 and
            // then gets an expression of its own.
            mox::createSeries(model(), 1, 2, 0, 0, 0);
            observables(2) = c.member;
        }
        // Compiling makes parameters out of the unknown names in the expressions, which is where
        // eps comes from.
        mox::reparameterizeAndCompile(model());
        // When no expression uses eps, compiling does not create it, so it is added by hand to
        // give the message a valid index.
        if (mox::findParameter(model(), "eps") == nullptr) {
            kinetics::ParameterInfo unused;
            unused.kind = ParameterKind::ObservableConstant;
            unused.name = "eps";
            model().parameters.push_back(unused);
        }
        theSession().documentReplaced();
        mox::session::stateOf(theSession()).paramsDirty = 0;
        const std::vector<const kinetics::ParameterInfo*> constants =
            mox::getObservableConstants(static_cast<const kinetics::System&>(model()));
        int index = -1;
        // The message counts observable constants alone, so the index is looked up in that list
        // and not among all parameters.
        for (std::size_t j = 0; j < constants.size(); ++j)
            if (constants[j]->name == "eps") index = static_cast<int>(j);
        ASSERT_GE(index, 0);
        takeQueue();

        send(("type=Mox_ObsConstValueEdit index=" + std::to_string(index) + " twiddle=0").c_str());
        std::vector<std::string> types;
        for (const cycletest::Message& m : drain()) {
            std::string t = m->getS("type", "");
            if (m->has("allExperiments")) t += " allExperiments=1";
            if (m->has("exp")) t += std::string(" exp=") + m->getS("exp", "");
            types.push_back(t);
        }
        EXPECT_EQ(types, c.expected);
        // The parameters count as changed even when no experiment has to be simulated again.
        EXPECT_EQ(mox::session::stateOf(theSession()).paramsDirty, 1);
    }
}

TEST_F(StepObservableMessages, ATwiddledConstantSendsTwiddles)
{
    load({{1.0}, {1.0}}, {"eps*C"});
    mox::reparameterizeAndCompile(model());
    theSession().documentReplaced();
    // Both experiments use the single constant, so one message covers all of them. The twiddle
    // flag turns it into the running kind, and no final edit follows.
    send("type=Mox_ObsConstValueEdit index=0 twiddle=1");
    takeQueue();
    EXPECT_EQ(count("Mox_ExpValueTwiddled", {{"allExperiments", "1"}}), 1);
    EXPECT_EQ(count("Mox_ExpValueEdited"), 0);
}

// ---- rebuild, labels and removal

TEST_F(StepObservableMessages, RebuildMessageReplacesThePanel)
{
    load({{1.0}}, {"C"});
    build();
    ZUI* before = named("Mox_ExperimentPanel0");
    send("type=Mox_ExpViewRebuild");
    ASSERT_NE(named("Mox_ExperimentPanel0"), nullptr);
    // The old pointer is compared and never read, since the rebuild killed that widget.
    EXPECT_NE(named("Mox_ExperimentPanel0"), before);
    EXPECT_EQ(text("Mox_MixstepTabButton00"), "t1");
}

TEST_F(StepObservableMessages, ObservableLabelsComeFromTheirTexts)
{
    mox::session::test::loadEquilibriumProject(documentForInPlaceEdits(), 2);
    // Experiment 1 alone gets a second observable, so check 11 has a text to show while check 02
    // belongs to no observable.
    observables(1).push_back("B");
    theSession().documentReplaced();
    // Checks of observables that do not exist are left alone.
    for (const char* name : {"Mox_ExperimentObservablesCheck00", "Mox_ExperimentObservablesCheck11",
                             "Mox_ExperimentObservablesCheck02"})
        make(name)->putS("text", "old");
    // The return value counts the checks that were given a text: 00 and 11, but not 02.
    EXPECT_EQ(updateObservablesUI(), 2);
    const xcore::document::ProjectDocument& d = theDocument();
    EXPECT_EQ(text("Mox_ExperimentObservablesCheck00"), mox::observableCheckText(d.model, d.repository, 0, 0));
    EXPECT_EQ(text("Mox_ExperimentObservablesCheck11"), mox::observableCheckText(d.model, d.repository, 1, 1));
    EXPECT_EQ(text("Mox_ExperimentObservablesCheck02"), "old");
}

TEST_F(StepObservableMessages, RemovalReachesExperimentsPastTheLimitAfterTheListShrank)
{
    // More than the 256 experiments a project may hold, to build widgets beyond that limit.
    std::vector<std::vector<double>> many(260, std::vector<double>{1.0});
    load(many, {"C"});
    build();
    ASSERT_NE(named("Mox_ExperimentPanel259"), nullptr);
    // Shrinks the list behind the panel's back, so removal cannot go by the number of experiments
    // left and has to reach the widgets themselves.
    model().experiments.resize(1);
    viewExperimentsRemove();
    for (const char* name : {"Mox_ExperimentPanel259", "Mox_ExperimentTabButton257", "Mox_ExperimentPanel0"})
        EXPECT_EQ(named(name), nullptr) << name;
}

}  // namespace
