/*
 * Exercises the SVD helpers on a small project held in memory: lookup of a stored decomposition,
 * the amplitude overlay, known spectra and the clearing of transformed observables. Apart from the
 * erfcc check, the tests build a fresh SvdProject, edit experiment 0 in place and call the helpers
 * with an experiment index. Data flows from ids and indices in the experiment's metadata to traces
 * in the repository, so the two objects must be passed as a pair. Absent data and bad indices are
 * expected to give false or empty results.
 */
#include "plug_pellan/_mox/spectra/svd_helpers.h"

#include <cmath>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/spectra/fixtures/svd_project.h"

namespace mox {
namespace {

struct SvdProject {
    kinetics::TraceRepository repository;
    kinetics::System model;

    SvdProject() { svdtest::makeSvdProject(model, repository); }
};

TEST(SvdHelpers, AmplitudeOverlayInvertsTheCoefficientMatrix)
{
    SvdProject project;
    ASSERT_TRUE(hasSVDDecomposition(project.model, project.repository, 0));
    const auto amplitudes = getSVDAmplitudes(project.model, project.repository, 0);
    ASSERT_EQ(amplitudes.size(), 2u);
    // Compared exactly. With a as the first amplitude's value at the same point, the inverse below
    // turns (a, 4) into (3a - 4) / 5 and (8 - a) / 5.
    EXPECT_EQ(amplitudes[1].data(), (std::vector<double>{4.0, 5.0, 6.0}));

    // M = [[2, 1], [1, 3]]: inverse [[3, -1], [-1, 2]] / 5 applied to the amplitude rows.
    svdtest::expectAmplitudeOverlay(computeSVDAmplitudeOverlay(project.model, project.repository, 0));

    const auto basis = getSVDBasisSpectra(project.model, project.repository, 0);
    ASSERT_EQ(basis.size(), 2u);
    // A spectrum is stored as a Trace too, so its time axis carries the spectral coordinates 400
    // and 500.
    EXPECT_EQ(basis[1].time(), (std::vector<double>{400.0, 500.0}));
    EXPECT_EQ(basis[1].data(), (std::vector<double>{0.0, 1.0}));
}

TEST(SvdHelpers, MissingPiecesGiveEmptyAnswers)
{
    SvdProject project;
    EXPECT_FALSE(hasSVDDecomposition(project.model, project.repository, 1));
    // A negative index must be answered with false before it can subscript the experiments.
    EXPECT_FALSE(hasSVDDecomposition(project.model, project.repository, -1));
    // Fewer amplitude traces than transformed observables: no overlay.
    project.model.experiments[0].metadata.transformedObservableTraces = std::vector<kinetics::Trace>(1);
    EXPECT_EQ(computeSVDAmplitudeOverlay(project.model, project.repository, 0).rowCount(), 0u);
    project.model.experiments[0].metadata.transformedObservableTraces.reset();
    // With spectralData at 5 no decomposition is found, and the getter and the projection must
    // report that through their return values.
    project.model.experiments[0].metadata.spectralData = 5;
    EXPECT_FALSE(hasSVDDecomposition(project.model, project.repository, 0));
    EXPECT_TRUE(getSVDAmplitudes(project.model, project.repository, 0).empty());
    EXPECT_FALSE(computeKnownSpectraProjection(project.model, project.repository, 0));
    // Indices outside the model are no-ops.
    clearTransformedObservables(project.model, 3);
    EXPECT_TRUE(getKnownObservableSpectra(project.model, project.repository, 3).empty());
    EXPECT_FALSE(hasKnownSpectraProjection(project.model, 3));
}

TEST(SvdHelpers, KnownSpectraAreLookedUpUnderTheFullObservableIndex)
{
    SvdProject project;
    kinetics::Experiment& e = project.model.experiments[0];
    // Transformed observables first, then one model observable at position 2.
    e.observables = {"A*svd_011", "B*svd_021", "A"};
    kinetics::Trace spectrum(1, 2);
    spectrum.addColumn(400.0, {1.0});
    spectrum.addColumn(500.0, {0.5});
    const int id = project.repository.add(std::move(spectrum));
    // The key is the position in the whole observables list. Counted among model observables
    // alone, "A" would be 0 and the lookup would miss it.
    e.metadata.observableSpectraIds[2] = id;
    const auto known = getKnownObservableSpectra(project.model, project.repository, 0);
    ASSERT_EQ(known.size(), 1u);
    // Pointer comparison: the helper hands out the repository's own trace, not a copy.
    EXPECT_EQ(known[0], project.repository.get(id));

    // A stored projection is dropped when no model observable has a known spectrum.
    e.metadata.knownSpectraCoefficients = kinetics::KnownSpectraCoefficients{{{1.0}}, {2}};
    // Confirms the projection is there first, so that the final false proves a removal.
    EXPECT_TRUE(hasKnownSpectraProjection(project.model, 0));
    e.metadata.observableSpectraIds.clear();
    EXPECT_FALSE(computeKnownSpectraProjection(project.model, project.repository, 0));
    EXPECT_FALSE(hasKnownSpectraProjection(project.model, 0));
}

TEST(SvdHelpers, ClearingTransformedObservablesCutsReferencesAndMarks)
{
    SvdProject project;
    kinetics::Experiment& e = project.model.experiments[0];
    e.mixsteps[0].dataRefs.resize(4);
    // Marks a reference that must survive: the cut from four to two drops indices 2 and 3, not the
    // front.
    e.mixsteps[0].dataRefs[1].traceId = 9;
    e.metadata.hasTransformedObservables = true;
    e.metadata.eigenCountSVD = 2;
    e.metadata.intValues["svdDecompositionId"] = 3;
    clearTransformedObservables(project.model, 0);
    EXPECT_EQ(e.observables, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(e.mixsteps[0].dataRefs.size(), 2u);
    EXPECT_EQ(e.mixsteps[0].dataRefs[1].traceId, 9);
    // The flag stays as an explicit false, whereas the eigenvalue count is emptied and the
    // decomposition id erased.
    EXPECT_EQ(e.metadata.hasTransformedObservables, std::optional<bool>(false));
    EXPECT_FALSE(e.metadata.eigenCountSVD.has_value());
    EXPECT_EQ(e.metadata.intValues.count("svdDecompositionId"), 0u);

    // Without transformed observables the marks still change.
    e.metadata.eigenCountSVD = 1;
    clearTransformedObservables(project.model, 0);
    EXPECT_EQ(e.observables.size(), 2u);
    EXPECT_FALSE(e.metadata.eigenCountSVD.has_value());
}

TEST(SvdHelpers, ComplementaryErrorFunctionAgreesWithTheLibrary)
{
    // The ratio bounds the relative error. At x = 5 erfc is about 1.5e-12, so an absolute
    // tolerance of 1.2e-7 would accept even 0.
    for (double x : {-3.0, -1.0, -0.25, 0.0, 0.3, 1.0, 2.5, 5.0})
        EXPECT_NEAR(erfcc(x) / std::erfc(x), 1.0, 1.2e-7) << x;
}

}  // namespace
}  // namespace mox
