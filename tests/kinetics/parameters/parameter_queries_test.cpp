/*
 * Checks how parameter records are found, ordered and packed into the flat value vector. Small
 * models come from makeModel and addExperiment, and where built records are needed,
 * rebuildParameters creates them before the queries run. Rates, observable constants and
 * coefficients sit in the model's own list, while built concentrations and voltages sit in each
 * experiment, so a result depends on which list a query searches. Later cases change groups, links
 * or marks in place and check what the update functions write back.
 */
#include "kinetics/parameters/parameter_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "kinetics/fixtures/parameter_fixture.h"

namespace kinetics {
namespace {

using testing::addExperiment;
using testing::makeModel;

// A + B = D with voltage dependence, one observable constant and one experiment
// of two mixing steps.
System voltageModel() {
    System model = makeModel({"A", "B", "D"}, {{{0, 1}, {2}}});
    // The dependence type, the experiment and its observables must be set before
    // rebuildParameters, which derives the records from them. In eps*D, D is a species, so eps
    // alone becomes a constant. The empty snapshot leaves the new records at their defaults.
    model.metadata.rateDependType = 0;
    addExperiment(model, 2);
    model.experiments[0].observables = {"eps*D"};
    rebuildParameters(model, ParameterSnapshot{});
    return model;
}

TEST(ParameterQueries, ModelListLookups) {
    System model = voltageModel();
    const System& cmodel = model;

    // One reversible reaction gives two rates, and each rate brings an amplitude and an exponent,
    // hence 2 and 4. Coefficients follow the order of the rates: k+1_Vo, z+1, k-1_Vo, z-1, which
    // puts the reverse amplitude at index 2.
    EXPECT_EQ(countParametersByKind(model, ParameterKind::RateConstant), 2);
    EXPECT_EQ(countParametersByKind(model, ParameterKind::VoltageCoefficient), 4);
    EXPECT_EQ(countParametersByKind(model, ParameterKind::Voltage), 0);  // in the experiment
    const auto coefficients = getParametersByKind(cmodel, ParameterKind::VoltageCoefficient);
    ASSERT_EQ(coefficients.size(), 4u);
    EXPECT_EQ(coefficients[2]->name, "k-1_Vo");

    // The index counts one-way reactions, so 1 is the reverse step of the first equation. A type
    // the model was not built with gives two null pointers.
    const auto [amplitude, exponent] = getRateCoefficients(model, 1, CoefficientType::Voltage);
    ASSERT_TRUE(amplitude && exponent);
    EXPECT_EQ(amplitude->name, "k-1_Vo");
    EXPECT_EQ(exponent->name, "z-1");
    EXPECT_EQ(getRateCoefficients(cmodel, 1, CoefficientType::Temperature),
              (std::pair<const ParameterInfo*, const ParameterInfo*>{nullptr, nullptr}));
    EXPECT_TRUE(isAmplitudeCoefficient(model, *amplitude));
    EXPECT_FALSE(isAmplitudeCoefficient(model, *exponent));
    // A copy at another address gets the same answer, so the check rests on the record's contents
    // and not on its place in the list.
    EXPECT_TRUE(isAmplitudeCoefficient(model, ParameterInfo(*amplitude)));
    EXPECT_FALSE(isAmplitudeCoefficient(model, *findRateParameter(model, 1)));

    EXPECT_EQ(findRateParameter(cmodel, 1)->name, "k-1");
    EXPECT_EQ(findRateParameter(model, 2), nullptr);

    // The model's list comes first, then the experiments in order.
    EXPECT_EQ(findParameterByName(model, "eps"), &model.parameters[2]);
    // D has a record in both mixing steps; the search by name stops at the first one, in step 0.
    EXPECT_EQ(findParameterByName(cmodel, "D")->mixstep, 0);
    EXPECT_EQ(findParameterByName(model, "voltage_e0_m1")->value, 100.0);
    EXPECT_EQ(findParameterByName(model, "nothing"), nullptr);

    // Experiment and step choose between records of the same name. An experiment of -1 means the
    // model's own list, where k+1 is found and D is not. Experiment 1 does not exist in this model
    // and gives null.
    EXPECT_EQ(findParameterByNameAndExperiment(model, "D", 0, 1)->mixstep, 1);
    EXPECT_EQ(findParameterByNameAndExperiment(model, "D", -1, 0), nullptr);
    EXPECT_EQ(findParameterByNameAndExperiment(cmodel, "k+1", -1, 0)->reaction, 0);
    EXPECT_EQ(findParameterByNameAndExperiment(model, "D", 1, 0), nullptr);
}

TEST(ParameterQueries, InitialConditionQueriesSearchTheModelList) {
    System model = makeModel({"A", "B", "D"}, {});
    auto add = [&](ParameterKind kind, int experiment, int mixstep, int reagent) {
        ParameterInfo p;
        p.kind = kind;
        p.experiment = experiment;
        p.mixstep = mixstep;
        p.reagent = reagent;
        model.parameters.push_back(p);
    };
    // The records are pushed out of order on purpose, so that a query returning plain list order
    // would fail.
    add(ParameterKind::InitialConcentration, 0, 1, 2);
    add(ParameterKind::InitialConcentration, 0, 0, 1);
    add(ParameterKind::InitialConcentration, 0, 1, 0);
    add(ParameterKind::InitialConcentration, 1, 0, 0);
    add(ParameterKind::Temperature, 0, 1, -1);
    add(ParameterKind::VoltageCoefficient, 0, 1, -1);

    // Results are sorted by reagent: step 1 has reagent 2 at index 0 and reagent 0 at index 2, so
    // index 2 comes first. The temperature and coefficient records of the same step are left out.
    const auto step1 = getInitialConditions(model, 0, 1);
    ASSERT_EQ(step1.size(), 2u);
    EXPECT_EQ(step1[0], &model.parameters[2]);
    EXPECT_EQ(step1[1], &model.parameters[0]);
    EXPECT_EQ(countInitialConditions(model, 0, 1), 2);

    // Over a whole experiment the step sorts before the reagent: the pairs (0,1), (1,0) and (1,2)
    // are list entries 1, 2 and 0. Entry 3 belongs to experiment 1 and is skipped.
    const auto all = getAllInitialConditions(std::as_const(model), 0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], &model.parameters[1]);
    EXPECT_EQ(all[1], &model.parameters[2]);
    EXPECT_EQ(all[2], &model.parameters[0]);

    EXPECT_EQ(getExperimentParameter(model, ParameterKind::Temperature, 0, 1), &model.parameters[4]);
    // Entry 5 matches in kind, experiment and step, yet the result is null, because a coefficient
    // does not count as an experiment parameter.
    EXPECT_EQ(getExperimentParameter(model, ParameterKind::VoltageCoefficient, 0, 1), nullptr);
}

TEST(ParameterQueries, PVectorSlotsMatchVmIndex) {
    System model = makeModel({"A", "B", "D"}, {{{0, 1}, {2}}, {{2}, {0}}});
    addExperiment(model, 2);
    addExperiment(model, 1);
    model.experiments[0].observables = {"c1*D + c2"};
    model.metadata.rateDependType = 0;
    rebuildParameters(model, ParameterSnapshot{});
    // Running values differ from record to record, so a swapped slot shows up; with defaults,
    // equal values could hide it.
    double v = 1.0;
    for (ParameterInfo& p : model.parameters) p.value = v++;
    for (Experiment& e : model.experiments) {
        for (ParameterInfo& p : e.parameters) p.value = v++;
    }

    // Four rates and two observable constants come first, so the environment starts at index 6.
    // Five environment slots and three species follow, for a size of 4 + 2 + 5 + 3 = 14.
    const std::size_t env = 4 + 2;
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        const std::vector<double> pv = buildPVector(model, e);
        ASSERT_EQ(pv.size(), 4u + 2u + 5u + 3u);
        std::size_t checked = 0;
        for (const ParameterInfo& p : model.parameters) {
            // A negative vmIndex marks a record that has no slot to compare.
            if (p.vmIndex < 0) continue;
            EXPECT_EQ(pv[static_cast<std::size_t>(p.vmIndex)], p.value) << p.name;
            ++checked;
        }
        for (const ParameterInfo& p : model.experiments[static_cast<std::size_t>(e)].parameters) {
            // The vector takes its concentrations from mixing step 0, so later steps must not be
            // compared with it.
            if (p.vmIndex < 0 || p.mixstep != 0) continue;
            EXPECT_EQ(pv[static_cast<std::size_t>(p.vmIndex)], p.value) << p.name;
            ++checked;
        }
        // Without this count the loops could pass by skipping records. Four rates, two constants
        // and three concentrations must have been compared; the voltage is checked by name below.
        EXPECT_EQ(checked, 4u + 2u + 3u);
        EXPECT_EQ(pv[env],
                  findParameterByNameAndExperiment(model, "voltage_e" + std::to_string(e) + "_m0", e, 0)->value);
        EXPECT_EQ(pv[env + 1], 1.0);  // TEMP
        EXPECT_EQ(pv[env + 2], 1.0);  // PRES
        EXPECT_EQ(pv[env + 3], 1.0);  // SCONC
        EXPECT_EQ(pv[env + 4], 1.0);  // CONC: no series reagent
    }
}

TEST(ParameterQueries, PVectorEnvironmentDefaultsAndSeriesReagent) {
    System model = makeModel({"A", "B", "D"}, {{{0, 1}, {2}}});
    addExperiment(model, 2);
    rebuildParameters(model, ParameterSnapshot{});
    // Each step contributes three records in species order here, so D is at 2 in step 0 and at 2 +
    // 3 = 5 in step 1.
    model.experiments[0].parameters[2].value = 0.25;  // D in mixing step 0
    model.experiments[0].parameters[5].value = 9.0;   // D in mixing step 1

    std::vector<double> pv = buildPVector(model, 0);
    // Rates 10 and 1 come first, then voltage 0 and four environment values of 1, then A, B and D.
    // The 9.0 set for step 1 does not appear.
    EXPECT_EQ(pv, (std::vector<double>{10.0, 1.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.25}));

    // The series reagent is a species index. Its step 0 concentration goes to the last environment
    // slot, 2 + 4 = 6. Valid indices here are 0 to 2, so 3 falls back to 1.
    model.experiments[0].seriesReagent = 2;
    pv = buildPVector(model, 0);
    EXPECT_EQ(pv[6], 0.25);

    model.experiments[0].seriesReagent = 3;  // not a species
    EXPECT_EQ(buildPVector(model, 0)[6], 1.0);

    // No experiment: the model-wide values and the environment defaults.
    EXPECT_EQ(buildPVector(model, 1), (std::vector<double>{10.0, 1.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0}));
}

TEST(ParameterQueries, GroupRatioScalesTheOtherMembers) {
    System model = makeModel({"A", "B", "C"}, {{{0}, {1}}, {{1}, {2}}});
    rebuildParameters(model, ParameterSnapshot{});
    // Both forward rates start at 10 and form group 3; both reverse rates start at 1 and share
    // group 1.
    model.parameters[0].group = 3;
    model.parameters[2].group = 3;
    model.parameters[1].group = 1;
    model.parameters[3].group = 1;

    // The old value is passed in and not read from the record. The ratio is 40 / 10 = 4, so the
    // other member goes from 10 to 40, and the ungrouped-with-it reverse rate stays at 1.
    updateParameterWithGroupRatio(model, model.parameters[0], 40.0, 10.0);
    EXPECT_EQ(model.parameters[0].value, 40.0);
    EXPECT_EQ(model.parameters[2].value, 40.0);
    EXPECT_EQ(model.parameters[1].value, 1.0);

    // Group 1 (held fixed) is no link group; an old value of 0 gives no ratio.
    updateParameterWithGroupRatio(model, model.parameters[1], 5.0, 1.0);
    // As a link group, this pair would have been scaled by 5 / 1, taking the record from 1 to 5.
    EXPECT_EQ(model.parameters[3].value, 1.0);
    updateParameterWithGroupRatio(model, model.parameters[0], 2.0, 0.0);
    EXPECT_EQ(model.parameters[2].value, 40.0);
}

TEST(ParameterQueries, SyncUnlabeledReactionGroups) {
    // A^ = B and its unlabelled twin A = B, whose reactions name the labelled ones.
    System model = makeModel({"A^", "B", "A"}, {{{0}, {1}}, {{2}, {1}}});
    // Each equation becomes a forward and a reverse reaction, so 2 and 3 belong to the twin and
    // point to 0 and 1.
    model.reactions[2].linkedReaction = 0;
    model.reactions[3].linkedReaction = 1;
    rebuildParameters(model, ParameterSnapshot{});
    model.parameters[0].value = 4.0;
    model.parameters[1].value = 0.5;

    // True means something changed. Each twin takes the value of its linked rate, and a pair
    // without a group gets the next number, counting from 100, on both members. A repeated call
    // finds nothing to change and returns false.
    EXPECT_TRUE(syncUnlabeledReactionGroups(model));
    EXPECT_EQ(model.parameters[2].value, 4.0);
    EXPECT_EQ(model.parameters[3].value, 0.5);
    EXPECT_EQ(model.parameters[0].group, 100);
    EXPECT_EQ(model.parameters[2].group, 100);
    EXPECT_EQ(model.parameters[1].group, 101);
    EXPECT_EQ(model.parameters[3].group, 101);
    EXPECT_FALSE(syncUnlabeledReactionGroups(model));

    // A user group on the linked rate is copied and never renumbered.
    model.parameters[1].group = 5;
    EXPECT_TRUE(syncUnlabeledReactionGroups(model));
    EXPECT_EQ(model.parameters[1].group, 5);
    EXPECT_EQ(model.parameters[3].group, 5);
    EXPECT_FALSE(syncUnlabeledReactionGroups(model));

    // Automatic numbers start where asked.
    EXPECT_TRUE(syncUnlabeledReactionGroups(model, 200));
    // The automatic 100 from the first call is replaced by 200, while the user's 5 is kept.
    EXPECT_EQ(model.parameters[0].group, 200);
    EXPECT_EQ(model.parameters[3].group, 5);

    System empty;
    EXPECT_FALSE(syncUnlabeledReactionGroups(empty));
}

TEST(ParameterQueries, ModelLookupsOnExperiments) {
    System model = makeModel({"A", "B"}, {});
    addExperiment(model, 2);
    addExperiment(model, 1);
    // The first number of each entry is the id counted below: 7 occurs in both steps of experiment
    // 0, and 8 once in each experiment.
    model.experiments[0].mixsteps[0].dataRefs = {{7, 0, 1, 0}, {8, 0, 1, 0}};
    model.experiments[0].mixsteps[1].dataRefs = {{7, 0, 1, 0}};
    model.experiments[1].mixsteps[0].dataRefs = {{8, 0, 1, 0}};
    model.experiments[0].metadata.observableSpectraIds = {{0, 3}, {1, 3}};
    model.experiments[1].metadata.observableSpectraIds = {{0, 3}, {1, 4}};

    EXPECT_EQ(model.getExperimentById(1), &model.experiments[1]);
    EXPECT_EQ(std::as_const(model).getExperimentById(9), nullptr);

    EXPECT_EQ(std::as_const(model).measuredRefsId(7), 2);
    EXPECT_EQ(model.measuredRefsId(8, false), 2);
    EXPECT_FALSE(model.experiments[0].dataChanged);
    // Passing true also marks the experiments that use the id as changed; the count is the same
    // either way. Experiment 1 has no entry for 7 and stays unmarked.
    EXPECT_EQ(model.measuredRefsId(7, true), 2);
    EXPECT_TRUE(model.experiments[0].dataChanged);
    EXPECT_FALSE(model.experiments[1].dataChanged);

    // Entries are counted, not experiments: id 3 occurs twice in the first and once in the second,
    // which makes 3.
    EXPECT_EQ(model.spectraRefsId(3), 3);
    EXPECT_EQ(model.spectraRefsId(5), 0);
}

TEST(ParameterQueries, SystemFixedReagents) {
    System model = makeModel({"A", "B"}, {});
    addExperiment(model, 2);
    addExperiment(model, 1, /*masterId=*/0);  // members do not count
    auto& marks = model.experiments[0].metadata.fixedReagents;
    marks = {{"0:A", true}, {"1:A", true}, {"0:B", true}};

    // A reagent must be marked in each mixing step: A has marks for steps 0 and 1, B for step 0
    // alone. The unmarked series member does not undo A.
    EXPECT_TRUE(model.computeSystemFixedReagents());
    EXPECT_EQ(model.systemFixedReagents, (std::vector<bool>{true, false}));

    // A second stand-alone experiment without marks clears everything.
    addExperiment(model, 1);
    // The result tells whether some species is fixed; the list keeps one flag per species even
    // when none is.
    EXPECT_FALSE(model.computeSystemFixedReagents());
    EXPECT_EQ(model.systemFixedReagents, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace kinetics
