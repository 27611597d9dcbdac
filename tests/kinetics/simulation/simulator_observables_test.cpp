// Observable gradients and time derivatives along a simulated A -> B run, where
// A(t) = A0 exp(-k t) and B(t) = A0 (1 - exp(-k t)).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using namespace kinetics;
using namespace kinetics::simtest;

constexpr double kK = 1.5;
constexpr double kA0 = 0.8;
constexpr double kTolerance = 1e-10;

double closedA(double t) { return kA0 * std::exp(-kK * t); }
double closedB(double t) { return kA0 - closedA(t); }
double closedDBdt(double t) { return kK * closedA(t); }

// A = B with no back reaction; one mixing step of duration 1.
System irreversibleModel(const std::vector<std::string>& observables)
{
    System model = makeModel("A = B", {{1.0}}, observables);
    setRate(model, 0, kK);
    setRate(model, 1, 0.0);
    setInitial(model, 0, 0, {{"A", kA0}});
    return model;
}

ExperimentState runOnce(const System& model, const std::vector<double>& p, bool withGradients)
{
    Simulator sim(model, kTolerance, kTolerance, -1);
    SimulationState state = SimulationState::create(model);
    sim.runExperiment(0, p.data(), state, withGradients, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(state.experiments[0].integrationFailed);
    return std::move(state.experiments[0]);
}

int constantSlot(const System& model, const std::string& name)
{
    for (const ParameterInfo& p : model.parameters)
        if (p.kind == ParameterKind::ObservableConstant && p.name == name)
            return p.vmIndex;
    ADD_FAILURE() << "no observable constant " << name;
    return 0;
}

TEST(SimulatorObservables, GradientAvailabilityFollowsWhatTheGradientCodeCovers)
{
    const std::vector<std::string> texts = {"log(A)", "A*TEMP", "A[0.5]*B", "A+2*B", "ln(B)+A"};
    const std::vector<std::uint8_t> expected = {0, 0, 0, 1, 0};
    const System model = irreversibleModel(texts);
    Simulator sim(model, kTolerance, kTolerance, -1);

    EXPECT_EQ(sim.observableGradientAvailability(0), expected);
    for (std::size_t o = 0; o < texts.size(); ++o)
        EXPECT_EQ(sim.observableGradientAvailable(0, static_cast<int>(o)), expected[o] != 0)
            << texts[o];
    // Values and time derivatives of these observables compile: unavailability is no error.
    EXPECT_FALSE(sim.hasObservableCompileErrors(0));

    EXPECT_TRUE(sim.observableGradientAvailability(1).empty());
    EXPECT_TRUE(sim.observableGradientAvailability(-1).empty());
    EXPECT_FALSE(sim.observableGradientAvailable(0, -1));
    EXPECT_FALSE(sim.observableGradientAvailable(0, static_cast<int>(texts.size())));

    // An unavailable gradient still gets its zero rows, for callers that read the traces.
    const std::vector<double> p = buildPVector(model, 0);
    const ExperimentState slot = runOnce(model, p, true);
    ASSERT_FALSE(slot.observableGradients.empty());
    const Trace& dkf = slot.observableGradients[0];
    ASSERT_EQ(dkf.columnCount(), slot.concentrations.columnCount());
    for (std::size_t i = 0; i < dkf.columnCount(); ++i) {
        EXPECT_EQ(dkf.getData(i, 0), 0.0) << "log(A) at column " << i;
        EXPECT_EQ(dkf.getData(i, 1), 0.0) << "A*TEMP at column " << i;
    }
}

// d(A + c*B)/dp against central differences of whole runs, for both rate constants and the
// observable constant c = 2 (a parameter the observable reads directly).
TEST(SimulatorObservables, AvailableGradientMatchesFiniteDifferences)
{
    const System model = irreversibleModel({"A+2*B"});
    const std::vector<double> p = buildPVector(model, 0);
    const ExperimentState slot = runOnce(model, p, true);
    ASSERT_EQ(slot.observableGradients.size(), p.size());

    const int constant = constantSlot(model, "2");
    ASSERT_EQ(p[static_cast<std::size_t>(constant)], 2.0);
    for (int j : {0, 1, constant}) {
        const double h = 1e-4 * std::max(1.0, std::fabs(p[static_cast<std::size_t>(j)]));
        std::vector<double> plus = p, minus = p;
        plus[static_cast<std::size_t>(j)] += h;
        minus[static_cast<std::size_t>(j)] -= h;
        ExperimentState up = runOnce(model, plus, false);
        ExperimentState down = runOnce(model, minus, false);
        up.observables.polyFit();
        down.observables.polyFit();
        const Trace& gradient = slot.observableGradients[static_cast<std::size_t>(j)];
        ASSERT_EQ(gradient.columnCount(), slot.concentrations.columnCount());
        // dc/dp has output times of its own, read in between by interpolation; compare at
        // the times both grids share (at least the start and the end).
        const std::vector<double>& own =
            slot.concentrationGradients[static_cast<std::size_t>(j)].time();
        int compared = 0;
        for (std::size_t i = 0; i < gradient.columnCount(); ++i) {
            const double t = gradient.getTime(i);
            if (!std::binary_search(own.begin(), own.end(), t))
                continue;
            ++compared;
            const double fd = (up.observables.getElemSLERP(t, 0) -
                               down.observables.getElemSLERP(t, 0)) / (2.0 * h);
            EXPECT_NEAR(gradient.getData(i, 0), fd, 1e-4 * (1.0 + std::fabs(fd)))
                << "parameter " << j << " at t = " << t;
        }
        EXPECT_GE(compared, 2) << "parameter " << j;
    }
    // By hand: d(A + 2B)/dk = -t A + 2 t A = t A(t).
    const Trace& dk = slot.observableGradients[0];
    const std::size_t last = dk.columnCount() - 1;
    EXPECT_NEAR(dk.getData(last, 0), closedA(1.0), 1e-4 * closedA(1.0));
    // d/dc of A + c*B is B.
    EXPECT_NEAR(slot.observableGradients[static_cast<std::size_t>(constant)].getData(last, 0),
                closedB(1.0), 1e-8);
}

// A species read at a fixed time is constant in t but still scales the other factor.
TEST(SimulatorObservables, FixedTimeReadsEnterTimeDerivativesOfProductsAndQuotients)
{
    const System model = irreversibleModel({"A[0.5]*B", "B/A[0.5]", "A[0.5]"});
    const ExperimentState slot = runOnce(model, buildPVector(model, 0), false);
    const Trace& o = slot.observables;
    const Trace& c = slot.concentrations;
    ASSERT_GT(o.columnCount(), 10u);
    const double a05 = closedA(0.5);
    // A(0.5) is read between output columns, which costs a few digits.
    const double loose = 5e-5;
    for (std::size_t i = 0; i < o.columnCount(); ++i) {
        const double t = o.getTime(i);
        const std::string at = "t = " + std::to_string(t);
        const double read = o.getData(i, 2);
        EXPECT_NEAR(read, a05, loose * a05) << at;
        EXPECT_EQ(o.getDerivative(i, 2), 0.0) << at;
        EXPECT_NEAR(o.getData(i, 0), a05 * closedB(t), loose * a05 * kA0) << at;
        EXPECT_NEAR(o.getDerivative(i, 0), a05 * closedDBdt(t), loose * a05 * kK * kA0) << at;
        EXPECT_NEAR(o.getDerivative(i, 1), closedDBdt(t) / a05, loose * kK * kA0 / a05) << at;
        // Exactly the product and quotient rules with the value read.
        const double dBdt = c.getDerivative(i, 1);
        EXPECT_DOUBLE_EQ(o.getDerivative(i, 0), read * dBdt) << at;
        EXPECT_DOUBLE_EQ(o.getDerivative(i, 1), read * dBdt / (read * read)) << at;
    }
}

}  // namespace
