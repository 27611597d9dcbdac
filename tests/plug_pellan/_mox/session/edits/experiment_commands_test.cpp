// Experiment, mixing-step and series commands applied through the session,
// and every such command sent an index out of range.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "kinetics/records/model_record.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "support/session_host.h"
#include "primitives/binary_io.h"

namespace mox::session {
namespace {

// A command naming the experiment, every other field at its default.
template <class T>
T forExperiment(int experiment)
{
    // T is value-declared here, so fields with default initialisers or std::optional type start
    // out as "not given". A test then assigns just the fields it means to send.
    T command;
    command.experiment = experiment;
    return command;
}

// The tests drive the session through apply() and then read the document's model directly. The
// host owns both, so a command's effect shows up in model() at once, and the revision counters
// tell whether the session counted it.
class ExperimentCommands : public ::testing::Test {
protected:
    // A = B with `experiments` experiments of the given mixing steps and observables.
    void load(int experiments, std::vector<double> steps = {1.0}, std::vector<std::string> observables = {"A"})
    {
        // One inner vector per experiment, all holding the same step durations: load(2, {1.0,
        // 2.0}) gives {{1, 2}, {1, 2}}.
        std::vector<std::vector<double>> durations(static_cast<std::size_t>(experiments), steps);
        host.document.model = kinetics::simtest::makeModel("A = B", durations, observables);
        // The assignment above replaces the whole model, its repository pointer included, so the
        // pointer has to be set again after it. Loading goes past the session and leaves the
        // revision counters alone, which is why a test may read a counter before load() and
        // compare it afterwards.
        host.document.model.repository = &host.document.repository;
    }
    // Taking a Command by value lets a test pass any command struct and have it converted on the
    // way in. The copy is then moved into the session.
    Result apply(Command command) { return host.session->apply(std::move(command)); }
    kinetics::System& model() { return host.document.model; }
    // The reference points into the experiments vector, so a command that adds or removes
    // experiments can leave it dangling. Call exp() again after such a command. The index is not
    // checked.
    kinetics::Experiment& exp(int i) { return model().experiments[static_cast<std::size_t>(i)]; }
    // Counts edits to the model. Tests compare differences against an earlier reading, never
    // absolute values.
    std::uint64_t modelRev() const { return stateOf(*host.session).modelRevision; }
    // Counts edits that touch just the view, such as plot extents. Those leave modelRev() where it
    // was.
    std::uint64_t viewRev() const { return stateOf(*host.session).projectRevision; }

    testsupport::SessionHost host;
};

TEST_F(ExperimentCommands, DisplayStoresOnlyTheFieldsGiven)
{
    load(1);
    const auto before = modelRev();
    // A command with no field given is a no-op and must not move the counter.
    apply(forExperiment<SetExperimentDisplay>(0));
    EXPECT_EQ(modelRev(), before);

    SetExperimentDisplay display = forExperiment<SetExperimentDisplay>(0);
    display.plotSmoothing = 3;
    apply(display);
    // The counter moves once per command that stores something, however many fields that command
    // carries.
    EXPECT_EQ(modelRev(), before + 1);
    EXPECT_EQ(exp(0).metadata.plotSmoothing, 3);
    EXPECT_FALSE(exp(0).metadata.plotLogX.has_value());

    // Starting again from a default command drops plotSmoothing from it, so the check for 3 at the
    // end shows that a field left out keeps its stored value.
    display = forExperiment<SetExperimentDisplay>(0);
    display.expPlot = false;
    display.plotLogX = true;
    display.minLogscaleExponentX = -4.0;
    apply(display);
    EXPECT_FALSE(exp(0).metadata.expPlot);
    EXPECT_EQ(exp(0).metadata.plotLogX, true);
    EXPECT_EQ(exp(0).metadata.minLogscaleExponentX, -4.0);
    EXPECT_EQ(exp(0).metadata.plotSmoothing, 3);
}

TEST_F(ExperimentCommands, AxisLabelAndSingleMoleculeRateKeys)
{
    load(1);
    // Axis numbers 1, 0 and 3 all land in the Axis1 key; 2 is the one number here that reaches
    // Axis2. Each pass writes a different text, so a pass that stored nothing would leave the
    // previous label and fail.
    for (const int axis : {1, 0, 3}) {
        apply(SetExperimentExportSimAxisLabel{0, axis, "t" + std::to_string(axis)});
        EXPECT_EQ(kinetics::getS(exp(0).metadata, "exportSimEPSAxis1Label", ""), "t" + std::to_string(axis));
    }
    apply(SetExperimentExportSimAxisLabel{0, 2, "y"});
    EXPECT_EQ(kinetics::getS(exp(0).metadata, "exportSimEPSAxis2Label", ""), "y");
    // "t3" is what the last pass of the loop wrote, so writing axis 2 has left the other label
    // alone.
    EXPECT_EQ(kinetics::getS(exp(0).metadata, "exportSimEPSAxis1Label", ""), "t3");

    // The rate number becomes part of the metadata key: rate 3 is kept under
    // "singleMoleculeRate3".
    apply(SetExperimentSingleMoleculeRate{0, 3, true});
    EXPECT_EQ(kinetics::getI(exp(0).metadata, "singleMoleculeRate3", 0), 1);
    const auto before = modelRev();
    apply(SetExperimentSingleMoleculeRate{0, 3, false});
    // Switching the rate off erases the key instead of storing 0. The fallback of -7 tells the two
    // apart: a stored 0 would come back as 0, a missing key comes back as -7.
    EXPECT_EQ(kinetics::getI(exp(0).metadata, "singleMoleculeRate3", -7), -7);
    EXPECT_EQ(modelRev(), before + 1);
}

TEST_F(ExperimentCommands, AppendingAnObservableExtendsEveryStepOfTheSeries)
{
    load(1, {1.0, 2.0}, {"A"});
    // The references are set before the series is made so that the new members carry them too; the
    // loop below expects trace 7 in all three experiments.
    for (kinetics::Mixstep& step : exp(0).mixsteps) step.dataRefs = {{7, 0.0, 2.0, 0.0}};
    // The 3 is the size of the whole series, master included, so the model ends up with
    // experiments 0, 1 and 2.
    mox::createSeries(model(), 0, 3, 0, 0, 0);

    const auto before = modelRev();
    // Index 1 equals the current number of observables, which makes this an append rather than a
    // replacement.
    apply(SetObservableExpression{0, 1, "B", false});
    EXPECT_EQ(modelRev(), before + 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(exp(i).observables, (std::vector<std::string>{"A", "B"})) << i;
        for (const kinetics::Mixstep& step : exp(i).mixsteps) {
            // The reference list runs parallel to the observables, so a second observable needs a
            // second entry in every step of every member. This is an ASSERT because the next lines
            // index into the list.
            ASSERT_EQ(step.dataRefs.size(), 2u);
            EXPECT_EQ(step.dataRefs[0].traceId, 7);
            // The new observable has no data yet, so its slot holds a default-constructed
            // reference and the existing one keeps its place.
            EXPECT_EQ(step.dataRefs[1], kinetics::MixstepDataRef{});
        }
    }
    // Replacing keeps the references and reaches the members.
    apply(SetObservableExpression{0, 0, "2*A", false});
    EXPECT_EQ(exp(2).observables[0], "2*A");
    EXPECT_EQ(exp(2).mixsteps[1].dataRefs.size(), 2u);
}

TEST_F(ExperimentCommands, RemovingAnObservableRenumbersSpectraAndDropsItsReferences)
{
    load(1, {1.0, 2.0}, {"A", "B", "A+B"});
    for (kinetics::Mixstep& step : exp(0).mixsteps) step.dataRefs = {{1, 0, 1, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}};
    // The map goes from observable index to spectrum id. When observable 0 is removed its entry
    // goes and the later keys move down by one: {0:10, 1:11, 2:12} becomes {0:11, 1:12}.
    exp(0).metadata.observableSpectraIds = {{0, 10}, {1, 11}, {2, 12}};
    mox::createSeries(model(), 0, 2, 0, 0, 0);

    apply(SetObservableExpression{0, 0, "", true});
    EXPECT_EQ(exp(0).observables, (std::vector<std::string>{"B", "A+B"}));
    // The command names the master, yet the member's list has to follow, since the two share their
    // observables.
    EXPECT_EQ(exp(1).observables, exp(0).observables);
    EXPECT_EQ(exp(0).metadata.observableSpectraIds, (std::unordered_map<std::int32_t, std::int32_t>{{0, 11}, {1, 12}}));
    for (int i = 0; i < 2; ++i)
        for (const kinetics::Mixstep& step : exp(i).mixsteps) {
            ASSERT_EQ(step.dataRefs.size(), 2u);
            // Traces 2 and 3 belonged to observables 1 and 2. They must slide down together with
            // their expressions, or data would be compared with the wrong observable.
            EXPECT_EQ(step.dataRefs[0].traceId, 2);
            EXPECT_EQ(step.dataRefs[1].traceId, 3);
        }

    // Removing at the count changes nothing but still re-parameterises and counts.
    const auto before = modelRev();
    apply(SetObservableExpression{0, 2, "", true});
    EXPECT_EQ(exp(0).observables.size(), 2u);
    EXPECT_EQ(modelRev(), before + 1);
}

TEST_F(ExperimentCommands, FitWeightProfileFollowsItsThreeKeys)
{
    load(1);
    mox::createSeries(model(), 0, 2, 0, 0, 0);
    // The trace is looked up on each call, so the lambda sees the profile as rebuilt by the latest
    // command. It dereferences without a check and may be called only once the trace exists.
    const auto weightAt = [&](int column) { return exp(0).fitWeightingTrace->getData(column, 0); };

    // No key set: base 0, minimum 0, decaying: 1 everywhere.
    apply(EditExperimentFitWeightProfile{0, "unrelated", 0.0, 0.0, 10.0, false});
    // A key the command does not know still builds the profile from whatever settings are stored.
    // As an ASSERT it also guards the dereferences that follow.
    ASSERT_TRUE(exp(0).fitWeightingTrace);
    EXPECT_EQ(exp(0).fitWeightingTrace->columnCount(), 100u);
    EXPECT_DOUBLE_EQ(weightAt(0), 1.0);
    EXPECT_DOUBLE_EQ(weightAt(99), 1.0);

    apply(EditExperimentFitWeightProfile{0, "customWeightingProfile_b", 2.0, 0.0, 10.0, false});
    apply(EditExperimentFitWeightProfile{0, "customWeightingProfile_minWeight", 0.2, 0.0, 10.0, false});
    EXPECT_DOUBLE_EQ(weightAt(0), 1.0);
    // The curve is (1 - min) * exp(-b * x) + min, with x running from 0 to 1 over the time range.
    // With b = 2 and min = 0.2 it starts at 0.8 + 0.2 = 1 and ends at 0.8 * 0.1353 + 0.2, about
    // 0.308. The end time of 10 does not enter the exponent.
    EXPECT_NEAR(weightAt(99), 0.8 * std::exp(-2.0) + 0.2, 1e-12);
    // The last two numbers of the command are the time range, so the hundredth column sits exactly
    // on its end.
    EXPECT_DOUBLE_EQ(exp(0).fitWeightingTrace->getTime(99), 10.0);
    // The edits so far had their last flag false, so the profile stays with the master and the
    // member has none.
    EXPECT_FALSE(exp(1).fitWeightingTrace);

    // Rising: from the minimum towards 1; the series takes the master's copy.
    apply(EditExperimentFitWeightProfile{0, "customWeightingProfile_decay", 0.0, 0.0, 10.0, true});
    // A decay value of 0 turns the curve round to 1 - (1 - min) * exp(-b * x). It starts at 1 -
    // 0.8 = 0.2 and ends near 0.892. The b and minimum stored by the earlier commands still apply.
    EXPECT_DOUBLE_EQ(weightAt(0), 0.2);
    EXPECT_NEAR(weightAt(99), 1.0 - 0.8 * std::exp(-2.0), 1e-12);
    ASSERT_TRUE(exp(1).fitWeightingTrace);
    EXPECT_EQ(exp(1).fitWeightingTrace->data(), exp(0).fitWeightingTrace->data());
}

TEST_F(ExperimentCommands, ClearDataKeepsHiddenObservablesAndSkipsAnEmptyModel)
{
    // The host's model has no experiments yet, so clearing everything (-1) finds nothing to do and
    // does not count. The same reading serves again below, because load() does not move the
    // counter.
    const auto before = modelRev();
    apply(ClearExperimentData{-1});
    EXPECT_EQ(modelRev(), before);

    load(1, {1.0}, {"A", "B"});
    exp(0).mixsteps[0].dataRefs = {{1, 0, 1, 0}, {2, 0, 1, 0}};
    // Observable 1 is hidden from the plot, and its data reference has to survive the clear.
    // Observable 0 has no entry here and is treated as shown.
    exp(0).metadata.plottedObservables[1] = false;
    exp(0).metadata.hasObservableData = true;
    mox::createSeries(model(), 0, 2, 0, 0, 0);
    apply(ClearExperimentData{-1});
    EXPECT_EQ(modelRev(), before + 1);
    for (int i = 0; i < 2; ++i) {
        // A cleared reference stays in the list with trace -1 instead of being erased, which keeps
        // the list in line with the observables.
        EXPECT_EQ(exp(i).mixsteps[0].dataRefs[0].traceId, -1) << i;
        EXPECT_EQ(exp(i).mixsteps[0].dataRefs[1].traceId, 2) << i;
        // The flag is removed, not set to false, so it has to be tested for absence.
        EXPECT_FALSE(exp(i).metadata.hasObservableData.has_value());
    }
}

TEST_F(ExperimentCommands, SetMixstepDataRefMovesTheCounterEvenWhenNothingIsSet)
{
    load(1, {1.0, 2.0});
    const auto before = modelRev();
    // Step -1 names no step, so no reference is written. The command still moves the counter, and
    // hasObservableData still becomes true.
    apply(SetMixstepDataRef{0, -1, 0, 5, 0.0, true});
    EXPECT_EQ(modelRev(), before + 1);
    EXPECT_TRUE(exp(0).mixsteps[0].dataRefs.empty());
    EXPECT_EQ(exp(0).metadata.hasObservableData, true);

    apply(SetMixstepDataRef{0, 1, 0, 5, 0.3, false});
    // Trace 5 is stored with scale 1 and offset 0. The second field comes out as 1.0, not as the
    // 0.3 sent with the command.
    EXPECT_EQ(exp(0).mixsteps[1].dataRefs[0], (kinetics::MixstepDataRef{5, 1.0, 1.0, 0.0}));
    // Two commands, two counts: the first is included although it set no reference.
    EXPECT_EQ(modelRev(), before + 2);
}

TEST_F(ExperimentCommands, ClearingADataReferenceLeavesEveryOtherReference)
{
    // Two separate experiments with no series between them. The second is never named by a command
    // and acts as the control.
    load(2, {1.0, 2.0}, {"A", "B"});
    // One entry per observable, with trace ids 1 and 2, scales 2 and 1, and offsets 0.5 and 0. The
    // values differ so that a mix-up between observables would show. The sources on the next line
    // carry the same scales and offsets.
    const std::vector<kinetics::MixstepDataRef> refs = {{1, 0.0, 2.0, 0.5}, {2, 0.0, 1.0, 0.0}};
    const std::vector<kinetics::DataSourceRef> sources = {{1, 1, -1, 0.0, 2.0, 0.5}, {1, 2, -1, 0.0, 1.0, 0.0}};
    for (int i = 0; i < 2; ++i)
        for (kinetics::Mixstep& step : exp(i).mixsteps) {
            step.dataRefs = refs;
            step.dataSources = sources;
        }
    // This must be a copy: a reference would follow any change and the comparison at the end could
    // not fail.
    const std::vector<kinetics::Mixstep> untouched = exp(1).mixsteps;
    // Which traces experiment 0 holds after each clear, per step and observable; whether the
    // counter moves.
    struct Step {
        ClearMixstepDataRef command;
        std::vector<std::vector<int>> traces;
        bool counts;
    };
    // The rows build on each other because the model is not reloaded between them. The first
    // clears observable 0 in step 1 alone. The second uses step -1, meaning every step, and clears
    // observable 1 throughout. The third repeats it, finds nothing left to clear and so must not
    // count.
    const std::vector<Step> steps = {
        {{0, 1, 0}, {{1, 2}, {-1, 2}}, true},
        {{0, -1, 1}, {{1, -1}, {-1, -1}}, true},
        {{0, -1, 1}, {{1, -1}, {-1, -1}}, false},
    };
    for (const Step& step : steps) {
        const auto before = modelRev();
        apply(step.command);
        EXPECT_EQ(modelRev(), before + (step.counts ? 1 : 0));
        for (std::size_t m = 0; m < 2; ++m)
            for (std::size_t o = 0; o < 2; ++o) {
                SCOPED_TRACE(testing::Message() << "step " << m << " observable " << o);
                const kinetics::Mixstep& mixstep = exp(0).mixsteps[m];
                // In the table -1 stands for a cleared slot. Trace ids 1 and 2 belong to
                // observables 0 and 1, so a held slot can be compared with refs[o] as a whole,
                // scale and offset included.
                const bool held = step.traces[m][o] >= 0;
                EXPECT_EQ(mixstep.dataRefs[o], held ? refs[o] : kinetics::MixstepDataRef{});
                // References and sources are two parallel lists, and a clear has to reset the same
                // slot in both.
                EXPECT_EQ(mixstep.dataSources[o], held ? sources[o] : kinetics::DataSourceRef{});
            }
    }
    EXPECT_TRUE(exp(0).dataChanged);
    EXPECT_TRUE(exp(1).mixsteps == untouched);
    // The data-changed mark belongs to the edited experiment; the other one must not be marked.
    EXPECT_FALSE(exp(1).dataChanged);
}

TEST_F(ExperimentCommands, PulseChaseAddsAndRemovesItsMember)
{
    load(1, {1.0, 2.0}, {"A", "B"});
    apply(SetExperimentPulseChase{0, true});
    ASSERT_EQ(model().experiments.size(), 2u);
    EXPECT_TRUE(exp(0).metadata.isPulseChase);
    // Members point to their master by id, not by its position in the list, so the link does not
    // depend on indices.
    EXPECT_EQ(exp(1).masterId, exp(0).id);
    // The new member has a reference slot for each of the two observables, although the test never
    // gave the master any references.
    for (const kinetics::Mixstep& step : exp(1).mixsteps) EXPECT_EQ(step.dataRefs.size(), 2u);
    // Names are a group number counted from 1 and a letter within the group: the master is 1a, its
    // first member 1b.
    EXPECT_EQ(exp(1).metadata.name, "Experiment 1b");

    apply(SetExperimentPulseChase{0, false});
    EXPECT_EQ(model().experiments.size(), 1u);
    EXPECT_FALSE(exp(0).metadata.isPulseChase);
}

TEST_F(ExperimentCommands, DeleteExperimentRenamesTheRest)
{
    load(3);
    apply(DeleteExperiment{0});
    ASSERT_EQ(model().experiments.size(), 2u);
    // Names follow the position in the list. With the first experiment gone, the former second and
    // third become 1a and 2a.
    EXPECT_EQ(exp(0).metadata.name, "Experiment 1a");
    EXPECT_EQ(exp(1).metadata.name, "Experiment 2a");
}

TEST_F(ExperimentCommands, AddAndCopyAppendAndAnswerTheNewIndex)
{
    load(2);
    // The series takes experiment 1 as its master and adds two members, so 2 + 2 = 4 experiments.
    mox::createSeries(model(), 1, 3, 0, 0, 0);
    ASSERT_EQ(model().experiments.size(), 4u);
    // Clearing the unsaved mark first lets the later hasUnsavedChanges() check speak for the
    // command alone.
    host.session->markChangesSaved();
    auto before = modelRev();

    const auto added = std::get<AddedExperimentResult>(apply(AddExperiment{}));
    ASSERT_EQ(model().experiments.size(), 5u);
    // The new experiment goes to the end, so its index is the old count, 4.
    EXPECT_EQ(added.experiment, 4);
    EXPECT_EQ(exp(4).masterId, -1);
    EXPECT_EQ(modelRev(), before + 1);
    EXPECT_TRUE(host.session->hasUnsavedChanges());

    // A series copies whole: its master and both members, after the list.
    host.session->markChangesSaved();
    before = modelRev();
    // The id is saved as a number before the copy, because the copy grows the experiments vector.
    const int sourceId = exp(1).id;
    const auto copied = std::get<AddedExperimentResult>(apply(CopyExperiment{1}));
    ASSERT_EQ(model().experiments.size(), 8u);
    // The list held five experiments, so the copied master lands at 5 and its two members at 6 and
    // 7, making eight. The result names the master. The checks below rely on this index.
    ASSERT_EQ(copied.experiment, 5);
    EXPECT_NE(exp(5).id, sourceId);
    EXPECT_EQ(exp(5).masterId, -1);
    // The copied members must point to the copied master. Had they kept the source's id, they
    // would have joined the original series.
    EXPECT_EQ(exp(6).masterId, exp(5).id);
    EXPECT_EQ(exp(7).masterId, exp(5).id);
    EXPECT_EQ(modelRev(), before + 1);
    EXPECT_TRUE(host.session->hasUnsavedChanges());
}

// The panel's shown defaults go into the masters that lack them, without
// marking the project or moving the model.
TEST_F(ExperimentCommands, DisplayDefaultsFillWhatMastersLackAndMarkNothing)
{
    // The first two fields are the inputs, the project-wide tolerance and whether the experiment
    // is an equilibrium one. The last is the tolerance expected to be filled in.
    struct Case {
        double projectTolerance;
        bool equilibrium;
        double tolerance;
    };
    // A project tolerance above zero wins for both kinds of experiment. At zero the default
    // depends on the kind: 1e-8 for an ordinary experiment, 1e-4 for an equilibrium.
    for (const Case c : {Case{1e-6, false, 1e-6}, Case{1e-6, true, 1e-6}, Case{0.0, false, 1e-8},
                         Case{0.0, true, 1e-4}}) {
        SCOPED_TRACE(testing::Message() << c.projectTolerance << (c.equilibrium ? " equilibrium" : ""));
        load(2);
        mox::createSeries(model(), 1, 3, 0, 0, 0);
        // The reference is taken after createSeries, which grows the experiments vector and could
        // have left an earlier one dangling.
        kinetics::ExperimentMetadata& unset = exp(0).metadata;
        unset.isEquilibrium = c.equilibrium;
        unset.integratorErrorTolerance.reset();
        unset.minLogscaleExponentX.reset();
        unset.fitWeight.reset();
        kinetics::putI(unset, "plotSmoothing", 1);
        // Experiment 1 gets values that differ from the defaults (1e-3 and 4.0), so an overwrite
        // would be seen.
        kinetics::putD(exp(1).metadata, "integratorErrorTolerance", 1e-3);
        kinetics::putD(exp(1).metadata, "fitWeight", 4.0);
        kinetics::putI(exp(1).metadata, "plotSmoothing", 1);
        // The member's tolerance is emptied so that a fill reaching past the masters would show
        // up.
        exp(2).metadata.integratorErrorTolerance.reset();
        // The flag is cleared after the setup, on every pass, since one session serves all four
        // cases.
        host.session->markChangesSaved();
        const auto before = modelRev();

        apply(FillExperimentDisplayDefaults{c.projectTolerance});
        // The fallback of 0.0 equals none of the expected tolerances, so a value that was never
        // filled fails the comparison without an unchecked read of the optional.
        EXPECT_DOUBLE_EQ(exp(0).metadata.integratorErrorTolerance.value_or(0.0), c.tolerance);
        // Smoothing was set to 1 beforehand. An equilibrium has it forced to 0 even though it was
        // already set; an ordinary experiment keeps its 1.
        EXPECT_EQ(exp(0).metadata.plotSmoothing.value_or(-1), c.equilibrium ? 0 : 1);
        EXPECT_DOUBLE_EQ(exp(0).metadata.minLogscaleExponentX.value_or(0.0), -3.0);
        EXPECT_DOUBLE_EQ(exp(0).metadata.fitWeight.value_or(0.0), 1.0);
        // What a master has set stays.
        EXPECT_DOUBLE_EQ(exp(1).metadata.integratorErrorTolerance.value_or(0.0), 1e-3);
        EXPECT_DOUBLE_EQ(exp(1).metadata.fitWeight.value_or(0.0), 4.0);
        EXPECT_EQ(exp(1).metadata.plotSmoothing.value_or(-1), 1);
        // Members show their master's panel.
        EXPECT_FALSE(exp(2).metadata.integratorErrorTolerance.has_value());
        EXPECT_EQ(modelRev(), before);
        EXPECT_FALSE(host.session->hasUnsavedChanges());
    }
}

TEST_F(ExperimentCommands, RemovingExtinctionCoefficientsResetsTheSeries)
{
    load(1, {1.0}, {"A_ec*A + B_ec*B"});
    mox::createSeries(model(), 0, 3, 0, 0, 0);
    // The member is given a different expression on purpose. Ending at "A + B" then proves that
    // the master's result is written over the member, not that the member's own text is edited.
    exp(2).observables[0] = "other";
    const auto before = modelRev();
    const auto r = std::get<ExtinctionCoefficientsResult>(apply(RemoveExtinctionCoefficients{0, 0}));
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(exp(0).observables[0], "A + B");
    EXPECT_EQ(exp(2).observables[0], "A + B");
    EXPECT_EQ(modelRev(), before + 1);

    // With no coefficients left the expression stays the same, so the command reports no change
    // and does not count.
    const auto again = std::get<ExtinctionCoefficientsResult>(apply(RemoveExtinctionCoefficients{0, 0}));
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(modelRev(), before + 1);
}

TEST_F(ExperimentCommands, TitrationProfileIsReadOnlyFromTheNamedFile)
{
    load(1);
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("pellan_titration_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "profile.txt").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete before the command reads it.
    std::ofstream(good) << "0 0\n1 0.5\n2 1\n";

    const auto before = modelRev();
    // The failing load comes first, while the experiment has no profile, so the checks can show
    // that a failure stores no path and does not count.
    auto r = std::get<LoadTitrationProfileResult>(apply(LoadTitrationProfile{0, (dir / "missing.txt").string()}));
    EXPECT_FALSE(r.loaded);
    EXPECT_FALSE(exp(0).metadata.titrationProfile.has_value());
    EXPECT_EQ(modelRev(), before);

    r = std::get<LoadTitrationProfileResult>(apply(LoadTitrationProfile{0, good}));
    EXPECT_TRUE(r.loaded);
    // A successful load keeps both the path in the metadata and the parsed trace on the
    // experiment.
    EXPECT_EQ(exp(0).metadata.titrationProfile, good);
    EXPECT_TRUE(exp(0).titrationProfileTrace.has_value());
    EXPECT_EQ(modelRev(), before + 1);
    std::filesystem::remove_all(dir);
}

TEST_F(ExperimentCommands, ViewCommandsMoveTheProjectCounter)
{
    load(1);
    const auto model0 = modelRev();
    const auto view0 = viewRev();
    SetExperimentPlotExtents extents = forExperiment<SetExperimentPlotExtents>(0);
    // Just one of the extents is given. The others must remain unset, which the plotY0 check below
    // confirms.
    extents.plotY1 = 4.0;
    apply(extents);
    apply(SetExperimentTransformedPlotState{0, 3});
    // Both commands count on the project counter, one each, while the model counter stays put.
    EXPECT_EQ(viewRev(), view0 + 2);
    EXPECT_EQ(modelRev(), model0);
    EXPECT_EQ(exp(0).metadata.plotY1, 4.0);
    EXPECT_FALSE(exp(0).metadata.plotY0.has_value());

    // The model has one observable, so key 0 refers to it and key 5 to none. The clear walks the
    // existing observables, and the entry under 5 is left.
    exp(0).metadata.observableSpectraIds = {{0, 12}, {5, 13}};
    exp(0).metadata.hasObservableSpectra = true;
    apply(ClearExperimentSpectra{0});
    // Only ids of existing observables go; state 3 becomes 0.
    EXPECT_EQ(exp(0).metadata.observableSpectraIds, (std::unordered_map<std::int32_t, std::int32_t>{{5, 13}}));
    EXPECT_EQ(exp(0).metadata.plotTransformedObservablesState, 0);
    EXPECT_FALSE(exp(0).metadata.hasObservableSpectra.has_value());
}

TEST_F(ExperimentCommands, FitTimeRangeResetsThenSets)
{
    load(1);
    apply(SetExperimentFitTimeRange{0, false, 1.0, 5.0});
    SetExperimentFitTimeRange onlyEnd = forExperiment<SetExperimentFitTimeRange>(0);
    // The reset drops both stored limits before the given ones are written. From 1 to 5, a reset
    // with end = 3 leaves no begin and an end of 3; without it the begin of 1 would stay.
    onlyEnd.reset = true;
    onlyEnd.end = 3.0;
    apply(onlyEnd);
    EXPECT_FALSE(exp(0).metadata.fitTimeBegin.has_value());
    EXPECT_EQ(exp(0).metadata.fitTimeEnd, 3.0);
}
// ---- Mixing steps, series and equilibrium ----


class SeriesCommands : public ::testing::Test {
protected:
    // Loads like the other fixture's load(), but the reaction has a second reactant, L, for series
    // to vary. The model has three species, so valid species indices are 0 to 2.
    void load(int experiments, std::vector<double> steps = {1.0}, std::vector<std::string> observables = {"A"})
    {
        std::vector<std::vector<double>> durations(static_cast<std::size_t>(experiments), steps);
        host.document.model = kinetics::simtest::makeModel("A + L = B", durations, observables);
        host.document.model.repository = &host.document.repository;
    }
    Result apply(Command command) { return host.session->apply(std::move(command)); }
    kinetics::System& model() { return host.document.model; }
    kinetics::Experiment& exp(int i) { return model().experiments[static_cast<std::size_t>(i)]; }
    std::uint64_t modelRev() const { return stateOf(*host.session).modelRevision; }

    testsupport::SessionHost host;
};

TEST_F(SeriesCommands, DeletingAStepSelectsTheNearestRemainingOne)
{
    // With steps 0, 1 and 2, deleting the last one selects the new last step, 1. Deleting 0 or 1
    // keeps the index, which now points to the step that moved up into the gap.
    for (const auto& [deleted, selected] : std::vector<std::pair<int, int>>{{2, 1}, {0, 0}, {1, 1}}) {
        load(1, {1.0, 2.0, 3.0});
        apply(DeleteMixingStep{0, deleted, false, false});
        EXPECT_EQ(exp(0).mixsteps.size(), 2u);
        EXPECT_EQ(exp(0).metadata.mixstepSelected, selected) << "deleted " << deleted;
    }
}

TEST_F(SeriesCommands, MixingStepsAreAddedAcrossTheSeriesAndParameterised)
{
    load(1, {1.0});
    apply(CreateSeries{0, 2, 1, 0, 0});
    // The count is taken from the member, not the master, to show that the new step's parameters
    // are created across the series.
    const std::size_t before = model().experiments[1].parameters.size();
    // The command takes dilution before duration: 0.5 is the dilution and 4.0 the duration, as the
    // checks in the loop confirm.
    apply(AddMixingStep{0, 0.5, 4.0, 1});
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(exp(i).mixsteps.size(), 2u);
        EXPECT_DOUBLE_EQ(exp(i).mixsteps[1].duration, 4.0);
        EXPECT_DOUBLE_EQ(exp(i).mixsteps[1].dilution, 0.5);
    }
    EXPECT_EQ(exp(0).metadata.mixstepSelected, 1);
    EXPECT_GT(model().experiments[1].parameters.size(), before);
    // The arguments are experiment, step and species. Finding a parameter for the member's new
    // step means it can be looked up like those of the first step.
    EXPECT_NE(mox::getInitialCondition(model(), 1, 1, 0), nullptr);

    apply(SelectMixingStep{0, 1, 1});
    EXPECT_EQ(exp(0).mixstepDomain, 1);
    // -1 is a valid domain, stored as given. It is not rejected as an index out of range.
    apply(SetMixstepDomain{0, -1});
    EXPECT_EQ(exp(0).mixstepDomain, -1);
}

TEST_F(SeriesCommands, EquilibriumIsCreatedAndClearedKeepingEqStep)
{
    load(1, {1.0, 2.0});
    exp(0).metadata.plotLogX = true;
    // The fields are experiment, start, end, number of steps, reagent and mixing step. The command
    // carries no choice of exponential spacing, yet eqStepsExp is expected to be true here, where
    // plotLogX was set beforehand.
    apply(CreateEquilibrium{0, 0.1, 10.0, 12, 1, 1});
    // The twelve steps do not become twelve experiments: an equilibrium adds a single member to
    // its master.
    ASSERT_EQ(model().experiments.size(), 2u);
    // Taken after the command has added its member, so the reference is not left dangling by the
    // growth of the list. It is not used again once the step deletion below removes that member.
    const kinetics::ExperimentMetadata& md = exp(0).metadata;
    EXPECT_TRUE(md.isEquilibrium);
    EXPECT_EQ(md.eqStart, 0.1);
    EXPECT_EQ(md.eqEnd, 10.0);
    EXPECT_EQ(md.eqSteps, 12);
    EXPECT_EQ(md.eqStepsExp, true);
    EXPECT_EQ(exp(0).mixstepDomain, 1);
    EXPECT_EQ(exp(1).seriesReagent, 1);
    EXPECT_EQ(exp(1).seriesMixstep, 1);
    // The member is simulated as a titration point, which the simulator decides by its own flag.
    EXPECT_TRUE(exp(1).metadata.isEquilibrium);

    // The creating command does not set eqStep in this test. The value is put in by hand so that
    // the clearing below has something it must leave alone.
    exp(0).metadata.eqStep = 0.5;
    // Deleting this step with the third field true also ends the equilibrium: its member goes, its
    // settings are unset, and one mixing step is left.
    apply(DeleteMixingStep{0, 0, true, false});
    ASSERT_EQ(model().experiments.size(), 1u);
    EXPECT_FALSE(exp(0).metadata.isEquilibrium);
    // These are optionals, so each operand asks whether a value is present, not whether it is
    // zero. One leftover setting is enough to fail the check.
    EXPECT_FALSE(exp(0).metadata.eqStart || exp(0).metadata.eqEnd || exp(0).metadata.eqSteps ||
                 exp(0).metadata.eqStepsExp);
    EXPECT_EQ(exp(0).metadata.eqStep, 0.5);
    EXPECT_EQ(exp(0).mixsteps.size(), 1u);

    // Only one mixing step is left after the deletion, so the reagent is varied in step 0 this
    // time.
    apply(CreateEquilibrium{0, 0.0, 1.0, 3, 1, 0});
    apply(ClearEquilibrium{0});
    EXPECT_EQ(model().experiments.size(), 1u);
    EXPECT_FALSE(exp(0).metadata.isEquilibrium);
    EXPECT_EQ(exp(0).metadata.eqStep, 0.5);
}

TEST_F(SeriesCommands, SeriesCountsAndTypes)
{
    load(1);
    auto before = modelRev();
    // A series of one is just the master, so no experiment is added, yet the command still counts.
    apply(CreateSeries{0, 1, 0, 0, 0});
    EXPECT_EQ(model().experiments.size(), 1u);
    EXPECT_EQ(modelRev(), before + 1);

    apply(CreateSeries{0, 3, 1, 0, static_cast<int>(kinetics::SeriesType::Temperature)});
    EXPECT_EQ(exp(0).metadata.seriesType, 2);
    // The last field asks for two more members, taking the series from 3 to 5. The command also
    // sets the series type again, from temperature (2) back to 0.
    apply(AddSeriesExperiments{0, 0, 1, 2});
    EXPECT_EQ(model().experiments.size(), 5u);
    EXPECT_EQ(exp(0).metadata.seriesType, 0);
    // The letters carry on through the series: the fifth experiment, at index 4, is 1e.
    EXPECT_EQ(exp(4).metadata.name, "Experiment 1e");

    // The members go and the master stays. DestroySeries, used below on a fresh series, leaves the
    // same single experiment.
    apply(DeleteSeriesExperiments{0});
    EXPECT_EQ(model().experiments.size(), 1u);
    apply(CreateSeries{0, 2, 1, 0, 0});
    apply(DestroySeries{0});
    EXPECT_EQ(model().experiments.size(), 1u);
}

TEST_F(SeriesCommands, ScalingResultSaysWhetherTheFlagSwitched)
{
    load(1);
    apply(CreateSeries{0, 2, 1, 0, 0});
    const auto before = modelRev();
    EXPECT_TRUE(std::get<SeriesEditResult>(apply(SetSeriesScaling{0, true})).changed);
    EXPECT_FALSE(std::get<SeriesEditResult>(apply(SetSeriesScaling{0, true})).changed);
    EXPECT_TRUE(std::get<SeriesEditResult>(apply(SetSeriesOffset{0, true})).changed);
    EXPECT_FALSE(std::get<SeriesEditResult>(apply(SetSeriesOffset{0, true})).changed);
    // The repeated commands report no switch, but they count all the same: four commands, four
    // steps of the counter.
    EXPECT_EQ(modelRev(), before + 4);
    // Scaling wraps the whole expression in brackets and the offset goes outside them, so the
    // offset is not scaled. Both parameters take their suffix from the experiment's name, 1b.
    EXPECT_EQ(exp(1).observables[0], "scale_1b*(A) + offset_1b");
    EXPECT_NE(mox::findParameter(model(), "scale_1b"), nullptr);
    // Switching scaling off must take out the scale factor and its parameter but keep the offset,
    // which is a separate setting.
    EXPECT_TRUE(std::get<SeriesEditResult>(apply(SetSeriesScaling{0, false})).changed);
    EXPECT_EQ(exp(1).observables[0].find("scale_"), std::string::npos);
    EXPECT_NE(exp(1).observables[0].find("offset_1b"), std::string::npos);
    EXPECT_EQ(mox::findParameter(model(), "scale_1b"), nullptr);
}

TEST_F(SeriesCommands, PurgeAndFixedKeysNameStepAndSpecies)
{
    load(1, {1.0, 2.0});
    // The index is looked up by name, so the test does not depend on the order in which the model
    // lists its species.
    const int l = kinetics::simtest::speciesIndex(model(), "L");
    // The key is made of a prefix, the step index and the species name, here "purgeReagentMix1L".
    const std::string purge = "purgeReagentMix1" + model().species[static_cast<std::size_t>(l)];
    apply(SetSeriesPurgeFixed{0, 1, l, true, true});
    EXPECT_EQ(kinetics::getI(exp(0).metadata, purge, 0), 1);
    EXPECT_EQ(kinetics::getI(exp(0).metadata, "fixedReagentMix1L", 0), 1);

    // The Hold key is planted by hand because the command that switches purging on does not check
    // for it here. Switching purging off has to remove it with the main key.
    kinetics::putI(exp(0).metadata, purge + "Hold", 1);
    apply(SetSeriesPurgeFixed{0, 1, l, false, false});
    // The fallback of -1 shows that the keys are gone; a key kept with value 0 would return 0.
    for (const std::string& key : {purge, purge + "Hold", std::string("fixedReagentMix1L")})
        EXPECT_EQ(kinetics::getI(exp(0).metadata, key, -1), -1) << key;
}

TEST_F(SeriesCommands, FitTimeSyncNeedsASeries)
{
    load(1);
    exp(0).metadata.fitTimeBegin = 1.0;
    auto before = modelRev();
    apply(SyncSeriesFitTime{0});
    // A lone experiment has nobody to pass its fit times to, so nothing is counted.
    EXPECT_EQ(modelRev(), before);

    apply(CreateSeries{0, 3, 1, 0, 0});
    // The member gets an end time that the master lacks. The sync has to remove it, since an unset
    // time is copied like a set one.
    exp(1).metadata.fitTimeEnd = 9.0;
    exp(0).metadata.fitTimeBegin = 2.0;
    before = modelRev();
    // The index names a member, but the times still come from the master: both members end with a
    // begin of 2 and no end.
    apply(SyncSeriesFitTime{2});
    EXPECT_EQ(modelRev(), before + 1);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(exp(i).metadata.fitTimeBegin, 2.0);
        EXPECT_FALSE(exp(i).metadata.fitTimeEnd.has_value());
    }
}

TEST_F(SeriesCommands, SeriesValuesGoThroughTheParameterHelpers)
{
    load(1);
    apply(CreateSeries{0, 3, 1, 0, 0});
    const int l = kinetics::simtest::speciesIndex(model(), "L");
    // Each pair is an experiment and its value. Experiment 7 does not exist and is skipped, while
    // the three valid pairs are still applied.
    apply(SetSeriesInitialConditionValues{{{0, 1.0}, {1, 2.0}, {2, 4.0}, {7, 9.0}}, 0, l});
    // 1 << i gives 1, 2 and 4, the values sent for experiments 0, 1 and 2.
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(mox::getInitialCondition(model(), i, 0, l)->value, double(1 << i));
    // The current flag is read and its opposite sent, so the test holds whichever way the flag
    // starts.
    const bool fit0 = mox::getInitialCondition(model(), 0, 0, l)->fit;
    apply(SetSeriesInitialConditionFit{{1, 2}, 0, l, !fit0});
    EXPECT_EQ(mox::getInitialCondition(model(), 0, 0, l)->fit, fit0);
    EXPECT_EQ(mox::getInitialCondition(model(), 1, 0, l)->fit, !fit0);
    EXPECT_EQ(mox::getInitialCondition(model(), 2, 0, l)->fit, !fit0);

    const auto before = modelRev();
    // An empty list does not count, unlike a list whose indices are all out of range.
    apply(SetSeriesInitialConditionValues{{}, 0, l});
    apply(ScaleMixstepDataRefs{});
    apply(UnscaleMixstepDataRefs{});
    EXPECT_EQ(modelRev(), before);
}

TEST_F(SeriesCommands, DataReferenceScaleCommandsCoverAllObservables)
{
    load(2, {1.0}, {"A", "B"});
    // The two references start with scales 1 and 2, so multiplying by a factor can be told from
    // setting the scale to it.
    for (int i = 0; i < 2; ++i) exp(i).mixsteps[0].dataRefs = {{1, 0, 1, 0}, {2, 0, 2, 0}};
    // Experiment 0 is multiplied by 3, giving scales 3 and 6. The pair for experiment 5 is ignored
    // because there are just two experiments.
    apply(ScaleMixstepDataRefs{{{0, 3.0}, {5, 2.0}}});
    apply(TranslateMixstepDataRefs{{{0, 0.5}}});
    EXPECT_DOUBLE_EQ(exp(0).mixsteps[0].dataRefs[0].scale, 3.0);
    EXPECT_DOUBLE_EQ(exp(0).mixsteps[0].dataRefs[1].scale, 6.0);
    EXPECT_DOUBLE_EQ(exp(0).mixsteps[0].dataRefs[1].offset, 0.5);
    // Experiment 1 was not named, so its scale is still the 2 it started with.
    EXPECT_DOUBLE_EQ(exp(1).mixsteps[0].dataRefs[1].scale, 2.0);
    // Unscaling sets the scale to 1 and does not undo an earlier factor: experiment 0 goes from 6
    // to 1, not back to 2, and experiment 1 goes from 2 to 1 without ever having been scaled by a
    // command.
    apply(UnscaleMixstepDataRefs{{0, 1}});
    apply(UntranslateMixstepDataRefs{{0}});
    for (int i = 0; i < 2; ++i)
        for (const kinetics::MixstepDataRef& ref : exp(i).mixsteps[0].dataRefs) {
            EXPECT_DOUBLE_EQ(ref.scale, 1.0);
            EXPECT_DOUBLE_EQ(ref.offset, 0.0);
        }
}
// ---- Indices out of range ----


// Three experiments: a scaled series of two (master first) and a lone one, two
// steps each, two observables with measured data.
void loadFixture(testsupport::SessionHost& host)
{
    kinetics::System& model = host.document.model;
    model = kinetics::simtest::makeModel("A + L = B", {{1.0, 2.0}, {1.0, 2.0}}, {"A", "B"});
    model.repository = &host.document.repository;
    for (kinetics::Experiment& e : model.experiments)
        for (kinetics::Mixstep& step : e.mixsteps) {
            // Data goes in before the series is made, so that the member made from the master
            // starts with it as well.
            step.dataRefs = {{1, 0.0, 2.0, 0.5}, {2, 0.0, 1.0, 0.0}};
            step.dataSources = {{1, 1, -1, 0.0, 2.0, 0.5}, {1, 2, -1, 0.0, 1.0, 0.0}};
        }
    // Spectrum id 4 is the one that the RemoveObservableSpectraRefs case asks to remove, so a
    // command applied to experiment 0 by mistake would change the model.
    model.experiments[0].metadata.observableSpectraIds = {{0, 4}};
    model.experiments[0].metadata.fitTimeBegin = 0.5;
    mox::createSeries(model, 0, 2, 1, 0, 0);
    // Scaling is switched on because its case sends false. With scaling already off, a wrongly
    // accepted index would change nothing and pass unnoticed.
    mox::setSeriesScaling(model, 0, true);
    // The marks are cleared last, after the setup steps, so a mark found after the command was set
    // by the command.
    for (kinetics::Experiment& e : model.experiments) e.dataChanged = false;
}

std::vector<char> bytes(const kinetics::System& model) { return kinetics::simtest::modelBytes(model); }

// A snapshot by value, so the reading taken before a command does not move with the session.
struct Counters {
    std::uint64_t model = 0;
    std::uint64_t project = 0;
    std::uint64_t repository = 0;
};

Counters counters(const ProjectSession& s) { return {stateOf(s).modelRevision, stateOf(s).projectRevision, stateOf(s).repositoryRevision}; }

struct Case {
    // The trailing defaults describe a command that ignores a bad index completely: no count,
    // nothing appended, no data marked. A case spells out just the exceptions. Passing {} for the
    // bad values keeps the default pair when a later argument has to be given.
    Case(const char* n, std::function<Command(int)> m, std::vector<int> b = {}, bool counts = false, int added = 0,
         bool marks = false)
        : name(n), make(std::move(m)), bad(std::move(b)), countsAnyway(counts), appended(added), marksData(marks)
    {
    }

    const char* name;
    // The command for a bad index; the fixture has three experiments.
    std::function<Command(int bad)> make;
    // Bad values to send; empty means -1 and 3.
    std::vector<int> bad;
    // The model counter moves anyway (a rule of the command's own).
    bool countsAnyway = false;
    // Experiments appended anyway (a plain experiment for an invalid series master).
    int appended = 0;
    // The experiment's data is marked changed anyway.
    bool marksData = false;
};

// The fixture's experiment count, and therefore also the first experiment index past the end.
constexpr int kCount = 3;

std::vector<Case> cases()
{
    // Each case puts the bad value in one place and keeps the other indices valid, so a failure
    // points to that one check. The bad values follow from the fixture: 2 is past the end for
    // observables and steps, 3 for species and experiments. Where -1 has a meaning of its own, as
    // for "every step" or the step domain, the low value is -2.
    return {
        {"SetExperimentIntegratorTolerance", [](int i) { return SetExperimentIntegratorTolerance{i, 1e-6}; }},
        {"SetExperimentDisplay", [](int i) { auto c = forExperiment<SetExperimentDisplay>(i); c.plotLogX = true; c.plotSmoothing = 2; return c; }},
        {"SetExperimentDescription", [](int i) { return SetExperimentDescription{i, "x"}; }},
        {"SetSeriesExcludedFromGlobalFits", [](int i) { return SetSeriesExcludedFromGlobalFits{i, true}; }},
        {"SetExperimentFitWeight", [](int i) { return SetExperimentFitWeight{i, 2.0}; }},
        {"SetExperimentFitWeightProfileEnabled", [](int i) { return SetExperimentFitWeightProfileEnabled{i, 1}; }},
        {"EditExperimentFitWeightProfile",
         [](int i) { return EditExperimentFitWeightProfile{i, "customWeightingProfile_b", 1.0, 0.0, 1.0, true}; }},
        {"SetExperimentSingleMolecule", [](int i) { return SetExperimentSingleMolecule{i, true}; }},
        {"SetExperimentSingleMoleculeRate", [](int i) { return SetExperimentSingleMoleculeRate{i, 1, true}; }},
        {"SetExperimentIncrementalTitration", [](int i) { return SetExperimentIncrementalTitration{i, true}; }},
        {"SetExperimentUseTitrationProfile", [](int i) { return SetExperimentUseTitrationProfile{i, true}; }},
        {"SetExperimentObservablePlot", [](int i) { return SetExperimentObservablePlot{i, 0, false}; }},
        {"SetExperimentObservablePlot observable", [](int i) { return SetExperimentObservablePlot{0, i, false}; },
         {-1, 2}},
        {"SetExperimentObservableColor", [](int i) { return SetExperimentObservableColor{i, 0, 5}; }},
        {"SetExperimentObservableColor observable", [](int i) { return SetExperimentObservableColor{0, i, 5}; },
         {-1, 2}},
        {"SetExperimentExportSimAxisLabel", [](int i) { return SetExperimentExportSimAxisLabel{i, 1, "t"}; }},
        {"ClearExperimentSpectra", [](int i) { return ClearExperimentSpectra{i}; }},
        {"SetExperimentDataChoice", [](int i) { return SetExperimentDataChoice{i, 1, 2}; }},
        {"SetExperimentHasObservableSpectra", [](int i) { return SetExperimentHasObservableSpectra{i, true}; }},
        {"SetExperimentPulseChase", [](int i) { return SetExperimentPulseChase{i, true}; }},
        {"SetObservableExpression", [](int i) { return SetObservableExpression{i, 0, "B", false}; }},
        {"SetObservableExpression negative observable", [](int i) { return SetObservableExpression{0, i, "B", false}; },
         {-1, -5}},
        {"SetObservableExpression remove negative", [](int i) { return SetObservableExpression{0, i, "", true}; },
         {-1}},
        {"DeleteExperiment", [](int i) { return DeleteExperiment{i}; }},
        {"CopyExperiment", [](int i) { return CopyExperiment{i}; }},
        {"AddExtinctionCoefficients", [](int i) { return AddExtinctionCoefficients{i, 0}; }},
        {"AddExtinctionCoefficients observable", [](int i) { return AddExtinctionCoefficients{0, i}; }, {-1, 2}},
        {"RemoveExtinctionCoefficients", [](int i) { return RemoveExtinctionCoefficients{i, 0}; }},
        {"RemoveExtinctionCoefficients observable", [](int i) { return RemoveExtinctionCoefficients{0, i}; }, {-1, 2}},
        // -1 means every experiment here.
        {"ClearExperimentData", [](int i) { return ClearExperimentData{i}; }, {-2, 3}},
        {"LoadTitrationProfile", [](int i) { return LoadTitrationProfile{i, "/nonexistent/profile.txt"}; }},
        {"SetExperimentPlotExtents", [](int i) { auto c = forExperiment<SetExperimentPlotExtents>(i); c.plotX0 = 1.0; return c; }},
        {"SetExperimentTransformedPlotState", [](int i) { return SetExperimentTransformedPlotState{i, 2}; }},
        {"RemoveObservableSpectraRefs", [](int i) { return RemoveObservableSpectraRefs{i, {4}}; }},
        {"SetExperimentFitTimeRange", [](int i) { return SetExperimentFitTimeRange{i, true, 1.0, 2.0}; }},
        {"SetMixstepDataRef", [](int i) { return SetMixstepDataRef{i, 0, 0, 9, 0.0, true}; }, {}, true},
        {"SetMixstepDataRef observable", [](int i) { return SetMixstepDataRef{0, 0, i, 9, 0.0, false}; }, {-1, 2},
         true},
        {"SetMixstepDataRef mixstep", [](int i) { return SetMixstepDataRef{0, i, 0, 9, 0.0, false}; }, {-1}, true},
        // A step past the last selects no reference but marks the data.
        {"SetMixstepDataRef mixstep past the last", [](int i) { return SetMixstepDataRef{0, i, 0, 9, 0.0, false}; },
         {2}, true, 0, true},
        {"ClearMixstepDataRef", [](int i) { return ClearMixstepDataRef{i, -1, 0}; }},
        {"ClearMixstepDataRef observable", [](int i) { return ClearMixstepDataRef{0, -1, i}; }, {-1, 2}},
        {"ClearMixstepDataRef mixstep", [](int i) { return ClearMixstepDataRef{0, i, 0}; }, {-2, 2}},
        {"AddMixingStep", [](int i) { return AddMixingStep{i, 1.0, 1.0, 0}; }},
        {"DeleteMixingStep", [](int i) { return DeleteMixingStep{i, 0, true, true}; }},
        {"DeleteMixingStep mixstep", [](int i) { return DeleteMixingStep{0, i, true, true}; }, {-1, 2}},
        {"SelectMixingStep", [](int i) { return SelectMixingStep{i, 0, 0}; }},
        {"SelectMixingStep mixstep", [](int i) { return SelectMixingStep{0, i, 0}; }, {-1, 2}},
        {"SetMixstepDomain", [](int i) { return SetMixstepDomain{i, 0}; }},
        {"SetMixstepDomain domain", [](int i) { return SetMixstepDomain{0, i}; }, {-2, 2}},
        {"SetMixstepDuration", [](int i) { return SetMixstepDuration{i, 0, 5.0}; }},
        {"SetMixstepDuration mixstep", [](int i) { return SetMixstepDuration{0, i, 5.0}; }, {-1, 2}, true},
        {"SetMixstepDilution", [](int i) { return SetMixstepDilution{i, 1, 0.5}; }},
        {"SetMixstepDilution mixstep", [](int i) { return SetMixstepDilution{0, i, 0.5}; }, {-1, 2}, true},
        {"SetSeriesInitialConditionValues", [](int i) { return SetSeriesInitialConditionValues{{{i, 3.0}}, 0, 1}; },
         {}, true},
        {"SetSeriesInitialConditionValues species",
         [](int i) { return SetSeriesInitialConditionValues{{{0, 3.0}}, 0, i}; }, {-1, 3}, true},
        {"SetSeriesExperimentParameterValues",
         [](int i) {
             // The bad index is the experiment in the pair; the parameter kind and index stay the
             // same in both runs.
             return SetSeriesExperimentParameterValues{{{i, 3.0}}, kinetics::ParameterKind::InitialConcentration, 0};
         },
         {}, true},
        {"SetSeriesInitialConditionFit", [](int i) { return SetSeriesInitialConditionFit{{i}, 0, 1, false}; }, {},
         true},
        {"DestroySeries", [](int i) { return DestroySeries{i}; }},
        {"ClearEquilibrium", [](int i) { return ClearEquilibrium{i}; }},
        {"CreateSeries", [](int i) { return CreateSeries{i, 3, 1, 0, 0}; }},
        {"CreateEquilibrium", [](int i) { return CreateEquilibrium{i, 0.0, 1.0, 4, 1, 0}; }},
        {"SetEquilibriumParameters", [](int i) { return SetEquilibriumParameters{i, 0.0, 1.0, 4}; }},
        {"SetSeriesPurgeFixed", [](int i) { return SetSeriesPurgeFixed{i, 0, 1, true, true}; }},
        {"SetSeriesPurgeFixed species", [](int i) { return SetSeriesPurgeFixed{0, 0, i, true, true}; }, {-1, 3}},
        {"SetSeriesScaling", [](int i) { return SetSeriesScaling{i, false}; }},
        {"SetSeriesOffset", [](int i) { return SetSeriesOffset{i, true}; }},
        {"ScaleMixstepDataRefs", [](int i) { return ScaleMixstepDataRefs{{{i, 2.0}}}; }, {}, true},
        {"TranslateMixstepDataRefs", [](int i) { return TranslateMixstepDataRefs{{{i, 2.0}}}; }, {}, true},
        {"UnscaleMixstepDataRefs", [](int i) { return UnscaleMixstepDataRefs{{i}}; }, {}, true},
        {"UntranslateMixstepDataRefs", [](int i) { return UntranslateMixstepDataRefs{{i}}; }, {}, true},
        {"SyncSeriesFitTime", [](int i) { return SyncSeriesFitTime{i}; }},
        {"DeleteSeriesExperiments", [](int i) { return DeleteSeriesExperiments{i}; }, {}, true},
        {"AddSeriesExperiments", [](int i) { return AddSeriesExperiments{i, 0, 1, 2}; }, {}, true, 2},
    };
}

TEST(ExperimentIndexBounds, OutOfRangeIndicesChangeOnlyWhatTheCommandsRuleSays)
{
    // One session for all cases: each case starts from a fresh fixture model.
    testsupport::SessionHost host;
    for (const Case& c : cases()) {
        const std::vector<int> bad = c.bad.empty() ? std::vector<int>{-1, kCount} : c.bad;
        for (const int index : bad) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(index));
            // Reloading for every index keeps one run's changes out of the next. The session's
            // counters carry on from run to run, which is why they are compared as differences.
            loadFixture(host);
            // The default bad value 3 is out of range only while the fixture has exactly three
            // experiments, so the run stops here if that changes.
            ASSERT_EQ(host.document.model.experiments.size(), static_cast<std::size_t>(kCount));
            // The snapshot is taken after the load and before the command, so a difference in it
            // can come only from the command.
            const std::vector<char> before = bytes(host.document.model);
            const Counters was = counters(*host.session);

            const Result result = host.session->apply(c.make(index));

            const Counters now = counters(*host.session);
            EXPECT_EQ(now.model, was.model + (c.countsAnyway ? 1 : 0));
            // The project and repository counters stay still in every case, including the view
            // commands that would move the project counter with a valid index.
            EXPECT_EQ(now.project, was.project);
            EXPECT_EQ(now.repository, was.repository);
            const kinetics::System& model = host.document.model;
            // This has to be an ASSERT, because the checks below index the appended experiments.
            ASSERT_EQ(model.experiments.size(), static_cast<std::size_t>(kCount + c.appended));
            if (c.marksData) {
                EXPECT_TRUE(model.experiments[0].dataChanged);
                // The expected mark is checked and then cleared, so this case can go through the
                // same comparisons as the others below.
                host.document.model.experiments[0].dataChanged = false;
            }
            if (c.appended == 0) {
                // The vectors are compared inside EXPECT_TRUE, so a failure prints a short message
                // and not the bytes of two whole models.
                EXPECT_TRUE(bytes(model) == before);
                for (const kinetics::Experiment& e : model.experiments) EXPECT_FALSE(e.dataChanged);
            } else {
                // The first call appends a plain experiment; with an index one past the
                // end, the later calls find it there and add members to it.
                const kinetics::Experiment& added = model.experiments[kCount];
                EXPECT_EQ(added.masterId, -1);
                EXPECT_EQ(added.metadata.name, "Experiment 3a");
                // With two experiments appended the loop runs once, for k = 4. Index 3 has become
                // valid after the first append, so experiment 4 joins it as a member. Index -1
                // stays invalid, so a second plain experiment is made and named "Experiment 4a".
                for (int k = kCount + 1; k < kCount + c.appended; ++k) {
                    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(k)];
                    if (index == kCount) {
                        EXPECT_EQ(e.masterId, added.id);
                    } else {
                        EXPECT_EQ(e.masterId, -1);
                        EXPECT_EQ(e.metadata.name, "Experiment " + std::to_string(k) + "a");
                    }
                }
            }
            // Results stay the empty answer of their kind.
            if (const auto* r = std::get_if<SeriesEditResult>(&result)) {
                EXPECT_FALSE(r->changed);
            }
            if (const auto* r = std::get_if<ExtinctionCoefficientsResult>(&result)) {
                EXPECT_FALSE(r->changed);
            }
            if (const auto* r = std::get_if<LoadTitrationProfileResult>(&result)) {
                EXPECT_FALSE(r->loaded);
            }
            if (const auto* r = std::get_if<AddedExperimentResult>(&result)) {
                // -1 tells the caller that no experiment was made. Index 0 could not serve, since
                // it names a real experiment.
                EXPECT_EQ(r->experiment, -1);
            }
        }
    }
}

}  // namespace
}  // namespace mox::session
