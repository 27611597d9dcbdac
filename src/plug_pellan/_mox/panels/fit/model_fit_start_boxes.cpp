/*
 * Builds the message boxes for a model fit that cannot start, needs the user's consent first, or
 * gave no usable result. A start status is mapped to a box, and where the user may go on, the box
 * carries the message that requests the fit again with the warning marked as given. The other
 * builders explain missing observables, too few parameters or points, a failed fit and refused 3D
 * spectra. Nothing is shown or sent here: the caller gets titles, texts and message strings.
 */
#include "plug_pellan/_mox/panels/fit/model_fit_start_boxes.h"

#include <cmath>

#include <fmt/format.h>

#include "plug_pellan/_mox/panels/repository/svd_amplitude_holders.h"

namespace mox::panels {

namespace {
// The start statuses that have a box; modelFitStartBox returns nothing for other values.
constexpr int kSigmaMissing = 1;
constexpr int kZeroRate = 2;
constexpr int kNothingToFit = 3;
}  // namespace

std::optional<ModelFitStartBox> modelFitStartBox(int status, const ModelFitStartRequest& request)
{
    // The leading space separates this argument from the one before it, and an empty message adds
    // nothing. The text is inserted as it stands, so it must already be quoted.
    const std::string message = request.quotedMessage.empty() ? "" : " msgAppend=" + request.quotedMessage;
    ModelFitStartBox box;
    switch (status) {
    case kNothingToFit:
        box.title = "Nothing to Fit";
        // With 2 candidates and no observable with data the first text applies; with 2 candidates
        // and 3 such observables the data must be hidden from the plots; with no candidates the
        // experiments themselves are left out.
        if (request.candidateExperiments > 0 && request.observablesWithData == 0)
            box.text =
                "No observable of the experiments being fitted has data, so there is nothing to fit.  Drag data "
                "from the Data Repository onto an observable first.";
        else if (request.candidateExperiments > 0)
            box.text =
                "The observables that have data are not shown in the plots, and only shown observables are "
                "fitted.  Show them in the plots first.";
        else
            box.text =
                "Nothing appears to be selected for fitting.  Have all "
                "experiments been 'Excluded from Global "
                "Fitting' in the Experiment Editor?";
        return box;
    case kSigmaMissing:
        box.title = "Sigma Unavailable";
        box.text =
            "You have chosen to fit with sigma-based normalization, but "
            "some of the data being fit has no "
            "such information available.\n\nYou are advised to estimate the "
            "standard deviation (sigma) of "
            "your data by fitting an analytic function to the data in the "
            "Data Repository as described in "
            "the instruction manual.";
        // Repeats the request with the same domain and refit. For domain 1 and refit 0 it reads
        // "type=Mox_PerformModelFit domain=1 refit=0 warnedAboutNormalization=1", followed by the
        // appended message if there is one.
        box.okMsg = fmt::format(
            "type=Mox_PerformModelFit domain={} refit={} "
            "warnedAboutNormalization=1{}",
            request.domain, request.refit, message);
        // The second button does more than dismiss the box: it queues three messages, separated by
        // semicolons, that lead to the raw-data fitting panel.
        box.cancelMsg =
            "type=Mox_SelectRawDataUsedByActiveExperiment; "
            "type=Mox_ShowRawDataFitting set=1; "
            "type=Mox_ZuiControlPanelTop zui=rawDataContainerPanel";
        box.okText = "Fit Anyway";
        box.cancelText = "Estimate...";
        box.twoButtons = true;
        return box;
    case kZeroRate:
        box.title = "Rate-constant of 0 in Path";
        box.text =
            "You have chosen to fit with constraints on thermodynamic "
            "cycles or equilibrium products for "
            "paths, but at least one rate constant in these cycles/paths is "
            "zero, making the system "
            "inconsistent.  You may choose to Continue, in which case "
            "arbitrarily small values will be used "
            "in place of zero to allow computations to be made, or you may "
            "cancel and either remove the "
            "constraints, or set the appropriate rate constants to non-zero "
            "values.";
        // Passes on the earlier normalisation answer as well as the new flag; without it, a user
        // who had already chosen to fit anyway would lose that choice on continuing.
        box.okMsg = fmt::format(
            "type=Mox_PerformModelFit domain={} refit={} "
            "warnedAboutNormalization={} warnedAboutZeroRates=1{}",
            request.domain, request.refit, request.warnedAboutNormalization ? 1 : 0, message);
        box.okText = "Continue";
        box.cancelText = "Cancel";
        box.twoButtons = true;
        return box;
    default:
        return std::nullopt;
    }
}

std::optional<ModelFitStartBox> amplitudesWithoutObservablesBox(const kinetics::System& model, int domain,
                                                                int selectedExperiment)
{
    int experiment = -1;
    // Domain 1 looks at the selected experiment only, while any other value searches the whole
    // model. An invalid selection leaves `experiment` at -1, which means no box.
    if (domain == 1) {
        const bool valid = selectedExperiment >= 0 && selectedExperiment < static_cast<int>(model.experiments.size());
        if (valid && amplitudesLackObservables(model.experiments[static_cast<std::size_t>(selectedExperiment)]))
            experiment = selectedExperiment;
    } else {
        experiment = firstExperimentLackingAmplitudeObservables(model);
    }
    if (experiment < 0) return std::nullopt;
    ModelFitStartBox box;
    box.title = "Nothing to Fit";
    box.text = amplitudesNotHeldText(model, experiment);
    return box;
}

ModelFitStartBox modelFitCannotStartBox(int parameters, int dataPoints)
{
    ModelFitStartBox box;
    box.title = std::string(kFitAbortedTitle);
    // Parameters are tested first, so with neither parameters nor points the box speaks of the
    // parameters. The last text is for both being positive, as with 5 parameters and 3 points. A
    // box is returned for any counts, so call this only once the fit is known not to start.
    if (parameters <= 0)
        box.text = std::string(fitAbortedText(1));
    else if (dataPoints <= 0)
        box.text =
            "No data point lies within the fitted time. Please ensure the mixing-step durations cover the "
            "data.";
    else
        box.text = fmt::format("{}\n\n{} parameters are fitted, {} data points lie within the fitted time.",
                               fitAbortedText(2), parameters, dataPoints);
    return box;
}

ModelFitStartBox failedModelFitBox(const fitting::FitResults& results)
{
    using Stop = fitting::FitResults::StopReason;
    ModelFitStartBox box;
    box.title = "Fit Failed";
    std::string why;
    // The causes are tried in order and the first match is reported, so a sum of squares that is
    // not finite hides the stop reason. In the text it appears as "nan" or "inf".
    if (!std::isfinite(results.chi2))
        why = fmt::format("its sum of squares is not a finite number ({:g}): the simulation of the fitted "
                          "experiments gave values that are not finite numbers",
                          results.chi2);
    else if (results.stopReason == Stop::NumericalError)
        why = "a numerical error stopped it";
    else if (results.stopReason == Stop::SingularMatrix)
        why = "its matrix is singular: the data do not determine the fitted parameters";
    else if (results.fittedParameterCount() == 0)
        why = "it fitted no parameter";
    else
        why = "it stopped without converging (" + fitting::FitResults::stopReasonString(results.stopReason) + ")";
    box.text = "The fit gave no usable result: " + why + ".";
    // The solver's own detail becomes a separate paragraph between the cause and the general
    // advice.
    if (!results.stopReasonDetail.empty()) box.text += "\n\n" + results.stopReasonDetail;
    box.text += "\n\nCheck the rate constants, concentrations and data for values that are zero, negative, very "
                "large or not numbers.";
    return box;
}

ModelFitStartBox total3DSpectraRefusedBox(const std::vector<fitting::Total3DObstacle>& obstacles)
{
    ModelFitStartBox box;
    box.title = "Cannot Fit Total 3D Spectra";
    for (const fitting::Total3DObstacle& o : obstacles) {
        // Puts a line break between obstacles but none before the first, so each one has its own
        // line.
        if (!box.text.empty()) box.text += "\n";
        // Experiments are indexed from 0 but shown from 1: index 0 reads as experiment 1 in both
        // texts.
        if (o.kind == fitting::Total3DObstacle::SpectraMissing)
            box.text += fmt::format("The 3D spectra of experiment {} are no longer in the Data Repository.",
                                    o.experiment + 1);
        else
            box.text += fmt::format(
                "Experiment {} fits SVD amplitudes but has no 3D spectra to fit whole. Drag its spectra from the "
                "Data Repository onto one of its observables, or switch \"Fit total 3D spectra\" off.",
                o.experiment + 1);
    }
    box.text += "\n\nNothing was fitted.";
    return box;
}

// Checking the domain beforehand matters because amplitudesWithoutObservablesBox would treat a
// value such as 0 like the whole model.
bool validModelFitDomain(int domain) { return domain == 1 || domain == 2; }

std::string_view fitAbortedText(int reason)
{
    // Reasons 1 and 2 are the ones modelFitCannotStartBox asks for; other numbers get the general
    // text. The views point to string literals, so they stay valid after the call.
    switch (reason) {
    case 1:
        return "No parameters are enabled for fitting. Please ensure the "
               "observables do not have null columns.";
    case 2:
        return "There are more parameters to fit than there are data points.";
    default:
        return "The fit could not be computed. Please ensure observables + data "
               "are setup correctly.";
    }
}

}  // namespace mox::panels
