#pragma once
// What the bounded Levenberg-Marquardt iteration reads of a tall Jacobian, taken
// in one pass over it: a block of rows at a time is copied beside its residuals
// into a small buffer that stays in cache, and its finiteness, column norms,
// J^T r and the fold into the triangle of a thin QR reduction are all taken
// there. The model fit's callbacks write the Jacobian row-major (and negated);
// that layout is read in place, with no transposed copy.

#include <cstddef>
#include <span>

#include <Eigen/Dense>

namespace fitting {

// Thin QR reduction of a tall Jacobian for the damped step: ||J d + r||^2 =
// ||R d + c||^2 + (||r||^2 - ||c||^2) with c = Q^T r, so step subproblems run on the
// small system.
struct ReducedJacobian {
    Eigen::MatrixXd R;  // min(m, n) x n
    Eigen::VectorXd c;  // min(m, n)
    double jacobianNorm = 0.0;  // ||J||_F
};

// A row-major Jacobian: `rows` x `cols` entries, J(i, j) = sign * data[i * cols
// + j]. The model fit's callbacks write -d r / d x (sign -1).
struct JacobianRows {
    const double* data = nullptr;
    Eigen::Index rows = 0;
    Eigen::Index cols = 0;
    double sign = -1.0;
};

// Of J = d r / d x beside r. Without finite entries the rest is left empty;
// without `folded` the reduction is.
struct JacobianSummary {
    bool finite = false;
    bool folded = false;
    Eigen::VectorXd columnNorms;  // ||J e_j||
    Eigen::VectorXd gradient;     // J^T r
    ReducedJacobian reduced;
};

// The summary in one pass; `fold` false skips the reduction (a pass whose
// iteration ends at once has no step to take).
JacobianSummary summarizeJacobian(const JacobianRows& J, const Eigen::Ref<const Eigen::VectorXd>& r,
                                  bool fold = true);
// The same of a column-major d r / d x.
JacobianSummary summarizeJacobian(const Eigen::MatrixXd& J, const Eigen::Ref<const Eigen::VectorXd>& r,
                                  bool fold = true);

ReducedJacobian reduceJacobian(const Eigen::MatrixXd& J, const Eigen::Ref<const Eigen::VectorXd>& r);

// Every entry finite. A finite sum has only finite terms, so only a sum that is
// not finite (a non-finite entry, or an overflow) needs the entry-by-entry look,
// which costs far more on a tall Jacobian.
bool allEntriesFinite(std::span<const double> values);

// dst = -src^T: src row-major with `rows` rows of `cols`, dst row-major with
// `cols` rows of `rows` (a row-major block read as column-major, and back).
void negatedTranspose(const double* src, std::size_t rows, std::size_t cols, double* dst);

}  // namespace fitting
