/*
 * Compares simulated traces with the closed-form exponential decay of species A. The boundary
 * tests feed hand-made parameter records to computeBoundaryTraces, which should yield a lower and
 * an upper trace per experiment for each usable record. The last test has populateFitTraces
 * simulate the recorded values. Both calls change parameter values just for their simulations, so
 * the tests also check that the model holds its old values afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fitting/evaluation/decay_fixture.h"
#include "fitting/results/boundary_traces.h"

namespace fitting {
namespace {

using evaltest::DecayExperiment;
using evaltest::DecayModel;

// The record qualifies for boundary traces as built; tests clear one flag or zero the error to
// disqualify it. An experiment of -1 marks a parameter that belongs to no single experiment.
FitResults::ParameterResult record(const std::string& name, double value, double error, int experiment = -1)
{
    FitResults::ParameterResult r;
    r.name = name;
    r.value = value;
    r.error = error;
    r.errorAvailable = true;
    r.wasFit = true;
    r.experiment = experiment;
    return r;
}

// Returns a reference into the model, so the model must outlive it. Only mixstep 0 counts, and the
// exception covers a model without such a parameter.
const kinetics::ParameterInfo& initialA(const kinetics::System& model, int experiment)
{
    for (const auto& p : model.experiments[static_cast<std::size_t>(experiment)].parameters) {
        if (p.kind == kinetics::ParameterKind::InitialConcentration && p.mixstep == 0 &&
            model.species[static_cast<std::size_t>(p.reagent)] == "A") {
            return p;
        }
    }
    throw std::logic_error("no initial concentration of A");
}

// Observable 0 is A = a0 exp(-k t).
void expectDecay(const kinetics::Trace& trace, double a0, double k)
{
    // Guards against a nearly empty trace passing the loop unchecked. A failed ASSERT leaves just
    // this helper, not the calling test.
    ASSERT_GT(trace.columnCount(), 2u);
    for (std::size_t c = 0; c < trace.columnCount(); ++c) {
        const double t = trace.getTime(c);
        EXPECT_NEAR(trace.getData(c, 0), a0 * std::exp(-k * t), 1e-6 * a0) << "t=" << t;
    }
}

TEST(BoundaryTraces, OneStandardErrorEachWayOfEveryQualifyingParameter)
{
    DecayExperiment first;
    first.a0 = 1.0;
    DecayExperiment second;
    second.a0 = 2.0;
    DecayModel m(0.5, {first, second});
    const std::string a0Name = initialA(m.model, 1).name;

    FitResults results;
    results.parameters.push_back(record("k+1", 0.5, 0.8));
    auto unusable = record("k+1", 0.5, 0.3);
    // The next records each fail one condition: no available error, an error of zero, not fitted,
    // a name the model lacks, and an experiment index out of range.
    unusable.errorAvailable = false;
    results.parameters.push_back(unusable);
    results.parameters.push_back(record("k+1", 0.5, 0.0));
    auto notFitted = record("k+1", 0.5, 0.3);
    notFitted.wasFit = false;
    results.parameters.push_back(notFitted);
    results.parameters.push_back(record("gone", 1.0, 0.5));
    results.parameters.push_back(record(a0Name, 2.0, 0.5, 1));
    results.parameters.push_back(record(a0Name, 9.0, 0.5, 7));  // no such experiment

    const double kBefore = m.model.parameters[0].value;
    const BoundaryTraceResult out = computeBoundaryTraces(m.model, results);
    ASSERT_EQ(out.experiments.size(), 2u);
    EXPECT_TRUE(out.trialValues.empty());
    for (int e = 0; e < 2; ++e) {
        const auto& b = out.experiments[static_cast<std::size_t>(e)];
        EXPECT_EQ(b.experimentIndex, e);
        // Two records qualify, k+1 and the initial concentration, with two traces each. The order
        // is that of the records, lower value first.
        ASSERT_EQ(b.traces.size(), 4u);
        const double a0 = e == 0 ? 1.0 : 2.0;
        // k = 0.5 - 0.8 floors at 0; then 1.3; the rest of the model stays as it is.
        expectDecay(b.traces[0], a0, 0.0);
        expectDecay(b.traces[1], a0, 1.3);
    }
    // The initial concentration of experiment 1 moves; experiment 0 keeps its own.
    expectDecay(out.experiments[0].traces[2], 1.0, 0.5);
    expectDecay(out.experiments[0].traces[3], 1.0, 0.5);
    // The recorded 2.0 with error 0.5 gives 1.5 and 2.5, while k stays at the model's 0.5.
    expectDecay(out.experiments[1].traces[2], 1.5, 0.5);
    expectDecay(out.experiments[1].traces[3], 2.5, 0.5);

    EXPECT_EQ(m.model.parameters[0].value, kBefore);
    EXPECT_EQ(initialA(m.model, 1).value, 2.0);
}

TEST(BoundaryTraces, NothingQualifyingGivesEmptyTraceLists)
{
    DecayModel m(0.5, {DecayExperiment{}, DecayExperiment{}, DecayExperiment{}});
    // Without any records the experiment list itself is empty. With records of which none
    // qualifies, there is one entry per experiment, each with an empty trace list.
    EXPECT_TRUE(computeBoundaryTraces(m.model, FitResults{}).experiments.empty());
    FitResults results;
    auto r = record("k+1", 0.5, 0.1);
    r.errorAvailable = false;
    results.parameters.push_back(r);
    const BoundaryTraceResult out = computeBoundaryTraces(m.model, results);
    ASSERT_EQ(out.experiments.size(), 3u);
    for (const auto& b : out.experiments) EXPECT_TRUE(b.traces.empty());
}

TEST(FitResults, PopulateFitTracesSimulatesTheResultsValues)
{
    DecayExperiment first;
    DecayModel m(0.5, {first, first});
    FitResults results;
    results.parameters.push_back(record("k+1", 1.25, 0.1));
    // A leftover trace under an id the model does not have; the size check below shows that old
    // entries are cleared first.
    results.fitTraces.emplace(99, kinetics::Trace(1));
    results.populateFitTraces(m.model, 1e-9);
    ASSERT_EQ(results.fitTraces.size(), 2u);
    for (const auto& e : m.model.experiments) {
        // Traces are keyed by the experiment's id, not by its position.
        ASSERT_TRUE(results.fitTraces.count(e.id));
        expectDecay(results.fitTraces.at(e.id), 1.0, 1.25);
    }
    EXPECT_EQ(m.model.parameters[0].value, 0.5);

    FitResults empty;
    empty.fitTraces.emplace(1, kinetics::Trace(1));
    // With no parameter records the old trace is dropped and nothing is simulated in its place.
    empty.populateFitTraces(m.model);
    EXPECT_TRUE(empty.fitTraces.empty());
}

}  // namespace
}  // namespace fitting
