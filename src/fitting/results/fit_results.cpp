/*
 * Turns solver codes into stop reasons, looks up parameter records, judges whether a fit is
 * usable, converts statuses to text and writes fitted values into a model. The acceptance tests
 * compare stop reasons by their integer codes, so the numbering of that enumeration is part of the
 * logic. Writing back takes two routes: one walks the model's parameters and looks up a record for
 * each, the other walks the records and looks up the model parameter. Both change the model in
 * place and leave parameters without a match alone.
 */
#include "fitting/results/fit_results.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter_queries.h"

namespace fitting {

void FitResults::clear()
{
    *this = FitResults{};
}

FitResults::StopReason FitResults::fromLevmarInfo(int info)
{
    // levmar numbers its reasons differently from StopReason, so a cast would be wrong: its 1 is a
    // small gradient, which is 3 here.
    switch (info) {
    case 1: return StopReason::SmallGradient;
    case 2: return StopReason::SmallStep;
    case 3: return StopReason::MaxIterations;
    case 4: return StopReason::SingularMatrix;
    case 5: return StopReason::Converged;
    case 6: return StopReason::SmallResidual;
    case 7: return StopReason::NumericalError;
    default: return StopReason::Unknown;
    }
}

FitResults::StopReason FitResults::fromGSLStatus(int status)
{
    if (status == 0) return StopReason::Converged;
    // -2 is GSL_CONTINUE, an iteration that has not met its test yet; ending on it counts as
    // running out of iterations.
    if (status == -2) return StopReason::MaxIterations;
    return StopReason::Unknown;
}

const FitResults::ParameterResult* FitResults::parameterByName(std::string_view name) const
{
    for (const auto& p : parameters) {
        // The pointer leads into the parameters vector and is invalid once that vector is resized
        // or replaced.
        if (p.name == name) return &p;
    }
    return nullptr;
}

const FitResults::ParameterResult* FitResults::parameterByNameAndExperiment(std::string_view name, int experiment,
                                                                            int mixstep) const
{
    for (const auto& p : parameters) {
        if (p.name == name && p.experiment == experiment && p.mixstep == mixstep) return &p;
    }
    return nullptr;
}

int FitResults::fittedParameterCount() const
{
    return static_cast<int>(std::count_if(parameters.begin(), parameters.end(), [](const auto& p) { return p.wasFit; }));
}

std::int64_t FitResults::dataPointCount() const
{
    // Widened before adding, so a dof near the 32-bit limit cannot overflow; a dof of 97 with 3
    // fitted parameters gives 100.
    return static_cast<std::int64_t>(dof) + fittedParameterCount();
}

bool FitResults::hasPossibleDataPointCount() const
{
    // The upper limit counts fitted records only, the lower one counts all of them: with 3 records
    // a dof of -3 still passes and -4 does not.
    return dataPointCount() <= std::numeric_limits<std::int32_t>::max() &&
           static_cast<std::int64_t>(dof) + static_cast<std::int64_t>(parameters.size()) >= 0;
}

bool FitResults::acceptableAsModelFit() const
{
    const auto r = static_cast<std::int32_t>(stopReason);
    // A sum of squares that is no finite number is no fit, whatever stopped the solver.
    return r >= 1 && r <= 5 && fittedParameterCount() > 0 && std::isfinite(chi2);
}

bool FitResults::acceptableAsAnalyticFit() const
{
    // Takes the model-fit codes without 2, MaxIterations, and looks at neither chi2 nor the fitted
    // count.
    const auto r = static_cast<std::int32_t>(stopReason);
    return r == 1 || r == 3 || r == 4 || r == 5;
}

std::string FitResults::stopReasonString(StopReason reason)
{
    switch (reason) {
    case StopReason::Converged: return "Converged";
    case StopReason::MaxIterations: return "MaxIterations";
    case StopReason::SmallGradient: return "SmallGradient";
    case StopReason::SmallStep: return "SmallStep";
    case StopReason::SmallResidual: return "SmallResidual";
    case StopReason::UserAborted: return "UserAborted";
    case StopReason::NumericalError: return "NumericalError";
    case StopReason::SingularMatrix: return "SingularMatrix";
    case StopReason::Unsupported: return "Unsupported";
    default: return "Unknown";
    }
}

std::string FitResults::kktStatusString(KktStatus status)
{
    switch (status) {
    case KktStatus::Converged: return "Converged";
    case KktStatus::NearStationary: return "NearStationary";
    case KktStatus::NotStationary: return "NotStationary";
    default: return "Unknown";
    }
}

std::string FitResults::covarianceStatusString(CovarianceStatus status)
{
    switch (status) {
    case CovarianceStatus::Available: return "available";
    case CovarianceStatus::InvalidDimensions: return "unavailable-invalid-dimensions";
    case CovarianceStatus::NonfiniteJacobian: return "unavailable-nonfinite-jacobian";
    case CovarianceStatus::NonfiniteResult: return "unavailable-nonfinite-result";
    default: return "not-computed";
    }
}

FitResults::CovarianceStatus FitResults::covarianceStatusFromString(std::string_view text)
{
    // Compares against the writer's own texts, so both directions stay in step; unknown text falls
    // through to NotComputed.
    for (auto s : {CovarianceStatus::Available, CovarianceStatus::InvalidDimensions,
                   CovarianceStatus::NonfiniteJacobian, CovarianceStatus::NonfiniteResult}) {
        if (text == covarianceStatusString(s)) return s;
    }
    return CovarianceStatus::NotComputed;
}

int FitResults::applyToSystem(kinetics::System& system) const
{
    int count = 0;
    for (auto& p : system.parameters) {
        // Matches by name alone, so the first record of that name supplies the value whatever
        // experiment it carries.
        if (const auto* r = parameterByName(p.name)) {
            p.value = r->value;
            ++count;
        }
    }
    for (std::size_t e = 0; e < system.experiments.size(); ++e) {
        for (auto& p : system.experiments[e].parameters) {
            if (const auto* r = parameterByNameAndExperiment(p.name, static_cast<int>(e), p.mixstep)) {
                p.value = r->value;
                ++count;
            }
        }
    }
    return count;
}

int FitResults::applyAcceptedToSystem(kinetics::System& system) const
{
    int count = 0;
    for (const auto& r : parameters) {
        if (r.experiment < 0) {
            auto it = std::find_if(system.parameters.begin(), system.parameters.end(),
                                   [&](const auto& p) { return p.name == r.name; });
            if (it != system.parameters.end()) {
                it->value = r.value;
                ++count;
            }
            continue;
        }
        // Negative indices were handled above, so the cast to an unsigned index cannot wrap; an
        // index past the model's experiments is skipped.
        if (!r.wasFit || static_cast<std::size_t>(r.experiment) >= system.experiments.size()) continue;
        auto& list = system.experiments[static_cast<std::size_t>(r.experiment)].parameters;
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const auto& p) { return p.name == r.name && p.mixstep == r.mixstep; });
        if (it != list.end()) {
            it->value = r.value;
            ++count;
        }
    }
    return count;
}

}  // namespace fitting
