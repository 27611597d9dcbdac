// The structural edit helpers: names from positions, series creation, carried
// series scale values, and the mixing-step data references.

#include "plug_pellan/_mox/model/experiment_edit.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/data/trace_repository.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/experiment_editing.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace {

// The experiment index must be valid, since nothing here checks it. An unset name comes back as an
// empty string, so a missing name shows up as a plain mismatch in the caller's EXPECT_EQ.
std::string nameOf(const kinetics::System& model, int experiment)
{
    return model.experiments[static_cast<std::size_t>(experiment)].metadata.name.value_or("");
}

// Looks the constant up by name on each call instead of keeping a pointer, because the edits under
// test rename constants. A missing name records a non-fatal failure, and the -1.0 only lets the
// test run on.
double constant(kinetics::System& model, const std::string& name)
{
    for (kinetics::ParameterInfo* p : mox::getObservableConstants(model))
        if (p->name == name) return p->value;
    ADD_FAILURE() << "no observable constant " << name;
    return -1.0;
}

// Writes through the pointer that the query hands out, so the value lands in the model's own
// parameter. The constant must exist already: scaling or offset has to be switched on first, or
// this records a failure and writes nothing.
void setConstant(kinetics::System& model, const std::string& name, double value)
{
    for (kinetics::ParameterInfo* p : mox::getObservableConstants(model))
        if (p->name == name) {
            p->value = value;
            return;
        }
    ADD_FAILURE() << "no observable constant " << name;
}

int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A lone experiment with one 2-second step and observable A, as the panels make it.
int addPlainExperiment(kinetics::System& model)
{
    const int index = mox::addExperiment(model);
    kinetics::addMixstep(model, index, 1.0, 2.0);
    model.experiments[static_cast<std::size_t>(index)].observables = {"A"};
    // Has to come last, so that the rebuilt parameters and compiled model reflect the step and the
    // observable set just above.
    mox::reparameterizeAndCompile(model);
    return index;
}

TEST(ExperimentEdit, NamesFollowMasterOrdinalAndSeriesPosition)
{
    kinetics::System model;
    // The return value is the index of the new experiment, which later calls use to address it.
    EXPECT_EQ(mox::addExperiment(model), 0);
    EXPECT_EQ(nameOf(model, 0), "Experiment 1a");
    EXPECT_EQ(mox::addExperiment(model), 1);
    EXPECT_EQ(nameOf(model, 1), "Experiment 2a");

    // Members are appended after the second master but still belong to the first.
    EXPECT_EQ(mox::addSeriesExperiment(model, 0, 0, -1), 2);
    // The letter counts places within the series, not in the experiment list: index 3 is the third
    // of its series after 0 and 2, hence "1c", while the master at index 1 stays "2a".
    EXPECT_EQ(mox::addSeriesExperiment(model, 0, 0, -1), 3);
    EXPECT_EQ(nameOf(model, 0), "Experiment 1a");
    EXPECT_EQ(nameOf(model, 2), "Experiment 1b");
    EXPECT_EQ(nameOf(model, 3), "Experiment 1c");
    EXPECT_EQ(nameOf(model, 1), "Experiment 2a");
}

TEST(ExperimentEdit, LongSeriesDoublesTheSuffixLetters)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"});
    // The count includes the master, so 28 adds 27 members, two more than the letters b to z can
    // name.
    mox::createSeries(model, 0, 28, 0, 0, 0);
    ASSERT_EQ(model.experiments.size(), 28u);
    // Passing true puts the master in the list as well, which is why 28 entries are expected and
    // position 0 is letter a.
    const std::vector<int> list = kinetics::getSeriesExperimentIndices(model, 0, true);
    ASSERT_EQ(list.size(), 28u);
    EXPECT_EQ(nameOf(model, list[25]), "Experiment 1z");
    // Past z the letter is doubled instead of carried as in spreadsheet columns: position 26 gives
    // "aa" and position 27 gives "bb", not "ab".
    EXPECT_EQ(nameOf(model, list[26]), "Experiment 1aa");
    EXPECT_EQ(nameOf(model, list[27]), "Experiment 1bb");
}

TEST(ExperimentEdit, CreateSeriesAddsCountMinusOneMembers)
{
    // The requested count includes the existing master: 3 ends with three experiments, while 1, 0
    // and -2 all leave the master alone.
    for (const auto& [count, expected] : std::vector<std::pair<int, std::size_t>>{{3, 3}, {1, 1}, {0, 1}, {-2, 1}}) {
        kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"});
        mox::createSeries(model, 0, count, 0, 0, static_cast<int>(kinetics::SeriesType::Temperature));
        EXPECT_EQ(model.experiments.size(), expected) << "count " << count;
        if (expected > 1) {
            // The literal pins the stored number of SeriesType::Temperature, which was passed in
            // by name.
            EXPECT_EQ(model.experiments[0].metadata.seriesType, 2);
            // Members point at their master by id, not by index, so the link survives experiments
            // moving in the list.
            EXPECT_EQ(model.experiments[1].masterId, model.experiments[0].id);
            EXPECT_EQ(model.experiments[1].seriesReagent, 0);
        }
    }
}

TEST(ExperimentEdit, AddSeriesExperimentMakesTheMasterAConcentrationSeries)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"});
    // Starts as a temperature series so that the switch to type 0 below is a visible change.
    mox::createSeries(model, 0, 2, 0, 0, static_cast<int>(kinetics::SeriesType::Temperature));
    // Added from the member: the master's type changes, not only the member's.
    mox::addSeriesExperiment(model, 1, 0, 0);
    EXPECT_EQ(model.experiments[0].metadata.seriesType, 0);
    EXPECT_EQ(model.experiments.size(), 3u);
}

// Deleting a master renumbers the later masters; their scale and offset constants
// keep their values under the new names. The second layout has the deleted
// master's member placed before the scaled master, so "recorded index - 1" would
// name a member there.
TEST(ExperimentEdit, DeletingAMasterCarriesSeriesConstantsToTheNewOrdinal)
{
    // With false the third master is at index 2 and moves to 1. With true it is at index 3 and
    // also moves to 1, because the deleted master's member goes too; 3 - 1 = 2 is then the third
    // master's own member.
    for (const bool memberBeforeLaterMaster : {false, true}) {
        SCOPED_TRACE(memberBeforeLaterMaster ? "member before later master" : "three masters");
        kinetics::System model;
        model.species = {"A", "B"};
        addPlainExperiment(model);  // master 1
        if (memberBeforeLaterMaster) mox::addSeriesExperiment(model, 0, 0, 0);
        const int second = addPlainExperiment(model);
        const int third = addPlainExperiment(model);
        mox::addSeriesExperiment(model, third, 0, 0);
        // Ids are recorded because the deletion below shifts the indices; they are the only handle
        // that still finds both masters afterwards.
        const int thirdId = model.experiments[static_cast<std::size_t>(third)].id;
        const int secondId = model.experiments[static_cast<std::size_t>(second)].id;

        // These switches create the scale_ and offset_ constants, so they must run before the
        // setConstant calls that look them up by name.
        EXPECT_TRUE(mox::setSeriesScaling(model, third, true));
        EXPECT_TRUE(mox::setSeriesOffset(model, third, true));
        EXPECT_TRUE(mox::setSeriesScaling(model, second, true));
        // Each constant gets a different value, so a swap between a and b, or between scale and
        // offset, cannot pass unnoticed.
        setConstant(model, "scale_3a", 2.5);
        setConstant(model, "scale_3b", 0.8);
        setConstant(model, "offset_3a", 0.25);
        setConstant(model, "offset_3b", -0.5);
        // The second master's constant has the name the third one takes over.
        setConstant(model, "scale_2a", 7.0);

        mox::deleteExperimentWithRenaming(model, 0);

        const auto formerThird = kinetics::findExperimentIndex(model, thirdId);
        const auto formerSecond = kinetics::findExperimentIndex(model, secondId);
        // Stops the test before the two optional indices are dereferenced.
        ASSERT_TRUE(formerThird && formerSecond);
        EXPECT_EQ(nameOf(model, *formerSecond), "Experiment 1a");
        EXPECT_EQ(nameOf(model, *formerThird), "Experiment 2a");
        // 7.0 must leave scale_2a for scale_1a before 2.5 arrives from scale_3a. Carrying the
        // third master first would overwrite 7.0, and scale_1a would end up with 2.5.
        EXPECT_DOUBLE_EQ(constant(model, "scale_1a"), 7.0);
        EXPECT_DOUBLE_EQ(constant(model, "scale_2a"), 2.5);
        EXPECT_DOUBLE_EQ(constant(model, "scale_2b"), 0.8);
        EXPECT_DOUBLE_EQ(constant(model, "offset_2a"), 0.25);
        EXPECT_DOUBLE_EQ(constant(model, "offset_2b"), -0.5);
        for (const kinetics::Experiment* e : kinetics::getSeriesExperiments(model, *formerThird, true)) {
            ASSERT_EQ(e->observables.size(), 1u);
            // Exactly one occurrence shows that the old wrapper was replaced; wrapping the already
            // scaled expression again would give two.
            EXPECT_EQ(occurrences(e->observables[0], "scale_"), 1) << e->observables[0];
            EXPECT_EQ(occurrences(e->observables[0], "offset_"), 1) << e->observables[0];
            EXPECT_EQ(occurrences(e->observables[0], "_3"), 0) << e->observables[0];
        }
        // Only two masters remain, so a constant still carrying ordinal 3 would be a leftover of
        // the old names.
        for (const kinetics::ParameterInfo* p : mox::getObservableConstants(model))
            EXPECT_EQ(p->name.find("_3"), std::string::npos) << p->name;
    }
}

TEST(ExperimentEdit, DeletingALaterExperimentLeavesEarlierConstantsAlone)
{
    kinetics::System model;
    model.species = {"A", "B"};
    addPlainExperiment(model);
    mox::addSeriesExperiment(model, 0, 0, 0);
    mox::setSeriesScaling(model, 0, true);
    setConstant(model, "scale_1b", 3.0);
    // Lands at index 2, behind the master at 0 and its member at 1, so deleting it moves neither
    // of them.
    addPlainExperiment(model);
    mox::deleteExperimentWithRenaming(model, 2);
    EXPECT_EQ(model.experiments.size(), 2u);
    EXPECT_DOUBLE_EQ(constant(model, "scale_1b"), 3.0);
    // Scaling rewrites the observable's text: the original expression goes into brackets behind
    // the constant named after the experiment's ordinal and letter.
    EXPECT_EQ(model.experiments[1].observables[0], "scale_1b*(A)");

    mox::deleteExperimentWithRenaming(model, 5);  // out of range: nothing
    EXPECT_EQ(model.experiments.size(), 2u);
}

TEST(ExperimentEdit, CopiedSeriesTakesTheSourceValuesUnderItsOwnOrdinal)
{
    kinetics::System model;
    model.species = {"A", "B"};
    addPlainExperiment(model);
    mox::addSeriesExperiment(model, 0, 0, 0);
    mox::setSeriesScaling(model, 0, true);
    // Two different values, so the copies below show that a goes to a and b to b.
    setConstant(model, "scale_1a", 1.5);
    setConstant(model, "scale_1b", 0.5);

    // The copy is appended behind the source's two experiments, and the call returns the index of
    // the new master, here 2.
    const int copy = mox::copySeriesExperiments(model, 0);
    ASSERT_EQ(copy, 2);
    EXPECT_EQ(nameOf(model, 2), "Experiment 2a");
    EXPECT_EQ(nameOf(model, 3), "Experiment 2b");
    EXPECT_EQ(model.experiments[3].observables[0], "scale_2b*(A)");
    EXPECT_DOUBLE_EQ(constant(model, "scale_2a"), 1.5);
    EXPECT_DOUBLE_EQ(constant(model, "scale_2b"), 0.5);
    // The source keeps its own constant and value; the copy adds new ones beside it.
    EXPECT_DOUBLE_EQ(constant(model, "scale_1b"), 0.5);
    // An index out of range copies nothing and is answered with -1.
    EXPECT_EQ(mox::copySeriesExperiments(model, -1), -1);
}

TEST(ExperimentEdit, SeriesSwitchesReportWhetherTheFlagSwitched)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"});
    mox::createSeries(model, 0, 2, 0, 0, 0);
    EXPECT_TRUE(mox::setSeriesScaling(model, 0, true));
    // False means that the flag was already in the requested state, not that the call failed.
    EXPECT_FALSE(mox::setSeriesScaling(model, 0, true));
    EXPECT_TRUE(mox::setSeriesScaling(model, 0, false));
    EXPECT_FALSE(mox::setSeriesScaling(model, 0, false));
    EXPECT_TRUE(mox::setSeriesOffset(model, 0, true));
    EXPECT_FALSE(mox::setSeriesOffset(model, 0, true));
    // Scaling was switched off again above, so only the offset is left in the text and no scale_
    // constant wraps A.
    EXPECT_EQ(model.experiments[1].observables[0], "A + offset_1b");
    // Only indices 0 and 1 exist; an unknown experiment switches nothing and so reports false.
    EXPECT_FALSE(mox::setSeriesScaling(model, 9, true));
}

TEST(ExperimentEdit, DestroySeriesDropsMembersConstantsAndReferences)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"});
    // A reference to trace 4 with scale 2.0, set before the series exists so that the reset at the
    // end has something to clear.
    model.experiments[0].mixsteps[0].dataRefs = {{4, 0.0, 2.0, 0.0}};
    mox::createSeries(model, 0, 3, 0, 0, 0);
    mox::setSeriesScaling(model, 0, true);
    mox::setSeriesOffset(model, 0, true);
    mox::destroySeries(model, 0);
    ASSERT_EQ(model.experiments.size(), 1u);
    // Taken only after destroySeries, since removing experiments from the vector can invalidate
    // earlier references.
    const kinetics::Experiment& e = model.experiments[0];
    EXPECT_EQ(e.observables[0], "A");
    EXPECT_FALSE(e.metadata.fitSeriesWithScaling);
    // The slot itself stays and goes back to the default value, so positions still match the
    // observables.
    EXPECT_EQ(e.mixsteps[0].dataRefs[0], kinetics::MixstepDataRef{});
    EXPECT_TRUE(mox::getObservableConstants(model).empty());
    EXPECT_EQ(nameOf(model, 0), "Experiment 1a");
}

// Two observables, steps of 2 and 3 seconds.
kinetics::System twoStepModel()
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{2.0, 3.0}}, {"A", "B"});
    // Cleared so that a test sees whether the edit itself sets the mark.
    model.experiments[0].dataChanged = false;
    return model;
}

TEST(ExperimentEdit, SetDataRefTakesTheStepStartUnlessADomainIsChosen)
{
    kinetics::System model = twoStepModel();
    const double given = 0.7;
    // Step -1 addresses both steps. No domain is chosen yet, so the given 0.7 is ignored and each
    // step uses its own start.
    EXPECT_TRUE(mox::mixstepDataRefsSet(model, 0, -1, 1, 9, &given));
    const kinetics::Experiment& e = model.experiments[0];
    EXPECT_TRUE(e.dataChanged);
    for (std::size_t i = 0; i < 2; ++i) {
        // Both lists grow to one slot per observable even though only observable 1 is set.
        ASSERT_EQ(e.mixsteps[i].dataRefs.size(), 2u);
        ASSERT_EQ(e.mixsteps[i].dataSources.size(), 2u);
        // A step starts where the durations before it end: 0 for the first, 2.0 for the second.
        const double start = i == 0 ? 0.0 : 2.0;
        EXPECT_EQ(e.mixsteps[i].dataRefs[0], kinetics::MixstepDataRef{});
        EXPECT_EQ(e.mixsteps[i].dataRefs[1], (kinetics::MixstepDataRef{9, start, 1.0, 0.0}));
        EXPECT_EQ(e.mixsteps[i].dataSources[1], (kinetics::DataSourceRef{1, 9, -1, start, 1.0, 0.0}));
    }

    // With a chosen domain the origin passed in is used as it stands, so the reference below
    // begins at 0.7 and not at 2.0.
    model.experiments[0].mixstepDomain = 1;
    EXPECT_TRUE(mox::mixstepDataRefsSet(model, 0, 1, 0, 5, &given));
    EXPECT_EQ(model.experiments[0].mixsteps[1].dataRefs[0], (kinetics::MixstepDataRef{5, 0.7, 1.0, 0.0}));
    EXPECT_EQ(model.experiments[0].mixsteps[0].dataRefs[0], kinetics::MixstepDataRef{});
}

TEST(ExperimentEdit, AStepOfNoLengthTakesTheSpanOfItsData)
{
    // An expected value of 0.0 stands for "the step keeps the duration it had".
    struct Case {
        const char* what;
        double duration;
        double origin;
        double expected;
    } cases[] = {
        {"no length: up to the last time", 0.0, 0.0, 8.0},
        {"no length, data from 3 s on", 0.0, 3.0, 5.0},
        {"a negative length counts as none", -1.0, 0.0, 8.0},
        {"a length of its own stays", 2.5, 0.0, 2.5},
        {"data ending before the origin leave it", 0.0, 9.0, 0.0},
    };
    for (const Case& c : cases) {
        kinetics::TraceRepository repository;
        kinetics::Trace measured(1, 5);
        for (double t : {0.0, 2.0, 4.0, 6.0, 8.0}) measured.addColumn(t, {t});
        const int id = repository.add(std::move(measured));
        kinetics::System model = kinetics::simtest::makeModel("A = B", {{c.duration}}, {"B"});
        // The model holds a plain pointer. The repository is declared first in the loop body, so
        // it is destroyed after the model that points to it.
        model.repository = &repository;
        // Choosing a domain makes the call take the case's origin: from 3 the data up to 8 span 5
        // seconds, while from 9 there is no positive span.
        model.experiments[0].mixstepDomain = 0;
        ASSERT_TRUE(mox::mixstepDataRefsSet(model, 0, 0, 0, id, &c.origin)) << c.what;
        const double expected = c.expected == 0.0 ? c.duration : c.expected;
        EXPECT_EQ(model.experiments[0].mixsteps[0].duration, expected) << c.what;
    }
    // Without a repository nothing tells the span.
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{0.0}}, {"B"});
    // The reference is still written and reported as set; only the duration stays as it was.
    EXPECT_TRUE(mox::mixstepDataRefsSet(model, 0, 0, 0, 1, nullptr));
    EXPECT_EQ(model.experiments[0].mixsteps[0].duration, 0.0);
}

TEST(ExperimentEdit, SetDataRefOutsideTheObservablesWritesNothing)
{
    // With two observables, -1 and 2 are the nearest invalid indices on either side.
    for (const int observable : {-1, 2, 100}) {
        kinetics::System model = twoStepModel();
        EXPECT_FALSE(mox::mixstepDataRefsSet(model, 0, 0, observable, 3, nullptr)) << observable;
        // Still empty: the observable is checked before the slots are grown.
        EXPECT_TRUE(model.experiments[0].mixsteps[0].dataRefs.empty());
        EXPECT_FALSE(model.experiments[0].dataChanged);
    }
    kinetics::System model = twoStepModel();
    EXPECT_FALSE(mox::mixstepDataRefsSet(model, 1, 0, 0, 3, nullptr));
    // A step past the last selects nothing but still marks the data.
    EXPECT_FALSE(mox::mixstepDataRefsSet(model, 0, 5, 0, 3, nullptr));
    EXPECT_TRUE(model.experiments[0].dataChanged);
}

TEST(ExperimentEdit, ScaleAndShiftTouchOnlyReferencesWithTraces)
{
    kinetics::System model = twoStepModel();
    for (kinetics::Mixstep& step : model.experiments[0].mixsteps) {
        // Slot 0 has a trace, scale 1.5 and offset 0.1; slot 1 has trace id -1, which means no
        // data.
        step.dataRefs = {{3, 0.0, 1.5, 0.1}, {-1, 0.0, 1.0, 0.0}};
        step.dataSources = {{2, 3, -1, 0.0, 1.5, 0.1}, {1, 4, -1, 0.0, 1.0, 0.0}};
    }
    // The second step gets a kind 1 source in slot 0, so the two steps show the different
    // treatment of the kinds.
    model.experiments[0].mixsteps[1].dataSources[0] = {1, 3, -1, 0.0, 1.5, 0.1};

    // The last argument selects the observable, and -1 takes them all; both steps are covered
    // either way.
    mox::mixstepDataRefsScale(model, 0, 2.0, -1);
    const kinetics::Experiment& e = model.experiments[0];
    EXPECT_TRUE(e.dataChanged);
    for (const kinetics::Mixstep& step : e.mixsteps) {
        EXPECT_DOUBLE_EQ(step.dataRefs[0].scale, 3.0);
        EXPECT_DOUBLE_EQ(step.dataRefs[1].scale, 1.0);  // no trace
        // This source names trace 4, yet it stays at 1.0 because the reference in the same slot
        // has no trace.
        EXPECT_DOUBLE_EQ(step.dataSources[1].scale, 1.0);
    }
    // Kind 2 without its second id does not qualify; kind 1 does.
    EXPECT_DOUBLE_EQ(e.mixsteps[0].dataSources[0].scale, 1.5);
    EXPECT_DOUBLE_EQ(e.mixsteps[1].dataSources[0].scale, 3.0);

    mox::mixstepDataRefsTranslate(model, 0, 0.5, 0);
    // The earlier scaling left the offset alone: 0.1 + 0.5 gives 0.6, not 0.7.
    EXPECT_DOUBLE_EQ(e.mixsteps[1].dataRefs[0].offset, 0.6);
    EXPECT_DOUBLE_EQ(e.mixsteps[1].dataSources[0].offset, 0.6);
    // Resets the offset to 0 instead of taking back the last shift, so the initial 0.1 goes as
    // well; the unscale call likewise returns to 1.
    mox::mixstepDataRefsUntranslate(model, 0, -1);
    mox::mixstepDataRefsUnscale(model, 0, -1);
    EXPECT_EQ(e.mixsteps[1].dataRefs[0], (kinetics::MixstepDataRef{3, 0.0, 1.0, 0.0}));
    EXPECT_EQ(e.mixsteps[1].dataSources[0], (kinetics::DataSourceRef{1, 3, -1, 0.0, 1.0, 0.0}));

    // Already neutral: nothing changes, no mark.
    model.experiments[0].dataChanged = false;
    mox::mixstepDataRefsUnscale(model, 0, -1);
    mox::mixstepDataRefsUntranslate(model, 0, -1);
    EXPECT_FALSE(model.experiments[0].dataChanged);
}

}  // namespace
