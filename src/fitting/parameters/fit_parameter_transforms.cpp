// Fitting-space transforms of the fitted-parameter vector and the inward
// finite-difference step.
#include <algorithm>
#include <cmath>
#include <limits>

#include "fitting/parameters/fit_parameter_vector.h"

namespace fitting {

namespace {

// Keeps the logarithm finite for zero or negative input: a rate of 0 is stored as ln 1e-15, about
// -34.54, and reads back as 1e-15, not 0.
constexpr double kLnFloor = 1e-15;

bool isRate(kinetics::ParameterKind kind) { return kind == kinetics::ParameterKind::RateConstant; }

}  // namespace

// The switch must mirror the one in fromFittingSpace case by case, or a value would change on its
// way through the fitting array.
double FitParameterVector::toFittingSpace(double value, ConstraintType constraint, kinetics::ParameterKind kind) const
{
    const bool ln = lnRates && isRate(kind);
    switch (constraint) {
        case ConstraintType::Positive:
            if (bounded) return ln ? std::log(std::max(value, kLnFloor)) : value;
            // A value of 9 is stored as 3 and squared back to 9; a negative value is clamped to 0,
            // so the root never sees it.
            return std::sqrt(std::max(value, 0.0));
        case ConstraintType::Negative:
            // The sign is dropped here and restored on the way back: -4 is stored as 2 and returns
            // as -(2 * 2) = -4.
            return bounded ? value : std::sqrt(std::abs(value));
        case ConstraintType::Bounded:
            return ln ? std::log(std::max(value, kLnFloor)) : value;
        default:
            return value;
    }
}

double FitParameterVector::fromFittingSpace(double x, ConstraintType constraint, kinetics::ParameterKind kind) const
{
    const bool ln = lnRates && isRate(kind);
    switch (constraint) {
        case ConstraintType::Positive:
            if (bounded) return ln ? std::exp(x) : x;
            return x * x;
        case ConstraintType::Negative:
            // Unary minus binds first, so this is (-x) * x, which is zero or negative for either
            // sign of x.
            return bounded ? x : -x * x;
        case ConstraintType::Bounded:
            return ln ? std::exp(x) : x;
        default:
            return x;
    }
}

// Has to name exactly the cases in which the two transforms use log and exp, since inwardStep
// relies on it to compare values with ln bounds.
bool FitParameterVector::lnRate(const FitParameter& p) const
{
    return lnRates && isRate(p.kind) &&
           (p.constraint == ConstraintType::Bounded || (p.constraint == ConstraintType::Positive && bounded));
}

double FitParameterVector::getValue(std::size_t fitIndex) const
{
    const FitParameter& p = paramByFitIndex(fitIndex);
    return fromFittingSpace(fittingArray[fitIndex], p.constraint, p.kind);
}

void FitParameterVector::setValue(std::size_t fitIndex, double value)
{
    const FitParameter& p = paramByFitIndex(fitIndex);
    fittingArray[fitIndex] = toFittingSpace(value, p.constraint, p.kind);
}

void FitParameterVector::updateFromFittingArray() { updateFromExternalArray(fittingArray.data()); }

// Only fitted entries are written. Ratio followers keep their old values until
// computeRatioParamValues runs.
void FitParameterVector::updateFromExternalArray(const double* x)
{
    for (std::size_t j = 0; j < fitToParam.size(); ++j) {
        FitParameter& p = parameters[fitToParam[j]];
        p.value = fromFittingSpace(x[j], p.constraint, p.kind);
    }
}

void FitParameterVector::updateFittingArray()
{
    for (std::size_t j = 0; j < fitToParam.size(); ++j) {
        const FitParameter& p = parameters[fitToParam[j]];
        fittingArray[j] = toFittingSpace(p.value, p.constraint, p.kind);
    }
}

double FitParameterVector::inwardStep(std::size_t fitIndex, double value, double step) const
{
    const double lo = lowerBounds[fitIndex];
    const double hi = upperBounds[fitIndex];
    const bool ln = lnRate(paramByFitIndex(fitIndex));
    // Takes a natural value, while the bounds are in fitting space, so ln-fitted rates are
    // converted first. Zero or less maps to minus infinity, which lies below a finite lower bound.
    auto inside = [&](double u) {
        const double t = ln ? (u > 0 ? std::log(u) : -std::numeric_limits<double>::infinity()) : u;
        return lo <= t && t <= hi;
    };
    double h = step;
    if (inside(value - h)) return h;
    // The result is subtracted by the caller, so a negative one steps upwards: with value 0, step
    // 0.1 and bounds 0 to 1, -0.1 is outside, 0.1 is inside, and -0.1 is returned.
    if (inside(value + h)) return -h;
    // Halving cannot change a zero step, so the loop would be pointless.
    if (h == 0) return h;
    for (int i = 0; i < 60; ++i) {
        h /= 2;
        if (inside(value - h)) return h;
        if (inside(value + h)) return -h;
        if (h == 0) return h;
    }
    return h;
}

}  // namespace fitting
