#include "spectra/components/simultaneous_spectra.h"

#include <cstddef>
#include <cstdint>

#include "spectra/components/dense_rows.h"
#include "spectra/least_squares/solve_spectra.h"

namespace spectra {

namespace {

// Rows stacked in order; a 0 x 0 matrix when there is nothing or the column
// counts differ.
Eigen::MatrixXd concatVertically(const std::vector<Eigen::MatrixXd>& parts)
{
    if (parts.empty())
        return Eigen::MatrixXd(0, 0);
    if (parts.size() == 1)
        return parts.front();
    const Eigen::Index cols = parts.front().cols();
    Eigen::Index rows = 0;
    for (const Eigen::MatrixXd& p : parts) {
        if (p.cols() != cols)
            return Eigen::MatrixXd(0, 0);
        rows += p.rows();
    }
    Eigen::MatrixXd out(rows, cols);
    Eigen::Index at = 0;
    for (const Eigen::MatrixXd& p : parts) {
        out.middleRows(at, p.rows()) = p;
        at += p.rows();
    }
    return out;
}

} // namespace

std::string validateForSimultaneousFit(const std::vector<ComponentSpectraSolverInput>& inputs)
{
    if (inputs.size() < 2)
        return {};
    const ComponentSpectraSolverInput& first = inputs.front();
    for (std::size_t i = 1; i < inputs.size(); ++i)
        if (inputs[i].observableNames != first.observableNames)
            return "Observable names differ between experiments";
    for (std::size_t i = 1; i < inputs.size(); ++i)
        if (inputs[i].wavelengths.size() != first.wavelengths.size())
            return "Wavelength count differs between experiments";
    for (std::size_t i = 1; i < inputs.size(); ++i)
        if (inputs[i].knownSpectra.empty() != first.knownSpectra.empty())
            return "Known spectra configuration differs between experiments";
    return {};
}

ComponentSpectraResult solveComponentSpectraSimultaneous(const std::vector<ComponentSpectraSolverInput>& inputs,
                                                         const ComponentSpectraSolverConfig& config)
{
    ComponentSpectraResult result;
    if (inputs.empty()) {
        result.error = "No input data";
        return result;
    }
    if (inputs.size() == 1)
        return solveComponentSpectra(inputs.front(), config);
    if (std::string error = validateForSimultaneousFit(inputs); !error.empty()) {
        result.error = std::move(error);
        return result;
    }

    std::vector<Eigen::MatrixXd> q;
    std::vector<Eigen::MatrixXd> y;
    for (const ComponentSpectraSolverInput& in : inputs) {
        if (std::string error = detail::shapeError(in); !error.empty()) {
            result.error = std::move(error);
            return result;
        }
        if (in.concentrations.empty())
            continue;
        q.push_back(detail::toEigen(in.concentrations, std::size_t(in.solveRowCount)));
        y.push_back(detail::toEigen(in.targetSpectra, std::size_t(in.solveRowCount)));
    }
    if (q.empty()) {
        result.error = "All spectra are known, nothing to solve";
        return result;
    }
    const Eigen::MatrixXd Q = concatVertically(q);
    const Eigen::MatrixXd Y = concatVertically(y);
    if (Q.rows() == 0 || Q.cols() == 0 || Y.rows() == 0 || Y.cols() == 0 || Q.rows() != Y.rows()) {
        result.error = "Failed to concatenate matrices";
        return result;
    }
    result.spectra = detail::fromEigen(solveSpectra(Q, Y, config.allowNegativeAbsorbance));

    for (const ComponentSpectraSolverInput& in : inputs) {
        detail::Rows r = reconstructSpectra(in.concentrations, result.spectra);
        detail::addKnownContribution(in, r);
        SpectralResiduals res = computeSpectralResiduals(in.observedSpectra, r, config.observedMinusCalculated);
        result.residualOffsets.push_back(std::int32_t(result.residuals.size()));
        result.residuals.insert(result.residuals.end(), res.residuals.begin(), res.residuals.end());
        result.sumOfSquares += res.sumOfSquares;
    }
    return result;
}

} // namespace spectra
