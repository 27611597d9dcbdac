// The one pass over a Jacobian: its sums and triangle against separate
// computations, from either layout, and the layout change it reads in place of.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "fitting/solvers/jacobian_pass.h"
#include "support/special_values.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// A smooth tall Jacobian with one odd column and residuals beside it.
std::pair<MatrixXd, VectorXd> passFixture(Eigen::Index m, Eigen::Index n)
{
    MatrixXd J(m, n);
    VectorXd r(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        const double t = 4.0 * static_cast<double>(i) / static_cast<double>(m);
        for (Eigen::Index j = 0; j < n; ++j)
            J(i, j) = std::exp(-0.7 * static_cast<double>(j) * t) + 1e-3 * std::sin(7.0 * i + j);
        r(i) = std::cos(3.0 * i) + t;
    }
    return {J, r};
}

// J row-major, each entry times `sign`.
std::vector<double> rowsOf(const MatrixXd& J, double sign)
{
    std::vector<double> rows(static_cast<std::size_t>(J.size()));
    for (Eigen::Index i = 0; i < J.rows(); ++i)
        for (Eigen::Index j = 0; j < J.cols(); ++j) rows[static_cast<std::size_t>(i * J.cols() + j)] = sign * J(i, j);
    return rows;
}

// Norms and J^T r as sums of their own; the triangle of the row layout, either
// sign, is that of the column layout; without the fold, the same sums alone.
// Short (reduced whole) and tall (folded by blocks, a short last block), the
// last with more columns than the fixed-size kernels take.
TEST(SummarizeJacobian, OnePassGivesTheSeparateSumsAndTheColumnLayoutsTriangle)
{
    const std::vector<std::pair<Eigen::Index, Eigen::Index>> shapes{{7, 3}, {3001, 4}, {1100, 5}, {1101, 9}};
    for (const auto& [m, n] : shapes) {
        SCOPED_TRACE(testing::Message() << m << " x " << n);
        const auto [J, r] = passFixture(m, n);
        const fitting::ReducedJacobian columns = fitting::reduceJacobian(J, r);
        for (const double sign : {-1.0, 1.0}) {
            SCOPED_TRACE(sign);
            const std::vector<double> rows = rowsOf(J, sign);
            for (const bool fold : {true, false}) {
                const fitting::JacobianSummary s = fitting::summarizeJacobian({rows.data(), m, n, sign}, r, fold);
                ASSERT_TRUE(s.finite);
                ASSERT_EQ(s.folded, fold);
                for (Eigen::Index j = 0; j < n; ++j) {
                    double squares = 0.0, products = 0.0;
                    for (Eigen::Index i = 0; i < m; ++i) {
                        squares += J(i, j) * J(i, j);
                        products += J(i, j) * r(i);
                    }
                    EXPECT_NEAR(s.columnNorms(j), std::sqrt(squares), 1e-13 * std::sqrt(squares)) << j;
                    EXPECT_NEAR(s.gradient(j), products, 1e-12 * std::sqrt(squares) * r.norm()) << j;
                }
                EXPECT_NEAR(s.reduced.jacobianNorm, J.norm(), 1e-13 * J.norm());
                if (!fold) {
                    EXPECT_EQ(s.reduced.R.size(), 0);
                    continue;
                }
                EXPECT_EQ(s.reduced.R, columns.R);
                EXPECT_EQ(s.reduced.c, columns.c);
            }
        }
    }
}

// One entry that is not finite anywhere in J makes the pass say so; entries
// whose squares overflow are finite, with an infinite norm.
TEST(SummarizeJacobian, FinitenessOfEveryEntry)
{
    struct Case {
        Eigen::Index m;
        Eigen::Index row;
        double value;
        bool finite;
    };
    for (const Case& c : {Case{7, 6, kNaN, false}, Case{3001, 3000, kNaN, false}, Case{3001, 0, -kInf, false},
                          Case{3001, 1500, kInf, false}, Case{7, 3, 1e200, true}, Case{3001, 2999, -1e200, true}}) {
        SCOPED_TRACE(testing::Message() << c.m << " rows, row " << c.row << " = " << c.value);
        auto [J, r] = passFixture(c.m, 4);
        J(c.row, 2) = c.value;
        const std::vector<double> rows = rowsOf(J, -1.0);
        const fitting::JacobianSummary s = fitting::summarizeJacobian({rows.data(), c.m, 4, -1.0}, r);
        EXPECT_EQ(s.finite, c.finite);
        if (c.finite) EXPECT_EQ(s.columnNorms(2), kInf);
    }
}

// Tall Jacobians are reduced in blocks: the reduced system must reproduce the
// full one, ||J d + r||^2 = ||R d + c||^2 + ||r||^2 - ||c||^2, for any d.
TEST(ReduceJacobian, BlockedReductionMatchesTheFullSystem) {
    // Short, tall with a last block of other length (odd), tall; the last case
    // with a column of zeros (a parameter the data do not see). One, four, five
    // and seven columns fold in the fixed-size kernels, nine in the general one.
    for (const Eigen::Index n : {Eigen::Index(1), Eigen::Index(4), Eigen::Index(5), Eigen::Index(7), Eigen::Index(9)})
    for (Eigen::Index m : {Eigen::Index(7), Eigen::Index(1100), Eigen::Index(50000), Eigen::Index(3001)}) {
        SCOPED_TRACE(testing::Message() << m << " x " << n);
        Eigen::MatrixXd J(m, n);
        Eigen::VectorXd r(m);
        for (Eigen::Index i = 0; i < m; ++i) {
            const double t = 4.0 * static_cast<double>(i) / static_cast<double>(m);
            for (Eigen::Index j = 0; j < n; ++j) J(i, j) = std::exp(-0.7 * static_cast<double>(j) * t) + 1e-3 * std::sin(7.0 * i + j);
            r(i) = std::cos(3.0 * i) + t;
        }
        if (m == 3001 && n > 2) J.col(2).setZero();
        const fitting::ReducedJacobian red = fitting::reduceJacobian(J, r);
        ASSERT_EQ(red.R.rows(), std::min(m, n));
        EXPECT_NEAR(red.jacobianNorm, J.norm(), 1e-12 * J.norm());
        EXPECT_LT((red.R.transpose() * red.R - J.transpose() * J).norm(), 1e-11 * (J.transpose() * J).norm());
        for (int trial = 0; trial < 3; ++trial) {
            const VectorXd d = VectorXd::LinSpaced(n, -1.0 + trial, 2.0 * trial);
            const double full = (J * d + r).squaredNorm();
            const double reduced = (red.R * d + red.c).squaredNorm() + r.squaredNorm() - red.c.squaredNorm();
            EXPECT_NEAR(reduced, full, 1e-10 * full) << m;
        }
    }
}

// Nearly dependent columns (a condition number near 1e6): the folded triangle
// gives the least-squares step of the full system to the accuracy of an
// orthogonal reduction (the round-off times the condition), which the normal
// equations (times its square) would not reach.
TEST(ReduceJacobian, BlockedReductionKeepsAnIllConditionedStep) {
    for (const Eigen::Index n : {Eigen::Index(4), Eigen::Index(5)}) {
        SCOPED_TRACE(n);
        const Eigen::Index m = 20001;
        Eigen::MatrixXd J(m, n);
        Eigen::VectorXd r(m);
        for (Eigen::Index i = 0; i < m; ++i) {
            const double t = 10.0 * static_cast<double>(i) / static_cast<double>(m);
            for (Eigen::Index j = 0; j < n; ++j) J(i, j) = std::exp(-(1.0 + 0.03 * static_cast<double>(j)) * t);
            r(i) = std::sin(t) + 1e-3 * std::cos(17.0 * i);
        }
        const Eigen::JacobiSVD<Eigen::MatrixXd> svd(J);
        const double condition = svd.singularValues()(0) / svd.singularValues()(n - 1);
        ASSERT_GT(condition, 1e5);
        ASSERT_LT(condition, 1e10);
        const fitting::ReducedJacobian red = fitting::reduceJacobian(J, r);
        const VectorXd step = red.R.triangularView<Eigen::Upper>().solve(VectorXd(-red.c));
        const VectorXd reference = J.householderQr().solve(VectorXd(-r));
        EXPECT_LT((step - reference).norm(), 1e-15 * condition * reference.norm()) << "condition " << condition;
        EXPECT_LT((J * step + r).norm() - (J * reference + r).norm(), 1e-15 * condition * r.norm());
    }
}

// Two rows by two columns at a time: every entry lands negated where it
// belongs, for even and odd shapes, a single row or column, and shapes across
// the 256-column blocks; and back again.
TEST(NegatedTranspose, EveryEntryNegatedInItsPlace) {
    for (const auto& [rows, cols] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, 1}, {1, 5}, {5, 1}, {2, 2}, {3, 4}, {4, 3}, {7, 5}, {4, 601}, {601, 4}, {3, 513}}) {
        SCOPED_TRACE(testing::Message() << rows << " x " << cols);
        std::vector<double> src(rows * cols);
        for (std::size_t q = 0; q < src.size(); ++q) src[q] = q % 5 == 0 ? -0.0 : 0.5 * static_cast<double>(q) - 3.0;
        std::vector<double> dst(src.size(), kNaN), back(src.size(), kNaN);
        fitting::negatedTranspose(src.data(), rows, cols, dst.data());
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < cols; ++j) {
                const double expected = -src[i * cols + j];
                ASSERT_EQ(std::signbit(dst[j * rows + i]), std::signbit(expected));
                ASSERT_EQ(dst[j * rows + i], expected) << i << "," << j;
            }
        fitting::negatedTranspose(dst.data(), cols, rows, back.data());
        for (std::size_t q = 0; q < src.size(); ++q) ASSERT_EQ(std::signbit(back[q]), std::signbit(src[q]));
        EXPECT_EQ(back, src);
    }
}

}  // namespace
