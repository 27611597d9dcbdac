/*
 * Checks the operations on a trace repository by building a small repository in each test and
 * comparing ids, metadata, pointers and list rows exactly. Traces, spectral matrices and both
 * kinds of collection draw their ids from one counter that starts at 1, so the order of the add
 * calls in a test decides the numbers it expects. Plain collections hold traces and spectral
 * collections hold matrices, and much of the testing is about which of the two an id resolves to.
 * Links between collections live in integer metadata such as "vsWavelenId" or
 * "sourceCollectionId", which the lineage, classification and row tests set by hand. Archived
 * collections and ids that name nothing are mixed in to fix how they are skipped.
 */
#include "kinetics/data/repository_operations.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kinetics::Trace;
using kinetics::TraceRepository;
using kinetics::repo::RepositoryBounds;
using kinetics::repo::RepositoryRow;
using Ids = std::vector<int>;
namespace repo = kinetics::repo;

// A trace of `rows` rows whose columns hold the given times; value (column, row) is
// first + column * rows + row unless values are given.
Trace makeRepositoryTrace(std::size_t rows, std::vector<double> times, std::vector<double> values = {})
{
    Trace t(rows);
    for (std::size_t c = 0; c < times.size(); ++c) {
        std::vector<double> column(rows);
        // Given values are read column by column, so there must be at least times.size() * rows of
        // them. With 2 rows, times {1, 2} and values {5, 6, 7, 8}, column 0 is {5, 6} and column 1
        // is {7, 8}. Without values the same shape gets {0, 1} and {2, 3}.
        for (std::size_t r = 0; r < rows; ++r)
            column[r] = values.empty() ? static_cast<double>(c * rows + r) : values[c * rows + r];
        t.addColumn(times[c], column);
    }
    return t;
}

// Adds a plain collection and returns its id. The member ids are stored as given, which lets tests
// list ids that name nothing, such as 404, or the id of a spectral matrix.
int addPlain(TraceRepository& r, Ids members, repo::IntMetadata ints = {},
             repo::StringMetadata strings = {})
{
    return repo::createCollection(r, "c", std::move(members), std::move(ints), std::move(strings), {});
}

// The spectral counterpart of addPlain: it fills the collection by hand because the repository
// takes a finished object, and the returned id comes from the same counter as the plain ones.
int addSpectral(TraceRepository& r, std::vector<std::int32_t> members, repo::IntMetadata ints = {},
                repo::StringMetadata strings = {})
{
    spectra::SpectralCollection c;
    c.matrixIds = std::move(members);
    c.intMetadata = std::move(ints);
    c.stringMetadata = std::move(strings);
    return r.addSpectralCollection(std::move(c));
}

// ---- creation

TEST(RepositoryCreate, CollectionsTakeNextIdsAndMetadata)
{
    // The counter gives 1 to the empty collection, 2 and 3 to the two traces and 4 to the
    // collection that holds them.
    TraceRepository r;
    const int empty = repo::createEmptyCollection(r, "empty");
    const int filled = repo::createCollectionWithTraces(
        r, "filled", {makeRepositoryTrace(1, {0.0}), makeRepositoryTrace(2, {0.0, 1.0})}, {{"dimensions", 3}},
        {{"source", "import"}}, {{"scale", 2.5}});

    EXPECT_EQ(empty, 1);
    // The traces come first, in order, then the collection.
    EXPECT_EQ(filled, 4);
    const auto* c = r.getCollection(filled);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "filled");
    EXPECT_EQ(c->traceIds, (Ids{2, 3}));
    EXPECT_FALSE(c->archived);
    EXPECT_EQ(c->intMetadata.at("dimensions"), 3);
    EXPECT_EQ(c->stringMetadata.at("source"), "import");
    EXPECT_EQ(c->doubleMetadata.at("scale"), 2.5);
    // Id 3 must be the second trace passed in, the one with two rows, which shows that the traces
    // keep their order.
    EXPECT_EQ(r.get(3)->rowCount(), 2u);
    EXPECT_TRUE(r.getCollection(empty)->traceIds.empty());
    // Both order lists hold collection ids alone; the traces 2 and 3 appear in neither.
    EXPECT_EQ(r.collectionOrder, (Ids{1, 4}));
    EXPECT_EQ(r.creationOrder, (Ids{1, 4}));
}

TEST(RepositoryCreate, SpectralMatricesAndComponentSpectra)
{
    TraceRepository r;
    // The counts come from the axes: two times and three wavelengths, which match the six values.
    const int m = repo::createSpectralMatrix(r, {1, 2, 3, 4, 5, 6}, {0.0, 1.0}, {400, 500, 600},
                                             {{"k", 1}}, {{"s", "t"}}, {{"d", 0.5}});
    const auto* matrix = r.getSpectralMatrix(m);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->timeCount, 2);
    EXPECT_EQ(matrix->wavelengthCount, 3);
    EXPECT_EQ(matrix->wavelengths, (std::vector<double>{400, 500, 600}));
    EXPECT_EQ(matrix->doubleMetadata.at("d"), 0.5);

    // A 1-D spectrum is stored as a matrix whose time axis carries the given axis values and whose
    // wavelength axis is the single entry 0.0, so three values give a 3 by 1 matrix.
    const int s = repo::createSpectrum1D(r, {7, 8, 9}, {10, 20, 30}, {}, {}, {{"d", 1.0}});
    const auto* spectrum = r.getSpectralMatrix(s);
    EXPECT_EQ(spectrum->times, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(spectrum->timeCount, 3);
    EXPECT_EQ(spectrum->wavelengths, (std::vector<double>{0.0}));
    EXPECT_EQ(spectrum->wavelengthCount, 1);
    EXPECT_EQ(spectrum->values, (std::vector<double>{7, 8, 9}));

    // Each inner vector becomes a matrix of its own with the shared axis. The metadata is copied
    // to all three, except that "componentIndex" is overwritten with the position, so the 99
    // passed here must not survive.
    const Ids components = repo::createComponentSpectra(r, {{1, 2}, {3, 4}, {5, 6}}, {100, 200},
                                                        {{"componentIndex", 99}, {"selfModel", 1}},
                                                        {{"source", "SVDModel"}});
    // An assertion rather than an expectation, because the loop below indexes three components.
    // The ids follow on directly from the spectrum's id.
    ASSERT_EQ(components, (Ids{s + 1, s + 2, s + 3}));
    for (int k = 0; k < 3; ++k) {
        const auto* c = r.getSpectralMatrix(components[k]);
        EXPECT_EQ(c->intMetadata.at("componentIndex"), k);
        EXPECT_EQ(c->intMetadata.at("selfModel"), 1);
        EXPECT_EQ(c->stringMetadata.at("source"), "SVDModel");
        EXPECT_TRUE(c->doubleMetadata.empty());
        EXPECT_EQ(c->times, (std::vector<double>{100, 200}));
        // For k = 2 this expects {5, 6}, the third inner vector.
        EXPECT_EQ(c->values, (std::vector<double>{2.0 * k + 1, 2.0 * k + 2}));
        EXPECT_EQ(c->wavelengthCount, 1);
    }
}

TEST(RepositoryCreate, UpdateAndMemberViews)
{
    TraceRepository r;
    const int a = r.add(makeRepositoryTrace(1, {0.0}));
    const int b = r.add(makeRepositoryTrace(1, {0.0}));
    const int c = addPlain(r, {a});
    // The new list is stored as it stands, including 77, which names no trace. The call returns
    // false just for a collection that does not exist.
    EXPECT_TRUE(repo::updateCollectionTraces(r, c, {b, 77, a}));
    EXPECT_EQ(r.getCollection(c)->traceIds, (Ids{b, 77, a}));
    EXPECT_FALSE(repo::updateCollectionTraces(r, 999, {a}));

    const auto traces = repo::getTracesInCollection(r, c);
    // The unknown id 77 is passed over and the order of the list is kept, so b comes before a
    // although it was added later. The pointers compared next must be those of the repository's
    // own traces, not of copies.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0], r.get(b));
    EXPECT_EQ(traces[1], r.get(a));
    EXPECT_EQ(repo::getTracesInCollectionMut(r, c).size(), 2u);
    EXPECT_TRUE(repo::getTracesInCollection(r, 999).empty());

    // Cleanup takes the trace out of every collection but leaves the trace to the caller.
    const int d = addPlain(r, {a, b});
    repo::cleanupAfterTraceDelete(r, a);
    // Only the deleted trace's id goes; the stale 77 stays in the list.
    EXPECT_EQ(r.getCollection(c)->traceIds, (Ids{b, 77}));
    EXPECT_EQ(r.getCollection(d)->traceIds, (Ids{b}));
    EXPECT_TRUE(r.contains(a));
}

// ---- bounds

struct BoundsCase {
    const char* name;
    // Moved into the repository when the case runs, so a case can be used once.
    std::vector<Trace> traces;
    bool applySingularValue;
    // In order: lowest and highest time, lowest and highest value, lowest and highest row
    // coordinate, and a flag that is true in the cases where a trace contributes. When none does,
    // the result equals a default-made one.
    RepositoryBounds expected;
};

// The helpers from here on take a trace by value and return it changed, so that they can be nested
// inside the case table. The coordinates should number as many as the trace's rows.
Trace withRowCoordinates(Trace t, std::vector<double> coords)
{
    t.rowCoordinates() = std::move(coords);
    return t;
}

Trace withInt(Trace t, const char* key, long long value)
{
    t.properties().intProperties[key] = value;
    return t;
}

// Sets the factor that computeBoundsForTraces multiplies the values by when its switch is on.
Trace withSingularValue(Trace t, double value)
{
    t.properties().doubleProperties["singularValue"] = value;
    return t;
}

TEST(RepositoryBounds, Cases)
{
    std::vector<BoundsCase> cases;
    cases.push_back({"no traces", {}, false, {}});
    // Times run from 0.5 to 3 and values from -1 to 9 over both traces. The row coordinates span
    // 400 to 700, yet the lower bound stays 0 because that range starts at 0 and is only widened.
    cases.push_back({"row coordinates 400 to 700 keep 0 in range",
                     {withRowCoordinates(makeRepositoryTrace(2, {1, 2}, {5, 6, 7, 8}), {400, 550}),
                      withRowCoordinates(makeRepositoryTrace(2, {0.5, 3}, {-1, 0, 2, 9}), {450, 700})},
                     false,
                     {0.5, 3, -1, 9, 0, 700, true}});
    cases.push_back({"no row coordinates", {makeRepositoryTrace(1, {2, 4}, {1, 3})}, false, {2, 4, 1, 3, 0, 0, true}});
    // The middle trace would stretch the times to -5 and 50 and the values to -100 and 100 if it
    // counted. A trace without the "plot" key counts just like one with "plot" 1.
    cases.push_back({"plot 0 does not widen",
                     {makeRepositoryTrace(1, {2, 4}, {1, 3}), withInt(makeRepositoryTrace(1, {-5, 50}, {-100, 100}), "plot", 0),
                      withInt(makeRepositoryTrace(1, {3}, {2}), "plot", 1)},
                     false,
                     {2, 4, 1, 3, 0, 0, true}});
    // Two ways to contribute nothing: "plot" 0, and a trace with rows but no columns.
    cases.push_back({"only unplotted or empty traces",
                     {withInt(makeRepositoryTrace(1, {1}, {1}), "plot", 0), makeRepositoryTrace(3, {})},
                     false,
                     {}});
    // The values -1 and 3 times 2 give -2 and 6; the times are not scaled.
    cases.push_back({"singular value applied",
                     {withSingularValue(makeRepositoryTrace(1, {0, 1}, {-1, 3}), 2)},
                     true,
                     {0, 1, -2, 6, 0, 0, true}});
    cases.push_back({"singular value ignored without the switch",
                     {withSingularValue(makeRepositoryTrace(1, {0, 1}, {-1, 3}), 2)},
                     false,
                     {0, 1, -1, 3, 0, 0, true}});
    // Values past the stored array are ignored by the value range; a trace whose range
    // has no value at all is skipped.
    Trace noValues(2);
    // Setting the times directly, without addColumn, leaves a trace with two times and no stored
    // values. If it counted, the time range would run from -10 to 10 instead of staying at 1.
    noValues.time() = {-10.0, 10.0};
    cases.push_back({"trace without values skipped", {std::move(noValues), makeRepositoryTrace(1, {1}, {4})}, false,
                     {1, 1, 4, 4, 0, 0, true}});

    // Taken by non-const reference because the traces are moved out of the case.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRepository r;
        Ids ids{12345}; // an absent id is skipped
        for (auto& t : c.traces)
            ids.push_back(r.add(std::move(t)));
        EXPECT_EQ(repo::computeBoundsForTraces(r, ids, c.applySingularValue), c.expected);
    }
}

TEST(RepositoryBounds, RowCoordinatesOnlyFromContributingTraces)
{
    TraceRepository r;
    const int hidden = r.add(withInt(withRowCoordinates(makeRepositoryTrace(1, {0}, {1}), {-300}), "plot", 0));
    const int shown = r.add(withRowCoordinates(makeRepositoryTrace(1, {0}, {1}), {250}));
    // The hidden trace's coordinate -300 would pull the minimum below 0 if row coordinates were
    // gathered before the "plot" check.
    const RepositoryBounds b = repo::computeBoundsForTraces(r, {hidden, shown}, false);
    EXPECT_EQ(b.rowCoordinateMin, 0.0);
    EXPECT_EQ(b.rowCoordinateMax, 250.0);
}

TEST(RepositoryTrace3d, IntensityWithRowFilterAndReference)
{
    // Column 0 is {1, 2} and column 1 is {3, 4}; the arguments after the trace are column and then
    // row. With the reference, column 1 and row 1 give 4 - 1 = 3. The last argument keeps a single
    // row, or all of them when it is -1, so row 1 under filter 0 gives no value rather than 0. A
    // column past the end throws.
    const Trace t = makeRepositoryTrace(2, {0, 1}, {1, 2, 3, 4});
    const Trace ref = makeRepositoryTrace(2, {0, 1}, {0.5, 0.5, 1, 1});
    EXPECT_EQ(repo::trace3dIntensity(t, 1, 0, nullptr, -1), 3.0);
    EXPECT_EQ(repo::trace3dIntensity(t, 1, 1, &ref, -1), 3.0);
    EXPECT_EQ(repo::trace3dIntensity(t, 0, 1, nullptr, 1), 2.0);
    EXPECT_EQ(repo::trace3dIntensity(t, 0, 1, nullptr, 0), std::nullopt);
    EXPECT_THROW(repo::trace3dIntensity(t, 2, 0, nullptr, -1), std::out_of_range);
}

// ---- lineage

TEST(RepositoryLineage, CollectionContainingMember)
{
    // The trace sits in three plain collections. The archived one is skipped although it comes
    // first, and of the other two the earlier in repository order wins. A spectral collection is
    // found the same way through its matrices.
    TraceRepository r;
    const int t = r.add(makeRepositoryTrace(1, {0}));
    const int m = r.addSpectralMatrix({});
    const int archived = addPlain(r, {t});
    r.setArchived(archived, true);
    const int spectral = addSpectral(r, {m});
    const int plain = addPlain(r, {t});
    const int second = addPlain(r, {t});

    EXPECT_EQ(repo::collectionContainingMember(r, t), plain);
    EXPECT_EQ(repo::collectionContainingMember(r, m), spectral);
    EXPECT_EQ(repo::collectionContainingMember(r, 999), -1);
    // The id -1 doubles as the "none" result, so asking for it must also give -1.
    EXPECT_EQ(repo::collectionContainingMember(r, -1), -1);
    (void)second;
    // Plain and spectral collections share one creation order; the flag decides whether archived
    // ones are listed.
    EXPECT_EQ(repo::collectionIdsInRepositoryOrder(r, true), (Ids{archived, spectral, plain, second}));
    EXPECT_EQ(repo::collectionIdsInRepositoryOrder(r, false), (Ids{spectral, plain, second}));
}

TEST(RepositoryLineage, ObservedSourceKeepsStaleLinkSvdSourceFallsBack)
{
    // Two lookups are compared. The observed source returns the explicit link even if its
    // collection is gone, while the SVD source accepts the link only if it names an existing
    // collection and otherwise searches for the collection that holds the source member.
    TraceRepository r;
    const int t = r.add(makeRepositoryTrace(1, {0}));
    const int observed = addPlain(r, {t});
    const int removed = addPlain(r, {});
    r.removeCollection(removed);
    // The link points to a removed collection, but the member t still sits in "observed", so the
    // two lookups give different answers.
    const int derived = addPlain(r, {}, {{"sourceCollectionId", removed}, {"vsWavelenId", t}});
    const int viaMember = addSpectral(r, {}, {{"observedSpectraId", t}});
    const int viaMatrix = addSpectral(r, {}, {{"vsWavelenId", -4}, {"spectralMatrixId", t}});

    EXPECT_EQ(repo::observedSourceCollectionId(r, derived), removed);
    EXPECT_EQ(repo::svdSourceCollectionId(r, derived), observed);
    EXPECT_EQ(repo::observedSourceCollectionId(r, viaMember), observed);
    EXPECT_EQ(repo::observedSourceCollectionId(r, observed), -1);
    EXPECT_EQ(repo::observedSourceCollectionId(r, 999), -1);
    // A negative "vsWavelenId" gives way to "spectralMatrixId".
    EXPECT_EQ(repo::svdSourceCollectionId(r, viaMatrix), observed);
    // No link and no source member.
    EXPECT_EQ(repo::svdSourceCollectionId(r, observed), -1);
    // A collection that holds its own source member has no other source.
    const int self = addPlain(r, {t}, {{"vsWavelenId", t}});
    // With "observed" emptied, "self" is the one collection left that holds t, and a collection is
    // not accepted as its own source.
    r.getCollection(observed)->traceIds.clear();
    EXPECT_EQ(repo::svdSourceCollectionId(r, self), -1);
    EXPECT_EQ(repo::svdSourceCollectionId(r, 999), -1);

    // A valid explicit link wins over the member search; a spectral collection counts.
    const int target = addSpectral(r, {});
    r.getCollection(derived)->intMetadata["sourceCollectionId"] = target;
    EXPECT_EQ(repo::svdSourceCollectionId(r, derived), target);
    // A link outside the id range names nothing.
    r.getCollection(derived)->intMetadata["sourceCollectionId"] = (std::int64_t{1} << 32) + target;
    // Cut to 32 bits, the link would equal target and wrongly match. It must be rejected instead,
    // and the member search then finds "self", now the only holder of t because "observed" was
    // emptied above.
    EXPECT_EQ(repo::svdSourceCollectionId(r, derived), self);
}

TEST(RepositoryLineage, LinkSvdSourceCollections)
{
    // The pass writes the missing "sourceCollectionId" into SVD outputs, plain or spectral. An
    // existing link is kept even when it names nothing (77). A flag of 0, a source member that no
    // collection holds, and an archived output each leave the metadata without the key.
    TraceRepository r;
    const int t = r.add(makeRepositoryTrace(2, {0}));
    const int source = addPlain(r, {t}, {{"dimensions", 3}});
    const int amplitudes = addPlain(r, {}, {{"spectralAmplitudesSVD", 1}, {"vsWavelenId", t}});
    const int basis = addSpectral(r, {}, {{"spectralBasisSVD", 1}, {"vsWavelenId", t}});
    const int linked = addPlain(r, {}, {{"spectralBasisSVD", 1}, {"vsWavelenId", t}, {"sourceCollectionId", 77}});
    const int notOutput = addPlain(r, {}, {{"spectralAmplitudesSVD", 0}, {"vsWavelenId", t}});
    const int orphan = addPlain(r, {}, {{"spectralAmplitudesSVD", 1}, {"vsWavelenId", 999}});
    const int archived = addPlain(r, {}, {{"spectralAmplitudesSVD", 1}, {"vsWavelenId", t}});
    r.setArchived(archived, true);

    repo::linkSvdSourceCollections(r);

    EXPECT_EQ(r.getCollection(amplitudes)->intMetadata.at("sourceCollectionId"), source);
    EXPECT_EQ(r.getSpectralCollection(basis)->intMetadata.at("sourceCollectionId"), source);
    EXPECT_EQ(r.getCollection(linked)->intMetadata.at("sourceCollectionId"), 77);
    for (int id : {notOutput, orphan, archived, source})
        EXPECT_EQ(r.getCollection(id)->intMetadata.count("sourceCollectionId"), 0u) << id;
}

TEST(RepositoryLineage, MigrateAllLegacyCollections)
{
    TraceRepository r;
    const int t1 = r.add(withRowCoordinates(makeRepositoryTrace(2, {0, 1}), {400, 500}));
    const int t2 = r.add(makeRepositoryTrace(2, {0, 1}));
    // The two keys that mark a plain collection as an old 3-D one; the collection "plain" lacks
    // them and must stay as it is.
    const repo::IntMetadata legacy{{"vsWavelength", 1}, {"dimensions", 3}};
    const int first = addPlain(r, {t1}, legacy);
    const int plain = addPlain(r, {t1});
    const int archived = addPlain(r, {t2}, legacy);
    r.setArchived(archived, true);

    repo::migrateLegacy3dCollections(r);
    // The migration adds a spectral collection under the same id as the plain one, its shadow,
    // with a matrix built from the trace. The trace's row coordinates become the matrix's
    // wavelengths.
    ASSERT_TRUE(r.containsSpectralCollection(first));
    EXPECT_FALSE(r.containsSpectralCollection(plain));
    EXPECT_FALSE(r.containsSpectralCollection(archived));
    const auto matrices = r.getMatricesInCollection(first);
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0]->wavelengths, (std::vector<double>{400, 500}));
    EXPECT_EQ(repo::repositoryCollectionType(r, first), repo::kCollectionSpectral);

    // A second pass finds the shadow and adds nothing.
    const std::size_t matrixCount = r.spectralMatrices.size();
    repo::migrateLegacy3dCollections(r);
    EXPECT_EQ(r.spectralMatrices.size(), matrixCount);

    // The id is read before the removal, because the pointer must not be used once the matrix is
    // gone. Removing the plain collection takes the shadow and its matrix along.
    const int matrixId = matrices[0]->id;
    r.removeCollection(first);
    EXPECT_FALSE(r.containsSpectralCollection(first));
    EXPECT_FALSE(r.containsSpectralMatrix(matrixId));
}

// ---- classification and collection integers

TEST(RepositoryClassify, CollectionType)
{
    // The type depends on the metadata alone: 3 for a "source" that starts with a known result
    // name, else 1 for "dimensions" 3 or the mere presence of "vsWavelenId", else 0. The result
    // name is tested first, so "Reconstructed" with 3 dimensions gives 3.
    struct Case {
        const char* name;
        repo::IntMetadata ints;
        const char* source; // null: no "source"
        int expected;
    };
    const std::vector<Case> cases{
        {"plain", {}, nullptr, 0},
        {"seven characters of SVDModel", {}, "SVDMode", 0},
        {"seven characters, 3-D", {{"dimensions", 3}}, "SVDMode", 1},
        {"SVDModel Results", {}, "SVDModel Results", 3},
        {"Postulated", {}, "Postulated spectra", 3},
        {"Reconstructed", {{"dimensions", 3}}, "Reconstructed", 3},
        {"SpectraFit", {}, "SpectraFit#2", 3},
        {"prefix not at start", {}, "My SVDModel", 0},
        {"case matters", {}, "svdmodel", 0},
        {"vsWavelenId of any value", {{"vsWavelenId", -7}}, nullptr, 1},
        {"dimensions 2", {{"dimensions", 2}}, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRepository r;
        repo::StringMetadata strings;
        if (c.source)
            strings["source"] = c.source;
        // Both kinds of collection get the same metadata and must be given the same type.
        const int plain = addPlain(r, {}, c.ints, strings);
        const int spectral = addSpectral(r, {}, c.ints, strings);
        EXPECT_EQ(repo::repositoryCollectionType(r, plain), c.expected);
        EXPECT_EQ(repo::repositoryCollectionType(r, spectral), c.expected);
    }
    TraceRepository empty;
    // An unknown id has the same type as an ordinary collection, so 0 does not prove that a
    // collection exists.
    EXPECT_EQ(repo::repositoryCollectionType(empty, 1), 0);
}

TEST(RepositoryClassify, PlainCollectionWinsOverItsShadow)
{
    TraceRepository r;
    // The plain collection and its shadow share this id and disagree on purpose: "displayResidual"
    // is 1 here and 5 in the shadow, whose source would also make the type 3 instead of 1.
    const int id = addPlain(r, {}, {{"dimensions", 3}, {"displayResidual", 1}});
    spectra::SpectralCollection shadow;
    shadow.intMetadata = {{"displayResidual", 5}, {"onlyShadow", 9}};
    shadow.stringMetadata = {{"source", "SVDModel"}};
    r.addSpectralCollectionWithId(id, shadow);
    const int spectral = addSpectral(r, {}, {{"displayResidual", 2}});

    EXPECT_EQ(repo::repositoryCollectionType(r, id), 1);
    EXPECT_EQ(repo::collectionInteger(r, id, "displayResidual", -1), 1);
    // A key missing from the plain collection gives the fallback; the shadow is not asked.
    EXPECT_EQ(repo::collectionInteger(r, id, "onlyShadow", -1), -1);
    EXPECT_EQ(repo::collectionInteger(r, spectral, "displayResidual", -1), 2);
    EXPECT_EQ(repo::collectionInteger(r, 999, "displayResidual", -1), -1);

    // Writing follows the same choice as reading: the plain collection changes and its shadow
    // keeps 5. For an unknown id nothing is created.
    repo::setCollectionInteger(r, id, "displayResidual", 0);
    repo::setCollectionInteger(r, spectral, "displayResidual", 0);
    repo::setCollectionInteger(r, 999, "displayResidual", 0);
    EXPECT_EQ(r.getCollection(id)->intMetadata.at("displayResidual"), 0);
    EXPECT_EQ(r.getSpectralCollection(id)->intMetadata.at("displayResidual"), 5);
    EXPECT_EQ(r.getSpectralCollection(spectral)->intMetadata.at("displayResidual"), 0);
    EXPECT_FALSE(r.containsCollection(999) || r.containsSpectralCollection(999));

    // Archived: the plain flag decides when the plain collection exists.
    r.getSpectralCollection(id)->archived = true;
    EXPECT_FALSE(repo::collectionArchived(r, id));
    r.getCollection(id)->archived = true;
    EXPECT_TRUE(repo::collectionArchived(r, id));
    r.getSpectralCollection(spectral)->archived = true;
    EXPECT_TRUE(repo::collectionArchived(r, spectral));
    EXPECT_FALSE(repo::collectionArchived(r, 999));
}

TEST(RepositoryClassify, SpectraFitResultCollections)
{
    // The second argument must equal the collection's "selfModel", and a missing key counts as 0,
    // which is why "svd" is listed. "measured" has the right value but is no result collection,
    // since it has no "source".
    TraceRepository r;
    const int svd = addSpectral(r, {}, {}, {{"source", "SVDModel"}});
    const int selfModel = addSpectral(r, {}, {{"selfModel", 1}}, {{"source", "SpectraFit"}});
    const int plainResult = addPlain(r, {}, {{"selfModel", 0}}, {{"source", "Postulated"}});
    const int measured = addPlain(r, {}, {{"selfModel", 0}, {"dimensions", 3}});
    const int archived = addSpectral(r, {}, {}, {{"source", "Reconstructed"}});
    r.setArchived(archived, true);
    (void)measured;

    EXPECT_EQ(repo::spectraFitResultCollectionIds(r, 0, false), (Ids{svd, plainResult}));
    EXPECT_EQ(repo::spectraFitResultCollectionIds(r, 0, true), (Ids{svd, plainResult, archived}));
    EXPECT_EQ(repo::spectraFitResultCollectionIds(r, 1, true), (Ids{selfModel}));
    EXPECT_TRUE(repo::spectraFitResultCollectionIds(r, 2, true).empty());
}

// ---- data repository list

TEST(RepositoryRows, SvdOutputUnderItsThreeDimensionalSource)
{
    // In an expected row the first number is the kind (0 collection, 1 trace, 2 matrix), the
    // second the id and the third the index of the parent row, or -1 at the top level. The 3-D
    // collection has "idU", so it serves as an anchor and its traces get no rows of their own.
    TraceRepository r;
    const int t1 = r.add(makeRepositoryTrace(2, {0}));
    const int t2 = r.add(makeRepositoryTrace(2, {0}));
    const int m = r.addSpectralMatrix({});
    const int threeD = addPlain(r, {t1, t2}, {{"dimensions", 3}, {"idU", 50}});
    // "vsWavelenId" names a trace of the anchor, which puts this collection under row 0. Its
    // members follow as children of row 1, and a matrix in a plain collection is listed too.
    const int amplitudes = addPlain(r, {t2, 404, m}, {{"vsWavelenId", t1}, {"spectralAmplitudesSVD", 1}});
    const int loose = addPlain(r, {t1});

    const std::vector<RepositoryRow> expected{
        {0, threeD, -1, true},
        {0, amplitudes, 0, true},
        {1, t2, 1, true},
        {2, m, 1, true}, // a missing member gets no row
        {0, loose, -1, true},
        {1, t1, 4, true},
    };
    EXPECT_EQ(repo::buildRepositoryRows(r, {}), expected);
}

TEST(RepositoryRows, FitGroupsSpectralAnchorsAndFilter)
{
    TraceRepository r;
    const int m1 = r.addSpectralMatrix({});
    const int m2 = r.addSpectralMatrix({});
    const int t = r.add(makeRepositoryTrace(1, {0}));
    // A spectral anchor: has its SVD and is no SVD output.
    const int anchor = addSpectral(r, {m1, m2}, {{"idU", 3}});
    // Has "idU" but is an SVD output: an ordinary collection.
    const int output = addSpectral(r, {m2, t}, {{"idU", 3}, {"spectralBasisSVD", 1}, {"vsWavelenId", m1}});
    // The key "spectraFitResults" makes a fit group whatever its value, here 0. Its row carries
    // false in the last place and its own trace is not listed.
    const int group = addPlain(r, {t}, {{"spectraFitResults", 0}});
    const int fitResult = addSpectral(r, {m2}, {{"spectraFitId", group}, {"vsWavelenId", m1}});
    const int filtered = addPlain(r, {t}, {{"spectraFitId", group}});
    // Without "dimensions" 3 it is no anchor itself, so it goes under the spectral anchor and
    // shows its trace. The fit group created in between does not end the anchor's reach.
    const int plainNoDims = addPlain(r, {t}, {{"idU", 3}, {"vsWavelenId", m1}});
    const int archived = addPlain(r, {t}, {{"vsWavelenId", m1}});
    r.setArchived(archived, true);

    const std::vector<RepositoryRow> expected{
        {0, anchor, -1, true},
        {0, output, 0, true},
        {2, m2, 1, true}, // the trace id names no matrix
        {0, group, -1, false},
        {0, fitResult, 3, true}, // the fit group wins over the anchor
        {2, m2, 4, true},
        {0, plainNoDims, 0, true}, // a plain collection needs 3 dimensions to anchor
        {1, t, 6, true},
    };
    // The callback drops "filtered", while "archived" is missing although the callback accepts it.
    // Parent indexes refer to the finished list, so left-out collections take no number.
    EXPECT_EQ(repo::buildRepositoryRows(r, [&](int id) { return id != filtered; }), expected);
}

TEST(RepositoryRows, AnchorThatIsAlsoFitGroupAndEmptyAnchor)
{
    TraceRepository r;
    const int t = r.add(makeRepositoryTrace(1, {0}));
    const int both = addPlain(r, {t}, {{"dimensions", 3}, {"idU", 1}, {"spectraFitResults", 1}});
    // This collection and the next reach the same parent by different links, one by the group's id
    // and one by the anchor's trace.
    const int underGroup = addPlain(r, {}, {{"spectraFitId", both}});
    const int underAnchor = addPlain(r, {}, {{"vsWavelenId", t}});
    const int emptyAnchor = addPlain(r, {}, {{"dimensions", 3}, {"idU", 1}});
    // The empty anchor's member is -1: a collection naming -1 goes under it.
    const int underEmpty = addPlain(r, {}, {{"vsWavelenId", -1}});
    // It names the same trace as underAnchor but comes after emptyAnchor. Links are matched
    // against the latest anchor, so it lands at the top level instead of under row 0.
    const int top = addPlain(r, {}, {{"vsWavelenId", t}});

    const std::vector<RepositoryRow> expected{
        {0, both, -1, false},      {0, underGroup, 0, true}, {0, underAnchor, 0, true},
        {0, emptyAnchor, -1, true}, {0, underEmpty, 3, true}, {0, top, -1, true},
    };
    EXPECT_EQ(repo::buildRepositoryRows(r, {}), expected);
    EXPECT_TRUE(repo::buildRepositoryRows(TraceRepository{}, {}).empty());
}

} // namespace
