#pragma once
// Fit records of the older binary format.

#include <cstdint>
#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"
#include "kinetics/model/system.h"
#include "project/document/legacy/legacy_reader.h"

namespace xcore::document {

struct DecodedFitParameter {
    std::string name;
    double initialValue = 0.0;
    double value = 0.0;
    double error = 0.0;
    std::int32_t ignored = 0;
    // 2 tied to ratioMaster by a ratio, 3 not fitted, other values fitted.
    std::int32_t status = 0;
    std::string ratioMaster;
    double ratio = 1.0;
    // 2 observable constant, 3 voltage coefficient, 4 activation energy,
    // 5 pressure coefficient, 6 solvent coefficient, 7 initial concentration,
    // other values rate constant.
    std::int32_t type = -1;
};

struct DecodedFit {
    fitting::FitConfig config;
    double chi2 = 0.0;
    std::int32_t dof = 0;
    double sigma = 0.0;
    bool errorsScaledBySigma = false;
    std::uint32_t utc = 0;
    double aic = 0.0;
    double chi2Multipliers[2] = {0.0, 0.0};
    bool fitSpectra = false;
    double spectraResidualSSE = 0.0;
    std::int32_t fitReturnValue = 0;
    std::string fitStopReason;
    std::string cycleEqProduct;
    std::string pathEqProduct;
    std::vector<DecodedFitParameter> parameters;
    std::vector<double> covariance;
    std::size_t covarianceRows = 0;
    std::size_t covarianceColumns = 0;
};

DecodedFit readFit(LegacyReader& reader);
DecodedFitParameter readFitParameter(LegacyReader& reader);
// One stored fit set of the Varidome block; nothing is kept.
void discardFitSet(LegacyReader& reader);

// The last fit as current results; `model` resolves the experiment and mixing
// step carried in the names of initial concentrations.
fitting::FitResults toFitResults(const DecodedFit& fit, const std::vector<std::int32_t>& experimentIds,
                                 const kinetics::System& model);

}  // namespace xcore::document
