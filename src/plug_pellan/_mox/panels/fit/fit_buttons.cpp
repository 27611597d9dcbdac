#include "plug_pellan/_mox/panels/fit/fit_buttons.h"

#include "fitting/config/analytic_types.h"

namespace mox::panels {

FitButtonStates fitButtonStates(const FitButtonInputs& in)
{
    FitButtonStates s;
    // A lone entry is the state the session began with (the opened project):
    // hand edits return to it only once a fit was accepted, never before any fit.
    if (in.function == fitting::kNoFitFunction || in.function == fitting::kModelFitFunction)
        s.canRevert = in.historySize >= 2 || (in.historySize == 1 && in.paramsDirty && in.copied);
    s.canDiscard = in.function == fitting::kModelFitFunction && in.setup && in.elapsedSeconds > 0.0 && !in.copied;

    const bool hide = !(s.canRevert || s.canDiscard);
    s.accept = {hide, !s.canDiscard};
    s.refine = s.accept;
    // A fit the panel shows can be exported, also one read from the project file.
    const bool noExport = hide && !(in.holdsModelFit && in.function == fitting::kModelFitFunction);
    s.exportFit = {noExport, noExport};
    s.discard = {hide || !s.canDiscard, !s.canDiscard};
    s.revert = {hide || s.canDiscard, !s.canRevert};
    return s;
}

bool acceptAllowed(const FitButtonInputs& in, bool fitRunning) { return !fitRunning && fitButtonStates(in).canDiscard; }

}  // namespace mox::panels
