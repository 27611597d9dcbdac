#pragma once
// Residuals and Jacobian of a fit that is not a model fit (the analytic fits),
// over the free parameters only.

namespace fitting {

class ResidualComputer {
public:
    virtual ~ResidualComputer() = default;
    virtual void computeResiduals(const double* parameters, double* residuals) = 0;
    // Row-major, residualCount() x paramCount().
    virtual void computeJacobian(const double* parameters, double* jacobian) = 0;
    virtual int residualCount() const = 0;
    virtual int paramCount() const = 0;
    virtual void onParametersUpdated(const double* /*parameters*/) {}
};

}  // namespace fitting
