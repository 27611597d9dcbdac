#pragma once
// The line under an experiment plot about its fit-time window: which part of
// the plot's axis a fit of the experiment uses, and the clicks on the plot
// that set and clear the window.

#include <string>

#include "kinetics/model/system.h"

namespace mox::panels {

// The clicks, as the plot takes them: a shift-click sets the start, a shift
// right-click the end, either with Ctrl as well clears both.
inline constexpr const char* kFitWindowClicks =
    "Shift+click the plot sets its start, Shift+right-click its end, Shift+Ctrl+click clears it.";

// "Fit window: all times. <clicks>" without a window ("all points" on a
// titration); with one
// "Fit window: 0.05 s to 0.5 s, shaded green. <clicks>" (or "from 0.05 s",
// "up to 0.5 s"; "the rest shaded grey" when the outside is shaded). The ends
// are told as the plot's axis counts them, from the start of the plotted
// mixing step; an equilibrium titration's axis is no time and has no unit.
std::string fitWindowLine(const kinetics::Experiment& experiment, bool outsideShaded);

}  // namespace mox::panels
