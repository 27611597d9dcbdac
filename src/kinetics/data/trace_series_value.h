#pragma once
// The series value (a concentration, voltage, ...) a trace carries under the
// property "concentration": a number where data generation stores one, the
// column header text where the import of a concentration series keeps it.

#include <optional>

#include "kinetics/data/trace.h"

namespace kinetics {

// The number, a text read as its leading number (as the repository's labels
// read it); none when the trace carries neither.
std::optional<double> traceSeriesValue(const TraceProperties& properties);

}  // namespace kinetics
