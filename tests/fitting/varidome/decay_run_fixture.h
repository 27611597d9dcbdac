#pragma once
// Real Varidome runs on the first-order decay A -> B with noisy data: k+1 and
// the initial concentration of A in each experiment are fitted.

#include <memory>
#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/evaluation/decay_fixture.h"
#include "fitting/parameters/fit_parameter.h"
#include "fitting/varidome/varidome_run.h"

namespace fitting::vdtest {

inline std::unique_ptr<evaltest::DecayModel> decayModel(int experiments, double tolerance = 1e-9)
{
    std::vector<evaltest::DecayExperiment> list;
    for (int e = 0; e < experiments; ++e) {
        evaltest::DecayExperiment d;
        d.a0 = 1.0 + e;
        d.offsets = evaltest::someOffsets();
        d.fitA0 = true;
        list.push_back(d);
    }
    auto model = std::make_unique<evaltest::DecayModel>(1.0, list);
    // Looser than the fixture's own: each trial integrates often, and the
    // checks below compare at 1e-5.
    for (auto& x : model->model.experiments) x.metadata.integratorErrorTolerance = tolerance;
    return model;
}

// Fit name of the initial concentration of A in an experiment.
inline std::string a0Name(const kinetics::System& model, int experiment)
{
    for (const auto& p : model.experiments[static_cast<std::size_t>(experiment)].parameters) {
        if (p.kind == kinetics::ParameterKind::InitialConcentration &&
            model.species[static_cast<std::size_t>(p.reagent)] == "A")
            return fitDataParamName(model, p);
    }
    return {};
}

inline FitConfig decayConfig()
{
    FitConfig config;
    config.solver = 1;
    return config;
}

}  // namespace fitting::vdtest
