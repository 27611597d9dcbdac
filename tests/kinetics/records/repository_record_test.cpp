/*
 * Tests saving and loading a whole trace repository as one record. fixtureBytes() spells the
 * record out by hand and fixtureRepository() builds the same content as objects, so writer and
 * reader are each checked against an independent source; the two must be changed together. Loads
 * mostly go into sentinelRepository(), whose content must vanish on success and survive on
 * failure. populatedRepository() adds a larger case whose insertion order varies, to show that the
 * bytes depend on content alone. The last test damages the fixtures at random and checks the same
 * promises.
 */
#include "kinetics/records/repository_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/fixtures/byte_fixture.h"

namespace {

using kinetics::Trace;
using kinetics::TraceCollectionInfo;
using kinetics::TraceRepository;
using testing_bytes::Bytes;
using Record = std::vector<char>;

// Loading accepts these two record versions. The older layout ends after the spectral collections;
// the current one adds the creation order.
constexpr int kCurrent = 20261111;
constexpr int kOlder = 20260121;

// Writes a count and then the values, 4 + 4 * n bytes, the form in which the id lists below are
// stored.
Bytes& ints(Bytes& b, std::initializer_list<int> values)
{
    b.i32(static_cast<std::int32_t>(values.size()));
    for (int v : values) b.i32(v);
    return b;
}

// Twelve zero bytes stand for three empty maps, in the order double, string, integer.
Bytes& noMetadata(Bytes& b) { return b.i32(0).i32(0).i32(0); }

// One entry of every kind, written out by hand. Collection order 3, 5 and spectral collection
// order 5, 8; spectral collection 5 shadows plain collection 5.
Record fixtureBytes(int version, bool big = false, int nextId = 9)
{
    Bytes b(big);
    // The next id is a parameter so that a test can store a counter that is too low, too high or
    // negative.
    b.i32(version).i32(nextId);

    b.i32(1).i32(2);  // one trace, id 2
    // The trace version stands at offset 16, after the record version, the next id, the trace
    // count and the trace id. The test of damaged records patches it there, so nothing may be
    // inserted before it without changing that offset.
    b.i32(20260112).i32(1).i32(1).i32(1).i32(1);  // trace version, rows, columns, sigma, coordinates
    b.doubles({0.5}).doubles({3.0}).doubles({0.25}).doubles({400.0}).f64(2.0);
    // Metadata is stored in ascending byte order, so "Z" comes before "k" although
    // fixtureRepository() lists them the other way round.
    b.i32(2).str("Z").f64(-1.0).str("k").f64(1.5);
    b.i32(1).str("unit").str("mM");
    b.i32(1).str("n").i64(-4);

    ints(b, {3, 5});
    b.i32(2);
    b.i32(3).str("plain");
    ints(b, {2}).i32(0);
    b.i32(2).str("B").f64(-1.0).str("x").f64(0.5).i32(0).i32(1).str("dimensions").i64(2);
    b.i32(5).str("shadowed");
    // No trace 77 exists. The loader has to keep the reference, since collections are compared
    // with their id lists intact.
    ints(b, {2, 77}).i32(1);
    noMetadata(b);

    b.i32(1);  // SVD decomposition 6 of source 4
    b.i32(6).i32(4).i32(2).i32(1).i32(1);
    b.doubles({0.6, 0.8}).doubles({5.0}).doubles({1.0}).doubles({0.0, 1.0}).doubles({500.0});
    // The selection is a bool vector: count 2, then 1 and 0 as four-byte integers. The 4 after it
    // is maxComponents and not part of the list.
    b.i32(2).i32(1).i32(0).i32(4).f64(0.001);

    b.i32(1);  // self-model 7 of decomposition 6
    b.i32(7).i32(6).i32(4);
    // The two matrices inside a self-model are stored whole, including their id of -1. Their
    // dimensions are numbers of their own and not derived from the axes: this one states one
    // wavelength but has an empty wavelength list.
    b.i32(-1).i32(2).i32(1).doubles({0.0, 1.0}).doubles({}).doubles({0.1, 0.9});
    noMetadata(b);
    b.i32(-1).i32(0).i32(1).doubles({}).doubles({500.0}).doubles({2.5});
    b.i32(0).i32(1).str("kind").str("component").i32(0);
    b.doubles({1.0}).f64(0.125).i32(17).i32(1);
    // Eight doubles and the iteration limit, in the member order of the config that
    // fixtureRepository() fills by position.
    b.f64(40.0).f64(2.0).f64(3.0).f64(4.0).f64(-0.01).f64(-0.2).f64(1e-6).f64(0.05).i32(300);
    b.i64(1700000000123LL);

    b.i32(1);  // spectral matrix 4
    b.i32(4).i32(2).i32(1).doubles({0.0, 1.0}).doubles({500.0}).doubles({0.3, 0.4});
    // 1 << 33 is 8589934592 and would be lost in 32 bits, so this entry shows that integer
    // metadata keeps 64.
    b.i32(1).str("temp").f64(298.15).i32(0).i32(1).str("legacy").i64(1LL << 33);

    ints(b, {5, 8});
    b.i32(2);
    b.i32(5).str("shadow");
    ints(b, {4}).i32(0);
    b.i32(0).i32(0).i32(1).str("legacy3dShadow").i64(1);
    b.i32(8).str("spectra");
    ints(b, {4}).i32(1);
    noMetadata(b);

    // Being last, the creation order can be left out without moving anything before it. Here it
    // fills the final 16 bytes: the count, then 5, 3 and 8.
    if (version == kCurrent) ints(b, {5, 3, 8});
    return b.get();
}

// The content of fixtureBytes(kCurrent), built member by member. The trace carries
// derivatives, which its record does not store.
TraceRepository fixtureRepository()
{
    // Entries go straight into the maps, without the add methods, so that ids, counter and the
    // three orders are exactly what is set here.
    TraceRepository r;
    r.nextId = 9;

    Trace t(1);
    // The 9.0 is the derivative; it has no counterpart in the bytes and is gone after loading.
    t.addColumn(0.5, {3.0}, {9.0});
    t.sigma() = {0.25};
    t.rowCoordinates() = {400.0};
    t.properties().scaleData = 2.0;
    t.properties().doubleProperties = {{"k", 1.5}, {"Z", -1.0}};
    t.properties().stringProperties = {{"unit", "mM"}};
    t.properties().intProperties = {{"n", -4}};
    r.traces.emplace(2, std::move(t));

    TraceCollectionInfo plain;
    plain.id = 3;
    plain.name = "plain";
    plain.traceIds = {2};
    plain.doubleMetadata = {{"x", 0.5}, {"B", -1.0}};
    plain.intMetadata = {{"dimensions", 2}};
    r.collections.emplace(3, plain);
    TraceCollectionInfo shadowed;
    shadowed.id = 5;
    shadowed.name = "shadowed";
    shadowed.traceIds = {2, 77};
    shadowed.archived = true;
    r.collections.emplace(5, shadowed);

    spectra::SvdDecomposition svd;
    svd.id = 6;
    svd.sourceId = 4;
    svd.rows = 2;
    svd.cols = 1;
    svd.componentCount = 1;
    svd.u = {0.6, 0.8};
    svd.singularValues = {5.0};
    svd.vt = {1.0};
    svd.times = {0.0, 1.0};
    svd.wavelengths = {500.0};
    svd.selected = {true, false};
    svd.maxComponents = 4;
    svd.cutoff = 0.001;
    r.decompositions.emplace(6, svd);

    spectra::SelfModelDecomposition sm;
    sm.id = 7;
    sm.decompositionId = 6;
    sm.sourceId = 4;
    sm.concentrations.timeCount = 2;
    sm.concentrations.wavelengthCount = 1;
    sm.concentrations.times = {0.0, 1.0};
    sm.concentrations.values = {0.1, 0.9};
    sm.spectra.wavelengthCount = 1;
    sm.spectra.wavelengths = {500.0};
    sm.spectra.values = {2.5};
    sm.spectra.stringMetadata = {{"kind", "component"}};
    sm.transform = {1.0};
    sm.objective = 0.125;
    sm.iterations = 17;
    sm.converged = true;
    sm.config = {40.0, 2.0, 3.0, 4.0, -0.01, -0.2, 1e-6, 0.05, 300};
    sm.createdUtc = 1700000000123LL;
    r.selfModelDecompositions.emplace(7, sm);

    spectra::SpectralMatrix m;
    m.id = 4;
    m.timeCount = 2;
    m.wavelengthCount = 1;
    m.times = {0.0, 1.0};
    m.wavelengths = {500.0};
    m.values = {0.3, 0.4};
    m.doubleMetadata = {{"temp", 298.15}};
    m.intMetadata = {{"legacy", 1LL << 33}};
    r.spectralMatrices.emplace(4, m);

    spectra::SpectralCollection shadow;
    shadow.id = 5;
    shadow.name = "shadow";
    shadow.matrixIds = {4};
    shadow.intMetadata = {{"legacy3dShadow", 1}};
    r.spectralCollections.emplace(5, shadow);
    spectra::SpectralCollection spectral;
    spectral.id = 8;
    spectral.name = "spectra";
    spectral.matrixIds = {4};
    spectral.archived = true;
    r.spectralCollections.emplace(8, spectral);

    r.collectionOrder = {3, 5};
    r.spectralCollectionOrder = {5, 8};
    // Id 5 names both a plain and a spectral collection but stands here once. Placing it before 3
    // differs from what the display orders alone would give, so a loader that rebuilt this order
    // instead of reading it would be noticed.
    r.creationOrder = {5, 3, 8};
    return r;
}

Record save(const TraceRepository& repo)
{
    Record bytes;
    xcore::MemSink sink(bytes);
    EXPECT_TRUE(repo.saveBinary(sink));
    return bytes;
}

// Every stored field; derivatives and interpolation coefficients are not part of a trace record.
void expectSameStoredTrace(const Trace& got, const Trace& want)
{
    EXPECT_EQ(got.rowCount(), want.rowCount());
    EXPECT_EQ(got.time(), want.time());
    EXPECT_EQ(got.data(), want.data());
    EXPECT_EQ(got.sigma(), want.sigma());
    EXPECT_EQ(got.rowCoordinates(), want.rowCoordinates());
    // Checked against false and not against want, because want may have derivatives that its
    // record never held.
    EXPECT_FALSE(got.hasDerivatives());
    EXPECT_EQ(got.properties().scaleData, want.properties().scaleData);
    EXPECT_EQ(got.properties().doubleProperties, want.properties().doubleProperties);
    EXPECT_EQ(got.properties().stringProperties, want.properties().stringProperties);
    EXPECT_EQ(got.properties().intProperties, want.properties().intProperties);
}

// A failed assertion in here ends only this helper, not the calling test. Equal sizes, together
// with each wanted id being found, mean that no surplus trace slipped in.
void expectSameContent(const TraceRepository& got, const TraceRepository& want)
{
    EXPECT_EQ(got.nextId, want.nextId);
    ASSERT_EQ(got.traces.size(), want.traces.size());
    for (const auto& [id, trace] : want.traces) {
        ASSERT_TRUE(got.contains(id)) << "trace " << id;
        expectSameStoredTrace(*got.get(id), trace);
    }
    EXPECT_EQ(got.collections, want.collections);
    EXPECT_EQ(got.decompositions, want.decompositions);
    EXPECT_EQ(got.selfModelDecompositions, want.selfModelDecompositions);
    EXPECT_EQ(got.spectralMatrices, want.spectralMatrices);
    EXPECT_EQ(got.spectralCollections, want.spectralCollections);
    EXPECT_EQ(got.collectionOrder, want.collectionOrder);
    EXPECT_EQ(got.spectralCollectionOrder, want.spectralCollectionOrder);
    EXPECT_EQ(got.creationOrder, want.creationOrder);
}

// A repository with one tagged trace, to see whether a failed load touched it.
TraceRepository sentinelRepository()
{
    TraceRepository r;
    Trace t(1);
    t.addColumn(1.0, {42.0});
    r.addWithId(17, std::move(t));
    r.addCollection({});
    return r;
}

// Loads a record that must be read whole and without fault, over content it must replace.
TraceRepository loadWhole(const Record& bytes, bool swap = false)
{
    TraceRepository repo = sentinelRepository();
    xcore::MemCursor cursor(bytes);
    EXPECT_TRUE(repo.loadBinary(cursor, swap));
    EXPECT_FALSE(cursor.failed);
    // Stopping short of the end would mean that part of the record was ignored, which the loaded
    // values alone might not show.
    EXPECT_EQ(cursor.pos, bytes.size());
    return repo;
}

// The value goes in with the host's byte order, which matches the unswapped records on a
// little-endian machine. The offset must leave room for four bytes; it may be unaligned, which
// memcpy allows. The record is taken by value, so the caller's copy stays as it was.
Record patchInt(Record bytes, std::size_t offset, std::int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
}

TEST(RepositoryRecord, EmptyRepositoryBytes)
{
    const Record expected = Bytes().raw({
        0xF7, 0x28, 0x35, 0x01,  // version 20261111
        1, 0, 0, 0,              // next id
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // traces, collection order, collections
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // decompositions, self-models, matrices
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // spectral order, spectral collections, creation order
    });
    // Eleven four-byte integers: version, next id and nine counts. Later tests walk these counts
    // from offset 8 in steps of 4.
    ASSERT_EQ(expected.size(), 44u);
    EXPECT_EQ(save(TraceRepository()), expected);
    expectSameContent(loadWhole(expected), TraceRepository());
}

TEST(RepositoryRecord, WritesAndReadsHandWrittenRecord)
{
    const Record bytes = fixtureBytes(kCurrent);
    // Each direction is held against hand-written data, because a mistake shared by writer and
    // reader would survive a plain round trip.
    EXPECT_EQ(save(fixtureRepository()), bytes);
    const TraceRepository loaded = loadWhole(bytes);
    expectSameContent(loaded, fixtureRepository());
    EXPECT_EQ(save(loaded), bytes);
}

TEST(RepositoryRecord, ReadsBigEndianRecordWithSwap)
{
    expectSameContent(loadWhole(fixtureBytes(kCurrent, true), true), fixtureRepository());
}

TEST(RepositoryRecord, OlderVersionRebuildsCreationOrder)
{
    const TraceRepository loaded = loadWhole(fixtureBytes(kOlder));
    TraceRepository expected = fixtureRepository();
    // The display orders are joined, 3, 5 and then 5, 8, and the second 5 is dropped.
    expected.creationOrder = {3, 5, 8};
    expectSameContent(loaded, expected);

    // Writing it again gives the current version with the rebuilt order.
    Record current = fixtureBytes(kCurrent);
    // The three values of the creation order take the last 12 bytes. Overwriting 5, 3 with 3, 5
    // and leaving the 8 gives the rebuilt order.
    current = patchInt(current, current.size() - 12, 3);
    current = patchInt(current, current.size() - 8, 5);
    EXPECT_EQ(save(loaded), current);

    // An id listed twice in a display order appears once in the creation order.
    Bytes dup;
    dup.i32(kOlder).i32(10).i32(0);
    // The four zeros are the counts of collections, decompositions, self-models and matrices. The
    // listed ids have no entries, and the orders are kept all the same.
    ints(dup, {3, 3, 5}).i32(0).i32(0).i32(0).i32(0);
    ints(dup, {5, 8, 8}).i32(0);
    const TraceRepository fromDup = loadWhole(dup.get());
    EXPECT_EQ(fromDup.collectionOrder, (std::vector<int>{3, 3, 5}));
    EXPECT_EQ(fromDup.creationOrder, (std::vector<int>{3, 5, 8}));
}

TEST(RepositoryRecord, UnknownVersionLeavesRepositoryAlone)
{
    const Record before = save(sentinelRepository());
    // Both neighbours of each accepted version are tried, so accepting a range instead of the
    // exact values would fail. The version used inside trace records is refused here too.
    for (int version : {20261112, 20261110, 20260122, 20260120, 20260112, 0, -1}) {
        const Record bytes = patchInt(fixtureBytes(kCurrent), 0, version);
        TraceRepository repo = sentinelRepository();
        xcore::MemCursor cursor(bytes);
        EXPECT_FALSE(kinetics::loadBinary(cursor, false, repo)) << version;
        // Nothing beyond the version may be consumed, since the layout of what follows is unknown.
        EXPECT_EQ(cursor.pos, 4u);
        EXPECT_EQ(save(repo), before);
    }
}

TEST(RepositoryRecord, DamagedRecordFailsAndLeavesRepositoryAlone)
{
    const Record before = save(sentinelRepository());
    auto expectRefused = [&](const Record& bytes, const std::string& what) {
        TraceRepository repo = sentinelRepository();
        xcore::MemCursor cursor(bytes);
        EXPECT_FALSE(kinetics::loadBinary(cursor, false, repo)) << what;
        EXPECT_TRUE(cursor.failed) << what;
        EXPECT_EQ(save(repo), before) << what;
    };

    for (int version : {kCurrent, kOlder}) {
        const Record full = fixtureBytes(version);
        // For the current version this includes the cut 16 bytes before the end, where the rest is
        // complete by the older layout. It still has to fail, because the version promises a
        // creation order.
        for (std::size_t cut = 0; cut < full.size(); ++cut)
            expectRefused(Record(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)),
                          "cut at " + std::to_string(cut));
    }

    // A count far beyond the record, at each count of the empty record: nothing is sized from it.
    const Record empty = save(TraceRepository());
    for (std::size_t offset = 8; offset < empty.size(); offset += 4) {
        const Record corrupt = patchInt(empty, offset, INT_MAX);
        TraceRepository repo = sentinelRepository();
        xcore::MemCursor cursor(corrupt);
        EXPECT_FALSE(kinetics::loadBinary(cursor, false, repo)) << offset;
        EXPECT_EQ(cursor.pos, corrupt.size());
        EXPECT_EQ(save(repo), before);
    }

    // A trace record of another version cannot be stepped over, even when what follows its
    // version happens to read as the rest of a record.
    Bytes otherTrace;
    otherTrace.i32(kCurrent).i32(5).i32(1).i32(2).i32(20260113);
    // Without a trace body in front, this reads as a collection order of four ids, and the seven
    // zeros fill the remaining counts. A loader that stepped over the unknown trace would
    // therefore succeed, so the refusal has to come from the trace version.
    ints(otherTrace, {1, 2, 3, 4});
    for (int i = 0; i < 7; ++i) otherTrace.i32(0);
    expectRefused(otherTrace.get(), "trace version");
    expectRefused(patchInt(fixtureBytes(kCurrent), 16, 20260113), "trace version in fixture");
}

TEST(RepositoryRecord, NegativeCountsReadAsNone)
{
    const Record empty = save(TraceRepository());
    for (std::size_t offset = 8; offset < empty.size(); offset += 4) {
        SCOPED_TRACE(offset);
        // A negative count consumes just its own four bytes, so the counts after it still line up
        // and the record is read to its end.
        expectSameContent(loadWhole(patchInt(empty, offset, -3)), TraceRepository());
    }
}

TEST(RepositoryRecord, CounterEndsAboveEveryIdRead)
{
    // Largest id in the fixture is spectral collection 8.
    const std::pair<int, int> cases[] = {{1, 9}, {8, 9}, {9, 9}, {500, 500}, {-7, 9}};
    // The counter becomes the larger of the stored value and the highest id plus one: 1 and -7
    // both give 9, while 500 stays.
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(loadWhole(fixtureBytes(kCurrent, false, stored)).nextId, expected) << stored;

    // Each kind raises the counter on its own.
    const std::pair<std::function<void(TraceRepository&, int)>, const char*> kinds[] = {
        {[](TraceRepository& r, int id) { r.addWithId(id, Trace(1)); }, "trace"},
        {[](TraceRepository& r, int id) { r.addCollectionWithId(id, {}); }, "collection"},
        {[](TraceRepository& r, int id) { r.addDecompositionWithId(id, {}); }, "decomposition"},
        {[](TraceRepository& r, int id) { r.addSelfModelDecompositionWithId(id, {}); }, "self-model"},
        {[](TraceRepository& r, int id) { r.addSpectralMatrixWithId(id, {}); }, "matrix"},
        {[](TraceRepository& r, int id) { r.addSpectralCollectionWithId(id, {}); }, "spectral collection"},
    };
    for (const auto& [addKind, name] : kinds) {
        TraceRepository source;
        addKind(source, 60);
        // Adding may already have raised the counter, so it is set back below 60 to leave that
        // work to the loader.
        source.nextId = 2;
        SCOPED_TRACE(name);
        TraceRepository repo = loadWhole(save(source));
        EXPECT_EQ(repo.nextId, 61);
        EXPECT_EQ(repo.add(Trace(1)), 61);
    }

    // The largest possible id: the counter stops there and the repository refuses to go on
    // rather than hand the id out again.
    TraceRepository source;
    spectra::SpectralMatrix top;
    top.id = INT32_MAX;
    // Placed directly in the map, so the source's counter keeps its initial value of 1 and the
    // loader alone has to deal with the limit.
    source.spectralMatrices.emplace(INT32_MAX, top);
    TraceRepository repo = loadWhole(save(source));
    EXPECT_EQ(repo.nextId, INT32_MAX);
    EXPECT_THROW(repo.add(Trace(1)), std::overflow_error);
}

// Several entries of every kind, inserted in an order that depends on the seed. Display orders
// are set afterwards, so every seed gives the same content.
TraceRepository populatedRepository(unsigned seed)
{
    std::mt19937 rng(seed);
    // Insertions are kept as functions so that the whole list can be shuffled before the first one
    // runs. The lambdas capture id by value, since the loop variable is gone by then.
    std::vector<std::function<void(TraceRepository&)>> inserts;

    for (int id = 1; id <= 5; ++id) {
        inserts.push_back([id](TraceRepository& r) {
            Trace t(static_cast<std::size_t>(id % 3 + 1));
            for (int j = 0; j < id; ++j) {
                std::vector<double> values(t.rowCount()), derivs(t.rowCount());
                for (std::size_t i = 0; i < t.rowCount(); ++i) {
                    values[i] = id + 0.1 * j + 0.01 * static_cast<double>(i);
                    derivs[i] = -values[i];
                }
                t.addColumn(0.5 * j, values, derivs);
            }
            // Trace 1 has sigma only, 2 neither, 4 row coordinates only, 3 and 5 both, so each
            // combination of the two optional arrays is written.
            if (id % 2 == 1) t.sigma().assign(t.data().size(), 0.05 * id);
            if (id >= 3) t.rowCoordinates().assign(t.rowCount(), 300.0 + id);
            t.properties().scaleData = 1.0 + id;
            for (int k = 0; k < id; ++k) {
                t.properties().doubleProperties["d" + std::to_string(k)] = k * 0.25;
                t.properties().stringProperties["s" + std::to_string(k)] = std::string(k, 'x');
                // In trace 5, k reaches 4 and gives -(2^40), which does not fit in 32 bits.
                t.properties().intProperties["i" + std::to_string(k)] = -(1LL << (10 * k));
            }
            r.addWithId(id, std::move(t));
        });
    }
    for (int id : {10, 11, 12}) {
        inserts.push_back([id](TraceRepository& r) {
            TraceCollectionInfo c;
            c.name = "collection " + std::to_string(id);
            // Collection 10 refers to traces 1 and 2; 99 refers to nothing and must come back all
            // the same.
            c.traceIds = {id - 9, id - 8, 99};
            c.archived = id == 12;
            c.doubleMetadata = {{"wavelength", 400.0 + id}, {"b", 1.0}};
            c.stringMetadata = {{"source", "import"}, {"", "empty key"}};
            c.intMetadata = {{"dimensions", id == 10 ? 3 : 2}, {"vsWavelenId", id}};
            r.addCollectionWithId(id, std::move(c));
        });
    }
    for (int id : {20, 21}) {
        inserts.push_back([id](TraceRepository& r) {
            spectra::SvdDecomposition d;
            d.sourceId = id - 19;
            d.rows = 3;
            d.cols = 2;
            d.componentCount = 2;
            d.u = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
            d.singularValues = {9.0, 1.0 * id};
            d.vt = {1.0, 0.0, 0.0, 1.0};
            d.times = {0.0, 1.0, 2.0};
            d.wavelengths = {450.0, 550.0};
            d.selected = {true, id == 21};
            d.maxComponents = id - 12;
            d.cutoff = 1e-3 * id;
            r.addDecompositionWithId(id, std::move(d));
        });
    }
    for (int id : {30, 31}) {
        inserts.push_back([id](TraceRepository& r) {
            spectra::SelfModelDecomposition s;
            // Self-model 30 names decomposition 20 and source 1, which is also the source of
            // decomposition 20, so the references agree with each other.
            s.decompositionId = id - 10;
            s.sourceId = id - 29;
            s.concentrations.id = -1;
            s.concentrations.timeCount = 3;
            s.concentrations.wavelengthCount = 1;
            s.concentrations.times = {0.0, 1.0, 2.0};
            s.concentrations.values = {1.0, 0.5, 0.25};
            s.spectra.wavelengthCount = 2;
            s.spectra.wavelengths = {450.0, 550.0};
            s.spectra.values = {0.7, 0.3};
            s.spectra.doubleMetadata = {{"scale", 2.0}};
            s.transform = {1.0, -1.0, 0.5, 2.0};
            s.objective = 1e-9 * id;
            s.iterations = id;
            s.converged = id == 30;
            s.config.gradientStep = 0.3;
            s.config.maxIterations = 1000 + id;
            s.createdUtc = -(1LL << 40) + id;
            r.addSelfModelDecompositionWithId(id, std::move(s));
        });
    }
    for (int id = 40; id <= 43; ++id) {
        inserts.push_back([id](TraceRepository& r) {
            spectra::SpectralMatrix m;
            m.timeCount = 2;
            m.wavelengthCount = 2;
            m.times = {0.0, 0.1 * id};
            m.wavelengths = {400.0, 410.0};
            m.values = {1.0, 2.0, 3.0, 1.0 * id};
            m.stringMetadata = {{"name", "matrix " + std::to_string(id)}};
            m.intMetadata = {{"traceId", id - 39}};
            r.addSpectralMatrixWithId(id, std::move(m));
        });
    }
    for (int id : {10, 50}) {  // 10 is the shadow of plain collection 10
        inserts.push_back([id](TraceRepository& r) {
            spectra::SpectralCollection c;
            c.name = id == 10 ? "collection 10" : "spectra";
            c.matrixIds = id == 10 ? std::vector<std::int32_t>{40} : std::vector<std::int32_t>{41, 42, 43};
            c.archived = id == 50;
            if (id == 10) c.intMetadata = {{"legacy3dShadow", 1}};
            r.addSpectralCollectionWithId(id, std::move(c));
        });
    }

    std::shuffle(inserts.begin(), inserts.end(), rng);
    TraceRepository r;
    // Even seeds reserve more buckets, which can change the iteration order of the hash map beyond
    // what the shuffle does.
    r.traces.reserve(seed % 2 == 0 ? 64 : 0);
    for (const auto& insert : inserts) insert(r);
    r.collectionOrder = {11, 10, 12, 13};  // 13 no longer exists
    r.spectralCollectionOrder = {50, 10};
    // Id 10 belongs to a plain and a spectral collection and is listed once, as in the smaller
    // fixture.
    r.creationOrder = {10, 11, 50, 12};
    r.nextId = 100;
    return r;
}

TEST(RepositoryRecord, PopulatedRepositoryRoundTripsByteForByte)
{
    const TraceRepository original = populatedRepository(1);
    // If the original had no derivatives, finding none after loading would prove nothing.
    ASSERT_TRUE(original.get(2)->hasDerivatives());
    const Record bytes = save(original);
    EXPECT_EQ(save(original), bytes);
    for (unsigned seed : {2u, 3u, 4u}) EXPECT_EQ(save(populatedRepository(seed)), bytes) << seed;

    // Derivatives are not part of a trace record; everything else comes back.
    const TraceRepository loaded = loadWhole(bytes);
    expectSameContent(loaded, original);
    EXPECT_EQ(save(loaded), bytes);
}

// Random truncations, byte flips and implausible counts of the fixtures. A load either fails
// and leaves the repository alone, or succeeds with a sane result that writes and reads back
// as itself.
TEST(RepositoryRecord, FuzzedRecordsNeverCrashOrCorrupt)
{
    // Each record is paired with the swap flag its byte order needs, so that light damage still
    // leaves a fair number that load.
    const std::vector<std::pair<Record, bool>> seeds = {
        {save(TraceRepository()), false},
        {fixtureBytes(kCurrent), false},
        {fixtureBytes(kOlder), false},
        {fixtureBytes(kCurrent, true), true},
    };
    const std::int32_t nasty[] = {INT_MAX, INT_MIN, -1, 0, 1, 0x10000, 0x40000000, 20261111, 20260112};
    const TraceRepository sentinel = sentinelRepository();
    // Compares members directly, which costs less than saving the repository in each failing
    // round. The null test must stand before the data comparison, because && stops there before
    // get(17) is dereferenced.
    auto untouched = [&](const TraceRepository& r) {
        return r.nextId == sentinel.nextId && r.traces.size() == 1 && r.get(17) != nullptr &&
               r.get(17)->data() == sentinel.get(17)->data() && r.collections == sentinel.collections &&
               r.collectionOrder == sentinel.collectionOrder && r.creationOrder == sentinel.creationOrder;
    };
    std::mt19937 rng(20261111);
    int succeeded = 0;
    TraceRepository repo = sentinel.clone();
    Record bytes;

    for (int round = 0; round < 100000; ++round) {
        const auto& [seed, swap] = seeds[static_cast<std::size_t>(round) % seeds.size()];
        bytes = seed;
        // Kind 0 only cuts, 1 only flips, 2 flips and overwrites four bytes, 3 cuts and flips.
        const unsigned kind = rng() % 4;
        if (kind == 0 || kind == 3) {
            bytes.resize(rng() % (bytes.size() + 1));
        }
        if (kind >= 1 && !bytes.empty()) {
            // XOR with 1 to 255 is sure to change the chosen byte, whereas assigning a random
            // value might repeat the old one.
            for (unsigned flips = 1 + rng() % 4; flips > 0; --flips)
                bytes[rng() % bytes.size()] ^= static_cast<char>(1 + rng() % 255);
        }
        if (kind == 2 && bytes.size() >= 4) {
            const std::int32_t value = nasty[rng() % std::size(nasty)];
            // The offset runs up to size - 4, the last place with room for four bytes, and need
            // not match the start of a field.
            std::memcpy(bytes.data() + rng() % (bytes.size() - 3), &value, sizeof value);
        }

        xcore::MemCursor cursor(bytes);
        if (!kinetics::loadBinary(cursor, swap, repo)) {
            // The same repository goes into the next round, so after a failure it must still equal
            // the sentinel. After a success it is replaced by a new clone at the end of the loop.
            ASSERT_TRUE(untouched(repo)) << "round " << round;
            continue;
        }
        ++succeeded;
        ASSERT_FALSE(cursor.failed) << "round " << round;
        ASSERT_LE(cursor.pos, bytes.size());
        // An id equal to the counter is tolerated only when the counter has stopped at INT32_MAX
        // and cannot go higher.
        auto clearOfCounter = [&](int id) { return id < repo.nextId || repo.nextId == INT32_MAX; };
        for (const auto& entry : repo.traces) ASSERT_TRUE(clearOfCounter(entry.first));
        for (const auto& entry : repo.spectralCollections) ASSERT_TRUE(clearOfCounter(entry.first));

        // Writing and reading back is the costly part: every eighth success is enough.
        if (succeeded % 8 == 1) {
            const Record again = save(repo);
            // An older record grows when rewritten, since the creation order is added: 16 bytes
            // for the fixture's ids 3, 5 and 8. The bound leaves room for this and catches content
            // whose size does not come from the input.
            ASSERT_LE(again.size(), 2 * bytes.size() + 64) << "round " << round;
            TraceRepository reread;
            xcore::MemCursor againCursor(again);
            // Saving does not swap, so even a repository read from the big-endian fixture is
            // reread with false.
            ASSERT_TRUE(kinetics::loadBinary(againCursor, false, reread)) << "round " << round;
            ASSERT_EQ(againCursor.pos, again.size());
            // Bytes are compared because a damaged double may be a NaN, which differs from itself.
            ASSERT_EQ(save(reread), again) << "round " << round;
        }
        repo = sentinel.clone();
    }
    EXPECT_GT(succeeded, 1000);  // the loop also reaches the paths past the checks
}

}  // namespace
