/*
 * Fills a model with recognisable values and checks what its records hold by default, after a
 * clone, after a move and after a plain copy. The copy tests first compare source and copy, then
 * write through the copy and read the source again, so a shared buffer shows up as a changed
 * source value. The move tests check both ends: the target must hold everything and the source
 * lists must be empty. The trace repository is the exception, a plain pointer that source and copy
 * both keep.
 */
#include "kinetics/model/system.h"

#include <gtest/gtest.h>

#include <utility>

#include "kinetics/data/trace_repository.h"

namespace kinetics {
namespace {

// Builds a trace with a single row and one column per time, each holding the same value: times {0,
// 1, 2} with 0.25 give three columns of 0.25.
Trace oneRowTrace(std::vector<double> times, double value) {
    Trace t(1);
    for (double time : times) t.addColumn(time, {value});
    return t;
}

// A model with something in every member that clone and move must carry.
System populatedModel(const TraceRepository* repo) {
    System m;
    m.species = {"E", "S", "ES", "P"};
    // The numbers are positions in species, with -1 for an unused place: the first entry is E + S
    // to ES, the second the way back from ES to E and S.
    m.reactions = {{0, 1, 2, -1, -1}, {2, -1, 0, 1, -1}};
    ParameterInfo k;
    k.name = "k+1";
    k.value = 1e6;
    k.reaction = 0;
    k.vmIndex = 0;
    m.parameters = {k};
    // Stays above the id 4 given to the experiment below, so the next id taken from the counter
    // would be new.
    m.nextExperimentId = 5;
    m.metadata.reactionText = "E + S = ES";
    m.metadata.rateDependType = 1;
    m.metadata.referenceTemperature = 310.0;
    // The second coordinate is left empty so the clone test can fill it in the copy and check that
    // it stays empty here.
    m.metadata.reactionLayouts[0] = {1.0, std::nullopt};
    m.metadata.statePositions["E"] = {2.0, 3.0};
    m.metadata.stringValues["filename"] = "a.mec";
    m.systemFixedReagents = {false, true, false, false};
    m.repository = repo;

    Experiment e;
    e.id = 4;
    e.observables = {"ES", "P"};
    Mixstep step;
    step.index = 0;
    step.duration = 10;
    // A filled entry stands beside a default one, so a copy has to carry both forms.
    step.dataRefs = {{7, 0.5, 2.0, 1.0}, {}};
    step.dataSources = {{1, 7, -1, 0.5, 1.0, 0.0}, {}};
    e.mixsteps = {step};
    e.nextMixstepIndex = 1;
    ParameterInfo c;
    c.kind = ParameterKind::InitialConcentration;
    c.experiment = 0;
    c.reagent = 0;
    c.name = "E";
    c.value = 1e-6;
    e.parameters = {c};
    e.titrationProfileTrace = oneRowTrace({0, 1, 2}, 0.25);
    e.metadata.name = "first";
    e.metadata.isEquilibrium = true;
    e.metadata.plottedObservables[1] = true;
    e.metadata.knownSpectraCoefficients = KnownSpectraCoefficients{{{1.0, 2.0}}, {3}};
    e.metadata.transformedObservableTraces = std::vector<Trace>{oneRowTrace({0}, 9.0)};
    e.metadata.intValues["fixedReagentMix0E"] = 1;
    e.dataChanged = true;
    e.observableSSE = {0.5, 0.25};
    e.observableSSENormalizeTypes = {1, 0};
    m.experiments = {e};
    return m;
}

// Ids and indices start at -1 because 0 is a valid one, while factors such as dilution start at
// 1.0 so that they change nothing.
TEST(SystemRecords, Defaults) {
    const System m;
    EXPECT_TRUE(m.species.empty());
    EXPECT_TRUE(m.reactions.empty());
    EXPECT_TRUE(m.experiments.empty());
    EXPECT_TRUE(m.parameters.empty());
    EXPECT_TRUE(m.systemFixedReagents.empty());
    EXPECT_EQ(m.nextExperimentId, 0);
    EXPECT_EQ(m.repository, nullptr);
    EXPECT_EQ(m.metadata, SystemMetadata());

    const Experiment e;
    EXPECT_EQ(e.id, -1);
    EXPECT_EQ(e.masterId, -1);
    EXPECT_EQ(e.seriesMixstep, -1);
    EXPECT_EQ(e.seriesReagent, -1);
    EXPECT_FALSE(e.legacyEquilibrium);
    EXPECT_EQ(e.mixstepGap, 0.0);
    EXPECT_EQ(e.nextMixstepIndex, 0);
    EXPECT_EQ(e.mixstepDomain, -1);
    EXPECT_FALSE(e.titrationProfileTrace);
    EXPECT_FALSE(e.fitWeightingTrace);
    EXPECT_FALSE(e.dataChanged);
    EXPECT_TRUE(e.metadata.expPlot);

    const Mixstep s;
    EXPECT_EQ(s.index, 0);
    EXPECT_EQ(s.duration, 0.0);
    EXPECT_EQ(s.dilution, 1.0);
    // The values are given by position, so reordering the fields would change what these lines
    // check. In the data reference the third value is the scale, 1.0 by default.
    EXPECT_EQ(MixstepDataRef(), (MixstepDataRef{-1, 0.0, 1.0, 0.0}));
    EXPECT_EQ(DataSourceRef(), (DataSourceRef{0, -1, -1, 0.0, 1.0, 0.0}));
    EXPECT_EQ(Reaction(), (Reaction{-1, -1, -1, -1, -1}));
}

// The address is taken after the first insertion and 31 more follow. A vector that reallocated on
// the way would move its elements and leave pointers and references to experiments dangling, so
// room for 32 must exist from the start.
TEST(SystemRecords, FirstThirtyTwoExperimentsDoNotMove) {
    System m;
    m.experiments.emplace_back();
    const Experiment* first = &m.experiments.front();
    for (int i = 1; i < 32; ++i) m.experiments.emplace_back();
    EXPECT_EQ(&m.experiments.front(), first);
}

TEST(SystemRecords, CloneIsADeepCopySharingOnlyTheRepository) {
    TraceRepository repo;
    const System source = populatedModel(&repo);
    System copy = source.clone();

    EXPECT_EQ(copy.species, source.species);
    EXPECT_EQ(copy.reactions, source.reactions);
    EXPECT_EQ(copy.parameters, source.parameters);
    EXPECT_EQ(copy.nextExperimentId, 5);
    EXPECT_EQ(copy.metadata, source.metadata);
    EXPECT_EQ(copy.systemFixedReagents, source.systemFixedReagents);
    EXPECT_EQ(copy.repository, &repo);
    // This stops the test if the count is wrong, because the references below index into both
    // lists.
    ASSERT_EQ(copy.experiments.size(), 1u);
    const Experiment& ce = copy.experiments[0];
    const Experiment& se = source.experiments[0];
    EXPECT_EQ(ce.id, 4);
    EXPECT_EQ(ce.mixsteps, se.mixsteps);
    EXPECT_EQ(ce.observables, se.observables);
    EXPECT_EQ(ce.parameters, se.parameters);
    ASSERT_TRUE(ce.titrationProfileTrace);
    EXPECT_EQ(ce.titrationProfileTrace->data(), se.titrationProfileTrace->data());
    EXPECT_EQ(ce.metadata.name, "first");
    EXPECT_EQ(ce.metadata.knownSpectraCoefficients, se.metadata.knownSpectraCoefficients);
    ASSERT_TRUE(ce.metadata.transformedObservableTraces);
    EXPECT_EQ(ce.metadata.transformedObservableTraces->at(0).data(), std::vector<double>{9.0});
    EXPECT_TRUE(ce.dataChanged);
    EXPECT_EQ(ce.observableSSE, se.observableSSE);
    EXPECT_EQ(ce.observableSSENormalizeTypes, se.observableSSENormalizeTypes);
    // Copying a vector need not copy its spare capacity, so the clone has to reserve the room
    // again to keep addresses stable as experiments are added.
    EXPECT_GE(copy.experiments.capacity(), 32u);

    // Nothing mutable is shared.
    Experiment& me = copy.experiments[0];
    // Each write below goes to a different nested container or optional value of the copy, so a
    // shallow copy of any one of them is caught by its own check further down.
    me.mixsteps[0].dataRefs[0].scale = 5.0;
    me.parameters[0].value = 2.0;
    me.titrationProfileTrace->setData(0, 0, 8.0);
    me.metadata.transformedObservableTraces->at(0).setData(0, 0, 1.0);
    me.metadata.knownSpectraCoefficients->coefficients[0][0] = -1.0;
    me.metadata.plottedObservables[1] = false;
    me.metadata.stringValues["x"] = "y";
    copy.parameters[0].value = 3.0;
    copy.metadata.statePositions["E"].x = -1.0;
    copy.metadata.reactionLayouts[0].y = 4.0;
    copy.species[0] = "Enz";

    EXPECT_EQ(se.mixsteps[0].dataRefs[0].scale, 2.0);
    EXPECT_EQ(se.parameters[0].value, 1e-6);
    EXPECT_EQ(se.titrationProfileTrace->getData(0, 0), 0.25);
    EXPECT_EQ(se.metadata.transformedObservableTraces->at(0).getData(0, 0), 9.0);
    EXPECT_EQ(se.metadata.knownSpectraCoefficients->coefficients[0][0], 1.0);
    // The source is const, so map entries are read with at(), which does not insert a missing key
    // as operator[] would.
    EXPECT_TRUE(se.metadata.plottedObservables.at(1));
    EXPECT_TRUE(se.metadata.stringValues.empty());
    EXPECT_EQ(source.parameters[0].value, 1e6);
    EXPECT_EQ(source.metadata.statePositions.at("E").x, 2.0);
    EXPECT_FALSE(source.metadata.reactionLayouts.at(0).y);
    EXPECT_EQ(source.species[0], "E");
}

// The source is read after the move because its emptied lists are part of what is promised here;
// its metadata and counter are not checked.
TEST(SystemRecords, MoveConstructionEmptiesTheSource) {
    TraceRepository repo;
    System source = populatedModel(&repo);
    System target(std::move(source));

    EXPECT_TRUE(source.species.empty());
    EXPECT_TRUE(source.reactions.empty());
    EXPECT_TRUE(source.experiments.empty());
    EXPECT_TRUE(source.parameters.empty());
    EXPECT_TRUE(source.systemFixedReagents.empty());

    EXPECT_EQ(target.species.size(), 4u);
    EXPECT_EQ(target.reactions.size(), 2u);
    ASSERT_EQ(target.experiments.size(), 1u);
    EXPECT_EQ(target.experiments[0].metadata.name, "first");
    EXPECT_EQ(target.parameters.size(), 1u);
    EXPECT_EQ(target.metadata.reactionText, "E + S = ES");
    EXPECT_EQ(target.systemFixedReagents.size(), 4u);
    EXPECT_EQ(target.repository, &repo);
    // The id counter travels with the experiments so ids are never handed out twice.
    EXPECT_EQ(target.nextExperimentId, 5);
}

TEST(SystemRecords, MoveAssignment) {
    TraceRepository repo;
    System target;
    // The target begins with contents of its own, which must be replaced and not merged: two
    // species become four, and the counter goes from 1 to 5.
    target.species = {"X", "Y"};
    target.metadata.reactionText = "X = Y";
    target.nextExperimentId = 1;
    System source = populatedModel(&repo);
    target = std::move(source);

    EXPECT_EQ(target.species, (std::vector<std::string>{"E", "S", "ES", "P"}));
    EXPECT_EQ(target.metadata.reactionText, "E + S = ES");
    EXPECT_EQ(target.experiments.size(), 1u);
    EXPECT_EQ(target.parameters.size(), 1u);
    EXPECT_EQ(target.nextExperimentId, 5);
    EXPECT_EQ(target.repository, &repo);
    EXPECT_TRUE(source.species.empty());
    EXPECT_TRUE(source.experiments.empty());
    EXPECT_TRUE(source.parameters.empty());

    // The reference hides the self-move from compiler warnings. The standard library does not
    // promise that a vector moved onto itself keeps its elements, so moving member by member
    // without a check could lose them.
    System& alias = target;
    target = std::move(alias);  // assignment to itself keeps everything
    EXPECT_EQ(target.species.size(), 4u);
    EXPECT_EQ(target.experiments.size(), 1u);
    EXPECT_EQ(target.metadata.reactionText, "E + S = ES");
}

TEST(ExperimentRecords, CopyIsDeep) {
    // No repository is needed, since copying an experiment does not involve one.
    const System model = populatedModel(nullptr);
    const Experiment& source = model.experiments[0];
    Experiment copy = source;
    ASSERT_TRUE(copy.titrationProfileTrace);
    EXPECT_EQ(copy.titrationProfileTrace->time(), source.titrationProfileTrace->time());
    EXPECT_EQ(copy.mixsteps, source.mixsteps);
    EXPECT_EQ(copy.metadata.intValues, source.metadata.intValues);
    EXPECT_TRUE(copy.dataChanged);
    // time() gives access to the stored times, so this write lands in the copy's trace, and the
    // source must still start at 0.0.
    copy.titrationProfileTrace->time()[0] = 100.0;
    copy.metadata.intValues.clear();
    EXPECT_EQ(source.titrationProfileTrace->time()[0], 0.0);
    EXPECT_EQ(source.metadata.intValues.size(), 1u);

    // Assignment is a separate path from copy construction. The target starts without traces or
    // coefficients, so these must be created and not just overwritten.
    Experiment assigned;
    assigned = source;
    EXPECT_EQ(assigned.observables, source.observables);
    EXPECT_EQ(assigned.metadata.knownSpectraCoefficients, source.metadata.knownSpectraCoefficients);
}

}  // namespace
}  // namespace kinetics
