/*
 * Checks the Jacobian built from simulated sensitivities against the closed-form derivatives of an
 * exponential decay and against the finite differences of jacModelSequential. The tests build a
 * DecayModel and call prepare, which yields a fit state, the fitting vector x and the residuals; a
 * buffer is then filled with one row per residual and one column per fitted parameter, row after
 * row. Entries hold minus the derivative of the residual, so the expected values carry that sign.
 * Other tests pin down which setups rule sensitivities out, how jacModel then falls back, and how
 * close time points are thinned.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/decay_fixture.h"
#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/sensitivity_jacobian.h"
#include "fitting/solvers/jacobian_pass.h"
#include "support/log_capture.h"

namespace {

using namespace fitting;
using namespace fitting::evaltest;

// The tolerance is relative to the largest magnitude in b, not to each entry, so small entries get
// the same absolute slack as large ones. If b is all zeros the slack is zero and a must match
// exactly. A size mismatch ends this helper only; the calling test goes on.
void expectClose(const std::vector<double>& a, const std::vector<double>& b, double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    double scale = 0.0;
    for (double v : b) scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tolerance * scale) << "entry " << i;
}

// Weighted, with its own sigma, a fit window and a fitted initial concentration.
DecayExperiment windowedExperiment()
{
    DecayExperiment e;
    e.a0 = 2.0;
    // The weight enters a row as its square root: 4.0 gives the factor 2, and dividing by the
    // sigma of 0.5 makes it 4 in all.
    e.weight = 4.0;
    e.sigma = 0.5;
    // Times before 0.4 produce no rows, so this experiment has fewer rows than time points.
    e.fitBegin = 0.4;
    e.fitA0 = true;
    return e;
}

// ln k in the box, tight native accuracy for two experiments.
FitConfig sensitivityConfig(int solver, bool negative)
{
    FitConfig config;
    config.useBoxConstraints = true;
    config.fitLnRates = true;
    config.fitNegativeErrors = negative;
    config.solver = solver;
    // One accuracy per experiment; a test with another number of experiments has to assign this
    // again.
    config.fastAccuracy.assign(2, 1e-9);
    return config;
}

// Runs both engines with both residual signs. The finite differences give a loose check of the
// whole matrix at 0.2% of its largest entry; the closed form then checks each entry to 1e-6.
TEST(SensitivityJacobian, MatchesTheAnalyticDerivativeAndFiniteDifferences)
{
    DecayExperiment a;
    a.fitA0 = true;
    DecayModel m(0.8, {a, windowedExperiment()});
    for (const int solver : {1, 2})
    for (const bool negative : {false, true}) {
        SCOPED_TRACE(std::string(solver == 2 ? "native engine, " : "general engine, ") +
                     (negative ? "negative errors" : "plain"));
        const FitConfig config = sensitivityConfig(solver, negative);
        Prepared p = prepare(m, config);
        ASSERT_EQ(p.status, 0);
        ASSERT_EQ(p.n(), 3);  // k+1, A0 of experiment 0, A0 of experiment 1
        std::vector<double> sens = p.jacobianBuffer();
        ASSERT_EQ(jacModelSensitivity(*p.state, p.x.data(), sens.data()), 0);
        std::vector<double> fd = p.jacobianBuffer();
        ASSERT_EQ(jacModelSequential(*p.state, p.x.data(), fd.data()), 0);
        expectClose(sens, fd, 2e-3);

        const double k = m.k;
        const double sign = negative ? -1.0 : 1.0;
        // Counts rows across both experiments, since their blocks follow one another in the
        // buffer.
        int r = 0;
        for (int e = 0; e < 2; ++e) {
            const double a0 = e == 0 ? 1.0 : 2.0;
            // Square roots of the fit weights, 1 for the default experiment and 4 for the windowed
            // one.
            const double w = e == 0 ? 1.0 : 2.0;
            const double sigma = e == 0 ? 1.0 : 0.5;
            for (double t : a.times) {
                // Skips without advancing r, because a time outside the fit window has no row;
                // counting it would shift all later comparisons.
                if (e == 1 && t < 0.4) continue;
                const double* row = &sens[static_cast<std::size_t>(r) * 3];
                // -dr/d ln k = t a0 e^{-kt} k; -dr/dA0 = -e^{-kt}, only in the own experiment's rows.
                EXPECT_NEAR(row[0], sign * t * a0 * std::exp(-k * t) * k * w / sigma, 1e-6) << "row " << r;
                // The zero branch matters as much as the other: an initial concentration must not
                // leak into the rows of another experiment. For example, at t = 0.4 in experiment
                // 1 with plain errors the row is about (1.859, 0, -2.905), from e^{-0.32} = 0.7261
                // and w / sigma = 4.
                EXPECT_NEAR(row[1], e == 0 ? -sign * std::exp(-k * t) * w / sigma : 0.0, 1e-6) << "row " << r;
                EXPECT_NEAR(row[2], e == 1 ? -sign * std::exp(-k * t) * w / sigma : 0.0, 1e-6) << "row " << r;
                ++r;
            }
        }
        // Shows that the fit counts the same rows as the window rule applied above, none missing
        // and none extra.
        EXPECT_EQ(r, p.count);
    }
}

// A fit state keeps its residual walk and work arrays from one evaluation to
// the next: a later point, after blocks of other lengths, reads exactly what a
// fresh state reads there.
TEST(SensitivityJacobian, AReusedStateGivesWhatAFreshStateGives)
{
    // Forty points here against the shorter windowed experiment give the state blocks of different
    // lengths, so its work arrays are reused at changing sizes.
    DecayExperiment longer;
    longer.times.clear();
    for (int j = 0; j < 40; ++j) longer.times.push_back(0.1 * j);
    longer.offsets = someOffsets();
    DecayModel m(0.8, {longer, windowedExperiment()});
    for (const int solver : {1, 2}) {
        SCOPED_TRACE(solver == 2 ? "native engine" : "general engine");
        const FitConfig config = sensitivityConfig(solver, false);
        Prepared reused = prepare(m, config);
        ASSERT_EQ(reused.status, 0);
        std::vector<double> J = reused.jacobianBuffer();
        // This first evaluation leaves the state holding data for the starting point, which must
        // not show in the later results.
        ASSERT_EQ(jacModel(*reused.state, reused.x.data(), J.data()), 0);

        std::vector<double> later = reused.x;
        // Moves every fitted parameter, so a value left over from the first point would differ
        // from the fresh one.
        for (double& v : later) v += 0.05;
        std::vector<double> r(reused.residuals.size());
        ASSERT_EQ(funcModel(*reused.state, later.data(), r.data()), 0);
        ASSERT_EQ(jacModel(*reused.state, later.data(), J.data()), 0);

        Prepared fresh = prepare(m, config, false);
        std::vector<double> rFresh(r.size());
        std::vector<double> JFresh = fresh.jacobianBuffer();
        ASSERT_EQ(funcModel(*fresh.state, later.data(), rFresh.data()), 0);
        ASSERT_EQ(jacModel(*fresh.state, later.data(), JFresh.data()), 0);
        // Compared without a tolerance: both states do the same arithmetic at the same point, so
        // even a last-bit difference means something was carried over.
        EXPECT_EQ(r, rFresh);
        EXPECT_EQ(J, JFresh);
    }
}

// Thousands of points per experiment, long runs of them in each segment of the
// simulated traces, rows written a chunk at a time and folded a block at a
// time: the native engine's residuals and Jacobian rows are the closed form's,
// and the one pass over the Jacobian gives the column norms, J^T r and a triangle
// with R^T R = J^T J of those rows, summed here one term at a time.
TEST(SensitivityJacobian, DenseDataGiveTheClosedFormsRowsAndTheirSums)
{
    // The three experiments have 4001, 4002 and 4003 points and initial concentrations 1, 2 and 3,
    // so a row taken from the wrong experiment or shifted by one shows up.
    std::vector<DecayExperiment> experiments(3);
    for (std::size_t e = 0; e < experiments.size(); ++e) {
        DecayExperiment& d = experiments[e];
        d.a0 = 1.0 + static_cast<double>(e);
        d.fitA0 = true;
        d.times.clear();
        // The divisor grows with the point count, so each grid runs from 0 to exactly 5: the last
        // j is 4000 + e.
        for (int j = 0; j < 4001 + static_cast<int>(e); ++j) d.times.push_back(5.0 * j / (4000.0 + e));
        d.offsets = someOffsets();
    }
    DecayModel m(0.8, experiments);
    FitConfig config = sensitivityConfig(2, false);
    // The shared configuration lists accuracies for two experiments; this model has three.
    config.fastAccuracy.assign(3, 1e-9);
    Prepared p = prepare(m, config);
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.n(), 4);  // ln k, A0 of each experiment
    const std::size_t n = 4;
    std::vector<double> J = p.jacobianBuffer();
    ASSERT_EQ(jacModel(*p.state, p.x.data(), J.data()), 0);

    std::size_t row = 0;
    const std::vector<double> offsets = someOffsets();
    for (std::size_t e = 0; e < experiments.size(); ++e)
        for (std::size_t j = 0; j < experiments[e].times.size(); ++j, ++row) {
            const double t = experiments[e].times[j];
            const double decay = std::exp(-m.k * t);
            // At the true rate the model cancels and only the offset added to the data is left,
            // negated because a residual is simulated minus measured. Offsets repeat by point
            // index and restart with each experiment. The assertion stops at the first bad row
            // instead of reporting thousands.
            ASSERT_NEAR(p.residuals[row], -offsets[j % offsets.size()], 1e-7) << "row " << row;
            // -dr/d ln k = t a0 e^{-kt} k; -dr/dA0 = -e^{-kt} in the own experiment's rows.
            ASSERT_NEAR(J[row * n], t * experiments[e].a0 * decay * m.k, 1e-6) << "row " << row;
            for (std::size_t a = 0; a < 3; ++a)
                ASSERT_NEAR(J[row * n + 1 + a], a == e ? -decay : 0.0, 1e-6) << "row " << row;
        }
    ASSERT_EQ(row, static_cast<std::size_t>(p.count));

    const Eigen::Map<const Eigen::VectorXd> r(p.residuals.data(), p.count);
    // The factor -1.0 accounts for the buffer holding minus the derivative, so the gradient comes
    // out as that of the residuals, as in the sum below.
    const JacobianSummary summary = summarizeJacobian(JacobianRows{J.data(), p.count, 4, -1.0}, r);
    ASSERT_TRUE(summary.finite && summary.folded);
    Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(4, 4);
    Eigen::VectorXd gradient = Eigen::VectorXd::Zero(4);
    for (std::size_t i = 0; i < row; ++i)
        for (std::size_t a = 0; a < n; ++a) {
            // The minus undoes the stored sign. The normal matrix needs none, since the sign
            // cancels in a product of two entries.
            gradient(a) += -J[i * n + a] * p.residuals[i];
            for (std::size_t b = 0; b < n; ++b) normal(a, b) += J[i * n + a] * J[i * n + b];
        }
    const Eigen::MatrixXd& R = summary.reduced.R;
    // The triangle is compared through R^T R because its rows are determined only up to sign.
    EXPECT_LT((R.transpose() * R - normal).norm(), 1e-12 * normal.norm());
    // The small absolute term keeps the bound usable when the gradient itself is close to zero.
    EXPECT_LT((summary.gradient - gradient).norm(), 1e-12 * gradient.norm() + 1e-14);
    for (std::size_t a = 0; a < n; ++a)
        EXPECT_NEAR(summary.columnNorms(a), std::sqrt(normal(a, a)), 1e-13 * std::sqrt(normal(a, a)));
}

// Two rate constants tied by a fixed ratio share one fitted parameter, so the column must hold the
// sum of both sensitivities, the follower's scaled by the ratio.
TEST(SensitivityJacobian, ARatioFollowerAddsIntoItsMastersColumn)
{
    DecayModel m(0.8, {DecayExperiment{}});
    const double rho = 0.5;
    for (kinetics::ParameterInfo& info : m.model.parameters) {
        if (info.kind != kinetics::ParameterKind::RateConstant) continue;
        info.group = 2;
        // The start values set the ratio: 0.5 * 0.8 = 0.4 for this reaction.
        if (info.reaction == 1) info.value = rho * m.k;
    }
    FitConfig config;
    config.useBoxConstraints = true;
    Prepared p = prepare(m, config);
    ASSERT_EQ(p.status, 0);
    // The follower gets no column of its own.
    ASSERT_EQ(p.n(), 1);
    std::vector<double> sens = p.jacobianBuffer();
    ASSERT_EQ(jacModelSensitivity(*p.state, p.x.data(), sens.data()), 0);
    // A = Aeq + (1 - Aeq) e^{-s t}, s = kf (1 + rho), Aeq = rho / (1 + rho) independent of kf.
    const double s = m.k * (1.0 + rho);
    // With rho = 0.5, aeq is 1/3 and s is 1.2, so the expected entry reduces to t e^{-1.2 t},
    // about 0.301 at t = 1. There is no factor k as in the tests above, because here the rate
    // itself is fitted, not its logarithm.
    const double aeq = rho / (1.0 + rho);
    const std::vector<double> times = DecayExperiment{}.times;
    for (std::size_t r = 0; r < times.size(); ++r) {
        const double t = times[r];
        EXPECT_NEAR(sens[r], (1.0 - aeq) * t * (1.0 + rho) * std::exp(-s * t), 1e-6) << "row " << r;
    }
    std::vector<double> fd = p.jacobianBuffer();
    ASSERT_EQ(jacModelSequential(*p.state, p.x.data(), fd.data()), 0);
    expectClose(sens, fd, 2e-3);
}

// Each case breaks one condition and compares the whole reason text; an empty text means
// sensitivities can be used.
TEST(SensitivityJacobian, GapTextsAreExact)
{
    using Setup = std::function<void(DecayModel&, FitConfig&)>;
    using Adjust = std::function<void(Prepared&)>;
    // Setup changes the model or configuration before prepare runs; adjust changes the prepared
    // state afterwards, for conditions that are set on the state itself.
    struct Case {
        std::string text;
        Setup setup;
        Adjust adjust;
    };
    auto equilibrium = [](DecayModel& m, int e) { m.model.experiments[static_cast<std::size_t>(e)].metadata.isEquilibrium = true; };
    const std::vector<Case> cases = {
        {"", nullptr, nullptr},
        {"no parameter vector", nullptr, [](Prepared& p) { p.state->params = nullptr; }},
        {"native model failed", [](DecayModel&, FitConfig& c) { c.solver = 2; },
         [](Prepared& p) { p.state->fastStatus = "native model failed"; }},
        {"spectral Total3D fit", [](DecayModel&, FitConfig& c) { c.spectraTotal3D = true; }, nullptr},
        {"SVD amplitude experiment",
         [](DecayModel& m, FitConfig&) {
             m.model.experiments[1].metadata.amplitudesSVD = true;
             m.model.experiments[1].metadata.observableSpectraIds[0] = 3;
         },
         nullptr},
        {"pulse-chase experiment 1",
         [](DecayModel& m, FitConfig& c) {
             // The solver is chosen explicitly because the reason depends on it: without this
             // line, marking experiment 1 gives the more general text of a later case.
             c.solver = 2;
             m.model.experiments[1].metadata.isPulseChase = true;
         },
         nullptr},
        {"equilibrium experiment 0 has no titration",
         [=](DecayModel& m, FitConfig& c) {
             c.solver = 2;
             equilibrium(m, 0);
         },
         nullptr},
        {"equilibrium experiment 0 titrates after an incubation mixstep",
         [=](DecayModel& m, FitConfig& c) {
             c.solver = 2;
             equilibrium(m, 0);
             equilibrium(m, 1);
             m.model.experiments[1].masterId = m.model.experiments[0].id;
             m.model.experiments[1].seriesMixstep = 1;
         },
         nullptr},
        {"equilibrium or pulse-chase experiment 1", [=](DecayModel& m, FitConfig&) { equilibrium(m, 1); }, nullptr},
        {"experiment 1 has an observable with a time reference",
         [](DecayModel& m, FitConfig&) { m.model.experiments[1].observables[1] = "A[2]"; }, nullptr},
        {"fitted parameter A has no sensitivity", nullptr,
         [](Prepared& p) {
             // Only the fitted initial concentration is moved to a later mixstep, which leaves it
             // without a sensitivity to read.
             for (FitParameter& q : p.params->parameters)
                 if (q.fitIndex >= 0 && q.kind == kinetics::ParameterKind::InitialConcentration) q.mixstep = 1;
         }},
        {"ratio follower k-1 has no sensitivity",
         [](DecayModel& m, FitConfig&) {
             for (kinetics::ParameterInfo& info : m.model.parameters)
                 if (info.kind == kinetics::ParameterKind::RateConstant) info.group = 2;
         },
         [](Prepared& p) {
             // Grouping in setup creates the follower; clearing its index here cuts the link to
             // its master.
             for (FitParameter& q : p.params->parameters)
                 if (q.constraint == ConstraintType::Ratio) q.pIndex = -1;
         }},
    };
    // The model is built anew for each case, so no change carries over into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DecayExperiment a;
        a.fitA0 = true;
        DecayModel m(1.0, {a, DecayExperiment{}});
        FitConfig config;
        if (c.setup) c.setup(m, config);
        Prepared p = prepare(m, config, false);
        if (c.adjust) c.adjust(p);
        EXPECT_EQ(sensitivityJacobianGap(*p.state), c.text);
    }
}

TEST(SensitivityJacobian, JacModelUsesSensitivitiesOrFallsBackToFiniteDifferences)
{
    DecayModel m(0.8, {DecayExperiment{}, DecayExperiment{}});
    FitConfig config;
    config.sensitivityJacobian = true;
    Prepared p = prepare(m, config);
    ASSERT_EQ(p.status, 0);
    std::vector<double> viaJacModel = p.jacobianBuffer();
    ASSERT_EQ(jacModel(*p.state, p.x.data(), viaJacModel.data()), 0);
    std::vector<double> sens = p.jacobianBuffer();
    ASSERT_EQ(jacModelSensitivity(*p.state, p.x.data(), sens.data()), 0);
    // Exact equality shows that jacModel took the sensitivity path; finite differences would agree
    // only roughly.
    EXPECT_EQ(viaJacModel, sens);

    // A time reference rules sensitivities out: finite differences, logged on the first evaluation.
    m.model.experiments[1].observables[1] = "A[2]";
    Prepared q = prepare(m, config);
    ASSERT_EQ(q.status, 0);
    // Capture starts after prepare, so the message found below must come from the Jacobian
    // evaluation.
    testsupport::LogCapture log;
    std::vector<double> fallback = q.jacobianBuffer();
    ASSERT_EQ(jacModel(*q.state, q.x.data(), fallback.data()), 0);
    std::vector<double> fd = q.jacobianBuffer();
    ASSERT_EQ(jacModelSequential(*q.state, q.x.data(), fd.data()), 0);
    EXPECT_EQ(fallback, fd);
    bool logged = false;
    for (const std::string& line : log.lines())
        logged = logged || line == "debug FIT_JAC: sensitivity Jacobian off (experiment 1 has an observable with a "
                                   "time reference); using finite differences";
    EXPECT_TRUE(logged);
}

TEST(SensitivityJacobian, NearDuplicateTimesWithinAMixingStepAreRemoved)
{
    // One row whose value is twice the time and whose derivative is 1, so a surviving column can
    // be recognised by its data.
    auto trace = [](std::vector<double> times) {
        kinetics::Trace t(1);
        for (double time : times) t.addColumn(time, {time * 2.0}, {1.0});
        return t;
    };
    // Of the pair 1.0 and 1.001 the earlier point goes. Its data and derivative must go with it,
    // so column 1 then holds 2.002 = 2 * 1.001.
    kinetics::Trace close = trace({0.0, 1.0, 1.001, 2.0});
    EXPECT_TRUE(removeNearDuplicateTimes(close, {}));
    EXPECT_EQ(close.time(), (std::vector<double>{0.0, 1.001, 2.0}));
    EXPECT_EQ(close.getData(1, 0), 2.002);
    EXPECT_EQ(close.getDerivative(1, 0), 1.0);

    kinetics::Trace spread = trace({0.0, 1.0, 1.5, 2.0});
    // False means nothing was removed, and the trace keeps all four columns.
    EXPECT_FALSE(removeNearDuplicateTimes(spread, {}));
    EXPECT_EQ(spread.columnCount(), 4u);

    // t1 and t3 in different mixing steps: kept.
    kinetics::Trace boundary = trace({0.0, 1.0, 1.001, 2.0});
    // The same 0.001 gap as in the first trace; only the mixing boundaries passed here make the
    // difference.
    EXPECT_FALSE(removeNearDuplicateTimes(boundary, {0.5, 2.0}));
}

}  // namespace
