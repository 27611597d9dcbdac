#pragma once
// Which result actions of the fit panel are shown and usable, from the
// session's state after a fit, an accept, a revert or a reset.

#include <cstddef>

namespace mox::panels {

struct FitButtonInputs {
    // Fit function of the configuration (fitting::FitFunctionCode).
    int function = 0;
    // A fit was started since the last reset.
    bool setup = false;
    // The shown fit was copied into the model.
    bool copied = false;
    double elapsedSeconds = 0.0;
    std::size_t historySize = 0;
    bool paramsDirty = false;
    // The project holds a model fit that its panel shows (one reopened too).
    bool holdsModelFit = false;
};

struct ButtonState {
    bool hidden = true;
    bool disabled = true;
    bool operator==(const ButtonState&) const = default;
};

struct FitButtonStates {
    bool canRevert = false;
    bool canDiscard = false;
    ButtonState accept;
    ButtonState refine;
    ButtonState exportFit;
    ButtonState discard;
    ButtonState revert;
};

FitButtonStates fitButtonStates(const FitButtonInputs& in);

// An accept is taken only while Accept is usable and no fit runs, so an old
// fit never overwrites values edited since.
bool acceptAllowed(const FitButtonInputs& in, bool fitRunning);

}  // namespace mox::panels
