// Decomposing stored spectra, storing decompositions as two collections that
// point at each other, and assigning them to an experiment.

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/session/edits/composite_generator.h"
#include "plug_pellan/_mox/session/edits/decomp_spectra.h"

namespace mox::session {
namespace {

// A time-major matrix of T times and W wavelengths with the given values.
spectra::SpectralMatrix matrix(int T, int W, const std::vector<double>& values)
{
    spectra::SpectralMatrix m;
    m.timeCount = T;
    m.wavelengthCount = W;
    // The number of values is not checked against T * W, which a later test uses to store a matrix
    // that is one value short.
    m.values = values;
    // Times run 0, 0.5, 1, ... and wavelengths 400, 410, 420, ..., the axes that the decomposition
    // products are expected to carry over.
    for (int t = 0; t < T; ++t) m.times.push_back(0.5 * t);
    for (int w = 0; w < W; ++w) m.wavelengths.push_back(400.0 + 10.0 * w);
    // This text reappears at the end of the products' own source, as in "SVD.U / file.txt".
    m.stringMetadata["source"] = "file.txt";
    return m;
}

// Singular values s placed on the diagonal of a T x W matrix (T, W >= s.size()).
spectra::SpectralMatrix diagonal(const std::vector<double>& s, int T, int W)
{
    std::vector<double> v(std::size_t(T * W), 0.0);
    // In time-major order row i starts at i * W, so the diagonal element is i * W + i. With W = 4
    // the second singular value lands at index 5.
    for (std::size_t i = 0; i < s.size(); ++i) v[i * std::size_t(W) + i] = s[i];
    return matrix(T, W, v);
}

TEST(SvdLag1, AutocorrelationLeavesTheFirstDeviationOutOfTheDenominator)
{
    const double x[] = {1, 2, 3, 4};
    double denominator = 0;
    // The mean is 2.5 and the deviations are -1.5, -0.5, 0.5, 1.5. Products of neighbours give
    // 0.75 - 0.25 + 0.75 = 1.25. The squares without the first deviation give 0.25 + 0.25 + 2.25 =
    // 2.75; with it the denominator would be 5.
    EXPECT_DOUBLE_EQ(lag1Autocorrelation(x, 4, &denominator), 1.25 / 2.75);
    EXPECT_DOUBLE_EQ(denominator, 2.75);
    // A single point has no neighbour to pair with, so the result is NaN, and callers must test
    // for that before comparing it with a threshold.
    EXPECT_TRUE(std::isnan(lag1Autocorrelation(x, 1)));
}

TEST(SvdDecomposition, ProductsRebuildTheMatrixAndPointAtEachOther)
{
    testsupport::SessionHost host;
    kinetics::TraceRepository& repo = host.document.repository;
    // Rank two: 3 u1 v1' + 1 u2 v2' with orthonormal u (times) and v (wavelengths).
    const int T = 4, W = 3;
    // Both vectors have length 1, and their product is 0.25 - 0.25 + 0.25 - 0.25 = 0. Together
    // with v1 and v2 this makes 3 and 1 the exact singular values.
    const double u1[] = {0.5, 0.5, 0.5, 0.5}, u2[] = {0.5, -0.5, 0.5, -0.5};
    const double r = 1 / std::sqrt(2.0);
    const double v1[] = {r, r, 0}, v2[] = {0, 0, 1};
    std::vector<double> values;
    // Time is the outer loop, so the value for t and w sits at t * W + w, the layout that matrix()
    // expects.
    for (int t = 0; t < T; ++t)
        for (int w = 0; w < W; ++w) values.push_back(3 * u1[t] * v1[w] + 1 * u2[t] * v2[w]);
    const int matrixId = repo.addSpectralMatrix(matrix(T, W, values));
    const std::uint64_t revision = stateOf(*host.session).repositoryRevision;

    int a = 0, b = 0;
    // The ids of the two new collections come back through a and b. The matrix has rank two, so
    // its third singular value is zero up to rounding and falls below the cutoff of 0.01. The last
    // argument is the collection the matrix came from.
    decompSpectraToRepoFromMatrix(*host.session, matrixId, a, b, 0.01, 77);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_GT(stateOf(*host.session).repositoryRevision, revision);

    const kinetics::TraceCollectionInfo& amplitudes = *repo.getCollection(a);
    const spectra::SpectralCollection& basis = *repo.getSpectralCollection(b);
    // The link crosses over: the amplitudes name the basis in idVt, and the basis names the
    // amplitudes in idU. Visibility and assignment to an experiment rely on it.
    EXPECT_EQ(amplitudes.intMetadata.at("idVt"), b);
    EXPECT_EQ(basis.intMetadata.at("idU"), a);
    EXPECT_EQ(amplitudes.intMetadata.at("spectralAmplitudesSVD"), 1);
    EXPECT_EQ(basis.intMetadata.at("spectralBasisSVD"), 1);
    // These keys must agree on both sides, so that either collection alone leads back to the
    // source matrix and source collection.
    for (const auto* ints : {&amplitudes.intMetadata, &basis.intMetadata}) {
        EXPECT_EQ(ints->at("spectralMatrixId"), matrixId);
        EXPECT_EQ(ints->at("vsWavelenId"), matrixId);
        EXPECT_EQ(ints->at("sourceCollectionId"), 77);
        EXPECT_EQ(ints->at("plot"), 1);
        EXPECT_EQ(ints->at("svd"), 1);
    }
    EXPECT_EQ(amplitudes.stringMetadata.at("source"), "SVD.U / file.txt");
    EXPECT_EQ(basis.stringMetadata.at("source"), "SVD.Vt / file.txt");
    // rfind with position 0 can match only at the start, which makes this a prefix test. The rest
    // of the text is left open.
    EXPECT_EQ(amplitudes.stringMetadata.at("optime").rfind("SVD amplitudes: ", 0), 0u);
    EXPECT_EQ(basis.stringMetadata.at("optime").rfind("SVD spectra: ", 0), 0u);
    // The S keys count from 0 while the component names below count from 1, so S0 belongs to U1
    // and Vt1.
    EXPECT_NEAR(amplitudes.doubleMetadata.at("S0"), 3.0, 1e-12);
    EXPECT_NEAR(basis.doubleMetadata.at("S1"), 1.0, 1e-12);

    // The products rebuild the matrix: sum over k of S_k spectrum_k(w) amplitude_k(t).
    ASSERT_EQ(amplitudes.traceIds.size(), 2u);
    ASSERT_EQ(basis.matrixIds.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const kinetics::Trace& course = *repo.get(amplitudes.traceIds[std::size_t(k)]);
        const spectra::SpectralMatrix& spectrum = *repo.getSpectralMatrix(basis.matrixIds[std::size_t(k)]);
        EXPECT_EQ(course.properties().stringProperties.at("name"), "U" + std::to_string(k + 1));
        EXPECT_EQ(spectrum.stringMetadata.at("name"), "Vt" + std::to_string(k + 1));
        EXPECT_EQ(course.time(), (std::vector<double>{0, 0.5, 1, 1.5}));
        EXPECT_EQ(spectrum.wavelengths, (std::vector<double>{400, 410, 420}));
        // The sigma of a component is the inverse of its singular value: 1/3 for the first and 1
        // for the second.
        EXPECT_NEAR(spectrum.doubleMetadata.at("sigmaAvgExternal"), 1.0 / (k == 0 ? 3.0 : 1.0), 1e-12);
    }
    // The sign of a pair of singular vectors is arbitrary, so the vectors are not compared with u
    // and v. The sum of products is the same whichever sign was chosen.
    for (int t = 0; t < T; ++t)
        for (int w = 0; w < W; ++w) {
            double sum = 0;
            for (int k = 0; k < 2; ++k)
                sum += basis.doubleMetadata.at("S" + std::to_string(k)) *
                       repo.getSpectralMatrix(basis.matrixIds[std::size_t(k)])->values[std::size_t(w)] *
                       repo.get(amplitudes.traceIds[std::size_t(k)])->getData(std::size_t(t), 0);
            EXPECT_NEAR(sum, values[std::size_t(t * W + w)], 1e-12);
        }

    // The stored record has the wavelength side in U and the time side in Vt.
    const spectra::SvdDecomposition* d = repo.findDecompositionBySource(matrixId);
    ASSERT_NE(d, nullptr);
    // The record is transposed against the stored matrix: 3 rows for the wavelengths and 4 columns
    // for the times, although the matrix was given with time first.
    EXPECT_EQ(d->rows, W);
    EXPECT_EQ(d->cols, T);
    EXPECT_EQ(d->componentCount, 2);
}

TEST(SvdDecomposition, CutoffAndComponentLimit)
{
    testsupport::SessionHost host;
    kinetics::TraceRepository& repo = host.document.repository;
    int a = 0, b = 0;
    // 5 and 0.5 stay, 0.009 and 0.001 go. The result is the same whether 0.01 is compared with the
    // value itself or with its ratio to the largest, so this case does not tell the two apart.
    decompSpectraToRepoFromMatrix(*host.session, repo.addSpectralMatrix(diagonal({5, 0.5, 0.009, 0.001}, 5, 4)), a,
                                  b, 0.01, -1);
    ASSERT_GE(a, 0);
    EXPECT_EQ(repo.getCollection(a)->traceIds.size(), 2u);
    // A source collection of -1 means none, and then the key is left out instead of being stored
    // as -1.
    EXPECT_FALSE(repo.getCollection(a)->intMetadata.count("sourceCollectionId"));

    std::vector<double> sixteen;
    // The values run from 20 down to 5, far above the cutoff, so what cuts the list below is the
    // limit on the number of components.
    for (int i = 0; i < 16; ++i) sixteen.push_back(20.0 - i);
    const int big = repo.addSpectralMatrix(diagonal(sixteen, 16, 16));
    host.document.model.species = {"A", "B", "C"};
    decompSpectraToRepoFromMatrix(*host.session, big, a, b, 0.01, -1);
    // Ten components with three species here and fourteen with fourteen species below: the limit
    // fits the larger of ten and the species count.
    EXPECT_EQ(repo.getCollection(a)->traceIds.size(), 10u);
    // Only the number of species matters for the limit, so fourteen equal names will do. The
    // second run stores a new pair and overwrites a and b.
    host.document.model.species.assign(14, "S");
    decompSpectraToRepoFromMatrix(*host.session, big, a, b, 0.01, -1);
    EXPECT_EQ(repo.getCollection(a)->traceIds.size(), 14u);
    EXPECT_EQ(repo.getSpectralCollection(b)->matrixIds.size(), 14u);
}

TEST(SvdDecomposition, NothingToDecomposeGivesMinusOne)
{
    testsupport::SessionHost host;
    kinetics::TraceRepository& repo = host.document.repository;
    spectra::SpectralMatrix shortOfValues = matrix(2, 2, {1, 2, 3});
    // Four ways to have nothing to decompose: no times, fewer values than T * W, all zeros and so
    // no singular value above the cutoff, and an id that names no matrix.
    const std::vector<int> ids = {repo.addSpectralMatrix(matrix(0, 3, {})), repo.addSpectralMatrix(shortOfValues),
                                  repo.addSpectralMatrix(matrix(2, 2, {0, 0, 0, 0})), 9999};
    const std::size_t collections = repo.collections.size();
    for (int id : ids) {
        // Starting from 5 proves that the function writes -1 itself and does not just leave its
        // outputs untouched.
        int a = 5, b = 5;
        decompSpectraToRepoFromMatrix(*host.session, id, a, b, 0.01, -1);
        EXPECT_EQ(a, -1) << id;
        EXPECT_EQ(b, -1) << id;
    }
    EXPECT_EQ(repo.collections.size(), collections);
    // The decomposition record has to be absent as well, not just the two collections.
    EXPECT_TRUE(repo.decompositions.empty());
}

TEST(SvdStore, NoComponentsStoresNothing)
{
    testsupport::SessionHost host;
    StoreSvdDecomposition command;
    command.matrixId = 3;
    // An amplitude trace is supplied on purpose: it must not be stored when the command has no
    // components to go with it.
    command.amplitudes = {kinetics::Trace(1)};
    const auto r = std::get<StoreSvdDecompositionResult>(host.session->apply(command));
    EXPECT_EQ(r.amplitudesCollectionId, -1);
    EXPECT_EQ(r.spectraCollectionId, -1);
    EXPECT_EQ(stateOf(*host.session).repositoryRevision, 0u);
    // The next id is still the first one of a new repository, so the refusal used up no id.
    EXPECT_EQ(host.document.repository.nextId, 1);
    EXPECT_TRUE(host.document.repository.traces.empty());
}

TEST(SvdStore, LinkingRewritesOnlyTheSpectralSide)
{
    testsupport::SessionHost host;
    kinetics::TraceRepository& repo = host.document.repository;
    int a = 0, b = 0;
    decompSpectraToRepoFromMatrix(*host.session, repo.addSpectralMatrix(diagonal({2, 1}, 3, 2)), a, b, 0.01, -1);
    // The two ids are written into the named collection as given. The partner is not updated: the
    // amplitudes go on pointing at b in the last check.
    host.session->apply(LinkSvdCollections{b, 50, 60});
    EXPECT_EQ(repo.getSpectralCollection(b)->intMetadata.at("idU"), 50);
    EXPECT_EQ(repo.getSpectralCollection(b)->intMetadata.at("idVt"), 60);
    EXPECT_EQ(repo.getCollection(a)->intMetadata.at("idVt"), b);
}

TEST(SvdStore, ComponentVisibilityFollowsThePartnerCollection)
{
    testsupport::SessionHost host;
    kinetics::TraceRepository& repo = host.document.repository;
    int a = 0, b = 0;
    decompSpectraToRepoFromMatrix(*host.session, repo.addSpectralMatrix(diagonal({2, 1}, 3, 2)), a, b, 0.01, -1);
    // Returns whether the command found something to change. The component index counts from 0.
    const auto visibility = [&](int id, int component, int plot) {
        return std::get<SvdComponentPlotVisibilityResult>(
                   host.session->apply(SetSvdComponentPlotVisibility{id, component, plot}))
            .applied;
    };
    // The basis collection shows or hides amplitude traces, and the other way round.
    EXPECT_TRUE(visibility(b, 1, 0));
    // The call named the basis collection, and the flag landed on the second trace of the
    // amplitudes. The partner is found through idU or idVt.
    EXPECT_EQ(repo.get(repo.getCollection(a)->traceIds[1])->properties().intProperties.at("plot"), 0);
    EXPECT_TRUE(visibility(a, 0, 0));
    EXPECT_EQ(repo.getSpectralMatrix(repo.getSpectralCollection(b)->matrixIds[0])->intMetadata.at("plot"), 0);
    // There are two components, so index 2 is one past the end. It is refused from either side.
    EXPECT_FALSE(visibility(a, 2, 0));
    EXPECT_FALSE(visibility(b, 2, 0));
    // Holds the very same traces but no link to a partner, so the command has nothing to follow
    // and reports false.
    const int plain = kinetics::repo::createCollection(repo, "p", repo.getCollection(a)->traceIds, {}, {}, {});
    EXPECT_FALSE(visibility(plain, 0, 1));
    // The first trace has no plot key at all. The call on a wrote to the spectral matrix, and the
    // refused call on the plain collection wrote nothing.
    EXPECT_EQ(repo.get(repo.getCollection(a)->traceIds[0])->properties().intProperties.count("plot"), 0u);
}

// Experiment 0 of A = B with observables A, B and A + B, simulated, and the
// decomposition of its noise-free composite spectra.
struct Assigned {
    testsupport::SessionHost host;
    int amplitudes = -1;

    Assigned()
    {
        test::loadEquilibriumProject(host.document);
        // Set before simulating, so that the simulation has a column for each of the three
        // observables.
        host.document.model.experiments[0].observables = {"A", "B", "A+B"};
        // Must come before the spectra are generated, since they are built from the session's
        // simulation passed in below.
        host.session->simulateNow();
        xcore::Rng rng(1);
        const CompositeSpectraResult r = generateAndStoreCompositeSpectra(
            host.document.model, host.document.repository, host.session->simulation(), 0, 0.0, 2.0, 40, 0.0, false,
            false, "", 0.01, rng, {});
        // Left at -1 or set to -1 when nothing was decomposed, so a test checks it before using it
        // as an id.
        amplitudes = r.amplitudesCollectionId;
    }
    kinetics::Experiment& experiment() { return host.document.model.experiments[0]; }
};

TEST(SvdAssign, TransformedObservablesFollowTheSurvivingOnesAndLinkTheirTraces)
{
    Assigned f;
    ASSERT_GE(f.amplitudes, 0);
    const kinetics::TraceCollectionInfo& members = *f.host.document.repository.getCollection(f.amplitudes);
    ASSERT_EQ(members.traceIds.size(), 2u);
    const std::uint64_t revision = stateOf(*f.host.session).modelRevision;

    f.host.session->apply(AssignSvdToExperiment{f.amplitudes, 0});
    kinetics::Experiment& e = f.experiment();
    // The three original observables keep places 0 to 2, and the two components follow at 3 and 4.
    ASSERT_EQ(e.observables.size(), 5u);
    EXPECT_NE(e.observables[3].find("svd_"), std::string::npos);
    EXPECT_NE(e.observables[4].find("svd_"), std::string::npos);
    // dataRefs runs parallel to observables, so a transformed observable and its amplitude trace
    // must share an index, in every mixing step.
    for (const kinetics::Mixstep& step : e.mixsteps) {
        ASSERT_GE(step.dataRefs.size(), 5u);
        EXPECT_EQ(step.dataRefs[3].traceId, members.traceIds[0]);
        EXPECT_EQ(step.dataRefs[4].traceId, members.traceIds[1]);
    }
    EXPECT_EQ(e.metadata.hasTransformedObservables, true);
    EXPECT_EQ(e.metadata.amplitudesSVD, true);
    EXPECT_EQ(e.metadata.eigenCountSVD, 2);
    // The basis collection is taken from the amplitudes' idVt link, and the source matrix below
    // from vsWavelenId.
    EXPECT_EQ(e.metadata.intValues.at("spectraSVD"), members.intMetadata.at("idVt"));
    EXPECT_EQ(e.metadata.intValues.at("spectralData"), members.intMetadata.at("vsWavelenId"));
    // The decomposition's source, which the spectral fit completion and the overlays read.
    EXPECT_EQ(e.metadata.spectralData, members.intMetadata.at("vsWavelenId"));
    EXPECT_GT(stateOf(*f.host.session).modelRevision, revision);
    // Adding observables changes the shape the simulation state must have. The command brings the
    // state into line, so later readers do not index columns that are missing.
    EXPECT_TRUE(stateOf(*f.host.session).simulationState.matches(f.host.document.model));

    // A second assignment replaces the set, and a hidden component drops out.
    f.host.document.repository.get(members.traceIds[1])->properties().intProperties["plot"] = 0;
    f.host.session->apply(AssignSvdToExperiment{f.amplitudes, 0});
    // Four is 3 + 1: the old set is taken out before the visible component is added. Appending
    // without that would have given six.
    ASSERT_EQ(e.observables.size(), 4u);
    EXPECT_EQ(e.observables[0], "A");
    EXPECT_NE(e.observables[3].find("svd_"), std::string::npos);
    EXPECT_EQ(e.mixsteps[0].dataRefs[3].traceId, members.traceIds[0]);
}

TEST(SvdAssign, AnUnknownCollectionChangesNothing)
{
    Assigned f;
    // A copy, not a reference, because the list in the model is changed and then compared with its
    // earlier content.
    const std::vector<std::string> observables = f.experiment().observables;
    const std::uint64_t revision = stateOf(*f.host.session).modelRevision;
    const int plain = kinetics::repo::createCollection(f.host.document.repository, "p", {}, {}, {}, {});
    // An unknown id is turned away before the old set is cleared, so neither the observables nor
    // the revision change.
    f.host.session->apply(AssignSvdToExperiment{9999, 0});
    EXPECT_EQ(f.experiment().observables, observables);
    EXPECT_EQ(stateOf(*f.host.session).modelRevision, revision);

    // A trace collection without a decomposition clears the old set and adds nothing.
    f.host.session->apply(AssignSvdToExperiment{f.amplitudes, 0});
    ASSERT_EQ(f.experiment().observables.size(), 5u);
    f.host.session->apply(AssignSvdToExperiment{plain, 0});
    // The assigned set is gone and the original three observables are back, in their old order.
    EXPECT_EQ(f.experiment().observables, observables);
    EXPECT_EQ(f.experiment().metadata.hasTransformedObservables, false);
    // The list reads as it did at the start, but assigning and clearing both went through the
    // session, so the revision has moved.
    EXPECT_GT(stateOf(*f.host.session).modelRevision, revision);
}

TEST(SvdAssign, ObservableSpectraIdIsWrittenForAValidExperiment)
{
    testsupport::SessionHost host;
    test::loadEquilibriumProject(host.document);
    host.session->apply(SetObservableSpectraId{0, 2, 41});
    // Same experiment and same observable index, so 42 replaces 41 instead of adding a second
    // entry.
    host.session->apply(SetObservableSpectraId{0, 2, 42});
    EXPECT_EQ(host.document.model.experiments[0].metadata.observableSpectraIds,
              (std::unordered_map<std::int32_t, std::int32_t>{{2, 42}}));
    // Both writes count, including the one that overwrites, and loading the project directly into
    // the document counts for nothing.
    EXPECT_EQ(stateOf(*host.session).modelRevision, 2u);
}

}  // namespace
}  // namespace mox::session
