/*
 * Checks the functions that add, copy and delete experiments, series and mixing steps, copy
 * initial conditions, and write extinction coefficients into observables. Most tests build a small
 * System, apply one edit and compare what remains, including the neighbours that must not change.
 * The series tests share editingSeriesModel, where members name their master by id through
 * masterId and a master keeps -1. Two rules recur: ids and mixing step numbers come from counters
 * that are not wound back, and an edit at an invalid index leaves existing data alone. The
 * coefficient tests use WavelengthModel, which ties one observable to a measured trace.
 */
#include "kinetics/model/experiment_editing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/fixtures/composite_fixture.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/parameters/parameter_building.h"
#include "kinetics/model/series.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/fixtures/parameter_fixture.h"

namespace kinetics {
namespace {

// Keeps model order, so a comparison checks both which experiments survive and how they are
// arranged.
std::vector<int> ids(const System& model) {
    std::vector<int> out;
    for (const Experiment& e : model.experiments) out.push_back(e.id);
    return out;
}

std::vector<int> masterIds(const System& model) {
    std::vector<int> out;
    for (const Experiment& e : model.experiments) out.push_back(e.masterId);
    return out;
}

// Returns the numbers the steps carry, not their positions. After a deletion the two differ, as in
// {0, 2} for two steps.
std::vector<int> stepIndices(const Experiment& e) {
    std::vector<int> out;
    for (const Mixstep& s : e.mixsteps) out.push_back(s.index);
    return out;
}

// Ids 0..5: 0 stand-alone, then a series whose master (id 2, index 2) comes after
// its first member (id 1) and before its second (id 3), then 4 stand-alone, and a
// member of another series (id 5, master id 4).
System editingSeriesModel() {
    System model = testing::makeModel({"A", "B"}, {{{0}, {1}}});
    // Ids come out equal to positions here. The tests rely on that when they pass an index and
    // then compare ids, until a deletion shifts the positions.
    for (int i = 0; i < 6; ++i) testing::addExperiment(model, 2);
    // masterId holds an id, not an index. Experiment 2 keeps -1 itself, so it is known as a master
    // only through the experiments that point at it.
    model.experiments[1].masterId = 2;
    model.experiments[3].masterId = 2;
    model.experiments[5].masterId = 4;
    // Master and members carry the same series settings. The series of 4 and 5 is left without
    // them, so changes that spill over can be told apart.
    for (int i : {1, 2, 3}) {
        model.experiments[static_cast<std::size_t>(i)].seriesMixstep = 1;
        model.experiments[static_cast<std::size_t>(i)].seriesReagent = 0;
        model.experiments[static_cast<std::size_t>(i)].metadata.seriesType = 2;
    }
    return model;
}

// ---- Experiments ----

TEST(ExperimentEditing, NewExperimentsTakeTheCounterAndNeverReuseIt) {
    System model;
    // Starts away from 0 so that an id cannot be mistaken for a position.
    model.nextExperimentId = 12;
    // The reference is read before the next call, because adding another experiment may move the
    // elements.
    Experiment& added = addExperiment(model);
    EXPECT_EQ(added.id, 12);
    EXPECT_EQ(added.masterId, -1);
    EXPECT_TRUE(added.mixsteps.empty());
    EXPECT_EQ(model.nextExperimentId, 13);
    EXPECT_EQ(copyExperiment(model, 0).id, 13);

    // Deleting the newest does not hand its id out again.
    deleteExperiment(model, 1);
    // Ids 12 and 13 have been handed out and 13 is gone again, yet the next one is 14. A reused id
    // could tie a new experiment to references meant for the deleted one.
    EXPECT_EQ(addExperiment(model).id, 14);
    // An invalid source index adds a default experiment.
    model.experiments[0].observables = {"A"};
    // Two experiments exist, so index 7 has no source. The observable set above shows that nothing
    // was taken from experiment 0 by mistake.
    Experiment& fresh = copyExperiment(model, 7);
    EXPECT_EQ(fresh.id, 15);
    EXPECT_TRUE(fresh.observables.empty());
    // A real copy sets this flag; the default experiment that stands in for it does not.
    EXPECT_FALSE(fresh.dataChanged);
    EXPECT_EQ(model.experiments.size(), 3u);
}

TEST(ExperimentEditing, CopyOfAMemberStandsAloneWithEverythingElseCopied) {
    System model = editingSeriesModel();
    // Used only up to the copy. The source is looked up again afterwards, since adding to the
    // model may leave this reference dangling.
    Experiment& member = model.experiments[3];
    member.observables = {"A + B", "svd_1"};
    member.mixsteps[1].dataRefs = {MixstepDataRef{9, 0.5, 2.0, 0.1}};
    member.metadata.name = "run 3";
    member.parameters.push_back(ParameterInfo{});
    member.titrationProfileTrace = Trace(1);

    Experiment& copy = copyExperiment(model, 3);
    EXPECT_EQ(copy.id, 6);
    EXPECT_EQ(copy.masterId, -1);
    // The link and the varied mixstep and reagent are cleared, but metadata is copied whole, so
    // seriesType keeps its 2.
    EXPECT_EQ(copy.seriesMixstep, -1);
    EXPECT_EQ(copy.seriesReagent, -1);
    EXPECT_TRUE(copy.dataChanged);
    const Experiment& source = model.experiments[3];
    EXPECT_EQ(copy.mixsteps, source.mixsteps);
    // A single copy keeps transformed observables such as svd_1, unlike copying a whole series,
    // which drops them.
    EXPECT_EQ(copy.observables, source.observables);
    EXPECT_EQ(copy.metadata.name, std::optional<std::string>("run 3"));
    EXPECT_EQ(copy.metadata.seriesType, std::optional<std::int32_t>(2));
    EXPECT_EQ(copy.parameters.size(), 1u);
    EXPECT_TRUE(copy.titrationProfileTrace.has_value());
    // The source is untouched and the copy belongs to no series.
    EXPECT_EQ(source.masterId, 2);
    EXPECT_FALSE(source.dataChanged);
    // With true the count includes the master: the copy alone gives 1, the old series gives 3.
    EXPECT_EQ(countSeriesExperiments(model, 6, true), 1);
    EXPECT_EQ(countSeriesExperiments(model, 2, true), 3);
}

TEST(ExperimentEditing, CopyingASeriesMakesANewSeriesBesideTheOld) {
    // Asking through the master or through either member must give the same result.
    for (int asked : {1, 2, 3}) {
        System model = editingSeriesModel();
        model.experiments[2].observables = {"A", "svd_1"};
        model.experiments[2].metadata.name = "master";
        model.experiments[1].observables = {"B", "svd_1"};

        // The return value is the position of the new master. It equals the new id only because
        // ids and positions still coincide in this model.
        const int master = copySeriesExperiments(model, asked);
        ASSERT_EQ(master, 6) << asked;
        // Master first, then the others in model order; copies start at id 6.
        EXPECT_EQ(ids(model), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8})) << asked;
        // The copies refer to their own master: old 2 becomes 6, and old 1 and 3 become 7 and 8
        // with masterId 6. Had masterId been copied as it was, they would have joined the old
        // series.
        EXPECT_EQ(masterIds(model), (std::vector<int>{-1, 2, -1, 2, -1, 4, -1, 6, 6})) << asked;
        EXPECT_EQ(model.experiments[6].metadata.name, std::optional<std::string>("master"));
        // Transformed observables stay with the data they were made from.
        EXPECT_EQ(model.experiments[6].observables, (std::vector<std::string>{"A"}));
        EXPECT_EQ(model.experiments[7].observables, (std::vector<std::string>{"B"}));
        EXPECT_EQ(model.experiments[2].observables, (std::vector<std::string>{"A", "svd_1"}));
        // The new series varies what the old one did.
        for (int i : {6, 7, 8}) {
            const Experiment& e = model.experiments[static_cast<std::size_t>(i)];
            EXPECT_EQ(e.seriesMixstep, 1);
            EXPECT_EQ(e.seriesReagent, 0);
            EXPECT_EQ(e.metadata.seriesType, std::optional<std::int32_t>(2));
            EXPECT_TRUE(e.dataChanged);
        }
        // Both series list their master first and then the members in model order, so the old one
        // reads 2, 1, 3 although its master sits in the middle.
        EXPECT_EQ(getSeriesExperimentIndices(model, 8, true), (std::vector<int>{6, 7, 8}));
        EXPECT_EQ(getSeriesExperimentIndices(model, 3, true), (std::vector<int>{2, 1, 3}));
    }
}

TEST(ExperimentEditing, CopyingASeriesOfAnInvalidIndexCopiesNothing) {
    System model = editingSeriesModel();
    EXPECT_EQ(copySeriesExperiments(model, -1), -1);
    EXPECT_EQ(copySeriesExperiments(model, 6), -1);
    EXPECT_EQ(model.experiments.size(), 6u);
    // A refused copy must not use up ids either.
    EXPECT_EQ(model.nextExperimentId, 6);
    // A stand-alone experiment is a series of one.
    EXPECT_EQ(copySeriesExperiments(model, 0), 6);
    EXPECT_EQ(model.experiments.back().masterId, -1);
}

TEST(ExperimentEditing, DeletionTakesTheWholeSeriesAndNothingElse) {
    // Pairs the index handed to deleteExperiment with the ids that must be left.
    struct Case {
        int index;
        std::vector<int> remaining;
    };
    const std::vector<Case> cases = {
        {1, {0, 4, 5}},           // a member takes its master and the other member
        {3, {0, 4, 5}},           // the last member likewise
        {2, {0, 4, 5}},           // the master takes its members
        {0, {1, 2, 3, 4, 5}},     // stand-alone: only itself
        {4, {0, 1, 2, 3}},        // a master listed before its member
        {5, {0, 1, 2, 3}},        // a member whose master sits before it
        {6, {0, 1, 2, 3, 4, 5}},  // invalid
        {-1, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        System model = editingSeriesModel();
        deleteExperiment(model, c.index);
        EXPECT_EQ(ids(model), c.remaining) << c.index;
        // The counter stays put even when experiment 5, the newest, is among the deleted.
        EXPECT_EQ(model.nextExperimentId, 6);
    }
}

TEST(ExperimentEditing, DeletionOfAnExperimentWithoutIdSparesTheStandAloneOnes) {
    System model = editingSeriesModel();
    // Its id of -1 equals the masterId that stand-alone experiments and masters carry. Matching
    // members by masterId alone would therefore sweep away 0, 2 and 4 together with it.
    Experiment unnamed;  // id -1, as no editing function makes it
    model.experiments.push_back(unnamed);
    deleteExperiment(model, 6);
    EXPECT_EQ(ids(model), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(ExperimentEditing, DeletionById) {
    System model = editingSeriesModel();
    // The argument is an id and the result tells whether one was found.
    EXPECT_FALSE(deleteExperimentById(model, 9));
    EXPECT_EQ(model.experiments.size(), 6u);
    // Id 5 is a member of the series of 4, so deletion by id takes the master along, just as
    // deletion by index does.
    EXPECT_TRUE(deleteExperimentById(model, 5));
    EXPECT_EQ(ids(model), (std::vector<int>{0, 1, 2, 3}));
}

// ---- Series ----

TEST(ExperimentEditing, NewSeriesMemberCopiesItsMaster) {
    System model = editingSeriesModel();
    model.experiments[0].observables = {"A"};
    // Experiment 0 stands alone until now; gaining a member is what turns it into a master.
    Experiment& member = addSeriesExperiment(model, 0, 1, 1, SeriesType::Voltage);
    EXPECT_EQ(member.id, 6);
    EXPECT_EQ(member.masterId, 0);
    EXPECT_EQ(member.seriesMixstep, 1);
    EXPECT_EQ(member.seriesReagent, 1);
    EXPECT_TRUE(member.dataChanged);
    EXPECT_EQ(member.observables, (std::vector<std::string>{"A"}));
    // The series type is stored as its number: Voltage as 1 and Temperature as 2.
    EXPECT_EQ(member.metadata.seriesType, std::optional<std::int32_t>(1));
    const Experiment& master = model.experiments[0];
    // The varied mixstep and reagent are written to the master as well, so both ends of the series
    // agree on what changes.
    EXPECT_EQ(master.seriesMixstep, 1);
    EXPECT_EQ(master.seriesReagent, 1);
    EXPECT_EQ(master.metadata.seriesType, std::optional<std::int32_t>(1));
    EXPECT_EQ(getSeriesExperimentIndices(model, 6, true), (std::vector<int>{0, 6}));

    // Negative mixstep and reagent leave the master's settings; the copy has none.
    Experiment& second = addSeriesExperiment(model, 0, -1, -1, SeriesType::Temperature);
    EXPECT_EQ(second.id, 7);
    EXPECT_EQ(second.seriesMixstep, -1);
    EXPECT_EQ(second.seriesReagent, -1);
    EXPECT_EQ(model.experiments[0].seriesMixstep, 1);
    EXPECT_EQ(model.experiments[0].seriesReagent, 1);
    // Unlike the mixstep and reagent, the type is written to the master even when those two are
    // negative, so it moves from 1 to 2.
    EXPECT_EQ(model.experiments[0].metadata.seriesType, std::optional<std::int32_t>(2));
    EXPECT_EQ(getSeriesExperimentIndices(model, 0, true), (std::vector<int>{0, 6, 7}));
}

TEST(ExperimentEditing, NewSeriesMemberAddedFromAMemberJoinsTheSameSeries) {
    System model = editingSeriesModel();
    Experiment& member = addSeriesExperiment(model, 3, -1, -1, SeriesType::Temperature);
    // The new member points at the master of experiment 3 and not at 3 itself. Series stay one
    // level deep, which is what lets a deletion find all members by one masterId.
    EXPECT_EQ(member.masterId, 2);
    EXPECT_EQ(getSeriesExperimentIndices(model, 2, true), (std::vector<int>{2, 1, 3, 6}));
    // And it goes with the series.
    deleteExperiment(model, 6);
    EXPECT_EQ(ids(model), (std::vector<int>{0, 4, 5}));
}

TEST(ExperimentEditing, NewSeriesMemberOfAnInvalidIndexIsADefaultExperiment) {
    System model = editingSeriesModel();
    // With six experiments, index 6 is just past the end. One is still added, but the mixstep,
    // reagent and type passed in are dropped.
    Experiment& added = addSeriesExperiment(model, 6, 1, 1, SeriesType::Voltage);
    EXPECT_EQ(added.id, 6);
    EXPECT_EQ(added.masterId, -1);
    EXPECT_EQ(added.seriesMixstep, -1);
    EXPECT_FALSE(added.metadata.seriesType.has_value());
    EXPECT_TRUE(added.mixsteps.empty());
}

TEST(ExperimentEditing, DissolvingASeriesKeepsTheMasterAlone) {
    System model = editingSeriesModel();
    deleteSeriesExperiments(model, 2);
    // Members 1 and 3 go, and the master, once third, is now at position 1.
    EXPECT_EQ(ids(model), (std::vector<int>{0, 2, 4, 5}));
    const Experiment& master = model.experiments[1];
    EXPECT_EQ(master.seriesMixstep, -1);
    EXPECT_EQ(master.seriesReagent, -1);
    EXPECT_FALSE(master.metadata.seriesType.has_value());

    // Invalid indices and an experiment without id change nothing.
    model.experiments.push_back(Experiment{});
    deleteSeriesExperiments(model, 9);
    deleteSeriesExperiments(model, 4);
    EXPECT_EQ(ids(model), (std::vector<int>{0, 2, 4, 5, -1}));
}

// ---- Mixing steps ----

TEST(ExperimentEditing, NewMixingStepsTakeEachExperimentsOwnCounter) {
    System model = editingSeriesModel();
    // Puts this member's counter ahead of the others, so one call has to produce different step
    // numbers within the series.
    model.experiments[3].nextMixstepIndex = 9;  // after deletions of its own
    // Called through a member, yet the step must reach the master and the other member too.
    addMixstep(model, 1, 0.5, 3.0);
    for (int i : {1, 2, 3}) {
        const Experiment& e = model.experiments[static_cast<std::size_t>(i)];
        ASSERT_EQ(e.mixsteps.size(), 3u) << i;
        const Mixstep& step = e.mixsteps.back();
        EXPECT_EQ(step.dilution, 0.5);
        EXPECT_EQ(step.duration, 3.0);
        EXPECT_TRUE(step.dataRefs.empty());
        EXPECT_TRUE(step.dataSources.empty());
    }
    EXPECT_EQ(stepIndices(model.experiments[2]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(model.experiments[2].nextMixstepIndex, 3);
    // The new step takes 9 from this experiment's own counter, while the master's new step is
    // number 2. Equal positions in a series do not imply equal numbers.
    EXPECT_EQ(stepIndices(model.experiments[3]), (std::vector<int>{0, 1, 9}));
    EXPECT_EQ(model.experiments[3].nextMixstepIndex, 10);
    // Outside the series nothing changed.
    for (int i : {0, 4, 5}) EXPECT_EQ(model.experiments[static_cast<std::size_t>(i)].mixsteps.size(), 2u);

    // Deleted numbers are not handed out again; invalid indices change nothing.
    deleteMixstep(model, 0, 1);
    addMixstep(model, 0, 1.0, 1.0);
    // The deleted step was number 1 and the counter stood at 2, so the new step is number 2 and
    // the gap remains.
    EXPECT_EQ(stepIndices(model.experiments[0]), (std::vector<int>{0, 2}));
    addMixstep(model, 6, 1.0, 1.0);
    addMixstep(model, -1, 1.0, 1.0);
    EXPECT_EQ(model.experiments[0].mixsteps.size(), 2u);
}

TEST(ExperimentEditing, DeletingAMixingStepAcrossTheSeries) {
    // One deletion with the varied step before and after it. indices lists step numbers, while
    // seriesMixstep is a position among the remaining steps.
    struct Case {
        int step;
        int seriesMixstep;              // on every experiment of the series
        std::vector<int> indices;        // left on the master (steps 0, 1, 2 before)
        int seriesMixstepAfter;
    };
    // In the first row step 0 goes and numbers 1 and 2 remain. The varied step was at position 2
    // and is now at position 1, still the step numbered 2. Deleting the varied step itself gives
    // -1, and deleting a later one changes nothing.
    const std::vector<Case> cases = {
        {0, 2, {1, 2}, 1},
        {1, 1, {0, 2}, -1},
        {2, 1, {0, 1}, 1},
        {3, 1, {0, 1, 2}, 1},
        {-1, 1, {0, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        System model = editingSeriesModel();
        // Gives all three experiments of the series a third step, so that there is one before and
        // one after the middle.
        addMixstep(model, 2, 0.25, 5.0);
        for (Experiment& e : model.experiments) {
            for (Mixstep& s : e.mixsteps) s.dilution = 0.5;
            // Data is attached to the first step alone, which shows later whether the step now in
            // front is the old first one.
            e.mixsteps[0].dataRefs = {MixstepDataRef{4}};
        }
        for (int i : {1, 2, 3}) model.experiments[static_cast<std::size_t>(i)].seriesMixstep = c.seriesMixstep;
        // One member lacks the last step.
        model.experiments[3].mixsteps.pop_back();

        // Asked through the shortened member. For step 2 this member has nothing to delete, but
        // the other two must still lose theirs.
        deleteMixstep(model, 3, c.step);
        const Experiment& master = model.experiments[2];
        EXPECT_EQ(stepIndices(master), c.indices) << c.step;
        EXPECT_EQ(stepIndices(model.experiments[1]), c.indices) << c.step;
        EXPECT_EQ(master.seriesMixstep, c.seriesMixstepAfter) << c.step;
        EXPECT_EQ(model.experiments[1].seriesMixstep, c.seriesMixstepAfter) << c.step;
        // Three steps before, so two left means that a deletion took place.
        const bool changed = c.indices.size() == 2;
        // After a deletion the first step left has dilution 1, even when the deleted step was a
        // later one. Without a deletion the 0.5 set above stays.
        EXPECT_EQ(master.mixsteps[0].dilution, changed ? 1.0 : 0.5) << c.step;
        // The references go with step 0. In the other cases that step is still in front and keeps
        // them.
        EXPECT_EQ(master.mixsteps[0].dataRefs.empty(), c.step == 0) << c.step;
        // The member without step 2 keeps everything when step 2 goes.
        const std::size_t memberSteps = model.experiments[3].mixsteps.size();
        // This member began with two steps, so deleting step 0 or 1 leaves one; step 2 and the
        // invalid numbers leave both.
        EXPECT_EQ(memberSteps, c.step >= 0 && c.step < 2 ? 1u : 2u) << c.step;
        if (c.step == 2) {
            EXPECT_EQ(model.experiments[3].seriesMixstep, 1);
        }
        // The counter is never wound back; other experiments are untouched.
        EXPECT_EQ(master.nextMixstepIndex, 3);
        EXPECT_EQ(model.experiments[0].mixsteps.size(), 2u);
    }
}

TEST(ExperimentEditing, TheMixingStepDomainFollowsADeletion) {
    // Four steps 0..3; the domain names one of them or -1 (all steps).
    struct Case {
        const char* what;
        int domain;
        int step;
        int domainAfter;
    };
    // The domain is a position and has to follow its step: for domain 2, deleting step 0 moves the
    // same step to position 1. If the step itself goes, the domain falls back to -1 instead of
    // passing to a neighbour.
    const std::vector<Case> cases = {
        {"domain after the deleted step moves down", 2, 0, 1},
        {"domain on the deleted step becomes all steps", 2, 2, -1},
        {"domain before the deleted step stays", 1, 3, 1},
        {"domain on the last step, last step deleted", 3, 3, -1},
        {"all steps stays all steps", -1, 1, -1},
        {"a step that does not exist changes nothing", 2, 4, 2},
    };
    for (const Case& c : cases) {
        System model;
        testing::addExperiment(model, 4);
        model.experiments[0].mixstepDomain = c.domain;
        deleteMixstep(model, 0, c.step);
        const Experiment& e = model.experiments[0];
        EXPECT_EQ(e.mixstepDomain, c.domainAfter) << c.what;
        // Holds in all cases: the domain is -1 or names a step that exists.
        EXPECT_LT(e.mixstepDomain, static_cast<int>(e.mixsteps.size())) << c.what;
    }
}

TEST(ExperimentEditing, AStoredDomainNamingAMissingStepReadsAsAllSteps) {
    System model;
    testing::addExperiment(model, 2);
    Experiment& e = model.experiments[0];
    // Two steps make 0 and 1 valid; 2 is the first position without a step.
    for (const auto& [stored, read] : std::vector<std::pair<int, int>>{{-1, -1}, {0, 0}, {1, 1}, {2, -1}, {7, -1}}) {
        e.mixstepDomain = stored;
        dropMissingMixstepDomain(e);
        EXPECT_EQ(e.mixstepDomain, read) << stored;
    }
}

TEST(ExperimentEditing, DeletingTheOnlyMixingStepLeavesNone) {
    System model;
    testing::addExperiment(model, 1);
    deleteMixstep(model, 0, 0);
    EXPECT_TRUE(model.experiments[0].mixsteps.empty());
    // The counter remembers the deleted step, so the next one added would be number 1 and not 0.
    EXPECT_EQ(model.experiments[0].nextMixstepIndex, 1);
}

// ---- Initial conditions ----

std::vector<double> valuesOf(const System& model, int experiment, ParameterKind kind) {
    std::vector<double> out;
    // Values come in the order of the parameter list, so the comparisons below also depend on that
    // order: by step, and by reagent within a step.
    for (const ParameterInfo& p : model.experiments[static_cast<std::size_t>(experiment)].parameters) {
        if (p.kind == kind) out.push_back(p.value);
    }
    return out;
}

TEST(ExperimentEditing, CopiesInitialConditionsAndEnvironmentStepByStep) {
    System model = testing::makeModel({"A", "B"}, {{{0}, {1}}});
    model.metadata.rateDependType = 1;  // temperature
    testing::addExperiment(model, 2);
    testing::addExperiment(model, 1);
    testing::addExperiment(model, 2);
    // Moves the parameters into the experiments' own lists, which valuesOf and the loop below
    // read. The test after this one covers parameters left in the model's list.
    rebuildParameters(model, ParameterSnapshot{});
    // Experiment 0: A, B by step; temperatures by step.
    std::vector<double> conc = {0.1, 0.2, 0.3, 0.4};
    std::vector<double> temp = {280.0, 290.0};
    for (ParameterInfo& p : model.experiments[0].parameters) {
        if (p.kind == ParameterKind::InitialConcentration) {
            // Two reagents per step: step 1, reagent 0 is entry 2 and gets 0.3.
            p.value = conc[static_cast<std::size_t>(2 * p.mixstep + p.reagent)];
        }
        if (p.kind == ParameterKind::Temperature) p.value = temp[static_cast<std::size_t>(p.mixstep)];
    }
    // A copy taken before the edits, to compare with the model's own list afterwards.
    const std::vector<ParameterInfo> modelList = model.parameters;

    copyInitialConditions(model, 0, 2);
    EXPECT_EQ(valuesOf(model, 2, ParameterKind::InitialConcentration), conc);
    EXPECT_EQ(valuesOf(model, 2, ParameterKind::Temperature), temp);
    // A shorter target takes the leading ones.
    copyInitialConditions(model, 0, 1);
    // The target has a single step, so the two values of step 0 are copied and those of step 1
    // have no place to go.
    EXPECT_EQ(valuesOf(model, 1, ParameterKind::InitialConcentration), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(valuesOf(model, 1, ParameterKind::Temperature), (std::vector<double>{280.0}));
    // Rate constants and coefficients are the model's, not the experiment's.
    EXPECT_EQ(model.parameters, modelList);

    // Invalid indices change nothing.
    copyInitialConditions(model, 1, 5);
    // The target here is experiment 0, whose values are checked next, so a copy from a wrong
    // source would show.
    copyInitialConditions(model, -1, 0);
    EXPECT_EQ(valuesOf(model, 0, ParameterKind::InitialConcentration), conc);
}

TEST(ExperimentEditing, CopiesInitialConditionsHeldInTheModelsList) {
    System model = testing::makeModel({"A", "B"}, {{{0}, {1}}});
    testing::addExperiment(model, 1);
    testing::addExperiment(model, 1);
    // Leaves initial concentrations of both experiments in one list, told apart by their
    // experiment field. The copy has to work on that list when experiments have none of their own.
    model.parameters = buildParameters(model);  // not distributed
    for (ParameterInfo& p : model.parameters) {
        // Written in reverse so the copy has to sort by reagent.
        if (p.experiment == 0 && p.kind == ParameterKind::InitialConcentration) p.value = 5.0 + p.reagent;
    }
    std::swap(model.parameters[2], model.parameters[3]);
    copyInitialConditions(model, 0, 1);
    for (const ParameterInfo& p : model.parameters) {
        if (p.experiment == 1) {
            // Reagent 0 must read 5.0 and reagent 1 must read 6.0, so values mixed up between
            // reagents would fail.
            EXPECT_EQ(p.value, 5.0 + p.reagent) << p.name;
        }
    }
}

// ---- Extinction coefficients ----

TEST(ExperimentEditing, SymbolsAreRunsOfLettersDigitsAndUnderscores) {
    using Symbols = std::vector<std::pair<std::size_t, std::string>>;
    // Positions are byte offsets. The two bytes of the accented letter at 15 and 16 belong to no
    // symbol, so they separate x at 14 from y at 17. Numbers count as symbols too.
    EXPECT_EQ(extractSymbols("2*A_ec + (B1)-x\xC3\xA9y"),
              (Symbols{{0, "2"}, {2, "A_ec"}, {10, "B1"}, {14, "x"}, {17, "y"}}));
    EXPECT_EQ(extractSymbols(""), Symbols{});
    EXPECT_EQ(extractSymbols(" + "), Symbols{});
    // A leading underscore does not split the run, and nothing is read as a number with an
    // exponent.
    EXPECT_EQ(extractSymbols("_1e5"), (Symbols{{0, "_1e5"}}));
    EXPECT_TRUE(isReagentSymbol(testing::makeModel({"A", "B"}, {}), "B"));
    // Names are compared with case.
    EXPECT_FALSE(isReagentSymbol(testing::makeModel({"A", "B"}, {}), "b"));
}

// Species A, B and AB and one experiment whose only observable refers to a
// measured trace, recorded at the wavelength when one is given.
struct WavelengthModel {
    // The model below holds a pointer to this member, so a WavelengthModel must stay where it was
    // built; a copy would still point at the repository of the original.
    TraceRepository repository;
    // A single reaction, A + B -> AB. The name AB contains the other two, which tests that species
    // are matched as whole symbols.
    System model = testing::makeModel({"A", "B", "AB"}, {{{0, 1}, {2}}});

    explicit WavelengthModel(std::optional<double> wavelength, std::string expression) {
        Trace trace = testing::rampTrace(0, 10, [](double t) { return t; });
        // Without a wavelength the property is left out altogether, which is a different case from
        // storing a negative value.
        if (wavelength) trace.properties().doubleProperties["wavelength"] = *wavelength;
        const int id = repository.add(std::move(trace));
        model.repository = &repository;
        Experiment e = testing::stepsExperiment(model.nextExperimentId++, {10.0});
        // The link that gives the observable its wavelength: the step's data reference names the
        // trace and the repository resolves it.
        e.mixsteps[0].dataRefs[0].traceId = id;
        e.observables = {std::move(expression)};
        model.experiments.push_back(std::move(e));
    }
    const std::string& expression() const { return model.experiments[0].observables[0]; }
};

TEST(ExperimentEditing, AddingCoefficientsWritesEachSpeciesAsItsFactor) {
    struct Case {
        std::string expression;
        std::string withCoefs;
    };
    // Substitution goes by whole symbols: AB gets AB_ec and is not split into A and B, and the A
    // inside A_ec is left alone. Adding to A_ec * A therefore puts a second coefficient in front
    // of A.
    const std::vector<Case> cases = {
        {"A + 2*B", "A_ec * A + 2*B_ec * B"},
        {"A+A", "A_ec * A+A_ec * A"},
        {"(AB - A)/k1", "(AB_ec * AB - A_ec * A)/k1"},
        {"A_ec * A", "A_ec * A_ec * A"},  // an existing coefficient is never a species
        {"offset_1a + B", "offset_1a + B_ec * B"},
    };
    for (const Case& c : cases) {
        WavelengthModel w(400.0, c.expression);
        // With true the call just reports whether there is something to add and must leave the
        // text alone; with false it rewrites it.
        EXPECT_TRUE(addExtinctionCoefsToObservable(w.model, 0, 0, true)) << c.expression;
        EXPECT_EQ(w.expression(), c.expression);
        EXPECT_TRUE(addExtinctionCoefsToObservable(w.model, 0, 0, false)) << c.expression;
        EXPECT_EQ(w.expression(), c.withCoefs);
    }
}

TEST(ExperimentEditing, CoefficientsAreOfferedOnlyAtAWavelengthAndForSpecies) {
    struct Case {
        std::optional<double> wavelength;
        std::string expression;
        int experiment;
        int observable;
    };
    // One obstacle at a time: no wavelength, a negative one, an expression without a species, an
    // empty one, then experiment and observable indices out of range. In the third row A_ec is a
    // symbol of its own and does not count as A.
    const std::vector<Case> cases = {
        {std::nullopt, "A + B", 0, 0},
        {-1.0, "A + B", 0, 0},
        {400.0, "k1 + 2 + A_ec", 0, 0},
        {400.0, "", 0, 0},
        {400.0, "A", 1, 0},
        {400.0, "A", 0, 1},
        {400.0, "A", -1, 0},
    };
    for (const Case& c : cases) {
        WavelengthModel w(c.wavelength, c.expression);
        // Called with false, so the unchanged text below proves that the refusal came before any
        // writing.
        EXPECT_FALSE(addExtinctionCoefsToObservable(w.model, c.experiment, c.observable, false)) << c.expression;
        EXPECT_EQ(w.expression(), c.expression);
    }
    // Zero is a wavelength; a model without a repository has no measured trace.
    WavelengthModel zero(0.0, "A");
    EXPECT_TRUE(addExtinctionCoefsToObservable(zero.model, 0, 0, true));
    // The trace can no longer be looked up, although the step still names its id.
    zero.model.repository = nullptr;
    EXPECT_FALSE(addExtinctionCoefsToObservable(zero.model, 0, 0, true));
    // Without data references there is no measured trace either.
    WavelengthModel unreferenced(400.0, "A");
    // An id of -1 refers to no trace, so there is no wavelength even though the repository holds
    // one.
    unreferenced.model.experiments[0].mixsteps[0].dataRefs[0].traceId = -1;
    EXPECT_FALSE(addExtinctionCoefsToObservable(unreferenced.model, 0, 0, false));
}

TEST(ExperimentEditing, RemovingCoefficientsDropsThemWithTheirMultiplication) {
    struct Case {
        std::string expression;
        std::string cleared;
        bool found;
    };
    // The coefficient goes together with one multiplication sign: the one after it, or the one
    // before it when it comes last, as in A * A_ec. Repeated coefficients all go. A name counts
    // only if the part before _ec is a species, so k_ec, C_ec and a bare _ec stay.
    const std::vector<Case> cases = {
        {"A_ec * A + 2*B_ec * B", "A + 2*B", true},
        {"A * A_ec", "A", true},
        {"2*A*A_ec + B", "2*A + B", true},
        {"A_ec*A", "A", true},
        {"A_ec  *\tA", "A", true},
        {"(AB_ec * AB - A_ec * A)/k1", "(AB - A)/k1", true},
        {"A_ec * A_ec * A", "A", true},
        {"A_ec ** 2", " ** 2", true},  // not the joint adding writes
        {"k_ec * A", "k_ec * A", false},
        {"C_ec * A", "C_ec * A", false},
        {"_ec * A", "_ec * A", false},
        {"A + B", "A + B", false},
    };
    for (const Case& c : cases) {
        // Removing needs no wavelength.
        WavelengthModel w(std::nullopt, c.expression);
        // The trial call gives the same answer as the real one below but leaves the expression as
        // it was.
        EXPECT_EQ(clearExtinctionCoefsFromObservable(w.model, 0, 0, true), c.found) << c.expression;
        EXPECT_EQ(w.expression(), c.expression);
        EXPECT_EQ(clearExtinctionCoefsFromObservable(w.model, 0, 0, false), c.found) << c.expression;
        EXPECT_EQ(w.expression(), c.cleared);
    }
    WavelengthModel w(std::nullopt, "A_ec * A");
    // The model has one experiment with one observable, so index 1 is out of range in either
    // place.
    EXPECT_FALSE(clearExtinctionCoefsFromObservable(w.model, 0, 1, false));
    EXPECT_FALSE(clearExtinctionCoefsFromObservable(w.model, 1, 0, false));
    EXPECT_EQ(w.expression(), "A_ec * A");
}

TEST(ExperimentEditing, RemovingUndoesAdding) {
    // Spacing, brackets and numbers must survive the round trip character by character.
    for (const std::string expression : {"A + 2*B", "(A+B)*AB - 3", "log(A/B)"}) {
        WavelengthModel w(500.0, expression);
        ASSERT_TRUE(addExtinctionCoefsToObservable(w.model, 0, 0, false));
        // Guards the test itself: if adding did nothing, the final comparison would hold without
        // proving anything.
        EXPECT_NE(w.expression(), expression);
        ASSERT_TRUE(clearExtinctionCoefsFromObservable(w.model, 0, 0, false));
        EXPECT_EQ(w.expression(), expression);
    }
}

}  // namespace
}  // namespace kinetics
