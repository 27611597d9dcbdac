/*
 * Checks the flat value vectors, one per experiment, that a FitParameterVector derives from a
 * kinetics::System, and the ways to nudge one fitted value inside them. The tests compare
 * independent routes to the same numbers: vectors built from the fit against those of a system the
 * fit was written to, and a snapshot's perturbed copy against a full rebuild. Two models feed
 * them, one from the parameter builder and the hand-numbered referenceModel(), whose known slots
 * let expectations name exact indices. initializePVectors() has to run before perturb(), restore()
 * or a direct read of pVectors or pMappings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fitting/parameters/fit_parameter_vector.h"
#include "fitting/parameters/reference_model.h"
#include "kinetics/fixtures/parameter_fixture.h"
#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_queries.h"

namespace fitting {
namespace {

using C = ConstraintType;
using K = kinetics::ParameterKind;

// A model built by the parameter builder: voltage dependence, two mixing steps,
// a concentration series (master and member) and linked rate constants.
kinetics::System builtModel()
{
    kinetics::System m = kinetics::testing::makeModel({"A", "B", "C"}, {{{0}, {1}}, {{1}, {2}}});
    m.metadata.rateDependType = 0;
    kinetics::Experiment& e0 = kinetics::testing::addExperiment(m, 2);
    e0.observables = {"c1*A + c2*B", "kq*C"};
    kinetics::Experiment& e1 = kinetics::testing::addExperiment(m, 1);
    e1.observables = {"c1*B + CONC*c2"};
    e1.seriesReagent = 0;
    e1.seriesMixstep = 0;
    // Each experiment is filled in completely before the next is added, because growing the
    // container could invalidate the reference; only the id is carried over to tie the member to
    // its master.
    const int masterId = e1.id;
    kinetics::Experiment& e2 = kinetics::testing::addExperiment(m, 1, masterId);
    e2.observables = {"c1*B + CONC*c2"};
    e2.seriesReagent = 0;
    e2.seriesMixstep = 0;
    // The rebuild has to follow the observables, whose constants become parameters. Values, fit
    // flags and link groups are set afterwards because the entries they belong to exist only from
    // here on.
    kinetics::rebuildParameters(m, kinetics::ParameterSnapshot{});

    // Values run 0.75, 1.0, 1.25 and so on across model and experiments. They are all different,
    // so a swapped slot shows, and quarters are exact in binary, which suits the exact comparisons
    // in the tests.
    double value = 0.5;
    for (auto& p : m.parameters) p.value = (value += 0.25);
    for (auto& e : m.experiments) {
        for (auto& p : e.parameters) {
            p.value = (value += 0.25);
            // The series reagent's concentration also feeds the CONC slot; it stays fixed here.
            p.fit = p.kind == K::InitialConcentration && !(p.reagent == 0 && e.seriesReagent == 0);
        }
    }
    // The second and fourth values are 1.0 and 1.5, so the linked k-2 follows k-1 with ratio 1.5.
    m.parameters[1].group = 4;  // k-1 and k-2 linked
    m.parameters[3].group = 4;
    return m;
}

TEST(PVectors, BuiltFromTheFitEqualTheModelsAfterApplyToSystem) {
    const kinetics::System m = builtModel();
    FitConfig config;
    config.useBoxConstraints = true;
    FitParameterVector v(m, FitDomain::wholeSystem(m), config);
    ASSERT_GT(v.fittingArray.size(), 6u);
    ASSERT_TRUE(v.paramByName("k-2")->constraint == C::Ratio);
    // Each slot gets its own factor (1.1, 1.2, 1.3 and so on), so a value written back to the
    // wrong parameter cannot go unnoticed.
    for (std::size_t j = 0; j < v.fittingArray.size(); ++j) v.fittingArray[j] *= 1.0 + 0.1 * static_cast<double>(j + 1);
    // The order matters: the array first updates the fitted parameters, then the followers are
    // recomputed from their new masters. Swapped, k-2 would still reflect the old k-1.
    v.updateFromFittingArray();
    v.computeRatioParamValues();

    // The fit is written to a clone so that m keeps its old values. buildPVector(m, e) on the fit
    // must therefore take the new numbers from v and only the layout and unfitted values from m.
    kinetics::System written = m.clone();
    v.applyToSystem(written);
    for (int e = 0; e < static_cast<int>(m.experiments.size()); ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(v.buildPVector(m, e), kinetics::buildPVector(written, e));
    }
    std::vector<double> globals;
    for (const auto& p : written.parameters) globals.push_back(p.value);
    EXPECT_EQ(v.buildGlobalParameterValues(m), globals);

    v.initializePVectors(m);
    ASSERT_EQ(v.pVectors.size(), 3u);
    EXPECT_EQ(v.pVectors[2], kinetics::buildPVector(written, 2));
    EXPECT_EQ(v.pMappings.size(), v.fittingArray.size());
    // getP() points at the first element of an experiment's vector and gives null for an index
    // outside 0 to 2.
    EXPECT_EQ(*v.getP(1), v.pVectors[1][0]);
    EXPECT_EQ(v.getP(3), nullptr);
    EXPECT_EQ(v.getP(-1), nullptr);
}

// Covers the tail of the vector for an experiment with few parameters of its own. Experiment 1
// lies outside the domain, yet its vector can still be built.
TEST(PVectors, ConditionDefaultsAndSpeciesSlots) {
    kinetics::System m = fixtures::referenceModel();
    // Neither added entry may reach the vector: Z has reagent 7, so its vmIndex is 17 + 7 = 24 in
    // a vector of 20, and the extra B belongs to mixing step 1. Had either been written, a 9 would
    // show up.
    m.experiments[1].parameters.push_back(fixtures::concentration("Z", 1, 7, 9.0));
    m.experiments[1].parameters.push_back(fixtures::concentration("B", 1, 1, 9.0, 0, true, 1));
    FitParameterVector v(m, FitDomain({0, 2}), FitConfig{});
    // 4 rates, 8 constants, 5 conditions, 3 species.
    const std::vector<double> p1 = v.buildPVector(m, 1);
    ASSERT_EQ(p1.size(), 20u);
    // From slot 12 come five conditions, then A, B and C. With no condition given, the first is 0
    // and the other four are 1; B and C have no step-0 entry here and read 0.
    EXPECT_EQ(std::vector<double>(p1.begin() + 12, p1.end()), (std::vector<double>{0, 1, 1, 1, 1, 1, 0, 0}));
    const std::vector<double> p0 = v.buildPVector(m, 0);
    // V0 = -50 replaces the first condition, and the species slots hold experiment 0's own 2, 1
    // and 0.5.
    EXPECT_EQ(std::vector<double>(p0.begin() + 12, p0.end()), (std::vector<double>{-50, 1, 1, 1, 1, 2, 1, 0.5}));
    EXPECT_EQ(std::vector<double>(p0.begin(), p0.begin() + 4), (std::vector<double>{2, 1, 6, 4}));
}

// Follows in-place changes to pVectors: perturb() adds a delta at the mapped slot and restore()
// takes it off again, while the stored parameter values stay as they were.
TEST(PVectors, MappingsPerturbAndRestore) {
    const kinetics::System m = fixtures::referenceModel();
    FitParameterVector v(m, FitDomain({0, 2}), FitConfig{});
    v.initializePVectors(m);
    const auto original = v.pVectors;

    const int k1 = v.paramByName("k+1")->fitIndex;
    const int a0 = v.paramByNameAndExperiment("A", 0, 0)->fitIndex;
    // A mapping reads as slot, global flag, experiment. A rate applies to every vector and carries
    // experiment -1; a concentration names the single vector it belongs to.
    EXPECT_EQ(v.pMappings[static_cast<std::size_t>(k1)], (FitParameterVector::PMapping{0, true, -1}));
    EXPECT_EQ(v.pMappings[static_cast<std::size_t>(a0)], (FitParameterVector::PMapping{17, false, 0}));

    v.perturb(k1, 0.5);
    for (const auto& p : v.pVectors) EXPECT_EQ(p[0], 2.5);
    v.perturb(a0, 0.25);
    EXPECT_EQ(v.pVectors[0][17], 2.25);
    // A of experiment 2 is linked to A of experiment 0 with ratio 2, but perturb() moves only the
    // mapped slot, so it stays at 4.
    EXPECT_EQ(v.pVectors[2][17], 4.0);
    v.restore(a0, 0.25);
    v.restore(k1, 0.5);
    // Adding and subtracting a delta may leave a rounding error in general, hence a tolerance here
    // and the exact reset below.
    for (std::size_t e = 0; e < original.size(); ++e)
        for (std::size_t i = 0; i < original[e].size(); ++i) EXPECT_NEAR(v.pVectors[e][i], original[e][i], 1e-15);

    v.pVectors = original;
    // One past the end and -1 are both ignored, so callers may pass the fitIndex of an unfitted
    // parameter.
    v.perturb(static_cast<int>(v.pMappings.size()), 1.0);
    v.perturb(-1, 1.0);
    EXPECT_EQ(v.pVectors, original);
    // Still 2, although k+1 was perturbed earlier: perturb() touches pVectors and not the
    // parameter itself. Indices out of range read as 0.
    EXPECT_EQ(v.getParamValue(k1), 2.0);
    EXPECT_EQ(v.getParamValue(-1), 0.0);
    EXPECT_EQ(v.getParamValue(static_cast<int>(v.fittingArray.size())), 0.0);

    // By a parameter's own place: every vector for a model-level kind, its experiment's for a concentration.
    v.updateParamInPVectors(*v.paramByName("c1"), 1.0);
    for (const auto& p : v.pVectors) EXPECT_EQ(p[4], 2.5);
    v.updateParamInPVectors(*v.paramByNameAndExperiment("B", 2, 0), 1.0);
    EXPECT_EQ(v.pVectors[2][18], 4.0);
    EXPECT_EQ(v.pVectors[0][18], 1.0);
}

TEST(PVectors, LaterMixingStepConcentrationsHaveNoPlace) {
    // P vectors carry mixing step 0 only: perturbing a step-1 concentration must
    // not move the step-0 value of its species.
    kinetics::System m = fixtures::referenceModel();
    m.experiments[0].mixsteps.push_back(kinetics::Mixstep{3, 1.0, 1.0, {}, {}});
    // This entry gets the same vmIndex, 17, as A of step 0, so the slot number alone cannot tell
    // them apart; the mixing step has to be checked.
    m.experiments[0].parameters.push_back(fixtures::concentration("A", 0, 0, 5.0, 0, true, 1));
    FitParameterVector v(m, FitDomain({0, 2}), FitConfig{});
    v.initializePVectors(m);
    const int late = v.paramByNameAndExperiment("A", 0, 1)->fitIndex;
    // The parameter is fitted like any other; only its place in the vectors is absent, marked by
    // pIndex -1.
    ASSERT_GE(late, 0);
    EXPECT_EQ(v.pMappings[static_cast<std::size_t>(late)].pIndex, -1);
    const auto before = v.pVectors;
    v.perturb(late, 1.0);
    EXPECT_EQ(v.pVectors, before);
    EXPECT_EQ(v.snapshot().withPerturbation(late, 1.0).pVectors, before);
}

// Uses a hand-made snapshot to pin down the arithmetic: the delta goes to the master slot, then
// each follower slot becomes ratio times the master slot of the same vector.
TEST(PVectors, SnapshotPerturbationMovesMasterAndFollowers) {
    JacobianSnapshot s;
    // The third vector has only five slots, so follower slot 7 does not exist there and must be
    // skipped without stopping the change to slot 3.
    s.pVectors = {std::vector<double>(8, 0.0), std::vector<double>(8, 0.0), std::vector<double>(5, 0.0)};
    for (auto& p : s.pVectors) p[3] = 1.0;
    s.pVectors[1][3] = 3.0;
    s.values = {1.0, 2.0};
    s.perturbations = {{3, true, -1, {{7, 2.0}}}};

    const JacobianSnapshot g = s.withPerturbation(0, 0.5);
    EXPECT_EQ(g.pVectors[0][3], 1.5);
    // The follower is recomputed rather than shifted: (1 + 0.5) * 2 = 3, and in the second vector
    // (3 + 0.5) * 2 = 7.
    EXPECT_EQ(g.pVectors[0][7], 3.0);
    EXPECT_EQ(g.pVectors[1][3], 3.5);
    EXPECT_EQ(g.pVectors[1][7], 7.0);
    EXPECT_EQ(g.pVectors[2][3], 1.5);
    EXPECT_EQ(g.values, s.values);
    EXPECT_EQ(s.pVectors[0][3], 1.0);  // the source is untouched

    s.perturbations[0].global = false;
    s.perturbations[0].experiment = 1;
    const JacobianSnapshot n = s.withPerturbation(0, 0.5);
    EXPECT_EQ(n.pVectors[0][3], 1.0);
    EXPECT_EQ(n.pVectors[1][3], 3.5);
    // With a perturbation limited to experiment 1, the other long vector still has its follower
    // set from its unchanged master, 1 * 2 = 2.
    EXPECT_EQ(n.pVectors[0][7], 2.0);
    EXPECT_EQ(n.pVectors[1][7], 7.0);

    // There is one perturbation, so index 1 is past the end; like -1 it yields an equal copy.
    EXPECT_EQ(s.withPerturbation(1, 0.5), s);
    EXPECT_EQ(s.withPerturbation(-1, 0.5), s);
}

// Checks the shortcut against the long way for each fitted parameter in turn, both for the
// per-experiment vectors and for the model-level value list.
TEST(PVectors, SnapshotAndGlobalValuesAgreeWithRebuildingAfterTheChange) {
    const kinetics::System m = builtModel();
    FitConfig config;
    config.useBoxConstraints = true;
    FitParameterVector v(m, FitDomain::wholeSystem(m), config);
    v.initializePVectors(m);
    // Taken after initializePVectors() so that the snapshot carries the vectors; it has one
    // perturbation per fitted slot and one value per parameter, fitted or not.
    const JacobianSnapshot snap = v.snapshot();
    ASSERT_EQ(snap.perturbations.size(), v.fittingArray.size());
    ASSERT_EQ(snap.values.size(), v.parameters.size());
    const std::vector<double> globals = v.buildGlobalParameterValues(m);
    const double d = 0.125;
    for (std::size_t i = 0; i < v.fittingArray.size(); ++i) {
        const FitParameter& p = v.paramByFitIndex(i);
        SCOPED_TRACE(p.name);
        // Second route: change the value itself, move the followers, rebuild.
        FitParameterVector moved = v;
        // The value is changed directly, bypassing fittingArray, so followers stay stale until
        // computeRatioParamValues() runs.
        moved.parameters[v.fitToParam[i]].value += d;
        moved.computeRatioParamValues();
        const JacobianSnapshot perturbed = snap.withPerturbation(static_cast<int>(i), d);
        for (int e = 0; e < static_cast<int>(m.experiments.size()); ++e)
            EXPECT_EQ(perturbed.pVectors[static_cast<std::size_t>(e)], moved.buildPVector(m, e)) << e;
        std::vector<double> g = globals;
        v.applyPerturbationToGlobalValues(g, static_cast<int>(i), d);
        EXPECT_EQ(g, moved.buildGlobalParameterValues(m));
    }
}

// Global values follow the order of m.parameters, not the P vector slots: T0 comes first, so k+1
// is entry 1 here but slot 0 there.
TEST(PVectors, GlobalValuesAndSnapshotOfTheReferenceModel) {
    const kinetics::System m = fixtures::referenceModel();
    FitParameterVector v(m, FitDomain({0, 2}), FitConfig{});
    const std::vector<double> globals = v.buildGlobalParameterValues(m);
    ASSERT_EQ(globals.size(), m.parameters.size());
    for (std::size_t s = 0; s < globals.size(); ++s) EXPECT_EQ(globals[s], m.parameters[s].value);

    std::vector<double> g = globals;
    v.applyPerturbationToGlobalValues(g, v.paramByName("k+1")->fitIndex, 0.5);
    EXPECT_EQ(g[1], 2.5);
    EXPECT_EQ(g[3], 7.5);  // k+2 follows with ratio 3
    g = globals;
    // A concentration belongs to an experiment and has no global entry, so this call and the two
    // with an invalid index leave the list alone.
    v.applyPerturbationToGlobalValues(g, v.paramByNameAndExperiment("A", 0, 0)->fitIndex, 0.5);
    v.applyPerturbationToGlobalValues(g, -1, 0.5);
    v.applyPerturbationToGlobalValues(g, static_cast<int>(v.fittingArray.size()), 0.5);
    EXPECT_EQ(g, globals);

    // Without mappings the snapshot falls back to each parameter's own place.
    const JacobianSnapshot s = v.snapshot();
    const auto& k1 = s.perturbations[static_cast<std::size_t>(v.paramByName("k+1")->fitIndex)];
    // The inner pair is follower slot and ratio: k+2 sits at slot 2 and 6 / 2 = 3.
    EXPECT_EQ(k1, (JacobianSnapshot::PerturbInfo{0, true, -1, {{2, 3.0}}}));
    const auto& a0 = s.perturbations[static_cast<std::size_t>(v.paramByNameAndExperiment("A", 0, 0)->fitIndex)];
    EXPECT_EQ(a0, (JacobianSnapshot::PerturbInfo{17, false, 0, {{17, 2.0}}}));
    EXPECT_TRUE(s.pVectors.empty());

    // An analytic fit has no model parameters to report, so the list is empty even when a model is
    // passed.
    const FitParameterVector analytic = FitParameterVector::forAnalytic({1, 2}, {0, 0}, {5, 5}, {}, {});
    EXPECT_TRUE(analytic.buildGlobalParameterValues(m).empty());
}

}  // namespace
}  // namespace fitting
