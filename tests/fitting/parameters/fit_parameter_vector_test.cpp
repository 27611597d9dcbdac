/*
 * Checks how a kinetics model becomes the flat array a solver works on, and how values travel
 * back. The classification tests decide which parameters are fitted, fixed or tied to a master;
 * the transform tests cover square-root and logarithmic storage; later tests cover bounds, steps
 * that stay inside them, and vectors made without a model. A value and its slot in the fitting
 * array are separate copies, so the tests call the update methods explicitly and check what is
 * stale in between. Most start from fixtures::referenceModel and change single entries by index.
 */
#include "fitting/parameters/fit_parameter_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fitting/parameters/reference_model.h"
#include "support/log_capture.h"

namespace fitting {
namespace {

using C = ConstraintType;
using K = kinetics::ParameterKind;

// Logarithm of 1e-15, the floor used where a rate or bound has no finite logarithm. Its negation
// is the logarithm of 1e15, the default upper bound.
constexpr double kLn1em15 = -34.538776394910684;

// Fits experiments 0 and 2 and leaves 1 outside the domain. useBox replaces whatever the given
// configuration says about box constraints.
FitParameterVector build(const kinetics::System& m, bool useBox, const FitConfig& config = {})
{
    FitConfig c = config;
    c.useBoxConstraints = useBox;
    return FitParameterVector(m, FitDomain({0, 2}), c);
}

TEST(FitParameterVector, ReferenceModelClassification) {
    const kinetics::System m = fixtures::referenceModel();
    const FitParameterVector v = build(m, false);

    // One expected entry. Experiment -1 marks a system parameter, and an empty master with ratio 1
    // means that the entry is not linked.
    struct Row {
        const char* name;
        int experiment;
        C constraint;
        const char* master;
        double ratio;
    };
    // The order is part of the expectation: system parameters first, then the experiments in turn.
    // A of experiment 1 is present but Fixed, because that experiment lies outside the domain.
    const std::vector<Row> expected = {
        {"k+1", -1, C::Positive, "", 1},  {"k-1", -1, C::Positive, "", 1},
        {"k+2", -1, C::Ratio, "k+1", 3},  {"k-2", -1, C::Fixed, "", 1},
        {"zA", -1, C::Fixed, "", 1},      {"zB", -1, C::Positive, "", 1},
        {"EaA", -1, C::Fixed, "", 1},     {"EaB", -1, C::Fixed, "", 1},
        {"sA", -1, C::Fixed, "", 1},      {"sB", -1, C::Free, "", 1},
        {"svd_a", -1, C::Positive, "", 1}, {"c1", -1, C::Positive, "", 1},
        {"offset_3a", -1, C::Positive, "", 1}, {"svd_1", -1, C::Fixed, "", 1},
        {"xsvd_2y", -1, C::Fixed, "", 1}, {"cNoFit", -1, C::Fixed, "", 1},
        {"scale_12b", -1, C::Positive, "", 1}, {"cOut", -1, C::Fixed, "", 1},
        {"T0", -1, C::Fixed, "", 1},
        {"A", 0, C::Positive, "", 1},     {"B", 0, C::Fixed, "", 1},
        {"C", 0, C::Positive, "", 1},     {"V0", 0, C::Fixed, "", 1},
        {"A", 1, C::Fixed, "", 1},
        {"A", 2, C::Ratio, "A", 2},       {"B", 2, C::Positive, "", 1},
    };
    ASSERT_EQ(v.parameters.size(), expected.size());
    // Collects the positions of the fitted entries. Fit indices are consecutive and skip Ratio and
    // Fixed entries, so k+1 and k-1 get 0 and 1, and zB, the sixth entry, gets 2.
    std::vector<std::size_t> fitted;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const FitParameter& p = v.parameters[i];
        SCOPED_TRACE(testing::Message() << i << " " << p.name);
        EXPECT_EQ(p.name, expected[i].name);
        EXPECT_EQ(p.experiment, expected[i].experiment);
        EXPECT_EQ(p.constraint, expected[i].constraint);
        EXPECT_EQ(p.ratioMaster, expected[i].master);
        EXPECT_EQ(p.ratio, expected[i].ratio);
        if (p.constraint != C::Ratio && p.constraint != C::Fixed) {
            EXPECT_EQ(p.fitIndex, static_cast<int>(fitted.size()));
            fitted.push_back(i);
        } else {
            EXPECT_EQ(p.fitIndex, -1);
        }
        if (p.experiment < 0) {
            // The vector is ordered differently from the model: k+1 is entry 0 here but entry 1 of
            // m.parameters, so the link has to go through systemIndex.
            const auto& info = m.parameters[static_cast<std::size_t>(p.systemIndex)];
            EXPECT_EQ(info.name, p.name);
            EXPECT_EQ(p.infoIndex, info.globalIndex);
            EXPECT_EQ(p.pIndex, info.vmIndex);
            EXPECT_EQ(p.reaction, info.reaction);
        } else {
            EXPECT_EQ(p.systemIndex, -1);
            EXPECT_EQ(p.reaction, -1);
        }
    }
    EXPECT_EQ(v.fitToParam, fitted);
    EXPECT_EQ(v.fittingArray.size(), fitted.size());
    EXPECT_EQ(v.lowerBounds.size(), fitted.size());
    EXPECT_TRUE(v.hasSystemParameters);
    EXPECT_FALSE(v.lnRates);
    EXPECT_FALSE(v.bounded);
    // Maps a master's name to the positions of its followers: entry 2 is k+2, and entry 24 is A of
    // experiment 2.
    EXPECT_EQ(v.ratioDependencies.size(), 2u);
    EXPECT_EQ(v.ratioDependencies.at("k+1"), (std::vector<std::size_t>{2}));
    EXPECT_EQ(v.ratioDependencies.at("A"), (std::vector<std::size_t>{24}));

    // With box constraints every P becomes Bounded; Free stays Free.
    const FitParameterVector b = build(m, true);
    for (std::size_t i = 0; i < b.parameters.size(); ++i) {
        const C want = expected[i].constraint == C::Positive ? C::Bounded : expected[i].constraint;
        EXPECT_EQ(b.parameters[i].constraint, want) << i;
    }
}

TEST(FitParameterVector, CoefficientKindInUseAndGroups) {
    kinetics::System m = fixtures::referenceModel();
    // The second voltage coefficient at 0: the activation energy is the kind in use.
    m.parameters[6].value = 0;
    FitParameterVector v = build(m, false);
    EXPECT_EQ(v.paramByName("zB")->constraint, C::Fixed);
    EXPECT_EQ(v.paramByName("EaB")->constraint, C::Positive);

    // Group 1 fixes a coefficient; 2 or more links it.
    m.parameters[8].group = 1;
    // Entry 8 of the model is EaB, which the change above has just made a fitted parameter; its
    // group number can now fix or link it.
    EXPECT_EQ(build(m, false).paramByName("EaB")->constraint, C::Fixed);
    m.parameters[8].group = 2;
    const FitParameterVector linked = build(m, false);
    EXPECT_EQ(linked.paramByName("EaB")->constraint, C::Ratio);
    EXPECT_EQ(linked.paramByName("EaB")->ratioMaster, "k+1");
    EXPECT_EQ(linked.paramByName("EaB")->ratio, 1.5);

    // A master of value 0 gives its followers ratio 1.
    m.parameters[1].value = 0;
    // The ratio is the follower's value over the master's, 6 / 2 = 3 for k+2, so a zero master
    // would mean a division by zero.
    EXPECT_EQ(build(m, false).paramByName("k+2")->ratio, 1.0);
}

TEST(FitParameterVector, EmptyAndExperimentOnlyModels) {
    kinetics::System empty;
    // This constructor takes no domain and covers the whole model; the flag is the box-constraint
    // switch.
    const FitParameterVector e(empty, false);
    EXPECT_TRUE(e.parameters.empty());
    EXPECT_TRUE(e.fittingArray.empty());
    EXPECT_FALSE(e.hasSystemParameters);
    EXPECT_TRUE(e.buildGlobalParameterValues(empty).empty());

    kinetics::System m = fixtures::referenceModel();
    m.parameters.clear();
    const FitParameterVector x(m, false);
    EXPECT_FALSE(x.hasSystemParameters);
    // Four entries of experiment 0, one of experiment 1 and two of experiment 2 remain once the
    // system parameters are gone.
    EXPECT_EQ(x.parameters.size(), 7u);
    EXPECT_TRUE(x.buildGlobalParameterValues(m).empty());
}

TEST(FitParameterVector, SnapshotAndFixedValueOverrides) {
    const kinetics::System m = fixtures::referenceModel();
    kinetics::ParameterSnapshot snap;
    // An entry is matched by name and experiment, where -1 stands for a system parameter.
    snap.entries.push_back({"k-1", 9.0, 0, true, -1, 0});
    snap.entries.push_back({"A", 7.0, 0, true, 2, 0});
    FitConfig c;
    // Initial concentrations are fixed by their fit name, the rest by name.
    c.fixedParameters = {{"A_e5_m2", 3.0}, {"c1", 0.25}, {"B", 99.0}};
    const FitParameterVector v(m, FitDomain({0, 2}), c, snap);
    EXPECT_EQ(v.paramByName("k-1")->value, 9.0);
    EXPECT_EQ(v.paramByName("k-1")->initialValue, 9.0);
    EXPECT_EQ(v.paramByNameAndExperiment("A", 2, 0)->value, 7.0);
    const FitParameter* a0 = v.paramByNameAndExperiment("A", 0, 0);
    EXPECT_EQ(a0->constraint, C::Fixed);
    EXPECT_EQ(a0->value, 3.0);
    EXPECT_EQ(v.paramByName("c1")->constraint, C::Fixed);
    EXPECT_EQ(v.paramByNameAndExperiment("B", 2, 0)->constraint, C::Positive);
    // The follower keeps its ratio from construction values.
    EXPECT_EQ(v.paramByNameAndExperiment("A", 2, 0)->ratio, 2.0);
}

TEST(FitParameterVector, TransformsRoundTripForEveryConstraintKindAndFlavour) {
    const std::vector<C> constraints = {C::Free, C::Positive, C::Negative, C::Ratio, C::Fixed, C::Bounded};
    for (bool bounded : {false, true}) {
        for (bool ln : {false, true}) {
            FitParameterVector v;
            v.bounded = bounded;
            v.lnRates = ln;
            for (C c : constraints) {
                for (K kind : {K::RateConstant, K::ObservableConstant, K::InitialConcentration}) {
                    // Logarithms apply to rate constants alone. Bounded rates use them whenever
                    // lnRates is set, Positive ones only when the solver is bounded as well.
                    const bool logged = ln && kind == K::RateConstant &&
                                        (c == C::Bounded || (c == C::Positive && bounded));
                    FitParameter p;
                    p.kind = kind;
                    p.constraint = c;
                    EXPECT_EQ(v.lnRate(p), logged);
                    // Each list stays inside what its constraint can represent: no positive
                    // numbers for Negative, and no zero for the kinds that may take a logarithm.
                    const std::vector<double> values = c == C::Negative ? std::vector<double>{-3.5, -1e-20, 0}
                                                       : c == C::Positive || c == C::Bounded
                                                           ? std::vector<double>{0.125, 3.5, 1e6}
                                                           : std::vector<double>{-2.5, 0, 4};
                    for (double value : values) {
                        const double x = v.toFittingSpace(value, c, kind);
                        if (logged) { EXPECT_DOUBLE_EQ(x, std::log(value)); }
                        // The tolerance is relative, so a value of 0 allows no error and must come
                        // back exactly.
                        EXPECT_NEAR(v.fromFittingSpace(x, c, kind), value, 1e-12 * std::abs(value))
                            << bounded << ln << static_cast<int>(c) << static_cast<int>(kind) << " " << value;
                    }
                }
            }
        }
    }
    FitParameterVector unbounded;
    // Without a bounded solver, Positive is stored as a square root. A negative input has none and
    // is clamped to 0.
    EXPECT_EQ(unbounded.toFittingSpace(-3, C::Positive, K::RateConstant), 0.0);
    EXPECT_EQ(unbounded.fromFittingSpace(0.0, C::Positive, K::RateConstant), 0.0);
    // Negative stores the root of the magnitude: -4 becomes 2, and 2 goes back to -(2 * 2) = -4.
    EXPECT_EQ(unbounded.toFittingSpace(-4, C::Negative, K::RateConstant), 2.0);
    EXPECT_EQ(unbounded.fromFittingSpace(2.0, C::Negative, K::RateConstant), -4.0);
    FitParameterVector logged;
    logged.lnRates = true;
    // Zero and negative rates have no logarithm and are treated as 1e-15, so the solver never sees
    // -inf or NaN here.
    EXPECT_EQ(logged.toFittingSpace(0, C::Bounded, K::RateConstant), kLn1em15);
    EXPECT_EQ(logged.toFittingSpace(-1, C::Bounded, K::RateConstant), kLn1em15);
}

TEST(FitParameterVector, ValuesMoveThroughTheFittingArrayAndRatioLinks) {
    const kinetics::System m = fixtures::referenceModel();
    FitParameterVector v = build(m, false);
    const int k1 = v.paramByName("k+1")->fitIndex;
    // The rate is 2 and Positive under an unbounded solver, so the array holds its square root.
    EXPECT_EQ(v.fittingArray[static_cast<std::size_t>(k1)], std::sqrt(2.0));
    // Stores the square root of 4 in the array; the parameter's own value changes only with the
    // update call further down.
    v.setValue(static_cast<std::size_t>(k1), 4.0);
    EXPECT_EQ(v.paramByName("k+1")->value, 2.0);  // setValue leaves the value
    EXPECT_DOUBLE_EQ(v.getValue(static_cast<std::size_t>(k1)), 4.0);
    v.updateFromFittingArray();
    EXPECT_DOUBLE_EQ(v.paramByName("k+1")->value, 4.0);
    // Followers are not refreshed by updateFromFittingArray. k+2 keeps its old 6 until
    // computeRatioParamValues sets it to 3 * 4 = 12.
    EXPECT_EQ(v.paramByName("k+2")->value, 6.0);
    v.computeRatioParamValues();
    EXPECT_DOUBLE_EQ(v.paramByName("k+2")->value, 12.0);

    std::vector<double> x = v.fittingArray;
    x[static_cast<std::size_t>(k1)] = 3.0;
    // Reads the parameter values from the caller's array and leaves the vector's own array alone:
    // the rate becomes 3 * 3 = 9 while the stored entry is still 2.
    v.updateFromExternalArray(x.data());
    EXPECT_DOUBLE_EQ(v.paramByName("k+1")->value, 9.0);
    EXPECT_DOUBLE_EQ(v.fittingArray[static_cast<std::size_t>(k1)], 2.0);

    v.setSolvedValue("c1", 0.75);
    // A name with no match is accepted and ignored.
    v.setSolvedValue("nothing", 1.0);
    // Rebuilds the array from the parameter values, which also brings the k+1 entry up to date:
    // the root of 9 is 3.
    v.updateFittingArray();
    EXPECT_DOUBLE_EQ(v.getValue(static_cast<std::size_t>(v.paramByName("c1")->fitIndex)), 0.75);
    EXPECT_DOUBLE_EQ(v.fittingArray[static_cast<std::size_t>(k1)], 3.0);
}

TEST(FitParameterVector, ApplyToSystemWritesByNameExperimentAndMixstep) {
    kinetics::System m = fixtures::referenceModel();
    FitParameterVector v = build(m, false);
    // Changes all entries, fixed and linked ones included, so that each written value can be told
    // from the original.
    for (FitParameter& p : v.parameters) p.value = p.value * 10 + 1;
    kinetics::System target = fixtures::referenceModel();
    // Two additions without a counterpart in the vector: an unknown name, and A at mixing step 1
    // of experiment 1. Both must keep their values of 5 and 8.
    target.parameters.push_back(fixtures::info("unknown", K::RateConstant, 5));
    target.experiments[1].parameters.push_back(fixtures::concentration("A", 1, 0, 8, 0, true, 1));
    v.applyToSystem(target);
    EXPECT_EQ(target.parameters[1].value, 21.0);  // k+1
    EXPECT_EQ(target.parameters.back().value, 5.0);
    EXPECT_EQ(target.experiments[0].parameters[0].value, 21.0);  // A of experiment 0: 2 -> 21
    EXPECT_EQ(target.experiments[2].parameters[0].value, 41.0);
    // This entry is Fixed and outside the domain, yet it is written too: 1 becomes 11.
    EXPECT_EQ(target.experiments[1].parameters[0].value, 11.0);
    EXPECT_EQ(target.experiments[1].parameters[1].value, 8.0);  // mixing step 1 has no match
}

TEST(FitParameterVector, FitDataParamNames) {
    const kinetics::System m = fixtures::referenceModel();
    // The suffix is given to initial concentrations of an existing experiment and mixing step. For
    // another kind, experiment -1 or 3, or step 1, the bare name comes back.
    EXPECT_EQ(fitDataParamName(m, "A", K::InitialConcentration, 2, 0), "A_e7_m2");
    EXPECT_EQ(fitDataParamName(m, "A", K::RateConstant, 2, 0), "A");
    EXPECT_EQ(fitDataParamName(m, "A", K::InitialConcentration, -1, 0), "A");
    EXPECT_EQ(fitDataParamName(m, "A", K::InitialConcentration, 3, 0), "A");
    EXPECT_EQ(fitDataParamName(m, "A", K::InitialConcentration, 0, 1), "A");
    EXPECT_EQ(fitDataParamName(m, m.experiments[0].parameters[2]), "C_e5_m2");
    const FitParameterVector v = build(m, false);
    EXPECT_EQ(fitDataParamName(m, *v.paramByNameAndExperiment("B", 2, 0)), "B_e7_m2");
    EXPECT_EQ(fitDataParamName(m, *v.paramByName("k+1")), "k+1");
}

TEST(FitParameterVector, BoundsWithoutConfiguration) {
    const kinetics::System m = fixtures::referenceModel();
    FitParameterVector v(m, true);  // whole model, unbounded solver, box constraints
    // Looks up a fitted parameter and also checks that the solver's arrays agree with the bounds
    // kept on the parameter itself. It needs an entry with a valid fit index.
    auto bounds = [&](const char* name, int experiment) {
        const FitParameter* p = experiment < 0 ? v.paramByName(name) : v.paramByNameAndExperiment(name, experiment, 0);
        const auto i = static_cast<std::size_t>(p->fitIndex);
        EXPECT_EQ(v.lowerBounds[i], p->lowerBound);
        EXPECT_EQ(v.upperBounds[i], p->upperBound);
        return std::pair(v.lowerBounds[i], v.upperBounds[i]);
    };
    EXPECT_EQ(bounds("k+1", -1), std::pair(0.0, 1e15));
    EXPECT_EQ(bounds("c1", -1), std::pair(0.0, 1e15));
    // Offsets and voltage coefficients may have either sign, so their default range is symmetric,
    // unlike that of rates and concentrations.
    EXPECT_EQ(bounds("offset_3a", -1), std::pair(-1e15, 1e15));
    EXPECT_EQ(bounds("zB", -1), std::pair(-1e15, 1e15));
    EXPECT_EQ(bounds("A", 0), std::pair(0.0, 1e15));
    // Free entries get the wide range and keep their own bounds.
    const FitParameter* sB = v.paramByName("sB");
    EXPECT_EQ(v.lowerBounds[static_cast<std::size_t>(sB->fitIndex)], -1e15);
    EXPECT_EQ(sB->lowerBound, 0.0);
    EXPECT_EQ(sB->upperBound, 0.0);

    v.lnRates = true;
    // Changing lnRates does not touch bounds already built; they have to be rebuilt to become
    // logarithms.
    v.buildBoundsArraysFromSystem(m);
    EXPECT_EQ(bounds("k+1", -1), std::pair(kLn1em15, -kLn1em15));
    EXPECT_EQ(kLn1em15, std::log(1e-15));
}

TEST(FitParameterVector, BoundsFromConfiguration) {
    kinetics::System m = fixtures::referenceModel();
    // The two names probe the pattern for series scales: digits without a trailing letter, and a
    // letter before the digit. Neither counts as a series scale below, while scale_12b does.
    m.parameters.push_back(fixtures::info("scale_12", K::ObservableConstant, 1));
    m.parameters.push_back(fixtures::info("scale_b1", K::ObservableConstant, 1));
    m.experiments[0].observables.push_back("scale_12 + scale_b1");
    m.experiments[0].parameters[1].fit = true;  // B of experiment 0
    // A negative value, so that the percentage rule has to put its two bounds in order.
    m.experiments[0].parameters[1].value = -2;
    FitConfig c;
    // Keys are parameter names or, for A, the fit name of one experiment. The pair for svd_a is
    // given the wrong way round to check that it gets sorted.
    c.parameterBounds = {{"c1", {0.5, 2.0}},      {"A_e5_m2", {1.0, 3.0}}, {"C", {0.1, 0.9}},
                         {"scale_12", {2.0, 3.0}}, {"svd_a", {4.0, 1.0}},  {"k-1", {1e-3, 1e3}}};
    // One side of each range is set and the other keeps its default: 1.1 above for scales and -0.1
    // below for offsets.
    c.scaleConstantLB = 0.7;
    c.offsetConstantUB = 0.2;
    FitParameterVector v = build(m, true, c);
    // Captures v by reference, so after each reassignment of v below the helper reads the new
    // vector.
    auto bounds = [&](const char* name, int experiment = -1) {
        const FitParameter* p = experiment < 0 ? v.paramByName(name) : v.paramByNameAndExperiment(name, experiment, 0);
        const auto i = static_cast<std::size_t>(p->fitIndex);
        EXPECT_EQ(v.lowerBounds[i], p->lowerBound);
        EXPECT_EQ(v.upperBounds[i], p->upperBound);
        return std::pair(v.lowerBounds[i], v.upperBounds[i]);
    };
    EXPECT_EQ(bounds("scale_12b"), std::pair(0.7, 1.1));
    EXPECT_EQ(bounds("offset_3a"), std::pair(-0.1, 0.2));
    EXPECT_EQ(bounds("scale_12"), std::pair(2.0, 3.0));  // named, not a series scale
    EXPECT_EQ(bounds("scale_b1"), std::pair(0.0, 1e15));
    EXPECT_EQ(bounds("c1"), std::pair(0.5, 2.0));
    EXPECT_EQ(bounds("svd_a"), std::pair(1.0, 4.0));  // stored ordered
    EXPECT_EQ(bounds("A", 0), std::pair(1.0, 3.0));    // by fit name
    EXPECT_EQ(bounds("C", 0), std::pair(0.1, 0.9));    // by plain name
    // Percentage rule: 5 % around the value, ordered also for a negative value.
    const auto b2 = bounds("B", 2);
    // B is 3 in experiment 2: 3 * 0.95 = 2.85 and 3 * 1.05 = 3.15. For -2 the same products are
    // -1.9 and -2.1, which have to be swapped.
    EXPECT_NEAR(b2.first, 2.85, 1e-15);
    EXPECT_NEAR(b2.second, 3.15, 1e-15);
    const auto b0 = bounds("B", 0);
    EXPECT_NEAR(b0.first, -2.1, 1e-15);
    EXPECT_NEAR(b0.second, -1.9, 1e-15);
    // With no named bounds, the rate keeps the wide default range; the percentage rule does not
    // apply to it.
    EXPECT_EQ(bounds("k+1"), std::pair(0.0, 1e15));

    // Ln rates: named bounds in logarithms, the lower floored at 1e-15.
    c.fitLnRates = true;
    // The lower bound of 0 has no logarithm and takes the floor, while the upper one is converted
    // as it is.
    c.parameterBounds["k+1"] = {0.0, 100.0};
    v = build(m, true, c);
    EXPECT_EQ(bounds("k-1"), std::pair(std::log(1e-3), std::log(1e3)));
    EXPECT_EQ(bounds("k+1"), std::pair(kLn1em15, std::log(100.0)));

    // An upper bound of 0 would be -inf: floored like the lower, with a warning.
    c.parameterBounds["k+1"] = {0.0, 0.0};
    {
        // The capture lasts for this block alone, so exactly one line has to come from this one
        // construction.
        testsupport::LogCapture log;
        v = build(m, true, c);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("k+1"), std::string::npos);
    }
    EXPECT_EQ(bounds("k+1"), std::pair(kLn1em15, kLn1em15));

    // Positive and Negative entries under a bounded solver.
    c.useBoxConstraints = false;
    c.solver = 1;
    c.fitLnRates = true;
    v = FitParameterVector(m, FitDomain({0, 2}), c);
    // Solver 1 makes the vector bounded even with box constraints off, so the entries stay
    // Positive and k+1 still uses logarithms.
    EXPECT_TRUE(v.bounded);
    EXPECT_EQ(bounds("k+1"), std::pair(kLn1em15, -kLn1em15));
    EXPECT_EQ(bounds("c1"), std::pair(0.0, 1e15));
    const auto sB = static_cast<std::size_t>(v.paramByName("sB")->fitIndex);
    EXPECT_EQ(std::pair(v.lowerBounds[sB], v.upperBounds[sB]), std::pair(-1e15, 1e15));
    // The first fitted entry is k+1. As Negative it is no longer a logged rate, so its bounds
    // return to plain numbers although fitLnRates is on.
    v.parameters[v.fitToParam[0]].constraint = C::Negative;
    v.buildBoundsArraysFromSystem(m, c);
    EXPECT_EQ(v.lowerBounds[0], -1e15);
    EXPECT_EQ(v.upperBounds[0], 0.0);

    // Fast mode takes its own ln switch.
    c.fitLnRates = false;
    c.fastLnRates = true;
    c.solver = 2;
    // With solver 2 the fastLnRates switch decides, and with solver 1 fitLnRates does. The two are
    // set to opposite values, so reading the wrong one would fail.
    EXPECT_TRUE(FitParameterVector(m, FitDomain({0}), c).lnRates);
    c.solver = 1;
    EXPECT_FALSE(FitParameterVector(m, FitDomain({0}), c).lnRates);
}

TEST(FitParameterVector, InwardStep) {
    FitParameterVector v = FitParameterVector::forAnalytic({0.5}, {0.0}, {1.0}, {}, {});
    // The result s is meant to keep value - s within [0, 1]. Here both 0.5 - 1 and 0.5 + 1 are
    // outside, so the step is halved and 0.5 - 0.5 = 0 is accepted.
    EXPECT_EQ(v.inwardStep(0, 0.5, 1.0), 0.5);
    // 0.1 - 0.2 is below the range but 0.1 + 0.2 is inside, so the sign flips before any halving.
    EXPECT_EQ(v.inwardStep(0, 0.1, 0.2), -0.2);
    EXPECT_EQ(v.inwardStep(0, 0.5, 0.0), 0.0);
    EXPECT_EQ(v.inwardStep(0, 5.0, 1.0), std::ldexp(1.0, -60));  // no halving reaches inside

    // Whenever some halving of h lands inside, the result does.
    std::mt19937 rng(7);
    // The range reaches beyond [0, 1] on both sides, so values outside the bounds occur, as do
    // negative steps.
    std::uniform_real_distribution<double> u(-2, 3);
    for (int i = 0; i < 2000; ++i) {
        const double value = u(rng);
        const double h = std::ldexp(u(rng), static_cast<int>(rng() % 8));
        bool reachable = false;
        double t = h;
        // A direct search over the full step and up to 60 halvings, trying both directions each
        // time, decides whether a step inside exists at all.
        for (int k = 0; k <= 60 && !reachable; ++k, t /= 2)
            reachable = (value - t >= 0 && value - t <= 1) || (value + t >= 0 && value + t <= 1);
        const double s = v.inwardStep(0, value, h);
        if (reachable) {
            EXPECT_GE(value - s, 0.0) << value << " " << h;
            EXPECT_LE(value - s, 1.0) << value << " " << h;
        }
        // Holds for unreachable values too: the step may shrink or change sign but does not grow.
        EXPECT_LE(std::abs(s), std::abs(h));
    }

    // Under ln rates the bounds are logarithms and u <= 0 is outside.
    FitParameterVector ln;
    // Assembled by hand with one Bounded rate. The value passed to inwardStep is the rate itself,
    // while the bounds are logarithms of the range 0.5 to 4.
    ln.lnRates = true;
    FitParameter k;
    k.constraint = C::Bounded;
    ln.parameters = {k};
    ln.fitToParam = {0};
    ln.fittingArray = {0.0};
    ln.lowerBounds = {std::log(0.5)};
    ln.upperBounds = {std::log(4.0)};
    EXPECT_EQ(ln.inwardStep(0, 1.0, 2.0), -2.0);  // 1 - 2 < 0 is outside, 1 + 2 inside
    EXPECT_EQ(ln.inwardStep(0, 1.0, 0.25), 0.25);
    EXPECT_EQ(ln.inwardStep(0, 0.6, 1.0), -1.0);
    // 0.6 minus 8, 4 or 2 is negative; 8.6 and 4.6 exceed 4, and 2.6 is the first point inside, so
    // the step is -2.
    EXPECT_EQ(ln.inwardStep(0, 0.6, 8.0), -2.0);
}

TEST(FitParameterVector, ForAnalytic) {
    // Empty name and mask lists give default names made from the position, and leave all entries
    // fitted.
    const FitParameterVector v = FitParameterVector::forAnalytic({1, 2, 3}, {0, 0, 0}, {5, 6, 7}, {}, {});
    ASSERT_EQ(v.parameters.size(), 3u);
    EXPECT_EQ(v.parameters[2].name, "p2");
    EXPECT_EQ(v.fittingArray, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(v.upperBounds, (std::vector<double>{5, 6, 7}));
    for (const FitParameter& p : v.parameters) {
        EXPECT_EQ(p.constraint, C::Bounded);
        // There is no model behind these entries, so the kind is a default and the links into a
        // model are -1.
        EXPECT_EQ(p.kind, K::RateConstant);
        EXPECT_EQ(p.systemIndex, -1);
        EXPECT_EQ(p.pIndex, -1);
    }
    EXPECT_FALSE(v.lnRates || v.bounded || v.hasSystemParameters);

    const FitParameterVector w =
        FitParameterVector::forAnalytic({1, 2, 3}, {0, -1, 0}, {5, 6, 7}, {"a", "b"}, {false, true, false});
    EXPECT_EQ(w.parameters[0].name, "a");
    EXPECT_EQ(w.parameters[2].name, "p2");
    EXPECT_EQ(w.parameters[1].constraint, C::Fixed);
    EXPECT_EQ(w.parameters[1].fitIndex, -1);
    // A fixed entry keeps its bounds on the parameter although it has no slot in the solver's
    // arrays.
    EXPECT_EQ(w.parameters[1].lowerBound, -1.0);
    // Fit indices close the gap left by the fixed entry: position 2 moves to slot 1, and
    // fitToParam leads back from the slot to the position.
    EXPECT_EQ(w.parameters[2].fitIndex, 1);
    EXPECT_EQ(w.fitToParam, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(w.fittingArray, (std::vector<double>{1, 3}));
}

}  // namespace
}  // namespace fitting
