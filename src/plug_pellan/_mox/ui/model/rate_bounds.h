#pragma once
// Fit bounds of the rate constants in the rate table: an upper-bound row
// above and a lower-bound row below each reaction row while bound display is
// on, and the stored bounds kept around a rate after it is edited.

#include <vector>

class ZHashTable;
class ZUI;

namespace kinetics {
struct ParameterInfo;
}

// Fills one bound row (upper 1 above a reaction row, 0 below) with the
// editors of the forward and reverse rate; -1 leaves a cell empty. A rate
// without stored bounds gets its defaults stored here.
void createRateBoundariesUI(ZUI* row, int upper, int forwardIndex, int reverseIndex, int suffix);
// The same with the model's rate constants at hand, in reaction order.
void createRateBoundariesUI(ZUI* row, int upper, int forwardIndex, int reverseIndex, int suffix,
                            const std::vector<kinetics::ParameterInfo*>& rates);
// Shows the stored bounds of the rate in its editors again.
void updateBoundaryUIForRate(int rate);
// Moves a stored bound the edited rate passed to the rate's value.
void adjustRateBoundsAfterEdit(int rate, double value);

void handleMox_RateBoundaryEdit(ZHashTable* msg);
void handleMox_rateBoundariesDisplay(ZHashTable* msg);
