#pragma once
// Component spectra S (components x wavelengths) that best reproduce target
// spectra Y (time points x wavelengths) as Q S, Q being the concentration
// profiles (time points x components); each wavelength is its own problem.

#include <cstddef>
#include <vector>

#include <Eigen/Dense>

namespace spectra {

// allowNegative: the pseudo-inverse solution through the singular value
// decomposition of Q (default threshold); otherwise non-negative least squares
// per wavelength. A wavelength that reaches the iteration limit keeps its last
// feasible values and logs "NNLS quitting on iteration count." at warn level.
// Throws std::invalid_argument when Q and Y have different row counts.
Eigen::MatrixXd solveSpectra(const Eigen::MatrixXd& Q, const Eigen::MatrixXd& Y, bool allowNegative);

// The same solve with Y given as row pointers (one per row of Q, each at least
// width long), so callers holding rows need no dense copy of their targets.
// Results equal solveSpectra's on the same values.
Eigen::MatrixXd solveSpectraRows(const Eigen::MatrixXd& Q, const std::vector<const double*>& rows, std::size_t width,
                                 bool allowNegative);

} // namespace spectra
