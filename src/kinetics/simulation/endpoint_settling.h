#pragma once
// Whether a titration's end state had settled when its mixing step ended. A titration
// takes the state at the end of the step as its equilibrium; in a step too short for the
// system that is the kinetic state at that time, which must not pass for an isotherm
// without a word.

#include <span>
#include <string>

#include "kinetics/data/trace.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace kinetics {

// The part of a step's window over which the end state's change is measured.
inline constexpr double kSettlingWindowFraction = 0.1;

// How much the last state of `concentrations` would still change over the last tenth of a
// window `window` seconds long, at its rate of change there, relative to the state's
// largest concentration. 0 without a state, its rates of change or a window.
double endpointDrift(const Trace& concentrations, double window);

// "not at equilibrium at the end of step 2 (Time 0.01 s): lengthen the step's Time"
std::string unsettledEndpointText(const UnsettledEndpoint& endpoint);

// That text for the first member of the experiment's series whose titration had not
// settled; empty when none had (or the experiment is no titration).
std::string unsettledTitrationText(const System& model, std::span<const ExperimentState> states, int experiment);

// The same over every titration of the model, each named after its experiment when more
// than one had not settled ("Titration 1: not at ..."; "Titration 2: not at ..."); empty
// when all had.
std::string unsettledTitrationsText(const System& model, std::span<const ExperimentState> states);

}  // namespace kinetics
