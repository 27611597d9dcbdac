/*
 * Looks up measured traces through a model and checks which source answers: a transformed trace
 * stored with the experiment, or a composite built through the model's cache. The lookup takes an
 * experiment index and an observable index, and gives null when either is out of range or the
 * model has no repository. Stored traces come before the cache, but only for observables written
 * as transformed ones. The last test shows that copying or moving a model leaves the cache
 * contents behind.
 */
#include "kinetics/data/measured_trace.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kinetics/fixtures/composite_fixture.h"
#include "kinetics/data/trace_repository.h"

namespace {

using kinetics::System;
using kinetics::Trace;
using kinetics::TraceRepository;
using kinetics::testing::rampTrace;
using kinetics::testing::rowValues;
using kinetics::testing::stepsExperiment;

// Experiment 0 (id 5) with the observables A, svd_1 * B and svd_2 * C, each
// referring to its own trace in the one step.
struct MeasuredTrace : ::testing::Test {
    void SetUp() override {
        kinetics::Experiment e = stepsExperiment(5, {10}, 3);
        e.observables = {"A", "svd_1 * B", "svd_2 * C"};
        // Values start at 10 times the observable index, so the first number of a result tells
        // which observable it came from.
        for (int o = 0; o < 3; ++o)
            e.mixsteps[0].dataRefs[static_cast<std::size_t>(o)].traceId =
                repo.add(rampTrace(0, 4, [o](double t) { return 10.0 * o + t; }));
        model.experiments.push_back(std::move(e));
        model.repository = &repo;
    }

    TraceRepository repo;
    System model;
};

TEST_F(MeasuredTrace, CompositeThroughTheModelCache) {
    const auto trace = kinetics::getMeasuredTrace(model, 0, 2);
    ASSERT_TRUE(trace);
    EXPECT_EQ(rowValues(*trace), (std::vector<double>{20, 21, 22, 23, 24}));
    // The cache is keyed by the experiment's id, 5, while the lookup takes its position in the
    // model, 0.
    EXPECT_TRUE(model.compositeTraceCache.has(5, 2));
    EXPECT_EQ(model.getMeasuredTrace(0, 2).get(), trace.get());
    EXPECT_FALSE(kinetics::getMeasuredTrace(model, 0, 3));
    EXPECT_FALSE(kinetics::getMeasuredTrace(model, 0, -1));
}

TEST_F(MeasuredTrace, NullWithoutRepositoryOrExperiment) {
    EXPECT_FALSE(kinetics::getMeasuredTrace(model, 1, 0));
    EXPECT_FALSE(kinetics::getMeasuredTrace(model, -1, 0));
    model.repository = nullptr;
    EXPECT_FALSE(kinetics::getMeasuredTrace(model, 0, 0));
    // None of the failed lookups left an entry behind.
    EXPECT_EQ(model.compositeTraceCache.size(), 0u);
}

TEST_F(MeasuredTrace, StoredTransformedTracesComeFirst) {
    // One stored trace for the two transformed observables: position 0 is observable 1.
    model.experiments[0].metadata.transformedObservableTraces =
        std::vector<Trace>{rampTrace(0, 1, [](double) { return -1.0; })};
    // Stored traces are counted over the transformed observables alone. Observable 0 is plain, so
    // observable 1 has position 0 and observable 2 has position 1.
    const auto stored = kinetics::getMeasuredTrace(model, 0, 1);
    ASSERT_TRUE(stored);
    // The result points at the stored trace itself, not at a copy, so the trace has to stay in
    // place in the experiment while the result is in use.
    EXPECT_EQ(stored.get(), &(*model.experiments[0].metadata.transformedObservableTraces)[0]);
    // No stored trace at position 1: the composite of observable 2.
    EXPECT_EQ(rowValues(*kinetics::getMeasuredTrace(model, 0, 2)), (std::vector<double>{20, 21, 22, 23, 24}));
    // Plain observables always read the composite.
    EXPECT_EQ(rowValues(*kinetics::getMeasuredTrace(model, 0, 0)), (std::vector<double>{0, 1, 2, 3, 4}));

    // Without transformed observables the stored traces are not read.
    model.experiments[0].observables = {"A", "B", "C"};
    EXPECT_EQ(rowValues(*kinetics::getMeasuredTrace(model, 0, 1)), (std::vector<double>{10, 11, 12, 13, 14}));
}

TEST_F(MeasuredTrace, CopiesAndMovesStartWithAnEmptyCache) {
    ASSERT_TRUE(kinetics::getMeasuredTrace(model, 0, 0));
    const System copy = model.clone();
    EXPECT_EQ(copy.compositeTraceCache.size(), 0u);
    // The clone can rebuild the composite because it carries the experiments and the repository
    // pointer. The traces themselves are still read from the fixture's repository.
    EXPECT_EQ(rowValues(*kinetics::getMeasuredTrace(copy, 0, 0)), (std::vector<double>{0, 1, 2, 3, 4}));
    // The source's cache held an entry before the move, and the new model does not take it over.
    // It builds its own at the next lookup.
    System moved(std::move(model));
    EXPECT_EQ(moved.compositeTraceCache.size(), 0u);
    ASSERT_TRUE(kinetics::getMeasuredTrace(moved, 0, 0));
}

}  // namespace
