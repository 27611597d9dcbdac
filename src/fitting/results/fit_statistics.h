#pragma once
// Error scales and the chi2/DoF switch that the result panels and exports share.
// The statistics a result carries are FitResults::populateDerivedStatistics.

#include "kinetics/data/trace.h"

namespace fitting {

// 1 when the errors are already scaled; else max(sqrt(chi2) / sqrt(dof), 1), NaN giving 1.
double errorScaleFactor(double chi2, int dof, bool alreadyScaled);
// max(sqrt(chi2 / dof), 1), NaN giving 1.
double batchErrorScaleFactor(double chi2, int dof);
// second && (!first || normalization != None).
bool shouldShowChi2OverDof(bool first, kinetics::normalizeType normalization, bool second);

}  // namespace fitting
