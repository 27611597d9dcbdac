#pragma once
// A -> B with two transformed observables whose measured amplitude traces are
// made from the closed form: u_c(t) = alpha_c A(t) + beta_c B(t). With B's
// spectrum known (coefficients beta), the corrected amplitudes are alpha_c A(t)
// and the amplitude solve must return alpha_c for A alone; without it, it
// returns (alpha_c, beta_c) for (A, B).

#include <cmath>
#include <string>
#include <vector>

#include "fitting/evaluation/fit_simulator.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/system.h"

namespace fitting::svdtest {

inline const double kAlpha[2] = {0.9, -0.4};
inline const double kBeta[2] = {0.3, 0.6};

class AmplitudeModel {
public:
    AmplitudeModel(bool knownB, double trueK = 0.7, double modelK = 0.7) : k(trueK)
    {
        model = kinetics::simtest::makeModel(
            "A = B", {{6.0}}, {"A", "B", "(A)*svd_011 + (B)*svd_012", "(A)*svd_021 + (B)*svd_022"});
        kinetics::simtest::setRate(model, 0, modelK);
        kinetics::simtest::setRate(model, 1, 0.0);
        kinetics::simtest::setInitial(model, 0, 0, {{"A", 1.0}});
        for (kinetics::ParameterInfo& p : model.parameters) {
            if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == 1) p.group = 1;
            if (p.name.rfind("svd_", 0) == 0) {
                p.fit = false;
                p.value = 0.0;
            }
        }
        kinetics::Experiment& x = model.experiments[0];
        for (kinetics::ParameterInfo& p : x.parameters)
            if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
        x.metadata.integratorErrorTolerance = 1e-12;
        x.metadata.amplitudesSVD = true;
        x.metadata.plottedObservables = {{0, true}, {1, true}};
        x.metadata.fitObservables = {{2, true}, {3, true}};
        x.mixsteps[0].dataRefs.resize(4);
        for (int c = 0; c < 2; ++c) {
            kinetics::Trace trace(1);
            for (int j = 0; j <= 25; ++j) {
                const double t = 0.2 * j;
                trace.addColumn(t, {kAlpha[c] * a(t) + kBeta[c] * b(t)});
            }
            x.mixsteps[0].dataRefs[static_cast<std::size_t>(2 + c)].traceId = repository.add(std::move(trace));
        }
        if (knownB) {
            kinetics::Trace spectrum(1);
            spectrum.addColumn(400.0, {1.0});
            x.metadata.observableSpectraIds[1] = repository.add(std::move(spectrum));
            kinetics::KnownSpectraCoefficients known;
            known.coefficients = {{kBeta[0], kBeta[1]}};
            known.indices = {1};
            x.metadata.knownSpectraCoefficients = known;
        }
        model.repository = &repository;
    }
    AmplitudeModel(const AmplitudeModel&) = delete;
    AmplitudeModel& operator=(const AmplitudeModel&) = delete;

    double a(double t) const { return std::exp(-k * t); }
    double b(double t) const { return 1.0 - a(t); }

    double k;
    kinetics::TraceRepository repository;
    kinetics::System model;
};

// Every experiment simulated from the model's own values, interpolation prepared.
inline SimulationResults simulateModel(FitSimulator& simulator)
{
    std::vector<std::vector<double>> vectors;
    for (int i = 0; i < simulator.experimentCount(); ++i) vectors.push_back(simulator.buildPVector(i));
    return simulator.simulate([&](int i) { return vectors[static_cast<std::size_t>(i)].data(); }, nullptr, false);
}

}  // namespace fitting::svdtest
