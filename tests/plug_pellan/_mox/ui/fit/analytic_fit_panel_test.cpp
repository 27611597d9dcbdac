// The analytic fit panels in process: the parameter table rebuilt for the
// chosen function, remembered start values, hold-fixed boxes, the guess
// curve and the fit start, for the observable and the raw-data copy.

#include "plug_pellan/_mox/ui/fit/analytic_fit_panel.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/analytic/analytic_fit_params.h"
#include "plug_pellan/_mox/ui/fit/model_fit_fixture.h"

namespace {

using fitui::ModelFitTest;
using fitui::Queued;

// Drives the analytic fit panels by message, as the interface does, and checks the widgets, the
// session's parameter table and the queued messages that result. A test usually presses a
// function's radio button with choose(), has rebuild() regenerate the parameter table, then reads
// the rows or sends an edit, hold, evaluate or fit message. The repo number selects the copy: 0 is
// the observable one with plain widget names, 1 the raw-data one with names starting "rd_".
// choose() changes radio buttons only, so the table keeps its old function until a rebuild, and
// take() empties the queue, so what it returns must be kept if it is to be checked.
class AnalyticFitPanel : public ModelFitTest {
protected:
    void SetUp() override
    {
        ModelFitTest::SetUp();
        for (const char* prefix : {"", "rd_"}) {
            // choose() looks up all 17 buttons and uses the result without a null check, so the
            // full set must exist for both copies.
            for (int code = 1; code <= 17; ++code)
                widget((std::string(prefix) + "ft" + std::to_string(code)).c_str(), "ZUIRadioButton");
            // The plain prefix comes first, so the index in tables_ equals the repo number that
            // rows() uses.
            tables_.push_back(widget((std::string(prefix) + "analyticFitParams").c_str(), "ZUIPanel"));
        }
    }

    // Writes all 17 buttons, so at most one stays selected. Code 0 matches none of them, which is
    // how the tests express "no function".
    static void choose(int repo, int code)
    {
        const std::string prefix = repo ? "rd_" : "";
        for (int c = 1; c <= 17; ++c)
            ZUI::zuiFindByName((prefix + "ft" + std::to_string(c)).c_str())->putI("selected", c == code ? 1 : 0);
    }

    // Rebuilds the copy's table and takes out what the rebuild queued.
    static Queued rebuild(int repo, bool defaults = false)
    {
        // The paramDefaults=1 suffix makes the same request that the reset command queues.
        send(("type=Mox_UpdateAnalyticFitUIAndEvaluate repo=" + std::to_string(repo) +
              (defaults ? " paramDefaults=1" : ""))
                 .c_str());
        // Only the panel's own messages, not the widgets' redraw requests.
        Queued own;
        // rfind with position 0 can match only at the start of the type, so this is a prefix test.
        // Messages that are not moved into the result are destroyed with the taken queue.
        for (auto& m : take()) {
            if (std::string(m->getS("type", "")).rfind("Mox_", 0) == 0) own.push_back(std::move(m));
        }
        return own;
    }

    // Each row's three widgets: the label, the hold-fixed box, the value editor.
    struct ShownRow {
        // The pointers refer to widgets in the panel's child list. Tests call rows() again after a
        // rebuild instead of keeping old rows.
        ZUI* label;
        ZUI* fixed;
        ZUI* value;
    };
    std::vector<ShownRow> rows(int repo) const
    {
        std::vector<ShownRow> out;
        // The panel holds its widgets as one flat sibling list, three to a row: nine children for
        // a0, a1 and b1 give three rows. The condition asks for three siblings at a time, so an
        // empty panel gives no rows and the body never meets a null pointer.
        for (ZUI* c = tables_[static_cast<std::size_t>(repo)]->headChild; c && c->next && c->next->next;
             c = c->next->next->next)
            out.push_back({c, c->next, c->next->next});
        return out;
    }
    std::vector<std::string> labels(int repo) const
    {
        std::vector<std::string> out;
        for (const ShownRow& r : rows(repo)) out.emplace_back(r.label->getS("text", ""));
        return out;
    }
    // Returns the session's own table, not a copy, so a test that writes through it changes what
    // the next message works with.
    static fitting::AnalyticFitParams& table(int repo) { return mox::session::stateOf(theSession()).analyticParams[repo]; }
    // Reads through the editor's pointer, not from the table, so a check also covers the link
    // between the two.
    static double shownValue(const ShownRow& row) { return *static_cast<double*>(row.value->getp("valPtr")); }

    std::vector<ZUI*> tables_;
};

TEST_F(AnalyticFitPanel, TheChosenFunctionGivesOneRowPerParameterWiredToItsCopy)
{
    for (const int repo : {0, 1}) {
        SCOPED_TRACE(repo);
        choose(repo, 2);
        const Queued queued = rebuild(repo);
        EXPECT_EQ(table(repo).type, fitting::AnalyticType::Exp1);
        EXPECT_EQ(labels(repo), (std::vector<std::string>{"a0", "a1", "b1"}));
        // Rows and stored parameters are ordered differently: b1 is the third row here but
        // params[1] in the table, as the pointer check below shows.
        const ShownRow b1 = rows(repo)[2];
        const std::string r = std::to_string(repo);
        EXPECT_STREQ(b1.fixed->getS("sendMsgOnSelect", ""),
                     ("type=Mox_HoldAnalyticParamFixedChanged constraint=1 which=b1 repo=" + r).c_str());
        EXPECT_STREQ(b1.fixed->getS("sendMsgOnUnselect", ""),
                     ("type=Mox_HoldAnalyticParamFixedChanged constraint=0 which=b1 repo=" + r).c_str());
        EXPECT_STREQ(b1.value->getS("sendMsgOnEditComplete", ""),
                     ("type=Mox_EvaluateAnalyticGuesses repo=" + r + " param=b1").c_str());
        EXPECT_STREQ(b1.value->getS("sendMsgOnVarChanging", ""),
                     ("type=Mox_EvaluateAnalyticGuesses repo=" + r).c_str());
        // The editor writes the session's table itself.
        EXPECT_EQ(b1.value->getp("valPtr"), &table(repo).params[1].value);
        // A rebuild does not draw the curve itself. It queues one evaluation for its own copy, so
        // the curve changes only once that message is dispatched.
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_STREQ(queued[0]->getS("type", ""), "Mox_EvaluateAnalyticGuesses");
        EXPECT_EQ(queued[0]->getI("repo", -1), repo);
    }
    // The other copy's table is its own.
    choose(0, 9);
    // Copy 1 was left on function 2 by the loop. Giving copy 0 the polynomial must not alter it.
    rebuild(0);
    EXPECT_EQ(table(1).type, fitting::AnalyticType::Exp1);
}

TEST_F(AnalyticFitPanel, APolynomialListsA0ToA3WhateverTheDegreeSetting)
{
    // A polynomial of degree 6 has seven coefficients, a0 to a6, so a table that followed this
    // setting would show more than the four rows expected.
    theSession().setPolynomialDegree(6);
    choose(0, 9);
    rebuild(0);
    EXPECT_EQ(labels(0), (std::vector<std::string>{"a0", "a1", "a2", "a3"}));
}

TEST_F(AnalyticFitPanel, NoFunctionEmptiesTheTableAndEvaluatesNothing)
{
    choose(0, 2);
    // Fills the table with three rows first, so that the empty table found later shows the rows
    // were removed.
    rebuild(0);
    choose(0, 0);
    Queued queued = rebuild(0);
    EXPECT_TRUE(labels(0).empty());
    EXPECT_FALSE(table(0).isConfigured());
    EXPECT_EQ(getFitFunctionOrdinal(0), 0);
    // The queued evaluation finds nothing to evaluate.
    for (auto& m : queued) zMsgDispatchNow(m.release());
    EXPECT_EQ(mox::session::stateOf(theSession()).analyticEvaluation[0].columnCount(), 0u);
}

TEST_F(AnalyticFitPanel, AnEditedStartValueIsRememberedPerCopyAndFunctionAndResetKeepsIt)
{
    loadProject(1);
    choose(0, 2);
    rebuild(0);
    // Writing the value alone stores nothing in the project. The message that follows names the
    // parameter, and only that one is remembered.
    table(0).params[1].value = 2.5;  // b1, as its editor writes it
    send("type=Mox_EvaluateAnalyticGuesses repo=0 param=b1");
    v2::HashTable& options = documentForInPlaceEdits().options;
    // The key is built from the copy, the function number and the parameter name: copy 0, function
    // 2, b1 gives afit0_2_b1.
    EXPECT_EQ(options.getD("afit0_2_b1", -1.0), 2.5);
    EXPECT_FALSE(options.has("afit0_2_a1"));
    // A name the table lacks stores nothing.
    send("type=Mox_EvaluateAnalyticGuesses repo=0 param=Kd");
    EXPECT_FALSE(options.has("afit0_2_Kd"));

    choose(0, 3);
    rebuild(0);
    // Function 3 has a b1 too, but nothing is stored for it under that function, so it starts at 0
    // and not at 2.5.
    EXPECT_EQ(table(0).paramByName("b1")->value, 0.0);
    choose(0, 2);
    rebuild(0);
    EXPECT_EQ(shownValue(rows(0)[2]), 2.5);
    // The raw-data copy remembers under its own keys.
    choose(1, 2);
    rebuild(1);
    EXPECT_EQ(table(1).paramByName("b1")->value, 0.0);

    // The reset only queues a rebuild with defaults, so the test picks that message out of the
    // queue and dispatches it by hand.
    send("type=Mox_ResetAnalyticFitParams repo=0");
    Queued queued = take();
    std::erase_if(queued, [](const auto& m) { return !m->isS("type", "Mox_UpdateAnalyticFitUIAndEvaluate"); });
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("type", ""), "Mox_UpdateAnalyticFitUIAndEvaluate");
    EXPECT_EQ(queued[0]->getI("paramDefaults", 0), 1);
    zMsgDispatchNow(queued[0].release());
    for (const ShownRow& row : rows(0)) EXPECT_EQ(shownValue(row), 0.0);
    // The reset zeroes the shown values but leaves the stored one, so choosing the function again
    // can still bring 2.5 back.
    EXPECT_EQ(options.getD("afit0_2_b1", -1.0), 2.5);
}

TEST_F(AnalyticFitPanel, HoldFixedMarksTheNamedParameterUntilTheNextRebuild)
{
    choose(0, 3);
    rebuild(0);
    send("type=Mox_HoldAnalyticParamFixedChanged constraint=1 which=b2 repo=0");
    EXPECT_EQ(table(0).paramByName("b2")->constraint, 1);
    // Unknown names and the other copy change nothing.
    send("type=Mox_HoldAnalyticParamFixedChanged constraint=1 which=Km repo=0");
    send("type=Mox_HoldAnalyticParamFixedChanged constraint=1 which=a1 repo=1");
    int held = 0;
    // A held parameter has constraint 1 and a free one 0, so the sum counts the held ones. A sum
    // of 1 means b2 alone is held.
    for (const fitting::AnalyticParam& p : table(0).params) held += p.constraint;
    EXPECT_EQ(held, 1);
    // Changing a box evaluates nothing.
    EXPECT_TRUE(take().empty());
    send("type=Mox_HoldAnalyticParamFixedChanged constraint=0 which=b2 repo=0");
    EXPECT_EQ(table(0).paramByName("b2")->constraint, 0);

    send("type=Mox_HoldAnalyticParamFixedChanged constraint=1 which=b2 repo=0");
    // Hold marks live only in the current table. Unlike start values they are not restored, so a
    // rebuild frees b2 and clears its box.
    rebuild(0);
    EXPECT_FALSE(table(0).hasFixedParams());
    for (const ShownRow& row : rows(0)) EXPECT_EQ(row.fixed->getI("selected", -1), 0);
}

TEST_F(AnalyticFitPanel, TheGuessCurveSpansTheSelectedExperimentWithTheTablesFunction)
{
    loadProject(1);
    kinetics::Experiment& experiment = documentForInPlaceEdits().model.experiments[0];
    experiment.mixsteps[0].duration = 10.0;
    theSession().apply(mox::session::SelectExperiment{0});
    choose(0, 1);
    rebuild(0);
    // Function 1 is the straight line b * t + a0. With these values it runs from 1 at t = 0 to 4
    // at t = 10.
    table(0).params = {{"b", 0.3, 0}, {"a0", 1.0, 0}};
    send("type=Mox_EvaluateAnalyticGuesses repo=0");

    const kinetics::Trace& curve = mox::session::stateOf(theSession()).analyticEvaluation[0];
    ASSERT_EQ(curve.columnCount(), 256u);
    EXPECT_EQ(curve.getTime(0), 0.0);
    EXPECT_EQ(curve.getLastTime(), 10.0);
    // 256 points including both ends leave 255 intervals, so the step is 10 / 255, about 0.039.
    // Point 100 lies at t = 3.92, where the line gives about 2.18.
    EXPECT_DOUBLE_EQ(curve.getTime(1), 10.0 / 255.0);
    for (const std::size_t k : {0u, 1u, 100u, 255u}) {
        const double t = curve.getTime(k);
        EXPECT_NEAR(curve.data()[k], 0.3 * t + 1.0, 1e-12) << k;
    }
    // The raw-data copy without a selected collection draws from 0 to 1.
    choose(1, 1);
    rebuild(1);
    send("type=Mox_EvaluateAnalyticGuesses repo=1");
    EXPECT_EQ(mox::session::stateOf(theSession()).analyticEvaluation[1].getLastTime(), 1.0);
}

TEST_F(AnalyticFitPanel, UserDirectedFitsNeedTheShownPanelsAndAConfiguredTable)
{
    // The layout's names: the outer panels carry no copy prefix.
    struct Copy {
        int repo;
        const char* outer;
        const char* params;
    };
    for (const Copy& copy : {Copy{0, "observableOptionsPanel", "analyticFitParamsPanel"},
                             Copy{1, "rawDataFittingPanel", "rd_analyticFitParamsPanel"}}) {
        SCOPED_TRACE(copy.repo);
        // Asked before the panels are created, so the lookup has to cope with missing widgets and
        // answer no.
        EXPECT_FALSE(userDirectedAFitIsActive(copy.repo)) << "without the copy's panels";
        ZUI* outer = widget(copy.outer, "ZUIPanel");
        ZUI* params = widget(copy.params, "ZUIPanel");
        choose(copy.repo, 2);
        rebuild(copy.repo);
        EXPECT_TRUE(userDirectedAFitIsActive(copy.repo));
        // Each condition is broken alone and restored before the next, so a wrong answer points to
        // a single cause: the parameter panel, the outer panel or the unconfigured table.
        params->hidden = 1;
        EXPECT_FALSE(userDirectedAFitIsActive(copy.repo));
        params->hidden = 0;
        outer->hidden = 1;
        EXPECT_FALSE(userDirectedAFitIsActive(copy.repo));
        outer->hidden = 0;
        choose(copy.repo, 0);
        rebuild(copy.repo);
        EXPECT_FALSE(userDirectedAFitIsActive(copy.repo));
    }
}

TEST_F(AnalyticFitPanel, APolynomialDegreeChangeRefitsOnlyWhileThePolynomialIsChosen)
{
    for (const int code : {9, 2}) {
        SCOPED_TRACE(code);
        // No rebuild follows, so the refit decision has to come out right from the chosen button
        // without a fresh table.
        choose(1, code);
        send("type=Mox_PolynomialDegree val=4 repo=1");
        bool refit = false;
        for (const auto& m : take()) {
            // The refit is only looked for in the queue. take() has removed the message, so no fit
            // starts here.
            if (m->isS("type", "Mox_PerformAnalyticFit") && m->getI("repo", 0) == 1) refit = true;
        }
        EXPECT_EQ(refit, code == 9);
    }
}

TEST_F(AnalyticFitPanel, AFitStartIsIgnoredWhileAFitRuns)
{
    loadClosedForm();
    choose(0, 2);
    mox::session::stateOf(theSession()).fitState = mox::session::Running;
    send("type=Mox_PerformAnalyticFit repo=0");
    // The state goes back to Idle before the checks, so a failed expectation does not leave the
    // session marked as running.
    mox::session::stateOf(theSession()).fitState = mox::session::Idle;
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(mox::session::stateOf(theSession()).fitRun.started);
}

TEST_F(AnalyticFitPanel, AFitLocksTheButtonsAndItsCompletionShowsTheResults)
{
    ZUI* options = widget("observableOptionsPanel", "ZUIPanel");
    options->putI("whichObservable", 0);
    widget("dt1", "ZUIRadioButton");
    // Selecting dt2 and not dt1 is what the data value 2 in the fit configuration is checked
    // against below.
    widget("dt2", "ZUIRadioButton")->putI("selected", 1);
    ZUI* container = widget("fitResultsContainer_analytic", "ZUIPanel");
    ZUI* title = widget("fitResultTitle");
    loadClosedForm();
    choose(0, 2);

    send("type=Mox_PerformAnalyticFit repo=0");
    Queued started;
    // Returns the completion message undelivered and collects in started what was queued before
    // it, so the locked buttons can be checked before completion is handled.
    std::unique_ptr<ZHashTable> done = awaitFitComplete(&started);
    ASSERT_TRUE(done);
    const auto locked = fitui::widgetStates(started);
    EXPECT_EQ(locked.at("stopSingleFit").hidden, false);
    EXPECT_EQ(locked.at("rd_stopSingleFit").hidden, false);
    EXPECT_EQ(locked.at("performAnalyticFit").hidden, true);
    EXPECT_EQ(locked.at("rd_performAnalyticFit").hidden, true);
    EXPECT_EQ(locked.at("performModelFit1").disabled, true);
    EXPECT_EQ(locked.at("performModelFit2").disabled, true);
    EXPECT_EQ(theDocument().fitSetup.config.function, 2);
    EXPECT_EQ(theDocument().fitSetup.config.data, 2);

    // Handling the completion only queues the results update. take() removes that message, so the
    // test sends the update itself further down.
    zMsgDispatchNow(done.release());
    Queued completed = take();
    bool updateQueued = false;
    for (const auto& m : completed) {
        if (m->isS("type", "Mox_UpdateFitResults")) updateQueued = true;
    }
    ASSERT_TRUE(updateQueued);
    testing::internal::CaptureStdout();
    send("type=Mox_UpdateFitResults repo=0");
    testing::internal::GetCapturedStdout();

    // One panel: 41 points of B(t) = 2/3 (1 - exp(-3 t)), three parameters.
    ASSERT_NE(container->headChild, nullptr);
    EXPECT_EQ(container->headChild->next, nullptr);
    std::vector<std::string> statistics;
    // The table is a flat list of label and value pairs. Three fitted parameters on 41 points
    // leave 41 - 3 = 38 degrees of freedom.
    for (ZUI* c = ZUI::zuiFindByName("aFitResults0Table")->headChild; c; c = c->next)
        statistics.emplace_back(c->getS("text", ""));
    ASSERT_GE(statistics.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(statistics.begin(), statistics.begin() + 4),
              (std::vector<std::string>{"N", "41", "DoF", "38"}));
    EXPECT_EQ(statistics[4], "Chi2");
    // Sigma is found from the end, its label just before the last value, so the check does not
    // depend on how many rows lie between it and Chi2.
    EXPECT_EQ(statistics[statistics.size() - 2], "Sigma");

    std::vector<std::string> cells;
    for (ZUI* c = ZUI::zuiFindByName("lmParamTable0a")->headChild; c; c = c->next)
        cells.emplace_back(c->getS("text", ""));
    // Three parameters take three cells each, so names stand at 0, 3 and 6, with the fitted value
    // right after each name.
    ASSERT_EQ(cells.size(), 9u);
    EXPECT_EQ(cells[0], "a0");
    EXPECT_NEAR(std::atof(cells[1].c_str()), 0.0, 1e-6);
    EXPECT_EQ(cells[3], "a1");
    EXPECT_NEAR(std::atof(cells[4].c_str()), 2.0 / 3.0, 1e-5);
    EXPECT_EQ(cells[6], "b1");
    EXPECT_NEAR(std::atof(cells[7].c_str()), 3.0, 1e-5);
    // Only the start of the title is compared, because the chi2 of a fit to noise-free data is a
    // tiny rounding remainder with no fixed text.
    EXPECT_EQ(std::string(title->getS("text", "")).rfind("Fit Results: (Total Chi2=", 0), 0u);

    const Queued shown = take();
    const auto states = fitui::widgetStates(shown);
    EXPECT_EQ(states.at("fitResultPanel").hidden, false);
    // A single experiment hides both concentration plots' labels.
    EXPECT_EQ(states.at("ratevconc").hidden, true);
    EXPECT_EQ(states.at("ampvconc").hidden, true);
    EXPECT_EQ(states.at("rd_assignSigma").hidden, true);
    bool actions = false;
    // The actions are shown through a message to a widget group, not to one named widget, so the
    // messages are searched directly.
    for (const auto& m : shown) {
        if (m->isS("type", "ZUIShow") && m->isS("toZUIGroup", "fitResultActions")) actions = true;
    }
    EXPECT_TRUE(actions);
}

}  // namespace
