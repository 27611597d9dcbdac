#pragma once
// Residuals (measured minus model, weighted) and the Jacobian of the model
// values of one analytic function over one x/y data set, over the free
// parameters only; fixed parameters keep their values from a template.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "fitting/config/analytic_types.h"
#include "fitting/results/residual_computer.h"

namespace fitting {

class AnalyticResidualComputer : public ResidualComputer {
public:
    // `fixedValues` is indexed by full parameter index; it may be shorter or longer
    // than the parameter count (missing entries are free, extra ones ignored).
    // Sigmas, when not empty, win over weights.
    AnalyticResidualComputer(AnalyticType type, const double* x, std::size_t n, const double* y,
                             const double* weights, bool forcePositive, int degree,
                             const std::vector<std::optional<double>>& fixedValues,
                             const std::vector<double>& sigmas);
    AnalyticResidualComputer(AnalyticType type, std::vector<double> x, std::vector<double> y,
                             std::vector<double> weights, bool forcePositive, int degree,
                             const std::vector<std::optional<double>>& fixedValues, std::vector<double> sigmas);

    void computeResiduals(const double* parameters, double* residuals) override;
    void computeJacobian(const double* parameters, double* jacobian) override;
    int residualCount() const override { return static_cast<int>(n_); }
    int paramCount() const override { return static_cast<int>(freeIndices_.size()); }

    void expandParams(const double* freeParameters, double* fullParameters) const;
    // f(x_i) from a full parameter vector, unweighted.
    void evaluateModel(const double* fullParameters, double* values) const;

    // Unweighted sum of (f - y)^2 of the last computeResiduals call.
    double sumOfSquares() const { return sumOfSquares_; }
    const std::vector<int>& freeIndices() const { return freeIndices_; }
    const std::vector<std::string>& paramNames() const { return names_; }

private:
    void buildLayout(const std::vector<std::optional<double>>& fixedValues);
    double rowFactor(std::size_t i) const;
    // Points at `freeParameters` itself when nothing is fixed, else at `scratch`.
    const double* fullFrom(const double* freeParameters, std::vector<double>& scratch) const;

    double sumOfSquares_ = 0.0;
    AnalyticType type_;
    std::size_t n_;
    int fullCount_;
    bool forcePositive_;
    int degree_;
    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<double> sigmas_;
    std::vector<double> weights_;
    std::vector<std::string> names_;
    std::vector<int> freeIndices_;
    std::vector<double> template_;
};

}  // namespace fitting
