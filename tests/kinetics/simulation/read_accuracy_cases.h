#pragma once
// Simulated traces read the way fits, plots and exports read them (piecewise-quintic
// interpolation after polyFit, at many times between the columns) against closed forms.
// The checks take a simulator, so that the general engine and a simulator with the native
// hook attached are held to the same cases.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"

namespace kinetics::readcases {

inline constexpr int kReadPoints = 2001;
inline const std::vector<double> kTolerances{1e-5, 1e-6, 1e-7, 1e-8};
// Error as read (relative to the largest initial concentration, 1 in both cases), in units
// of the tolerance, and against the error at the columns.
inline constexpr double kReadFactor = 10.0;

// Largest |read - want| over a uniform grid of [t0, t1] for every row of the trace.
template <typename Want>
double readError(Trace trace, double t0, double t1, Want want)
{
    trace.polyFit();
    double worst = 0.0;
    for (int k = 0; k < kReadPoints; ++k) {
        const double t = t0 + (t1 - t0) * k / (kReadPoints - 1);
        for (std::size_t row = 0; row < trace.rowCount(); ++row)
            worst = std::max(worst, std::fabs(trace.getElemSLERP(t, row) - want(row, t)));
    }
    return worst;
}

// The same at the columns only.
template <typename Want>
double columnError(const Trace& trace, Want want)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < trace.columnCount(); ++i)
        for (std::size_t row = 0; row < trace.rowCount(); ++row)
            worst = std::max(worst, std::fabs(trace.getData(i, row) - want(row, trace.getTime(i))));
    return worst;
}

// First-order chain Ca -> Cb -> ... -> Ch (the last species stable) from Ca = 1 over 40
// time units, its species as observables: the Bateman solution
// C_j = k_0 ... k_{j-1} sum_i exp(-k_i t) / prod_{l != i} (k_l - k_i).
struct Chain {
    std::vector<double> k{2.0, 1.5, 1.1, 0.8, 0.55, 0.35, 0.2, 0.0};
    double duration = 40.0;

    double value(std::size_t j, double t, const std::vector<double>& rates) const
    {
        double front = 1.0;
        for (std::size_t i = 0; i < j; ++i)
            front *= rates[i];
        double sum = 0.0;
        for (std::size_t i = 0; i <= j; ++i) {
            double denominator = 1.0;
            for (std::size_t l = 0; l <= j; ++l)
                if (l != i)
                    denominator *= rates[l] - rates[i];
            sum += std::exp(-rates[i] * t) / denominator;
        }
        return front * sum;
    }
    double value(std::size_t j, double t) const { return value(j, t, k); }
    // dC_j/dk_0 by a central difference of the closed form.
    double sensitivity(std::size_t j, double t) const
    {
        const double h = 1e-5;
        std::vector<double> up = k, down = k;
        up[0] += h;
        down[0] -= h;
        return (value(j, t, up) - value(j, t, down)) / (2 * h);
    }

    System model() const
    {
        std::string text;
        std::vector<std::string> names;
        for (int i = 0; i < 8; ++i)
            names.push_back("C" + std::string(1, static_cast<char>('a' + i)));
        for (int i = 0; i + 1 < 8; ++i)
            text += names[static_cast<std::size_t>(i)] + " = " + names[static_cast<std::size_t>(i + 1)] + "\n";
        System m = simtest::makeModel(text, {{duration}}, names);
        for (std::size_t r = 0; r < 7; ++r) {
            simtest::setRate(m, static_cast<int>(2 * r), k[r]);
            simtest::setRate(m, static_cast<int>(2 * r + 1), 0.0);
        }
        simtest::setInitial(m, 0, 0, {{"Ca", 1.0}});
        return m;
    }
};

// Runs the chain on `sim` (built on Chain::model() at tolerance tol) and checks the
// concentrations and, when asked, the sensitivities to k0 (the observables are the species).
inline void checkChain(Simulator& sim, double tol, bool withSensitivities)
{
    const Chain chain;
    const System& model = sim.system;
    const std::vector<double> p = buildPVector(model, 0);
    SimulationState state = SimulationState::create(model);
    ObservableSensitivities sens;
    sens.parameters = {0};
    sim.runExperiment(0, p.data(), state, false, nullptr, nullptr, nullptr,
                      withSensitivities ? &sens : nullptr);
    const Trace& c = state.experiments[0].concentrations;
    ASSERT_EQ(c.getLastTime(), chain.duration);

    const auto want = [&](std::size_t row, double t) { return chain.value(row, t); };
    const double atColumns = columnError(c, want);
    const double asRead = readError(c, 0.0, chain.duration, want);
    EXPECT_LT(asRead, kReadFactor * tol);
    EXPECT_LT(asRead, kReadFactor * std::max(atColumns, tol));

    if (withSensitivities) {
        ASSERT_TRUE(sens.available);
        ASSERT_EQ(sens.values.columnCount(), c.columnCount());
        const auto wantS = [&](std::size_t row, double t) { return chain.sensitivity(row, t); };
        const double sAtColumns = columnError(sens.values, wantS);
        const double sAsRead = readError(sens.values, 0.0, chain.duration, wantS);
        EXPECT_LT(sAsRead, kReadFactor * tol);
        EXPECT_LT(sAsRead, kReadFactor * std::max(sAtColumns, tol));
    }
}

// A <-> B from A = 1, then a second mixing step that halves everything and adds A. With a
// gap the first step ends one gap before the second begins; without one it ends on the time
// the second starts at, which the traces then hold twice (its end and the next start).
struct TwoStepExchange {
    double kf = 3.0, kr = 1.0, a0 = 1.0, addA = 0.6, dilution = 0.5;
    double t1 = 2.0, t2 = 3.0, gap = 0.01;

    double s() const { return kf + kr; }
    double end0() const { return t1 - gap; }
    double a(double from, double total, double t) const
    {
        const double eq = kr * total / s();
        return eq + (from - eq) * std::exp(-s() * t);
    }
    // dA/dkf from a start whose own sensitivity is dfrom (the total does not depend on kf).
    double dadkf(double from, double dfrom, double total, double t) const
    {
        const double eq = kr * total / s(), deq = -kr * total / (s() * s()), e = std::exp(-s() * t);
        return deq + (dfrom - deq) * e - (from - eq) * t * e;
    }
    double total1() const { return dilution * a0 + addA; }
    double a1() const { return dilution * a(a0, a0, end0()) + addA; }
    double s1() const { return dilution * dadkf(a0, 0.0, a0, end0()); }
    // Row 0 A, row 1 B, at local time t of step 0 or 1.
    double value(int step, std::size_t row, double t) const
    {
        const double total = step == 0 ? a0 : total1();
        const double x = step == 0 ? a(a0, a0, t) : a(a1(), total1(), t);
        return row == 0 ? x : total - x;
    }
    double sensitivity(int step, std::size_t row, double t) const
    {
        const double x = step == 0 ? dadkf(a0, 0.0, a0, t) : dadkf(a1(), s1(), total1(), t);
        return row == 0 ? x : -x;
    }

    System model() const
    {
        System m = simtest::makeModel("A = B", {{t1, t2}}, {"A", "B"});
        simtest::setRate(m, 0, kf);
        simtest::setRate(m, 1, kr);
        simtest::setInitial(m, 0, 0, {{"A", a0}});
        simtest::setInitial(m, 0, 1, {{"A", addA}});
        m.experiments[0].mixsteps[1].dilution = dilution;
        m.experiments[0].mixstepGap = gap;
        return m;
    }
};

// With a gap of 0.01 after an exchange that has nearly settled; without a gap, the first
// step cut off mid-exchange, where a read that stops short of the step's end shows.
inline std::vector<TwoStepExchange> twoStepExchanges()
{
    TwoStepExchange noGap;
    noGap.t1 = 0.5;
    noGap.gap = 0.0;
    return {TwoStepExchange{}, noGap};
}

// Runs the exchange x on `sim` (built on x.model()) and reads each mixing step up to its own
// end: through the per-mixing-step observables as fits read them and, without a gap, through
// the whole concentration trace as observable programs read it. The sensitivities to kf are cut into
// steps the way the fits' sensitivity Jacobian cuts them.
inline void checkTwoStepExchange(const TwoStepExchange& x, Simulator& sim, double tol,
                                 bool withSensitivities)
{
    const System& model = sim.system;
    const std::vector<double> p = buildPVector(model, 0);
    SimulationState state = SimulationState::create(model);
    ObservableSensitivities sens;
    sens.parameters = {0};
    sim.runExperiment(0, p.data(), state, false, nullptr, nullptr, nullptr,
                      withSensitivities ? &sens : nullptr);
    ExperimentState& slot = state.experiments[0];
    slot.concentrations.polyFit();
    slot.observables.polyFit();
    SimulationState::populatePerMixstepTraces(state, 0);
    EXPECT_EQ(slot.mixstepObservables[0].getLastTime(), x.end0());

    SimulationState split;
    ExperimentState& sensSlot = split.experiments.emplace_back();
    if (withSensitivities) {
        ASSERT_TRUE(sens.available);
        sensSlot.observables = sens.values;
        sensSlot.observables.polyFit();
        sensSlot.mixstepDurations = slot.mixstepDurations;
        sensSlot.mixstepObservables.resize(slot.mixstepDurations.size());
        SimulationState::populatePerMixstepTraces(split, 0);
    }

    // A step's own end, where the lookup by time would answer with the next step's start,
    // is read from its trace.
    const auto read = [](const ExperimentState& s, int step, double start, double duration,
                         double local, std::size_t row) {
        if (local < duration)
            return s.getTraceOCSLERP(start + local, row, false);
        return s.mixstepObservables[static_cast<std::size_t>(step)].getElemSLERP(local, row);
    };
    for (int step : {0, 1}) {
        const double start = step == 0 ? 0.0 : x.t1;
        const double duration = step == 0 ? x.t1 : x.t2;
        const double length = step == 0 ? x.end0() : x.t2;
        double worst = 0.0, worstWhole = 0.0, worstSens = 0.0;
        for (int k = 0; k < kReadPoints; ++k) {
            const double local = length * k / (kReadPoints - 1);
            for (std::size_t row = 0; row < 2; ++row) {
                const double want = x.value(step, row, local);
                worst = std::max(worst, std::fabs(read(slot, step, start, duration, local, row) - want));
                // Without a gap the repeated time marks the boundary in the whole trace, which
                // answers there with the step that starts. With a gap nothing marks it, and a
                // quintic across the gap may be pulled towards the next step's start.
                if (local < duration && x.gap == 0.0)
                    worstWhole = std::max(
                        worstWhole, std::fabs(slot.concentrations.getElemSLERP(start + local, row) - want));
                if (withSensitivities)
                    worstSens = std::max(worstSens, std::fabs(read(sensSlot, step, start, duration, local, row) -
                                                              x.sensitivity(step, row, local)));
            }
        }
        EXPECT_LT(worst, kReadFactor * tol) << "mixing step " << step;
        EXPECT_LT(worstWhole, kReadFactor * tol) << "whole concentration trace, mixing step " << step;
        EXPECT_LT(worstSens, kReadFactor * tol) << "sensitivities, mixing step " << step;
    }
}

}  // namespace kinetics::readcases
