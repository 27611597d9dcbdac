/*
 * Checks what happens after a spectral fit has finished: solving for component spectra, rebuilding
 * the observed matrix and storing both in the repository. The data are closed-form bands, so the
 * solved components and reconstructions can be compared with known functions. Storing takes two
 * stages: a build step that only reads the repository and returns a delta with ids already
 * assigned, and an apply step that checks the delta against the repository and then changes it.
 * The ids are counted from nextId at build time, so the repository must not change between the two
 * stages. Most tests start from a model, simulate it once with outcomeOf and pass the selected
 * experiments on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "fitting/completion/spectral_completion.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/evaluation/spectral_fixture.h"
#include "primitives/binary_io.h"

namespace fitting {
namespace {

using spectest::SpectralModel;
using spectest::SpectralSetup;

// Simulation of every experiment at the model's values, as a finished fit hands it over.
FitOutcome outcomeOf(const SpectralModel& m)
{
    // No fit is run: the parameters are the ones the data were made with, so the remaining errors
    // come from the integration and the solve.
    FitSimulator simulator(m.model, &m.repository, FitDomain::wholeSystem(m.model));
    std::vector<std::vector<double>> p;
    // The vectors are stored first because the simulator receives only raw pointers into them.
    // They must outlive the call below, and p must not grow after a pointer has been handed out.
    for (int i = 0; i < simulator.experimentCount(); ++i) p.push_back(simulator.buildPVector(i));
    FitOutcome outcome;
    outcome.simulation =
        simulator.simulate([&](int i) { return p[static_cast<std::size_t>(i)].data(); }, nullptr, false);
    // The selection reads its experiments from these ids; with the list empty no experiment would
    // count as fitted.
    for (const auto& e : m.model.experiments) outcome.results.experimentIds.push_back(e.id);
    return outcome;
}

// Serialises the whole repository so that two states can be compared at once. Equal buffers before
// and after a call show that the call left no trace in anything that is saved.
std::vector<char> bytes(const kinetics::TraceRepository& repository)
{
    std::vector<char> buffer;
    xcore::MemSink sink(buffer);
    EXPECT_TRUE(repository.saveBinary(sink));
    return buffer;
}

// Fixed texts and a fixed time stamp, so a test can find each label again in the stored metadata
// and no result depends on the clock.
SpectralCompletionLabels labels()
{
    SpectralCompletionLabels l;
    l.utc = 1700000000;
    l.source = "SpectraFit Results now";
    l.op = "fit";
    l.componentsOptime = "Components: now";
    l.reconstructedOptime = "Reconstructed: now";
    l.displayResidual = 1;
    l.viewmode = 2;
    l.logZ = 0;
    return l;
}

std::vector<int> ids(const std::vector<spectra::SpectralMatrix>& matrices)
{
    std::vector<int> out;
    for (const auto& m : matrices) out.push_back(m.id);
    return out;
}

// The closed-form data: component spectra are the two bands, the reconstruction the observed matrix
// (to the accuracy of the simulated concentrations).
void expectBands(const SpectralModel& m, const spectra::SpectralMatrix& a, const spectra::SpectralMatrix& b)
{
    // An ASSERT leaves only this helper, not the calling test; here it keeps the loop from reading
    // past a matrix of the wrong width.
    ASSERT_EQ(a.wavelengthCount, m.setup.wavelengths);
    for (int j = 0; j < m.setup.wavelengths; ++j) {
        const double l = m.wavelength(j);
        EXPECT_NEAR(a.values[static_cast<std::size_t>(j)], spectest::bandA(l), 1e-5) << l;
        EXPECT_NEAR(b.values[static_cast<std::size_t>(j)], spectest::bandB(l), 1e-5) << l;
    }
}

TEST(SpectralCompletion, PerExperimentDeltaHasGapFreeIdsAndRecoversTheData)
{
    SpectralModel m(SpectralSetup{}, 2);
    FitConfig config = m.config();
    // Each experiment gets its own solution, so two component collections are expected instead of
    // one shared by both.
    config.spectraComponentsPerExperiment = true;
    const FitOutcome outcome = outcomeOf(m);
    const SpectralFitSelection selection = selectSpectralFitExperiments(m.model, outcome.results);
    ASSERT_EQ(selection.indices, (std::vector<int>{0, 1}));

    const std::vector<char> before = bytes(m.repository);
    // All new ids count up from here: the header collection takes N, then the matrices of a group
    // come before the collection that lists them.
    const int N = m.repository.nextId;
    RepositoryDelta delta = buildSpectralFitRepositoryDelta(m.model, m.repository, outcome, config, selection, labels());
    EXPECT_EQ(bytes(m.repository), before);  // the build only reads

    EXPECT_TRUE(delta.hasSpectralFits);
    EXPECT_TRUE(delta.message.empty());
    // Noise-free data and the true parameters leave almost no residual, so a larger sum would mean
    // that the solve paired concentrations and spectra wrongly.
    EXPECT_LT(delta.totalSse, 1e-10);
    ASSERT_EQ(delta.collections.size(), 1u);
    const auto& header = delta.collections[0];
    EXPECT_EQ(header.id, N);
    EXPECT_EQ(header.intMetadata.at("fitSpectraComponentsPerExperiment"), 1);
    EXPECT_EQ(header.intMetadata.at("fitSpectraTotal3D"), 1);
    EXPECT_EQ(header.intMetadata.at("expCount"), 2);
    EXPECT_EQ(header.intMetadata.at("spectraExpCount"), 2);
    EXPECT_EQ(header.intMetadata.at("exp1_id"), m.model.experiments[1].id);
    EXPECT_EQ(header.stringMetadata.at("source"), "SpectraFit Results now");

    // Matrices N+1, N+2, collection N+3; N+4, N+5, collection N+6; then matrix/collection pairs.
    EXPECT_EQ(ids(delta.spectralMatrices), (std::vector<int>{N + 1, N + 2, N + 4, N + 5, N + 7, N + 9}));
    // Two component collections come first, then two reconstructions, in experiment order.
    ASSERT_EQ(delta.spectralCollections.size(), 4u);
    const auto& c0 = delta.spectralCollections[0];
    const auto& c1 = delta.spectralCollections[1];
    EXPECT_EQ(c0.id, N + 3);
    EXPECT_EQ(c0.matrixIds, (std::vector<int>{N + 1, N + 2}));
    EXPECT_EQ(c0.intMetadata.at("expId"), m.model.experiments[0].id);
    // The component collections point back to the header, which ties all parts of one fit
    // together.
    EXPECT_EQ(c0.intMetadata.at("spectraFitId"), N);
    EXPECT_EQ(c1.id, N + 6);
    expectBands(m, delta.spectralMatrices[0], delta.spectralMatrices[1]);
    expectBands(m, delta.spectralMatrices[2], delta.spectralMatrices[3]);

    for (int k = 0; k < 2; ++k) {
        // The offsets skip the two component collections and the four component matrices that come
        // before the reconstructions.
        const auto& rc = delta.spectralCollections[static_cast<std::size_t>(2 + k)];
        const auto& rm = delta.spectralMatrices[static_cast<std::size_t>(4 + k)];
        EXPECT_EQ(rc.id, N + 8 + 2 * k);
        EXPECT_EQ(rc.matrixIds, (std::vector<int>{rm.id}));
        // Each reconstruction must name the components of its own experiment: N+3 for the first
        // and N+6 for the second.
        EXPECT_EQ(rc.intMetadata.at("postulatedComponentsId"), k == 0 ? N + 3 : N + 6);
        EXPECT_EQ(rc.intMetadata.at("observedSpectraId"), *m.model.experiments[static_cast<std::size_t>(k)].metadata.spectralData);
        EXPECT_EQ(rc.intMetadata.at("sourceCollectionId"), -1);
        EXPECT_EQ(rc.intMetadata.at("viewmode"), 2);
        ASSERT_EQ(rm.timeCount, m.setup.times);
        ASSERT_EQ(rm.values.size(), static_cast<std::size_t>(m.setup.times * m.setup.wavelengths));
        // Time-major, as every spectral matrix.
        for (int t = 0; t < m.setup.times; t += 6) {
            for (int j = 0; j < m.setup.wavelengths; j += 5) {
                EXPECT_NEAR(rm.values[static_cast<std::size_t>(t * m.setup.wavelengths + j)], m.value(t, j), 1e-5);
            }
        }
    }

    applySpectralFitRepositoryDelta(m.repository, delta);
    EXPECT_TRUE(m.repository.containsCollection(N));
    EXPECT_TRUE(m.repository.containsSpectralCollection(N + 10));
    // The last id used is N+10, the second reconstruction, so the counter has to stand just behind
    // it.
    EXPECT_EQ(m.repository.nextId, N + 11);
}

TEST(SpectralCompletion, SharedSolutionAndKnownSpectra)
{
    SpectralSetup setup;
    setup.knownB = true;
    SpectralModel m(setup, 3);
    const FitConfig config = m.config();  // components shared by default
    const FitOutcome outcome = outcomeOf(m);
    const auto selection = selectSpectralFitExperiments(m.model, outcome.results);
    const RepositoryDelta delta =
        buildSpectralFitRepositoryDelta(m.model, m.repository, outcome, config, selection, labels());
    // Reading nextId after the build is valid because the build does not change the repository.
    const int N = m.repository.nextId;
    EXPECT_EQ(delta.collections[0].intMetadata.at("fitSpectraComponentsPerExperiment"), 0);
    // One component collection, no expId; its list holds A (solved) and B (the known spectrum).
    ASSERT_EQ(delta.spectralCollections.size(), 4u);
    const auto& components = delta.spectralCollections[0];
    EXPECT_EQ(components.id, N + 3);
    EXPECT_EQ(components.intMetadata.count("expId"), 0u);
    expectBands(m, delta.spectralMatrices[0], delta.spectralMatrices[1]);
    // All three reconstructions refer to the single shared component collection.
    for (std::size_t k = 1; k < 4; ++k) {
        EXPECT_EQ(delta.spectralCollections[k].intMetadata.at("postulatedComponentsId"), N + 3);
    }

    // One spectral experiment with sharing on is solved alone and still counts as shared.
    SpectralModel single(SpectralSetup{}, 1);
    const FitOutcome o1 = outcomeOf(single);
    // The selection {0} names the experiment by its index in the model, not by its id.
    const SpectralFitSolution s1 = solveSpectralFitCompletion(single.model, single.repository, o1.simulation, {0},
                                                              single.config());
    EXPECT_TRUE(s1.shared);
    EXPECT_EQ(s1.results.size(), 1u);
    const RepositoryDelta d1 = buildSpectralFitRepositoryDelta(single.model, single.repository, o1, single.config(),
                                                               selectSpectralFitExperiments(single.model, o1.results),
                                                               labels());
    EXPECT_EQ(d1.collections[0].intMetadata.at("fitSpectraComponentsPerExperiment"), 0);
}

TEST(SpectralCompletion, UnplottedObservableTakesNoSpectrum)
{
    // Observables A, A + B, B with the middle one hidden but still carrying a
    // known spectrum: the solve leaves it out, so must the stored components.
    SpectralModel m(SpectralSetup{}, 1);
    kinetics::Experiment& e = m.model.experiments[0];
    e.observables = {"A", "A + B", "B"};
    // Index 1 is the observable A + B. Hiding it while its spectrum id stays set tests that the
    // plotted flag decides, not the presence of a spectrum.
    e.metadata.plottedObservables[1] = false;
    e.metadata.observableSpectraIds[1] =
        m.repository.add(m.spectrumTrace(+[](double l) { return spectest::bandA(l) + spectest::bandB(l); }));
    const FitOutcome outcome = outcomeOf(m);
    const RepositoryDelta delta = buildSpectralFitRepositoryDelta(
        m.model, m.repository, outcome, m.config(), selectSpectralFitExperiments(m.model, outcome.results), labels());
    ASSERT_TRUE(delta.message.empty());
    ASSERT_EQ(delta.spectralCollections.size(), 2u);  // components, reconstruction
    const auto& components = delta.spectralCollections[0];
    // Two matrices for three observables: had the hidden one been stored, its spectrum would sit
    // in second place and the comparison with band B below would fail.
    ASSERT_EQ(components.matrixIds.size(), 2u);
    expectBands(m, delta.spectralMatrices[0], delta.spectralMatrices[1]);
    // Index 2 is the first matrix after the two components, the reconstruction.
    const auto& rm = delta.spectralMatrices[2];
    EXPECT_EQ(delta.spectralCollections[1].intMetadata.at("postulatedComponentsId"), components.id);
    ASSERT_EQ(rm.values.size(), static_cast<std::size_t>(m.setup.times * m.setup.wavelengths));
    for (int t = 0; t < m.setup.times; t += 4)
        for (int j = 0; j < m.setup.wavelengths; j += 3)
            EXPECT_NEAR(rm.values[static_cast<std::size_t>(t * m.setup.wavelengths + j)], m.value(t, j), 1e-5);
}

TEST(SpectralCompletion, NoSpectralExperimentsGiveAnEmptyDelta)
{
    SpectralModel m(SpectralSetup{}, 1);
    FitOutcome outcome = outcomeOf(m);
    // Without experiment ids nothing is selected, although the model itself does hold a spectral
    // experiment.
    outcome.results.experimentIds.clear();
    // An earlier result collection is present, so there is something that could be archived. With
    // no new results to replace it, it must stay as it is, and the list of archives stays empty.
    m.repository.addCollectionWithId(m.repository.nextId, [] {
        kinetics::TraceCollectionInfo c;
        c.intMetadata["spectraFitResults"] = 1;
        return c;
    }());
    const auto selection = selectSpectralFitExperiments(m.model, outcome.results);
    const RepositoryDelta delta =
        buildSpectralFitRepositoryDelta(m.model, m.repository, outcome, m.config(), selection, labels());
    EXPECT_FALSE(delta.hasSpectralFits);
    EXPECT_TRUE(delta.archives.empty());
    EXPECT_TRUE(delta.collections.empty());
    EXPECT_TRUE(delta.spectralMatrices.empty());
}

TEST(SpectralCompletion, ArchivesCarryThePreviousStampAndApplyIsAllOrNothing)
{
    SpectralModel m(SpectralSetup{}, 1);
    auto& repo = m.repository;
    // Both helpers read nextId before adding, so the returned id is the one the collection is
    // stored under and later entries can refer to it. The six collections below get rising ids in
    // the order they are written.
    auto plain = [&](std::initializer_list<std::pair<const char*, long long>> meta, bool archived = false) {
        kinetics::TraceCollectionInfo c;
        for (const auto& [k, v] : meta) c.intMetadata[k] = v;
        c.archived = archived;
        const int id = repo.nextId;
        repo.addCollectionWithId(id, c);
        return id;
    };
    auto spectral = [&](std::initializer_list<std::pair<const char*, long long>> meta) {
        spectra::SpectralCollection c;
        for (const auto& [k, v] : meta) c.intMetadata[k] = v;
        const int id = repo.nextId;
        repo.addSpectralCollectionWithId(id, c);
        return id;
    };
    const int header = plain({{"spectraFitResults", 1}});                // no stamp, nothing met before
    // This stamp is the only one met among the collections to be archived; the next entry has none
    // and takes over 500.
    const int stamped = spectral({{"spectraFitId", header}, {"spectraFitUTC", 500}});
    const int unstamped = spectral({{"spectraFitId", header}});
    // Being archived already, it is left out, and its stamp 7 must not turn up in any archive
    // entry.
    plain({{"spectraFitResults", 1}, {"spectraFitUTC", 7}}, true);      // already archived
    spectral({{"spectraFitId", header}, {"selfModel", 3}});              // belongs to a self-model run
    plain({});                                                            // not a result collection

    const FitOutcome outcome = outcomeOf(m);
    const auto selection = selectSpectralFitExperiments(m.model, outcome.results);
    RepositoryDelta delta = buildSpectralFitRepositoryDelta(m.model, repo, outcome, m.config(), selection, labels());
    // Three of the six qualify: the header and the two spectral collections that belong to it and
    // to no self-model run.
    ASSERT_EQ(delta.archives.size(), 3u);
    EXPECT_EQ(delta.archives[0].collectionId, header);
    // The header has no stamp and comes before any other, so there is nothing to take over and 0
    // is recorded.
    EXPECT_EQ(delta.archives[0].utc, 0);
    EXPECT_EQ(delta.archives[1].collectionId, stamped);
    EXPECT_EQ(delta.archives[1].utc, 500);
    EXPECT_EQ(delta.archives[2].collectionId, unstamped);
    EXPECT_EQ(delta.archives[2].utc, 500);
    EXPECT_EQ(delta.previousUtc, 500);

    // A delta built from another state of the repository is refused and changes nothing.
    RepositoryDelta stale = delta;
    // The bad entry stands behind three valid ones. Archiving while walking the list would already
    // have changed those before the throw, so all entries must be checked first; the comparison of
    // bytes proves it.
    stale.archives.push_back({9999, 1});
    std::vector<char> before = bytes(repo);
    EXPECT_THROW(applySpectralFitRepositoryDelta(repo, stale), std::invalid_argument);
    EXPECT_EQ(bytes(repo), before);
    kinetics::Trace extra(1);
    extra.addColumn(0.0, {1.0});
    // The new trace moves nextId on, so the ids inside the delta no longer fit this repository.
    repo.add(extra);  // takes the id the header was built for
    // The snapshot is taken again because the added trace is an intended change; the old one would
    // differ even if the refused call did nothing.
    before = bytes(repo);
    RepositoryDelta moved = delta;
    EXPECT_THROW(applySpectralFitRepositoryDelta(repo, moved), std::invalid_argument);
    EXPECT_EQ(bytes(repo), before);
}

TEST(SpectralCompletion, ApplyArchivesThenAdds)
{
    SpectralModel m(SpectralSetup{}, 1);
    auto& repo = m.repository;
    kinetics::TraceCollectionInfo old;
    old.intMetadata["spectraFitResults"] = 1;
    const int oldId = repo.nextId;
    repo.addCollectionWithId(oldId, old);
    const FitOutcome outcome = outcomeOf(m);
    RepositoryDelta delta = buildSpectralFitRepositoryDelta(m.model, repo, outcome, m.config(),
                                                            selectSpectralFitExperiments(m.model, outcome.results),
                                                            labels());
    // The old collection has no stamp, so the build would record 0. Replacing it with 42 shows
    // that apply writes the stamp found in the delta and does not work it out again.
    delta.archives[0].utc = 42;
    // Read before apply, while the delta is still known to be as the build left it.
    const int N = delta.collections[0].id;
    applySpectralFitRepositoryDelta(repo, delta);
    EXPECT_TRUE(repo.getCollection(oldId)->archived);
    EXPECT_EQ(repo.getCollection(oldId)->intMetadata.at("spectraFitUTC"), 42);
    // The new header carries the stamp from the labels, which becomes the previous stamp when the
    // next fit archives it.
    EXPECT_EQ(repo.getCollection(N)->intMetadata.at("spectraFitUTC"), labels().utc);
    EXPECT_EQ(repo.getSpectralCollection(N + 3)->stringMetadata.at("source"), "SpectraFit: Components");
    // With one experiment the ids are N for the header, N+1 and N+2 for the component matrices,
    // N+3 for their collection, N+4 for the reconstructed matrix and N+5 for its collection.
    EXPECT_EQ(repo.getSpectralCollection(N + 5)->stringMetadata.at("source"), "SpectraFit: Reconstructed");
    // Applying the same delta twice is refused.
    EXPECT_THROW(applySpectralFitRepositoryDelta(repo, delta), std::invalid_argument);
}

TEST(SpectralCompletion, IdleHelpersFollowTheSolution)
{
    SpectralModel m(SpectralSetup{}, 2);
    FitConfig config = m.config();
    config.spectraComponentsPerExperiment = true;
    const FitOutcome outcome = outcomeOf(m);
    const auto selection = selectSpectralFitExperiments(m.model, outcome.results);
    // The solution is computed once and then used by both helpers below; its results follow the
    // order of selection.indices, so the same selection has to be passed along with it.
    const SpectralFitSolution solution =
        solveSpectralFitCompletion(m.model, m.repository, outcome.simulation, selection.indices, config);
    ASSERT_EQ(solution.results.size(), 2u);

    const auto updates = prepareComponentSpectraUpdates(m.model, m.repository, selection, solution);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1].experimentId, m.model.experiments[1].id);
    ASSERT_EQ(updates[0].spectra.size(), 2u);
    // A component spectrum is a trace with one column per wavelength and a single row, so
    // getData(3, 0) is the value at the fourth wavelength.
    EXPECT_EQ(updates[0].spectra[0].columnCount(), static_cast<std::size_t>(m.setup.wavelengths));
    EXPECT_NEAR(updates[0].spectra[1].getData(3, 0), spectest::bandB(m.wavelength(3)), 1e-5);

    const auto one = reconstructSpectralFitCompletion(m.model, m.repository, outcome.simulation, selection, solution,
                                                      {-1, 77});
    // A target of -1 skips the experiment at that position, and 77 is handed through as the id to
    // write to. Only the second experiment is rebuilt.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].targetId, 77);
    EXPECT_EQ(one[0].experimentId, m.model.experiments[1].id);
    EXPECT_EQ(one[0].observedSpectraId, *m.model.experiments[1].metadata.spectralData);
    // One target for two experiments does not match by position, and the list then filters
    // nothing: both are rebuilt.
    EXPECT_EQ(reconstructSpectralFitCompletion(m.model, m.repository, outcome.simulation, selection, solution, {5})
                  .size(),
              2u);
}

TEST(SpectralCompletion, ModelFitRefreshAndComponentTraces)
{
    // A refresh needs the first flag set and the second one clear.
    EXPECT_TRUE(shouldRefreshModelFit(true, false));
    EXPECT_FALSE(shouldRefreshModelFit(true, true));
    EXPECT_FALSE(shouldRefreshModelFit(false, false));
    const auto traces = componentSpectraToModernTraces({{1, 2}, {3, 4, 5}}, {400, 410, 420});
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].columnCount(), 3u);
    // The first spectrum has two values for three wavelengths; the missing last one is filled with
    // 0, so both traces keep the same length.
    EXPECT_EQ(traces[0].getData(2, 0), 0.0);
    EXPECT_EQ(traces[1].getData(2, 0), 5.0);
    // The wavelength takes the place of time in the trace, and the vsWavelength property is what
    // marks the axis as such.
    EXPECT_EQ(traces[1].getTime(1), 410.0);
    EXPECT_EQ(traces[0].properties().intProperties.at("vsWavelength"), 1);
}

}  // namespace
}  // namespace fitting
