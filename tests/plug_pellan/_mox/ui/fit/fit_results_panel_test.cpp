// The fit results panel on widgets without a window: the tables it builds
// from the document's last fit, what it shows and queues, and when
// "Mox_UpdateFitResults" rebuilds it.

#include "plug_pellan/_mox/ui/fit/fit_results_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"

namespace {

// Texts of the panel's direct children in order, which for a table is row by row. A missing panel
// gives an empty list, so a comparison with expected cells fails instead of crashing.
std::vector<std::string> panelTexts(const char* panelName)
{
    std::vector<std::string> out;
    ZUI* panel = ZUI::zuiFindByName(panelName);
    if (!panel) return out;
    for (ZUI* c = panel->headChild; c; c = c->next) out.emplace_back(c->getS("text", ""));
    return out;
}

// Turns each queued message into one comparable line: the type, then key, val and toZUI in that
// fixed order where present. A field that is present but empty still shows, as in "val=".
std::vector<std::string> briefs(const std::vector<cycletest::Message>& queued)
{
    std::vector<std::string> out;
    for (const cycletest::Message& m : queued) {
        const std::string type = m->getS("type", "");
        // Redraw and visibility notices are left out, so the expected lists hold only what the
        // panel update itself asks for.
        if (type.empty() || type == "ZUIDirty" || type == "ZUINotifyHiddenChanged") continue;
        std::string text = type;
        for (const char* key : {"key", "val", "toZUI"})
            if (m->has(key)) text += std::string(" ") + key + "=" + m->getS(key, "");
        out.push_back(text);
    }
    return out;
}

fitting::FitResults::ParameterResult fitted(const char* name, double value, double error)
{
    fitting::FitResults::ParameterResult p;
    p.name = name;
    p.value = value;
    p.error = error;
    p.wasFit = true;
    return p;
}

// Gives each test a project whose last fit has two fitted constants, and the container widget that
// the panel is built into. The numbers are chosen so that the error scaling is easy to follow by
// hand.
class FitResultsPanel : public cycletest::SessionFrameTest {
protected:
    void SetUp() override
    {
        SessionFrameTest::SetUp();
        // The container is made before any update runs, because the results panel is attached
        // beneath it.
        container_ = widget("fitResultsContainer_model", "ZUIPanel");
        loadProject(1);
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        kinetics::Experiment& experiment = document.model.experiments[0];
        experiment.metadata.fitObservables[0] = true;
        experiment.metadata.intValues["sigmaNormalizeTypeForFit"] = 1;
        // With function 18 Mox_UpdateFitResults builds the panel; the last test shows that 0 and 3
        // do not.
        document.fitSetup.config.function = 18;
        document.results.hasLastFit = true;
        document.results.lastFitDomain = 1;
        // chi2 18 over 2 DoF: errors times 3.
        fitting::FitResults& fit = document.results.lastFit;
        fit.chi2 = 18.0;
        fit.dof = 2;
        fit.sigma = 0.75;
        fit.gammaQ = 0.5;
        fit.experimentIds = {experiment.id};
        fit.parameters = {fitted("k+1", 2.0, 0.25), fitted("k-1", 1.0, 0.5)};
        // Loading and editing may have queued messages; they must not appear in the lists compared
        // below.
        drain();
    }

    ZUI* container_ = nullptr;
};

TEST_F(FitResultsPanel, BuildsTheTablesAndShowsTheResults)
{
    // The notice about scaled errors goes to standard output, so it has to be captured to be
    // checked.
    testing::internal::CaptureStdout();
    updateModelFitResults();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Errors were multiplied by 3 to compensate for poor fit based on Chi2 / DOF >> 1\n");

    // Two cells to a row, label then value. Chi2/DoF is 18 / 2 = 9, and its square root is the
    // factor 3 printed above.
    EXPECT_EQ(panelTexts("mFitResults0Table"),
              (std::vector<std::string>{"Data Normalization", "Sigma", "Sigma w.r.t. fit", "0.75", "Chi2", "18",
                                        "Chi2/DoF", "9", "p-value", "0.5"}));
    // Each rate names its unit (A = B: first order both ways).
    EXPECT_EQ(panelTexts("lmParamTable0m"),
              (std::vector<std::string>{"k+1", "2 1/s", "0.75", "k-1", "1 1/s", "1.5"}));
    ZUI* table = ZUI::zuiFindByName("lmParamTable0m");
    ASSERT_NE(table, nullptr);
    std::vector<std::string> colours;
    for (ZUI* c = table->headChild; c; c = c->next) colours.emplace_back(c->getS("textColor", ""));
    // Only the last cell, the error of k-1, is red: 1.5 against a value of 1 is 150 %, while k+1
    // has 0.75 against 2, or 37.5 %.
    EXPECT_EQ(colours, (std::vector<std::string>{"", "", "", "", "", "darkRedText"}));

    // The order counts here: show the panel, set the title, clear the status, then lay out. The
    // status text is empty because the fit is not marked dirty yet. N=4 agrees with 2 degrees of
    // freedom plus 2 fitted constants.
    EXPECT_EQ(briefs(drain()),
              (std::vector<std::string>{
                  "ZUIShow toZUI=g_fitResultPanel",
                  "ZUISet key=text val= Last Fit Results: Single Experiment (N=4, DoF=2) toZUI=g_fitResultTitle",
                  "ZUISet key=text val= toZUI=fitStatus", "ZUILayout"}));

    // A rebuild replaces the panel; the standard-error overlay follows new results.
    theSession().setPlotOverlay(0, 1, 0);
    documentForInPlaceEdits().results.lastFitDirty = 1;
    // Errors already scaled by sigma must not be scaled again, so nothing is printed and the table
    // shows 0.25 and 0.5 unchanged.
    documentForInPlaceEdits().results.lastFit.errorsScaledBySigma = true;
    testing::internal::CaptureStdout();
    updateModelFitResults();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    int panels = 0;
    // A replaced panel can still hang in the child list marked dead, so only live children are
    // counted.
    for (ZUI* c = container_->headChild; c; c = c->next) panels += c->getI("dead", 0) ? 0 : 1;
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(panelTexts("lmParamTable0m"),
              (std::vector<std::string>{"k+1", "2 1/s", "0.25", "k-1", "1 1/s", "0.5"}));
    const std::vector<std::string> queued = briefs(drain());
    EXPECT_NE(std::find(queued.begin(), queued.end(),
                        "ZUISet key=text val=Settings have changed since this fit was computed. toZUI=fitStatus"),
              queued.end());
    // Queued on this rebuild but not on the first, when the overlay had not been switched on.
    EXPECT_NE(std::find(queued.begin(), queued.end(), "Mox_UpdateStdErrBoundaries"), queued.end());
}

TEST_F(FitResultsPanel, ResultsPanelWidgetsByPrefixAndIndex)
{
    ZUI* root = widget("fitResultsTestRoot", "ZUIPanel");
    // The letter and the index make the names unique, but in different places: aFitResults2Table,
    // yet lmParamTable2a.
    createResultsPanel('a', 2)->attachTo(root);
    ZUI* series = ZUI::zuiFindByName("aFitResults2SeriesText");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->getI("wordWrap", 0), 1);
    ZUI* statistics = ZUI::zuiFindByName("aFitResults2Table");
    ASSERT_NE(statistics, nullptr);
    EXPECT_STREQ(statistics->getS("layout", ""), "table");
    EXPECT_EQ(statistics->getI("table_cols", 0), 2);
    ZUI* parameters = ZUI::zuiFindByName("lmParamTable2a");
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->getI("table_cols", 0), 3);
    // The parameter table starts without cells; rows come only when fit results are filled in.
    EXPECT_EQ(parameters->headChild, nullptr);
    // The header sits just before the parameter table.
    std::vector<std::string> header;
    // The header has no name to look up here, so it is reached as the sibling that follows the
    // statistics table.
    for (ZUI* c = statistics->next->headChild; c; c = c->next) header.emplace_back(c->getS("text", ""));
    EXPECT_EQ(header, (std::vector<std::string>{"Param", "BestFit", "StdErr"}));

    createResultsPanel('m', 1)->attachTo(root);
    // The series text belongs to the 'a' panel and is not made for 'm', though the statistics
    // table is made for both.
    EXPECT_EQ(ZUI::zuiFindByName("mFitResults1SeriesText"), nullptr);
    EXPECT_NE(ZUI::zuiFindByName("mFitResults1Table"), nullptr);
}

// Rebuilding needs both a model fit function and a message that is not about the repository. Each
// of the first three cases breaks one of these conditions, and the last meets both.
TEST_F(FitResultsPanel, UpdateMessageRebuildsOnlyForAModelFit)
{
    struct Case {
        int function;
        const char* message;
        bool built;
    };
    const Case cases[] = {
        {0, "type=Mox_UpdateFitResults", false},
        {18, "type=Mox_UpdateFitResults repo=1", false},
        {3, "type=Mox_UpdateFitResults", false},
        {18, "type=Mox_UpdateFitResults", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + std::string(" function ") + std::to_string(c.function));
        // Empties the container before each case, so a table found afterwards was built by this
        // case's message.
        container_->killChildren();
        documentForInPlaceEdits().fitSetup.config.function = c.function;
        // The case that builds prints the scaling notice; it is swallowed here because the first
        // test already checks it.
        testing::internal::CaptureStdout();
        send(c.message);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ZUI::zuiFindByName("mFitResults0Table") != nullptr, c.built);
        // A message that builds nothing must also queue nothing, not even a title or layout
        // update.
        EXPECT_EQ(drain().empty(), !c.built);
    }
}

}  // namespace
