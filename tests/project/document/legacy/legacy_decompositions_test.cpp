/*
 * Checks that SVD decompositions are rebuilt from the amplitude and spectrum traces that legacy
 * files kept as collections, and that known spectra are projected onto them. A table of option
 * values per experiment names the two collections, the source data and the component count.
 * rebuildDecompositions stores its result in the trace repository, where the tests look it up by
 * source id 42. projectKnownSpectra comes after it, because it needs the rebuilt basis spectra.
 */
#include "project/document/legacy/legacy_decompositions.h"

#include <gtest/gtest.h>

#include <vector>

namespace xcore::document {
namespace {

kinetics::TraceCollectionInfo collection(const std::string& name, std::vector<int> members) {
    kinetics::TraceCollectionInfo c;
    c.name = name;
    c.traceIds = std::move(members);
    return c;
}

// Builds a single-row trace with one column per time. values must be at least as long as times,
// since the loop runs over times and indexes both.
kinetics::Trace trace(const std::vector<double>& times, const std::vector<double>& values) {
    kinetics::Trace t(1);
    for (std::size_t i = 0; i < times.size(); ++i) t.addColumn(times[i], {values[i]});
    return t;
}

// One experiment with one table at the same index, and a repository with two amplitude and two
// spectrum traces. The table starts empty, so a test calls keys() before rebuilding.
struct Fixture {
    kinetics::System model;
    kinetics::TraceRepository repo;
    std::vector<v2::HashTable> tables;
    int amplitudes = -1;
    int spectra = -1;

    Fixture() {
        kinetics::Trace a0 = trace({0, 1, 2}, {1, 2, 3});
        // Only the first amplitude trace carries a singular value. The second shows the fallback,
        // 1.0 in the expected {7.0, 1.0}.
        a0.properties().doubleProperties["singularValue"] = 7.0;
        const int t0 = repo.add(std::move(a0));
        const int t1 = repo.add(trace({0, 1}, {4, 5}));  // shorter than the time axis
        amplitudes = repo.addCollection(collection("amplitudes", {t0, t1}));
        const int s0 = repo.add(trace({400, 500}, {0.1, 0.2}));
        const int s1 = repo.add(trace({400, 500}, {0.3, 0.4}));
        spectra = repo.addCollection(collection("spectra", {s0, s1}));
        model.experiments.resize(1);
        tables.emplace_back(16);
    }
    // Takes the amplitude collection, the spectrum collection, the source id and the component
    // count, in that order. The tests pass -1 as a collection id for "none".
    void keys(int a, int s, int d, int e) {
        tables[0].putI("amplitudesSVD", a);
        tables[0].putI("spectraSVD", s);
        tables[0].putI("spectralData", d);
        tables[0].putI("eigenCountSVD", e);
    }
};

TEST(LegacyDecompositions, RebuiltFromAmplitudeAndSpectraCollections) {
    Fixture f;
    // A component count of 0 means that the collection decides: it has two traces, so two
    // components are rebuilt and eigenCountSVD is set to 2.
    f.keys(f.amplitudes, f.spectra, 42, 0);
    rebuildDecompositions(f.model, f.repo, f.tables);
    const spectra::SvdDecomposition* d = f.repo.findDecompositionBySource(42);
    ASSERT_TRUE(d);
    EXPECT_EQ(f.model.experiments[0].metadata.eigenCountSVD, 2);
    EXPECT_EQ(d->componentCount, 2);
    EXPECT_EQ(d->singularValues, (std::vector<double>{7.0, 1.0}));
    EXPECT_EQ(d->times, (std::vector<double>{0, 1, 2}));
    // Time side: element t x k + j; the short trace leaves its last value 0.
    EXPECT_EQ(d->vt, (std::vector<double>{1, 4, 2, 5, 3, 0}));
    EXPECT_EQ(d->wavelengths, (std::vector<double>{400, 500}));
    // Laid out the other way round from vt: first the whole spectrum of component 0, then that of
    // component 1.
    EXPECT_EQ(d->u, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(d->maxComponents, 10);
    EXPECT_EQ(d->cutoff, 0.01);

}

TEST(LegacyDecompositions, CountsAndMissingPieces) {
    {
        Fixture f;  // one component asked for; no wavelength side
        // Asking for 1 uses only the first of the two amplitude traces, so vt is that trace alone.
        // The count was given and not derived, hence eigenCountSVD stays unset.
        f.keys(f.amplitudes, -1, 42, 1);
        rebuildDecompositions(f.model, f.repo, f.tables);
        const spectra::SvdDecomposition* d = f.repo.findDecompositionBySource(42);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->vt, (std::vector<double>{1, 2, 3}));
        EXPECT_TRUE(d->u.empty());
        EXPECT_FALSE(f.model.experiments[0].metadata.eigenCountSVD);
    }
    {
        Fixture f;  // an empty amplitude collection keeps the stored count
        const int empty = f.repo.addCollection(collection("empty", {}));
        // The count derived from an empty collection would be 0. Nothing is rebuilt then, and the
        // 5 already stored must not be overwritten.
        f.keys(empty, -1, 42, 0);
        f.model.experiments[0].metadata.eigenCountSVD = 5;
        rebuildDecompositions(f.model, f.repo, f.tables);
        EXPECT_FALSE(f.repo.findDecompositionBySource(42));
        EXPECT_EQ(f.model.experiments[0].metadata.eigenCountSVD, 5);
    }
    for (int e : {-1}) {
        Fixture f;
        f.keys(f.amplitudes, -1, 42, e);
        rebuildDecompositions(f.model, f.repo, f.tables);
        EXPECT_FALSE(f.repo.findDecompositionBySource(42));
    }
}

// A known spectrum three times the one basis spectrum projects to 3.
TEST(LegacyDecompositions, KnownSpectraProjection) {
    kinetics::System model;
    kinetics::TraceRepository repo;
    const int a0 = repo.add(trace({400, 500}, {1, 1}));
    const int amplitudes = repo.addCollection(collection("amplitudes", {a0}));
    // The basis spectrum has unit length (0.36 + 0.64 = 1), so the coefficient is the plain dot
    // product: 0.6 * 1.8 + 0.8 * 2.4 = 1.08 + 1.92 = 3.
    const int s0 = repo.add(trace({400, 500}, {0.6, 0.8}));
    const int spectra = repo.addCollection(collection("spectra", {s0}));
    const int known = repo.add(trace({400, 500}, {1.8, 2.4}));
    model.experiments.resize(2);
    for (kinetics::Experiment& e : model.experiments) {
        e.observables = {"A", "svd_1"};
        e.metadata.spectralData = 42;
    }
    // Both experiments refer to the same data, but only the first names a known spectrum, for
    // observable 0. That index returns in indices below.
    model.experiments[0].metadata.observableSpectraIds[0] = known;
    std::vector<v2::HashTable> tables;
    tables.emplace_back(16);
    tables[0].putI("amplitudesSVD", amplitudes);
    tables[0].putI("spectraSVD", spectra);
    tables[0].putI("spectralData", 42);
    rebuildDecompositions(model, repo, tables);
    projectKnownSpectra(model, repo);
    const auto& k = model.experiments[0].metadata.knownSpectraCoefficients;
    ASSERT_TRUE(k);
    ASSERT_EQ(k->coefficients.size(), 1u);
    ASSERT_EQ(k->coefficients[0].size(), 1u);
    EXPECT_NEAR(k->coefficients[0][0], 3.0, 1e-12);
    EXPECT_EQ(k->indices, (std::vector<std::int32_t>{0}));
    // No known spectrum named: nothing is projected.
    EXPECT_FALSE(model.experiments[1].metadata.knownSpectraCoefficients);
}

}  // namespace
}  // namespace xcore::document
