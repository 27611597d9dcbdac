/*
 * Checks the two ends of an analytic fit: the computer that gives the optimiser residuals and a
 * Jacobian, and the table that holds the user's parameters. The residual tests use a line with one
 * known misfit, so weights, sigmas and fixed parameters each show up as a single changed number.
 * The table tests follow values from initialisation through a results update to the drawn curve
 * and its chi2. Both sides use the same parameter order, with the constant a0 last, but the
 * computer takes the root of a rate under force positive while the table takes the rate itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "fitting/analytic/analytic_fit_params.h"
#include "fitting/analytic/analytic_functions.h"
#include "fitting/analytic/analytic_residual_computer.h"
#include "fitting/results/fit_results.h"

namespace fitting {
namespace {

using T = AnalyticType;

// Line y = 2x + 1 sampled with one point off by +1.
struct LineData {
    std::vector<double> x = {0, 1, 2, 3};
    std::vector<double> y = {1, 3, 6, 7};
};

TEST(AnalyticResidualComputer, FixedLayoutAndExpansion)
{
    const LineData d;
    struct Case {
        // One entry per full parameter, slope first and then a0; an empty optional leaves that
        // parameter free.
        std::vector<std::optional<double>> fixed;
        int freeCount;
        std::vector<double> freeParams;
        std::vector<double> expectedFull;
    };
    const std::vector<Case> cases = {
        {{}, 2, {2, 1}, {2, 1}},
        {{std::nullopt, 1.0}, 1, {2}, {2, 1}},             // a0 fixed
        {{5.0}, 1, {1}, {5, 1}},                           // shorter: the rest is free
        {{5.0, 1.0, 9.0, 9.0}, 0, {}, {5, 1}},            // longer: extras ignored, all fixed
    };
    for (const Case& c : cases) {
        AnalyticResidualComputer rc(T::Linear, d.x, d.y, {}, false, 3, c.fixed, {});
        EXPECT_EQ(rc.paramCount(), c.freeCount);
        EXPECT_EQ(rc.residualCount(), 4);
        std::vector<double> full(2);
        // In the all-fixed case freeParams is empty and its data() may be null, so expandParams
        // must fill the result from the fixed values without reading the pointer.
        rc.expandParams(c.freeParams.data(), full.data());
        EXPECT_EQ(full, c.expectedFull);
    }
    // All fixed: the residuals are those of the template.
    AnalyticResidualComputer rc(T::Linear, d.x, d.y, {}, false, 3, {2.0, 1.0}, {});
    std::vector<double> r(4);
    // A null parameter pointer is allowed because no parameter is free. The template 2x + 1 gives
    // 1, 3, 5, 7 against y = 1, 3, 6, 7, so only the third residual is 1.
    rc.computeResiduals(nullptr, r.data());
    EXPECT_EQ(r, (std::vector<double>{0, 0, 1, 0}));
}

TEST(AnalyticResidualComputer, WeightingSigmasWinAndSumOfSquaresIsUnweighted)
{
    const LineData d;
    const std::vector<double> weights = {1, 1, 3, 1};
    const std::vector<double> sigmas = {1, 1, 0.5, 1};
    const std::vector<double> p = {2, 1};
    struct Case {
        std::vector<double> weights;
        std::vector<double> sigmas;
        double r2;  // residual of the third point (y - f = 1)
        double j20; // Jacobian row 2, column "b" (x = 2)
    };
    // Weights multiply a row and sigmas divide it: weight 3 turns the residual 1 into 3, sigma 0.5
    // turns it into 2. With both present the result is 2, not 6, so the weights are ignored.
    for (const Case& c : {Case{{}, {}, 1.0, 2.0}, Case{weights, {}, 3.0, 6.0}, Case{weights, sigmas, 2.0, 4.0},
                          Case{{}, sigmas, 2.0, 4.0}}) {
        AnalyticResidualComputer rc(T::Linear, d.x.data(), d.x.size(), d.y.data(),
                                    c.weights.empty() ? nullptr : c.weights.data(), false, 3, {}, c.sigmas);
        std::vector<double> r(4), J(8);
        rc.computeResiduals(p.data(), r.data());
        rc.computeJacobian(p.data(), J.data());
        EXPECT_DOUBLE_EQ(r[2], c.r2);
        EXPECT_DOUBLE_EQ(r[0], 0.0);
        // The Jacobian is row-major with two columns, so J[4] is row 2, column 0. It is the
        // derivative of the model, hence +2 at x = 2 and not the -2 that y - f would give.
        EXPECT_DOUBLE_EQ(J[4], c.j20);
        EXPECT_DOUBLE_EQ(J[5], c.j20 / 2.0);  // d/da0 = 1 times the row factor
        // The third point misses the line by 1 whatever the weighting, so the sum stays 1 in all
        // four cases. The call takes no parameters, so computeResiduals comes first.
        EXPECT_DOUBLE_EQ(rc.sumOfSquares(), 1.0);
    }
}

TEST(AnalyticResidualComputer, JacobianIsTheModelDerivativeOfFreeColumnsAndOwnsItsData)
{
    std::vector<double> x = {0.1, 0.5, 1.0, 2.0};
    std::vector<double> y = {0.2, 0.8, 1.1, 1.3};
    // Exp1 with b1 fixed at root 0.9 under force positive; the free columns are a1 and a0.
    auto rc = std::make_unique<AnalyticResidualComputer>(T::Exp1, x.data(), x.size(), y.data(), nullptr, true, 3,
                                                         std::vector<std::optional<double>>{std::nullopt, 0.9},
                                                         std::vector<double>{});
    x.assign(4, 99.0);  // the computer keeps its own copy
    y.assign(4, 99.0);
    // The free vector skips the fixed entry; full is the same point with the root 0.9 put back at
    // index 1.
    const double freeP[] = {1.5, 0.1};
    const double full[] = {1.5, 0.9, 0.1};
    std::vector<double> J(8), r(4), model(4);
    rc->computeJacobian(freeP, J.data());
    rc->computeResiduals(freeP, r.data());
    rc->evaluateModel(full, model.data());
    const double xs[] = {0.1, 0.5, 1.0, 2.0};
    const double ys[] = {0.2, 0.8, 1.1, 1.3};
    for (int i = 0; i < 4; ++i) {
        // The derivative is asked for with the full vector and the index in it. Free column 0 is
        // full index 0, while free column 1 is full index 2, the constant, whose derivative is 1.
        EXPECT_DOUBLE_EQ(J[2 * i], evaluateAnalyticDerivative(T::Exp1, xs[i], full, 0, true, 3));
        EXPECT_DOUBLE_EQ(J[2 * i + 1], 1.0);
        // Under force positive the parameter is the root of the rate, so 0.9 acts as the rate
        // 0.81.
        EXPECT_DOUBLE_EQ(model[i], 1.5 * (1 - std::exp(-0.81 * xs[i])) + 0.1);
        EXPECT_DOUBLE_EQ(r[i], ys[i] - model[i]);
    }
}

TEST(AnalyticFitParams, TableOperations)
{
    AnalyticFitParams table;
    // A table for no function has no rows, and this is what isConfigured reports as false.
    table.initForType(T::None, 3);
    EXPECT_TRUE(table.params.empty());
    EXPECT_FALSE(table.isConfigured());

    table.initForType(T::Polynomial, 2);
    ASSERT_EQ(table.params.size(), 3u);
    EXPECT_EQ(table.params[0].name, "a1");
    EXPECT_EQ(table.params[1].name, "a2");
    EXPECT_EQ(table.params[2].name, "a0");
    for (const auto& p : table.params) {
        EXPECT_EQ(p.value, 0.0);
        EXPECT_EQ(p.constraint, 0);
    }
    EXPECT_EQ(table.selectedRow, -1);
    EXPECT_EQ(table.paramByIndex(3), nullptr);
    EXPECT_EQ(table.paramByIndex(-1), nullptr);
    EXPECT_FALSE(table.hasFixedParams());
    table.params[1].constraint = 1;
    EXPECT_TRUE(table.hasFixedParams());

    // The rename creates a second "a0" on purpose, to pin down which row a lookup by name returns.
    table.params[0].name = "a0";
    table.params[0].value = 4;
    EXPECT_EQ(table.paramByName("a0"), &table.params[0]);  // the first of two

    FitResults unrelated;
    unrelated.parameters.push_back({});
    unrelated.parameters.back().name = "zz";
    unrelated.parameters.back().value = 7;
    // Results are matched to rows by name. "zz" matches none, so the table keeps its values; once
    // renamed to "a2" the same 7 lands in the second row although it is the first result.
    table.updateFromResults(unrelated);
    EXPECT_EQ(table.buildParamVector(), (std::vector<double>{4, 0, 0}));
    FitResults named = unrelated;
    named.parameters.back().name = "a2";
    table.updateFromResults(named);
    EXPECT_EQ(table.buildParamVector(), (std::vector<double>{4, 7, 0}));

    table.clear();
    EXPECT_FALSE(table.isConfigured());
}

// The table holds rates as the user types them and as a fit writes them back: a typed rate 2
// draws exp(-2 t), the curve the fit starts from. A negative rate starts the fit at zero.
TEST(AnalyticFitParams, CurveTakesExponentialRatesAsTypedAndChi2)
{
    AnalyticFitParams table;
    table.initForType(T::Exp1, 3);
    table.params[0].value = 1;
    table.params[1].value = 2;
    table.params[2].value = 0;
    EXPECT_TRUE(table.usesForcePositiveRates());
    const std::vector<double> x = {0, 0.5, 1};
    // The vector starts with the wrong size and a stale value; evaluation has to resize and
    // overwrite it.
    std::vector<double> out = {9};
    evaluateAnalyticParams(table, x, out);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], 1 - std::exp(-2 * x[i]));

    // Three times against two values: a length mismatch returns 0 instead of reading past the
    // shorter vector.
    EXPECT_EQ(computeAnalyticChi2(table, x, {1, 2}), 0.0);
    // The curve is 1 - exp(-2x), so against y = 1 the residuals are exp(-2x) at x = 0, 0.5 and 1;
    // their squares are 1, exp(-2) and exp(-4).
    EXPECT_NEAR(computeAnalyticChi2(table, x, {1, 1, 1}), 1 + std::exp(-2.0) + std::exp(-4.0), 1e-14);

    table.params[1].value = -2;
    evaluateAnalyticParams(table, x, out);
    // A rate clamped to zero gives 1 - exp(0) = 0 at each x, and the constant is 0 as well.
    for (double v : out) EXPECT_EQ(v, 0.0);

    // Hyperbola rows are not squared by the table.
    AnalyticFitParams hyperbola;
    hyperbola.initForType(T::Hyperbola, 3);
    hyperbola.params[0].value = 2;
    hyperbola.params[1].value = -3;
    evaluateAnalyticParams(hyperbola, {1.0}, out);
    // The typed -3 is used as it stands and gives 2 / (-3 + 1) = -1; squared it would give 2 / (9
    // + 1) = 0.2.
    EXPECT_DOUBLE_EQ(out[0], 2.0 * 1.0 / (-3.0 + 1.0));

    AnalyticFitParams empty;
    evaluateAnalyticParams(empty, x, out);
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0}));
}

}  // namespace
}  // namespace fitting
