#pragma once
// The line at the foot of the rate table that says a new reference condition
// re-expressed the rate constants. Kept by the model panel for the run; shown
// only while the project and its rate-dependence type are those of the change.

#include <string>

// Notes `text` for the project as it stands now; an empty text takes the note away.
void noteReferenceRescale(std::string text);

// The note to show under the rate table; empty when none.
std::string referenceRescaleNote();

// The name of that line in the rate table of that suffix (0 main panel, 1 minimal).
std::string referenceRescaleNoteName(int suffix);
