/*
 * Checks which experiments a fit covers, given as zero-based positions in the model's list. The
 * choice depends on the configured domain, the observable flags, the exclusion mark and the link
 * between a series member and its master. Several tests start from the same four-experiment model
 * and change one or two marks, so each expected list can be traced from seriesModel. The last test
 * turns positions into ids and back and collects the constants used in observables.
 */
#include "fitting/config/fit_domain.h"

#include <gtest/gtest.h>

#include <vector>

#include "kinetics/fixtures/parameter_fixture.h"

namespace fitting {
namespace {

using kinetics::System;
using kinetics::testing::addExperiment;
using kinetics::testing::makeModel;

void flag(kinetics::Experiment& e, std::vector<bool> fitted)
{
    for (std::size_t i = 0; i < fitted.size(); ++i) e.metadata.fitObservables[static_cast<int>(i)] = fitted[i];
}

// A (standalone, flagged), B (equilibrium master, flagged), C and D members of B.
System seriesModel()
{
    System m = makeModel({"A", "B"}, {{{0}, {1}}});
    // Ids run from 1 here, so B gets id 2, which is the master id passed for C and D below.
    m.nextExperimentId = 1;
    flag(addExperiment(m, 1), {false, true});
    kinetics::Experiment& b = addExperiment(m, 1);
    b.metadata.isEquilibrium = true;
    flag(b, {true});
    flag(addExperiment(m, 1, 2), {true});
    flag(addExperiment(m, 1, 2), {false});
    return m;
}

TEST(FitDomain, EmptyModelGivesEmptyDomains) {
    const System m;
    FitConfig c;
    EXPECT_TRUE(FitDomain::of(m, c).empty());
    c.fitDomain = FitConfig::CurrentExperiment;
    EXPECT_TRUE(FitDomain::of(m, c).empty());
    EXPECT_TRUE(FitDomain::wholeSystem(m).empty());
    EXPECT_TRUE(FitDomain::fromExperimentIds(m, {1, 2}).empty());
    EXPECT_TRUE(FitDomain::of(m, c).observableConstants(m).empty());
}

TEST(FitDomain, GlobalBringsEquilibriumSeriesThroughItsMaster) {
    System m = seriesModel();
    const FitConfig c;
    // D has its own flag off and still comes in at position 3, because its equilibrium master B is
    // flagged.
    EXPECT_EQ(FitDomain::of(m, c).indices, (std::vector<std::int32_t>{0, 1, 2, 3}));

    // Members follow their master even when it stands after them in the list.
    flag(m.experiments[1], {false});
    // C is flagged itself but drops out: under an equilibrium master a member's own flag does not
    // count.
    EXPECT_EQ(FitDomain::of(m, c).indices, (std::vector<std::int32_t>{0}));

    // A plain series: each member on its own flags.
    System p = seriesModel();
    p.experiments[1].metadata.isEquilibrium = false;
    EXPECT_EQ(FitDomain::of(p, c).indices, (std::vector<std::int32_t>{0, 1, 2}));
}

TEST(FitDomain, ExclusionFromGlobalFits) {
    System m = seriesModel();
    FitConfig c;
    m.experiments[0].metadata.excludeFromGlobalFits = true;
    EXPECT_EQ(FitDomain::of(m, c).indices, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_FALSE(FitDomain::isCandidate(m, c, 0));
    m.experiments[0].metadata.excludeFromGlobalFits = false;
    EXPECT_TRUE(FitDomain::isCandidate(m, c, 0));
    // The mark is optional, and an unset one means the same as false.
    m.experiments[0].metadata.excludeFromGlobalFits.reset();
    EXPECT_TRUE(FitDomain::isCandidate(m, c, 0));
    EXPECT_FALSE(FitDomain::isCandidate(m, c, -1));
    EXPECT_FALSE(FitDomain::isCandidate(m, c, 4));
    // Excluded members still come in with their master.
    m.experiments[3].metadata.excludeFromGlobalFits = true;
    EXPECT_EQ(FitDomain::of(m, c).indices, (std::vector<std::int32_t>{0, 1, 2, 3}));
}

TEST(FitDomain, CurrentExperimentIsTheSelectedSeriesMasterFirst) {
    System m = seriesModel();
    m.experiments[1].metadata.excludeFromGlobalFits = true;
    FitConfig c;
    c.fitDomain = FitConfig::CurrentExperiment;
    // The selection is a member, not the master, yet the whole series is returned with B first.
    // Neither B's exclusion from global fits nor D's cleared flag matters in this mode.
    c.selectedExperiment = 3;
    EXPECT_EQ(FitDomain::of(m, c).indices, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(FitDomain::isCandidate(m, c, 1));
    EXPECT_FALSE(FitDomain::isCandidate(m, c, 0));
    // Any value other than 1 is global.
    c.fitDomain = static_cast<FitConfig::FitDomain>(7);
    // Under the global rules B's exclusion counts again and takes C and D with it, which leaves A.
    EXPECT_EQ(FitDomain::of(m, c).indices, (std::vector<std::int32_t>{0}));
}

TEST(FitDomain, IdsContainsAndObservableConstants) {
    System m = makeModel({"A"}, {});
    for (int i = 0; i < 3; ++i) addExperiment(m, 1);
    m.experiments[2].id = 7;
    m.experiments[0].observables = {"c1*A + shared"};
    m.experiments[1].observables = {"c2*A"};
    m.experiments[2].observables = {"shared + c3*A"};
    // The result follows the requested ids: the unknown 99 is skipped and the repeated 7 gives
    // position 2 twice.
    EXPECT_EQ(FitDomain::fromExperimentIds(m, {7, 99, 7}).indices, (std::vector<std::int32_t>{2, 2}));

    // Positions 3 and -1 name no experiment. contains() just looks in the list and so finds -1,
    // while ids() skips both and keeps the order given.
    const FitDomain d({2, 3, -1, 0});
    EXPECT_FALSE(d.contains(1));
    EXPECT_FALSE(FitDomain({0}).contains(-1));
    EXPECT_TRUE(d.contains(-1));
    EXPECT_EQ(d.ids(m), (std::vector<int>{7, 0}));
    // Constants come in model order, not domain order: experiment 0 gives c1 and shared, then
    // experiment 2 adds c3. A repeated name is kept once, the species A is left out, and c2
    // belongs to an experiment outside the domain.
    EXPECT_EQ(d.observableConstants(m), (std::vector<std::string>{"c1", "shared", "c3"}));
    EXPECT_EQ(FitDomain::wholeSystem(m).indices, (std::vector<std::int32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace fitting
