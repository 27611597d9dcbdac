#include "plug_pellan/_mox/spectra/svd_helpers.h"

#include <cmath>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox {
namespace {

// A = B with two model observables and two transformed ones over an SVD source
// of two components and three times.
struct SvdProject {
    kinetics::TraceRepository repository;
    kinetics::System model;

    SvdProject()
    {
        model = kinetics::simtest::makeModel("A = B", {{1.0}},
                                             {"A", "B", "A*svd_011 + B*svd_012", "A*svd_021 + B*svd_022"});
        model.repository = &repository;
        spectra::SvdDecomposition d;
        d.sourceId = 77;
        d.componentCount = 2;
        d.rows = 2;
        d.cols = 3;
        d.singularValues = {3.0, 1.0};
        d.times = {0.0, 1.0, 2.0};
        d.wavelengths = {400.0, 500.0};
        d.u = {1.0, 0.0, 0.0, 1.0};
        // Row k of Vt at column t: t * 2 + k.
        d.vt = {1.0, 4.0, 2.0, 5.0, 3.0, 6.0};
        repository.addDecomposition(std::move(d));
        model.experiments[0].metadata.spectralData = 77;
        setCoefficient("svd_011", 2.0);
        setCoefficient("svd_012", 1.0);
        setCoefficient("svd_021", 1.0);
        setCoefficient("svd_022", 3.0);
    }
    void setCoefficient(const std::string& name, double value)
    {
        kinetics::ParameterInfo* p = findParameter(model, name);
        ASSERT_NE(p, nullptr) << name;
        p->value = value;
    }
};

TEST(SvdHelpers, AmplitudeOverlayInvertsTheCoefficientMatrix)
{
    SvdProject project;
    ASSERT_TRUE(hasSVDDecomposition(project.model, project.repository, 0));
    const auto amplitudes = getSVDAmplitudes(project.model, project.repository, 0);
    ASSERT_EQ(amplitudes.size(), 2u);
    EXPECT_EQ(amplitudes[1].data(), (std::vector<double>{4.0, 5.0, 6.0}));

    // M = [[2, 1], [1, 3]]: inverse [[3, -1], [-1, 2]] / 5 applied to the amplitude rows.
    const kinetics::Trace overlay = computeSVDAmplitudeOverlay(project.model, project.repository, 0);
    ASSERT_EQ(overlay.rowCount(), 2u);
    ASSERT_EQ(overlay.columnCount(), 3u);
    const double expected[2][3] = {{-0.2, 0.2, 0.6}, {1.4, 1.6, 1.8}};
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(overlay.getData(c, r), expected[r][c], 1e-12);
    EXPECT_EQ(overlay.time(), (std::vector<double>{0.0, 1.0, 2.0}));

    const auto basis = getSVDBasisSpectra(project.model, project.repository, 0);
    ASSERT_EQ(basis.size(), 2u);
    EXPECT_EQ(basis[1].time(), (std::vector<double>{400.0, 500.0}));
    EXPECT_EQ(basis[1].data(), (std::vector<double>{0.0, 1.0}));
}

TEST(SvdHelpers, MissingPiecesGiveEmptyAnswers)
{
    SvdProject project;
    EXPECT_FALSE(hasSVDDecomposition(project.model, project.repository, 1));
    EXPECT_FALSE(hasSVDDecomposition(project.model, project.repository, -1));
    // Fewer amplitude traces than transformed observables: no overlay.
    project.model.experiments[0].metadata.transformedObservableTraces = std::vector<kinetics::Trace>(1);
    EXPECT_EQ(computeSVDAmplitudeOverlay(project.model, project.repository, 0).rowCount(), 0u);
    project.model.experiments[0].metadata.transformedObservableTraces.reset();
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
    e.metadata.observableSpectraIds[2] = id;
    const auto known = getKnownObservableSpectra(project.model, project.repository, 0);
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0], project.repository.get(id));

    // A stored projection is dropped when no model observable has a known spectrum.
    e.metadata.knownSpectraCoefficients = kinetics::KnownSpectraCoefficients{{{1.0}}, {2}};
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
    e.mixsteps[0].dataRefs[1].traceId = 9;
    e.metadata.hasTransformedObservables = true;
    e.metadata.eigenCountSVD = 2;
    e.metadata.intValues["svdDecompositionId"] = 3;
    clearTransformedObservables(project.model, 0);
    EXPECT_EQ(e.observables, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(e.mixsteps[0].dataRefs.size(), 2u);
    EXPECT_EQ(e.mixsteps[0].dataRefs[1].traceId, 9);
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
    for (double x : {-3.0, -1.0, -0.25, 0.0, 0.3, 1.0, 2.5, 5.0})
        EXPECT_NEAR(erfcc(x) / std::erfc(x), 1.0, 1.2e-7) << x;
}

}  // namespace
}  // namespace mox
