#pragma once
// What the session keeps about the fit being prepared or shown, and the request
// that starts a model fit job.

#include <cstdint>
#include <optional>
#include <string>

#include "fitting/config/fit_config.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace fitting {

struct FitRunState {
    // A fit was started from the current state; its results may be shown.
    bool started = false;
    // "spectraFitUTC" of the spectral results the last completion replaced; 0 none.
    std::uint32_t spectraFitStamp = 0;
    // The shown fit was written into the model.
    bool accepted = false;
    // The clock value the user interface put into the start command.
    double startTime = 0.0;
};

struct ModelFitRequest {
    FitConfig config;
    // Present only for a continued fit: the values of the last fit's results.
    std::optional<kinetics::ParameterSnapshot> startValues;
    std::string message;
};

}  // namespace fitting
