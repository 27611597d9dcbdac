/*
 * Drives a self-model solve from request to stored results, first through a session and then
 * through the repository function and the result registry by themselves. A request solves inline
 * and parks its result in the registry, which announces a token, and the completion command
 * redeems that token and writes to the repository. The token is the sole link between the two
 * steps, so the tests check that it works once and that nothing is stored before it is redeemed.
 * Helpers build synthetic rank-three data, small hand-made results and count snapshots for
 * before-and-after comparison.
 */
#include "plug_pellan/_mox/session/jobs/self_model_jobs.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/spectra/self_model_async.h"
#include "spectra/decomposition/svd_decomposition.h"
#include "support/session_host.h"

namespace {

using namespace mox::session;
namespace repo = kinetics::repo;

constexpr int kW = 30;
constexpr int kT = 25;
constexpr int kSourceId = 77;

// Three bands and A -> B -> C profiles (k1 = 1, k2 = 0.3), decomposed as the
// data panel does; returns the decomposition id.
int addThreeComponentDecomposition(kinetics::TraceRepository& repository)
{
    std::vector<double> axis, times;
    std::vector<std::vector<double>> bands(3, std::vector<double>(kW));
    for (int w = 0; w < kW; ++w) {
        const double x = 400.0 + 10.0 * w;
        axis.push_back(x);
        bands[0][std::size_t(w)] = std::exp(-0.5 * std::pow((x - 450.0) / 25.0, 2));
        bands[1][std::size_t(w)] = 0.8 * std::exp(-0.5 * std::pow((x - 560.0) / 30.0, 2));
        bands[2][std::size_t(w)] = 0.6 * std::exp(-0.5 * std::pow((x - 660.0) / 25.0, 2));
    }
    // One spectrum after another, with the spectral index running fastest: point w at time t sits
    // at w + t * kW, so w = 4, t = 2 is element 64. decomposeSvd gets kW rows and kT columns to
    // match.
    std::vector<double> a(std::size_t(kW) * kT);
    for (int t = 0; t < kT; ++t) {
        const double time = 0.4 * t;
        times.push_back(time);
        const double pa = std::exp(-time);
        // The closed form for the intermediate with k1 = 1 and k2 = 0.3, where 0.7 is k1 - k2. At
        // time 0 it gives pa = 1, pb = 0 and pc = 0, and pc is taken as the remainder so that the
        // three always sum to 1.
        const double pb = (std::exp(-0.3 * time) - std::exp(-time)) / 0.7;
        const double pc = 1.0 - pa - pb;
        for (int w = 0; w < kW; ++w)
            a[std::size_t(w + t * kW)] = bands[0][std::size_t(w)] * pa + bands[1][std::size_t(w)] * pb +
                                         bands[2][std::size_t(w)] * pc;
    }
    const spectra::SvdDecompConfig config{10, 1e-8};
    const spectra::SvdDecompResult r = spectra::decomposeSvd(a, kW, kT, config);
    // The data are a sum of three band-times-profile products, so three components must survive
    // the cut-off. This is EXPECT and not ASSERT because a fatal assertion cannot be used in a
    // function that returns a value.
    EXPECT_EQ(r.componentCount, 3);
    return repository.addDecomposition(spectra::SvdDecomposition::fromSolverResult(r, kSourceId, axis, times, config));
}

// A small result in the solver's shapes: spectra W x k, concentrations T x k.
spectra::SelfModelResult smallResult(int k, int w = 3, int t = 4)
{
    // Both matrices keep their row axis in times and their row count in timeCount, even for the
    // spectra, whose rows are spectral points. The columns, counted by wavelengthCount, are the
    // components. With k = 0 the axes are still filled but the values are empty, which gives a
    // result without components.
    spectra::SelfModelResult r;
    r.spectra.timeCount = w;
    r.spectra.wavelengthCount = k;
    for (int i = 0; i < w; ++i) r.spectra.times.push_back(500.0 + i);
    for (int i = 0; i < w * k; ++i) r.spectra.values.push_back(0.1 * i);
    r.concentrations.timeCount = t;
    r.concentrations.wavelengthCount = k;
    for (int i = 0; i < t; ++i) r.concentrations.times.push_back(0.5 * i);
    for (int i = 0; i < t * k; ++i) r.concentrations.values.push_back(1.0 + i);
    r.transform.assign(std::size_t(k * k), 0.0);
    r.objective = 1.5;
    r.iterations = 12;
    r.converged = true;
    return r;
}

// A snapshot of the table sizes. The defaulted comparison lets a test state in one line that none
// of the five tables grew or shrank.
struct Counts {
    std::size_t traces, collections, matrices, spectralCollections, selfModels;
    bool operator==(const Counts&) const = default;
};

Counts countsOf(const kinetics::TraceRepository& r)
{
    return {r.traces.size(), r.collections.size(), r.spectralMatrices.size(), r.spectralCollections.size(),
            r.selfModelDecompositions.size()};
}

// A session whose self-model notifications are recorded, as the shell's
// handler would queue them.
struct SelfModelHost : testsupport::SessionHost {
    struct Note {
        std::uint64_t token;
        std::int32_t sourceId, decompId;
    };
    SelfModelHost()
    {
        // The handler captures this, so the host has to stay where it was constructed. It only
        // records the note and leaves the completion to the test, which can therefore look at the
        // repository between the two steps.
        session->setSelfModelNotify(
            [this](std::uint64_t token, std::int32_t s, std::int32_t d) { notes.push_back({token, s, d}); });
    }
    std::vector<Note> notes;
};

TEST(SelfModelJobs, ThreeComponentSelfModelThroughTheSession)
{
    // The checks on notes right after the request hold only when the solve runs on the calling
    // thread. With pool threads they would race with the solver, so the test stops here.
    ASSERT_EQ(mox::ThreadPool::instance().threadCount(), 0);
    SelfModelHost host;
    const int decompId = addThreeComponentDecomposition(host.document.repository);
    std::optional<spectra::SelfModelInput> input =
        spectra::buildSelfModelInput(decompId, 3, host.document.repository);
    ASSERT_TRUE(input);

    // Taken after the decomposition was added, so the later differences come from the self-model
    // alone.
    const std::uint64_t revision = mox::session::stateOf(*host.session).repositoryRevision;
    const Counts before = countsOf(host.document.repository);
    RequestSelfModel request;
    request.input = std::move(*input);
    request.config.maxIterations = 60;
    request.sourceId = kSourceId;
    request.decompId = decompId;
    // The request returns nothing of use, not even a token; the caller learns the token from the
    // notification.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(host.session->apply(request)));

    // No pool threads: the solve ran inline and its completion is already announced.
    ASSERT_EQ(host.notes.size(), 1u);
    EXPECT_EQ(host.notes[0].token, 1u);
    EXPECT_EQ(host.notes[0].sourceId, kSourceId);
    EXPECT_EQ(host.notes[0].decompId, decompId);
    EXPECT_EQ(countsOf(host.document.repository), before);  // nothing stored before the completion

    // The completion names the token and carries no result of its own; the session fetches the
    // parked one.
    CompleteSelfModel complete;
    complete.token = host.notes[0].token;
    const auto done = std::get<CompleteSelfModelResult>(host.session->apply(complete));
    ASSERT_TRUE(done.stored);
    EXPECT_TRUE(done.removedCollectionIds.empty());
    // Storing a record, three collections and their members counts as one change, so the revision
    // moves by one and not once per item.
    EXPECT_EQ(mox::session::stateOf(*host.session).repositoryRevision, revision + 1);

    const kinetics::TraceRepository& r = host.document.repository;
    const Counts after = countsOf(r);
    EXPECT_EQ(after.selfModels, before.selfModels + 1);
    // The two tables are summed because the three new collections are split between them: the head
    // and the amplitudes are trace collections, while the components are a spectral collection.
    EXPECT_EQ(after.collections + after.spectralCollections, before.collections + before.spectralCollections + 3);
    EXPECT_EQ(after.matrices, before.matrices + 3);
    EXPECT_EQ(after.traces, before.traces + 3);

    // The lookup key is the id of the SVD decomposition that was solved, not that of the measured
    // data, which the record holds separately as sourceId.
    const spectra::SelfModelDecomposition* record = r.findSelfModelBySource(decompId);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->sourceId, kSourceId);
    EXPECT_EQ(record->config, spectra::SelfModelConfig{});  // stored with the defaults, not the request's
    EXPECT_EQ(record->spectra.wavelengthCount, 3);
    EXPECT_EQ(record->spectra.timeCount, kW);
    EXPECT_EQ(record->concentrations.timeCount, kT);

    // The ids come back in the order head, components, amplitudes. The middle one has to be looked
    // up among the spectral collections and the other two among the trace collections.
    const std::vector<int> results = repo::spectraFitResultCollectionIds(r, 1, true);
    ASSERT_EQ(results.size(), 3u);
    const kinetics::TraceCollectionInfo* head = r.getCollection(results[0]);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->intMetadata.at("spectraFitResults"), 1);
    EXPECT_EQ(head->intMetadata.at("selfModelDecompositionId"), record->id);
    EXPECT_EQ(head->intMetadata.at("spectraOriginalId"), kSourceId);
    // rfind with position 0 can match only at the start, so this tests the prefix. The text after
    // it depends on the clock at the time of the run.
    EXPECT_EQ(head->stringMetadata.at("source").rfind("SVDModel Results ", 0), 0u);

    const spectra::SpectralCollection* components = r.getSpectralCollection(results[1]);
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(components->intMetadata.at("spectraFitId"), results[0]);
    EXPECT_EQ(components->stringMetadata.at("source"), "SVDModel: Components");
    ASSERT_EQ(components->matrixIds.size(), 3u);
    const kinetics::TraceCollectionInfo* amplitudes = r.getCollection(results[2]);
    ASSERT_NE(amplitudes, nullptr);
    EXPECT_EQ(amplitudes->intMetadata.at("componentConcs"), 1);
    EXPECT_EQ(amplitudes->stringMetadata.at("source"), "SVDModel: Amplitudes");
    EXPECT_TRUE(amplitudes->doubleMetadata.empty());
    ASSERT_EQ(amplitudes->traceIds.size(), 3u);

    // Stored spectra times stored amplitudes rebuild the fitted data (rank 3),
    // an identity the layout of both must respect.
    const spectra::SvdDecomposition* svd = r.getDecomposition(decompId);
    ASSERT_NE(svd, nullptr);
    for (int p = 0; p < 3; ++p) {
        // Each component spectrum is a matrix of its own with kW rows and a single column. The
        // spectral axis therefore lies in times, and wavelengths holds one 0.0 for the lone
        // column.
        const spectra::SpectralMatrix* e = r.getSpectralMatrix(components->matrixIds[std::size_t(p)]);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->stringMetadata.at("name"), "E" + std::to_string(p + 1));
        EXPECT_EQ(e->timeCount, kW);
        EXPECT_EQ(e->wavelengthCount, 1);
        EXPECT_EQ(e->wavelengths, std::vector<double>{0.0});
        EXPECT_EQ(e->times, record->spectra.times);
        const kinetics::Trace* c = r.get(amplitudes->traceIds[std::size_t(p)]);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->properties().stringProperties.at("name"), "C" + std::to_string(p + 1));
        // An amplitude is laid out the other way round, as one row with a column for each time
        // point. Column 5 belongs to time 0.4 * 5 = 2.0.
        EXPECT_EQ(c->rowCount(), 1u);
        ASSERT_EQ(c->columnCount(), std::size_t(kT));
        EXPECT_DOUBLE_EQ(c->time()[5], 0.4 * 5);
    }
    // The largest deviation is judged against the largest data value, so the tolerance at the end
    // is relative and does not depend on how strong the bands are.
    double worst = 0.0, scale = 0.0;
    for (int t = 0; t < kT; ++t)
        for (int w = 0; w < kW; ++w) {
            double rebuilt = 0.0;
            for (int p = 0; p < 3; ++p)
                rebuilt += r.getSpectralMatrix(components->matrixIds[std::size_t(p)])->values[std::size_t(w)] *
                           r.get(amplitudes->traceIds[std::size_t(p)])->data()[std::size_t(t)];
            double data = 0.0;  // U S Vt of the decomposition at (w, t)
            // u is stored column by column, while vt has the component running fastest. For t = 2
            // and p = 1 the vt index is 2 * 3 + 1 = 7.
            for (int p = 0; p < 3; ++p)
                data += svd->u[std::size_t(w + p * svd->rows)] * svd->singularValues[std::size_t(p)] *
                        svd->vt[std::size_t(t * svd->componentCount + p)];
            worst = std::max(worst, std::abs(rebuilt - data));
            scale = std::max(scale, std::abs(data));
        }
    EXPECT_LT(worst, 1e-6 * scale);

    // The token is spent: a repeat, and a token never given, change nothing.
    const Counts stored = countsOf(r);
    // Taking a result removes it from the registry, so the used token behaves just like the
    // invented 99.
    for (std::uint64_t token : {complete.token, std::uint64_t{99}}) {
        CompleteSelfModel again;
        again.token = token;
        const auto res = std::get<CompleteSelfModelResult>(host.session->apply(again));
        EXPECT_FALSE(res.stored);
        EXPECT_TRUE(res.removedCollectionIds.empty());
    }
    EXPECT_EQ(countsOf(r), stored);
    EXPECT_EQ(mox::session::stateOf(*host.session).repositoryRevision, revision + 1);
}

TEST(SelfModelJobs, InvalidRequestSchedulesNothing)
{
    SelfModelHost host;
    RequestSelfModel request;  // all counts 0
    host.session->apply(request);
    // From here the counts agree with the basis and both axes, and data alone is wrong: two
    // spectral points at one time need 2 values. A rejection can thus come only from the data
    // length.
    request.input.componentCount = 1;
    request.input.spectralPointCount = 2;
    request.input.timeCount = 1;
    request.input.basis = {1.0, 2.0};
    request.input.data = {1.0};  // should be 2 values
    request.input.spectralAxis = {1.0, 2.0};
    request.input.timeAxis = {0.0};
    host.session->apply(request);
    EXPECT_TRUE(host.notes.empty());
    // An empty registry shows that no result was parked unannounced, which the empty notes alone
    // would not tell.
    EXPECT_EQ(mox::session::stateOf(*host.session).selfModelInbox->registry->pendingCount(), 0u);
}

TEST(SelfModelJobs, FailedOrMisshapenResultStoresNothing)
{
    SelfModelHost host;
    kinetics::TraceRepository& r = host.document.repository;
    // With token 0 the command carries its result directly and skips the registry. This first good
    // one gives the bad results below something they could wrongly remove.
    ASSERT_TRUE(std::get<CompleteSelfModelResult>(
                    host.session->apply(CompleteSelfModel{smallResult(2), 5, 6, 0}))
                    .stored);
    const Counts before = countsOf(r);
    const std::uint64_t revision = mox::session::stateOf(*host.session).repositoryRevision;

    // Each variant starts from a well-formed result and breaks one thing. This one keeps correct
    // shapes and sets only the error text.
    spectra::SelfModelResult failed = smallResult(2);
    failed.error = "Invalid input: dimensions mismatch";
    spectra::SelfModelResult shortAxis = smallResult(2);
    // Leaves two axis entries for three spectral rows.
    shortAxis.spectra.times.pop_back();
    spectra::SelfModelResult fewAmplitudeColumns = smallResult(2);
    fewAmplitudeColumns.concentrations.wavelengthCount = 1;
    // Four rows of one column need 4 values, so the concentrations agree with themselves and clash
    // only with the two columns of the spectra.
    fewAmplitudeColumns.concentrations.values.resize(4);
    spectra::SelfModelResult noComponents = smallResult(0);
    for (const spectra::SelfModelResult& bad : {failed, shortAxis, fewAmplitudeColumns, noComponents}) {
        const auto res = std::get<CompleteSelfModelResult>(host.session->apply(CompleteSelfModel{bad, 5, 6, 0}));
        EXPECT_FALSE(res.stored);
        EXPECT_TRUE(res.removedCollectionIds.empty());
    }
    // Unchanged counts mean that a result is checked before the earlier collections are removed;
    // the other order would lose the good result stored above.
    EXPECT_EQ(countsOf(r), before);
    EXPECT_EQ(mox::session::stateOf(*host.session).repositoryRevision, revision);
}

TEST(SelfModelJobs, CompletionReplacesEarlierResultsAndKeepsOtherDecompositions)
{
    kinetics::TraceRepository r;
    // An ordinary collection without the result metadata, there to show that the clean-up picks
    // its targets and does not empty the table.
    const int plain = repo::createEmptyCollection(r, "measured");
    const spectra::SelfModelConfig config{};
    // The two ids are the measured source and then the SVD decomposition, followed by the
    // configuration and the creation time in seconds. Passing the time in makes createdUtc
    // predictable.
    const auto first = spectra::handleSelfModelComplete(r, smallResult(2), 1, 10, config, 1000);
    ASSERT_TRUE(first.stored);
    const std::vector<int> firstIds = repo::spectraFitResultCollectionIds(r, 1, true);
    ASSERT_EQ(firstIds.size(), 3u);

    // Another SVD decomposition: earlier result collections go, in creation
    // order, with their members; the earlier decomposition record stays.
    const auto second = spectra::handleSelfModelComplete(r, smallResult(3), 2, 20, config, 2000);
    ASSERT_TRUE(second.stored);
    EXPECT_EQ(second.removedCollectionIds, firstIds);
    for (int id : firstIds) EXPECT_FALSE(r.containsCollection(id) || r.containsSpectralCollection(id));
    // Records are kept per SVD decomposition, here 10 and 20, whereas the repository holds a
    // single set of result collections, that of the latest completion.
    EXPECT_EQ(r.selfModelDecompositions.size(), 2u);
    EXPECT_EQ(r.traces.size(), 3u);            // only C1..C3 of the second
    EXPECT_EQ(r.spectralMatrices.size(), 3u);  // only E1..E3 of the second
    EXPECT_TRUE(r.containsCollection(plain));

    // The same SVD decomposition again: its record is replaced.
    const int oldRecord = r.findSelfModelBySource(20)->id;
    ASSERT_TRUE(spectra::handleSelfModelComplete(r, smallResult(1), 2, 20, config, 3000).stored);
    EXPECT_EQ(r.selfModelDecompositions.size(), 2u);
    EXPECT_FALSE(r.containsSelfModelDecomposition(oldRecord));
    EXPECT_NE(r.findSelfModelBySource(10), nullptr);
    EXPECT_EQ(r.findSelfModelBySource(20)->createdUtc, 3000);
}

// The zone is pinned to UTC before any text is compared, so the outcome does not depend on the
// machine. By hand, 1700000000 is 19675 days of 86400 s plus 80000 s, and 80000 s is 22 h 13 min
// 20 s.
TEST(SelfModelJobs, ColumnsAndTimeTextInUtc)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 1700000000 s after the epoch is 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(spectra::selfModelTimeText(1700000000), "2023.11.14 22:13:20");
    EXPECT_EQ(spectra::selfModelTimeText(0), "1970.01.01 00:00:00");

    kinetics::TraceRepository r;
    spectra::SelfModelResult result = smallResult(2, 3, 4);
    // Spectra row w = (E1(w), E2(w)); amplitudes row t = (C1(t), C2(t)).
    result.spectra.values = {1, 10, 2, 20, 3, 30};
    // Components alternate within a row, so the second amplitude is every second value starting at
    // 50. A mix-up of rows and columns would yield 7, 70, 8, 80 or the like.
    result.concentrations.values = {5, 50, 6, 60, 7, 70, 8, 80};
    ASSERT_TRUE(spectra::handleSelfModelComplete(r, result, 4, 9, {}, 1700000000).stored);
    const std::vector<int> ids = repo::spectraFitResultCollectionIds(r, 1, true);
    ASSERT_EQ(ids.size(), 3u);
    const kinetics::TraceCollectionInfo* head = r.getCollection(ids[0]);
    EXPECT_EQ(head->stringMetadata.at("source"), "SVDModel Results 2023.11.14 22:13:20");
    // The same formatted time goes into the head's source and op and into the components' optime,
    // while spectraFitUTC keeps the raw seconds.
    EXPECT_EQ(head->stringMetadata.at("op"), "2023.11.14 22:13:20");
    EXPECT_EQ(head->intMetadata.at("spectraFitUTC"), 1700000000);
    EXPECT_EQ(r.getSpectralCollection(ids[1])->stringMetadata.at("optime"), "2023.11.14 22:13:20");

    const auto* e2 = r.getSpectralMatrix(r.getSpectralCollection(ids[1])->matrixIds[1]);
    EXPECT_EQ(e2->values, (std::vector<double>{10, 20, 30}));
    // The axes come unchanged from smallResult: 500 + i for the spectra and 0.5 * i for the
    // amplitudes.
    EXPECT_EQ(e2->times, (std::vector<double>{500, 501, 502}));
    const kinetics::Trace* c2 = r.get(r.getCollection(ids[2])->traceIds[1]);
    EXPECT_EQ(c2->data(), (std::vector<double>{50, 60, 70, 80}));
    EXPECT_EQ(c2->time(), (std::vector<double>{0, 0.5, 1.0, 1.5}));
}

TEST(SelfModelRegistry, TokensAreTakenOnceAndCloseStopsNotifies)
{
    spectra::SelfModelResultRegistry registry;
    // A refused delivery also uses up no token, as the first accepted one below still gets 1.
    EXPECT_EQ(registry.deliver({}), 0u);  // no handler: nobody could take it
    int notified = 0;
    registry.setNotify([&](std::uint64_t, std::int32_t, std::int32_t) { ++notified; });
    const std::uint64_t a = registry.deliver({smallResult(1), 1, 2});
    const std::uint64_t b = registry.deliver({smallResult(2), 3, 4});
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(notified, 2);
    // Taken out of order on purpose: the token selects the result, not its place in the queue. The
    // two-component result and decomposition 4 show that it is the second delivery.
    const auto taken = registry.take(b);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->decompId, 4);
    EXPECT_EQ(taken->result.spectra.wavelengthCount, 2);
    EXPECT_FALSE(registry.take(b));
    // Zero is what a refused delivery returns, so it can never name a parked result.
    EXPECT_FALSE(registry.take(0));
    // Closing discards the untaken result for a and turns later deliveries away as if no handler
    // were set, so the count of notifications stays at 2.
    registry.close();
    EXPECT_EQ(registry.pendingCount(), 0u);
    EXPECT_FALSE(registry.take(a));
    EXPECT_EQ(registry.deliver({smallResult(1), 1, 2}), 0u);
    EXPECT_EQ(notified, 2);
}

}  // namespace
