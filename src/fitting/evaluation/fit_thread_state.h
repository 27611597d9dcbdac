#pragma once
// The workspace with which one thread evaluates a model fit: its fit
// simulator, a copy of the configuration, the last evaluation's results, the
// clones that compute Jacobian columns on pool threads, and the stop callback.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_domain.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/evaluation/live_trace_sink.h"
#include "fitting/evaluation/residual_layout.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "kinetics/model/system.h"

namespace xcore {
class WorkerPool;
}

namespace fitting {

class FitThreadState {
public:
    // Clones for pool threads; worker k serves pool thread k.
    std::vector<FitThreadState> workers;
    LiveModelFitTraceSink* liveTraceSink = nullptr;
    xcore::WorkerPool* pool = nullptr;
    FitSimulator simulator;
    FitParameterVector* params = nullptr;
    std::optional<SimulationResults> cachedResults;
    std::vector<double> cachedSpectralResiduals;
    FitConfig config;
    std::string fastStatus;
    std::int32_t dataPointCount = 0;
    std::int32_t evaluationCount = 0;
    std::int32_t jacobianEvaluationCount = 0;
    std::function<bool()> abortCallback;
    // Residual positions without data are zero-filled; this warns once.
    bool warnedUnwrittenRows = false;
    // Work arrays of one evaluation, kept for their capacity: a long fit would
    // otherwise fetch fresh pages from the system for every evaluation.
    struct EvaluationBuffers {
        // The last evaluation's simulated values on its residual rows (a
        // block's from its row on, as many as its measured times).
        std::vector<double> simulated;
        std::vector<double> sigmas;
        std::vector<double> gradients;
    };
    EvaluationBuffers buffers;

    explicit FitThreadState(const kinetics::System& model);
    FitThreadState(const kinetics::System& model, FitConfig config, int dataPointCount);
    FitThreadState(const kinetics::System& model, FitConfig config, int dataPointCount, FitDomain domain);
    FitThreadState(FitThreadState&&) noexcept = default;
    FitThreadState& operator=(FitThreadState&&) noexcept = default;
    FitThreadState(const FitThreadState&) = delete;
    FitThreadState& operator=(const FitThreadState&) = delete;
    ~FitThreadState() = default;

    // The configuration of this state and of every worker.
    void setConfig(FitConfig config);
    void setAbortChecker(std::function<bool()> callback);
    std::function<bool()> abortChecker() const { return abortCallback; }
    // At least `count` workers; never removes any.
    void prepareJacobianWorkers(std::size_t count);
    // Native integrations handed back to the general engine, here and in every worker.
    unsigned fastIntegratorFallbacks() const;
    // Results of an unknown point; `cacheEvaluation` names the point.
    void cacheResults(SimulationResults results)
    {
        cachedResults = std::move(results);
        cachedPoint_.clear();
    }
    void cacheEvaluation(SimulationResults results, std::span<const double> x)
    {
        cachedResults = std::move(results);
        cachedPoint_.assign(x.begin(), x.end());
        cachedParams_ = params;
    }
    // True when the cached results are an evaluation at exactly `x` of the
    // present parameter vector under the present configuration.
    bool cachedAt(std::span<const double> x) const
    {
        return cachedResults && !cachedPoint_.empty() && cachedParams_ == params &&
               std::equal(x.begin(), x.end(), cachedPoint_.begin(), cachedPoint_.end());
    }
    void cacheSpectralResiduals(std::vector<double> residuals) { cachedSpectralResiduals = std::move(residuals); }
    void clearCaches();
    // The residual walk of this state's model and domain, computed once per
    // state and configuration (every time for spectral fits).
    const ResidualLayout& layout();
    // (first point, count) of an observable's fit window, read off the walk
    // where it has a block (the window counted afresh otherwise).
    std::pair<int, int> fitDataRange(int experiment, int observable);

    // True when the abort callback is set and asks to stop.
    bool abortRequested() const { return abortCallback && abortCallback(); }

private:
    void applySimulatorOptions();

    std::optional<ResidualLayout> layout_;
    // The fitted values of the evaluation in `cachedResults`; empty when unknown.
    std::vector<double> cachedPoint_;
    // The parameter vector that evaluation read its fixed values from.
    const FitParameterVector* cachedParams_ = nullptr;
};

// 2 below 5 hardware threads (also when the platform reports none), else that number less 2.
int defaultPoolSize();
int defaultPoolSize(unsigned hardwareThreads);

}  // namespace fitting
