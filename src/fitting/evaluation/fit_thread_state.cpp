// Per-thread fit state: construction, configuration and Jacobian workers.
#include "fitting/evaluation/fit_thread_state.h"

#include <thread>
#include <utility>

namespace fitting {

// The configuration is defaulted and the point count is 0, so jacModel refuses this state while
// its layout has rows, until dataPointCount is set.
FitThreadState::FitThreadState(const kinetics::System& model)
    : FitThreadState(model, FitConfig{}, 0, FitDomain::wholeSystem(model))
{
}

FitThreadState::FitThreadState(const kinetics::System& model, FitConfig config, int dataPointCount)
    : FitThreadState(model, std::move(config), dataPointCount, FitDomain::wholeSystem(model))
{
}

FitThreadState::FitThreadState(const kinetics::System& model, FitConfig configuration, int points,
                               FitDomain domain)
    : simulator(model, model.repository, FitDomain(domain.indices)),
      config(std::move(configuration)),
      dataPointCount(points)
{
    // Both steps read the member config, because the constructor's argument has been moved from by
    // now. The simulator is built before config is, so its options can only be set here in the
    // body.
    applySimulatorOptions();
    if (config.solver == 2) fastStatus = simulator.enableFast(config.fastAccuracy);
}

void FitThreadState::applySimulatorOptions()
{
    kinetics::Simulator& s = simulator.simulator();
    // The simulator outlives a configuration, so the branches that don't apply must reset.
    // Otherwise a change to solver 0 would keep the previous tolerance.
    if (config.solver != 0)
        s.endpointTolerance = config.integratorTolerance;
    else
        s.endpointTolerance.reset();
    if (config.solver == 1)
        s.maxStepFraction = config.integratorMaxStepFraction;
    else
        s.maxStepFraction.reset();
}

void FitThreadState::setConfig(FitConfig next)
{
    config = std::move(next);
    // Another configuration may walk other rows and simulate otherwise.
    layout_.reset();
    // An empty point makes cachedAt answer false, so results of the old configuration are not
    // reused, although cachedResults itself stays.
    cachedPoint_.clear();
    applySimulatorOptions();
    if (xcore::fast::FastSimulation* fast = simulator.fastSimulation()) fast->setAccuracy(config.fastAccuracy);
    for (FitThreadState& worker : workers) worker.setConfig(config);
}

void FitThreadState::setAbortChecker(std::function<bool()> callback)
{
    abortCallback = std::move(callback);
    simulator.setInterrupt(abortCallback);
}

void FitThreadState::prepareJacobianWorkers(std::size_t count)
{
    // Only the shortfall is built: with 2 workers and a count of 6, four are added and the first
    // two stay. Growing may move the existing workers, so none may be in use during this call.
    if (workers.size() >= count) return;
    workers.reserve(count);
    while (workers.size() < count) {
        // Sharing the model and the domain indices lets a worker's simulator compute columns along
        // the owner's layout.
        workers.emplace_back(simulator.model(), config, dataPointCount, FitDomain(simulator.domain().indices));
        workers.back().setAbortChecker(abortCallback);
    }
}

unsigned FitThreadState::fastIntegratorFallbacks() const
{
    const xcore::fast::FastSimulation* fast = simulator.fastSimulation();
    unsigned total = fast != nullptr ? static_cast<unsigned>(fast->fallbacks) : 0u;
    for (const FitThreadState& worker : workers) total += worker.fastIntegratorFallbacks();
    return total;
}

void FitThreadState::clearCaches()
{
    // Clearing params also makes jacModel return -1 until a vector is set again. The layout stays,
    // since it depends on no parameter point.
    cachedResults.reset();
    cachedPoint_.clear();
    cachedSpectralResiduals.clear();
    params = nullptr;
}

const ResidualLayout& FitThreadState::layout()
{
    // Spectral blocks count the points of spectra the simulator may resolve
    // later; those walks are taken afresh.
    if (!layout_ || config.spectraTotal3D) layout_ = residualLayout(simulator, config);
    return *layout_;
}

std::pair<int, int> FitThreadState::fitDataRange(int experiment, int observable)
{
    if (!config.spectraTotal3D)
        for (const ResidualBlock& block : layout().blocks)
            if (block.experiment == experiment && block.observable == observable) return {block.first, block.count};
    return simulator.computeFitDataRange(experiment, observable);
}

// 5 threads give 3 and 16 give 14. The test comes first because a reported 0 would otherwise give
// -2.
int defaultPoolSize(unsigned hardwareThreads) { return hardwareThreads < 5 ? 2 : static_cast<int>(hardwareThreads) - 2; }

int defaultPoolSize() { return defaultPoolSize(std::thread::hardware_concurrency()); }

}  // namespace fitting
