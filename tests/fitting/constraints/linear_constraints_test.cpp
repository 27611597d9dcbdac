#include "fitting/constraints/linear_constraints.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_domain.h"
#include "fitting/constraints/cycle_fixture.h"
#include "fitting/constraints/thermodynamic_cycles.h"
#include "support/log_capture.h"

namespace {

using fitting::ConstraintType;
using fitting::FitParameter;
using fitting::FitParameterVector;
using fitting::LinearConstraints;
using fitting::ReactionCycle;

// Rate constants whose equilibrium constants follow species potentials:
// ln k+ - ln k- = mu(reactants) - mu(products), so every balanced loop has
// product 1 and a path from X to Y has product exp(mu(X) - mu(Y)).
std::vector<double> consistentRates(const kinetics::System& m, const std::vector<double>& mu)
{
    std::vector<double> k(m.reactions.size());
    for (std::size_t i = 0; i + 1 < m.reactions.size(); i += 2) {
        const auto& r = m.reactions[i];
        auto at = [&](std::int32_t s) { return s >= 0 ? mu[static_cast<std::size_t>(s)] : 0.0; };
        const double reverse = 0.5 + 0.37 * static_cast<double>(i);
        k[i + 1] = reverse;
        k[i] = reverse * std::exp(at(r.reactant0) + at(r.reactant1) - at(r.product0) - at(r.product1));
    }
    return k;
}

// A ln-rate vector over the given rates: fitted entries in reaction order, except
// those named in `fixed` and the followers in `ratio` (follower -> master).
FitParameterVector lnRateVector(const std::vector<double>& k, const std::vector<int>& fixed = {},
                                const std::vector<std::pair<int, int>>& ratio = {})
{
    FitParameterVector v;
    v.lnRates = true;
    v.bounded = true;
    for (std::size_t i = 0; i < k.size(); ++i) {
        FitParameter p;
        p.name = fitting::formatRateName(static_cast<int>(i));
        p.value = p.initialValue = k[i];
        p.constraint = ConstraintType::Bounded;
        p.reaction = static_cast<std::int32_t>(i);
        for (int f : fixed) {
            if (f == static_cast<int>(i)) p.constraint = ConstraintType::Fixed;
        }
        for (const auto& [follower, master] : ratio) {
            if (follower == static_cast<int>(i)) {
                p.constraint = ConstraintType::Ratio;
                p.ratioMaster = fitting::formatRateName(master);
                p.ratio = k[i] / k[static_cast<std::size_t>(master)];
            }
        }
        v.parameters.push_back(p);
    }
    for (std::size_t i = 0; i < v.parameters.size(); ++i) {
        FitParameter& p = v.parameters[i];
        if (p.constraint == ConstraintType::Fixed || p.constraint == ConstraintType::Ratio) continue;
        p.fitIndex = static_cast<std::int32_t>(v.fittingArray.size());
        v.fittingArray.push_back(std::log(p.value));
        v.fitToParam.push_back(i);
    }
    return v;
}

// A x - b per row.
std::vector<double> misses(const LinearConstraints& c, const std::vector<double>& x)
{
    std::vector<double> out;
    for (std::int32_t i = 0; i < c.rows; ++i) {
        double s = -c.b[static_cast<std::size_t>(i)];
        for (std::int32_t j = 0; j < c.cols; ++j) {
            s += c.A[static_cast<std::size_t>(i * c.cols + j)] * x[static_cast<std::size_t>(j)];
        }
        out.push_back(s);
    }
    return out;
}

ReactionCycle triangle()
{
    ReactionCycle c;
    for (std::int32_t r : {2, 4, 0}) fitting::addCycleStep(c, r, -1, -1);
    c.description = "B=C=A=B";
    return c;
}

TEST(LinearConstraints, RowOfATriangle)
{
    const std::vector<double> k(6, 1.0);
    auto c = fitting::buildConstraintSystem({triangle()}, lnRateVector(k));
    ASSERT_EQ(c.rows, 1);
    EXPECT_EQ(c.cols, 6);
    EXPECT_EQ(c.A, (std::vector<double>{1, -1, 1, -1, 1, -1}));
    EXPECT_EQ(c.b, (std::vector<double>{0.0}));
    EXPECT_EQ(c.labels, (std::vector<std::string>{"B=C=A=B"}));

    // k-1 fixed at 10 leaves the fitting array and moves to the right-hand side.
    std::vector<double> k10 = k;
    k10[1] = 10.0;
    c = fitting::buildConstraintSystem({triangle()}, lnRateVector(k10, {1}));
    EXPECT_EQ(c.A, (std::vector<double>{1, 1, -1, 1, -1}));
    EXPECT_DOUBLE_EQ(c.b[0], std::log(10.0));

    // k-2 following k+2 at ratio 0.5: the pair cancels at k+2's entry.
    std::vector<double> kr = k;
    kr[3] = 0.5;
    c = fitting::buildConstraintSystem({triangle()}, lnRateVector(kr, {}, {{3, 2}}));
    EXPECT_EQ(c.A, (std::vector<double>{1, -1, 0, 1, -1}));
    EXPECT_DOUBLE_EQ(c.b[0], std::log(0.5));
}

TEST(LinearConstraints, RowsLeftOut)
{
    const std::vector<double> k(6, 1.0);
    EXPECT_EQ(fitting::buildConstraintSystem({triangle(), triangle()}, lnRateVector(k)).rows, 1);

    LinearConstraints c = fitting::buildConstraintSystem({}, lnRateVector(k));
    EXPECT_EQ(c.rows, 0);
    EXPECT_EQ(c.cols, 6);
    c = fitting::buildConstraintSystem({triangle()}, lnRateVector(k, {0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(c.rows, 0);
    EXPECT_EQ(c.cols, 0);

    // Three loops over a two-entry array: the third row depends on the first two.
    ReactionCycle a;
    fitting::addCycleStep(a, 0, -1, -1);
    ReactionCycle b;
    fitting::addCycleStep(b, 2, -1, -1);
    ReactionCycle ab;
    fitting::addCycleStep(ab, 0, -1, -1);
    fitting::addCycleStep(ab, 3, -1, -1);
    c = fitting::buildConstraintSystem({a, b, ab}, lnRateVector(k, {1, 3, 4, 5}));
    EXPECT_EQ(c.rows, 2);
}

// Targets without a finite logarithm never reach b: each such row is skipped
// with a warning naming it, the others stay.
TEST(LinearConstraints, NonPositiveTargetsAreSkippedWithAWarning)
{
    const std::vector<double> k(6, 1.0);
    for (double target : {0.0, -2.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        ReactionCycle bad;
        fitting::addCycleStep(bad, 0, -1, -1);
        bad.description = "A=B";
        bad.product = target;
        ReactionCycle good;
        fitting::addCycleStep(good, 2, -1, -1);
        good.description = "B=C";
        good.product = 3.0;
        testsupport::LogCapture log;
        const auto c = fitting::buildConstraintSystem({bad, good}, lnRateVector(k));
        ASSERT_EQ(c.rows, 1) << target;
        EXPECT_EQ(c.labels[0], "B=C");
        EXPECT_DOUBLE_EQ(c.b[0], std::log(3.0));
        EXPECT_TRUE(cycletest::logged(log, "'A=B' skipped")) << target;
    }
    // An infinite fixed rate constant is caught the same way.
    std::vector<double> kinf = k;
    kinf[1] = std::numeric_limits<double>::infinity();
    testsupport::LogCapture log;
    EXPECT_EQ(fitting::buildConstraintSystem({triangle()}, lnRateVector(kinf, {1})).rows, 0);
}

// Rates that satisfy every loop satisfy every row, with fixed and ratio-linked
// rate constants too; scaling one pair's equilibrium constant by f misses the
// rows through it by ln f.
TEST(LinearConstraints, ConsistentRatesSatisfyThermodynamicRows)
{
    const auto m = cycletest::model({"A=B", "B=C", "C=D", "D=A", "A=C", "C+D=E", "E=A+B", "B=F", "F=D"});
    const std::vector<double> mu{0.3, -1.2, 2.0, 0.7, -0.4, 1.1};
    const auto k = consistentRates(m, mu);
    const struct {
        const char* name;
        std::vector<int> fixed;
        std::vector<std::pair<int, int>> ratio;
    } setups[] = {{"all fitted", {}, {}}, {"fixed", {1, 6}, {}}, {"ratio-linked", {4}, {{3, 2}, {9, 0}}}};
    for (const auto& s : setups) {
        const auto v = lnRateVector(k, s.fixed, s.ratio);
        const auto c = fitting::buildThermodynamicConstraints(m, v);
        EXPECT_GE(c.rows, 3) << s.name;
        for (double miss : misses(c, v.fittingArray)) EXPECT_NEAR(miss, 0.0, 1e-12) << s.name;
    }

    // Break pair 1 (B=C): every row through it misses by +-ln f, the rest by 0.
    const double f = 7.5;
    auto broken = k;
    broken[2] *= f;
    const auto v = lnRateVector(broken);
    const auto c = fitting::buildThermodynamicConstraints(m, v);
    const auto ms = misses(c, v.fittingArray);
    int through = 0;
    for (std::int32_t i = 0; i < c.rows; ++i) {
        const double coef = c.A[static_cast<std::size_t>(i * c.cols + 2)];
        EXPECT_NEAR(ms[static_cast<std::size_t>(i)], coef * std::log(f), 1e-12) << c.labels[static_cast<std::size_t>(i)];
        through += coef != 0.0 ? 1 : 0;
    }
    EXPECT_GT(through, 0);
}

TEST(LinearConstraints, ModelWithoutLoopsGivesNoRows)
{
    const auto m = cycletest::model({"A=B", "B=C"});
    const auto c = fitting::buildThermodynamicConstraints(m, lnRateVector(std::vector<double>(4, 1.0)));
    EXPECT_EQ(c.rows, 0);
    EXPECT_EQ(c.cols, 0);
}

LinearConstraints system(std::vector<double> a, std::int32_t cols, const char* label)
{
    LinearConstraints c;
    c.cols = cols;
    c.rows = static_cast<std::int32_t>(a.size()) / cols;
    c.A = std::move(a);
    c.b.assign(static_cast<std::size_t>(c.rows), 0.5);
    c.labels.assign(static_cast<std::size_t>(c.rows), label);
    return c;
}

TEST(LinearConstraints, Combine)
{
    auto r = fitting::combineConstraintSystems(system({1, -1, 0}, 3, "x"), system({0, 1, -1}, 3, "y"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.constraints.rows, 2);
    EXPECT_EQ(r.constraints.cols, 3);
    EXPECT_EQ(r.constraints.A, (std::vector<double>{1, -1, 0, 0, 1, -1}));
    EXPECT_EQ(r.constraints.labels, (std::vector<std::string>{"x", "y"}));

    r = fitting::combineConstraintSystems(system({1, -1, 0}, 3, "x"), system({1, -1, 0}, 3, "y"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.constraints.rows, 0);
    EXPECT_EQ(r.constraints.cols, 0);
    EXPECT_TRUE(r.constraints.A.empty() && r.constraints.b.empty() && r.constraints.labels.empty());

    r = fitting::combineConstraintSystems(system({1}, 1, "x"), system({2}, 1, "y"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.constraints.rows, 0);
    EXPECT_EQ(r.constraints.cols, 1);

    // Rows of another length cannot be stacked (and are not read past their end).
    r = fitting::combineConstraintSystems(system({1, -1, 0, 0}, 4, "x"), system({0, 1}, 2, "y"));
    EXPECT_EQ(r.status, 1);
}

// The rows address the fitting array as the parameter vector builds it from a
// model: box bounds with ln rates, k-1 held fixed (group 1), k-2 linked to k+2
// (group 2).
TEST(LinearConstraints, RowsOverAVectorBuiltFromTheModel)
{
    auto m = cycletest::model({"A=B", "B=C", "C=A"});
    // K1 K2 K3 = (2/10) (3/1.5) (5/2) = 1.
    cycletest::addRateConstants(m, {2.0, 10.0, 3.0, 1.5, 5.0, 2.0});
    m.parameters[1].group = 1;
    m.parameters[2].group = 2;
    m.parameters[3].group = 2;
    fitting::FitConfig config;
    config.useBoxConstraints = true;
    config.fitLnRates = true;
    const FitParameterVector v(m, fitting::FitDomain::wholeSystem(m), config);
    ASSERT_EQ(v.fittingArray.size(), 4u);

    const auto c = fitting::buildThermodynamicConstraints(m, v);
    ASSERT_EQ(c.rows, 1);
    EXPECT_EQ(c.cols, 4);
    EXPECT_NEAR(misses(c, v.fittingArray)[0], 0.0, 1e-12);

    // k+3 five times larger: the loop misses by ln 5 in its own direction.
    auto x = v.fittingArray;
    const auto* k3 = v.paramByName("k+3");
    ASSERT_NE(k3, nullptr);
    x[static_cast<std::size_t>(k3->fitIndex)] += std::log(5.0);
    const double coef = c.A[static_cast<std::size_t>(k3->fitIndex)];
    EXPECT_NEAR(misses(c, x)[0], coef * std::log(5.0), 1e-12);
    EXPECT_EQ(std::abs(coef), 1.0);
}

}  // namespace
