// Reagent endpoints: which experiments a file reports, the whole file for
// single experiments, series and equilibrium titrations over hand-set final
// states, a species "pH" reported as its pH, and the numbers of a simulated
// A -> B against the closed form.

#include "plug_pellan/_mox/panels/experiments/reagent_endpoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/operations/simulate.h"

namespace {

using kinetics::System;

// Every experiment ends in the state given for it (species in model order).
kinetics::SimulationState finalStates(const System& model, const std::vector<std::vector<double>>& ends)
{
    kinetics::SimulationState state = kinetics::SimulationState::create(model);
    for (std::size_t e = 0; e < ends.size(); ++e) {
        kinetics::Trace c(model.species.size());
        c.addColumn(0.0, std::vector<double>(model.species.size(), 0.0));
        c.addColumn(1.0, ends[e]);
        state.experiments[e].concentrations = c;
    }
    return state;
}

// A series of `values.size()` experiments over species 0 in mixing step `step`.
void concentrationSeries(System& model, int step, const std::vector<double>& values)
{
    mox::createSeries(model, 0, static_cast<int>(values.size()), 0, step, 0);
    for (std::size_t k = 0; k < values.size(); ++k)
        ASSERT_TRUE(mox::setInitialCondition(model, static_cast<int>(k), step, 0, values[k]));
}

TEST(ReagentEndpoints, TheFileOfEachKindOfExperiment)
{
    struct Case {
        const char* what;
        const char* reactions;
        std::vector<double> steps;
        std::function<void(System&)> make;
        std::vector<std::vector<double>> ends;
        std::string expected;
    };
    const Case cases[] = {
        {"single experiment: no series lines", "A = B", {1.0}, nullptr, {{0.25, 0.75}}, "A\t0.25\nB\t0.75\n"},
        {"concentration series of two: a block per member, master first", "A = B", {1.0},
         [](System& m) { concentrationSeries(m, 0, {1.0, 2.0}); }, {{0.25, 0.75}, {0.5, 1.5}},
         "\nSeries experiment, A = 1\nA\t0.25\nB\t0.75\n\nSeries experiment, A = 2\nA\t0.5\nB\t1.5\n"},
        {"series over a later mixing step names that step's concentration", "A = B", {1.0, 1.0},
         [](System& m) { concentrationSeries(m, 1, {3.0, 4.0}); }, {{0.1, 0.2}, {0.3, 0.4}},
         "\nSeries experiment, A = 3\nA\t0.1\nB\t0.2\n\nSeries experiment, A = 4\nA\t0.3\nB\t0.4\n"},
        {"equilibrium titration: the note and the final titration only", "A = B", {1.0},
         [](System& m) {
             concentrationSeries(m, 0, {1.0, 2.0, 3.0});
             m.experiments[0].metadata.isEquilibrium = true;
         },
         {{0.1, 0.9}, {0.2, 1.8}, {0.3, 2.7}},
         "Equilibrium titration, reagent endpoints are for the final titration.\n\nA\t0.3\nB\t2.7\n"},
        {"a species pH as its pH", "A + pH = B", {1.0}, nullptr, {{1e-7, 0.1, 123456789.0}},
         "A\t1e-07\npH\t7\nB\t1.23457e+08\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System model = kinetics::simtest::makeModel(c.reactions, {c.steps}, {"B"});
        if (c.make) c.make(model);
        ASSERT_EQ(model.experiments.size(), c.ends.size());
        const kinetics::SimulationState state = finalStates(model, c.ends);
        EXPECT_EQ(mox::reagentEndpointsText(model, state, 0), c.expected);
    }
}

TEST(ReagentEndpoints, WhichExperimentsAreReported)
{
    System model = kinetics::simtest::makeModel("A = B", {{1.0}, {1.0}}, {"B"});
    // Experiment 1 becomes a master with members 2 and 3.
    mox::createSeries(model, 1, 3, 0, 0, 0);
    std::vector<int> indices{42};
    bool equilibrium = true;

    mox::getExperimentIndicesForEndpoints(model, 0, indices, equilibrium);
    EXPECT_EQ(indices, std::vector<int>{0});
    EXPECT_FALSE(equilibrium);
    // A member reports its whole series, master first.
    mox::getExperimentIndicesForEndpoints(model, 3, indices, equilibrium);
    EXPECT_EQ(indices, (std::vector<int>{1, 2, 3}));
    model.experiments[1].metadata.isEquilibrium = true;
    mox::getExperimentIndicesForEndpoints(model, 1, indices, equilibrium);
    EXPECT_EQ(indices, std::vector<int>{3});
    EXPECT_TRUE(equilibrium);

    for (const int outside : {-1, 4}) {
        mox::getExperimentIndicesForEndpoints(model, outside, indices, equilibrium);
        EXPECT_TRUE(indices.empty());
        EXPECT_FALSE(equilibrium);
        EXPECT_EQ(mox::reagentEndpointsText(model, kinetics::SimulationState::create(model), outside), "");
    }
}

TEST(ReagentEndpoints, SimulatedAToBEndsAtTheClosedForm)
{
    // A -> B at k = 1.5 from A0 = 2 over 2 s: A = A0 exp(-k t), B = A0 (1 - exp(-k t)).
    const double k = 1.5, a0 = 2.0, end = 2.0;
    System model = kinetics::simtest::makeModel("A = B", {{end}}, {"A", "B"});
    kinetics::simtest::setRate(model, 0, k);
    kinetics::simtest::setRate(model, 1, 0.0);
    kinetics::simtest::setInitial(model, 0, 0, {{"A", a0}});
    kinetics::SimulationState state;
    state.experiments = xcore::operations::simulate(model, {}, {}).states;

    std::map<std::string, double> written;
    std::istringstream lines(mox::reagentEndpointsText(model, state, 0));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        written[line.substr(0, tab)] = std::strtod(line.c_str() + tab + 1, nullptr);
    }
    ASSERT_EQ(written.size(), 2u);
    // Six significant digits are printed; the integration adds its own error.
    EXPECT_NEAR(written["A"], a0 * std::exp(-k * end), 1e-5);
    EXPECT_NEAR(written["B"], a0 * (1.0 - std::exp(-k * end)), 1e-5);
}

}  // namespace
