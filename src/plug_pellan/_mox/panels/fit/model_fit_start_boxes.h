#pragma once
// The message boxes a model fit start may answer with, the messages their
// buttons send, and the texts of a fit the program aborted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fitting/preparation/model_fit_preparation.h"
#include "kinetics/model/system.h"

namespace mox::panels {

// What a fit start request carried; the warnings already confirmed skip their check.
struct ModelFitStartRequest {
    int domain = 0;
    int refit = 0;
    bool warnedAboutNormalization = false;
    // The request's "msgAppend" as a quoted message value, empty without one:
    // a confirmed start must keep it, or a batch never hears of its fit.
    std::string quotedMessage;
    // Nothing to fit: the experiments the fit may take and their observables with data.
    int candidateExperiments = 0;
    int observablesWithData = 0;
};

struct ModelFitStartBox {
    std::string title;
    std::string text;
    // Empty: the button sends nothing (or the box has a single button).
    std::string okMsg;
    std::string cancelMsg;
    std::string okText;
    std::string cancelText;
    // The box has a second button.
    bool twoButtons = false;
};

// The box for a start refused with the session's status (1 sigma missing,
// 2 zero rate constant in a constraint, 3 nothing to fit); none for 0 or an unknown status.
std::optional<ModelFitStartBox> modelFitStartBox(int status, const ModelFitStartRequest& request);

// The box of a start with nothing to fit when an experiment of the domain
// (the selected one for 1, any for 2) holds SVD amplitudes without species
// observables to carry them: the cause, in place of the general box.
std::optional<ModelFitStartBox> amplitudesWithoutObservablesBox(const kinetics::System& model, int domain,
                                                                int selectedExperiment);

// A model fit domain the start accepts: 1 the current experiment, 2 all.
bool validModelFitDomain(int domain);

// The box of a start refused because the fit cannot run: no parameter to move,
// no data point within the fitted time, or fewer points than parameters.
ModelFitStartBox modelFitCannotStartBox(int parameters, int dataPoints);

// A model fit that ran and gave no usable result (not stopped by the user):
// "Fit Failed", saying why from its stop reason, its detail and its sum of squares.
ModelFitStartBox failedModelFitBox(const fitting::FitResults& results);

// The box of a start refused because total 3D spectra are on and these
// experiments cannot be fitted that way (at least one obstacle).
ModelFitStartBox total3DSpectraRefusedBox(const std::vector<fitting::Total3DObstacle>& obstacles);

inline constexpr std::string_view kFitAbortedTitle = "Fit Aborted";
// The reason's text; a reason outside 0..2 reads as 0.
std::string_view fitAbortedText(int reason);

}  // namespace mox::panels
