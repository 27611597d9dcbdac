// The KKT verdict and the parameter accuracy measure on hand-made Jacobians.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include "fitting/solvers/kkt_verdict.h"
#include "support/special_values.h"

namespace {

using Status = fitting::FitResults::KktStatus;

// One parameter, J = (1, 0)^T (unit column), r = (a, c): g = -a, ||r|| = hypot(a, c).
struct OneParameter {
    std::vector<double> J{1.0, 0.0};
    std::vector<double> r;
    std::vector<double> x{0.0};
    fitting::ProblemSpec setup;

    OneParameter(double a, double rNorm) : r{a, std::sqrt(rNorm * rNorm - a * a)} {}
    fitting::FitResults::KktVerdict verdict() const { return fitting::kktVerdict(J, r, x, setup); }
};

TEST(KktVerdict, UnusableInputGivesTheDefault) {
    OneParameter p(1.0, 10.0);
    p.J[0] = kNaN;
    const auto v = p.verdict();
    EXPECT_EQ(v.status, Status::Unknown);
    EXPECT_EQ(v.relativeProjectedGradient, 0.0);
    EXPECT_TRUE(std::isnan(fitting::parameterAccuracy(p.J, p.r, p.x, p.setup).parameterShift));
    OneParameter q(1.0, 10.0);
    q.setup.lower = {0.0, 0.0};
    q.setup.upper = {1.0, 1.0};
    EXPECT_EQ(q.verdict().status, Status::Unknown);
}

TEST(KktVerdict, StatusFromTheRelativeProjectedGradient) {
    struct Row { double rel; Status status; };
    for (const Row& row : {Row{0.02, Status::NotStationary}, Row{0.005, Status::NearStationary},
                           Row{0.0005, Status::Converged}}) {
        OneParameter p(100.0 * row.rel, 100.0);
        const auto v = p.verdict();
        EXPECT_NEAR(v.relativeProjectedGradient, row.rel, 1e-15);
        EXPECT_NEAR(v.projectedGradient, 100.0 * row.rel, 1e-12);
        EXPECT_EQ(v.status, row.status) << row.rel;
    }
    OneParameter zero(0.0, 0.0);
    EXPECT_EQ(zero.verdict().status, Status::Converged);
}

// g = -0.5 at a lower bound: the multiplier has the wrong sign (rel 0.005 with
// ||r|| = 100); g = +0.5 there is a correctly held bound. A point 1e-8 above the
// bound counts as on it, 1e-6 above it is free.
TEST(KktVerdict, BoundSidesAndSigns) {
    struct Row { double a; double offset; int active; int signViolations; Status status; };
    const Row rows[] = {
        {0.5, 1e-8, 1, 1, Status::NearStationary},
        {-0.5, 1e-8, 1, 0, Status::Converged},
        {-0.5, 1e-6, 0, 0, Status::NearStationary},
    };
    for (const Row& row : rows) {
        OneParameter p(row.a, 100.0);
        p.setup.lower = {1.0};
        p.setup.upper = {10.0};
        p.x = {1.0 + row.offset};
        const auto v = p.verdict();
        EXPECT_EQ(v.activeBounds, row.active) << row.a << " " << row.offset;
        EXPECT_EQ(v.signViolations, row.signViolations) << row.a << " " << row.offset;
        EXPECT_EQ(v.status, row.status) << row.a << " " << row.offset;
    }
}

TEST(KktVerdict, InfeasiblePointsAreNotStationary) {
    OneParameter outside(0.0, 1.0);
    outside.setup.lower = {1.0};
    outside.setup.upper = {10.0};
    outside.x = {1.0 - 2e-7};
    const auto v = outside.verdict();
    EXPECT_NEAR(v.boundViolation, 2e-7, 1e-15);
    EXPECT_EQ(v.status, Status::NotStationary);

    // Two parameters, x0 + x1 = 1 missed by 2e-6.
    std::vector<double> J{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    std::vector<double> r{0.0, 0.0, 1.0};
    std::vector<double> x{0.5, 0.5 + 2e-6};
    fitting::ProblemSpec setup;
    setup.constraints = {{1.0, 1.0}, {1.0}, 1, 2, {"sum"}};
    const auto e = fitting::kktVerdict(J, r, x, setup);
    EXPECT_NEAR(e.equalityResidual, 2e-6, 1e-15);
    EXPECT_EQ(e.status, Status::NotStationary);
    x[1] = 0.5;
    EXPECT_EQ(fitting::kktVerdict(J, r, x, setup).status, Status::Converged);
}

// A fixed parameter (equal bounds) with a large gradient is ignored.
TEST(KktVerdict, FixedParametersCountNowhere) {
    std::vector<double> J{1.0, 0.0, 0.0, 1.0};
    std::vector<double> r{5.0, 0.0};
    std::vector<double> x{2.0, 3.0};
    fitting::ProblemSpec setup;
    setup.lower = {2.0, 0.0};
    setup.upper = {2.0, 10.0};
    const auto v = fitting::kktVerdict(J, r, x, setup);
    EXPECT_EQ(v.activeBounds, 0);
    EXPECT_EQ(v.relativeProjectedGradient, 0.0);
    EXPECT_EQ(v.status, Status::Converged);
}

// Straight line y = b0 + b1 t: the accuracy measure against an independent
// Gauss-Newton step from the normal equations, for a short fit and for one
// with as many points as a long measured trace.
TEST(ParameterAccuracy, ShiftsInStandardErrors) {
    for (const int m : {6, 20000}) {
        SCOPED_TRACE(m);
        std::vector<double> J, y;
        for (int i = 0; i < m; ++i) {
            const double t = 5.0 * i / m;
            J.insert(J.end(), {1.0, t});
            y.push_back(0.5 + 2.0 * t + (i % 2 ? 0.1 : -0.1) + 0.03 * std::sin(0.37 * i));
        }
        const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, 2, Eigen::RowMajor>> Jm(J.data(), m, 2);
        const Eigen::Map<const Eigen::VectorXd> yv(y.data(), m);
        const Eigen::Vector2d best = (Jm.transpose() * Jm).ldlt().solve(Jm.transpose() * yv);
        auto residuals = [&](const Eigen::Vector2d& b) {
            Eigen::VectorXd r = yv - Jm * b;
            return std::vector<double>(r.data(), r.data() + m);
        };
        // At the optimum: no shift.
        std::vector<double> xb{best(0), best(1)};
        const auto atBest = fitting::parameterAccuracy(J, residuals(best), xb, {});
        EXPECT_NEAR(atBest.parameterShift, 0.0, 1e-18);
        EXPECT_NEAR(atBest.worstParameterShift, 0.0, 1e-8);

        // Off the optimum: shift of each parameter = |step| / (sqrt(v) sqrt(C_ll)).
        const Eigen::Vector2d off = best + Eigen::Vector2d(0.05, -0.01);
        const std::vector<double> r = residuals(off);
        const Eigen::Map<const Eigen::VectorXd> rv(r.data(), m);
        const Eigen::Matrix2d C = (Jm.transpose() * Jm).inverse();
        const Eigen::Vector2d step = C * Jm.transpose() * rv;
        const double v = rv.squaredNorm() / (m - 2);
        const Eigen::Vector2d shift(std::abs(step(0)) / std::sqrt(v * C(0, 0)),
                                    std::abs(step(1)) / std::sqrt(v * C(1, 1)));
        std::vector<double> xo{off(0), off(1)};
        const auto acc = fitting::parameterAccuracy(J, r, xo, {});
        const double expected = (Jm * step).squaredNorm() / v;
        EXPECT_NEAR(acc.parameterShift, expected, 1e-9 * expected);
        Eigen::Index worst;
        const double worstShift = shift.maxCoeff(&worst);
        EXPECT_EQ(acc.worstIndex, worst);
        EXPECT_NEAR(acc.worstParameterShift, worstShift, 1e-9 * worstShift);
    }
}

TEST(ParameterAccuracy, DegenerateSubspaces) {
    // Every parameter held at a bound by a correctly signed multiplier.
    std::vector<double> J{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    std::vector<double> r{-1.0, -1.0, 1.0};  // g = (1, 1): lower bounds hold
    std::vector<double> x{0.0, 0.0};
    fitting::ProblemSpec setup;
    setup.lower = {0.0, 0.0};
    setup.upper = {1.0, 1.0};
    const auto held = fitting::parameterAccuracy(J, r, x, setup);
    EXPECT_EQ(held.parameterShift, 0.0);
    EXPECT_EQ(held.worstIndex, 0);
    EXPECT_EQ(held.worstParameterShift, 0.0);
    // As many significant singular values as residuals.
    std::vector<double> square{1.0, 0.0, 0.0, 1.0};
    std::vector<double> r2{1.0, 1.0};
    EXPECT_TRUE(std::isnan(fitting::parameterAccuracy(square, r2, x, {}).parameterShift));
}

}  // namespace
