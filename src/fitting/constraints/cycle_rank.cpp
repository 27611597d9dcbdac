#include "fitting/constraints/cycle_rank.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <numeric>

namespace fitting {

namespace {

// A row whose distance from the span of the accepted rows is below this share
// of its length is dependent for the SVD test as well; only rows above it need
// the SVD. Cycle rows hold small integers, so a true dependence leaves a
// rounding-level residual and an independent row a residual of order one.
constexpr double kDependentResidual = 1e-13;

// Rank with singular values above 1e-10 of the largest.
int relativeRank(const Eigen::MatrixXd& m)
{
    if (m.rows() == 0 || m.cols() == 0) return 0;
    if (!m.allFinite()) return 0;
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(m);
    const auto& s = svd.singularValues();
    if (s.size() == 0) return 0;
    const double cut = 1e-10 * s(0);
    int rank = 0;
    for (Eigen::Index i = 0; i < s.size(); ++i) {
        if (s(i) > cut) ++rank;
    }
    return rank;
}

// +s on the forward and -s on the reverse column of each pair, s the sign of
// the pair's last step.
Eigen::VectorXd selectionRow(const ReactionCycle& cycle, int n)
{
    std::map<std::int32_t, std::int32_t> pairs;
    for (std::size_t k = 0; k < cycle.reactions.size(); ++k) {
        pairs[(cycle.reactions[k] / 2) * 2] = k < cycle.signs.size() ? cycle.signs[k] : 0;
    }
    Eigen::VectorXd row = Eigen::VectorXd::Zero(n);
    for (const auto& [f, s] : pairs) {
        if (f >= 0 && f < n) row(f) += s;
        if (f + 1 >= 0 && f + 1 < n) row(f + 1) -= s;
    }
    return row;
}

void fillForwardRow(Eigen::MatrixXd& m, Eigen::Index row, const ReactionCycle& cycle, int n)
{
    for (std::size_t k = 0; k < cycle.reactions.size(); ++k) {
        const std::int32_t f = (cycle.reactions[k] / 2) * 2;
        if (f >= 0 && f < n) m(row, f) += k < cycle.signs.size() ? cycle.signs[k] : 0;
    }
}

}  // namespace

bool isFullRowRank(const Eigen::MatrixXd& matrix)
{
    if (matrix.rows() == 0) return true;
    if (matrix.cols() == 0 || !matrix.allFinite()) return false;
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(matrix);
    if (svd.info() != Eigen::Success) return false;
    return svd.rank() == matrix.rows();
}

std::vector<ReactionCycle> selectIndependentCycles(const std::vector<ReactionCycle>& cycles, int n)
{
    std::vector<ReactionCycle> result;
    if (n < 1 || cycles.empty()) return result;

    std::vector<std::size_t> order(cycles.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return cycles[a].reactions.size() < cycles[b].reactions.size();
    });

    Eigen::MatrixXd accepted(0, n);
    std::vector<Eigen::VectorXd> basis;  // orthonormal basis of the accepted rows
    for (std::size_t index : order) {
        const Eigen::VectorXd row = selectionRow(cycles[index], n);
        Eigen::VectorXd residual = row;
        if (!basis.empty()) {
            // Projected twice: one pass of Gram-Schmidt can leave rounding of the size of the row.
            for (int pass = 0; pass < 2; ++pass) {
                for (const auto& q : basis) residual -= q.dot(residual) * q;
            }
            if (residual.norm() <= kDependentResidual * row.norm()) continue;
        }
        Eigen::MatrixXd stacked(accepted.rows() + 1, n);
        stacked.topRows(accepted.rows()) = accepted;
        stacked.row(accepted.rows()) = row.transpose();
        if (!isFullRowRank(stacked)) continue;
        accepted = std::move(stacked);
        basis.push_back(residual / residual.norm());
        result.push_back(cycles[index]);
    }
    return result;
}

bool isCycleIndependentOfSet(const ReactionCycle& cycle, const std::vector<ReactionCycle>& set, int n)
{
    if (n < 1) return true;
    const auto rows = static_cast<Eigen::Index>(set.size());
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(rows + 1, n);
    for (Eigen::Index j = 0; j < rows; ++j) fillForwardRow(m, j, set[static_cast<std::size_t>(j)], n);
    const int before = relativeRank(m.topRows(rows));
    fillForwardRow(m, rows, cycle, n);
    const int after = relativeRank(m);
    return after > before;
}

}  // namespace fitting
