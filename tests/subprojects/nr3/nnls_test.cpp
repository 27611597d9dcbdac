/*
 * Exercises the non-negative least-squares routine nr3::nnls and the rotation and reflection
 * helpers beside it. Most tests go through solve, which supplies copies of the inputs and the work
 * arrays and gathers the results in an Outcome. Answers are judged by the Kuhn-Tucker conditions,
 * by a search over all column subsets or by closed forms. Further cases cover surplus and
 * dependent columns, a NaN target and rejected dimensions.
 */
#include "nr3/nnls.h"

#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

struct Outcome {
    nr3::NnlsMode mode;
    VectorXd x;
    double rnorm;
    std::vector<int> index;
};

Outcome solve(const MatrixXd& a, const VectorXd& b)
{
    const int m = int(a.rows());
    const int n = int(a.cols());
    // nnls takes writable pointers to the matrix and right-hand side, and the tests need the
    // originals afterwards to compute residuals.
    MatrixXd work = a;
    VectorXd rhs = b;
    // A solution entry of -7 or a norm of -1 is impossible, so an output that nnls leaves
    // unwritten stands out.
    Outcome out{nr3::NnlsMode::Solved, VectorXd::Constant(n, -7.0), -1.0, std::vector<int>(size_t(n))};
    std::vector<double> w(static_cast<size_t>(n));
    std::vector<double> zz(static_cast<size_t>(m));
    // Eigen stores a matrix column by column without gaps, so the leading dimension equals the row
    // count and m is passed twice.
    out.mode = nr3::nnls(work.data(), m, m, n, rhs.data(), out.x.data(), w.data(), zz.data(), out.index.data(),
                         &out.rnorm);
    return out;
}

// The exact optimum by trying every positive set: unconstrained least squares
// on the set, accepted when it is positive and no other column could improve it.
VectorXd bruteForceOptimum(const MatrixXd& a, const VectorXd& b)
{
    const int n = int(a.cols());
    double best = INFINITY;
    VectorXd bestX = VectorXd::Zero(n);
    // Bit j of set selects column j. That makes 2^n subsets, 64 at the largest n of 6 used here.
    for (unsigned set = 0; set < (1u << n); ++set) {
        std::vector<int> cols;
        for (int j = 0; j < n; ++j)
            if (set & (1u << j))
                cols.push_back(j);
        VectorXd x = VectorXd::Zero(n);
        // The empty set skips the solve and scores ||b||^2, which leaves a candidate even when
        // every other subset is rejected.
        if (!cols.empty()) {
            MatrixXd sub(a.rows(), Eigen::Index(cols.size()));
            for (size_t c = 0; c < cols.size(); ++c)
                sub.col(Eigen::Index(c)) = a.col(cols[c]);
            const VectorXd xs = sub.colPivHouseholderQr().solve(b);
            // Skipping a subset with a negative entry loses nothing: the constrained optimum is
            // the unconstrained one on its own positive columns, and that subset is tried too.
            if ((xs.array() < 0.0).any())
                continue;
            for (size_t c = 0; c < cols.size(); ++c)
                x(cols[c]) = xs(Eigen::Index(c));
        }
        const double r = (a * x - b).squaredNorm();
        if (r < best) {
            best = r;
            bestX = x;
        }
    }
    return bestX;
}

// Kuhn-Tucker conditions of min ||A x - b|| subject to x >= 0.
void expectKuhnTucker(const MatrixXd& a, const VectorXd& b, const VectorXd& x)
{
    // This is minus half the gradient of ||A x - b||^2. It must vanish where x is positive. Where
    // x is 0 it may not be positive, since raising that entry would then lower the residual.
    const VectorXd dual = a.transpose() * (b - a * x);
    const double scale = a.norm() * (b.norm() + 1e-300);
    for (int j = 0; j < x.size(); ++j) {
        // A failed ASSERT leaves only this helper, so the calling loop carries on with its next
        // column.
        ASSERT_GE(x(j), 0.0);
        if (x(j) > 0.0)
            ASSERT_LE(std::fabs(dual(j)), 1e-11 * scale) << j;
        else
            ASSERT_LE(dual(j), 1e-11 * scale) << j;
    }
}

MatrixXd decayProfiles(int m, int n, std::mt19937& gen)
{
    std::uniform_real_distribution<double> rate(0.2, 5.0);
    MatrixXd q(m, n);
    for (int j = 0; j < n; ++j) {
        const double k = rate(gen) * (j + 1);
        for (int i = 0; i < m; ++i) {
            const double t = 2.0 * i / m;
            // Even columns decay from 1 and odd ones rise from 0, with t running from 0 to just
            // below 2.
            q(i, j) = j % 2 == 0 ? std::exp(-k * t) : 1.0 - std::exp(-k * t);
        }
    }
    return q;
}

TEST(Nnls, KuhnTuckerOnAThousandRandomColumns)
{
    std::mt19937 gen(5);
    std::normal_distribution<double> normal(0.0, 1.0);
    int solved = 0;
    for (int problem = 0; problem < 10; ++problem) {
        const int m = 20 + 10 * problem;
        // Problems 0 to 7 get 2 to 6 columns, and problems 8 and 9 get 10 and 12.
        const int n = problem < 8 ? 2 + problem % 5 : 2 * problem - 6;  // up to 12: more Z columns than one pass takes
        // Eigen's Random draws from std::rand and not from gen, so the seed above does not govern
        // the matrices of the odd problems.
        MatrixXd a = problem % 2 == 0 ? decayProfiles(m, n, gen) : MatrixXd(MatrixXd::Random(m, n));
        for (int column = 0; column < 100; ++column) {
            VectorXd truth(n);
            for (int j = 0; j < n; ++j)
                truth(j) = normal(gen);  // about half the entries want to be negative
            VectorXd b = a * truth;
            for (int i = 0; i < m; ++i)
                b(i) += 0.05 * normal(gen);
            const Outcome out = solve(a, b);
            ASSERT_EQ(out.mode, nr3::NnlsMode::Solved);
            expectKuhnTucker(a, b, out.x);
            EXPECT_NEAR(out.rnorm, (a * out.x - b).norm(), 1e-10 * b.norm());
            ++solved;
        }
    }
    EXPECT_EQ(solved, 1000);
}

TEST(Nnls, EqualsTheExactOptimumOnFixedProblems)
{
    std::mt19937 gen(11);
    for (int problem = 0; problem < 12; ++problem) {
        const int n = 1 + problem % 6;
        // There are always at least three more rows than columns. With independent columns the
        // optimum is then unique, so x itself can be compared and not just the residual.
        const int m = n + 3 + problem;
        const MatrixXd a = problem % 3 == 0 ? decayProfiles(m, n, gen) : MatrixXd(MatrixXd::Random(m, n));
        const VectorXd b = VectorXd::Random(m);
        const VectorXd expected = bruteForceOptimum(a, b);
        const Outcome out = solve(a, b);
        EXPECT_LE((out.x - expected).norm(), 1e-10 * (1.0 + expected.norm())) << "problem " << problem;
    }
}

TEST(Nnls, ClosedFormAndUnconstrainedCases)
{
    // One column: x = A^T b / A^T A when positive, else 0 with rnorm = ||b||.
    MatrixXd a(3, 1);
    a << 1, 2, 2;
    VectorXd b(3);
    b << 3, 1, 4;
    Outcome out = solve(a, b);
    // A^T b = 3 + 2 + 8 = 13 and A^T A = 1 + 4 + 4 = 9.
    EXPECT_NEAR(out.x(0), 13.0 / 9.0, 1e-15);
    EXPECT_NEAR(out.rnorm, (a * out.x - b).norm(), 1e-14);
    // Negating b makes A^T b = -13, so x is held at 0 and the residual is all of b.
    out = solve(a, -b);
    EXPECT_EQ(out.x(0), 0.0);
    EXPECT_NEAR(out.rnorm, b.norm(), 1e-15);

    // A non-negative least-squares solution is returned as it is.
    MatrixXd q = MatrixXd::Random(30, 4);
    VectorXd truth(4);
    // The smallest coefficient, 0.25, is large next to the 1e-3 noise, so the unconstrained
    // solution should stay positive.
    truth << 0.5, 1.5, 2.0, 0.25;
    const VectorXd rhs = q * truth + 1e-3 * VectorXd::Random(30);
    out = solve(q, rhs);
    EXPECT_EQ(out.mode, nr3::NnlsMode::Solved);
    EXPECT_LE((out.x - q.colPivHouseholderQr().solve(rhs)).norm(), 1e-12);
    EXPECT_EQ(std::vector<int>(out.index.begin(), out.index.end()).size(), 4u);
}

TEST(Nnls, MoreColumnsThanRowsStopsAtMPositive)
{
    // With no negative entries in a and b all ones, every column starts out able to improve the
    // fit, yet only three can be independent.
    const MatrixXd a = MatrixXd::Random(3, 6).cwiseAbs();
    const VectorXd b = VectorXd::Ones(3);
    const Outcome out = solve(a, b);
    int positive = 0;
    for (int j = 0; j < 6; ++j)
        positive += out.x(j) > 0.0;
    EXPECT_LE(positive, 3);
    EXPECT_EQ(out.mode, nr3::NnlsMode::Solved);
    // index lists 1-based columns, each once.
    std::vector<int> sorted = out.index;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(Nnls, DependentColumnNeverEntersTwice)
{
    MatrixXd a(4, 2);
    a.col(0) << 1, 2, 3, 4;
    a.col(1) = 2.0 * a.col(0);
    // b is column 0 itself, so (1, 0) and (0, 0.5) both fit exactly and either is accepted.
    const VectorXd b = a.col(0);
    const Outcome out = solve(a, b);
    // One of the two columns carries the fit; the other stays at 0.
    EXPECT_TRUE(out.x(0) == 0.0 || out.x(1) == 0.0);
    EXPECT_NEAR(out.rnorm, 0.0, 1e-13);
    EXPECT_NEAR(out.x(0) + 2.0 * out.x(1), 1.0, 1e-14);
}

TEST(Nnls, NonFiniteTargetsNeverEnter)
{
    MatrixXd a = MatrixXd::Random(5, 3).cwiseAbs();
    VectorXd b = VectorXd::Ones(5);
    // One NaN in b makes its product with every column NaN, which never compares greater than 0,
    // so no column qualifies.
    b(2) = NAN;
    const Outcome out = solve(a, b);
    EXPECT_EQ(out.x, VectorXd::Zero(3));
}

TEST(Nnls, BadDimensionsWriteNothing)
{
    double a = 1.0;
    double b = 1.0;
    // The -3 marks the outputs, so a write made before the dimensions are rejected would show.
    double x = -3.0;
    double w = -3.0;
    double zz = 0.0;
    int index = -3;
    double rnorm = -3.0;
    EXPECT_EQ(nr3::nnls(&a, 1, 0, 1, &b, &x, &w, &zz, &index, &rnorm), nr3::NnlsMode::BadDimensions);
    EXPECT_EQ(nr3::nnls(&a, 1, 1, 0, &b, &x, &w, &zz, &index, &rnorm), nr3::NnlsMode::BadDimensions);
    EXPECT_EQ(x, -3.0);
    EXPECT_EQ(index, -3);
    EXPECT_EQ(rnorm, -3.0);
}

TEST(Nnls, GivensAndHouseholderBlocks)
{
    double c = 0, s = 0, sig = 0;
    nr3::givensG1(3.0, 4.0, c, s, sig);
    EXPECT_DOUBLE_EQ(c, 0.6);
    EXPECT_DOUBLE_EQ(s, 0.8);
    EXPECT_DOUBLE_EQ(sig, 5.0);
    // A zero vector has no direction to rotate, so fixed values are expected in place of 0 / 0.
    nr3::givensG1(0.0, 0.0, c, s, sig);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(sig, 0.0);
    nr3::givensG1(-4.0, 3.0, c, s, sig);
    // Only the defining property is checked: the rotation takes (-4, 3) to (sig, 0), with the sign
    // of sig left open.
    EXPECT_DOUBLE_EQ(c * -4.0 + s * 3.0, sig);
    EXPECT_NEAR(-s * -4.0 + c * 3.0, 0.0, 1e-15);

    // The reflection built on u maps u to (cl, 0, ..., 0) and keeps norms.
    double u[] = {3.0, 1.0, 2.0, 2.0};
    // Two vectors of four lie end to end, matching the trailing 1, 4, 2: step within a vector,
    // step between vectors, and count. The first repeats u, the second is arbitrary.
    double v[] = {3.0, 1.0, 2.0, 2.0, 1.0, -1.0, 0.5, 4.0};
    double up = 0.0;
    nr3::householderH12(1, 1, 2, 4, u, 1, up, v, 1, 4, 2);
    // 9 + 1 + 4 + 4 = 18, and the reflection may pick either sign.
    EXPECT_DOUBLE_EQ(std::fabs(u[0]), std::sqrt(18.0));
    EXPECT_NEAR(v[0], u[0], 1e-14);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(v[i], 0.0, 1e-14);
    double norm = 0.0;
    for (int i = 4; i < 8; ++i)
        norm += v[i] * v[i];
    // The second vector is only reflected, so its squared length stays 18.25.
    EXPECT_NEAR(norm, 1.0 + 1.0 + 0.25 + 16.0, 1e-13);
}

} // namespace
