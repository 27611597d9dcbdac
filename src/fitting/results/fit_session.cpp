/*
 * Prepares a session for a model fit. Both constructors hand over to an init method, which stores
 * the model's address and the configuration, derives the domain from them, builds the parameter
 * vector from all three and leaves the count and the cleared results to finishInit. The model is
 * not copied, so it has to outlive the session's use of it.
 */
#include "fitting/results/fit_session.h"

#include <stdexcept>

#include "fitting/evaluation/residual_layout.h"

namespace fitting {

FitSession::FitSession(const kinetics::System& model, FitConfig fitConfig, bool useBox, int count)
{
    initFromSystem(model, std::move(fitConfig), useBox, count);
}

FitSession::FitSession(const kinetics::System& model, FitConfig fitConfig, bool useBox,
                       const kinetics::ParameterSnapshot& snapshot, int count)
{
    initFromSystemWithSnapshot(model, std::move(fitConfig), useBox, snapshot, count);
}

void FitSession::initFromSystem(const kinetics::System& model, FitConfig fitConfig, bool useBox, int count)
{
    system = &model;
    // Set before the move, so that the domain and the parameter vector are built from a
    // configuration that already has the override.
    fitConfig.useBoxConstraints = useBox;
    config = std::move(fitConfig);
    domain = FitDomain::of(model, config);
    paramVector = std::make_unique<FitParameterVector>(model, domain, config);
    finishInit(model, count);
}

void FitSession::initFromSystemWithSnapshot(const kinetics::System& model, FitConfig fitConfig, bool useBox,
                                            const kinetics::ParameterSnapshot& snapshot, int count)
{
    system = &model;
    fitConfig.useBoxConstraints = useBox;
    config = std::move(fitConfig);
    domain = FitDomain::of(model, config);
    paramVector = std::make_unique<FitParameterVector>(model, domain, config, snapshot);
    finishInit(model, count);
}

void FitSession::finishInit(const kinetics::System& model, int count)
{
    // Zero is taken as a given count; only a negative one is computed, which needs the domain and
    // configuration already in place.
    dataPointCount = count >= 0 ? count : computeDataPointCountFromSystem(model, domain, config);
    results.clear();
}

FitParameterVector& FitSession::params()
{
    if (!paramVector) throw std::runtime_error("FitSession::params() called but params not initialized");
    return *paramVector;
}

const FitParameterVector& FitSession::params() const
{
    if (!paramVector) throw std::runtime_error("FitSession::params() called but params not initialized");
    return *paramVector;
}

}  // namespace fitting
