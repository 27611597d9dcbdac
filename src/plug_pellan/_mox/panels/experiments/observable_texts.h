#pragma once
// The label of an observable's plot check: its number and what is assigned to it.

#include <string>

#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"

namespace mox {

// "S2", "S2_c" (measured data assigned in some mixing step), "S2_s" (its
// spectrum names a trace of the repository) or "S2_cs".
std::string observableCheckText(const kinetics::System& model, const kinetics::TraceRepository& repository,
                                int experiment, int observable);

}  // namespace mox
