/*
 * Checks how the trace references of an experiment's steps become one composite trace, and when a
 * stored composite is reused. A lookup takes an experiment, a repository and an observable; it
 * compares the inputs with those of the stored entry, then returns that entry or builds a new
 * composite step by step. Most tests share a fixture with two traces, change a reference and look
 * again. The static helpers for copying a window and for hashing the inputs are also tested
 * directly, to pin down tolerances, row shapes and which fields count as input.
 */
#include "kinetics/data/composite_trace_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kinetics/fixtures/composite_fixture.h"
#include "kinetics/data/trace_repository.h"

namespace {

using kinetics::CompositeTraceCache;
using kinetics::Experiment;
using kinetics::MixstepDataRef;
using kinetics::Trace;
using kinetics::TraceRepository;
using kinetics::testing::rampTrace;
using kinetics::testing::rowValues;
using kinetics::testing::stepsExperiment;

// Both ends are included and the step is 1, so range(5, 25) has 21 values. Whole bounds keep the
// sums exact, which the equality checks rely on.
std::vector<double> range(double first, double last) {
    std::vector<double> values;
    for (double v = first; v <= last; v += 1.0) values.push_back(v);
    return values;
}

std::vector<double> plus(std::vector<double> values, double offset) {
    for (double& v : values) v += offset;
    return values;
}

std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Two steps of 10 and 20: T1 (times 0..10, value 100 + t, no shift) in step 0,
// T2 (times 0..40, value 200 + t, shift 5) in step 1.
struct TwoSteps : ::testing::Test {
    void SetUp() override {
        t1 = repo.add(rampTrace(0, 10, [](double t) { return 100 + t; }, [](double) { return 0.5; }));
        t2 = repo.add(rampTrace(0, 40, [](double t) { return 200 + t; }, [](double t) { return 0.01 * t; }));
        e = stepsExperiment(7, {10, 20});
        e.mixsteps[0].dataRefs[0].traceId = t1;
        // The fields are trace id, time shift, scale and offset. With shift 5 the window of step 1
        // covers source times 5 to 25, and those columns land at 10 to 30 on the experiment axis.
        e.mixsteps[1].dataRefs[0] = MixstepDataRef{t2, 5.0, 1.0, 0.0};
    }

    TraceRepository repo;
    int t1 = -1;
    int t2 = -1;
    Experiment e;
    CompositeTraceCache cache;
};

TEST_F(TwoSteps, PlacesEachWindowOnTheExperimentAxis) {
    const auto composite = cache.get(e, repo, 0);
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->rowCount(), 1u);
    // Both window ends are inclusive: T1 at 0..10 and T2's columns 5..25 at 10..30,
    // so time 10 occurs twice.
    EXPECT_EQ(composite->time(), concat(range(0, 10), range(10, 30)));
    EXPECT_EQ(rowValues(*composite), concat(plus(range(0, 10), 100), plus(range(5, 25), 200)));
    std::vector<double> sigma(11, 0.5);
    // The expected sigma uses the same expression as the trace in SetUp, so both round alike and
    // exact equality holds.
    for (double t = 5; t <= 25; t += 1) sigma.push_back(0.01 * t);
    EXPECT_EQ(composite->sigma(), sigma);
}

TEST_F(TwoSteps, ScaleAndOffsetTransformValuesAndScaleSigmas) {
    e.mixsteps[1].dataRefs[0].scale = 2.0;
    e.mixsteps[1].dataRefs[0].offset = 1.0;
    e.mixsteps[0].dataRefs[0].offset = -100.0;  // offset alone leaves sigma alone
    const auto composite = cache.get(e, repo, 0);
    ASSERT_TRUE(composite);
    // Step 0 gives 11 columns and step 1 gives 21. Index 11 is therefore the first column of step
    // 1, and index 30 is its twentieth.
    ASSERT_EQ(composite->columnCount(), 32u);
    EXPECT_EQ(composite->getData(0, 0), 0.0);
    EXPECT_EQ(composite->getData(10, 0), 10.0);
    EXPECT_EQ(composite->sigma()[10], 0.5);
    // Column 11 comes from source time 5, with value 205. The scale is applied before the offset:
    // 205 * 2 + 1 = 411, not (205 + 1) * 2.
    EXPECT_EQ(composite->getData(11, 0), 2 * 205.0 + 1);
    // The source sigma is 0.05 and only the scale acts on it. An offset moves a value without
    // changing its spread.
    EXPECT_DOUBLE_EQ(composite->sigma()[11], 2 * 0.05);
    // Column 30 lies 19 columns past the start of step 1, so it comes from source time 24: 224 * 2
    // + 1 = 449.
    EXPECT_EQ(composite->getData(30, 0), 2 * 224.0 + 1);
}

TEST_F(TwoSteps, RebuildsOnlyWhenInputsChange) {
    const auto first = cache.get(e, repo, 0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(cache.has(7, 0));
    EXPECT_EQ(cache.get(e, repo, 0).get(), first.get());

    e.mixsteps[1].dataRefs[0].scale = 3.0;
    const auto rebuilt = cache.get(e, repo, 0);
    ASSERT_TRUE(rebuilt);
    // The first composite is still held here, so its address cannot be given to the new one.
    // Different pointers therefore prove a rebuild.
    EXPECT_NE(rebuilt.get(), first.get());
    EXPECT_EQ(rebuilt->getData(11, 0), 3 * 205.0);
    EXPECT_EQ(cache.get(e, repo, 0).get(), rebuilt.get());
    EXPECT_EQ(cache.size(), 1u);
    // The replaced composite is still whole for whoever holds it.
    EXPECT_EQ(first->getData(11, 0), 205.0);

    // The contents of the referenced trace are not part of the inputs.
    repo.get(t2)->setData(5, 0, -1.0);
    // After editing a trace in place, a lookup still returns the composite built from the old
    // values. To see the edit, the entry has to be cleared or one of the hashed inputs has to
    // change.
    EXPECT_EQ(cache.get(e, repo, 0).get(), rebuilt.get());
    // A duration and the step count are.
    e.mixsteps[1].duration = 2.5;
    // The window of step 1 is now source time 5 to 7.5, which holds columns 5, 6 and 7. With the
    // 11 of step 0 that makes 14.
    EXPECT_EQ(cache.get(e, repo, 0)->columnCount(), 14u);
    e.mixsteps.pop_back();
    EXPECT_EQ(cache.get(e, repo, 0)->columnCount(), 11u);
}

TEST_F(TwoSteps, NoDataRemovesTheEntry) {
    ASSERT_TRUE(cache.get(e, repo, 0));
    // A default reference names no trace, so no step contributes any longer.
    for (kinetics::Mixstep& step : e.mixsteps) step.dataRefs[0] = MixstepDataRef{};
    // Finding no data does more than return null: it also drops the entry left by the earlier
    // lookup, so no outdated composite stays behind.
    EXPECT_FALSE(cache.get(e, repo, 0));
    EXPECT_FALSE(cache.has(7, 0));
    EXPECT_EQ(cache.size(), 0u);

    // An observable below or beyond the references of the steps gives null, and so does an
    // experiment without steps.
    EXPECT_FALSE(cache.get(e, repo, -1));
    EXPECT_FALSE(cache.get(e, repo, 1));
    EXPECT_FALSE(cache.get(stepsExperiment(8, {}), repo, 0));
}

TEST_F(TwoSteps, StepsWithoutUsableDataAreSkipped) {
    // Step 0: a trace id the repository does not hold; step 1: an empty trace.
    e.mixsteps[0].dataRefs[0].traceId = 999;
    e.mixsteps[1].dataRefs[0].traceId = repo.add(Trace(1));
    EXPECT_FALSE(cache.get(e, repo, 0));

    e.mixsteps[1].dataRefs[0].traceId = t2;
    const auto composite = cache.get(e, repo, 0);
    ASSERT_TRUE(composite);
    // Step 1 keeps its place at 10 to 30 although step 0 added nothing. Its start follows from the
    // durations, not from the columns written so far.
    EXPECT_EQ(composite->time(), range(10, 30));
}

TEST_F(TwoSteps, MatrixTracesAreLeftOut) {
    // A composite has one row, so a trace with two rows cannot be joined to it. Its step is passed
    // over and the other one still contributes.
    Trace matrix(2);
    matrix.addColumn(0.0, {1.0, 2.0});
    matrix.addColumn(1.0, {3.0, 4.0});
    e.mixsteps[0].dataRefs[0].traceId = repo.add(matrix);
    const auto composite = cache.get(e, repo, 0);
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->rowCount(), 1u);
    EXPECT_EQ(composite->time(), range(10, 30));

    // With the second reference gone, the matrix is the sole trace left, and that counts as no
    // data.
    e.mixsteps[1].dataRefs[0].traceId = -1;
    EXPECT_FALSE(cache.get(e, repo, 0));
}

TEST_F(TwoSteps, SigmaOnlyWhenEveryTraceHasOne) {
    e.mixsteps[0].dataRefs[0].traceId = repo.add(rampTrace(0, 10, [](double t) { return t; }));
    const auto composite = cache.get(e, repo, 0);
    ASSERT_TRUE(composite);
    // The missing sigma costs no columns: the values of both steps are kept, and the sigma is left
    // out for the whole composite.
    EXPECT_EQ(composite->columnCount(), 32u);
    EXPECT_FALSE(composite->hasSigma());

    // A trace without sigma behind one with sigma.
    e.mixsteps[0].dataRefs[0].traceId = t1;
    // The order matters for this case. Sigma from step 0 has already been taken when step 1 turns
    // out to have none, and it must not survive for part of the columns.
    e.mixsteps[1].dataRefs[0].traceId = repo.add(rampTrace(0, 40, [](double t) { return t; }));
    EXPECT_FALSE(cache.get(e, repo, 0)->hasSigma());
}

TEST_F(TwoSteps, PropertiesComeFromTheFirstContributingTrace) {
    // The properties are set before the first lookup because trace contents are not hashed. Set
    // later, they would not reach a composite already stored.
    repo.get(t1)->properties().doubleProperties["wavelength"] = 420;
    repo.get(t1)->properties().scaleData = 3;
    repo.get(t2)->properties().doubleProperties["wavelength"] = 510;
    repo.get(t2)->properties().stringProperties["name"] = "second";
    EXPECT_EQ(cache.get(e, repo, 0)->properties().doubleProperties.at("wavelength"), 420);
    EXPECT_EQ(cache.get(e, repo, 0)->properties().scaleData, 3);
    // Properties are taken over from one trace and not merged: a name that exists only in the
    // second trace does not appear.
    EXPECT_FALSE(cache.get(e, repo, 0)->properties().stringProperties.contains("name"));

    // Removing the reference changes the inputs, so the next lookup rebuilds and T2 becomes the
    // first contributor.
    e.mixsteps[0].dataRefs[0].traceId = -1;
    EXPECT_EQ(cache.get(e, repo, 0)->properties().doubleProperties.at("wavelength"), 510);
    EXPECT_EQ(cache.get(e, repo, 0)->properties().stringProperties.at("name"), "second");
}

TEST_F(TwoSteps, ObservablesAreKeptApart) {
    // The added references are defaults without a trace. Step 1 keeps that for observable 1, so
    // the second composite covers step 0 alone.
    for (kinetics::Mixstep& step : e.mixsteps) step.dataRefs.resize(2);
    e.mixsteps[0].dataRefs[1].traceId = t2;
    const auto first = cache.get(e, repo, 0);
    const auto second = cache.get(e, repo, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->time(), range(0, 10));
    // This reference to T2 has no shift, so step 0 shows its source times 0 to 10 with values 200
    // to 210.
    EXPECT_EQ(rowValues(*second), plus(range(0, 10), 200));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.get(e, repo, 0).get(), first.get());
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    // Clearing gives up the cache's share of the composite. The caller's pointer keeps it alive.
    EXPECT_EQ(first->columnCount(), 32u);
}

TEST(CompositeEquilibrium, WholeTracesFromTheStartOfEachBlock) {
    TraceRepository repo;
    const int a = repo.add(rampTrace(2, 4, [](double t) { return t; }));
    const int b = repo.add(rampTrace(-1, 5, [](double t) { return 10 * t; }));
    Experiment e = stepsExperiment(3, {1, 1, 1});
    e.metadata.isEquilibrium = true;
    e.seriesMixstep = 1;
    // This trace runs from 2 to 4, past the step's duration of 1. It is still expected in full,
    // because equilibrium data is not cut to a window.
    e.mixsteps[0].dataRefs[0].traceId = a;
    e.mixsteps[2].dataRefs[0] = MixstepDataRef{b, 100.0, 1.0, 0.0};  // the shift plays no part

    CompositeTraceCache cache;
    const auto composite = cache.get(e, repo, 0);
    ASSERT_TRUE(composite);
    // Step 0 is an ordinary step starting at 0; step 2's block starts at 2 + 2e-10.
    const double block = 2.0 + 2e-10;
    // Trace b starts at time -1, so its first column lands one unit before its block, near 1. That
    // is earlier than the 4 written before it: composite times need not rise across blocks.
    const std::vector<double> expected = {2, 3, 4, block - 1, block, block + 1, block + 2, block + 3, block + 4,
                                          block + 5};
    ASSERT_EQ(composite->columnCount(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c) EXPECT_DOUBLE_EQ(composite->time()[c], expected[c]) << c;
    EXPECT_EQ(rowValues(*composite), (std::vector<double>{2, 3, 4, -10, 0, 10, 20, 30, 40, 50}));

    // The flag is one of the inputs.
    e.metadata.isEquilibrium = false;
    // As an ordinary experiment, step 0 would need source times 0 to 1, but trace a starts at 2.
    // Step 2 has shift 100 and needs 100 to 101, but trace b ends at 5.
    const auto ordinary = cache.get(e, repo, 0);
    EXPECT_NE(ordinary.get(), composite.get());
    // Both traces still contribute, but neither has a column inside its step's window.
    ASSERT_TRUE(ordinary);
    // A composite without columns is not null. Callers have to tell a usable reference with
    // nothing in its window from no usable reference at all.
    EXPECT_EQ(ordinary->columnCount(), 0u);
}

TEST(CompositeInsertRange, WindowTolerances) {
    Trace source(1);
    // Each value equals its own source time, so the copied row shows which columns were chosen. A
    // deviation of 5e-16 at the lower bound is accepted, while 1e-14 outside either bound is not.
    for (double t : {1.0 - 1e-14, 1.0 - 5e-16, 1.5, 2.0, 2.0 + 1e-14, 3.0}) source.addColumn(t, {t});
    Trace destination(1);
    // The arguments after the traces are the source window 1 to 2, the destination time 10 for its
    // start, the scale and the offset. Source time 1.5 therefore lands at 10.5.
    CompositeTraceCache::insertRange(destination, source, 1.0, 2.0, 10.0, 1.0, 0.0);
    ASSERT_EQ(destination.columnCount(), 3u);
    EXPECT_DOUBLE_EQ(destination.time()[0], 10.0);
    EXPECT_EQ(destination.time()[1], 10.5);
    EXPECT_EQ(destination.time()[2], 11.0);
    EXPECT_EQ(rowValues(destination), (std::vector<double>{1.0 - 5e-16, 1.5, 2.0}));
    EXPECT_FALSE(destination.hasSigma());

    // Nothing selected: nothing changes.
    CompositeTraceCache::insertRange(destination, source, 4.0, 5.0, 0.0, 2.0, 1.0);
    EXPECT_EQ(destination.columnCount(), 3u);
}

TEST(CompositeInsertRange, EmptyDestinationTakesTheSourceShape) {
    Trace source(2);
    source.addColumn(0.0, {1.0, 2.0});
    source.addColumn(1.0, {3.0, 4.0});
    source.addColumn(2.0, {5.0, 6.0});
    // Sigma is laid out like the data, column after column, so three columns of two rows need six
    // numbers.
    source.sigma() = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    Trace destination;
    // The window reaches past the last column, so times 1 and 2 are taken and moved to 0 and 1.
    // Scale 2 turns the sigma 0.3 into 0.6 and 0.6 into 1.2.
    CompositeTraceCache::insertRange(destination, source, 1.0, 5.0, 0.0, 2.0, 0.0);
    EXPECT_EQ(destination.rowCount(), 2u);
    EXPECT_EQ(destination.time(), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(destination.data(), (std::vector<double>{6.0, 8.0, 10.0, 12.0}));
    ASSERT_EQ(destination.sigma().size(), 4u);
    EXPECT_DOUBLE_EQ(destination.sigma()[0], 0.6);
    EXPECT_DOUBLE_EQ(destination.sigma()[3], 1.2);

    // Rows that cannot be combined leave the destination alone.
    Trace oneRow(1);
    // This destination has no columns either, but its row count is already set to 1. It does not
    // adopt the two rows of the source, and nothing is copied.
    CompositeTraceCache::insertRange(oneRow, source, 0.0, 5.0, 0.0, 1.0, 0.0);
    EXPECT_EQ(oneRow.columnCount(), 0u);
}

TEST(CompositeInsertRange, SigmaAfterColumnsWithout) {
    Trace destination(1);
    destination.addColumn(0.0, {1.0});
    const Trace withSigma = rampTrace(0, 1, [](double t) { return t; }, [](double) { return 0.25; });
    CompositeTraceCache::insertRange(destination, withSigma, 0.0, 2.0, 5.0, 1.0, 0.0);
    // The column that had no sigma is filled with 0, which keeps one sigma for each value. Here
    // the helper pads, whereas a lookup leaves sigma out when a contributing trace lacks it.
    EXPECT_EQ(destination.sigma(), (std::vector<double>{0.0, 0.25, 0.25}));
}

TEST(CompositeInputHash, FollowsReferencesAndLayoutOnly) {
    Experiment e = stepsExperiment(4, {10, 20}, 2);
    e.mixsteps[0].dataRefs[0] = MixstepDataRef{3, 0.0, 1.0, 0.0};
    const std::uint64_t h = CompositeTraceCache::computeInputHash(e, 0);
    EXPECT_EQ(CompositeTraceCache::computeInputHash(e, 0), h);
    EXPECT_NE(CompositeTraceCache::computeInputHash(e, 1), h);

    // Each edit works on a fresh copy of the experiment, so the cases do not build on each other.
    // True means that the edit would cause a rebuild.
    const auto changed = [&](auto edit) {
        Experiment copy = e;
        edit(copy);
        return CompositeTraceCache::computeInputHash(copy, 0) != h;
    };
    // Zero and minus zero compare equal but have different bits, so hashing the raw bits would
    // cause a needless rebuild.
    EXPECT_FALSE(changed([](Experiment& x) { x.mixsteps[0].dataRefs[0].timeShift = -0.0; }));
    // The reference belongs to observable 1, and the hash is asked for observable 0.
    EXPECT_FALSE(changed([](Experiment& x) { x.mixsteps[0].dataRefs[1].traceId = 9; }));
    EXPECT_FALSE(changed([](Experiment& x) { x.mixsteps[0].dilution = 5; }));
    EXPECT_FALSE(changed([](Experiment& x) { x.observables.push_back("B"); }));
    EXPECT_TRUE(changed([](Experiment& x) { x.id = 5; }));
    EXPECT_TRUE(changed([](Experiment& x) { x.mixsteps[0].dataRefs[0].traceId = -1; }));
    // The hash follows the exact number without a tolerance: even a shift this small counts as a
    // change.
    EXPECT_TRUE(changed([](Experiment& x) { x.mixsteps[0].dataRefs[0].timeShift = 1e-300; }));
    EXPECT_TRUE(changed([](Experiment& x) { x.mixsteps[0].dataRefs[0].scale = 2; }));
    EXPECT_TRUE(changed([](Experiment& x) { x.mixsteps[0].dataRefs[0].offset = 2; }));
    EXPECT_TRUE(changed([](Experiment& x) { x.mixsteps[1].duration = 21; }));
    EXPECT_TRUE(changed([](Experiment& x) { x.mixsteps[1].index = 9; }));
    EXPECT_TRUE(changed([](Experiment& x) { x.mixsteps.pop_back(); }));
    EXPECT_TRUE(changed([](Experiment& x) { x.metadata.isEquilibrium = true; }));
}

TEST(CompositeKeyHash, ObservableShiftedXorExperimentId) {
    const CompositeTraceCache::CacheKeyHash hash;
    EXPECT_EQ(hash({3, 2}), std::size_t{(2u << 16) ^ 3u});
    // An id wider than 16 bits overlaps the observable. Here bit 16 cancels and leaves 0x2345,
    // which is also the hash of id 0x2345 with observable 0. Different keys may share a hash, and
    // comparing the keys has to separate them.
    EXPECT_EQ(hash({0x12345, 1}), std::size_t{0x10000u ^ 0x12345u});
    // Widened with the sign: -1 sets every bit.
    EXPECT_EQ(static_cast<std::uint64_t>(hash({-1, 0})), ~std::uint64_t{0});
    // The observable is widened before it is shifted, so the upper 48 bits are set and the low 16
    // are zero. Both expectations need a 64-bit std::size_t.
    EXPECT_EQ(static_cast<std::uint64_t>(hash({0, -1})), ~std::uint64_t{0} << 16);
}

}  // namespace
