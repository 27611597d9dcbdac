#pragma once
// Small projects for the session tests: A = B with one experiment of measured
// points, built as the program builds models.

#include <cmath>

#include "kinetics/data/trace.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "support/session_host.h"

namespace mox::session::test {

// A = B, k+1 = 2, k-1 = 1, A0 = 1, one 2-second step per experiment, observable A,
// 41 measured points of the closed form with a small bias so the SSE is not 0.
inline void loadEquilibriumProject(xcore::document::ProjectDocument& document, int experiments = 1)
{
    std::vector<std::vector<double>> durations(static_cast<std::size_t>(experiments), std::vector<double>{2.0});
    document.model = kinetics::simtest::makeModel("A = B", durations, {"A"});
    document.model.repository = &document.repository;
    kinetics::simtest::setRate(document.model, 0, 2.0);
    kinetics::simtest::setRate(document.model, 1, 1.0);
    for (int e = 0; e < experiments; ++e) {
        kinetics::simtest::setInitial(document.model, e, 0, {{"A", 1.0}});
        kinetics::Trace measured(1, 41);
        for (int i = 0; i <= 40; ++i) {
            const double t = 0.05 * i;
            measured.addColumn(t, {(1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0 + 0.01});
        }
        const int id = document.repository.add(std::move(measured));
        for (kinetics::Mixstep& step : document.model.experiments[static_cast<std::size_t>(e)].mixsteps) {
            step.dataRefs.resize(1);
            step.dataRefs[0].traceId = id;
        }
    }
}

}  // namespace mox::session::test
