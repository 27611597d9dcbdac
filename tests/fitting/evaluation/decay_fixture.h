#pragma once
// A first-order decay A -> B with a closed form, A = a0 exp(-k t) and
// B = a0 (1 - exp(-k t)), and measured data made from it: several
// experiments with their own initial concentration, fit weight, sigma, fit
// window and data offsets.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_domain.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/residual_layout.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/system.h"

namespace fitting::evaltest {

inline double decayA(double a0, double k, double t) { return a0 * std::exp(-k * t); }

struct DecayExperiment {
    double a0 = 1.0;
    // Measured times of observable 0 ("A"); none: no measured data.
    std::vector<double> times = {0.0, 0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0};
    // Added to the closed form at the true rate constant, one per point (cycled).
    std::vector<double> offsets;
    std::optional<double> weight;
    // Each point's own sigma.
    std::optional<double> sigma;
    std::optional<double> fitBegin;
    std::optional<double> fitEnd;
    bool fitA = true;
    // Fit flag of observable 1 ("B"), which never has data.
    bool fitB = false;
    bool fitA0 = false;
};

// Not movable: the model refers to the repository.
class DecayModel {
public:
    DecayModel(double trueK, const std::vector<DecayExperiment>& experiments, double duration = 5.0)
        : k(trueK)
    {
        std::vector<std::vector<double>> durations(experiments.size(), std::vector<double>{duration});
        model = kinetics::simtest::makeModel("A = B", durations, {"A", "B"});
        kinetics::simtest::setRate(model, 0, trueK);
        kinetics::simtest::setRate(model, 1, 0.0);
        for (kinetics::ParameterInfo& p : model.parameters)
            if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == 1) p.group = 1;  // held fixed
        for (std::size_t e = 0; e < experiments.size(); ++e) {
            const DecayExperiment& d = experiments[e];
            kinetics::Experiment& x = model.experiments[e];
            kinetics::simtest::setInitial(model, static_cast<int>(e), 0, {{"A", d.a0}});
            for (kinetics::ParameterInfo& p : x.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration)
                    p.fit = d.fitA0 && model.species[static_cast<std::size_t>(p.reagent)] == "A";
            x.metadata.integratorErrorTolerance = 1e-11;
            x.metadata.fitWeight = d.weight;
            x.metadata.fitTimeBegin = d.fitBegin;
            x.metadata.fitTimeEnd = d.fitEnd;
            x.metadata.fitObservables[0] = d.fitA;
            if (d.fitB) x.metadata.fitObservables[1] = true;
            x.mixsteps[0].dataRefs.resize(2);
            if (d.times.empty()) continue;
            kinetics::Trace trace(1);
            for (std::size_t j = 0; j < d.times.size(); ++j) {
                const double offset = d.offsets.empty() ? 0.0 : d.offsets[j % d.offsets.size()];
                trace.addColumn(d.times[j], {decayA(d.a0, trueK, d.times[j]) + offset});
            }
            if (d.sigma) trace.sigma().assign(d.times.size(), *d.sigma);
            x.mixsteps[0].dataRefs[0].traceId = repository.add(std::move(trace));
        }
        model.repository = &repository;
    }
    DecayModel(const DecayModel&) = delete;
    DecayModel& operator=(const DecayModel&) = delete;

    // A parameter vector over the configuration's domain, its P vectors built.
    std::unique_ptr<FitParameterVector> parameters(const FitConfig& config) const
    {
        auto params = std::make_unique<FitParameterVector>(model, FitDomain::of(model, config), config);
        params->initializePVectors(model);
        return params;
    }

    double k;
    kinetics::TraceRepository repository;
    kinetics::System model;
};

// Offsets that make the residuals at the true rate constant non-zero.
inline std::vector<double> someOffsets() { return {0.01, -0.02, 0.015, -0.005, 0.0, 0.02, -0.01}; }

// A thread state over the configuration's domain, evaluated once at the
// model's own values (objective status in `status`), its P vectors synced to
// that point.
struct Prepared {
    FitConfig config;
    int count = 0;
    std::unique_ptr<FitParameterVector> params;
    std::unique_ptr<FitThreadState> state;
    std::vector<double> x;
    std::vector<double> residuals;
    int status = 0;

    int n() const { return static_cast<int>(x.size()); }
    std::vector<double> jacobianBuffer() const
    {
        return std::vector<double>(static_cast<std::size_t>(count) * x.size(), std::nan(""));
    }
};

inline Prepared prepare(const DecayModel& m, const FitConfig& config, bool evaluate = true)
{
    Prepared p;
    p.config = config;
    const FitDomain domain = FitDomain::of(m.model, config);
    p.count = computeDataPointCountFromSystem(m.model, domain, config);
    p.params = m.parameters(config);
    p.state = std::make_unique<FitThreadState>(m.model, config, p.count, domain);
    p.state->params = p.params.get();
    p.x = p.params->fittingArray;
    p.residuals.assign(static_cast<std::size_t>(p.count), 0.0);
    if (evaluate) {
        p.status = funcModel(*p.state, p.x.data(), p.residuals.data());
        // As jacModel does before any Jacobian path.
        p.params->syncPVectors(m.model);
    }
    return p;
}

}  // namespace fitting::evaltest
