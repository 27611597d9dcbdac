#pragma once
// The solver's four constraint switches (box bounds, log rates, thermodynamic
// cycles, linear paths): the cascade of one toggle, and the switches a model
// asks for when it is loaded or its cycles and paths are rebuilt.

#include "fitting/config/solver_settings.h"
#include "kinetics/model/system.h"
#include "project/document/project_document.h"
#include "project/document/settings_codec.h"

namespace xcore::operations {

// Option 0 box, 1 log rates, 2 cycles, 3 paths; other options change nothing.
// Log rates stay on only together with cycles or paths.
void applyLevmarOptionCascade(fitting::SolverSettings& settings, int option, int value);

// Without cycles the cycle switch goes off (and log rates with it unless
// paths use them); with cycles and `enable`, cycles, log rates and box go on
// unless the cycle switch already holds 1.
void applyThermoCycleLoadConstraints(const kinetics::System& model, bool enable, fitting::SolverSettings& settings);

// Makes the path switch follow whether the model's stored path text yields
// paths; true when it switched the path constraint on.
bool applyEQPathLoadConstraints(const kinetics::System& model, fitting::SolverSettings& settings);

// After a load: the cycle step may switch cycles on only for a file that
// carried no solver settings; then the path step, whose answer is returned.
bool applyLoadTimeFitConstraints(const document::ProjectDocument& document, Settings& settings);

}  // namespace xcore::operations
