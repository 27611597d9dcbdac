#pragma once
// Measured traces and experiments whose steps refer to them, for the composite
// trace tests.

#include <cstddef>
#include <functional>
#include <vector>

#include "kinetics/system.h"
#include "kinetics/trace.h"

namespace kinetics::testing {

// One-row trace at the times first, first + 1, ..., last with value(t), and with
// sigma(t) when one is given.
inline Trace rampTrace(int first, int last, const std::function<double(double)>& value,
                       const std::function<double(double)>& sigma = {}) {
    Trace trace(1);
    for (int i = first; i <= last; ++i) {
        const double t = i;
        trace.addColumn(t, {value(t)});
        if (sigma) trace.sigma().push_back(sigma(t));
    }
    return trace;
}

// Experiment with one step per duration and room for `observables` references per step.
inline Experiment stepsExperiment(int id, const std::vector<double>& durations, std::size_t observables = 1) {
    Experiment e;
    e.id = id;
    for (std::size_t m = 0; m < durations.size(); ++m) {
        Mixstep step;
        step.index = static_cast<int>(m);
        step.duration = durations[m];
        step.dataRefs.resize(observables);
        e.mixsteps.push_back(step);
    }
    e.observables.assign(observables, "A");
    return e;
}

inline std::vector<double> rowValues(const Trace& trace) {
    std::vector<double> values;
    for (std::size_t c = 0; c < trace.columnCount(); ++c) values.push_back(trace.getData(c, 0));
    return values;
}

}  // namespace kinetics::testing
