#pragma once
// Reagent endpoints of the selected experiment: the concentration of every
// species at the end of the simulation, for the endpoint table and the
// endpoint file. A species named "pH" is reported as a pH.

#include <string>
#include <vector>

#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace mox {

// The experiments whose endpoints are reported for `experiment`: its whole
// series, master first. An equilibrium titration reports its final titration
// only (the last experiment of the series) and sets `equilibrium`. An index
// outside the model gives an empty list.
void getExperimentIndicesForEndpoints(const kinetics::System& model, int experiment, std::vector<int>& indices,
                                      bool& equilibrium);

// The last simulated value of a species in an experiment, as a pH (6 minus
// the decimal logarithm of the micromolar concentration) for the species "pH".
double reagentEndpointValue(const kinetics::System& model, const kinetics::SimulationState& state, int experiment,
                            int species);

// The endpoint file's whole text, "\n" line ends: an equilibrium note, then
// per endpoint experiment a "Series experiment" line (only when there are
// several) and one "name<TAB>value" line per initial condition of its first
// mixing step. Empty for an index outside the model.
std::string reagentEndpointsText(const kinetics::System& model, const kinetics::SimulationState& state,
                                 int experiment);

}  // namespace mox
