#pragma once
// When a change of settings makes the Varidome results stale: the simulation
// cycle marks them, the Varidome panel shows the mark.

#include <string_view>

#include "fitting/varidome/varidome_results.h"

// The Varidome panel's status line while the results are marked stale.
inline constexpr std::string_view kVaridomeStaleText = "Settings have changed since Varidome was computed.";

// Whether a change of settings leaves Varidome results behind that it makes
// stale, and not yet marked so: not before anything was computed.
bool varidomeGoesStale(const fitting::VaridomeResults& results);
