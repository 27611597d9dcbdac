#pragma once
// A = B with k-1 held at 0 and A0 = 1, so the measured product follows the
// closed form B(t) = 1 - exp(-k t). The model starts from a wrong k; fits must
// find the true one.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/system.h"

namespace fitting::solvetest {

inline double productB(double k, double t) { return 1.0 - std::exp(-k * t); }

struct FirstOrderOptions {
    double trueK = 0.5;
    double startK = 0.3;
    int points = 21;
    double duration = 10.0;
    // Added to the closed form, cycled over the points.
    std::vector<double> offsets;
    std::optional<double> sigma;
    // More pairs may follow "A = B"; their rate constants start at `otherRates`.
    std::string reactions = "A = B";
    double otherRates = 1.0;
    // Hold k-1 at 0 (a cycle through it would have no finite product then).
    bool holdReverse = true;
};

// Not movable: the model refers to the repository.
class FirstOrder {
public:
    explicit FirstOrder(const FirstOrderOptions& o = {})
    {
        model = kinetics::simtest::makeModel(o.reactions, {{o.duration}}, {"A", "B"});
        for (std::size_t r = 0; r < model.reactions.size(); ++r)
            kinetics::simtest::setRate(model, static_cast<int>(r), o.otherRates);
        kinetics::simtest::setRate(model, 0, o.startK);
        if (o.holdReverse) {
            kinetics::simtest::setRate(model, 1, 0.0);
            for (kinetics::ParameterInfo& p : model.parameters)
                if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == 1) p.group = 1;  // held fixed
        }
        kinetics::simtest::setInitial(model, 0, 0, {{"A", 1.0}});
        kinetics::Experiment& e = model.experiments[0];
        for (kinetics::ParameterInfo& p : e.parameters)
            if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
        e.metadata.integratorErrorTolerance = 1e-12;
        e.metadata.fitObservables[1] = true;
        e.mixsteps[0].dataRefs.resize(2);
        kinetics::Trace trace(1);
        for (int j = 0; j < o.points; ++j) {
            const double t = o.duration * j / (o.points - 1);
            const double offset = o.offsets.empty() ? 0.0 : o.offsets[static_cast<std::size_t>(j) % o.offsets.size()];
            trace.addColumn(t, {productB(o.trueK, t) + offset});
        }
        if (o.sigma) trace.sigma().assign(static_cast<std::size_t>(o.points), *o.sigma);
        e.mixsteps[0].dataRefs[1].traceId = repository.add(std::move(trace));
        model.repository = &repository;
    }
    FirstOrder(const FirstOrder&) = delete;
    FirstOrder& operator=(const FirstOrder&) = delete;

    static FitConfig config(int solver)
    {
        FitConfig c;
        c.solver = solver;
        c.function = 18;
        c.maxIterations = 200;
        return c;
    }

    double modelK() const
    {
        for (const kinetics::ParameterInfo& p : model.parameters)
            if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == 0) return p.value;
        return std::nan("");
    }

    static double fittedK(const FitResults& r)
    {
        const FitResults::ParameterResult* k = r.parameterByName("k+1");
        return k != nullptr ? k->value : std::nan("");
    }

    kinetics::TraceRepository repository;
    kinetics::System model;
};

}  // namespace fitting::solvetest
