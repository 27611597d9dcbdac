/*
 * Checks the logic of a results object apart from its binary form: turning solver codes and
 * statuses into names, judging whether a fit is acceptable, finding parameters, writing values
 * back into a model, copying, and the JSON form. The JSON tests go through toJson(), text and
 * fromJson(), and compare the JSON again, so they cover what that form carries. The reader is
 * lenient: input it cannot use falls back to the default of that field, and missing flags and
 * statuses are rebuilt from the covariance.
 */
#include <gtest/gtest.h>

#include <limits>

#include "fitting/results/fit_results.h"
#include "fitting/results/fit_results_fixture.h"
#include "kinetics/model/system.h"

namespace fitting {
namespace {

using testing::parameter;
using Reason = FitResults::StopReason;
using Status = FitResults::CovarianceStatus;

TEST(FitResults, StopReasonMappingsAndTexts)
{
    EXPECT_EQ(FitResults::fromLevmarInfo(5), Reason::Converged);
    EXPECT_EQ(FitResults::fromLevmarInfo(1), Reason::SmallGradient);
    EXPECT_EQ(FitResults::fromLevmarInfo(4), Reason::SingularMatrix);
    EXPECT_EQ(FitResults::fromLevmarInfo(7), Reason::NumericalError);
    // levmar numbers its stop reasons from 1 to 7, so 0 and 8 test the numbers just outside that
    // range.
    EXPECT_EQ(FitResults::fromLevmarInfo(0), Reason::Unknown);
    EXPECT_EQ(FitResults::fromLevmarInfo(8), Reason::Unknown);
    EXPECT_EQ(FitResults::fromGSLStatus(0), Reason::Converged);
    // -2 is GSL_CONTINUE, meaning the solver had not yet converged when iteration ended, hence the
    // mapping to the iteration limit.
    EXPECT_EQ(FitResults::fromGSLStatus(-2), Reason::MaxIterations);
    EXPECT_EQ(FitResults::fromGSLStatus(27), Reason::Unknown);

    EXPECT_EQ(FitResults::stopReasonString(Reason::SingularMatrix), "SingularMatrix");
    EXPECT_EQ(FitResults::stopReasonString(static_cast<Reason>(10)), "Unknown");
    EXPECT_EQ(FitResults::kktStatusString(FitResults::KktStatus::NearStationary), "NearStationary");
    EXPECT_EQ(FitResults::kktStatusString(static_cast<FitResults::KktStatus>(9)), "Unknown");
    // The two functions must be inverses for the five statuses, because JSON stores the status as
    // text. A spelling changed in one of them alone would turn a saved status into NotComputed.
    for (int s = 0; s <= 4; ++s) {
        const auto status = static_cast<Status>(s);
        EXPECT_EQ(FitResults::covarianceStatusFromString(FitResults::covarianceStatusString(status)), status);
    }
    EXPECT_EQ(FitResults::covarianceStatusString(static_cast<Status>(5)), "not-computed");
    EXPECT_EQ(FitResults::covarianceStatusString(Status::NonfiniteResult), "unavailable-nonfinite-result");
    // Matching is exact, including case. Unknown text falls back to NotComputed, so a misspelt
    // status cannot make a covariance count as available.
    EXPECT_EQ(FitResults::covarianceStatusFromString("Available"), Status::NotComputed);
}

TEST(FitResults, AcceptabilityAndLookups)
{
    FitResults r;
    r.stopReason = Reason::MaxIterations;
    r.parameters = {parameter("k+1", 1.0, false, 3), parameter("k+1", 2.0, false, 2)};
    // Running out of iterations is not what fails here: no parameter was fitted yet. Marking one
    // as fitted in the next step is enough to change the answer.
    EXPECT_FALSE(r.acceptableAsModelFit());
    r.parameters[1].wasFit = true;
    EXPECT_TRUE(r.acceptableAsModelFit());
    EXPECT_FALSE(r.acceptableAsAnalyticFit());
    // Reasons 1 and 5 satisfy both checks and 0, 6 and 9 neither. The iteration limit above is the
    // case that separates them, being good enough for a model fit but not for an analytic one.
    for (const auto& [reason, model, analytic] : {std::tuple{0, false, false}, std::tuple{1, true, true},
                                                 std::tuple{5, true, true}, std::tuple{6, false, false},
                                                 std::tuple{9, false, false}}) {
        r.stopReason = static_cast<Reason>(reason);
        EXPECT_EQ(r.acceptableAsModelFit(), model) << reason;
        EXPECT_EQ(r.acceptableAsAnalyticFit(), analytic) << reason;
    }
    // A converged solver with a sum of squares that is no finite number gave no fit.
    r.stopReason = Reason::Converged;
    for (const double chi2 : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        r.chi2 = chi2;
        EXPECT_FALSE(r.acceptableAsModelFit()) << chi2;
    }
    r.chi2 = 0.0;
    EXPECT_EQ(r.fittedParameterCount(), 1);
    // The first record of the name, whatever experiment it belongs to.
    EXPECT_EQ(r.parameterByName("k+1"), &r.parameters[0]);
    // The last argument is the mixing step, so the same name and experiment with step 1 finds
    // nothing. The lookups return pointers into the parameters vector, which stop being valid once
    // that vector reallocates.
    EXPECT_EQ(r.parameterByNameAndExperiment("k+1", 2, 0), &r.parameters[1]);
    EXPECT_EQ(r.parameterByNameAndExperiment("k+1", 2, 1), nullptr);
    EXPECT_EQ(r.parameterByName("k-1"), nullptr);

    r.clear();
    EXPECT_TRUE(r.parameters.empty());
    // The cleared value is -1, not 0, so a clear() that merely zeroed the object would fail here.
    EXPECT_EQ(r.analyticObservable, -1);
}

kinetics::System twoExperimentModel()
{
    kinetics::System s;
    s.parameters.resize(2);
    s.parameters[0].name = "k+1";
    s.parameters[1].name = "k-1";
    s.experiments.resize(2);
    for (auto& e : s.experiments) {
        e.parameters.resize(2);
        e.parameters[0].name = "A";
        e.parameters[1].name = "A";
        // Both parameters of an experiment are called "A", so the mixing step is what tells them
        // apart. Values start at 0.0, which lets the tests read 0.0 as not written.
        e.parameters[1].mixstep = 1;
    }
    return s;
}

TEST(FitResults, ApplyWritesValuesBackIntoTheModel)
{
    FitResults r;
    r.parameters = {parameter("k+1", 5.0, false), parameter("A", 0.7, true, 1), parameter("A", 0.9, false, 1),
                    parameter("A", 0.1, true, 7), parameter("k-2", 3.0, true)};
    r.parameters[2].mixstep = 1;

    kinetics::System all = twoExperimentModel();
    // Three of the five records find a target: "k+1" in the model and both steps of "A" in
    // experiment 1. Experiment 7 and "k-2" do not exist in this model, and their records are
    // skipped without counting.
    EXPECT_EQ(r.applyToSystem(all), 3);
    EXPECT_EQ(all.parameters[0].value, 5.0);
    EXPECT_EQ(all.experiments[1].parameters[0].value, 0.7);
    EXPECT_EQ(all.experiments[1].parameters[1].value, 0.9);
    EXPECT_EQ(all.experiments[0].parameters[0].value, 0.0);

    // The unfitted model-level record is written, the unfitted experiment record is not.
    kinetics::System accepted = twoExperimentModel();
    EXPECT_EQ(r.applyAcceptedToSystem(accepted), 2);
    EXPECT_EQ(accepted.parameters[0].value, 5.0);
    EXPECT_EQ(accepted.experiments[1].parameters[0].value, 0.7);
    EXPECT_EQ(accepted.experiments[1].parameters[1].value, 0.0);
}

TEST(FitResults, CopiesAreDeep)
{
    FitResults r = testing::populatedResults();
    r.batchResults.push_back(testing::populatedResults());
    FitResults copy = r;
    // The original is changed after the copy was made. If nested batch results or the covariance
    // were shared, the copy would show -1.0 and 99.0 in place of 12.5 and 0.25.
    r.batchResults[0].parameters[0].value = -1.0;
    (*r.covariance)[0] = 99.0;
    EXPECT_EQ(copy.batchResults[0].parameters[0].value, 12.5);
    EXPECT_EQ((*copy.covariance)[0], 0.25);
}

TEST(FitResultsJson, RoundTripsWhatItCarries)
{
    FitResults r = testing::populatedResults();
    r.kkt.status = FitResults::KktStatus::NearStationary;
    r.kkt.projectedGradient = 1e-9;
    r.kkt.activeBounds = 2;
    r.parameters[1].atBound = FitResults::BoundSide::Lower;
    r.parameters[3].atBound = FitResults::BoundSide::Upper;
    const auto json = r.toJson();
    // This is worked out from chi2 and dof while writing: 12.75 / 40 = 0.31875.
    EXPECT_EQ(json["reducedChi2"], 12.75 / 40);
    EXPECT_EQ(json["parameters"][2]["kind"], 1);
    EXPECT_EQ(json["parameters"][3]["kind"], 4);
    EXPECT_FALSE(json["parameters"][0].contains("ratioMaster"));

    // Dumping and parsing sends the numbers through text, so small ones such as 1e-9 must be
    // written with enough digits to come back the same.
    const FitResults back = FitResults::fromJson(nlohmann::json::parse(json.dump()));
    EXPECT_EQ(back.toJson(), json);
    EXPECT_EQ(back.parameters[2].ratioMaster, "k+1");
    EXPECT_EQ(back.parameters[3].kind, kinetics::ParameterKind::InitialConcentration);
    EXPECT_EQ(back.parameters[1].atBound, FitResults::BoundSide::Lower);
    EXPECT_EQ(back.covarianceStatus, Status::Available);
    EXPECT_EQ(*back.covariance, *r.covariance);
}

TEST(FitResultsJson, ReaderDefaultsAndRebuilds)
{
    using nlohmann::json;
    // JSON that is not an object gives a default result and does not throw.
    EXPECT_EQ(FitResults::fromJson(json::array({1, 2})).toJson(), FitResults{}.toJson());
    EXPECT_EQ(FitResults::fromJson(json("text")).toJson(), FitResults{}.toJson());

    // Wrong types count as missing; integers beyond 32 bits too.
    const FitResults typed = FitResults::fromJson(json::parse(
        R"({"chi2":"big","dof":1e300,"iterations":4294967296,"stopReason":3,"funcEvals":7,
            "kkt":{"status":"Converged","activeBounds":"x"},"parameters":[{"name":5,"value":2,"ratio":4}],
            "covariance":[1,"x"],"covarianceSize":1,"experimentIds":"none"})"));
    EXPECT_EQ(typed.chi2, 0.0);
    EXPECT_EQ(typed.dof, 0);
    EXPECT_EQ(typed.iterations, 0);
    // The reason is expected as text, so the number 3 counts as a wrong type.
    EXPECT_EQ(typed.stopReason, Reason::Unknown);
    EXPECT_EQ(typed.funcEvals, 7);
    // A bad value spoils its own key alone: the status is read although activeBounds beside it is
    // text.
    EXPECT_EQ(typed.kkt.status, FitResults::KktStatus::Converged);
    ASSERT_EQ(typed.parameters.size(), 1u);
    EXPECT_EQ(typed.parameters[0].name, "");
    EXPECT_FALSE(typed.parameters[0].isRatio);
    // A ratio has meaning only with a master. None is named here, so the 4 is ignored and the
    // neutral 1.0 stays.
    EXPECT_EQ(typed.parameters[0].ratio, 1.0);
    // One entry that is not a number discards the whole matrix, since the rest would no longer
    // line up in rows.
    EXPECT_FALSE(typed.covariance.has_value());

    // Without "errorAvailable" the flag follows the diagonal; with it the key wins.
    const FitResults rebuilt = FitResults::fromJson(json::parse(
        R"({"parameters":[{"name":"a","wasFit":true},{"name":"b","wasFit":true,"errorAvailable":false},
                          {"name":"c","wasFit":true},{"name":"d","ratioMaster":"a"}],
            "covariance":[1,0,0, 0,2,0, 0,0,-3],"covarianceSize":3})"));
    // No status was given; nine entries for size 3 make a complete matrix, so it becomes
    // Available.
    EXPECT_EQ(rebuilt.covarianceStatus, Status::Available);
    EXPECT_TRUE(rebuilt.parameters[0].errorAvailable);
    EXPECT_FALSE(rebuilt.parameters[1].errorAvailable);
    // Although "b" has its flag set by key, it still uses up the second diagonal entry. That
    // leaves -3 for "c"; if "b" were passed over, "c" would take the 2 and wrongly get an error.
    EXPECT_FALSE(rebuilt.parameters[2].errorAvailable);
    EXPECT_TRUE(rebuilt.parameters[3].isRatio);
    EXPECT_EQ(rebuilt.parameters[3].ratio, 1.0);

    // A covariance of an unusable status is neither written nor used.
    FitResults r;
    r.covariance = std::vector<double>{1.0};
    r.covarianceSize = 1;
    r.covarianceStatus = Status::NonfiniteResult;
    EXPECT_FALSE(r.toJson().contains("covariance"));
    const FitResults stale = FitResults::fromJson(json::parse(
        R"({"parameters":[{"name":"a","wasFit":true}],"covariance":[1],"covarianceSize":1,
            "covarianceStatus":"unavailable-nonfinite-result"})"));
    // The diagonal entry 1 would be usable by itself, but the stated status overrules it.
    EXPECT_FALSE(stale.parameters[0].errorAvailable);
}

}  // namespace
}  // namespace fitting
