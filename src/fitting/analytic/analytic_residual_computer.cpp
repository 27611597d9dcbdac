/*
 * Turns one data set and one curve type into weighted residuals and a Jacobian for a caller that
 * handles only the free parameters. Both constructors end in buildLayout, which splits the
 * parameters into fixed values and free indices; the compute calls then rebuild the full parameter
 * vector, if anything is fixed, before they evaluate the curve. The only state that changes after
 * construction is sumOfSquares_, written by computeResiduals.
 */
#include "fitting/analytic/analytic_residual_computer.h"

#include <utility>

#include "fitting/analytic/analytic_functions.h"

namespace fitting {

AnalyticResidualComputer::AnalyticResidualComputer(AnalyticType type, const double* x, std::size_t n, const double* y,
                                                   const double* weights, bool forcePositive, int degree,
                                                   const std::vector<std::optional<double>>& fixedValues,
                                                   const std::vector<double>& sigmas)
    : type_(type),
      n_(n),
      fullCount_(analyticParamCount(type, degree)),
      forcePositive_(forcePositive),
      degree_(degree),
      x_(x, x + n),
      y_(y, y + n),
      sigmas_(sigmas),
      names_(analyticParamNames(type, degree))
{
    if (weights != nullptr) weights_.assign(weights, weights + n);
    buildLayout(fixedValues);
}

// n_ is read from x before x_ takes the data over, which holds only because n_ is declared before
// x_ in the class. y, and sigmas or weights when not empty, must have at least n_ entries, as they
// are indexed unchecked.
AnalyticResidualComputer::AnalyticResidualComputer(AnalyticType type, std::vector<double> x, std::vector<double> y,
                                                   std::vector<double> weights, bool forcePositive, int degree,
                                                   const std::vector<std::optional<double>>& fixedValues,
                                                   std::vector<double> sigmas)
    : type_(type),
      n_(x.size()),
      fullCount_(analyticParamCount(type, degree)),
      forcePositive_(forcePositive),
      degree_(degree),
      x_(std::move(x)),
      y_(std::move(y)),
      sigmas_(std::move(sigmas)),
      weights_(std::move(weights)),
      names_(analyticParamNames(type, degree))
{
    buildLayout(fixedValues);
}

// For three parameters and fixedValues {none, 2.0} this gives the template {0, 2, 0} and the free
// indices {0, 2}; expandParams then turns {5, 7} into {5, 2, 7}.
void AnalyticResidualComputer::buildLayout(const std::vector<std::optional<double>>& fixedValues)
{
    template_.assign(static_cast<std::size_t>(fullCount_), 0.0);
    freeIndices_.clear();
    for (int i = 0; i < fullCount_; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        if (ii < fixedValues.size() && fixedValues[ii]) {
            template_[ii] = *fixedValues[ii];
        } else {
            freeIndices_.push_back(i);
        }
    }
}

void AnalyticResidualComputer::expandParams(const double* freeParameters, double* fullParameters) const
{
    if (static_cast<int>(freeIndices_.size()) == fullCount_) {
        for (int i = 0; i < fullCount_; ++i) fullParameters[i] = freeParameters[i];
        return;
    }
    for (int i = 0; i < fullCount_; ++i) fullParameters[i] = template_[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < freeIndices_.size(); ++k) fullParameters[freeIndices_[k]] = freeParameters[k];
}

// The result is valid only while both `freeParameters` and `scratch` live, so the callers keep
// `scratch` beside it.
const double* AnalyticResidualComputer::fullFrom(const double* freeParameters, std::vector<double>& scratch) const
{
    if (static_cast<int>(freeIndices_.size()) == fullCount_) return freeParameters;
    scratch.resize(static_cast<std::size_t>(fullCount_));
    expandParams(freeParameters, scratch.data());
    return scratch.data();
}

// Has to choose in the same order as computeResiduals, or residuals and Jacobian would be scaled
// differently.
double AnalyticResidualComputer::rowFactor(std::size_t i) const
{
    if (!sigmas_.empty()) return 1.0 / sigmas_[i];
    if (!weights_.empty()) return weights_[i];
    return 1.0;
}

void AnalyticResidualComputer::computeResiduals(const double* parameters, double* residuals)
{
    std::vector<double> scratch;
    const double* full = fullFrom(parameters, scratch);
    double sum = 0.0;
    for (std::size_t i = 0; i < n_; ++i) {
        const double f = evaluateAnalytic(type_, x_[i], full, forcePositive_, degree_);
        const double d = f - y_[i];
        sum += d * d;
        if (!sigmas_.empty()) {
            residuals[i] = (y_[i] - f) / sigmas_[i];
        } else if (!weights_.empty()) {
            residuals[i] = (y_[i] - f) * weights_[i];
        } else {
            residuals[i] = y_[i] - f;
        }
    }
    sumOfSquares_ = sum;
}

void AnalyticResidualComputer::computeJacobian(const double* parameters, double* jacobian)
{
    std::vector<double> scratch;
    const double* full = fullFrom(parameters, scratch);
    const std::size_t m = freeIndices_.size();
    for (std::size_t i = 0; i < n_; ++i) {
        const double factor = rowFactor(i);
        for (std::size_t k = 0; k < m; ++k) {
            // Row-major with one column per free parameter: with m = 2, point 3 and k = 1 go to
            // entry 7. This is the derivative of the curve f, so its sign is opposite to that of
            // the derivative of the residual y - f.
            jacobian[i * m + k] =
                evaluateAnalyticDerivative(type_, x_[i], full, freeIndices_[k], forcePositive_, degree_) * factor;
        }
    }
}

void AnalyticResidualComputer::evaluateModel(const double* fullParameters, double* values) const
{
    for (std::size_t i = 0; i < n_; ++i) {
        values[i] = evaluateAnalytic(type_, x_[i], fullParameters, forcePositive_, degree_);
    }
}

}  // namespace fitting
