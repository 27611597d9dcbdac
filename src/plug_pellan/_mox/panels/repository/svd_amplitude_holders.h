#pragma once
// SVD amplitudes need observables to hold them: each amplitude is fitted as a
// weighted sum of the experiment's plotted species observables (those without
// a known spectrum). An experiment without any takes a decomposition's
// amplitudes and shows nothing of them, and a fit then finds nothing to fit;
// both say so in these words.

#include <string>

#include "kinetics/model/system.h"

namespace mox::panels {

// The experiment refers to a decomposition's amplitudes but holds none of
// them as observables.
bool amplitudesLackObservables(const kinetics::Experiment& experiment);

// The index of the first experiment that does; -1 when none does.
int firstExperimentLackingAmplitudeObservables(const kinetics::System& model);

inline constexpr const char* kAmplitudesNotHeldTitle = "SVD Amplitudes Not Assigned";

// The cause and the remedy, naming the experiment by the number the user reads.
std::string amplitudesNotHeldText(const kinetics::System& model, int experiment);

}  // namespace mox::panels
