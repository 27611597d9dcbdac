/*
 * Follows a fit session from its construction to the results published from it. A session counts
 * the data points and holds the parameter vector and a working results object;
 * FitResults::fromSession() turns these into a finished record with statistics, errors and bound
 * sides. The covariance therefore has to be in the session before fromSession() is called. Some
 * tests build a session from a small decay model, others use handMade(), which fills the parameter
 * vector directly and needs no model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fitting/evaluation/decay_fixture.h"
#include "fitting/results/fit_session.h"

namespace fitting {
namespace {

using evaltest::DecayExperiment;
using evaltest::DecayModel;
using Side = FitResults::BoundSide;

TEST(FitSession, DataPointCountIsTheObjectivesResidualCount)
{
    DecayExperiment plain;  // 8 points
    DecayExperiment windowed;
    windowed.fitBegin = 0.4;
    windowed.fitEnd = 2.5;  // 0.5, 1, 1.5, 2
    DecayModel m(1.0, {plain, windowed});
    const FitSession session(m.model, FitConfig{}, true);
    EXPECT_TRUE(session.config.useBoxConstraints);
    EXPECT_EQ(session.domain.indices, (std::vector<std::int32_t>{0, 1}));
    // Eight points from the plain experiment plus the four inside the window from 0.4 to 2.5 make
    // 12.
    ASSERT_EQ(session.dataPointCount, 12);

    FitThreadState state(m.model, session.config, session.dataPointCount, session.domain);
    // The thread state only borrows the vector, which the session goes on owning, so the session
    // must outlive the state.
    state.params = session.paramVector.get();
    // The array starts as NaN so that a residual slot the objective leaves unwritten shows up in
    // the finiteness check. Its length has to match the session's count, or the objective could
    // write past the end.
    std::vector<double> residuals(12, std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(funcModel(state, session.paramVector->fittingArray.data(), residuals.data()), 0);
    for (double r : residuals) EXPECT_TRUE(std::isfinite(r));

    // A given count is taken as it is; the snapshot form starts from its values.
    kinetics::ParameterSnapshot start;
    start.entries.push_back({"k+1", 2.5, 0, true, -1, 0});
    // The count 5 is accepted although the same model gives 12 when counted, and the start value
    // 2.5 from the snapshot replaces the model's own.
    const FitSession given(m.model, FitConfig{}, false, start, 5);
    EXPECT_EQ(given.dataPointCount, 5);
    EXPECT_FALSE(given.config.useBoxConstraints);
    EXPECT_EQ(given.params().paramByName("k+1")->value, 2.5);
}

TEST(FitSession, FromSessionPublishesStatisticsAndScaledErrors)
{
    DecayModel m(1.0, {DecayExperiment{}, DecayExperiment{}});
    for (const bool scaled : {true, false}) {
        FitSession session(m.model, FitConfig{}, false);
        ASSERT_EQ(session.params().fittingArray.size(), 1u);
        FitResults& s = session.results;
        s.chi2 = 8.0;
        s.dof = 10;
        // sqrt(8 / 10) is about 0.89, so an error scaled by exactly 2 proves that the stored sigma
        // was used and not one worked out again from chi2 and dof.
        s.sigma = 2.0;
        s.errorsScaledBySigma = scaled;
        s.stopReason = FitResults::StopReason::SmallStep;
        s.stopReasonDetail = "done";
        s.iterations = 7;
        s.funcEvals = 30;
        s.jacEvals = 8;
        s.elapsedSeconds = 1.5;
        s.kkt.status = FitResults::KktStatus::Converged;
        s.experimentSSE[0] = 4.0;  // left for the driver
        // Sixteen rows stand for two experiments of eight points, and the one column for the
        // single fitted parameter. The column's sum of squares is 16 * 9 = 144, so the matrix is
        // not singular and a covariance can be had.
        const std::vector<double> j(16, 3.0);
        session.computeCovarianceFromJacobian(j.data(), 16, 1);
        ASSERT_EQ(s.covarianceStatus, FitResults::CovarianceStatus::Available);

        const FitResults r = FitResults::fromSession(session);
        // The session did not set this value. fromSession() derives it from chi2 = 8 and dof = 10.
        EXPECT_NEAR(r.gammaQ, 0.62883693517987338, 1e-12);
        EXPECT_GT(r.chi2LimitFactor, 1.0);
        EXPECT_EQ(r.stopReason, FitResults::StopReason::SmallStep);
        EXPECT_EQ(r.stopReasonDetail, "done");
        EXPECT_EQ(r.iterations, 7);
        EXPECT_EQ(r.jacEvals, 8);
        EXPECT_EQ(r.kkt.status, FitResults::KktStatus::Converged);
        EXPECT_EQ(r.experimentIds, m.model.experiments.size() == 2
                                       ? (std::vector<std::int32_t>{m.model.experiments[0].id, m.model.experiments[1].id})
                                       : std::vector<std::int32_t>{});
        // The per-experiment sums are not copied, even though the session holds one.
        EXPECT_TRUE(r.experimentSSE.empty());
        ASSERT_EQ(r.covariance, s.covariance);
        EXPECT_EQ(r.covarianceSize, 1);

        ASSERT_EQ(r.parameters.size(), session.params().parameters.size());
        const auto* k = r.parameterByName("k+1");
        ASSERT_NE(k, nullptr);
        EXPECT_TRUE(k->wasFit);
        EXPECT_TRUE(k->errorAvailable);
        // Sigma goes into the published error when the flag asks for it, while the covariance
        // itself is passed on unscaled, as the comparison above shows.
        EXPECT_DOUBLE_EQ(k->error, std::sqrt((*s.covariance)[0]) * (scaled ? 2.0 : 1.0));
        const auto* fixed = r.parameterByName("k-1");
        ASSERT_NE(fixed, nullptr);
        EXPECT_FALSE(fixed->wasFit);
        EXPECT_FALSE(fixed->errorAvailable);
    }
}

// A session without a model whose vector holds the given parameters.
FitSession handMade(const std::vector<std::pair<ConstraintType, double>>& entries, bool bounded)
{
    FitSession session;
    auto v = std::make_unique<FitParameterVector>();
    v->bounded = bounded;
    for (const auto& [constraint, x] : entries) {
        FitParameter p;
        p.name = "p" + std::to_string(v->parameters.size());
        p.constraint = constraint;
        if (constraint != ConstraintType::Fixed && constraint != ConstraintType::Ratio) {
            // The index is taken before the push, so it equals the slot the value is about to get.
            // In the same way parameters.size() is this parameter's own position, because it is
            // appended last. Fixed and ratio parameters get no slot: for Free, Free, Ratio, Free,
            // fitToParam becomes 0, 1, 3.
            p.fitIndex = static_cast<std::int32_t>(v->fittingArray.size());
            v->fitToParam.push_back(v->parameters.size());
            v->fittingArray.push_back(x);
            v->lowerBounds.push_back(0.0);
            v->upperBounds.push_back(1.0);
        }
        v->parameters.push_back(p);
    }
    session.paramVector = std::move(v);
    return session;
}

TEST(FitSession, BoundSidesOfTheFittedValues)
{
    struct Case {
        ConstraintType constraint;
        double x;
        bool bounded;
        Side side;
    };
    // The flag decides how x is read. Without it, Positive and Negative have one end at x = 0, and
    // for Negative that end is the upper one. With it, x is compared with the bounds 0 and 1, so a
    // Negative 0.0 is at the lower side. Values a little inside still count as at the bound: 5e-8
    // does, 2e-7 does not. Values beyond a bound count as at it, such as -3 and 2.
    const Case cases[] = {
        {ConstraintType::Positive, 1e-8, false, Side::Lower},  {ConstraintType::Positive, 2e-7, false, Side::None},
        {ConstraintType::Positive, -1e-8, false, Side::Lower}, {ConstraintType::Negative, 1e-8, false, Side::Upper},
        {ConstraintType::Negative, 0.5, false, Side::None},    {ConstraintType::Free, 0.0, false, Side::None},
        {ConstraintType::Bounded, 5e-8, false, Side::Lower},   {ConstraintType::Bounded, -3.0, false, Side::Lower},
        {ConstraintType::Bounded, 0.5, false, Side::None},     {ConstraintType::Bounded, 1.0 - 5e-8, false, Side::Upper},
        {ConstraintType::Bounded, 2.0, false, Side::Upper},    {ConstraintType::Positive, 0.5, true, Side::None},
        {ConstraintType::Positive, 1.0, true, Side::Upper},    {ConstraintType::Negative, 0.0, true, Side::Lower},
        {ConstraintType::Fixed, 0.0, false, Side::None},
    };
    for (const Case& c : cases) {
        const FitSession session = handMade({{c.constraint, c.x}}, c.bounded);
        const FitResults r = FitResults::fromSession(session);
        ASSERT_EQ(r.parameters.size(), 1u);
        EXPECT_EQ(r.parameters[0].atBound, c.side) << static_cast<int>(c.constraint) << " " << c.x;
        EXPECT_TRUE(r.experimentIds.empty());
    }
}

TEST(FitSession, UnusableCovarianceGivesNoErrors)
{
    // Diagonal entries: usable, negative, -0.0 (usable, error 0).
    FitSession session = handMade({{ConstraintType::Free, 1.0}, {ConstraintType::Free, 1.0},
                                   {ConstraintType::Ratio, 0.0}, {ConstraintType::Free, 1.0}},
                                  false);
    session.results.covarianceSize = 3;
    // The matrix has one row per fitted parameter and the ratio parameter has none. The fourth
    // parameter therefore reads the third diagonal entry, at index 8, and not a fourth one.
    session.results.covariance = std::vector<double>{4.0, 0, 0, 0, -1.0, 0, 0, 0, -0.0};
    session.results.covarianceStatus = FitResults::CovarianceStatus::Available;
    FitResults r = FitResults::fromSession(session);
    EXPECT_TRUE(r.parameters[0].errorAvailable);
    EXPECT_EQ(r.parameters[0].error, 2.0);
    EXPECT_FALSE(r.parameters[1].errorAvailable);
    EXPECT_TRUE(r.parameters[2].isRatio);
    EXPECT_FALSE(r.parameters[2].errorAvailable);
    EXPECT_TRUE(r.parameters[3].errorAvailable);
    EXPECT_EQ(r.parameters[3].error, 0.0);

    for (auto bad : {FitResults::CovarianceStatus::NonfiniteResult, FitResults::CovarianceStatus::InvalidDimensions}) {
        session.results.covarianceStatus = bad;
        r = FitResults::fromSession(session);
        // The matrix is dropped and its size set to 0 even though its numbers are unchanged, while
        // the status is passed on so that the reason stays visible.
        EXPECT_FALSE(r.covariance.has_value());
        EXPECT_EQ(r.covarianceSize, 0);
        EXPECT_EQ(r.covarianceStatus, bad);
        EXPECT_FALSE(r.parameters[0].errorAvailable);
    }
    // A covariance of the wrong length is carried but gives no errors.
    session.results.covarianceStatus = FitResults::CovarianceStatus::Available;
    // Size 2 calls for four entries, but the vector still holds nine, so rows and parameters
    // cannot be matched up.
    session.results.covarianceSize = 2;
    r = FitResults::fromSession(session);
    EXPECT_TRUE(r.covariance.has_value());
    EXPECT_FALSE(r.parameters[0].errorAvailable);
}

}  // namespace
}  // namespace fitting
