/*
 * Runs complete fits on a made-up concentration series in which each of two members has its own
 * scaling factor. The fixture builds the model and its traces, and its configuration asks for the
 * two-pass treatment of scaling factors: first all are fixed, then all but one anchor are freed.
 * The tests compare this with a hand-made first pass, and check how an iteration limit, a
 * cancellation and a lack of free parameters in the first pass affect the outcome.
 */
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/config/fit_run_context.h"
#include "fitting/driver/run_fit.h"
#include "fitting/preparation/scaling_factors.h"
#include "fitting/solve/first_order_fixture.h"
#include "kinetics/parameters/parameter_building.h"

namespace {

using fitting::FitConfig;
using fitting::FitResults;
using Reason = FitResults::StopReason;

// A = B measured as scale * B in a two-member concentration series (A0 = 1 and
// 2); each member has its own scaling factor, both start at 1.3.
class ScaledSeries {
public:
    ScaledSeries()
    {
        model = kinetics::simtest::makeModel("A = B", {{10.0}, {10.0}}, {"A", "scale_1a*B"});
        model.experiments[1].observables = {"A", "scale_1b*B"};
        // This has to come before the edits below, which change the parameters held by the model
        // and its experiments.
        kinetics::distributeParameters(model, kinetics::buildParameters(model));
        // The starting rate differs from the 0.5 used for the trace values, so the fit has some
        // way to go.
        kinetics::simtest::setRate(model, 0, 0.3);
        kinetics::simtest::setRate(model, 1, 0.0);
        for (kinetics::ParameterInfo& p : model.parameters) {
            if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == 1) p.group = 1;
            if (fitting::isScalingFactorName(p.name)) p.value = 1.3;
        }
        const char* names[] = {"Experiment 1a", "Experiment 1b"};
        for (int e = 0; e < 2; ++e) {
            const double a0 = 1.0 + e;
            kinetics::simtest::setInitial(model, e, 0, {{"A", a0}});
            kinetics::Experiment& x = model.experiments[static_cast<std::size_t>(e)];
            x.metadata.name = names[e];
            x.seriesMixstep = 0;
            // The second member points to the first by its id, and the first carries -1.
            x.masterId = e == 0 ? -1 : model.experiments[0].id;
            for (kinetics::ParameterInfo& p : x.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
            x.metadata.integratorErrorTolerance = 1e-12;
            x.metadata.fitObservables[1] = true;
            // Two slots for the two observables; only slot 1, the scaled B, receives a trace.
            x.mixsteps[0].dataRefs.resize(2);
            kinetics::Trace trace(1);
            for (int j = 0; j <= 20; ++j) {
                const double t = 0.5 * j;
                // The last factor cycles through 0.99, 1.00 and 1.01, a small ripple that a smooth
                // curve cannot follow, so chi2 does not fall to zero. The data carry no scale of
                // their own, which leaves the starting value of 1.3 too high.
                trace.addColumn(t, {a0 * fitting::solvetest::productB(0.5, t) * (1.0 + 0.01 * ((j % 3) - 1))});
            }
            x.mixsteps[0].dataRefs[1].traceId = repository.add(std::move(trace));
        }
        // The model keeps the address of a member of this object, so a copied fixture would have a
        // model that still refers to the first one's repository.
        model.repository = &repository;
    }

    static FitConfig config()
    {
        FitConfig c = fitting::solvetest::FirstOrder::config(1);
        c.scalingStrategy = 2;
        return c;
    }

    // Declared before the model so that it is destroyed after it.
    kinetics::TraceRepository repository;
    kinetics::System model;
};

double valueOf(const FitResults& r, const char* name)
{
    // A missing parameter gives NaN, which compares equal to nothing.
    const FitResults::ParameterResult* p = r.parameterByName(name);
    return p != nullptr ? p->value : std::nan("");
}

TEST(AnchorBySse, SecondPassFreesAllButTheAnchorAndAddsIterations)
{
    ScaledSeries s;
    ASSERT_TRUE(fitting::hasScalingFactors(s.model));
    ASSERT_EQ(fitting::identifyConcentrationSeries(s.model).size(), 1u);

    FitConfig single = ScaledSeries::config();
    // Reproduces the first pass alone: all factors fixed, and the strategy set to 0 so that no
    // second pass follows.
    single = fitting::withAllScalingFactorsFixed(single, s.model);
    single.scalingStrategy = 0;
    const FitResults pass1 = fitting::runFit(single, s.model, std::nullopt, {});
    ASSERT_TRUE(static_cast<int>(pass1.stopReason) >= 1 && static_cast<int>(pass1.stopReason) <= 5)
        << pass1.stopReasonDetail;

    const FitResults two = fitting::runFit(ScaledSeries::config(), s.model, std::nullopt, {});
    ASSERT_TRUE(static_cast<int>(two.stopReason) >= 1 && static_cast<int>(two.stopReason) <= 5)
        << two.stopReasonDetail;
    // The reported count is the sum over both passes.
    EXPECT_GT(two.iterations, pass1.iterations);
    // One factor stays at its pass-1 value, the other is freed and moves.
    const double a = valueOf(two, "scale_1a");
    const double b = valueOf(two, "scale_1b");
    // The inequality acts as an exclusive or: it fails if both factors moved and also if neither
    // did. Comparing exactly is fine because a fixed value is not recomputed.
    EXPECT_TRUE((a == 1.3) != (b == 1.3)) << a << " " << b;
    EXPECT_LT(two.chi2, pass1.chi2);
}

TEST(AnchorBySse, FirstPassLimitsDecideWhetherTheSecondRuns)
{
    ScaledSeries s;
    FitConfig limited = ScaledSeries::config();
    limited.maxIterations = 1;
    const FitResults capped = fitting::runFit(limited, s.model, std::nullopt, {});
    // Pass 1 stops at its iteration limit and pass 2 still runs: one each.
    EXPECT_EQ(capped.iterations, 2) << capped.stopReasonDetail;

    // Set before the fit begins, so it ends with no iterations done.
    std::atomic<bool> flag{true};
    fitting::FitRunContext ctx;
    ctx.cancelFlag = &flag;
    const FitResults aborted = fitting::runFit(ScaledSeries::config(), s.model, std::nullopt, ctx);
    EXPECT_EQ(aborted.stopReason, Reason::UserAborted);
    EXPECT_EQ(aborted.stopReasonDetail, "cancelled");
    EXPECT_EQ(aborted.iterations, 0);

    FitConfig nothing = ScaledSeries::config();
    // With the forward constant fixed as well, the first pass has nothing to vary. The fit is
    // refused there, although a second pass would have freed a scaling factor.
    nothing.fixedParameters["k+1"] = 0.3;
    const FitResults refused = fitting::runFit(nothing, s.model, std::nullopt, {});
    EXPECT_EQ(refused.stopReason, Reason::NumericalError);
    EXPECT_EQ(refused.stopReasonDetail, "No parameters to fit");
}

}  // namespace
