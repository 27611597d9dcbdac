// The experiment list's handlers in process: adding, copying and deleting
// experiments under the fit guard and the size limit, selection, and the
// option handlers, each of which must leave the project alone when a message
// names nothing that exists.

#include "plug_pellan/_mox/ui/support/job_refusal_boxes.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/experiments/experiment_list.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/experiment_editing.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/panels/experiments/experiment_selection.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace {

// The fit's or the Varidome's job state.
int& jobState(bool fit)
{
    // Handing back a reference lets a test put either job into any state by assignment, without
    // starting a real fit or Varidome run.
    auto& state = mox::session::stateOf(theSession());
    return fit ? state.fitState : state.varidomeState;
}

namespace session = mox::session;

// Fixture for driving the handlers with messages. Tests build the project through the in-place
// model or session commands, empty the queue, send a message, then check the model, the selection,
// the revision counters and the messages queued in reply.
class ExperimentList : public frametest::FrameTest {
protected:
    void TearDown() override
    {
        // Both job states go back to idle before the base class tears down, so a test that stops
        // early on a failed assertion does not leave a job marked as running.
        mox::session::stateOf(theSession()).fitState = session::Idle;
        mox::session::stateOf(theSession()).varidomeState = session::Idle;
        FrameTest::TearDown();
    }

    // This is the document's own model and not a copy, so a test that writes through it changes
    // the project without going through a session command.
    static kinetics::System& model() { return documentForInPlaceEdits().model; }
    static int experiments() { return static_cast<int>(model().experiments.size()); }
    static int selected() { return theDocument().project.experimentSelected; }
    // Selection is set up by a session command and not by the select message, so the other tests
    // do not depend on the handler for Mox_ExperimentSelect.
    static void select(int experiment) { theSession().apply(session::SelectExperiment{experiment}); }
    static kinetics::ExperimentMetadata& metadata(int e) { return model().experiments[e].metadata; }

    // One single experiment then a series of three (master and two members):
    // experiments 0, 1 and its members 2, 3.
    void loadSingleAndSeries()
    {
        // Two experiments are loaded and experiment 1 becomes the master of a series of three,
        // which adds two members: 2 + 2 = 4.
        loadProject(2);
        mox::createSeries(model(), 1, 3, 0, 0, 0);
        // A failed ASSERT leaves only this helper, and the calling test goes on. The checks are
        // here to name a broken setup before the later expectations fail for that reason.
        ASSERT_EQ(experiments(), 4);
        ASSERT_EQ(model().experiments[2].masterId, model().experiments[1].id);
        ASSERT_EQ(model().experiments[3].masterId, model().experiments[1].id);
    }

    // The session's counters: a command that changed the project moved one.
    static std::uint64_t revisions()
    {
        const session::ProjectSession& s = theSession();
        // Adding the counters lets one comparison cover both. Tests compare the sum for equality
        // or difference only, so the size of a step does not matter.
        return mox::session::stateOf(s).modelRevision + mox::session::stateOf(s).projectRevision;
    }
};

TEST_F(ExperimentList, StructuralEditsAreRefusedWithABoxWhileAFitOrAVaridomeRuns)
{
    loadSingleAndSeries();
    select(1);
    // Emptying the queue drops whatever the setup and the selection posted, so the box counted
    // below can only come from the message just sent.
    takeQueue();
    for (const bool fit : {true, false}) {
        // A job that has been asked to cancel still blocks edits, because it has not ended yet.
        for (const int state : {session::Running, session::CancelRequested}) {
            jobState(fit) = state;
            for (const char* message :
                 {"type=Mox_NewExperiment", "type=Mox_CopyExperiment", "type=Mox_DeleteExperiment"}) {
                send(message);
                EXPECT_EQ(experiments(), 4) << message;
                EXPECT_EQ(selected(), 1) << message;
                // Taking the queue on every pass also empties it for the next message, so exactly
                // one box is expected each time and not a running total.
                EXPECT_EQ(moxtest::jobRefusalBoxes(takeQueue()), 1) << message;
            }
        }
        // The fit returns to idle before the Varidome pass, which shows that the Varidome state
        // refuses the edits on its own.
        jobState(fit) = session::Idle;
    }
}

TEST_F(ExperimentList, NewAppendsOneSelectsItAndItsTab)
{
    loadProject(2);
    select(0);
    takeQueue();
    send("type=Mox_NewExperiment");
    // Two experiments were loaded as 0 and 1, so the appended one is at index 2. Its masterId of
    // -1 marks it as belonging to no series.
    ASSERT_EQ(experiments(), 3);
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(model().experiments[2].masterId, -1);
    takeQueue();
    // The tab button's name ends in the experiment's index, so the new experiment 2 must select
    // Mox_ExperimentTabButton2.
    EXPECT_GE(find("ZUISet", {{"key", "selected"}, {"val", "1"}, {"toZUI", "Mox_ExperimentTabButton2"}}), 0);
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "2"}}), 1);
}

TEST_F(ExperimentList, CopyTakesTheWholeSeriesAndSelectsTheCopysMaster)
{
    loadSingleAndSeries();
    select(1);
    takeQueue();
    send("type=Mox_CopyExperiment");
    // The source series has a master and two members, so the copy adds three: 4 + 3 = 7.
    ASSERT_EQ(experiments(), 7);
    const int master = selected();
    // Indices 0 to 3 are the original experiments. A selection of 4 or more therefore lies among
    // the copied ones.
    ASSERT_GE(master, 4);
    EXPECT_EQ(model().experiments[master].masterId, -1);
    int members = 0;
    // Members are counted by the copied master's id. Copied members that still pointed to the
    // original master would not be counted, and the total would fall short of 2.
    for (const kinetics::Experiment& e : model().experiments) members += e.masterId == model().experiments[master].id;
    EXPECT_EQ(members, 2);
    takeQueue();
    EXPECT_GE(find("ZUISet", {{"toZUI", ("Mox_ExperimentTabButton" + std::to_string(master)).c_str()}}), 0);
    // A copy reports exp -1, unlike a new experiment, which reports its own index.
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "-1"}}), 1);
}

// Every parameter of a series by (position in the series, kind, mixing step,
// reagent): its value and fit flag.
using SeriesValues = std::map<std::tuple<int, int, int, int>, std::pair<double, bool>>;

// Keys use the position in the series and not the experiment's index or id, which differ between a
// source and its copy. Two equal maps thus mean equal contents wherever the series sits in the
// list.
SeriesValues seriesValues(const kinetics::System& model, int master)
{
    SeriesValues out;
    int position = 0;
    for (const kinetics::Experiment* e : kinetics::getSeriesExperiments(model, master, true)) {
        // Assigning through the key keeps one entry per key, so a later parameter with the same
        // kind, step and reagent would replace an earlier one.
        for (const kinetics::ParameterInfo& p : e->parameters)
            out[{position, static_cast<int>(p.kind), p.mixstep, p.reagent}] = {p.value, p.fit};
        ++position;
    }
    return out;
}

TEST_F(ExperimentList, CopyCarriesEveryValueOfStepsSeriesAndTitrations)
{
    using kinetics::ParameterKind;
    struct Case {
        const char* what;
        const char* reactions;
        std::vector<double> durations;
        // -1 none, 1 temperature.
        int rateDependType;
        // Runs once the model is installed and the session has been told of it, because several
        // cases finish their setup with session commands.
        std::function<void(kinetics::System&)> build;
    };
    // Species are looked up by name because their index depends on the reactions of the case's own
    // model.
    const auto species = [](const kinetics::System& m, const char* name) {
        return kinetics::simtest::speciesIndex(m, name);
    };
    const Case cases[] = {
        {"two steps at their own temperatures", "E + S = ES\nES = E + P", {2.0, 3.0}, 1,
         [&](kinetics::System& m) {
             // Each species gets a different value, so a copy that mixed up reagents or steps
             // would not match the source.
             kinetics::simtest::setInitial(m, 0, 0, {{"E", 1.5}, {"S", 100.0}, {"P", 0.25}});
             kinetics::simtest::setInitial(m, 0, 1, {{"S", 7.0}});
             kinetics::simtest::setEnvironment(m, 0, 0, ParameterKind::Temperature, 310.0);
             kinetics::simtest::setEnvironment(m, 0, 1, ParameterKind::Temperature, 320.0);
             m.experiments[0].mixsteps[1].dilution = 0.5;
             theSession().apply(session::SetSeriesInitialConditionFit{{0}, 0, species(m, "S"), true});
             theSession().apply(session::SetSeriesPurgeFixed{0, 1, species(m, "P"), true, false});
         }},
        {"concentration series", "E + S = ES\nES = E + P", {2.0}, -1,
         [&](kinetics::System& m) {
             kinetics::simtest::setInitial(m, 0, 0, {{"E", 1.5}, {"S", 100.0}});
             // The series has to exist before the next command, which addresses experiments 1 and
             // 2 as well as 0.
             theSession().apply(session::CreateSeries{0, 3, species(m, "S"), 0, 0});
             // With 10, 20 and 30 in the three experiments, a copy that repeated the master's
             // value in its members would be caught.
             theSession().apply(session::SetSeriesInitialConditionValues{{{0, 10.0}, {1, 20.0}, {2, 30.0}}, 0,
                                                                         species(m, "S")});
         }},
        {"titration", "E + S = ES", {1.0, 4.0}, -1,
         [&](kinetics::System& m) {
             kinetics::simtest::setInitial(m, 0, 0, {{"E", 2.0}});
             kinetics::simtest::setInitial(m, 0, 1, {{"S", 50.0}});
             theSession().apply(session::CreateEquilibrium{0, 1.0, 100.0, 12, species(m, "S"), 1});
         }},
        {"pH", "A + pH = ES", {5.0}, -1,
         [&](kinetics::System& m) { kinetics::simtest::setInitial(m, 0, 0, {{"A", 3.0}, {"pH", 0.1}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        documentForInPlaceEdits().model = kinetics::simtest::makeModel(c.reactions, {c.durations}, {"ES"}, c.rateDependType);
        // Assigning a whole model replaces its repository pointer too, so it is pointed back at
        // the document's repository before the session is told of the change.
        documentForInPlaceEdits().model.repository = &documentForInPlaceEdits().repository;
        theSession().documentReplaced();
        c.build(model());
        select(0);
        // Taken before the copy, this snapshot serves twice: the source must still match it
        // afterwards, and the copy must match it as well.
        const SeriesValues before = seriesValues(model(), 0);
        const int sourceCount = experiments();
        send("type=Mox_CopyExperiment");
        ASSERT_EQ(experiments(), 2 * sourceCount);
        const int copy = selected();
        // The copy goes after all the existing experiments, so its master's index equals the old
        // count. For the concentration series that is 3, in a list that has grown from 3 to 6.
        ASSERT_EQ(copy, sourceCount);
        EXPECT_EQ(seriesValues(model(), 0), before);
        EXPECT_EQ(seriesValues(model(), copy), before);
        // Both lists hold pointers into the model, so they are fetched after the copy and no
        // pointer is kept across the edit that grows the list.
        const auto from = kinetics::getSeriesExperiments(model(), 0, true);
        const auto to = kinetics::getSeriesExperiments(model(), copy, true);
        ASSERT_EQ(to.size(), from.size());
        for (std::size_t j = 0; j < from.size(); ++j) {
            // The parameter map does not hold mixing steps, the varied step and reagent or the
            // metadata, so these are compared one by one. Ids and masterId are left out because a
            // copy has its own.
            EXPECT_EQ(to[j]->mixsteps, from[j]->mixsteps) << j;
            EXPECT_EQ(to[j]->seriesMixstep, from[j]->seriesMixstep) << j;
            EXPECT_EQ(to[j]->seriesReagent, from[j]->seriesReagent) << j;
            const kinetics::ExperimentMetadata& a = from[j]->metadata;
            const kinetics::ExperimentMetadata& b = to[j]->metadata;
            EXPECT_EQ(b.isEquilibrium, a.isEquilibrium) << j;
            EXPECT_EQ(b.eqStart, a.eqStart) << j;
            EXPECT_EQ(b.eqEnd, a.eqEnd) << j;
            EXPECT_EQ(b.eqSteps, a.eqSteps) << j;
            EXPECT_EQ(b.seriesType, a.seriesType) << j;
            EXPECT_EQ(b.intValues, a.intValues) << j;
        }
    }
}

TEST_F(ExperimentList, DeleteWalksDownToTheNearestMaster)
{
    // The series master goes with its members and the single before it is
    // selected; the single deleted first leaves the series master, now at 0.
    struct Case {
        const char* what;
        int deleted;
        int countAfter;
        int selectedAfter;
    } cases[] = {
        {"series master after a single", 1, 1, 0},
        {"single before a series", 0, 3, 0},
    };
    for (const Case& c : cases) {
        // Every case loads a fresh project, since the case before it has removed experiments.
        loadSingleAndSeries();
        select(c.deleted);
        takeQueue();
        send("type=Mox_DeleteExperiment");
        // Deleting master 1 removes three of the four experiments and leaves one. Deleting single
        // 0 removes only itself and leaves the series of three.
        EXPECT_EQ(experiments(), c.countAfter) << c.what;
        EXPECT_EQ(selected(), c.selectedAfter) << c.what;
        takeQueue();
        // A deletion reports exp -2, which sets it apart from the index sent for a new experiment
        // and the -1 sent for a copy.
        EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "-2"}}), 1) << c.what;
    }
}

TEST_F(ExperimentList, DeleteWalksPastTheMembersOfAnotherSeries)
{
    // 0 single, 1..3 a series, then a single at 4: deleting it lands on 3, a
    // member, and walks down to its master.
    loadSingleAndSeries();
    // The loaded experiments take indices 0 to 3, so the added single gets index 4.
    mox::addExperiment(model());
    select(4);
    send("type=Mox_DeleteExperiment");
    EXPECT_EQ(experiments(), 4);
    // Once 4 is gone, the walk passes members 3 and 2 and stops at 1, their master.
    EXPECT_EQ(selected(), 1);
}

TEST_F(ExperimentList, DeletingTheOnlyExperimentLeavesNoSelection)
{
    loadProject(1);
    select(0);
    send("type=Mox_DeleteExperiment");
    EXPECT_EQ(experiments(), 0);
    // With nothing left to walk to, the selection becomes -1, the same value that stands for no
    // selection elsewhere.
    EXPECT_EQ(selected(), -1);
}

TEST_F(ExperimentList, NewAndCopyStopAtTheExperimentLimit)
{
    loadProject(1);
    // The master at 0 now has one member. Copying it needs two free places, while the loop below
    // leaves only one.
    mox::createSeries(model(), 0, 2, 0, 0, 0);
    while (experiments() < mox::kMaxExperiments - 1) kinetics::addExperiment(model());
    // 255 experiments: copying the two-experiment series would make 257.
    select(0);
    takeQueue();
    // The counters are read after the setup, so the later comparison shows whether the refused
    // copy touched the project at all.
    const std::uint64_t before = revisions();
    send("type=Mox_CopyExperiment");
    // The copy is refused as a whole. The one free place is not filled with half of the series.
    EXPECT_EQ(experiments(), mox::kMaxExperiments - 1);
    EXPECT_EQ(selected(), 0);
    // Only the box that names the limit.
    EXPECT_EQ(takeQueue().size(), 1u);
    EXPECT_EQ(count("zuiDialogOpen", {{"title", "Too Many Experiments"}}), 1);
    EXPECT_EQ(revisions(), before);

    // A single copied fills the list to the limit; nothing is added beyond it.
    select(mox::kMaxExperiments - 2);
    // The selected index is 254, the last of 255 and a single, so one copy brings the count to
    // exactly 256.
    send("type=Mox_CopyExperiment");
    ASSERT_EQ(experiments(), mox::kMaxExperiments);
    takeQueue();
    send("type=Mox_NewExperiment");
    send("type=Mox_CopyExperiment");
    EXPECT_EQ(experiments(), mox::kMaxExperiments);
    // Each refused message posts its own box and nothing else, so two messages give two entries.
    EXPECT_EQ(takeQueue().size(), 2u);
    EXPECT_EQ(count("zuiDialogOpen", {{"title", "Too Many Experiments"}}), 2);
}

TEST_F(ExperimentList, SelectDuringAFitOrVaridomeRunIsMarkedUsedAndChangesNothing)
{
    loadProject(2);
    select(0);
    takeQueue();
    for (const bool fit : {true, false}) {
        jobState(fit) = session::Running;
        // The handler is called directly with a message owned by the test, because the test has to
        // read the message again after the handler returns.
        ZHashTable msg;
        msg.putEncoded("type=Mox_ExperimentSelect expNum=1");
        handleMox_ExperimentSelect(&msg);
        // The empty default differs from the expected "1", so the check fails if the handler
        // leaves the mark unset.
        EXPECT_STREQ(msg.getS("__used__", ""), "1");
        EXPECT_EQ(selected(), 0);
        EXPECT_TRUE(takeQueue().empty());
        jobState(fit) = session::Idle;
    }
}

TEST_F(ExperimentList, SelectTakesOnlyAnExistingExperimentOrNone)
{
    loadProject(2);
    select(0);
    takeQueue();
    // The project holds experiments 0 and 1, so 2 is the first index past the end and -2 the first
    // below the value for none. The last message has no expNum, which must not be taken as a
    // request to clear the selection.
    for (const char* forged : {"type=Mox_ExperimentSelect expNum=2", "type=Mox_ExperimentSelect expNum=-2",
                               "type=Mox_ExperimentSelect expNum=99999", "type=Mox_ExperimentSelect"}) {
        const std::uint64_t before = revisions();
        send(forged);
        EXPECT_EQ(selected(), 0) << forged;
        // Selecting also counts as a change, so an unmoved sum shows that no command took effect,
        // which the selected index alone would not prove.
        EXPECT_EQ(revisions(), before) << forged;
        EXPECT_TRUE(takeQueue().empty()) << forged;
    }
    send("type=Mox_ExperimentSelect expNum=1");
    EXPECT_EQ(selected(), 1);
    takeQueue();
    EXPECT_GE(find("ZUISet", {{"key", "experiment"}, {"val", "1"}, {"toZUI", "flowView"}}), 0);
    // Without a selected plotSingleExp switch, choosing an experiment must not maximise its plot;
    // find gives -1 when there is no such message.
    EXPECT_EQ(find("Mox_MaximizePlot"), -1);

    // Unlike -2, the value -1 is accepted and clears the selection.
    send("type=Mox_ExperimentSelect expNum=-1");
    EXPECT_EQ(selected(), -1);
}

TEST_F(ExperimentList, SelectWithTheSinglePlotSwitchMaximisesByExperimentId)
{
    loadProject(3);
    // An id of 41 at index 2 keeps the two apart, so a message carrying the index would fail the
    // check below.
    model().experiments[2].id = 41;
    make("plotSingleExp")->putI("selected", 1);
    send("type=Mox_ExperimentSelect expNum=2");
    takeQueue();
    EXPECT_GE(find("Mox_MaximizePlot", {{"plotType", "0"}, {"id", "41"}}), 0);
}

TEST_F(ExperimentList, ToleranceAppliesOnlyAChangedValue)
{
    loadProject(2);
    select(1);
    takeQueue();
    struct Case {
        const char* message;
        bool applied;
        double stored;
    } cases[] = {
        {"type=Mox_IntegratorErrorTolerance val=0", false, 0.0},  // unset reads as 0
        {"type=Mox_IntegratorErrorTolerance val=1e-06", true, 1e-6},
        {"type=Mox_IntegratorErrorTolerance val=0.000001", false, 1e-6},
        {"type=Mox_IntegratorErrorTolerance", false, 1e-6},
    };
    // The cases share one project and depend on their order. The second stores 1e-6, the third
    // sends the same number written as 0.000001 and so changes nothing, and the fourth sends no
    // value and must leave 1e-6 in place.
    for (const Case& c : cases) {
        const std::uint64_t before = revisions();
        send(c.message);
        takeQueue();
        EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "1"}}), c.applied ? 1 : 0) << c.message;
        EXPECT_EQ(revisions() != before, c.applied) << c.message;
        EXPECT_EQ(metadata(1).integratorErrorTolerance.value_or(0.0), c.stored) << c.message;
    }
    // Experiment 0 was never selected, so it must not have received a tolerance.
    EXPECT_FALSE(metadata(0).integratorErrorTolerance.has_value());
}

TEST_F(ExperimentList, DescriptionIsStoredAsSentAndDoesNotResimulate)
{
    loadProject(1);
    select(0);
    takeQueue();
    // The text mixes both kinds of quotes, a backslash, a semicolon and something that looks like
    // another key and value, all of which could break the message if the quoting failed.
    const std::string text = "it's \"fast\" \\ ; x=1";
    send(("type=Mox_ExperimentDescEdit text=" + zMsgQuoteValue(text)).c_str());
    EXPECT_EQ(metadata(0).description.value_or(""), text);
    EXPECT_EQ(find("Mox_ModelDirty"), -1);
    takeQueue();
    EXPECT_EQ(find("Mox_ModelDirty"), -1);
}

TEST_F(ExperimentList, ExclusionCoversTheSeriesAndRecoloursThePlot)
{
    loadSingleAndSeries();
    select(1);
    // The plot widget is made by hand under the name that carries the selected master's index, so
    // the handler has something to recolour.
    ZUI* plot = make("Mox_ExperimentPlot1");
    send("type=Mox_ExcludeFromGlobalFits val=1");
    for (const int e : {1, 2, 3}) EXPECT_TRUE(metadata(e).excludeFromGlobalFits.value_or(false)) << e;
    // An unset flag counts as not excluded here, so the default is false.
    EXPECT_FALSE(metadata(0).excludeFromGlobalFits.value_or(false));
    EXPECT_STREQ(plot->getS("panelColor", ""), "expGraphBackgroundExcluded");
    send("type=Mox_ExcludeFromGlobalFits val=0");
    // The default is true this time, so the check passes only if an explicit false was stored for
    // the member.
    EXPECT_FALSE(metadata(2).excludeFromGlobalFits.value_or(true));
    EXPECT_STREQ(plot->getS("panelColor", ""), "plotBackground");
    takeQueue();
    EXPECT_EQ(find("Mox_ModelDirty"), -1);
}

TEST_F(ExperimentList, OptionsWithoutASelectedExperimentChangeNothing)
{
    loadProject(2);
    select(-1);
    takeQueue();
    const std::uint64_t before = revisions();
    // The messages carry ordinary values, so the missing selection is what has to stop them.
    for (const char* message :
         {"type=Mox_CopyExperiment", "type=Mox_DeleteExperiment", "type=Mox_IntegratorErrorTolerance val=1",
          "type=Mox_ExperimentDescEdit text=x", "type=Mox_ExcludeFromGlobalFits val=1", "type=Mox_FitWeight val=3",
          "type=Mox_FitWeightProfile val=1", "type=Mox_FitWeightProfileEdit which=b val=2",
          "type=Mox_SingleMolecule val=1"}) {
        send(message);
        EXPECT_TRUE(takeQueue().empty()) << message;
    }
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(experiments(), 2);
}

TEST_F(ExperimentList, ProfileSwitchBuildsAProfileOnceOverTheSimulatedTime)
{
    loadProject(1);
    select(0);
    // The simulation runs first because the profile is expected to cover the simulated time, here
    // from 0 to 2.
    theSession().simulateNow();
    ZUI* panel = make("weightPanel");
    // The panel starts hidden so that the later check can see the switch reveal it.
    panel->putI("hidden", 1);
    takeQueue();
    send("type=Mox_FitWeightProfile val=1 panel=weightPanel");
    EXPECT_EQ(metadata(0).customWeightingProfile.value_or(0), 1);
    EXPECT_EQ(panel->getI("hidden", 1), 0);
    takeQueue();
    const int edit = find("Mox_FitWeightProfileEdit", {{"val", "0"}});
    const int complete = find("Mox_FitWeightProfileEditComplete");
    ASSERT_GE(edit, 0);
    // The edit has to come before its completion, so the order in the queue is checked as well as
    // the presence of both.
    ASSERT_GT(complete, edit);
    EXPECT_FALSE(queued[edit]->has("which"));
    EXPECT_FALSE(queued[complete]->has("which"));

    // The pair arrives: the profile is built from the stored coefficients,
    // and nothing lands under a key without a coefficient name.
    for (const int i : {edit, complete}) zMsgDispatchNow(queued[i].release());
    const kinetics::Experiment& e = model().experiments[0];
    ASSERT_TRUE(e.fitWeightingTrace.has_value());
    // Without any column there may be no time points to read, so the test stops here before asking
    // for the first one.
    ASSERT_GT(e.fitWeightingTrace->columnCount(), 0u);
    EXPECT_DOUBLE_EQ(e.fitWeightingTrace->time().front(), 0.0);
    EXPECT_DOUBLE_EQ(e.fitWeightingTrace->getLastTime(), 2.0);
    // This is the key that would result from joining the prefix to a missing coefficient name.
    EXPECT_FALSE(metadata(0).doubleValues.contains("customWeightingProfile_"));

    // Sending the value that is already set must not queue a second pair of edits or move a
    // counter.
    const std::uint64_t before = revisions();
    send("type=Mox_FitWeightProfile val=1 panel=weightPanel");
    EXPECT_TRUE(takeQueue().empty());
    EXPECT_EQ(revisions(), before);
}

TEST_F(ExperimentList, ProfileSwitchWithAnUnknownPanelStillSwitches)
{
    loadProject(1);
    select(0);
    send("type=Mox_FitWeightProfile val=1 panel=noSuchPanel");
    // A panel name that matches no widget costs only the showing of the panel. The setting is
    // stored and the profile edit is still queued.
    EXPECT_EQ(metadata(0).customWeightingProfile.value_or(0), 1);
    takeQueue();
    EXPECT_GE(find("Mox_FitWeightProfileEdit"), 0);
}

TEST_F(ExperimentList, ProfileEditStoresOnlyTheThreeCoefficients)
{
    loadProject(1);
    select(0);
    const std::uint64_t before = revisions();
    // An unknown name, an empty name and a name in the wrong case are refused alike, so
    // coefficient names are matched exactly.
    for (const char* forged : {"type=Mox_FitWeightProfileEdit which=bogus val=3",
                               "type=Mox_FitWeightProfileEditComplete which= val=3",
                               "type=Mox_FitWeightProfileEdit which=B val=3"}) {
        send(forged);
        EXPECT_TRUE(metadata(0).doubleValues.empty()) << forged;
        EXPECT_FALSE(model().experiments[0].fitWeightingTrace.has_value()) << forged;
    }
    EXPECT_EQ(revisions(), before);

    send("type=Mox_FitWeightProfileEdit which=minWeight val=0.25");
    send("type=Mox_FitWeightProfileEditComplete which=decay val=0");
    EXPECT_DOUBLE_EQ(kinetics::getD(metadata(0), "customWeightingProfile_minWeight", -1.0), 0.25);
    // The default of -1 tells a stored zero from a missing key, so this proves that a coefficient
    // of 0 is kept.
    EXPECT_DOUBLE_EQ(kinetics::getD(metadata(0), "customWeightingProfile_decay", -1.0), 0.0);
    EXPECT_TRUE(model().experiments[0].fitWeightingTrace.has_value());
}

TEST_F(ExperimentList, FitWeightSetsOnlyTheSelectedExperiment)
{
    loadProject(2);
    select(1);
    takeQueue();
    send("type=Mox_FitWeight val=2.5");
    EXPECT_DOUBLE_EQ(metadata(1).fitWeight.value_or(1.0), 2.5);
    EXPECT_FALSE(metadata(0).fitWeight.has_value());
    // A new weight posts no messages, so it does not mark the model as dirty.
    EXPECT_TRUE(takeQueue().empty());
}

TEST_F(ExperimentList, SingleMoleculeSwitchShowsItsGroupOnce)
{
    loadProject(1);
    select(0);
    takeQueue();
    send("type=Mox_SingleMolecule val=1");
    EXPECT_TRUE(metadata(0).singleMolecule);
    // The whole list is compared, so the group must be shown first, the model marked dirty after
    // it, and nothing else queued.
    EXPECT_EQ(drainTypes(), (std::vector<std::string>{"ZUIShow", "Mox_ModelDirty exp=0"}));
    send("type=Mox_SingleMolecule val=1");
    EXPECT_TRUE(takeQueue().empty());
    send("type=Mox_SingleMolecule val=0");
    EXPECT_FALSE(metadata(0).singleMolecule);
    EXPECT_EQ(drainTypes(), (std::vector<std::string>{"ZUIHide", "Mox_ModelDirty exp=0"}));
}

TEST_F(ExperimentList, SingleMoleculeRateNeedsAnExistingExperimentAndReaction)
{
    loadProject(2);  // A = B: reactions 0 and 1
    takeQueue();
    const std::uint64_t before = revisions();
    // Valid experiments are 0 and 1, and so are valid reactions. The messages go one past each end
    // of both ranges, and the last leaves out the reaction, which must not be read as reaction 0.
    for (const char* forged :
         {"type=Mox_SingleMoleculeRate which=0 val=1 exp=2", "type=Mox_SingleMoleculeRate which=0 val=1 exp=-1",
          "type=Mox_SingleMoleculeRate which=2 val=1 exp=0", "type=Mox_SingleMoleculeRate which=-1 val=1 exp=0",
          "type=Mox_SingleMoleculeRate val=1 exp=0"}) {
        send(forged);
        EXPECT_TRUE(takeQueue().empty()) << forged;
    }
    EXPECT_EQ(revisions(), before);
    // An empty map shows that no refused message left a key behind, not even one for a reaction
    // that does not exist.
    for (int e = 0; e < 2; ++e) EXPECT_TRUE(metadata(e).intValues.empty()) << e;

    send("type=Mox_SingleMoleculeRate which=1 val=1 exp=1");
    // The reaction number becomes part of the key, so which=1 is stored under singleMoleculeRate1
    // in the experiment named by exp.
    EXPECT_EQ(kinetics::getI(metadata(1), "singleMoleculeRate1", 0), 1);
    EXPECT_EQ(drainTypes(), (std::vector<std::string>{"Mox_ModelDirty exp=1"}));
    send("type=Mox_SingleMoleculeRate which=1 val=1 exp=1");
    EXPECT_TRUE(takeQueue().empty());
    send("type=Mox_SingleMoleculeRate which=1 val=0 exp=1");
    // With a default of 0, this accepts either a stored zero or a removed key.
    EXPECT_EQ(kinetics::getI(metadata(1), "singleMoleculeRate1", 0), 0);
}

}  // namespace
