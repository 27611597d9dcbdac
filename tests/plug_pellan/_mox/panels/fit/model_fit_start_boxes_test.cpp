// The boxes of a refused model fit start, the messages their buttons send,
// and the texts of a fit the program aborted.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "plug_pellan/_mox/panels/fit/model_fit_start_boxes.h"

#include <string>

#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using mox::panels::modelFitStartBox;

TEST(ModelFitStartBoxes, EachConfirmationRepeatsTheRequestWithItsFlag)
{
    // The sigma box comes first; its "Fit Anyway" carries domain and refit.
    const auto sigma = modelFitStartBox(1, {2, 1, false, ""});
    ASSERT_TRUE(sigma);
    EXPECT_EQ(sigma->title, "Sigma Unavailable");
    EXPECT_EQ(sigma->okText, "Fit Anyway");
    EXPECT_EQ(sigma->cancelText, "Estimate...");
    EXPECT_EQ(sigma->okMsg, "type=Mox_PerformModelFit domain=2 refit=1 warnedAboutNormalization=1");
    // "Estimate..." opens the raw-data fitting panel instead of fitting.
    EXPECT_EQ(sigma->cancelMsg,
              "type=Mox_SelectRawDataUsedByActiveExperiment; "
              "type=Mox_ShowRawDataFitting set=1; "
              "type=Mox_ZuiControlPanelTop zui=rawDataContainerPanel");

    // The zero-rate box keeps the sigma confirmation so both checks pass on the second repeat.
    const auto zero = modelFitStartBox(2, {2, 1, true, ""});
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->title, "Rate-constant of 0 in Path");
    EXPECT_EQ(zero->okText, "Continue");
    EXPECT_EQ(zero->cancelText, "Cancel");
    EXPECT_TRUE(zero->cancelMsg.empty());
    EXPECT_EQ(zero->okMsg,
              "type=Mox_PerformModelFit domain=2 refit=1 "
              "warnedAboutNormalization=1 warnedAboutZeroRates=1");
    EXPECT_EQ(modelFitStartBox(2, {1, 0, false, ""})->okMsg,
              "type=Mox_PerformModelFit domain=1 refit=0 "
              "warnedAboutNormalization=0 warnedAboutZeroRates=1");

    // A note the start carried (a batch's trial) goes with either confirmation.
    EXPECT_EQ(modelFitStartBox(1, {2, 0, false, "'batchFit=1 trial=3'"})->okMsg,
              "type=Mox_PerformModelFit domain=2 refit=0 warnedAboutNormalization=1 msgAppend='batchFit=1 trial=3'");
    EXPECT_EQ(modelFitStartBox(2, {2, 0, true, "'batchFit=1 trial=3'"})->okMsg,
              "type=Mox_PerformModelFit domain=2 refit=0 warnedAboutNormalization=1 warnedAboutZeroRates=1 "
              "msgAppend='batchFit=1 trial=3'");

    const auto nothing = modelFitStartBox(3, {1, 0, false, ""});
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->title, "Nothing to Fit");
    EXPECT_FALSE(nothing->twoButtons);
    EXPECT_TRUE(nothing->okMsg.empty());

    EXPECT_FALSE(modelFitStartBox(0, {1, 0, false, ""}));
    EXPECT_FALSE(modelFitStartBox(4, {1, 0, false, ""}));
}

TEST(ModelFitStartBoxes, DomainsAndAbortReasons)
{
    EXPECT_TRUE(mox::panels::validModelFitDomain(1));
    EXPECT_TRUE(mox::panels::validModelFitDomain(2));
    for (int bad : {0, -1, 3}) EXPECT_FALSE(mox::panels::validModelFitDomain(bad)) << bad;

    EXPECT_EQ(mox::panels::fitAbortedText(2), "There are more parameters to fit than there are data points.");
    EXPECT_NE(mox::panels::fitAbortedText(1), mox::panels::fitAbortedText(0));
    // Reasons no program code sends read as the general one.
    for (int odd : {-1, 3, 1000}) EXPECT_EQ(mox::panels::fitAbortedText(odd), mox::panels::fitAbortedText(0)) << odd;
}

// A fit that ran and failed says why: the sum of squares first, then the stop reason,
// with the solver's detail below.
TEST(ModelFitStartBoxes, AFailedFitSaysWhy)
{
    using Stop = fitting::FitResults::StopReason;
    fitting::FitResults::ParameterResult fitted;
    fitted.name = "k+1";
    fitted.wasFit = true;
    const struct {
        double chi2;
        Stop stop;
        std::string detail;
        std::string because;
    } cases[] = {
        {std::numeric_limits<double>::infinity(), Stop::SmallStep, "",
         "its sum of squares is not a finite number (inf)"},
        {std::numeric_limits<double>::quiet_NaN(), Stop::NumericalError, "", "its sum of squares is not a finite number (nan)"},
        {2.0, Stop::NumericalError, "the Jacobian holds NaN", "a numerical error stopped it"},
        {2.0, Stop::SingularMatrix, "", "its matrix is singular"},
    };
    for (const auto& c : cases) {
        fitting::FitResults results;
        results.chi2 = c.chi2;
        results.stopReason = c.stop;
        results.stopReasonDetail = c.detail;
        results.parameters = {fitted};
        const mox::panels::ModelFitStartBox box = mox::panels::failedModelFitBox(results);
        EXPECT_EQ(box.title, "Fit Failed");
        EXPECT_EQ(box.text.rfind("The fit gave no usable result: " + c.because, 0), 0u) << box.text;
        if (!c.detail.empty()) EXPECT_NE(box.text.find("\n\n" + c.detail + "\n\n"), std::string::npos) << box.text;
    }
}

}  // namespace

namespace {

TEST(ModelFitStartBoxes, AFitThatCannotStartNamesWhy)
{
    struct Case {
        int parameters;
        int points;
        std::string starts;
    } cases[] = {
        {0, 10, std::string(mox::panels::fitAbortedText(1))},
        {3, 0, "No data point lies within the fitted time."},
        {4, 3, std::string(mox::panels::fitAbortedText(2))},
    };
    for (const Case& c : cases) {
        const mox::panels::ModelFitStartBox box = mox::panels::modelFitCannotStartBox(c.parameters, c.points);
        EXPECT_EQ(box.title, "Fit Aborted");
        EXPECT_EQ(box.text.rfind(c.starts, 0), 0u) << box.text;
        EXPECT_FALSE(box.twoButtons);
    }
    EXPECT_NE(mox::panels::modelFitCannotStartBox(4, 3).text.find("4 parameters are fitted, 3 data points"),
              std::string::npos);
}

}  // namespace

namespace {

// Nothing to fit because amplitudes have no observables: the box names the
// cause for the domain's experiments only, and not once the amplitudes have
// observables or where no amplitudes were dropped.
TEST(ModelFitStartBoxes, AmplitudesWithoutObservablesNameTheCause)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}, {1.0}}, {});
    model.experiments[1].metadata.amplitudesSVD = true;
    struct Case {
        int domain;
        int selected;
        bool box;
    };
    for (const Case& c : {Case{2, 0, true}, Case{1, 1, true}, Case{1, 0, false}, Case{1, 7, false}}) {
        const auto box = mox::panels::amplitudesWithoutObservablesBox(model, c.domain, c.selected);
        ASSERT_EQ(box.has_value(), c.box) << c.domain << " " << c.selected;
        if (!box) continue;
        EXPECT_EQ(box->title, "Nothing to Fit");
        EXPECT_EQ(box->text.rfind("Experiment 2 has no species observables to hold the SVD amplitudes", 0), 0u)
            << box->text;
        EXPECT_NE(box->text.find("A, B, C"), std::string::npos);
    }
    model.experiments[1].observables = {"(A)*svd_2_1"};
    EXPECT_FALSE(mox::panels::amplitudesWithoutObservablesBox(model, 2, 1));
    model.experiments[1].observables.clear();
    model.experiments[1].metadata.amplitudesSVD = false;
    EXPECT_FALSE(mox::panels::amplitudesWithoutObservablesBox(model, 2, 1));
}

}  // namespace
