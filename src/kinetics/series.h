#pragma once
// Series of experiments: a master and the members that name it by id, differing
// in one concentration, voltage, temperature or solvent concentration.
//
// Functions taking an experiment index give an empty or neutral result when the
// index is negative or not below the experiment count.

#include <optional>
#include <vector>

#include "kinetics/parameter.h"
#include "kinetics/system.h"

namespace kinetics {

// ---- Lookup ----

// Index of the first experiment with that id.
std::optional<int> findExperimentIndex(const System& model, int id);

// Rate-type kinds (0, 4, 6, 8, 10) are model-wide: the first model parameter of
// that kind whose reaction is reagentOrIndex, whatever experiment and mixstep say.
// Other kinds are searched in the experiment's own list: initial concentrations
// by mixstep and reagent, observable constants by constant index, the rest by
// mixstep.
ParameterInfo* findExperimentParameter(System& model, ParameterKind kind, int experiment, int mixstep,
                                       int reagentOrIndex);
const ParameterInfo* findExperimentParameter(const System& model, ParameterKind kind, int experiment, int mixstep,
                                             int reagentOrIndex);

// ---- Series membership ----

// The experiments of the series the experiment belongs to, in model order, with
// the master moved to the front (it trades places with the first one). Without
// includeAll an equilibrium or pulse-chase series gives its master alone, since
// its members are simulated together with the master.
std::vector<const Experiment*> getSeriesExperiments(const System& model, int experiment, bool includeAll);
std::vector<Experiment*> getSeriesExperiments(System& model, int experiment, bool includeAll);
// The same experiments as model indices.
std::vector<int> getSeriesExperimentIndices(const System& model, int experiment, bool includeAll);
int countSeriesExperiments(const System& model, int experiment, bool includeAll);

// ---- Masters ----

// Experiments whose master id is -1 (series masters and stand-alone experiments).
std::vector<const Experiment*> getMasterExperiments(const System& model);
std::vector<Experiment*> getMasterExperiments(System& model);
std::vector<int> getMasterExperimentIndices(const System& model, bool onlyPlotted);
// A master id of -1 and at least one experiment naming it as master.
bool isMasterExperiment(const System& model, int experiment);
bool isSlaveExperiment(const System& model, int experiment);
// The master of a member; null for a master, a stand-alone experiment or an
// invalid index.
Experiment* getMasterExperiment(System& model, int experiment);

}  // namespace kinetics
