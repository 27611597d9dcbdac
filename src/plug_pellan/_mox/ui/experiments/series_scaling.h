#pragma once
// Fitted scale factors and offsets of experiment series: switching their
// constants into and out of the observable expressions, moving fitted values
// into the members' measured-data references, and resetting those references.

class ZHashTable;

namespace mox::session {
struct SetSeriesScaling;
struct SetSeriesOffset;
}  // namespace mox::session

// Applies the switch and tells whether a constant it had to take out was not
// found in some observable expression of the series (the user edited the
// expression after the constant was added).
bool applySeriesEdit(const mox::session::SetSeriesScaling& command);
bool applySeriesEdit(const mox::session::SetSeriesOffset& command);

// "val" on or off, "exp" an experiment index (the selected one when absent).
void handleMox_FitSeriesWithScaling(ZHashTable* msg);
void handleMox_FitSeriesWithOffset(ZHashTable* msg);
// "exp": a master's position among the masters. Moves the fitted constants
// into the data references, then switches the kind off.
void handleMox_ApplyScaleFactor(ZHashTable* msg);
void handleMox_ApplyOffsetFactor(ZHashTable* msg);
// "exp": an experiment index. Resets the data references of its series.
void handleMox_RevertScaleFactor(ZHashTable* msg);
void handleMox_RevertOffsetFactor(ZHashTable* msg);
