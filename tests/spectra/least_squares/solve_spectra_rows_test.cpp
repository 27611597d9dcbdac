#include "spectra/least_squares/solve_spectra.h"

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Eigen::MatrixXd;

// Positive overlapping courses and noisy bands, so the non-negative solve
// meets active constraints at some wavelengths.
void problem(int m, int wavelengths, MatrixXd& q, MatrixXd& y)
{
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    q.resize(m, 3);
    for (int i = 0; i < m; ++i) {
        const double t = 0.1 * i;
        q(i, 0) = std::exp(-t);
        q(i, 1) = 1.0 - std::exp(-t);
        q(i, 2) = 0.3 + 0.01 * t;
    }
    y.resize(m, wavelengths);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < wavelengths; ++j)
            y(i, j) = q(i, 0) * std::exp(-0.01 * (j - 5) * (j - 5)) + q(i, 1) * std::exp(-0.01 * (j - 25) * (j - 25)) +
                      noise(gen);
}

// The row form must give bit-identical spectra to the dense form, also when
// the rows live in separate blocks (as stacked experiments do).
TEST(SolveSpectraRows, EqualsDenseSolveExactlyInBothModes)
{
    MatrixXd q;
    MatrixXd y;
    problem(40, 30, q, y);
    std::vector<std::vector<double>> first(25);
    std::vector<std::vector<double>> second(15);
    std::vector<const double*> rows;
    for (int i = 0; i < 40; ++i) {
        std::vector<double>& row = i < 25 ? first[std::size_t(i)] : second[std::size_t(i - 25)];
        for (int j = 0; j < 30; ++j)
            row.push_back(y(i, j));
        rows.push_back(row.data());
    }
    for (const bool allowNegative : {true, false}) {
        SCOPED_TRACE(allowNegative);
        const MatrixXd dense = spectra::solveSpectra(q, y, allowNegative);
        const MatrixXd fromRows = spectra::solveSpectraRows(q, rows, 30, allowNegative);
        ASSERT_EQ(fromRows.rows(), dense.rows());
        ASSERT_EQ(fromRows.cols(), dense.cols());
        EXPECT_TRUE((fromRows.array() == dense.array()).all());
        if (!allowNegative)
            EXPECT_GE(fromRows.minCoeff(), 0.0);
        else
            EXPECT_LT(fromRows.minCoeff(), 0.0); // the noise makes some unconstrained values negative
    }
    rows.pop_back();
    EXPECT_THROW(spectra::solveSpectraRows(q, rows, 30, true), std::invalid_argument);
    EXPECT_THROW(spectra::solveSpectraRows(q, rows, 30, false), std::invalid_argument);
}

} // namespace
