#pragma once
// The native path of a fit: a mass-action model compiled once into the native
// integrator's model and the equilibrium solver, per-experiment tolerances, and
// two hooks that take mixing steps and equilibrium endpoints off the general
// simulation engine. A hook that declines writes nothing; the engine then does
// the step itself.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/simulation/simulator.h"
#include "kinetics/model/system.h"
#include "kinetics/data/trace.h"
#include "kinetics/fast/equilibrium_solver.h"
#include "kinetics/fast/native_integrator.h"
#include "kinetics/fast/native_model.h"
#include "kinetics/fast/native_sensitivity.h"

namespace xcore::fast {

// The accuracy every experiment starts with before a noise estimate replaces it.
inline constexpr double kDisplayAccuracy = 1e-4;

class FastSimulation {
public:
  // Empty (with the text in reason) for a species count outside 1..32 or
  // reactions the native model does not take.
  static std::optional<FastSimulation> build(const kinetics::System& system, std::span<const int> fixed,
                                             std::string& reason);

  FastSimulation(FastSimulation&&) = default;
  FastSimulation& operator=(FastSimulation&&) = delete;
  FastSimulation(const FastSimulation&) = delete;
  FastSimulation& operator=(const FastSimulation&) = delete;
  ~FastSimulation() = default;

  // One accuracy per experiment, index = experiment index.
  void setAccuracy(std::span<const double> accuracies);
  // The experiment's tolerance; accuracy 1e-4 for an index without one.
  NativeTolerance tolerance(int experiment) const;

  // Installs both hooks; they hold this object's address, which must stay put
  // while the simulator may call them.
  void attach(kinetics::Simulator& simulator);

  bool mixstep(const kinetics::MixstepProblem& problem, kinetics::Trace& trace);
  bool endpoint(const kinetics::EndpointProblem& problem, kinetics::Trace& trace);

  NativeModel model;
  EquilibriumSolver solver;
  EquilibriumCache cache;
  std::vector<NativeTolerance> tolerances;
  int nativeMixsteps = 0;
  // Mixing steps whose native integration underflowed and were handed back.
  int underflowMixsteps = 0;
  // Native integrations that hit their step limit (each made a hook decline).
  int fallbacks = 0;
  int newtonEndpoints = 0;
  int integratedEndpoints = 0;

  // Work storage of one hook call, kept for its capacity.
  NativeTrajectory trajectory;
  NativeSensitivity sensitivity;
  std::vector<double> endpointState;
  std::vector<double> workStart;
  std::vector<double> workEnd;
  std::vector<std::size_t> selectedRows;
  std::vector<double> approachConcentrations;
  std::vector<double> approachRates;
  std::vector<double> approachSensitivities;
  std::vector<double> sensitivityRatesStart;
  std::vector<double> sensitivityRatesEnd;
  std::vector<int> reactionColumn;
  std::vector<double> columnSensitivities;

private:
  FastSimulation(NativeModel m, EquilibriumSolver s) : model(std::move(m)), solver(std::move(s)) {}

  int reactionCount() const { return static_cast<int>(model.rates.size()); }
  // Hermite approach column between the last two selected rows; returns its time.
  double approachColumn(std::span<const double> initial, std::span<const int> fixed, int parameters);
  // Into an emptied trajectory, with the current sensitivity request when parameters > 0.
  NativeResult integrate(std::span<const double> initial, double startTime, double endTime, NativeTolerance tol,
                         std::span<const int> fixed, int parameters);
  // The start and end columns of an endpoint.
  void writeEndpoint(const kinetics::EndpointProblem& problem, kinetics::Trace& trace);
  // Own integration of an endpoint (with sensitivities when parameters > 0).
  bool integrateEndpoint(const kinetics::EndpointProblem& problem, NativeTolerance tol, int parameters,
                         kinetics::Trace& trace);
};

// Counters of the free-standing endpoint hook: by path, by issue (None is
// never counted) and declined calls.
struct EndpointStats {
  std::array<int, 4> paths{};
  std::array<int, 7> issues{};
  int declined = 0;
};

// An endpoint hook over an equilibrium solver alone: solve with all given rate
// constants, no sensitivities. The solver, cache and stats (null = none) must
// outlive the function; without a tolerance the problem's own is used.
std::function<bool(const kinetics::EndpointProblem&, kinetics::Trace&)> makeEndpointSolver(
    EquilibriumSolver& solver, EquilibriumCache* cache, EndpointStats* stats, std::optional<NativeTolerance> tolerance);

namespace detail {
// The trajectory rows (by their times) that the mixing-step hook writes.
void selectRows(std::span<const double> times, std::vector<std::size_t>& rows);
}  // namespace detail

// Both tolerances 0.1 * min(accuracy, 0.01), or 1e-9 below accuracy 1e-8.
NativeTolerance toleranceForAccuracy(double accuracy);

// Noise level from successive differences of residuals; 0 for fewer than two.
double noiseFromResiduals(std::span<const double> residuals);

struct ExperimentNoise {
  double noise = 0.0;
  bool hasNoise = false;
  double scale = 0.0;
  // One per fitted point, in time order; they also count the points.
  std::span<const double> residuals;
};

struct NoiseTolerance {
  NativeTolerance tolerance;
  double accuracy = kDisplayAccuracy;
  std::vector<double> noise;
  bool estimated = false;
};

// Accuracy one tenth of the smallest noise-to-scale ratio, within [1e-8, 0.01];
// for an entry of more than 200 residuals that tenth shrinks by sqrt(200 / n).
NoiseTolerance toleranceForNoise(std::span<const ExperimentNoise> entries);

}  // namespace xcore::fast
