// Construction, simulation and simulated values of the fit simulator.
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "fitting/evaluation/fit_simulator.h"
#include "kinetics/data/absorbance_records.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/parameters/parameter_queries.h"

namespace fitting {

namespace {

// Used for both the vector length and the concentration offset, which must agree on this count.
int observableConstantCount(const kinetics::System& model)
{
    return kinetics::countParametersByKind(model, kinetics::ParameterKind::ObservableConstant);
}

}  // namespace

double SimulationResults::getObservable(int experiment, int observable, double t, bool wholeTrace) const
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= states.size() || observable < 0) return 0.0;
    return states[static_cast<std::size_t>(experiment)].getTraceOCSLERP(t, static_cast<std::size_t>(observable),
                                                                         wholeTrace);
}

// Many-times form of getObservable with the same index rules. The caller's buffer must hold
// times.size() values, and a bad index fills all of them with 0.0 so none is left unset.
void SimulationResults::getObservables(int experiment, int observable, std::span<const double> times,
                                       bool wholeTrace, double* out) const
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= states.size() || observable < 0) {
        std::fill(out, out + times.size(), 0.0);
        return;
    }
    states[static_cast<std::size_t>(experiment)].getTraceOCSLERPAt(times, static_cast<std::size_t>(observable),
                                                                    wholeTrace, out);
}

// Keeps pointers to the model and repository, so both must outlive the simulator; the repository
// may be null.
FitSimulator::FitSimulator(const kinetics::System& model, const kinetics::TraceRepository* repository,
                           FitDomain domain)
    : domain_(std::move(domain)), model_(&model), repository_(repository)
{
    // With 2 observable constants, 4 reactions and 3 species the length is 9 plus the environment
    // slots. The initial concentrations begin at 6 plus those slots, so they are the last 3
    // entries.
    parameterVectorLength_ = observableConstantCount(model) + static_cast<int>(model.reactions.size()) +
                             static_cast<int>(model.species.size()) + kinetics::kEnvironmentSlotCount;
    simulator_ = std::make_unique<kinetics::Simulator>(model, 0.0, 0.0, parameterVectorLength_);
    state_ = kinetics::SimulationState::create(model);
    if (repository_ == nullptr) return;
    for (const kinetics::Experiment& e : model.experiments) {
        const int id = e.metadata.spectralData.value_or(-1);
        // Skips experiments without a spectral id, ids the repository already contains, and ids
        // converted for an earlier experiment, so a matrix shared by several experiments is
        // converted once.
        if (id < 0 || repository_->contains(id) || matrixSpectra_.count(id) != 0) continue;
        if (const spectra::SpectralMatrix* m = repository_->getSpectralMatrix(id))
            matrixSpectra_.emplace(id, spectra::observedSpectraOfMatrix(*m));
    }
}

FitSimulator::~FitSimulator() = default;
FitSimulator::FitSimulator(FitSimulator&&) noexcept = default;
FitSimulator& FitSimulator::operator=(FitSimulator&&) noexcept = default;

// Index of the first initial concentration in a parameter vector. It is the vector length less the
// species count, so a change to the layout has to be made here and in the constructor together.
int FitSimulator::initialConcentrationOffset() const
{
    return static_cast<int>(model_->reactions.size()) + observableConstantCount(*model_) +
           kinetics::kEnvironmentSlotCount;
}

// Returns an empty string on success and the reason otherwise. A failed build leaves any earlier
// fast simulation in place, and the accuracy is set before the new one is attached to the
// simulator.
std::string FitSimulator::enableFast(std::span<const double> accuracy)
{
    const std::vector<int> fixed = simulator_->computeSystemFixedReagents();
    std::string reason;
    std::optional<xcore::fast::FastSimulation> built = xcore::fast::FastSimulation::build(*model_, fixed, reason);
    // The fallback text matters because an empty string would tell the caller that the build
    // succeeded.
    if (!built) return reason.empty() ? std::string("native model not built") : reason;
    fast_ = std::make_unique<xcore::fast::FastSimulation>(std::move(*built));
    fast_->setAccuracy(accuracy);
    fast_->attach(*simulator_);
    return {};
}

void FitSimulator::setInterrupt(std::function<bool()> interrupt) { simulator_->interrupt = std::move(interrupt); }

// Overwrites this experiment's slot in the shared state_, which getSimulatedObservable reads
// later. The array must be a full parameter vector, because the initial concentrations are taken
// from its tail. An index outside the model leaves the state as it was.
void FitSimulator::simulateExperiment(const double* parameters, int experiment)
{
    if (experimentAt(experiment) == nullptr) return;
    simulator_->runExperiment(experiment, parameters, state_, false, nullptr, nullptr,
                              parameters + initialConcentrationOffset(), nullptr);
    kinetics::ExperimentState& slot = state_.experiments[static_cast<std::size_t>(experiment)];
    slot.concentrations.polyFit();
    slot.observables.polyFit();
    kinetics::SimulationState::populatePerMixstepTraces(state_, experiment);
}

void FitSimulator::populatePerMixstepTraces(int experiment)
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= state_.experiments.size()) return;
    kinetics::SimulationState::populatePerMixstepTraces(state_, experiment);
}

void FitSimulator::simulateAllFromSystem()
{
    for (std::size_t i = 0; i < state_.experiments.size(); ++i) {
        // Rebuilt for every experiment, since the vector depends on the experiment index, and kept
        // alive until its simulation returns.
        const std::vector<double> p = kinetics::buildPVector(*model_, static_cast<int>(i));
        simulateExperiment(p.data(), static_cast<int>(i));
    }
}

std::vector<double> FitSimulator::buildPVector(int experiment) const
{
    return kinetics::buildPVector(*model_, experiment);
}

// An unknown name gives 0.0, which the caller cannot tell from a parameter whose value is zero.
double FitSimulator::getParameter(std::string_view name) const
{
    const kinetics::ParameterInfo* p = kinetics::findParameterByName(*model_, name);
    return p != nullptr ? p->value : 0.0;
}

// Needs a model owned by the simulator; one that only points at the caller's const model throws
// instead of letting it be changed.
kinetics::System& FitSimulator::mutableSystem()
{
    if (!ownedModel_) throw std::logic_error("Cannot get mutable reference to shared system");
    return *ownedModel_;
}

int FitSimulator::experimentCount() const { return static_cast<int>(state_.experiments.size()); }

// Simulates all experiments into a new state and returns it, so state_ and the values read through
// getSimulatedObservable do not change. The source is asked for one vector per experiment, which
// must stay valid until that experiment has run. The last argument is ignored.
SimulationResults FitSimulator::simulate(const PVectorSource& source, const double* globalValues, bool)
{
    kinetics::SimulationState fresh = kinetics::SimulationState::create(*model_);
    const int offset = initialConcentrationOffset();
    for (std::size_t k = 0; k < fresh.experiments.size(); ++k) {
        const int i = static_cast<int>(k);
        const double* p = source(i);
        simulator_->runExperiment(i, p, fresh, false, nullptr, globalValues, p + offset, nullptr);
        kinetics::ExperimentState& slot = fresh.experiments[k];
        // Unlike simulateExperiment, which fits both traces each time, this fits concentrations
        // only for observables that refer to them over time.
        if (simulator_->observableUsesTimeRefC(i)) slot.concentrations.polyFit();
        // The whole-trace fit is skipped only when per-mixing-step observables exist and the
        // experiment is neither equilibrium or pulse-chase nor a spectral fit.
        if (slot.mixstepObservables.empty() || isEquilibriumOrPulseChase(i) || isSpectralFitExperiment(i))
            slot.observables.polyFit();
        kinetics::SimulationState::populatePerMixstepTraces(fresh, i);
    }
    SimulationResults results;
    results.states = std::move(fresh.experiments);
    return results;
}

// The sensitivities come back through the request; the simulated traces go to a scratch state that
// is dropped on return. An index outside the model marks the request unavailable and runs nothing.
void FitSimulator::simulateSensitivities(int experiment, const double* parameterVector, const double* globalValues,
                                         kinetics::ObservableSensitivities& request)
{
    if (experimentAt(experiment) == nullptr) {
        request.available = false;
        return;
    }
    kinetics::SimulationState scratch = kinetics::SimulationState::create(*model_);
    simulator_->runExperiment(experiment, parameterVector, scratch, false, nullptr, globalValues,
                              parameterVector + initialConcentrationOffset(), &request);
}

// Reads what the last simulateExperiment left in state_; an index outside it, or a negative
// observable, gives 0.0.
double FitSimulator::getSimulatedObservable(int experiment, int observable, double t, bool wholeTrace) const
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= state_.experiments.size() || observable < 0)
        return 0.0;
    return state_.experiments[static_cast<std::size_t>(experiment)].getTraceOCSLERP(
        t, static_cast<std::size_t>(observable), wholeTrace);
}

// Serves as the range check for the simulate methods: null for an index outside the model,
// otherwise a pointer into the model that is valid only while its experiment list is unchanged.
const kinetics::Experiment* FitSimulator::experimentAt(int experiment) const
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= model_->experiments.size()) return nullptr;
    return &model_->experiments[static_cast<std::size_t>(experiment)];
}

}  // namespace fitting
