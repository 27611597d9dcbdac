/*
 * Checks the linear solve that finds spectra s from profiles q (times x components) and data y
 * (times x wavelengths), so that q * s approximates y. The last argument picks the plain
 * least-squares solution when true and the non-negative one when false. The plain mode is compared
 * with Eigen's own decompositions; the non-negative mode is checked through its optimality
 * conditions, which need no second solver. Each wavelength is a separate problem, so one bad
 * column must not disturb its neighbours.
 */
#include "spectra/least_squares/solve_spectra.h"

#include <cmath>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Concentration profiles of A -> B -> C sampled at m times, plus a baseline drift.
MatrixXd profiles(int m)
{
    MatrixXd q(m, 4);
    const double k1 = 3.0;
    const double k2 = 0.7;
    for (int i = 0; i < m; ++i) {
        // Spreads m points evenly over 0 to 4, so m must be at least 2 to avoid dividing by zero.
        const double t = 4.0 * i / (m - 1);
        const double a = std::exp(-k1 * t);
        const double b = k1 / (k2 - k1) * (std::exp(-k1 * t) - std::exp(-k2 * t));
        q(i, 0) = a;
        q(i, 1) = b;
        // The first three columns sum to 1 at each time; the drift in the fourth grows with t and
        // is independent of them.
        q(i, 2) = 1.0 - a - b;
        q(i, 3) = 0.05 * t;
    }
    return q;
}

// Spectra with bands that go to zero and a little noise, so that the
// non-negative solve meets active constraints at many wavelengths.
MatrixXd noisySpectra(const MatrixXd& q, int wavelengths, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    MatrixXd s(q.cols(), wavelengths);
    for (int c = 0; c < q.cols(); ++c)
        for (int j = 0; j < wavelengths; ++j) {
            // Bands are centred at 10, 30, 50 and 70, so each component is close to zero over much
            // of the range, where noise pushes the free solution below zero.
            const double centre = 10.0 + 20.0 * c;
            s(c, j) = std::exp(-0.5 * std::pow((j - centre) / 6.0, 2));
        }
    MatrixXd y = q * s;
    for (int i = 0; i < y.rows(); ++i)
        for (int j = 0; j < y.cols(); ++j)
            y(i, j) += noise(gen);
    return y;
}

TEST(SolveSpectra, UnconstrainedIsTheLeastSquaresSolution)
{
    const MatrixXd q = profiles(60);
    const MatrixXd y = noisySpectra(q, 80, 1);
    const MatrixXd s = spectra::solveSpectra(q, y, true);
    const MatrixXd expected = q.colPivHouseholderQr().solve(y);
    EXPECT_LE((s - expected).cwiseAbs().maxCoeff(), 1e-10 * expected.cwiseAbs().maxCoeff());
    EXPECT_LT(s.minCoeff(), 0.0);  // noise makes some values negative

    // Rank-deficient profiles (a column repeated): the minimum-norm solution.
    MatrixXd dup(q.rows(), 5);
    // Five columns of rank 4 have infinitely many least-squares solutions. The pseudoinverse picks
    // the one of smallest norm, which shares the weight equally between the two equal columns.
    dup << q, q.col(1);
    const MatrixXd sd = spectra::solveSpectra(dup, y, true);
    const MatrixXd pinv = dup.completeOrthogonalDecomposition().pseudoInverse();
    EXPECT_LE((sd - pinv * y).cwiseAbs().maxCoeff(), 1e-9 * sd.cwiseAbs().maxCoeff());
}

TEST(SolveSpectra, NonNegativeMeetsKuhnTuckerAtEveryWavelength)
{
    const MatrixXd q = profiles(50);
    const MatrixXd y = noisySpectra(q, 120, 2);
    const MatrixXd s = spectra::solveSpectra(q, y, false);
    ASSERT_EQ(s.rows(), 4);
    ASSERT_EQ(s.cols(), 120);
    int active = 0;
    for (int j = 0; j < y.cols(); ++j) {
        const VectorXd x = s.col(j);
        // This is the downhill direction of the squared error. At the optimum it vanishes for
        // positive entries and is not positive for entries held at zero, since raising those would
        // not improve the fit. The problem is convex, so meeting these conditions proves the
        // solution optimal.
        const VectorXd dual = q.transpose() * (y.col(j) - q * x);
        // The tiny addend keeps the tolerance above zero for an all-zero column.
        const double scale = q.norm() * (y.col(j).norm() + 1e-300);
        for (int c = 0; c < 4; ++c) {
            ASSERT_GE(x(c), 0.0);
            if (x(c) > 0.0) {
                EXPECT_LE(std::fabs(dual(c)), 1e-11 * scale);
            } else {
                EXPECT_LE(dual(c), 1e-11 * scale);
                ++active;
            }
        }
    }
    // Of 480 entries more than 50 must sit at zero; otherwise the constraint would hardly be
    // tested.
    EXPECT_GT(active, 50);

    // Where the least-squares solution is positive, both modes agree.
    MatrixXd clean = q * MatrixXd::Constant(4, 3, 0.5);
    // The exact solution is 0.5 everywhere, so the constraint never binds.
    const MatrixXd sn = spectra::solveSpectra(q, clean, false);
    const MatrixXd su = spectra::solveSpectra(q, clean, true);
    EXPECT_LE((sn - su).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(SolveSpectra, SpecialTargetColumns)
{
    const MatrixXd q = profiles(20);
    MatrixXd y = noisySpectra(q, 4, 3);
    y.col(1).setZero();
    // One NaN time point spoils the whole of wavelength 2: the plain mode passes NaN on, the
    // non-negative mode returns zeros.
    y(7, 2) = NAN;
    for (const bool allowNegative : {true, false}) {
        const MatrixXd s = spectra::solveSpectra(q, y, allowNegative);
        EXPECT_EQ(s.col(1), VectorXd::Zero(4)) << allowNegative;
        for (int c = 0; c < 4; ++c) {
            if (allowNegative)
                EXPECT_TRUE(std::isnan(s(c, 2))) << c;
            else
                EXPECT_EQ(s(c, 2), 0.0) << c;
        }
        // The other wavelengths are unaffected by the bad one.
        EXPECT_TRUE(s.col(0).allFinite());
        EXPECT_TRUE(s.col(3).allFinite());
    }
}

TEST(SolveSpectra, MoreComponentsThanTimePoints)
{
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    MatrixXd q(3, 6);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 6; ++j)
            q(i, j) = u(gen);
    MatrixXd y(3, 10);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 10; ++j)
            y(i, j) = u(gen);
    const MatrixXd s = spectra::solveSpectra(q, y, false);
    for (int j = 0; j < 10; ++j) {
        // Three time points allow at most three independent columns, so no more than three of the
        // six components may be positive.
        EXPECT_LE((s.col(j).array() > 0.0).count(), 3) << j;
        EXPECT_GE(s.col(j).minCoeff(), 0.0);
    }
}

TEST(SolveSpectra, MismatchedTimePointsAreRejected)
{
    const MatrixXd q = profiles(10);
    // Nine data rows against ten profile rows must throw in both modes.
    const MatrixXd y = MatrixXd::Ones(9, 3);
    EXPECT_THROW(spectra::solveSpectra(q, y, true), std::invalid_argument);
    EXPECT_THROW(spectra::solveSpectra(q, y, false), std::invalid_argument);
}

} // namespace
