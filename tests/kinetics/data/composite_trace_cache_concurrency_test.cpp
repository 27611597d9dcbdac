// Eight threads on one cache: shared lookups, racing builds, and entries replaced
// while other threads still read the composites they were given.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "kinetics/fixtures/composite_fixture.h"
#include "kinetics/data/composite_trace_cache.h"
#include "kinetics/data/measured_trace.h"
#include "kinetics/data/trace_repository.h"

namespace {

using kinetics::CompositeTraceCache;
using kinetics::Experiment;
using kinetics::Trace;
using kinetics::TraceRepository;
using kinetics::testing::rampTrace;
using kinetics::testing::stepsExperiment;

constexpr int kThreads = 8;
constexpr int kObservables = 4;
constexpr int kColumns = 21;  // times 0..20, one step of 30

// Runs body(thread index) on kThreads threads released together.
template <typename Body>
void runTogether(Body body) {
    // The latch counts as many arrivals as there are threads. Each thread counts it down and then
    // blocks until the last one has arrived, so the bodies overlap instead of running one by one
    // while the threads are still being created.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing i. The latch and the
        // body are captured by reference, which holds because the joins below finish before either
        // goes out of scope.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i);
        });
    }
    for (std::thread& t : threads) t.join();
}

// Observable o refers to a trace of value 100 o + t, scaled by `scale`.
Experiment experimentOver(TraceRepository& repo, double scale) {
    // The step lasts 30 and the traces end at time 20, so a whole trace falls inside the window
    // and a composite has all 21 columns. The experiment id is 1 on each call.
    Experiment e = stepsExperiment(1, {30}, kObservables);
    for (int o = 0; o < kObservables; ++o) {
        const auto oo = static_cast<std::size_t>(o);
        // The traces are added on the first call for a repository and reused by later calls, so
        // versions with different scales refer to the same trace ids. The tests make these calls
        // before their threads start.
        if (!repo.contains(o + 1))
            repo.addWithId(o + 1, rampTrace(0, kColumns - 1, [o](double t) { return 100.0 * o + t; }));
        e.mixsteps[0].dataRefs[oo].traceId = o + 1;
        e.mixsteps[0].dataRefs[oo].scale = scale;
    }
    return e;
}

// Exact comparison is sound here because whole numbers of this size times a whole scale have no
// rounding in a double. Observable 2 at column 5 with scale 3 must read (200 + 5) * 3 = 615.
bool holds(const Trace& composite, int observable, double scale) {
    if (composite.columnCount() != kColumns || composite.rowCount() != 1) return false;
    for (std::size_t c = 0; c < kColumns; ++c) {
        const double t = static_cast<double>(c);
        if (composite.time()[c] != t || composite.data()[c] != (100.0 * observable + t) * scale) return false;
    }
    return true;
}

TEST(CompositeTraceCacheConcurrency, EveryReaderGetsTheOneStoredComposite) {
    TraceRepository repo;
    const Experiment e = experimentOver(repo, 1.0);
    CompositeTraceCache cache;
    // A thread writes to its own row only, so the array needs no lock. The main thread reads it
    // after the joins.
    std::array<std::array<const Trace*, kObservables>, kThreads> seen{};
    std::atomic<int> failures{0};

    runTogether([&](int thread) {
        for (int round = 0; round < 300; ++round) {
            for (int o = 0; o < kObservables; ++o) {
                // Starting points are spread by thread: thread 1 begins at observable 1 and thread
                // 3 at observable 3, while threads 0 and 4 both begin at 0. The first lookups thus
                // race for equal keys as well as for different ones.
                const int observable = (o + thread) % kObservables;
                const auto composite = cache.get(e, repo, observable);
                const Trace*& first = seen[static_cast<std::size_t>(thread)][static_cast<std::size_t>(observable)];
                // A bare pointer is enough to identify the composite: nothing here replaces or
                // clears an entry, so the cache keeps the object alive and its address cannot be
                // reused.
                if (!first) first = composite.get();
                if (!composite || composite.get() != first || !holds(*composite, observable, 1.0)) ++failures;
            }
        }
    });

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(cache.size(), static_cast<std::size_t>(kObservables));
    for (int o = 0; o < kObservables; ++o) {
        const Trace* stored = cache.get(e, repo, o).get();
        // The loop inside the threads shows that one thread saw one object. This comparison adds
        // that the threads agree with each other, so a race between builders left no second
        // composite in use.
        for (const auto& perThread : seen) EXPECT_EQ(perThread[static_cast<std::size_t>(o)], stored);
    }
}

TEST(CompositeTraceCacheConcurrency, ReplacedCompositesStayWholeForTheirHolders) {
    TraceRepository repo;
    // Four versions of one experiment (same id, other scales): each get of another
    // version replaces the entry that other threads are reading.
    std::vector<Experiment> versions;
    for (double scale : {1.0, 2.0, 3.0, 4.0}) versions.push_back(experimentOver(repo, scale));
    CompositeTraceCache cache;
    std::atomic<int> failures{0};

    runTogether([&](int thread) {
        // A composite together with what it must contain, so that it can be checked again after
        // the cache has moved on to another version.
        struct Held {
            std::shared_ptr<const Trace> composite;
            int observable = 0;
            double scale = 0;
        };
        std::array<Held, 3> held;
        for (int round = 0; round < 1500; ++round) {
            // In one round the threads ask for the same observable but four different versions: in
            // round 0 thread 0 takes version 0 and thread 1 version 1. The versions share one id,
            // so they compete for one entry.
            const std::size_t version = static_cast<std::size_t>(thread + round) % versions.size();
            const int observable = round % kObservables;
            const double scale = static_cast<double>(version + 1);
            auto composite = cache.get(versions[version], repo, observable);
            if (!composite || !holds(*composite, observable, scale)) ++failures;
            // The slots form a ring of three, so storing round 3 releases the composite of round
            // 0. The pointer is moved out here, which is why its contents are checked on the line
            // before.
            held[static_cast<std::size_t>(round) % held.size()] = {std::move(composite), observable, scale};
            for (const Held& h : held) {
                // Slots not yet filled in the first two rounds hold null and are passed over.
                if (h.composite && !holds(*h.composite, h.observable, h.scale)) ++failures;
            }
            // Thread 0 clears in rounds 50, 150 and so on up to 1450, while other threads may be
            // building, reading or holding composites.
            if (thread == 0 && round % 100 == 50) cache.clear();
            // Four scales must not add up to sixteen entries: a new version takes the place of the
            // old one under the same id and observable.
            if (thread == 1 && cache.size() > static_cast<std::size_t>(kObservables)) ++failures;
            // The answer depends on when the last clear ran, so it is dropped. The call is there
            // to run alongside the writers.
            if (thread == 2) (void)cache.has(1, observable);
        }
    });

    EXPECT_EQ(failures.load(), 0);
}

TEST(CompositeTraceCacheConcurrency, ModelReadersShareTheModelCache) {
    TraceRepository repo;
    kinetics::System model;
    model.experiments.push_back(experimentOver(repo, 2.0));
    Experiment second = experimentOver(repo, 3.0);
    // Without its own id the second experiment would share the keys of the first, and the two
    // would keep replacing each other's entries.
    second.id = 2;
    model.experiments.push_back(second);
    model.repository = &repo;
    // Readers go through a const model, yet their lookups fill its cache, as the size at the end
    // shows.
    const kinetics::System& reader = model;
    std::atomic<int> failures{0};

    runTogether([&](int thread) {
        for (int round = 0; round < 400; ++round) {
            const int experiment = (thread + round) % 2;
            const int observable = round % kObservables;
            const auto composite = kinetics::getMeasuredTrace(reader, experiment, observable);
            if (!composite || !holds(*composite, observable, experiment == 0 ? 2.0 : 3.0)) ++failures;
        }
    });

    EXPECT_EQ(failures.load(), 0);
    // Two experiment ids with four observables each leave eight entries.
    EXPECT_EQ(model.compositeTraceCache.size(), static_cast<std::size_t>(2 * kObservables));
}

}  // namespace
