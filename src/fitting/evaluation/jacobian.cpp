// Finite-difference Jacobians of a model fit and the method dispatch.
#include "fitting/evaluation/jacobian.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/sensitivity_jacobian.h"
#include "fitting/evaluation/spectral_solves.h"
#include "xcore/worker_pool.h"

namespace fitting {

namespace {
// Set by a column whose perturbed spectral solve failed or came back short;
// read and cleared by the column loop on the same thread, which warns once.
thread_local bool tlSpectralColumnFailed = false;

// Clearing on read keeps one column's failure from being charged to the next column computed on
// the same thread.
bool takeSpectralFailure()
{
    const bool failed = tlSpectralColumnFailed;
    tlSpectralColumnFailed = false;
    return failed;
}

void warnSpectralColumns(FitThreadState& state)
{
    if (state.warnedUnwrittenRows) return;
    state.warnedUnwrittenRows = true;
    spdlog::warn("FIT: perturbed spectral solve failed; its Jacobian entries are set to 0");
}
}  // namespace

// Returns a signed step that the caller applies negated: a positive result lowers the parameter
// and a negative one raises it. A result of 0 means the column is not simulated and becomes zero.
double finiteDiffStep(const FitConfig& config, const FitParameterVector& params, unsigned fitIndex, double value)
{
    if (config.solver != 0) {
        // The step is relative and takes the sign of the value. A value of 0 would give no step at
        // all, so the bare fraction is used there.
        const double h = value != 0.0 ? value * config.boundedDiffStep : config.boundedDiffStep;
        return params.inwardStep(fitIndex, value, h);
    }
    double s = config.finiteDiffScale;
    if (config.smallRateScaling && s > 1e-6) {
        // Shrinks the scale tenfold until it is at most 100 times the value's magnitude. With s =
        // 0.01 and a value of 2e-5 the limit is 0.002, so one pass leaves 0.001. For a value of 0
        // only the 1e-6 test ends the loop.
        while (s > 100.0 * std::fabs(value)) {
            s *= 0.1;
            if (!(s > 1e-6)) break;
        }
    }
    // With scale 0.01, a value of 5 gives 0.05 and is evaluated at 4.95, while 0.004 gives -0.01
    // and is evaluated at 0.014. Values below the scale, negative ones included, thus move up by a
    // fixed amount.
    const auto stepAt = [value](double scale) { return value < scale ? -scale : value * scale; };
    const double unrefined = stepAt(s);
    // A first refit divides the scale by 10 and later ones by 100, so 0.01 becomes 0.001 or
    // 0.0001. If a tenth is already at or below 1e-6, later refits stop at that tenth.
    if (config.refit > 0 && s > 1e-6) {
        const double s1 = 0.1 * s;
        s = config.refit >= 2 && s1 > 1e-6 ? 0.01 * s : s1;
    }
    double step = stepAt(s);
    // The floor rescues only steps that the refit refinement made too small. With a minimum of
    // 1e-4, value 0.05 and scale 0.01, the unrefined step is 5e-4 and the first refit's is 5e-5,
    // which is raised to 1e-4. A step that was too small before refinement becomes 0.
    if (std::fabs(step) < config.minParamDelta) {
        // Upward when stepping down by the floor would reach 0 or cross it.
        if (config.floorFiniteDiffSteps && std::fabs(unrefined) >= config.minParamDelta)
            step = step < 0.0 || value <= config.minParamDelta ? -config.minParamDelta : config.minParamDelta;
        else
            step = 0.0;
    }
    return step;
}

// Slope of the parameter with respect to the solver's variable x, needed because columns are
// differenced in the parameter itself. For a positive constraint 2x is the slope of x squared: x =
// 3 stands for 9 and gives 6. At x = 0 that factor, and with it the column, is 0. In bounded mode
// the sign constraints are not consulted.
double chainFactor(const FitConfig& config, const FitParameterVector& params, unsigned fitIndex, double x)
{
    const FitParameter& p = params.paramByFitIndex(fitIndex);
    if (params.bounded) return params.lnRate(p) ? std::exp(x) : 1.0;
    if (config.fitLnRates && p.kind == kinetics::ParameterKind::RateConstant && p.constraint == ConstraintType::Bounded)
        return std::exp(x);
    if (p.constraint == ConstraintType::Negative) return -2.0 * x;
    if (p.constraint == ConstraintType::Positive) return 2.0 * x;
    return 1.0;
}

// Simulates once with parameter j moved and differences the result against base, which must be the
// evaluation at x. It writes only column j and reads owner without changing it, so several threads
// can fill one matrix as long as each brings its own simulator and spectralWork.
void computeJacobianColumn(int j, const double* x, double* jacobian, const FitThreadState& owner,
                           const FitParameterVector* params, FitSimulator& simulator, const FitConfig& config,
                           const JacobianSnapshot& snapshot, const SimulationResults& base, int n,
                           std::vector<double>& spectralWork, const ResidualLayout* layout)
{
    ResidualLayout own;
    if (layout == nullptr) {
        own = residualLayout(simulator, config);
        layout = &own;
    }
    const std::size_t stride = static_cast<std::size_t>(n);
    const std::size_t column = static_cast<std::size_t>(j);
    // The matrix is stored row by row: with n = 4, row 2 of column 1 is element 9.
    auto entry = [&](int row) -> double& { return jacobian[static_cast<std::size_t>(row) * stride + column]; };

    const FitParameter& p = params->paramByFitIndex(column);
    const double step = finiteDiffStep(config, *params, static_cast<unsigned>(j), p.value);

    std::optional<SimulationResults> perturbed;
    // The same negated step goes into the parameter vectors and the global values, so both
    // describe one moved point. The snapshot is const and shared by the columns, hence the
    // perturbed copy.
    if (step != 0.0) {
        JacobianSnapshot moved = snapshot.withPerturbation(j, -step);
        std::vector<std::vector<double>> vectors = std::move(moved.pVectors);
        std::vector<double> global = params->buildGlobalParameterValues(simulator.model());
        params->applyPerturbationToGlobalValues(global, j, -step);
        perturbed = simulateFitModel(simulator, vectors, !config.spectraTotal3D, nullptr,
                                     global.empty() ? nullptr : global.data());
    }
    // Perturbed spectral residuals valid at the front of spectralWork. A failed
    // or short solve gives zeros there: the buffer's older contents belong to
    // another column's perturbation.
    std::size_t spectralValid = 0;
    if (perturbed && config.spectraTotal3D && !layout->spectralExperiments.empty()) {
        const std::vector<int> experiments(layout->spectralExperiments.begin(), layout->spectralExperiments.end());
        const spectra::ComponentSpectraResult solved = solveSpectralResiduals(simulator, experiments, *perturbed, config);
        if (solved.error.empty()) {
            if (spectralWork.size() < solved.residuals.size()) spectralWork.resize(solved.residuals.size(), 0.0);
            spectralValid = std::min(solved.residuals.size(), spectralWork.size());
            std::copy_n(solved.residuals.begin(), spectralValid, spectralWork.begin());
        }
        bool shortBlock = !solved.error.empty();
        // A block needs residuals up to its offset plus its count. With offset 100, count 50 and
        // 120 solved, the first 20 entries are computed, the other 30 become 0 and the column is
        // flagged.
        for (const ResidualBlock& block : layout->blocks)
            if (block.spectral() && static_cast<std::size_t>(block.spectralOffset + block.count) > spectralValid)
                shortBlock = true;
        if (shortBlock) tlSpectralColumnFailed = true;
    }

    const double t = chainFactor(config, *params, static_cast<unsigned>(j), x[j]);
    // For solver 0 the column is kept as it is. The other solvers must first show a response in at
    // least one block, or the whole column is zeroed at the end.
    bool keep = config.solver == 0;
    const bool single = base.states.size() == 1;

    for (const ResidualBlock& block : layout->blocks) {
        if (block.spectral()) {
            // The objective copies spectral residuals without weight or sigma,
            // so their derivative carries neither.
            const std::vector<double>& cached = owner.cachedSpectralResiduals;
            for (int q = 0; q < block.count; ++q) {
                const std::size_t at = static_cast<std::size_t>(block.spectralOffset + q);
                double value = 0.0;
                // The unperturbed residuals come from the owner, as pool workers only lend their
                // simulators. Both arrays are bounds-checked since either may be shorter than the
                // layout expects.
                if (perturbed && at < spectralValid && at < cached.size())
                    value = (spectralWork[at] - cached[at]) / step * t;
                entry(block.row + q) = value;
                if (value != 0.0) keep = true;
            }
            continue;
        }
        const int i = block.experiment;
        const int k = block.observable;
        const auto measured = simulator.measuredTrace(i, k, &base);
        // Rows without a measured trace or a perturbed run are written as 0, since the caller's
        // matrix may hold older contents.
        if (!measured || !perturbed) {
            for (int m = 0; m < block.count; ++m) entry(block.row + m) = 0.0;
            continue;
        }
        // The trace is looked up again with the perturbed results because the measured values
        // themselves may depend on the simulation.
        const auto measuredMoved = simulator.measuredTrace(i, k, &*perturbed);
        const kinetics::normalizeType norm = simulator.getEffectiveNormType(config, i, k);
        const double sigma0 = simulator.getInitialSigma(measured.get(), block.first, 0, norm);
        // The weight belongs to the squared residual, so its root scales the derivative: a weight
        // of 4 gives a factor of 2. A lone state needs no relative weight.
        const double w = single ? 1.0 : std::sqrt(simulator.getFitWeight(i));
        const bool whole = simulator.isEquilibriumOrPulseChase(i);
        double largestY = 0.0;
        double largestD = 0.0;
        for (int m = 0; m < block.count; ++m) {
            const int point = block.first + m;
            const std::size_t c = static_cast<std::size_t>(point);
            if (c >= measured->columnCount()) {
                entry(block.row + m) = 0.0;
                continue;
            }
            const double tau = measured->getTime(c);
            const double y = base.getObservable(i, k, tau, whole);
            const double yMoved = perturbed->getObservable(i, k, tau, whole);
            const double value = measured->getData(c, 0);
            const double valueMoved =
                measuredMoved && c < measuredMoved->columnCount() ? measuredMoved->getData(c, 0) : value;
            // Change of model minus data. If y goes from 10 to 9.9 for a step of 0.01 and the data
            // stay put, d / step is -10 while the model's slope is +10. The entry is therefore the
            // derivative of data minus model, and fitNegativeErrors flips it.
            const double d = (yMoved - y) - (valueMoved - value);
            const double sigma = simulator.getSigmaWithNormalization(measured.get(), point, 0, norm, sigma0);
            const double e = d / step * t * w / sigma;
            entry(block.row + m) = config.fitNegativeErrors ? -e : e;
            largestY = std::max(largestY, std::fabs(y));
            largestD = std::max(largestD, std::fabs(d));
        }
        // The response is judged relative to the signal and before weights and sigma: at a largest
        // value of 100, a change must exceed 1e-9 to count. Smaller ones are treated as numerical
        // noise.
        if (largestD > 1e-11 * largestY) keep = true;
    }
    if (!keep)
        for (int r = 0; r < layout->rowCount; ++r) entry(r) = 0.0;
}

namespace {

std::vector<double> spectralBuffer(const FitThreadState& state)
{
    return state.config.spectraTotal3D ? std::vector<double>(static_cast<std::size_t>(state.dataPointCount), 0.0)
                                       : std::vector<double>();
}

int columnCount(const FitThreadState& state) { return static_cast<int>(state.params->fittingArray.size()); }

// Columns [0, n) on the state's own simulator, in order.
int runColumnsInline(FitThreadState& state, const double* x, double* jacobian, const ResidualLayout& layout)
{
    // Needs params and cachedResults to be set, which jacModel checks first. On an abort the
    // finished columns stay in the matrix and the later ones are not written.
    const int n = columnCount(state);
    const JacobianSnapshot snapshot = state.params->snapshot();
    std::vector<double> spectral = spectralBuffer(state);
    for (int j = 0; j < n; ++j) {
        if (state.abortRequested()) {
            spdlog::debug("FIT_JAC: abort observed in sequential jacobian at param={}/{}", j, n);
            return -3;
        }
        computeJacobianColumn(j, x, jacobian, state, state.params, state.simulator, state.config, snapshot,
                              *state.cachedResults, n, spectral, &layout);
        if (takeSpectralFailure()) warnSpectralColumns(state);
    }
    return 0;
}

}  // namespace

int jacModelSequential(FitThreadState& state, const double* x, double* jacobian)
{
    return runColumnsInline(state, x, jacobian, state.layout());
}

int jacModelParallel(FitThreadState& state, const double* x, double* jacobian, xcore::WorkerPool& pool)
{
    const ResidualLayout& layout = state.layout();
    // A Jacobian asked for from a pool task runs here: waiting on the pool from
    // one of its own threads could leave no thread to run the columns.
    if (pool.isPoolThread()) return runColumnsInline(state, x, jacobian, layout);

    const int n = columnCount(state);
    const JacobianSnapshot snapshot = state.params->snapshot();
    const std::size_t threads = pool.get_thread_count();
    // Must come before the batch is submitted, because growing the vector would move workers that
    // pool threads are using.
    state.prepareJacobianWorkers(threads);
    std::vector<std::vector<double>> spectral(threads, spectralBuffer(state));
    std::atomic<bool> aborted{false};
    std::atomic<bool> spectralFailed{false};
    if (n > 0) {
        const FitThreadState& owner = state;
        const SimulationResults& base = *state.cachedResults;
        auto block = [&](std::size_t begin, std::size_t end) {
            // The pool thread's index picks both the simulator and the spectral buffer, so two
            // blocks running at once share neither.
            const std::size_t k = xcore::WorkerPool::threadIndex();
            FitThreadState& worker = state.workers[k];
            for (std::size_t j = begin; j < end; ++j) {
                // The shared flag lets the other threads stop once one has seen the abort. They
                // finish their current column first. The callback may be called from several
                // threads at the same time.
                if (aborted.load(std::memory_order_acquire)) return;
                if (owner.abortRequested()) {
                    aborted.exchange(true, std::memory_order_acq_rel);
                    return;
                }
                computeJacobianColumn(static_cast<int>(j), x, jacobian, owner, owner.params, worker.simulator,
                                      owner.config, snapshot, base, n, spectral[k], &layout);
                // The failure flag is thread-local, so it has to be collected here on the pool
                // thread. The warning itself waits until the batch is done, because it changes the
                // state.
                if (takeSpectralFailure()) spectralFailed.store(true, std::memory_order_relaxed);
            }
        };
        // With 16 threads and 5 parameters, at most 5 blocks are asked for. The wait must precede
        // the return, as the blocks hold references to locals of this function.
        xcore::WorkerPool::Batch batch =
            pool.submit_blocks(0, static_cast<std::size_t>(n), block, std::min<std::size_t>(threads, n));
        batch.wait();
    }
    if (spectralFailed.load()) warnSpectralColumns(state);
    return aborted.load() ? -3 : 0;
}

// Computes the matrix once on the state's own simulator and once on the pool, then prints the
// largest difference per column. Columns and rows must match the fit's, since the pool path takes
// its stride from the parameters. If a prerequisite is absent, both matrices stay zero and the
// report shows no difference.
void diagnoseJacobianParity(FitThreadState& state, const double* x, int columns, int rows)
{
    const std::size_t size = static_cast<std::size_t>(std::max(columns, 0)) * static_cast<std::size_t>(std::max(rows, 0));
    std::vector<double> serial(size, 0.0);
    std::vector<double> parallel(size, 0.0);
    if (columns > 0 && rows > 0 && state.params != nullptr && state.cachedResults && state.pool != nullptr) {
        const ResidualLayout& layout = state.layout();
        const JacobianSnapshot snapshot = state.params->snapshot();
        std::vector<double> spectral =
            state.config.spectraTotal3D ? std::vector<double>(static_cast<std::size_t>(rows), 0.0) : std::vector<double>();
        for (int j = 0; j < columns; ++j) {
            computeJacobianColumn(j, x, serial.data(), state, state.params, state.simulator, state.config, snapshot,
                                  *state.cachedResults, columns, spectral, &layout);
            if (takeSpectralFailure()) warnSpectralColumns(state);
        }
        jacModelParallel(state, x, parallel.data(), *state.pool);
    }
    double overall = 0.0;
    double sum = 0.0;
    for (int j = 0; j < columns && rows > 0; ++j) {
        double largest = 0.0;
        for (int r = 0; r < rows; ++r) {
            const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(j);
            largest = std::max(largest, std::fabs(serial[at] - parallel[at]));
        }
        if (largest > 1e-15) std::fprintf(stderr, "JAC_DIAG: col=%d maxDiff=%.6e\n", j, largest);
        overall = std::max(overall, largest);
        sum += largest;
    }
    // Averages the columns' largest differences, not all entries: maxima of 0, 2e-9 and 4e-9 give
    // 2e-9.
    const double mean = columns > 0 && rows > 0 ? sum / columns : 0.0;
    std::fprintf(stderr, "JAC_DIAG: overallMaxDiff=%.6e meanColMax=%.6e params=%d data=%d\n", overall, mean, columns,
                 rows);
}

// Returns 0 on success, -1 when no Jacobian could be computed and -3 on an abort. The cached
// results must belong to x, which is not checked here.
int jacModel(FitThreadState& state, const double* x, double* jacobian)
{
    if (state.abortRequested()) return -3;
    if (state.params == nullptr || !state.cachedResults) return -1;
    // The columns write the rows of the walk the evaluations take.
    const int layoutRows = state.layout().rowCount;
    // The caller's matrix is taken to have dataPointCount rows, so a longer walk would write past
    // its end and a shorter one would leave rows unset.
    if (layoutRows != state.dataPointCount) {
        spdlog::error("FIT_JAC: residual layout has {} rows but the fit expects {}; Jacobian refused", layoutRows,
                      state.dataPointCount);
        return -1;
    }
    // Counted after the refusals above, so evaluation 1 is the first one that really starts.
    const int e = ++state.jacobianEvaluationCount;
    const auto started = std::chrono::steady_clock::now();
    FitParameterVector& params = *state.params;
    const kinetics::System& model = state.simulator.model();
    // The vectors must be brought up to date before the finite-difference paths take their
    // snapshot of them.
    if (params.pVectors.empty())
        params.initializePVectors(model);
    else
        params.syncPVectors(model);
    const int n = static_cast<int>(params.fittingArray.size());

    const bool begin = e == 1 || e % 10 == 0;
    if (begin)
        spdlog::debug("FIT_JAC: begin eval={} params={} data={} threads={}", e, n, state.dataPointCount,
                      state.config.jacobianThreads);
    const bool usePool = state.config.jacobianThreads != 1 && state.pool != nullptr;
    if (state.config.jacobianParityCheck && e == 1 && usePool)
        diagnoseJacobianParity(state, x, n, state.dataPointCount);

    // Here -1 means not computed yet, and it is what sends control to finite differences below.
    int result = -1;
    if (state.config.solver == 2) {
        result = jacModelSensitivity(state, x, jacobian);
        if (result != 0) spdlog::debug("FIT_JAC: Fast sensitivity Jacobian failed at eval={}", e);
    } else if (state.config.sensitivityJacobian) {
        const std::string gap = sensitivityJacobianGap(state);
        if (!gap.empty()) {
            if (e == 1) spdlog::debug("FIT_JAC: sensitivity Jacobian off ({}); using finite differences", gap);
        } else {
            result = jacModelSensitivity(state, x, jacobian);
            if (result == -1)
                spdlog::debug("FIT_JAC: sensitivity Jacobian failed at eval={}; using finite differences", e);
        }
    }
    // Only -1 falls back, so an abort reported as -3 does not start another computation. Solver 2
    // has no fallback and its failure goes to the caller.
    if (result == -1 && state.config.solver != 2)
        result = usePool ? jacModelParallel(state, x, jacobian, *state.pool) : jacModelSequential(state, x, jacobian);

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    if (elapsed >= 400'000'000 || result != 0 || begin)
        spdlog::debug("FIT_JAC: end eval={} ret={} elapsedMs={}", e, result, elapsed / 1'000'000);
    // An abort requested during the computation wins even over a finished Jacobian.
    if (result == -3 || state.abortRequested()) return -3;
    return result;
}

}  // namespace fitting
