#pragma once
// Models for the native-path benchmarks, built the way the program builds them
// (reaction text, experiments with mixing steps, generated parameters), and the
// timing and work-precision helpers the two benchmark programs share.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_building.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/system.h"

namespace nativebench {

// Parses the reactions and adds one experiment per entry of `durations` (the
// durations of its mixing steps), each with the given observables.
inline kinetics::System parsedModel(const std::string& reactions, const std::vector<std::vector<double>>& durations,
                                    const std::vector<std::string>& observables) {
  kinetics::System system;
  if (!kinetics::parseReactionsInto(reactions, system).empty())
    throw std::runtime_error("model text does not parse: " + reactions);
  for (const std::vector<double>& steps : durations) {
    kinetics::Experiment e;
    e.id = system.nextExperimentId++;
    for (double d : steps) {
      kinetics::Mixstep step;
      step.index = e.nextMixstepIndex++;
      step.duration = d;
      e.mixsteps.push_back(step);
    }
    e.observables = observables;
    system.experiments.push_back(std::move(e));
  }
  kinetics::distributeParameters(system, kinetics::buildParameters(system));
  return system;
}

// Rate constants by directed reaction (forward, reverse, ... in text order).
inline void setRates(kinetics::System& system, const std::vector<double>& rates) {
  if (system.reactions.size() != rates.size()) throw std::runtime_error("rate count differs from the reactions");
  for (kinetics::ParameterInfo& p : system.parameters)
    if (p.kind == kinetics::ParameterKind::RateConstant) p.value = rates[static_cast<std::size_t>(p.reaction)];
}

// Listed species take their value in that mixing step, all others 0.
inline void setInitial(kinetics::System& system, int experiment, int mixstep,
                       const std::vector<std::pair<std::string, double>>& values) {
  for (kinetics::ParameterInfo& p : system.experiments[static_cast<std::size_t>(experiment)].parameters) {
    if (p.kind != kinetics::ParameterKind::InitialConcentration || p.mixstep != mixstep) continue;
    p.value = 0.0;
    for (const auto& [name, value] : values)
      if (system.species[static_cast<std::size_t>(p.reagent)] == name) p.value = value;
  }
}

inline int speciesIndex(const kinetics::System& system, const std::string& name) {
  const auto it = std::find(system.species.begin(), system.species.end(), name);
  if (it == system.species.end()) throw std::runtime_error("no species " + name);
  return static_cast<int>(it - system.species.begin());
}

// Wall time of a benchmark loop, per iteration.
class LoopClock {
 public:
  LoopClock() : start_(std::chrono::steady_clock::now()) {}
  double secondsPer(long long iterations) const {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return iterations > 0 ? s / static_cast<double>(iterations) : std::numeric_limits<double>::quiet_NaN();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// One run of an engine at one tolerance: achieved error and cost.
struct WorkPoint {
  double error = 0.0;
  double seconds = 0.0;
};

// Time at the wanted error along the work-precision front: the points no other
// point beats in both error and time, log(time) interpolated piecewise-linearly
// in log(error). Past the front's largest error (but within the errors
// measured) the cheapest run, which is at least that accurate. NaN when the
// error lies outside the range of the errors measured.
inline double timeAtError(std::vector<WorkPoint> points, double error) {
  std::erase_if(points, [](const WorkPoint& p) {
    return !(p.error > 0.0) || !std::isfinite(p.error) || !(p.seconds > 0.0);
  });
  std::sort(points.begin(), points.end(), [](const WorkPoint& a, const WorkPoint& b) {
    return a.error < b.error || (a.error == b.error && a.seconds < b.seconds);
  });
  if (points.empty() || error < points.front().error || error > points.back().error)
    return std::numeric_limits<double>::quiet_NaN();
  // Walking from the smallest error up, keep a point only when it is cheaper than all before it.
  std::vector<WorkPoint> front;
  for (const WorkPoint& p : points)
    if (front.empty() || p.seconds < front.back().seconds) front.push_back(p);
  if (front.size() == 1 || error >= front.back().error) return front.back().seconds;
  std::size_t i = 0;
  while (i + 2 < front.size() && error > front[i + 1].error) ++i;
  const WorkPoint& a = front[i];
  const WorkPoint& b = front[i + 1];
  const double f = (std::log(error) - std::log(a.error)) / (std::log(b.error) - std::log(a.error));
  return std::exp(std::log(a.seconds) + f * (std::log(b.seconds) - std::log(a.seconds)));
}


}  // namespace nativebench
