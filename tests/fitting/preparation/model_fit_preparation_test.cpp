/*
 * Runs small decay models through the steps that precede a fit and checks the decision and the
 * configuration that come out. prepareModelFit() returns a setup holding a status, the selected
 * observables, optional start values and the final configuration; a status other than Go says why
 * the fit should not start yet. Two flags tell it that the user has already been warned about
 * missing sigmas or zero rates, which lets the same input pass. The selection, the spectra check
 * and the final configuration are also tested through their own functions.
 */
#include <gtest/gtest.h>

#include "fitting/constraints/reaction_cycle.h"
#include "fitting/evaluation/decay_fixture.h"
#include "fitting/preparation/model_fit_preparation.h"

namespace fitting {
namespace {

using evaltest::DecayExperiment;
using evaltest::DecayModel;
using Status = ModelFitSetup::Status;

// Without the flag the experiment keeps the fixture's default sigma, which the cases below count
// as missing.
DecayExperiment withSigma(bool sigma)
{
    DecayExperiment e;
    if (sigma) e.sigma = 0.1;
    return e;
}

// SigmaMissing needs several things at once: sigma normalization, at least two selected
// observables, one or more without sigma, no earlier warning and no forced homogeneous weighting.
// The table removes one condition at a time and expects Go.
TEST(ModelFitPreparation, SigmaWarningAndEmptyFits)
{
    FitConfig config;
    config.normalization = kinetics::normalizeType::SigmaAvg;
    // One row of input and expected outcome; count is the number of selected observables over all
    // experiments.
    struct Case {
        std::vector<DecayExperiment> experiments;
        bool warned;
        bool homogeneous;
        kinetics::normalizeType normalization;
        int status;
        int count;
    };
    // With no time points the experiment has nothing to select, so two of them lead to
    // NothingToFit, and the sigma question does not arise.
    DecayExperiment noData;
    noData.times.clear();
    const Case cases[] = {
        {{withSigma(false)}, false, false, kinetics::normalizeType::SigmaAvg, Status::Go, 1},
        {{withSigma(false), withSigma(false)}, false, false, kinetics::normalizeType::SigmaAvg, Status::SigmaMissing, 2},
        {{withSigma(false), withSigma(true)}, false, false, kinetics::normalizeType::SigmaAvg, Status::SigmaMissing, 2},
        {{withSigma(true), withSigma(true)}, false, false, kinetics::normalizeType::SigmaAvg, Status::Go, 2},
        {{withSigma(false), withSigma(false)}, true, false, kinetics::normalizeType::SigmaAvg, Status::Go, 2},
        {{withSigma(false), withSigma(false)}, false, true, kinetics::normalizeType::SigmaAvg, Status::Go, 2},
        {{withSigma(false), withSigma(false)}, false, false, kinetics::normalizeType::None, Status::Go, 2},
        {{noData, noData}, false, false, kinetics::normalizeType::SigmaAvg, Status::NothingToFit, 0},
    };
    for (const Case& c : cases) {
        DecayModel m(1.0, c.experiments);
        FitConfig cfg;
        cfg.normalization = c.normalization;
        cfg.forceHomogeneous = c.homogeneous;
        const ModelFitSetup setup =
            prepareModelFit(m.model, cfg, FitResults{}, ConstraintUIData{}, "msg", c.warned, false);
        EXPECT_EQ(setup.status, c.status);
        EXPECT_EQ(setup.selectedCount, c.count);
        // The selection keeps one entry per experiment even when that entry is empty, so it can be
        // indexed by experiment.
        EXPECT_EQ(setup.selectedObservables.size(), c.experiments.size());
        EXPECT_EQ(setup.message, "msg");
        // Start values come from an earlier result and appear only for a refit, which this
        // configuration does not ask for.
        EXPECT_FALSE(setup.startValues.has_value());
        EXPECT_TRUE(setup.config.fitNegativeErrors);
    }
}

TEST(ModelFitPreparation, SelectionFollowsPlotFlagsDataAndExclusion)
{
    DecayModel m(1.0, {DecayExperiment{}, DecayExperiment{}, DecayExperiment{}});
    // Experiment 1 drops out because its only observable with data is not plotted, experiment 2
    // because it is excluded from global fits. Both keep an empty entry.
    m.model.experiments[1].metadata.plottedObservables[0] = false;
    m.model.experiments[2].metadata.excludeFromGlobalFits = true;
    const auto selection = selectModelFitObservables(m.model, FitConfig{});
    // Observable 1 ("B") has no data anywhere.
    EXPECT_EQ(selection, (std::vector<std::vector<std::int32_t>>{{0}, {}, {}}));

    // A spectral experiment selects its first plotted observable only, data or not.
    m.model.experiments[1].metadata.spectralData = 5;
    // Observable 0 is still unplotted from above, so the first plotted one is index 1, and A+B is
    // left out although it follows.
    m.model.experiments[1].observables = {"A", "B", "A+B"};
    FitConfig spectral;
    spectral.spectraTotal3D = true;
    EXPECT_EQ(selectModelFitObservables(m.model, spectral)[1], std::vector<std::int32_t>{1});
}

// With total 3D spectra on, an SVD-amplitude experiment without spectra, or one whose
// spectra are gone, cannot be fitted whole; plain and spectral experiments can.
TEST(ModelFitPreparation, TotalSpectraObstacles)
{
    DecayModel m(1.0, {DecayExperiment{}, DecayExperiment{}, DecayExperiment{}, DecayExperiment{}, DecayExperiment{}});
    // A 2 by 2 matrix is enough, since only its presence in the repository matters for the check.
    spectra::SpectralMatrix matrix;
    matrix.timeCount = 2;
    matrix.wavelengthCount = 2;
    matrix.values = {1, 2, 3, 4};
    // Experiment 0 stays plain. 1 is marked as SVD amplitudes by its flag and 2 by the svd_
    // constant in an observable, both without spectra. 3 has the flag and a stored matrix, so it
    // passes. 4 refers to an id that was not stored.
    auto& e = m.model.experiments;
    e[1].metadata.amplitudesSVD = true;
    e[2].observables.push_back("svd_211*A");
    e[3].metadata.spectralData = m.repository.addSpectralMatrix(matrix);
    e[3].metadata.amplitudesSVD = true;
    e[4].metadata.spectralData = 99999;
    FitConfig config;
    // The same model raises no obstacle while total 3D spectra are off.
    EXPECT_TRUE(total3DSpectraObstacles(m.model, config).empty());
    config.spectraTotal3D = true;
    const std::vector<Total3DObstacle> obstacles = total3DSpectraObstacles(m.model, config);
    std::vector<std::pair<int, int>> found;
    for (const Total3DObstacle& o : obstacles) found.emplace_back(o.experiment, o.kind);
    EXPECT_EQ(found, (std::vector<std::pair<int, int>>{
                         {1, Total3DObstacle::NoSpectra}, {2, Total3DObstacle::NoSpectra}, {4, Total3DObstacle::SpectraMissing}}));
    // Only the experiments the fit takes count.
    e[1].metadata.excludeFromGlobalFits = true;
    EXPECT_EQ(total3DSpectraObstacles(m.model, config).size(), 2u);
}

// A zero rate constant matters only when it takes part in a constraint that is in use. The setup
// then reports status 2, unless the user has already been warned.
TEST(ModelFitPreparation, ZeroRateInsideAConstraint)
{
    DecayModel m(1.0, {DecayExperiment{}});
    m.model.parameters[0].value = 0.0;  // k+1
    ConstraintUIData constraints;
    // The cycle consists of reaction 0 alone, the one whose rate k+1 was just set to zero.
    ReactionCycle cycle;
    cycle.reactions = {0};
    cycle.signs = {1};
    constraints.cycles.push_back(cycle);
    // Each tuple gives constraints on, already warned and expected status; only the first
    // combination stops the fit.
    for (const auto& [use, warned, status] : {std::tuple{true, false, 2}, std::tuple{false, false, 0},
                                              std::tuple{true, true, 0}}) {
        FitConfig cfg;
        cfg.useThermodynamicConstraints = use;
        const auto setup = prepareModelFit(m.model, cfg, FitResults{}, constraints, "", false, warned);
        EXPECT_EQ(setup.status, status) << use << warned;
    }
}

// A refit starts from the previous result instead of the data: it comes back as Go with no
// selection, although the single experiment has no time points.
TEST(ModelFitPreparation, RefitAndFinalConfiguration)
{
    DecayExperiment noData;
    noData.times.clear();
    DecayModel m(1.0, {noData});
    // A scale constant in the model is what turns on hasScalingFactors and makes the final scaling
    // strategy 2.
    kinetics::ParameterInfo scale;
    scale.name = "scale_1a";
    scale.kind = kinetics::ParameterKind::ObservableConstant;
    m.model.parameters.push_back(scale);
    FitResults last;
    FitResults::ParameterResult fixedScale;
    fixedScale.name = "scale_1b";
    fixedScale.value = 0.75;
    FitResults::ParameterResult fittedScale = fixedScale;
    fittedScale.name = "scale_1c";
    // Only this scale was fitted last time, so it stays free, while scale_1b is carried over as a
    // fixed value.
    fittedScale.wasFit = true;
    FitResults::ParameterResult k;
    k.name = "k+1";
    k.value = 2.0;
    last.parameters = {fixedScale, fittedScale, k};

    FitConfig cfg;
    cfg.refit = 1;
    cfg.jacobianThreads = 1;
    // This older value must give way to the last result, so 0.1 becomes 0.75 in the final
    // configuration.
    cfg.fixedParameters["scale_1b"] = 0.1;
    const ModelFitSetup setup = prepareModelFit(m.model, cfg, last, ConstraintUIData{}, "again", false, false);
    EXPECT_EQ(setup.status, Status::Go);
    EXPECT_TRUE(setup.selectedObservables.empty());
    ASSERT_TRUE(setup.startValues.has_value());
    EXPECT_EQ(setup.startValues->value("k+1"), 2.0);
    EXPECT_TRUE(setup.hasScalingFactors);
    EXPECT_EQ(setup.config.scalingStrategy, 2);
    // A request for one Jacobian thread is turned into 0, while the 4 requested further down is
    // kept.
    EXPECT_EQ(setup.config.jacobianThreads, 0);
    EXPECT_EQ(setup.config.fixedParameters.at("scale_1b"), 0.75);
    EXPECT_FALSE(setup.config.fixedParameters.count("scale_1c"));

    FitConfig four;
    four.jacobianThreads = 4;
    // A previous result is passed here too, but without a refit its scale values must not be
    // fixed.
    const FitConfig done = finalizeModelFitConfig(four, m.model, &last, false);
    EXPECT_EQ(done.jacobianThreads, 4);
    EXPECT_TRUE(done.fixedParameters.empty());
}

}  // namespace
}  // namespace fitting
