// The published result of a finished fit session.
#include <cmath>
#include <cstdint>

#include "fitting/results/fit_results.h"
#include "fitting/results/fit_session.h"

namespace fitting {

namespace {

// The tolerance is relative for large bounds and absolute for small ones: 1e-4 at a bound of 1000,
// 1e-7 at a bound of 0.
bool near(double x, double bound)
{
    return std::fabs(x - bound) <= 1e-7 * std::max(1.0, std::fabs(bound));
}

// Compares the entry of the fitting array, not the parameter's published value, because the bounds
// are stored for that array. An index past its end gives None.
FitResults::BoundSide boundSide(const FitParameterVector& v, const FitParameter& p, std::size_t i)
{
    using Side = FitResults::BoundSide;
    if (i >= v.fittingArray.size()) return Side::None;
    const double x = v.fittingArray[i];
    const bool boxed = p.constraint == ConstraintType::Bounded ||
                       (v.bounded && (p.constraint == ConstraintType::Positive ||
                                      p.constraint == ConstraintType::Negative));
    if (boxed) {
        const double lower = i < v.lowerBounds.size() ? v.lowerBounds[i] : -INFINITY;
        const double upper = i < v.upperBounds.size() ? v.upperBounds[i] : INFINITY;
        if (lower >= x || near(x, lower)) return Side::Lower;
        if (x >= upper || near(x, upper)) return Side::Upper;
        return Side::None;
    }
    if (p.constraint == ConstraintType::Positive && std::fabs(x) <= 1e-7) return Side::Lower;
    // Zero is the upper end of a Negative parameter's range, hence the opposite side from
    // Positive.
    if (p.constraint == ConstraintType::Negative && std::fabs(x) <= 1e-7) return Side::Upper;
    return Side::None;
}

// The same status range makes rebuildErrorAvailability return early; the two tests have to stay in
// step.
bool unusable(FitResults::CovarianceStatus status)
{
    const auto s = static_cast<std::int32_t>(status);
    return s >= 2 && s <= 4;
}

}  // namespace

// Copies field by field into a fresh result, so a new field stays at its default here until it
// gets a line of its own. The session is not changed.
FitResults FitResults::fromSession(const FitSession& session)
{
    const FitResults& s = session.results;
    const FitParameterVector* v = session.paramVector.get();
    FitResults r;
    r.chi2 = s.chi2;
    r.dof = s.dof;
    r.sigma = s.sigma;
    r.errorsScaledBySigma = s.errorsScaledBySigma;
    // Has to follow the copies of chi2 and dof, which it reads from r. Without a parameter vector
    // the count is 0 and chi2LimitFactor stays 0.
    populateDerivedStatistics(r, v != nullptr ? static_cast<int>(v->fittingArray.size()) : 0);
    r.funcEvals = s.funcEvals;
    r.jacEvals = s.jacEvals;
    r.iterations = s.iterations;
    r.refit = s.refit;
    r.stopReason = s.stopReason;
    r.stopReasonDetail = s.stopReasonDetail;
    r.kkt = s.kkt;
    r.fastReport = s.fastReport;
    r.elapsedSeconds = s.elapsedSeconds;
    if (session.system != nullptr) r.experimentIds = session.domain.ids(*session.system);

    r.insensitiveParameters = s.insensitiveParameters;
    r.conditionNumber = s.conditionNumber;
    r.covarianceStatus = s.covarianceStatus;
    // A covariance with an unusable status is withheld, while the status itself is still
    // published.
    const bool present = s.covariance && !s.covariance->empty() && !unusable(s.covarianceStatus);
    if (present) {
        r.covarianceSize = s.covarianceSize;
        r.covariance = s.covariance;
    }

    // Scaling applies to the errors only; the covariance is published as it is. A variance of 4
    // with a sigma of 1.5 gives an error of 3.
    const double scale = s.errorsScaledBySigma ? s.sigma : 1.0;
    const std::int64_t n = s.covarianceSize;
    const bool usable = present && n >= 1 && static_cast<std::int64_t>(s.covariance->size()) == n * n;
    if (v == nullptr) return r;
    r.parameters.reserve(v->parameters.size());
    for (const FitParameter& p : v->parameters) {
        ParameterResult out;
        out.name = p.name;
        out.value = p.value;
        out.initialValue = p.initialValue;
        out.kind = p.kind;
        out.experiment = p.experiment;
        out.mixstep = p.mixstep;
        out.wasFit = p.constraint != ConstraintType::Ratio && p.constraint != ConstraintType::Fixed;
        out.isRatio = p.constraint == ConstraintType::Ratio;
        if (out.isRatio) {
            out.ratioMaster = p.ratioMaster;
            out.ratio = p.ratio;
        }
        // A negative index means no place in the fitting array, so the bound side and the error
        // keep their defaults.
        if (p.fitIndex >= 0) {
            const auto i = static_cast<std::size_t>(p.fitIndex);
            out.atBound = boundSide(*v, p, i);
            if (usable && p.fitIndex < n) {
                // The diagonal entry of a row-major matrix: index 2 with n = 4 reads 2 * 4 + 2 =
                // 10.
                const double c = (*s.covariance)[static_cast<std::size_t>(p.fitIndex * n + p.fitIndex)];
                if (std::isfinite(c) && c >= 0.0) {
                    out.error = std::sqrt(c) * scale;
                    // Tested again after scaling, since a finite variance times a sigma that is
                    // not finite gives no usable error.
                    out.errorAvailable = std::isfinite(out.error);
                } else if (std::isnan(c)) {
                    out.error = c;  // undetermined by the data
                }
            }
        }
        r.parameters.push_back(std::move(out));
    }
    return r;
}

}  // namespace fitting
