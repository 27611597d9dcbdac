/*
 * Solves for the component spectra that, weighted by simulated concentrations, reproduce measured
 * spectra, and computes residuals and a reconstructed trace from them. buildInputFromExperiment
 * samples the simulation at the measured times and splits the observables into solved and known
 * ones; solveComponentSpectra checks shapes, fits the targets and measures the misfit against the
 * observed spectra. Matrices are lists of rows, with concentrations as time by component and
 * spectra as component by wavelength, so the column order of the one must match the row order of
 * the other.
 */
#include "spectra/components/component_spectra.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"
#include "spectra/components/dense_rows.h"
#include "spectra/least_squares/solve_spectra.h"

namespace spectra {

using detail::Rows;

namespace detail {

// Adds the product of known concentrations and known spectra to r in place. r stays as it is when
// either is missing or the product's shape differs, so the caller gets no sign that nothing was
// added.
void addKnownContribution(const ComponentSpectraSolverInput& input, Rows& r)
{
    if (input.knownConcentrations.empty() || input.knownSpectra.empty() || r.empty())
        return;
    const Rows k = reconstructSpectra(input.knownConcentrations, input.knownSpectra);
    if (k.size() != r.size() || k.front().size() != r.front().size())
        return;
    for (std::size_t i = 0; i < r.size(); ++i)
        for (std::size_t w = 0; w < r[i].size(); ++w)
            r[i][w] += k[i][w];
}

std::string shapeError(const ComponentSpectraSolverInput& in)
{
    for (const Rows* m : {&in.concentrations, &in.knownConcentrations, &in.knownSpectra, &in.targetSpectra,
                          &in.observedSpectra})
        if (!isRectangular(*m))
            return "Matrix rows differ in length";
    if (!in.concentrations.empty() && in.concentrations.size() != in.targetSpectra.size())
        return "Concentration and target spectra row counts differ";
    // The reconstruction has the concentrations' rows and the targets' width.
    if (!in.concentrations.empty() && !in.observedSpectra.empty() &&
        (in.observedSpectra.size() > in.concentrations.size() ||
         in.observedSpectra.front().size() > in.targetSpectra.front().size()))
        return "Observed spectra larger than the reconstruction";
    return {};
}

// Appends the residuals to out and returns the sum of squares of just those, computing each value
// on the fly instead of building the whole reconstruction. A shape that does not fit returns 0 and
// appends nothing, so a 0 alone does not mean a perfect fit.
double appendResiduals(const ComponentSpectraSolverInput& in, const Rows& sp, bool observedMinusCalculated,
                       std::vector<double>& out)
{
    const Rows& cn = in.concentrations;
    const Rows& observed = in.observedSpectra;
    // The cases where reconstructSpectra or computeSpectralResiduals give nothing.
    if (cn.empty() || sp.empty() || cn.front().size() != sp.size() || !isRectangular(cn) || !isRectangular(sp))
        return 0.0;
    if (observed.empty() || cn.size() < observed.size())
        return 0.0;
    const std::size_t width = observed.front().size();
    if (sp.front().size() < width)
        return 0.0;
    for (const std::vector<double>& row : observed)
        if (row.size() < width)
            return 0.0;
    // addKnownContribution's conditions: the known product has the reconstruction's shape.
    const Rows& kc = in.knownConcentrations;
    const Rows& ks = in.knownSpectra;
    // Known parts of an unfitting shape are left out of the sum; they do not stop the residuals.
    const bool known = !kc.empty() && !ks.empty() && kc.front().size() == ks.size() && isRectangular(kc) &&
                       isRectangular(ks) && kc.size() == cn.size() && ks.front().size() == sp.front().size();

    // Same sums in the same order as reconstruct, add known, subtract.
    const std::size_t components = sp.size();
    const std::size_t knownComponents = known ? ks.size() : 0;
    out.reserve(out.size() + observed.size() * width);
    double sse = 0.0;
    for (std::size_t i = 0; i < observed.size(); ++i)
        for (std::size_t w = 0; w < width; ++w) {
            double r = 0.0;
            for (std::size_t q = 0; q < components; ++q)
                r += cn[i][q] * sp[q][w];
            if (known) {
                // The known part is summed on its own before it is added, as in
                // addKnownContribution; adding its terms straight to r could round differently.
                double k = 0.0;
                for (std::size_t q = 0; q < knownComponents; ++q)
                    k += kc[i][q] * ks[q][w];
                r += k;
            }
            const double d = observedMinusCalculated ? observed[i][w] - r : r - observed[i][w];
            out.push_back(d);
            sse += d * d;
        }
    return sse;
}

} // namespace detail

ComponentSpectraResult solveComponentSpectra(const ComponentSpectraSolverInput& input,
                                             const ComponentSpectraSolverConfig& config)
{
    ComponentSpectraResult result;
    if (input.targetSpectra.empty()) {
        result.error = "No observed spectra data";
        return result;
    }
    // Nothing to solve for: the known spectra are the whole answer, returned before the shape test
    // and without residuals.
    if (input.concentrations.empty()) {
        result.spectra = input.knownSpectra;
        return result;
    }
    if (input.concentrations.front().empty()) {
        result.error = "Failed to create concentration matrix";
        return result;
    }
    if (input.targetSpectra.front().empty()) {
        result.error = "Failed to create observed spectra matrix";
        return result;
    }
    if (std::string error = detail::shapeError(input); !error.empty()) {
        result.error = std::move(error);
        return result;
    }
    // Targets are read in place: a dense copy of them is the bulk of a solve's memory.
    const Eigen::MatrixXd q = detail::toEigen(input.concentrations, std::size_t(input.solveRowCount));
    std::vector<const double*> targets;
    targets.reserve(std::size_t(q.rows()));
    // The pointers lead into input.targetSpectra and are valid only while it is untouched. The row
    // limit is the one q was built with, so the targets pair up with q's rows.
    detail::appendRowPointers(input.targetSpectra, std::size_t(input.solveRowCount), targets);
    Rows solved = detail::fromEigen(
        solveSpectraRows(q, targets, input.targetSpectra.front().size(), config.allowNegativeAbsorbance));

    // Only the solved rows go in, as they match the columns of the concentrations; appendResiduals
    // takes the known part from the input itself.
    result.sumOfSquares =
        detail::appendResiduals(input, solved, config.observedMinusCalculated, result.residuals);

    result.spectra.reserve(input.knownSpectra.size() + solved.size());
    // Known spectra come first: with two of them, the first solved spectrum is row 2 of the
    // result.
    result.spectra = input.knownSpectra;
    std::move(solved.begin(), solved.end(), std::back_inserter(result.spectra));
    return result;
}

Rows reconstructSpectra(const Rows& cn, const Rows& sp)
{
    if (cn.empty() || sp.empty() || cn.front().size() != sp.size())
        return {};
    if (!detail::isRectangular(cn) || !detail::isRectangular(sp))
        return {};
    const std::size_t components = sp.size();
    const std::size_t width = sp.front().size();
    Rows out(cn.size(), std::vector<double>(width));
    for (std::size_t i = 0; i < cn.size(); ++i)
        for (std::size_t w = 0; w < width; ++w) {
            double sum = 0.0;
            for (std::size_t q = 0; q < components; ++q)
                sum += cn[i][q] * sp[q][w];
            out[i][w] = sum;
        }
    return out;
}

SpectralResiduals computeSpectralResiduals(const Rows& observed, const Rows& reconstructed,
                                           bool observedMinusCalculated)
{
    SpectralResiduals out;
    if (observed.empty() || reconstructed.empty())
        return out;
    const std::size_t width = observed.front().size();
    if (reconstructed.size() < observed.size())
        return out;
    // All rows are tested before the first residual is stored, so the result is either complete or
    // empty. Reconstructed rows and columns beyond the observed ones are ignored.
    for (std::size_t i = 0; i < observed.size(); ++i)
        if (observed[i].size() < width || reconstructed[i].size() < width)
            return out;
    out.residuals.reserve(observed.size() * width);
    for (std::size_t i = 0; i < observed.size(); ++i)
        for (std::size_t w = 0; w < width; ++w) {
            const double d = observedMinusCalculated ? observed[i][w] - reconstructed[i][w]
                                                     : reconstructed[i][w] - observed[i][w];
            out.residuals.push_back(d);
            out.sumOfSquares += d * d;
        }
    return out;
}

kinetics::Trace reconstructSpectraTrace(const ComponentSpectraSolverInput& input, const ComponentSpectraResult& result)
{
    if (input.times.empty() || input.wavelengths.empty() || result.spectra.empty())
        return {};
    Rows r = reconstructSpectra(input.concentrations, result.spectra);
    if (r.empty())
        return {};
    detail::addKnownContribution(input, r);
    const std::size_t T = r.size();
    const std::size_t W = r.front().size();
    if (input.times.size() != T || input.wavelengths.size() != W)
        return {};
    kinetics::Trace trace(T, W);
    // Rows of the trace are times and columns wavelengths, so its time() axis holds the
    // wavelengths here.
    trace.rowCoordinates() = input.times;
    trace.time() = input.wavelengths;
    std::vector<double>& data = trace.data();
    data.assign(T * W, 0.0);
    // The data lie column by column: with T = 3, time 1 and wavelength 2 go to 1 + 2 * 3 = 7.
    for (std::size_t i = 0; i < T; ++i)
        for (std::size_t w = 0; w < W; ++w)
            data[i + w * T] = r[i][w];
    return trace;
}

ComponentSpectraSolverInput buildInputFromExperiment(const kinetics::Experiment& experiment,
                                                     const kinetics::ExperimentState& state,
                                                     const SpectralMatrix& matrix)
{
    ComponentSpectraSolverInput in;
    const kinetics::ExperimentMetadata& md = experiment.metadata;
    const int plain =
        int(experiment.observables.size()) - kinetics::observablesTransformedCount(experiment, nullptr, nullptr);
    std::vector<std::size_t> solved;
    std::vector<std::size_t> known;
    for (int i = 0; i < plain; ++i) {
        const auto plot = md.plottedObservables.find(i);
        // An observable without a plot entry is skipped like one whose flag is off.
        if (plot == md.plottedObservables.end() || !plot->second)
            continue;
        in.observableNames.push_back(experiment.observables[std::size_t(i)]);
        // A negative spectrum id counts as none, so that observable is solved for.
        const auto spectrum = md.observableSpectraIds.find(i);
        (spectrum != md.observableSpectraIds.end() && spectrum->second >= 0 ? known : solved).push_back(std::size_t(i));
    }

    // Measured times after the end of the simulation are dropped, as there is no simulated value
    // to set against them; rows remembers where the others stand in the stored matrix.
    const double last = state.observables.getLastTime();
    std::vector<std::size_t> rows;
    for (std::size_t t = 0; t < matrix.times.size(); ++t)
        if (matrix.times[t] <= last) {
            rows.push_back(t);
            in.times.push_back(matrix.times[t]);
        }
    in.wavelengths = matrix.wavelengths;

    auto profiles = [&](const std::vector<std::size_t>& components) {
        Rows out(in.times.size(), std::vector<double>(components.size()));
        for (std::size_t i = 0; i < in.times.size(); ++i)
            for (std::size_t q = 0; q < components.size(); ++q)
                out[i][q] = state.observables.getElemSLERP(in.times[i], components[q]);
        return out;
    };
    in.concentrations = profiles(solved);
    // knownSpectra is not filled here; until the caller does so, the known concentrations add
    // nothing to residuals or reconstruction.
    if (!known.empty())
        in.knownConcentrations = profiles(known);

    // The stored matrix is time-major with its own wavelength count as stride.
    const std::size_t stride = std::size_t(matrix.wavelengthCount > 0 ? matrix.wavelengthCount : 0);
    const std::size_t W = in.wavelengths.size();
    in.observedSpectra.assign(rows.size(), std::vector<double>(W, 0.0));
    // Stopping at the stride keeps a longer wavelength list from reading into the next time's row;
    // values that are not stored stay 0. With stride 4, row 2 and wavelength 1 read index 9.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t w = 0; w < W && w < stride; ++w) {
            const std::size_t index = rows[i] * stride + w;
            if (index < matrix.values.size())
                in.observedSpectra[i][w] = matrix.values[index];
        }
    // The fit uses the targets and the residuals use the observed spectra, so a caller can replace
    // the targets without changing what the misfit is measured against.
    in.targetSpectra = in.observedSpectra;
    return in;
}

} // namespace spectra
