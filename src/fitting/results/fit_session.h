#pragma once
// The state of one fit run: the model (not owned), the domain, the run's own
// configuration, the fitted-parameter vector, the data-point count and the result
// record the run fills. After the solve the covariance of the fitted parameters
// comes from the Jacobian at the solution; FitResults::fromSession publishes it.

#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_domain.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "fitting/results/fit_results.h"
#include "fitting/results/residual_computer.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace fitting {

class FitSession {
public:
    // Null in the sessions that analytic fits assemble.
    const kinetics::System* system = nullptr;
    FitDomain domain;
    FitConfig config;
    std::unique_ptr<FitParameterVector> paramVector;
    // Analytic fits only.
    std::unique_ptr<ResidualComputer> residualComputer;
    // One per fitted entry: the fitted variable is the square root of the value.
    std::vector<bool> squaredParameters;
    FitResults results;
    // Residuals of one evaluation.
    std::int32_t dataPointCount = 0;

    // An empty session, for fits without a model.
    FitSession() = default;
    // useBox overrides the configuration's useBoxConstraints; a negative count is
    // computed from the model.
    FitSession(const kinetics::System& system, FitConfig config, bool useBox, int dataPointCount = -1);
    FitSession(const kinetics::System& system, FitConfig config, bool useBox,
               const kinetics::ParameterSnapshot& snapshot, int dataPointCount = -1);
    FitSession(const FitSession&) = delete;
    FitSession& operator=(const FitSession&) = delete;
    FitSession(FitSession&&) = default;
    FitSession& operator=(FitSession&&) = default;

    void initFromSystem(const kinetics::System& system, FitConfig config, bool useBox, int dataPointCount);
    void initFromSystemWithSnapshot(const kinetics::System& system, FitConfig config, bool useBox,
                                    const kinetics::ParameterSnapshot& snapshot, int dataPointCount);

    // Throws std::runtime_error without a parameter vector.
    FitParameterVector& params();
    const FitParameterVector& params() const;
    void setConfig(FitConfig newConfig) { config = std::move(newConfig); }
    void setParams(std::unique_ptr<FitParameterVector> vector) { paramVector = std::move(vector); }

    // Fills the covariance fields of `results` from the row-major m x n Jacobian
    // with respect to the fitting array; bad input is reported by the status only.
    void computeCovarianceFromJacobian(const double* jacobian, int m, int n);
    // Kept for callers of the older interface; the errors come from fromSession.
    void computeParameterErrors(double) {}

private:
    void finishInit(const kinetics::System& system, int count);
};

}  // namespace fitting
