/*
 * Checks how experiments are grouped into series through their id and masterId links, and how one
 * parameter is looked up by kind, experiment, mixstep and index. Tests that need a series start
 * from a fresh seriesModel(), so a flag set in one cannot affect another. Returned pointers are
 * compared with addresses inside model.experiments, which pins that they refer to the model's own
 * elements and not to copies.
 */
#include "kinetics/series.h"

#include <gtest/gtest.h>

#include <vector>

#include "kinetics/parameter_building.h"
#include "kinetics/parameter_snapshot.h"
#include "parameter_fixture.h"

namespace kinetics {
namespace {

using testing::addExperiment;
using testing::makeModel;

// Six experiments; the master has id 7 and sits at index 3, its members at 1
// and 5; the others stand alone.
System seriesModel() {
    System model = makeModel({"A", "B"}, {{{0}, {1}}});
    for (int i = 0; i < 6; ++i) addExperiment(model, 1);
    // The id 7 lies outside the index range 0 to 5, so code that mixed up ids and indices would
    // fail.
    model.experiments[3].id = 7;
    model.experiments[1].masterId = 7;
    model.experiments[5].masterId = 7;
    return model;
}

// Asking through 1, 3 or 5 gives the same answer: the master leads although member 1 comes before
// it in the model, and the members follow in model order.
TEST(Series, ListIsCollectedInModelOrderWithTheMasterFirst) {
    System model = seriesModel();
    for (int i : {1, 3, 5}) {
        EXPECT_EQ(getSeriesExperimentIndices(model, i, true), (std::vector<int>{3, 1, 5})) << i;
        EXPECT_EQ(countSeriesExperiments(model, i, false), 3);
    }
    const auto list = getSeriesExperiments(model, 5, true);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], &model.experiments[3]);
    EXPECT_EQ(list[2], &model.experiments[5]);

    EXPECT_EQ(getSeriesExperimentIndices(model, 0, true), (std::vector<int>{0}));
    // Valid indices are 0 to 5, so 6 is the first past the end; like -1 it yields an empty list.
    EXPECT_TRUE(getSeriesExperiments(std::as_const(model), 6, true).empty());
    EXPECT_TRUE(getSeriesExperimentIndices(model, -1, true).empty());
}

// The last argument asks for the whole series. With false, a flagged master replaces it, so
// experiment 1 yields just {3}; with true, all three are still counted.
TEST(Series, EquilibriumAndPulseChaseMastersStandForTheirSeries) {
    for (bool pulseChase : {false, true}) {
        System model = seriesModel();
        (pulseChase ? model.experiments[3].metadata.isPulseChase : model.experiments[3].metadata.isEquilibrium) = true;
        EXPECT_EQ(getSeriesExperimentIndices(model, 1, false), (std::vector<int>{3}));
        EXPECT_EQ(countSeriesExperiments(model, 5, true), 3);
    }
    // A stand-alone equilibrium experiment is a list of one either way.
    System model = seriesModel();
    model.experiments[0].metadata.isEquilibrium = true;
    EXPECT_EQ(countSeriesExperiments(model, 0, false), 1);
}

TEST(Series, Masters) {
    System model = seriesModel();
    model.experiments[2].metadata.expPlot = false;

    // Indices 1 and 5 drop out because they have a master, while stand-alone experiments stay.
    // Passing true also drops index 2, whose expPlot is false.
    EXPECT_EQ(getMasterExperimentIndices(model, false), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(getMasterExperimentIndices(model, true), (std::vector<int>{0, 3, 4}));
    const auto masters = getMasterExperiments(model);
    ASSERT_EQ(masters.size(), 4u);
    EXPECT_EQ(masters[2], &model.experiments[3]);

    EXPECT_TRUE(isMasterExperiment(model, 3));
    // This test is stricter than the list above: experiment 0 is listed there but is no master
    // here.
    EXPECT_FALSE(isMasterExperiment(model, 0));
    EXPECT_FALSE(isMasterExperiment(model, 1));
    EXPECT_TRUE(isSlaveExperiment(model, 5));
    EXPECT_FALSE(isSlaveExperiment(model, 3));
    EXPECT_FALSE(isSlaveExperiment(model, 9));

    EXPECT_EQ(getMasterExperiment(model, 5), &model.experiments[3]);
    EXPECT_EQ(getMasterExperiment(model, 3), nullptr);
    EXPECT_EQ(getMasterExperiment(model, -1), nullptr);
}

TEST(Series, FindExperiment) {
    System model = seriesModel();
    EXPECT_EQ(findExperimentIndex(model, 7), 3);
    // 3 is a valid index here, but no experiment has it as its id.
    EXPECT_EQ(findExperimentIndex(model, 3), std::nullopt);
}

TEST(Series, FindExperimentParameter) {
    System model = makeModel({"A", "B"}, {{{0}, {1}}});
    model.metadata.rateDependType = 1;
    addExperiment(model, 2);
    model.experiments[0].observables = {"c*B"};
    rebuildParameters(model, ParameterSnapshot{});
    // An observable constant placed in the experiment, as stored lists may hold it.
    ParameterInfo constant;
    constant.kind = ParameterKind::ObservableConstant;
    constant.constantIndex = 3;
    constant.mixstep = 1;
    constant.name = "q";
    model.experiments[0].parameters.push_back(constant);

    // Rate-type kinds are model-wide: the experiment and mixstep are ignored.
    const ParameterInfo* ea = findExperimentParameter(model, ParameterKind::ActivationEnergy, 99, 5, 1);
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(ea->name, "k-1_To");
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::RateConstant, -1, 0, 1)->name, "k-1");
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::RateConstant, -1, 0, 2), nullptr);

    const ParameterInfo* b =
        findExperimentParameter(std::as_const(model), ParameterKind::InitialConcentration, 0, 1, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mixstep, 1);
    EXPECT_EQ(b->reagent, 1);
    // Temperature ignores the last argument, so -7 does no harm; experiment and mixstep decide.
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::Temperature, 0, 1, -7)->name, "temperature_e0_m1");
    // The constant sits at mixstep 1 but is found when asking for 0, so constantIndex 3 decides
    // and the mixstep does not.
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::ObservableConstant, 0, 0, 3)->name, "q");
    // The model's own observable constant is not searched.
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::ObservableConstant, 0, 0, 0), nullptr);
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::Temperature, 1, 0, 0), nullptr);
}

}  // namespace
}  // namespace kinetics
