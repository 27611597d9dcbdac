#pragma once
// The single-molecule switches of one experiment's rate constants.

class ZUI;

// Fills `panel` with a header row and one row per reaction pair; the number of
// rows made, 0 when nothing was built.
int singleMoleculeRatesTableCreate(int experiment, ZUI* panel);
