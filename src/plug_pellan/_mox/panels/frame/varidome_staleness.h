#pragma once
// When a change of settings makes the Varidome results stale: the simulation
// cycle marks them, the Varidome panel shows the mark.

#include "fitting/varidome/varidome_results.h"

// Whether a change of settings leaves Varidome results behind that it makes
// stale, and not yet marked so: not before anything was computed.
bool varidomeGoesStale(const fitting::VaridomeResults& results);
