// The analytic results display in process: one panel per fitted data set of
// the raw-data copy, per-member statistics and labels, the concentration
// plots' labels, and a call without an analytic fit.

#include "plug_pellan/_mox/ui/fit/analytic_fit_results.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/fit/model_fit_fixture.h"

namespace {

using fitui::ModelFitTest;

// Checks how analytic fit results are laid out as panels, statistics, labels and a title for the
// observable copy (repo 0) and the raw-data copy (repo 1). Several tests run no fit: they put
// made-up results and a function number into the document with setFit(), call
// updateAnalyticFitResults() and read the cells back with texts(). The RawDataFit tests instead
// send messages to a real collection of traces, one of them running a whole fit. Panels are found
// by index and copy, such as aFitResults0Table and rFitResults0Table. Leftover messages must be
// taken before a display call, or they would mix with the widget states read after it.
std::vector<std::string> texts(const std::string& name)
{
    std::vector<std::string> out;
    ZUI* panel = ZUI::zuiFindByName(name.c_str());
    // A missing panel and an empty one both give an empty list.
    if (!panel) return out;
    for (ZUI* c = panel->headChild; c; c = c->next) out.emplace_back(c->getS("text", ""));
    return out;
}

// Chi2 and rate are the only values that differ between results, so they reveal which result a
// panel was filled from.
fitting::FitResults memberFit(double chi2, double rate)
{
    fitting::FitResults r;
    r.chi2 = chi2;
    r.dof = 10;
    r.sigma = 0.1;
    fitting::FitResults::ParameterResult b1;
    b1.name = "b1";
    b1.value = rate;
    b1.error = 0.01;
    b1.wasFit = true;
    r.parameters = {b1};
    return r;
}

class AnalyticFitResults : public ModelFitTest {
protected:
    void SetUp() override
    {
        ModelFitTest::SetUp();
        for (const char* prefix : {"", "rd_"}) {
            // Pushed in the order plain, then "rd_", so the index in containers_ is the repo
            // number.
            containers_.push_back(widget((std::string(prefix) + "fitResultsContainer_analytic").c_str(), "ZUIPanel"));
            widget((std::string(prefix) + "fitResultTitle").c_str());
        }
        loadProject(1);
        theSession().apply(mox::session::SelectExperiment{0});
        // Drops what loading and selecting queued, so that later checks see only the display's own
        // messages.
        take();
    }

    // Traces at 1, 2, 3 ... uM in one collection marked as a concentration series.
    std::vector<int> addSeriesTraces(int count, bool concentrationSeries)
    {
        // The ids are returned in the order the traces were made, so entry i has concentration i +
        // 1. The tests rely on this to line up results and labels.
        kinetics::TraceRepository& repository = documentForInPlaceEdits().repository;
        kinetics::TraceCollectionInfo collection;
        for (int i = 0; i < count; ++i) {
            kinetics::Trace trace(1, 2);
            trace.addColumn(0.0, {0.0});
            trace.addColumn(1.0, {1.0});
            trace.properties().doubleProperties["concentration"] = i + 1.0;
            collection.traceIds.push_back(repository.add(std::move(trace)));
        }
        if (concentrationSeries) collection.intMetadata["concSeries"] = 1;
        repository.addCollection(collection);
        return collection.traceIds;
    }

    static void setFit(int function, fitting::FitResults results)
    {
        // The display takes the function from the fit configuration in the document, so function
        // and results have to be set together.
        documentForInPlaceEdits().fitSetup.config.function = function;
        documentForInPlaceEdits().results.lastFit = std::move(results);
    }

    // A raw-data fit of three traces at 1, 2 and 3 uM, each with its own
    // result (chi2 1, 2, 3; rate 10, 20, 30), shown.
    void showSeriesFit(int function)
    {
        // The whole fit has chi2 6, the sum of 1, 2 and 3, and rate 1. No member has either value,
        // so a panel wrongly showing the whole fit would stand out.
        fitting::FitResults r = memberFit(6.0, 1.0);
        r.batchIds = addSeriesTraces(3, true);
        // Results are matched to batchIds by position, so both lists need the same order and
        // length.
        r.batchResults = {memberFit(1.0, 10.0), memberFit(2.0, 20.0), memberFit(3.0, 30.0)};
        setFit(function, r);
        testing::internal::CaptureStdout();
        updateAnalyticFitResults(1);
        testing::internal::GetCapturedStdout();
    }

    std::vector<ZUI*> containers_;
};

int panelCount(ZUI* container)
{
    int n = 0;
    for (ZUI* c = container->headChild; c; c = c->next) ++n;
    return n;
}

TEST_F(AnalyticFitResults, FourFittedTracesWithoutPerMemberResultsGiveFourPanels)
{
    fitting::FitResults r = memberFit(4.0, 2.0);
    // The batch lists four traces but carries no results of their own, so the panel count comes
    // from the ids and the numbers from the whole fit.
    r.batchIds = addSeriesTraces(4, false);
    setFit(2, r);
    testing::internal::CaptureStdout();
    updateAnalyticFitResults(1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(panelCount(containers_[1]), 4);
    EXPECT_EQ(panelCount(containers_[0]), 0);
    for (int i = 0; i < 4; ++i) {
        // Every panel shows the whole fit.
        const std::vector<std::string> stats = texts("rFitResults" + std::to_string(i) + "Table");
        ASSERT_GE(stats.size(), 6u) << i;
        // Cell 4 is the Chi2 label and cell 5 its value, here the 4 of the whole fit.
        EXPECT_EQ(stats[5], "4 None") << i;
    }
    const auto states = fitui::widgetStates(take());
    // Not normalised: the sigmas may be assigned from the fit.
    EXPECT_EQ(states.at("rd_assignSigma").hidden, false);
    EXPECT_EQ(states.at("rd_fitResultPanel").hidden, false);
}

TEST_F(AnalyticFitResults, ASeriesWithPerMemberResultsShowsEachMembersStatisticsAndLabel)
{
    showSeriesFit(2);
    ASSERT_EQ(panelCount(containers_[1]), 3);
    for (int i = 0; i < 3; ++i) {
        const std::string index = std::to_string(i);
        SCOPED_TRACE(index);
        EXPECT_EQ(texts("rFitResults" + index + "Table")[5], std::to_string(i + 1) + " None");
        // The made-up result has one parameter, so cell 0 is the name b1 and cell 1 its rate: 10,
        // 20 and 30 for the three members.
        EXPECT_EQ(texts("lmParamTable" + index + "r")[1], std::to_string(10 * (i + 1)));
        EXPECT_STREQ(ZUI::zuiFindByName(("rFitResults" + index + "SeriesText").c_str())->getS("text", ""),
                     ("concentration " + std::to_string(i + 1) + "\n").c_str());
    }
    // The title gives the chi2 of the whole fit, 6, and not that of a member.
    EXPECT_STREQ(ZUI::zuiFindByName("rd_fitResultTitle")->getS("text", ""), "Fit Results: (Total Chi2=6)");
    const auto states = fitui::widgetStates(take());
    EXPECT_EQ(states.at("rd_ratevconc").hidden, false);
    EXPECT_EQ(states.at("rd_ampvconc").hidden, false);
}

TEST_F(AnalyticFitResults, ALinearFitOfASeriesShowsTheRateLabelOnly)
{
    // Function 1 is a straight line. It has a slope to plot as a rate but no exponential
    // amplitude, so only one label appears.
    showSeriesFit(1);
    const auto states = fitui::widgetStates(take());
    EXPECT_EQ(states.at("rd_ratevconc").hidden, false);
    EXPECT_EQ(states.at("rd_ampvconc").hidden, true);
}

TEST_F(AnalyticFitResults, AnObservableSeriesShowsItsMembersOwnResultsOnlyWhenTheCountsAgree)
{
    loadProject(3);
    kinetics::System& model = documentForInPlaceEdits().model;
    // Pointing masterId at the first experiment makes the other two members of its series. The
    // first counts as well, which gives three panels.
    for (const int member : {1, 2}) model.experiments[member].masterId = model.experiments[0].id;
    theSession().apply(mox::session::SelectExperiment{0});
    take();

    fitting::FitResults r = memberFit(6.0, 1.0);
    // No batchIds are set: for the observable copy the members come from the experiments, and
    // these three results match them in number.
    r.batchResults = {memberFit(1.0, 10.0), memberFit(2.0, 20.0), memberFit(3.0, 30.0)};
    setFit(2, r);
    testing::internal::CaptureStdout();
    updateAnalyticFitResults(0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(panelCount(containers_[0]), 3);
    for (int i = 0; i < 3; ++i) {
        const std::string index = std::to_string(i);
        SCOPED_TRACE(index);
        EXPECT_EQ(texts("aFitResults" + index + "Table")[5], std::to_string(i + 1) + " None");
        // Members without a series value are numbered.
        EXPECT_STREQ(ZUI::zuiFindByName(("aFitResults" + index + "SeriesText").c_str())->getS("text", ""),
                     ("Data Trace " + std::to_string(i + 1) + "\n").c_str());
    }
    // Without a label per member there is no concentration axis to plot against.
    const auto states = fitui::widgetStates(take());
    EXPECT_EQ(states.at("ratevconc").hidden, true);

    // Two results for three members can't be matched up, so all panels fall back to the whole
    // fit's chi2 of 6. The panel count stays 3, which also shows that a second display replaces
    // the first one's panels.
    r.batchResults.pop_back();
    setFit(2, r);
    testing::internal::CaptureStdout();
    updateAnalyticFitResults(0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(panelCount(containers_[0]), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(texts("aFitResults" + std::to_string(i) + "Table")[5], "6 None") << i;
}

// y = 1 - exp(-k t) for k = 1, 2, 3, 4 at 51 times from 0 to 5 s, in one
// collection whose fit window is 2 to 50 s, selected in the data list.
class RawDataFit : public AnalyticFitResults {
protected:
    void SetUp() override
    {
        AnalyticFitResults::SetUp();
        kinetics::TraceRepository& repository = documentForInPlaceEdits().repository;
        kinetics::TraceCollectionInfo collection;
        collection.name = "four rates";
        for (const double k : {1.0, 2.0, 3.0, 4.0}) {
            kinetics::Trace trace(1, 51);
            // Times are 0.1 * i, so 51 columns reach from 0 to 5 s. The amplitude is 1 for all
            // four traces and only the rate differs.
            for (int i = 0; i <= 50; ++i) trace.addColumn(0.1 * i, {1.0 - std::exp(-k * 0.1 * i)});
            collection.traceIds.push_back(repository.add(std::move(trace)));
        }
        collection.doubleMetadata["fitTimeBegin"] = 0.0;
        // The window ends far beyond the last data time of 5 s, so the end of the data, not of the
        // window, limits the curve.
        collection.doubleMetadata["fitTimeEnd"] = 50.0;
        collectionId_ = repository.addCollection(collection);
        auto* list = static_cast<ZUIList*>(widget("dataList", "ZUIList"));
        // Returning null keeps the list from building a widget per item. Only the selection
        // matters here.
        list->itemZuiCreate = [](ZUIList*, ListItem*, ZUI*) -> ZUI* { return nullptr; };
        // The item's pointer carries the collection id itself, converted through intptr_t, and
        // must not be dereferenced.
        list->setSelectedListItem(list->addItem(reinterpret_cast<void*>(std::intptr_t{collectionId_}), 0, -1), 0);
        // Function 2 is the single exponential, the same form as the generated data.
        for (int code = 1; code <= 17; ++code)
            widget(("rd_ft" + std::to_string(code)).c_str(), "ZUIRadioButton")->putI("selected", code == 2);
        widget("rd_analyticFitParams", "ZUIPanel");
    }

    int collectionId_ = -1;
};

TEST_F(RawDataFit, AFitOfACollectionShowsOnePanelPerTraceWithItsOwnRate)
{
    send("type=Mox_PerformAnalyticFit repo=1");
    std::unique_ptr<ZHashTable> done = awaitFitComplete();
    ASSERT_TRUE(done);
    // The completion names its copy, so the results go to the raw-data panels.
    EXPECT_EQ(done->getI("repo", 0), 1);
    zMsgDispatchNow(done.release());
    // Removes the queued results update along with the rest, so the display is drawn just once, by
    // the message sent below.
    take();
    testing::internal::CaptureStdout();
    send("type=Mox_UpdateFitResults repo=1");
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(panelCount(containers_[1]), 4);
    EXPECT_EQ(panelCount(containers_[0]), 0);
    for (int i = 0; i < 4; ++i) {
        const std::vector<std::string> cells = texts("lmParamTable" + std::to_string(i) + "r");
        ASSERT_EQ(cells.size(), 9u) << i;
        EXPECT_EQ(cells[6], "b1") << i;
        // Cells 6 to 8 belong to b1 and cells 3 to 5 to a1. Trace i was made with rate i + 1 and
        // amplitude 1, so the fit has to return those values, in trace order.
        EXPECT_NEAR(std::atof(cells[7].c_str()), i + 1.0, 1e-4) << i;
        EXPECT_NEAR(std::atof(cells[4].c_str()), 1.0, 1e-4) << i;
    }
}

TEST_F(RawDataFit, TheGuessCurveSpansTheSelectedCollectionsWindow)
{
    // Moves the start away from 0, so a curve that ignored the window would begin at the wrong
    // time.
    documentForInPlaceEdits().repository.getCollection(collectionId_)->doubleMetadata["fitTimeBegin"] = 2.0;
    // The table must be configured first, as an evaluation without a function leaves the curve
    // empty.
    send("type=Mox_UpdateAnalyticFitUIAndEvaluate repo=1");
    send("type=Mox_EvaluateAnalyticGuesses repo=1");
    const kinetics::Trace& curve = mox::session::stateOf(theSession()).analyticEvaluation[1];
    ASSERT_EQ(curve.columnCount(), 256u);
    // From the collection's fit start to the end of its longest trace.
    EXPECT_EQ(curve.getTime(0), 2.0);
    EXPECT_EQ(curve.getLastTime(), 5.0);
}

TEST_F(AnalyticFitResults, WithoutAnAnalyticFunctionNothingIsTouched)
{
    fitting::FitResults r = memberFit(1.0, 1.0);
    // Function numbers run from 1 to 17, so these are the values just outside either end.
    for (const int function : {0, 18}) {
        SCOPED_TRACE(function);
        setFit(function, r);
        // The marker exposes both kinds of change: a cleared container would count 0, an added
        // panel 2.
        ZUI* marker = ZUI::factory(nullptr, "ZUIText");
        marker->attachTo(containers_[0]);
        updateAnalyticFitResults(0);
        EXPECT_EQ(panelCount(containers_[0]), 1);
        EXPECT_TRUE(take().empty());
        EXPECT_TRUE(trace_->has("updateAnalyticFitResults: the fit configuration holds no analytic function"));
        // Empties the container for the next pass, which would otherwise start with the old marker
        // and count 2.
        containers_[0]->killChildren();
    }
}

}  // namespace
