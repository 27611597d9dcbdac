/*
 * Solves one set of component spectra from several experiments at once. Inputs are checked against
 * the first one and for their own shape, their concentration rows are stacked into one matrix, and
 * row pointers to the targets are gathered in the same order for the joint solve. Every input then
 * gets its own residual block from the shared spectra. The pointers refer into the caller's
 * inputs, so those must stay unchanged until the solve returns.
 */
#include "spectra/components/simultaneous_spectra.h"

#include <cstddef>
#include <cstdint>

#include "spectra/components/dense_rows.h"
#include "spectra/least_squares/solve_spectra.h"

namespace spectra {

// Compares each input with the first only, which suffices because equality carries over.
// Wavelengths are compared by count, not by value, and known spectra only by presence.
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

    // Concentrations are stacked (they are small); the targets are read in place
    // through row pointers rather than stacked into one dense copy.
    std::vector<const ComponentSpectraSolverInput*> solvedInputs;
    for (const ComponentSpectraSolverInput& in : inputs) {
        if (std::string error = detail::shapeError(in); !error.empty()) {
            result.error = std::move(error);
            return result;
        }
        // An input without solved components adds no rows here but still gets residuals and an
        // offset below.
        if (!in.concentrations.empty())
            solvedInputs.push_back(&in);
    }
    if (solvedInputs.empty()) {
        result.error = "All spectra are known, nothing to solve";
        return result;
    }
    const std::size_t components = solvedInputs.front()->concentrations.front().size();
    const std::size_t width = solvedInputs.front()->targetSpectra.front().size();
    std::vector<const double*> targets;
    for (const ComponentSpectraSolverInput* in : solvedInputs) {
        if (components == 0 || width == 0 || in->concentrations.front().size() != components ||
            in->targetSpectra.front().size() != width) {
            result.error = "Failed to concatenate matrices";
            return result;
        }
        // The same row limit cuts targets here and concentrations below, so row i of Q belongs to
        // targets[i]. Limits 3 and 0 on inputs of 5 and 4 rows give 3 + 4 = 7 rows.
        detail::appendRowPointers(in->targetSpectra, std::size_t(in->solveRowCount), targets);
    }
    Eigen::MatrixXd Q(Eigen::Index(targets.size()), Eigen::Index(components));
    Eigen::Index at = 0;
    for (const ComponentSpectraSolverInput* in : solvedInputs) {
        const Eigen::MatrixXd part = detail::toEigen(in->concentrations, std::size_t(in->solveRowCount));
        Q.middleRows(at, part.rows()) = part;
        at += part.rows();
    }
    result.spectra = detail::fromEigen(solveSpectraRows(Q, targets, width, config.allowNegativeAbsorbance));

    // The total only sizes the reservation; appendResiduals decides how many values really arrive.
    std::size_t total = 0;
    for (const ComponentSpectraSolverInput& in : inputs)
        total += in.observedSpectra.empty() ? 0 : in.observedSpectra.size() * in.observedSpectra.front().size();
    result.residuals.reserve(total);
    for (const ComponentSpectraSolverInput& in : inputs) {
        // Taken before the block is appended: blocks of 6 and 8 values start at 0 and 6. An input
        // that appends nothing shares its offset with the next.
        result.residualOffsets.push_back(std::int32_t(result.residuals.size()));
        result.sumOfSquares +=
            detail::appendResiduals(in, result.spectra, config.observedMinusCalculated, result.residuals);
    }
    return result;
}

} // namespace spectra
