/*
 * Checks a repository that keeps traces, plain and spectral collections, spectral matrices and two
 * kinds of decompositions under integer ids drawn from one shared counter. The tests fill a small
 * repository through its add methods, then compare what the lookups, the removals and the publicly
 * readable maps, order lists and counter show. Objects refer to each other by id alone, so many
 * cases deal with ids that point at nothing. The Legacy3d tests share a fixture whose set-up
 * stores a plain collection and migrates it, which gives it a spectral "shadow" under the same id.
 * The last test covers cloning, moving and the stability of entry addresses.
 */
#include "kinetics/data/trace_repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using kinetics::Trace;
using kinetics::TraceCollectionInfo;
using kinetics::TraceRepository;
using Ids = std::vector<int>;

// One-row trace whose single value tags it.
Trace tagged(double tag)
{
    // The row count of 1 is fixed here, and addColumn accepts only as many values as there are
    // rows. The tag can then be read back as data()[0].
    Trace t(1);
    t.addColumn(0.0, {tag});
    return t;
}

TraceCollectionInfo collection(std::string name, Ids members = {})
{
    // The id is left alone, because the repository writes it when the collection is added.
    TraceCollectionInfo c;
    c.name = std::move(name);
    c.traceIds = std::move(members);
    return c;
}

spectra::SpectralCollection spectralCollection(std::vector<std::int32_t> members = {})
{
    spectra::SpectralCollection c;
    c.matrixIds = std::move(members);
    return c;
}

// Ids 1 to 7 go out in call order across six kinds, so an id from the counter alone does not say
// which kind of object it names.
TEST(TraceRepository, OneCounterForAllKinds)
{
    TraceRepository repo;
    // nextId holds the id the next add will use, not the last one given out.
    EXPECT_EQ(repo.nextId, 1);
    EXPECT_EQ(repo.add(tagged(1)), 1);
    EXPECT_EQ(repo.add(tagged(2)), 2);
    EXPECT_EQ(repo.addCollection(collection("c")), 3);
    EXPECT_EQ(repo.addDecomposition({}), 4);
    EXPECT_EQ(repo.addSelfModelDecomposition({}), 5);
    EXPECT_EQ(repo.addSpectralMatrix({}), 6);
    EXPECT_EQ(repo.addSpectralCollection({}), 7);
    // Each value learns its id.
    EXPECT_EQ(repo.getCollection(3)->id, 3);
    EXPECT_EQ(repo.getDecomposition(4)->id, 4);
    EXPECT_EQ(repo.getSelfModelDecomposition(5)->id, 5);
    EXPECT_EQ(repo.getSpectralMatrix(6)->id, 6);
    EXPECT_EQ(repo.getSpectralCollection(7)->id, 7);
    EXPECT_EQ(repo.get(2)->data(), (std::vector<double>{2.0}));

    // A given id moves the counter to id + 1: after 10 the next add gets 11, which leaves nextId
    // at 12. Id 5 lies below that and changes nothing. It already names a self-model
    // decomposition, and a trace may still take it.
    repo.addWithId(10, tagged(10));
    EXPECT_EQ(repo.add(tagged(11)), 11);
    repo.addWithId(5, tagged(5)); // below the counter: counter unchanged
    EXPECT_EQ(repo.nextId, 12);
    EXPECT_TRUE(repo.contains(5));

    // Given ids raise the counter for every kind.
    repo.addSpectralMatrixWithId(20, {});
    EXPECT_EQ(repo.nextId, 21);
    EXPECT_EQ(repo.getSpectralMatrix(20)->id, 20);

    // Clearing also puts the counter back to 1, so ids are handed out again, and an id kept from
    // before the clear may later name a different object.
    repo.clear();
    EXPECT_EQ(repo.add(tagged(1)), 1);
}

// An id must be unique within its kind, not across kinds. Six add calls with id 7 all succeed in
// the first pass, and the same six calls all fail in the second.
TEST(TraceRepository, GivenIdRejectedOnlyWithinItsOwnKind)
{
    struct Case {
        // Start of the expected error text. The test appends "7 already exists", so the method
        // name and the id are both checked.
        const char* prefix;
        std::function<void(TraceRepository&)> addSeven;
    };
    const Case cases[] = {
        {"TraceRepository::addWithId: ID ", [](TraceRepository& r) { r.addWithId(7, Trace(1)); }},
        {"TraceRepository::addCollectionWithId: ID ",
         [](TraceRepository& r) { r.addCollectionWithId(7, collection("x")); }},
        {"TraceRepository::addDecompositionWithId: ID ",
         [](TraceRepository& r) { r.addDecompositionWithId(7, {}); }},
        {"TraceRepository::addSelfModelDecompositionWithId: ID ",
         [](TraceRepository& r) { r.addSelfModelDecompositionWithId(7, {}); }},
        {"TraceRepository::addSpectralMatrixWithId: ID ",
         [](TraceRepository& r) { r.addSpectralMatrixWithId(7, {}); }},
        {"TraceRepository::addSpectralCollectionWithId: ID ",
         [](TraceRepository& r) { r.addSpectralCollectionWithId(7, {}); }},
    };

    // Every kind accepts id 7 once, whatever the other kinds hold under 7.
    TraceRepository repo;
    for (const auto& c : cases)
        EXPECT_NO_THROW(c.addSeven(repo)) << c.prefix;

    // Snapshots taken after the accepted adds. Comparing them later shows whether a refused add
    // touched an order list before it threw.
    const Ids order = repo.collectionOrder;
    const Ids spectralOrder = repo.spectralCollectionOrder;
    const Ids creation = repo.creationOrder;
    for (const auto& c : cases) {
        try {
            c.addSeven(repo);
            // Reached only when the call does not throw. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "no throw: " << c.prefix;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.prefix) + "7 already exists");
        }
    }
    // A refused add changes nothing.
    EXPECT_EQ(repo.collectionOrder, order);
    EXPECT_EQ(repo.spectralCollectionOrder, spectralOrder);
    EXPECT_EQ(repo.creationOrder, creation);
    // The first accepted add raised the counter to 7 + 1 = 8. Neither the other kinds nor the
    // refused calls move it further.
    EXPECT_EQ(repo.nextId, 8);
    EXPECT_EQ(repo.getCollection(7)->name, "x");
}

// Storing an id needs room for id + 1 in the counter, so the largest usable id is 2147483646, one
// below the 32-bit maximum.
TEST(TraceRepository, CounterCannotPassLargestId)
{
    TraceRepository repo;
    const int maxId = std::numeric_limits<std::int32_t>::max();
    EXPECT_THROW(repo.addWithId(maxId, tagged(1)), std::overflow_error);
    // The overflow has to be detected before anything is stored: neither the trace nor a changed
    // counter may remain after the throw.
    EXPECT_FALSE(repo.contains(maxId));
    EXPECT_EQ(repo.nextId, 1);

    // The largest id that still fits. The counter then stands at the maximum itself, so an add
    // without a given id fails too, because it would have to move the counter past that value. The
    // map and the order list both stay empty.
    repo.addWithId(maxId - 1, tagged(1));
    EXPECT_EQ(repo.nextId, maxId);
    EXPECT_THROW(repo.addCollection(collection("c")), std::overflow_error);
    EXPECT_TRUE(repo.collections.empty());
    EXPECT_TRUE(repo.collectionOrder.empty());
}

TEST(TraceRepository, RepeatedGivenCollectionIdListedTwiceInDisplayOrder)
{
    TraceRepository repo;
    // The order list names id 4 before such a collection exists. Adding the collection appends its
    // id without looking for an earlier entry, so the list becomes {4, 4}, while the creation list
    // gets a single 4.
    repo.collectionOrder = {4};
    repo.addCollectionWithId(4, collection("c"));
    EXPECT_EQ(repo.collectionOrder, (Ids{4, 4}));
    EXPECT_EQ(repo.creationOrder, (Ids{4}));
}

// A legacy 3-D collection of three traces, each of two rows against wavelength.
struct Legacy3d : ::testing::Test {
    TraceRepository repo;
    // Filled by SetUp. The repository is fresh for each test, so the traces get 1, 2 and 3 and the
    // collection gets 4.
    int t1 = 0, t2 = 0, t3 = 0, id = 0;

    // Base 10 gives {10, 11} at time 0 and {12, 13} at time 1, with rows at 400 and 500. The bases
    // used below are ten apart, so the values in a shadow matrix tell which trace it was built
    // from.
    static Trace spectrum(double base)
    {
        Trace t(2);
        t.rowCoordinates() = {400.0, 500.0};
        t.addColumn(0.0, {base, base + 1});
        t.addColumn(1.0, {base + 2, base + 3});
        return t;
    }

    void SetUp() override
    {
        t1 = repo.add(spectrum(10));
        t2 = repo.add(spectrum(20));
        t3 = repo.add(spectrum(30));
        TraceCollectionInfo c = collection("3d", {t1, t2, t3});
        // The first two entries make the collection qualify for migration. Of the others, idU 42
        // reaches the shadow while idVt 0 does not, and the header text ends up on the matrix
        // instead of the shadow.
        c.intMetadata = {{"vsWavelength", 1}, {"dimensions", 3}, {"idU", 42}, {"idVt", 0}};
        c.stringMetadata = {{"source", "import"}, {"headerText", "hdr"}};
        id = repo.addCollection(std::move(c));
        kinetics::repo::migrateLegacy3dCollection(repo, id);
    }

    const spectra::SpectralMatrix& shadowMatrix() const
    {
        // The reference returned below points at the entry stored in the repository and not at a
        // copy, so it must not be used after that matrix has been removed. Tests that remove the
        // shadow read the matrix id first.
        const auto members = repo.getMatricesInCollection(id);
        EXPECT_EQ(members.size(), 1u);
        return *members.front();
    }
};

TEST_F(Legacy3d, MigrationBuildsShadowUnderSameId)
{
    // The same id now finds both a plain and a spectral collection, which works because each kind
    // is looked up separately.
    const spectra::SpectralCollection* shadow = repo.getSpectralCollection(id);
    ASSERT_NE(shadow, nullptr);
    // The plain collection is named "3d", and that name is not carried over.
    EXPECT_EQ(shadow->name, "");
    EXPECT_FALSE(shadow->archived);
    // The whole map is compared, so an extra key would fail too: the zero idVt, vsWavelength and
    // dimensions must all be absent.
    EXPECT_EQ(shadow->intMetadata,
              (std::unordered_map<std::string, std::int64_t>{
                  {"legacy3dShadow", 1}, {"repo_import", 0}, {"plot", 1}, {"idU", 42}}));
    // The source text is copied. The collection has no "optime" entry, so "Unknown" takes its
    // place.
    EXPECT_EQ(shadow->stringMetadata,
              (std::unordered_map<std::string, std::string>{{"source", "import"}, {"optime", "Unknown"}}));

    const spectra::SpectralMatrix& m = shadowMatrix();
    EXPECT_EQ(m.id, 5); // the three traces, the collection, then the matrix
    // Only the first trace feeds the matrix. Its column times become the times, its row
    // coordinates become the wavelengths, and its values are kept time by time: 10, 11 at time 0,
    // then 12, 13 at time 1.
    EXPECT_EQ(m.times, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(m.wavelengths, (std::vector<double>{400.0, 500.0}));
    EXPECT_EQ(m.values, (std::vector<double>{10, 11, 12, 13}));
    EXPECT_EQ(m.stringMetadata.at("headerText"), "hdr");
    EXPECT_EQ(m.stringMetadata.at("optime"), "Unknown");
    EXPECT_EQ(m.intMetadata.at("plot"), 1);

    // The plain collection and its shadow share one slot in the creation order, while the spectral
    // list has its own entry for the shadow.
    EXPECT_EQ(repo.creationOrder, (Ids{id}));
    EXPECT_EQ(repo.spectralCollectionOrder, (Ids{id}));

    // Already has its shadow: a second migration changes nothing.
    kinetics::repo::migrateLegacy3dCollection(repo, id);
    EXPECT_EQ(repo.spectralMatrices.size(), 1u);
    EXPECT_EQ(repo.spectralCollectionOrder, (Ids{id}));
}

TEST_F(Legacy3d, RemovingPlainCollectionTakesShadowAlong)
{
    // Read before the removal, since the matrix is found through the shadow.
    const int matrixId = shadowMatrix().id;
    // One call has to clear the plain collection, the shadow, the shadow's matrix and the entries
    // in all three order lists. An entry left behind would name a collection that is gone.
    EXPECT_TRUE(repo.removeCollection(id));
    EXPECT_FALSE(repo.containsSpectralCollection(id));
    EXPECT_FALSE(repo.containsSpectralMatrix(matrixId));
    EXPECT_TRUE(repo.creationOrder.empty());
    EXPECT_TRUE(repo.collectionOrder.empty());
    EXPECT_TRUE(repo.spectralCollectionOrder.empty());
    // Member traces stay.
    EXPECT_EQ(repo.traces.size(), 3u);
    EXPECT_FALSE(repo.removeCollection(id));
}

// The creation slot belongs to the id, so it stays as long as the plain collection still uses that
// id. Unlike removeCollection, this removal also leaves the matrix in place.
TEST_F(Legacy3d, RemovingOnlyShadowKeepsCreationSlot)
{
    EXPECT_TRUE(repo.removeSpectralCollection(id));
    EXPECT_TRUE(repo.containsCollection(id));
    EXPECT_EQ(repo.creationOrder, (Ids{id}));
    EXPECT_TRUE(repo.spectralCollectionOrder.empty());
    EXPECT_EQ(repo.spectralMatrices.size(), 1u); // members of a spectral collection stay
}

TEST_F(Legacy3d, ShadowFlagHidesPlainCollectionOnlyFromCreationView)
{
    // Set directly on the shadow, because setArchived would change the plain collection as well.
    // The plain list goes by the plain flag and still shows the id, while the creation view hides
    // it because of the shadow.
    repo.getSpectralCollection(id)->archived = true;
    EXPECT_EQ(repo.collectionIdsInOrder(false), (Ids{id}));
    EXPECT_TRUE(repo.collectionIdsInCreationOrder(false).empty());
    EXPECT_EQ(repo.collectionIdsInCreationOrder(true), (Ids{id}));
    EXPECT_TRUE(repo.spectralCollectionIdsInOrder(false).empty());
}

// The shadow is derived from the first member, so removing t1 makes it stale. It is built anew
// from t2, which gives 20 to 23 in place of 10 to 13, and the old matrix is deleted.
TEST_F(Legacy3d, RemovingFirstTraceRebuildsShadowFromNext)
{
    const int oldMatrix = shadowMatrix().id;
    repo.removeTraceFromAllCollections(t1);
    EXPECT_EQ(repo.getCollection(id)->traceIds, (Ids{t2, t3}));
    EXPECT_FALSE(repo.containsSpectralMatrix(oldMatrix));
    EXPECT_EQ(shadowMatrix().values, (std::vector<double>{20, 21, 22, 23}));
    // The rebuild must reuse the existing places: a second entry in either list would show the
    // collection twice.
    EXPECT_EQ(repo.creationOrder, (Ids{id}));
    EXPECT_EQ(repo.spectralCollectionOrder, (Ids{id}));
}

TEST_F(Legacy3d, RemovingLaterTraceLeavesShadow)
{
    const int oldMatrix = shadowMatrix().id;
    repo.removeTraceFromAllCollections(t2);
    EXPECT_EQ(repo.getCollection(id)->traceIds, (Ids{t1, t3}));
    // The first member is still t1, so the shadow remains valid and even its matrix keeps its id.
    EXPECT_EQ(shadowMatrix().id, oldMatrix);
}

TEST_F(Legacy3d, RemovingLastTraceLeavesNoShadow)
{
    // Cut down to one member, so that removing t1 leaves no trace to rebuild from. Shadow and
    // matrix then go, while the empty plain collection keeps its creation slot.
    repo.getCollection(id)->traceIds = {t1};
    repo.removeTraceFromAllCollections(t1);
    EXPECT_TRUE(repo.getCollection(id)->traceIds.empty());
    EXPECT_FALSE(repo.containsSpectralCollection(id));
    EXPECT_TRUE(repo.spectralMatrices.empty());
    EXPECT_EQ(repo.creationOrder, (Ids{id}));
}

TEST(TraceRepository, MigrationSkipsCollectionsThatDoNotQualify)
{
    struct Case {
        const char* what;
        std::unordered_map<std::string, std::int64_t> meta;
        bool traceExists;
    };
    // Each case breaks a single condition and satisfies the others, so a condition dropped from
    // the migration makes its own case fail. A missing "dimensions" entry counts as not being 3.
    const Case cases[] = {
        {"not against wavelength", {{"vsWavelength", 0}, {"dimensions", 3}}, true},
        {"two dimensions", {{"vsWavelength", 1}, {"dimensions", 2}}, true},
        {"no dimensions", {{"vsWavelength", 1}}, true},
        {"first member missing", {{"vsWavelength", 1}, {"dimensions", 3}}, false},
    };
    for (const auto& c : cases) {
        TraceRepository repo;
        const int t = repo.add(tagged(1));
        // Id 99 is never added, so that case has a member list whose first id finds no trace.
        TraceCollectionInfo info = collection("c", {c.traceExists ? t : 99});
        info.intMetadata = c.meta;
        const int id = repo.addCollection(std::move(info));
        kinetics::repo::migrateLegacy3dCollection(repo, id);
        EXPECT_TRUE(repo.spectralCollections.empty()) << c.what;
        EXPECT_TRUE(repo.spectralMatrices.empty()) << c.what;
    }
    TraceRepository empty;
    kinetics::repo::migrateLegacy3dCollection(empty, 3); // absent id
    EXPECT_TRUE(empty.spectralCollections.empty());
}

TEST(TraceRepository, ArchivingAndRawOrderViews)
{
    TraceRepository repo;
    const int a = repo.addCollection(collection("a"));
    const int b = repo.addCollection(collection("b"));
    const int s = repo.addSpectralCollection({});
    // Only the plain list gets the stray 99, and the creation order does not.
    repo.collectionOrder.push_back(99); // as an inconsistent record could leave it

    EXPECT_TRUE(repo.setArchived(a, true));
    EXPECT_FALSE(repo.setArchived(50, true));
    // With archived ones included the stored list comes back as it is, 99 included. Without them
    // each id has to belong to a collection that is not archived, which drops both a and 99.
    EXPECT_EQ(repo.collectionIdsInOrder(true), (Ids{a, b, 99}));
    EXPECT_EQ(repo.collectionIdsInOrder(false), (Ids{b}));
    // This view mixes both kinds in the order they were added: a is 1, b is 2 and the spectral
    // collection is 3.
    EXPECT_EQ(repo.collectionIdsInCreationOrder(false), (Ids{b, s}));
    EXPECT_EQ(repo.collectionIdsInCreationOrder(true), (Ids{a, b, s}));

    EXPECT_TRUE(repo.setArchived(s, true));
    EXPECT_TRUE(repo.spectralCollectionIdsInOrder(false).empty());
    EXPECT_EQ(repo.spectralCollectionIdsInOrder(true), (Ids{s}));

    // Removed collections leave the creation view in both modes.
    repo.removeCollection(b);
    EXPECT_EQ(repo.collectionIdsInCreationOrder(true), (Ids{a, s}));

    // Both kinds under one id are archived together.
    repo.addSpectralCollectionWithId(a, {});
    EXPECT_TRUE(repo.setArchived(a, false));
    EXPECT_FALSE(repo.getCollection(a)->archived);
    EXPECT_FALSE(repo.getSpectralCollection(a)->archived);
}

TEST(TraceRepository, MemberViewsSkipMissingObjects)
{
    TraceRepository repo;
    const int t1 = repo.add(tagged(1));
    const int t2 = repo.add(tagged(2));
    // The ids are {2, 77, 1}. The view drops 77 and keeps the order of the member list, not the
    // order of the ids.
    const int c = repo.addCollection(collection("c", {t2, 77, t1}));
    const auto members = repo.getTracesInCollection(c);
    ASSERT_EQ(members.size(), 2u);
    // Equal pointers show that the view hands out the stored traces themselves, so changes made
    // through the Mut variant reach the repository.
    EXPECT_EQ(members[0], repo.get(t2));
    EXPECT_EQ(members[1], repo.get(t1));
    EXPECT_EQ(repo.getTracesInCollectionMut(c), (std::vector<Trace*>{repo.get(t2), repo.get(t1)}));
    // An unknown collection id gives an empty list instead of an exception.
    EXPECT_TRUE(repo.getTracesInCollection(555).empty());

    repo.remove(t1);
    repo.remove(t2);
    EXPECT_TRUE(repo.getTracesInCollection(c).empty());

    const int m = repo.addSpectralMatrix({});
    const int s = repo.addSpectralCollection(spectralCollection({88, m}));
    EXPECT_EQ(repo.getMatricesInCollection(s), (std::vector<const spectra::SpectralMatrix*>{repo.getSpectralMatrix(m)}));
    EXPECT_TRUE(repo.getMatricesInCollection(c).empty()); // a plain collection is no spectral one
}

TEST(TraceRepository, CollectionQueriesAndRemovals)
{
    TraceRepository repo;
    const int t1 = repo.add(tagged(1));
    const int t2 = repo.add(tagged(2));
    // t1 is listed twice on purpose: the lookup below must report this collection once, and
    // removing t1 must take out both entries.
    const int a = repo.addCollection(collection("a", {t1, t2, t1}));
    const int b = repo.addCollection(collection("b", {t2}));

    EXPECT_EQ(repo.getCollectionsForTrace(t1), (Ids{a}));
    // Sorted first because the order of the result is not part of what is checked.
    Ids both = repo.getCollectionsForTrace(t2);
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (Ids{a, b}));
    EXPECT_TRUE(repo.getCollectionsForTrace(99).empty());

    ASSERT_NE(repo.findCollectionByName("b"), nullptr);
    EXPECT_EQ(repo.findCollectionByName("b")->id, b);
    // Names are matched with case, and a name that is not found gives a null pointer.
    EXPECT_EQ(repo.findCollectionByName("B"), nullptr);

    repo.removeTraceFromAllCollections(t1);
    EXPECT_EQ(repo.getCollection(a)->traceIds, (Ids{t2}));
    EXPECT_TRUE(repo.contains(t1)); // only the membership goes

    // Removes the member traces that exist; other collections keep their ids.
    repo.getCollection(a)->traceIds = {t2, 50, t1};
    // The result counts traces actually deleted: t2 and t1 exist and 50 does not, so it is 2.
    EXPECT_EQ(repo.removeCollectionWithTraces(a), 2);
    EXPECT_FALSE(repo.containsCollection(a));
    EXPECT_TRUE(repo.traces.empty());
    // The trace t2 is gone, yet this collection still lists its id. Such leftovers are why the
    // member views skip ids they cannot find.
    EXPECT_EQ(repo.getCollection(b)->traceIds, (Ids{t2}));
    EXPECT_EQ(repo.removeCollectionWithTraces(a), 0);
    EXPECT_EQ(repo.collectionOrder, (Ids{b}));
    EXPECT_EQ(repo.creationOrder, (Ids{b}));
}

TEST(TraceRepository, DecompositionLineage)
{
    TraceRepository repo;
    spectra::SvdDecomposition d;
    // The source id is not checked against the stored traces: this repository holds none, and the
    // add succeeds.
    d.sourceId = 3;
    const int d1 = repo.addDecomposition(d);
    const int d2 = repo.addDecomposition(d);
    d.sourceId = 4;
    const int d3 = repo.addDecomposition(d);

    spectra::SelfModelDecomposition s;
    s.decompositionId = d3;
    const int s1 = repo.addSelfModelDecomposition(s);
    s.decompositionId = d1;
    repo.addSelfModelDecomposition(s);

    // Two decompositions share source 3 and either may be returned, so a caller must not rely on
    // getting the first.
    const auto* bySource = repo.findDecompositionBySource(3);
    ASSERT_NE(bySource, nullptr);
    EXPECT_TRUE(bySource->id == d1 || bySource->id == d2);
    EXPECT_EQ(repo.findDecompositionBySource(9), nullptr);
    ASSERT_NE(repo.findSelfModelBySource(d3), nullptr);
    EXPECT_EQ(repo.findSelfModelBySource(d3)->id, s1);
    // The const call gives the same stored entry as the lookup by id.
    EXPECT_EQ(std::as_const(repo).findSelfModelBySource(d3), repo.getSelfModelDecomposition(s1));
    EXPECT_EQ(repo.findSelfModelBySource(d2), nullptr);

    // Both decompositions with source 3 are removed and counted. A repeat finds none and returns
    // 0.
    EXPECT_EQ(repo.removeDecompositionsForTrace(3), 2);
    EXPECT_EQ(repo.removeDecompositionsForTrace(3), 0);
    EXPECT_TRUE(repo.containsDecomposition(d3));
    EXPECT_EQ(repo.removeSelfModelsForDecomposition(d3), 1);
    EXPECT_FALSE(repo.containsSelfModelDecomposition(s1));
    // The survivor is the self-model that refers to d1, although d1 was removed above. Removing
    // decompositions does not remove their self-models, so that takes a separate call.
    EXPECT_EQ(repo.selfModelDecompositions.size(), 1u);

    EXPECT_TRUE(repo.removeDecomposition(d3));
    EXPECT_FALSE(repo.removeDecomposition(d3));
}

TEST(TraceRepository, CloneIsDeepAndMoveTransfers)
{
    TraceRepository repo;
    const int t = repo.add(tagged(1));
    const int c = repo.addCollection(collection("c", {t}));
    const int m = repo.addSpectralMatrix({});
    const int s = repo.addSpectralCollection(spectralCollection({m}));
    repo.addDecomposition({});
    repo.addSelfModelDecomposition({});
    // Address of the stored entry, used below to see whether adding or moving relocates it.
    const Trace* stable = repo.get(t);

    TraceRepository copy = repo.clone();
    EXPECT_EQ(copy.nextId, repo.nextId);
    EXPECT_EQ(copy.collectionOrder, repo.collectionOrder);
    EXPECT_EQ(copy.spectralCollectionOrder, repo.spectralCollectionOrder);
    EXPECT_EQ(copy.creationOrder, repo.creationOrder);
    EXPECT_EQ(copy.collections, repo.collections);
    EXPECT_EQ(copy.spectralCollections, repo.spectralCollections);
    EXPECT_EQ(copy.spectralMatrices, repo.spectralMatrices);
    EXPECT_EQ(copy.decompositions, repo.decompositions);
    EXPECT_EQ(copy.selfModelDecompositions, repo.selfModelDecompositions);
    // Different addresses show that the copy owns its own traces. The edits that follow must
    // therefore leave the source unchanged.
    EXPECT_NE(copy.get(t), repo.get(t));
    copy.get(t)->data()[0] = 5.0;
    copy.getCollection(c)->name = "changed";
    EXPECT_EQ(repo.get(t)->data()[0], 1.0);
    EXPECT_EQ(repo.getCollection(c)->name, "c");

    // Entries do not move when others are added.
    for (int i = 0; i < 500; ++i)
        repo.add(tagged(i));
    // Five hundred adds would force a plain array to reallocate, so pointers to entries have to
    // survive growth of the container.
    EXPECT_EQ(repo.get(t), stable);

    // Moving hands over the entries themselves.
    TraceRepository moved = std::move(repo);
    EXPECT_EQ(moved.get(t), stable);
    EXPECT_TRUE(moved.containsSpectralCollection(s));
    // Six objects were stored at the start and 500 traces after them, which uses ids 1 to 506.
    EXPECT_EQ(moved.nextId, 507);

    copy.clear();
    EXPECT_TRUE(copy.traces.empty() && copy.collections.empty() && copy.spectralMatrices.empty());
    EXPECT_TRUE(copy.creationOrder.empty() && copy.collectionOrder.empty());
    EXPECT_EQ(copy.nextId, 1);
}

} // namespace
