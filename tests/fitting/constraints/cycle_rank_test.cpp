#include "fitting/constraints/cycle_rank.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "fitting/constraints/cycle_fixture.h"
#include "fitting/constraints/cycle_graph.h"
#include "fitting/constraints/thermodynamic_cycles.h"

namespace {

using fitting::ReactionCycle;

ReactionCycle cycleOf(std::vector<std::int32_t> reactions)
{
    ReactionCycle c;
    for (std::int32_t r : reactions) fitting::addCycleStep(c, r, -1, -1);
    return c;
}

// Rank by the threshold written out: a singular value counts unless it is below
// max(smax * max(1, min(rows, cols)) * 2^-52, smallest normal double).
int formulaRank(const Eigen::MatrixXd& m)
{
    const Eigen::VectorXd s = Eigen::JacobiSVD<Eigen::MatrixXd>(m).singularValues();
    const double diag = std::max<double>(1.0, static_cast<double>(std::min(m.rows(), m.cols())));
    const double cut = std::max(s(0) * diag * std::ldexp(1.0, -52), std::numeric_limits<double>::min());
    int rank = 0;
    for (Eigen::Index i = 0; i < s.size(); ++i) rank += s(i) < cut ? 0 : 1;
    return rank;
}

TEST(CycleRank, FullRowRankUsesEigensDefaultThreshold)
{
    EXPECT_TRUE(fitting::isFullRowRank(Eigen::MatrixXd(0, 4)));
    EXPECT_FALSE(fitting::isFullRowRank(Eigen::MatrixXd::Zero(1, 4)));
    Eigen::MatrixXd m(2, 3);
    m << 1, -1, 0, 0, 1, -1;
    EXPECT_TRUE(fitting::isFullRowRank(m));
    Eigen::MatrixXd dependent(3, 3);
    dependent << 1, -1, 0, 0, 1, -1, 1, 0, -1;
    EXPECT_FALSE(fitting::isFullRowRank(dependent));
    Eigen::MatrixXd wide(3, 2);
    wide << 1, 0, 0, 1, 1, 1;
    EXPECT_FALSE(fitting::isFullRowRank(wide));
    Eigen::MatrixXd withNaN = m;
    withNaN(0, 0) = std::nan("");
    EXPECT_FALSE(fitting::isFullRowRank(withNaN));

    // Near the threshold both counts agree: a second row off the first by
    // multiples of the cut.
    for (double eps : {1e-17, 1e-16, 4e-16, 1e-15, 1e-12}) {
        Eigen::MatrixXd near(2, 2);
        near << 1, 1, 1, 1 + eps;
        EXPECT_EQ(fitting::isFullRowRank(near), formulaRank(near) == 2) << eps;
    }
}

TEST(CycleRank, SelectionKeepsShortestIndependentLoops)
{
    const auto m = cycletest::model({"A=B", "B=C", "C=A"});
    const auto cycles = fitting::findThermodynamicCycles(m);
    ASSERT_EQ(fitting::selectIndependentCycles(cycles, 6).size(), 1u);

    // Two copies of a loop: only the first is kept; shorter loops go first.
    const ReactionCycle tri = cycleOf({2, 4, 0});
    const ReactionCycle square = cycleOf({0, 2, 4, 7});
    const ReactionCycle tri2 = cycleOf({4, 6, 9});
    auto picked = fitting::selectIndependentCycles({square, tri, tri, tri2}, 10);
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ(picked[0], tri);
    EXPECT_EQ(picked[1], tri2);
    EXPECT_EQ(picked[2], square);

    // The square is the sum of the two triangles (pair 2 cancels): dependent.
    const ReactionCycle triA = cycleOf({0, 2, 9});   // A=B=C=A over pairs 0, 1, 4
    const ReactionCycle triB = cycleOf({8, 4, 6});   // A=C=D=A over pairs 4, 2, 3
    const ReactionCycle sq = cycleOf({0, 2, 4, 6});  // A=B=C=D=A
    picked = fitting::selectIndependentCycles({triA, triB, sq}, 10);
    EXPECT_EQ(picked.size(), 2u);

    EXPECT_TRUE(fitting::selectIndependentCycles({tri}, 0).empty());
    EXPECT_TRUE(fitting::selectIndependentCycles({}, 6).empty());
}

TEST(CycleRank, IndependenceOfOneCycleUsesForwardColumns)
{
    const ReactionCycle triA = cycleOf({0, 2, 9});
    const ReactionCycle triB = cycleOf({8, 4, 6});
    const ReactionCycle sq = cycleOf({0, 2, 4, 6});
    EXPECT_TRUE(fitting::isCycleIndependentOfSet(triA, {}, 10));
    EXPECT_FALSE(fitting::isCycleIndependentOfSet(triA, {triA}, 10));
    EXPECT_TRUE(fitting::isCycleIndependentOfSet(triB, {triA}, 10));
    EXPECT_FALSE(fitting::isCycleIndependentOfSet(sq, {triA, triB}, 10));
    EXPECT_TRUE(fitting::isCycleIndependentOfSet(sq, {triA}, 0));
    // Only forward columns count: a loop whose pairs all lie beyond n adds nothing.
    EXPECT_FALSE(fitting::isCycleIndependentOfSet(triB, {triA}, 1));
}

// The selection as the procedure states it: every candidate row stacked under
// the accepted ones and put through the SVD rank test.
std::vector<ReactionCycle> literalSelection(std::vector<ReactionCycle> cycles, int n)
{
    std::stable_sort(cycles.begin(), cycles.end(),
                     [](const auto& a, const auto& b) { return a.reactions.size() < b.reactions.size(); });
    std::vector<ReactionCycle> out;
    Eigen::MatrixXd accepted(0, n);
    for (const auto& c : cycles) {
        std::map<std::int32_t, std::int32_t> pairs;
        for (std::size_t k = 0; k < c.reactions.size(); ++k) pairs[(c.reactions[k] / 2) * 2] = c.signs[k];
        Eigen::MatrixXd stacked(accepted.rows() + 1, n);
        stacked.topRows(accepted.rows()) = accepted;
        stacked.row(accepted.rows()).setZero();
        for (const auto& [f, sign] : pairs) {
            if (f < n) stacked(accepted.rows(), f) += sign;
            if (f + 1 < n) stacked(accepted.rows(), f + 1) -= sign;
        }
        if (fitting::isFullRowRank(stacked)) {
            accepted = stacked;
            out.push_back(c);
        }
    }
    return out;
}

TEST(CycleRank, SelectionMatchesTheLiteralProcedure)
{
    const kinetics::System models[] = {
        cycletest::lattice(4, 4),
        cycletest::lattice(5, 5),
        cycletest::model({"A=B", "A=C", "A=D", "B=C", "B=D", "C=D"}),
        cycletest::model({"E+S=ES", "ES=EP", "EP=E+P", "S=P", "E+P=X", "X=ES", "X=Y", "Y=S"}),
    };
    for (const auto& m : models) {
        const auto cycles = fitting::findThermodynamicCycles(m);
        const int n = static_cast<int>(m.reactions.size());
        EXPECT_EQ(fitting::selectIndependentCycles(cycles, n), literalSelection(cycles, n));
        // Fewer columns than pairs cut rows short; the results still agree.
        EXPECT_EQ(fitting::selectIndependentCycles(cycles, n / 3), literalSelection(cycles, n / 3));
    }
}

TEST(CycleRank, EveryFoundLoopIsIndependentOfTheEmptySet)
{
    const auto m = cycletest::lattice(3, 3);
    for (const auto& c : fitting::findThermodynamicCycles(m)) {
        EXPECT_TRUE(fitting::isCycleIndependentOfSet(c, {}, static_cast<int>(m.reactions.size())));
    }
}

}  // namespace
