// The amplitude and rate versus concentration dialogs through their messages:
// a real two-exponential series fit shown against its generating values, a
// long series, check boxes, shift-clicks, the log switch, the copy into the
// repository, and the boxes that say why no dialog opens.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/analytic/analytic_series.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/concentration_plot.h"
#include "plug_pellan/_mox/ui/concentration/concentration_dialog.h"
#include "plug_pellan/_mox/ui/concentration/dlg_ampvconc.h"
#include "plug_pellan/_mox/ui/concentration/dlg_ratevconc.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace {

namespace concplot = mox::concplot;

// The generating parameters at concentration c: a fast phase growing with c
// and a slow one that does not change.
struct TwoPhases {
    double a1, b1, a2, b2, a0;
};
TwoPhases generating(double c) { return {0.5 + 0.1 * c, 10.0 + 2.0 * c, 0.3, 1.0, 0.05}; }

const std::vector<double> kConcentrations = {8.0, 1.0, 4.0, 2.0, 16.0};

// y = a0 + a1 (1 - exp(-b1 t)) + a2 (1 - exp(-b2 t)) with a small alternating
// ripple, so the fitted errors are not zero; the series is given out of order.
fitting::FitResults twoExponentialSeriesFit()
{
    std::vector<fitting::AnalyticFitInput> inputs;
    for (std::size_t s = 0; s < kConcentrations.size(); ++s) {
        const TwoPhases p = generating(kConcentrations[s]);
        fitting::AnalyticFitInput in;
        in.type = fitting::AnalyticType::Exp2;
        in.traceId = static_cast<int>(s) + 1;
        in.seriesValue = kConcentrations[s];
        for (int i = 0; i < 400; ++i) {
            const double t = 6.0 * i / 399.0;
            in.x.push_back(t);
            in.y.push_back(p.a0 + p.a1 * (1 - std::exp(-p.b1 * t)) + p.a2 * (1 - std::exp(-p.b2 * t)) +
                           0.0005 * ((i % 2) ? 1 : -1));
        }
        in.xEnd = 6.0;
        in.startValues = {p.a1 * 1.2, p.b1 * 0.8, p.a2 * 0.8, p.b2 * 1.2, 0.0};
        inputs.push_back(in);
    }
    return fitting::runAnalyticFitSeries(inputs, fitting::FitConfig{}, false);
}

// A fit of `n` points at x = 1..n whose a1 and b1 are x and 10 x.
fitting::FitResults longSeries(int n)
{
    fitting::FitResults series;
    series.analyticType = static_cast<std::int32_t>(fitting::AnalyticType::Exp1);
    for (int i = 1; i <= n; ++i) {
        fitting::FitResults point;
        for (const auto& [name, value] : {std::pair{"a1", 1.0 * i}, {"b1", 10.0 * i}, {"a0", 0.5}}) {
            fitting::FitResults::ParameterResult p;
            p.name = name;
            p.value = value;
            p.error = 0.01 * value;
            point.parameters.push_back(p);
        }
        series.batchResults.push_back(point);
        series.batchValues.push_back(i);
    }
    return series;
}

class ConcentrationDialogs : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        for (const char* name : {"ampmoxPlotDialog", "ampplotDialogTitle", "moxPlotDialog", "plotDialogTitle",
                                 "amprvc1", "amprvc2", "amprvc3", "amprvc4", "amprvc5", "amprvc6", "rvc1", "rvc2",
                                 "rvc3"})
            make(name);
        ampPlot = widget("ampdialogPlotControl", "ZUIPlot");
        ratePlot = widget("dialogPlotControl", "ZUIPlot");
        documentForInPlaceEdits().project.experimentSelected = 1;
    }

    void open(const fitting::FitResults& fit, const char* message = "type=Mox_AmpVsConcDialog repo=0")
    {
        documentForInPlaceEdits().results.lastFit = fit;
        send(message);
        takeQueue();
    }

    static const concplot::ConcentrationPlot& amp() { return amplitudeVsConcDialog().plot(); }

    // The texts of the boxes shown, in box order.
    static std::vector<std::string> shownBoxes(const std::vector<const char*>& names)
    {
        std::vector<std::string> out;
        for (const char* name : names) {
            ZUI* box = ZUI::zuiFindByName(name);
            if (!box->getI("hidden", 0)) out.push_back(box->getS("text", ""));
        }
        return out;
    }

    std::vector<std::string> dialogBoxTitles() const
    {
        std::vector<std::string> titles;
        for (const auto& m : queued)
            if (std::string(m->getS("type", "")) == "zuiDialogOpen") titles.push_back(m->getS("title", ""));
        return titles;
    }

    // The newest collection of the repository and its traces.
    static const kinetics::TraceCollectionInfo* newestCollection()
    {
        const auto ids = theDocument().repository.collectionIdsInCreationOrder(false);
        return ids.empty() ? nullptr : theDocument().repository.getCollection(ids.back());
    }
    static std::vector<const kinetics::Trace*> members(const kinetics::TraceCollectionInfo& c)
    {
        std::vector<const kinetics::Trace*> out;
        for (const int id : c.traceIds) out.push_back(theDocument().repository.get(id));
        return out;
    }

    ZUI* ampPlot = nullptr;
    ZUI* ratePlot = nullptr;
};

TEST_F(ConcentrationDialogs, ATwoExponentialSeriesShowsItsAmplitudesOffsetAndSum)
{
    const fitting::FitResults fit = twoExponentialSeriesFit();
    ASSERT_EQ(fit.batchResults.size(), kConcentrations.size());
    open(fit);

    const int shown = find("ZUIShow", {{"toZUI", "ampmoxPlotDialog"}});
    EXPECT_GE(shown, 0);
    EXPECT_EQ(find("ZUILayout"), shown + 1);
    EXPECT_STREQ(ZUI::zuiFindByName("ampplotDialogTitle")->getS("text", ""), "Amplitude vs Concentration");
    EXPECT_STREQ(ampPlot->getS("xTitle", ""), "Concentration (\xB5M)");
    EXPECT_STREQ(ampPlot->getS("yTitle", ""), "Amplitude");
    EXPECT_EQ(shownBoxes({"amprvc1", "amprvc2", "amprvc3", "amprvc4", "amprvc5", "amprvc6"}),
              (std::vector<std::string>{"a1  ", "a2  ", "a0", "sum"}));
    EXPECT_EQ(ZUI::zuiFindByName("amprvc6")->getI("selected", 0), 1);
    EXPECT_NE(ampPlot->getp("unrangedCallback"), nullptr);
    EXPECT_STREQ(ampPlot->getS("gridAxisColor", ""), "plotAxisColor");

    // Plot colours: red, green, then cyan and magenta for offset and sum.
    std::vector<int> colors;
    for (const auto& e : amp().elements) colors.push_back(concplot::elementColor(e));
    EXPECT_EQ(colors, (std::vector<int>{0, 1, 4, 5}));

    // The fitted amplitudes are the generating ones, by concentration.
    ASSERT_EQ(amp().points.size(), 5u);
    double previous = 0.0;
    for (const concplot::Point& p : amp().points) {
        SCOPED_TRACE(p.x);
        EXPECT_GT(p.x, previous);
        previous = p.x;
        const TwoPhases g = generating(p.x);
        ASSERT_EQ(p.values.size(), 4u);
        EXPECT_NEAR(p.values[0].value, g.a1, 2e-3);
        EXPECT_NEAR(p.values[1].value, g.a2, 2e-3);
        EXPECT_NEAR(p.values[2].value, g.a0, 2e-3);
        EXPECT_NEAR(p.values[3].value, g.a1 + g.a2, 4e-3);
        EXPECT_GT(p.values[0].error, 0.0);
        EXPECT_NEAR(p.values[3].error, p.values[0].error + p.values[1].error, 1e-15);
    }
    // The range holds every point: x from 0 past 16, y from 0 past the largest sum.
    EXPECT_EQ(ampPlot->getD("x0", -1), 0.0);
    EXPECT_NEAR(ampPlot->getD("x1", 0), 16.0 + 1.5, 1e-9);
    // The offset near 0 keeps a margin below it, off the plot's edge.
    EXPECT_LT(ampPlot->getD("y0", 0), 0.0);
    EXPECT_GT(ampPlot->getD("y1", 0), generating(16).a1 + 0.3);
    EXPECT_NEAR(ampPlot->getD("minLogscaleExponentX", -9), -0.1, 1e-12);

    // The rate dialog of the same fit: b1 and b2, signed.
    open(fit, "type=Mox_RateVsConcDialog repo=0");
    EXPECT_GE(find("ZUIShow", {{"toZUI", "moxPlotDialog"}}), 0);
    EXPECT_STREQ(ZUI::zuiFindByName("plotDialogTitle")->getS("text", ""), "Rate vs Concentration");
    EXPECT_STREQ(ratePlot->getS("xTitle", ""), "Concentration (\xB5M)");
    EXPECT_STREQ(ratePlot->getS("yTitle", ""), "Rate (1/s)");
    EXPECT_EQ(shownBoxes({"rvc1", "rvc2", "rvc3"}), (std::vector<std::string>{"b1  ", "b2  "}));
    const concplot::ConcentrationPlot& rates = rateVsConcDialog().plot();
    ASSERT_EQ(rates.points.size(), 5u);
    for (const concplot::Point& p : rates.points) {
        EXPECT_NEAR(p.values[0].value, generating(p.x).b1, 0.05) << p.x;
        EXPECT_NEAR(p.values[1].value, 1.0, 0.01) << p.x;
    }
    EXPECT_NEAR(ratePlot->getD("x1", 0), 17.5, 1e-9);
}

TEST_F(ConcentrationDialogs, BoxesClicksAndTheLogSwitchChangeWhatIsShown)
{
    open(longSeries(4));
    ASSERT_EQ(amp().elements.size(), 2u);  // a1 and a0
    EXPECT_EQ(shownBoxes({"amprvc1", "amprvc2", "amprvc3", "amprvc4", "amprvc5", "amprvc6"}),
              (std::vector<std::string>{"a1  ", "a0"}));
    EXPECT_NEAR(ampPlot->getD("y1", 0), 4.04 + 0.1 * (4.04 - 0.495), 1e-9);

    // Unchecking the first amplitude leaves the offset alone; a box of no element changes nothing.
    send("type=Mox_AmpVsConcRatePlot which=0 plot=0");
    send("type=Mox_AmpVsConcRatePlot which=5 plot=0");
    send("type=Mox_AmpVsConcRatePlot which=17 plot=0");
    for (const auto& p : amp().points) {
        EXPECT_FALSE(p.values[0].visible);
        EXPECT_TRUE(p.values[1].visible);
    }
    // Only the offset is shown: 0.5 +- 0.005, narrow against its distance from 0.
    EXPECT_NEAR(ampPlot->getD("y0", 0), 0.9 * 0.495, 1e-9);
    EXPECT_NEAR(ampPlot->getD("y1", 0), 1.1 * 0.505, 1e-9);
    send("type=Mox_AmpVsConcRatePlot which=0 plot=1");
    send("type=Mox_AmpVsConcRatePlot which=0 plot=1");  // as a box repeats its state
    EXPECT_TRUE(amp().points[3].values[0].visible);

    // A click without shift does nothing; with shift it hides the nearest point.
    send("type=Mox_AmpVsConcClick x=3.1 y=2.9 shift=0 alt=0");
    EXPECT_TRUE(amp().points[2].values[0].visible);
    send("type=Mox_AmpVsConcClick x=3.1 y=2.9 shift=1 alt=0");
    EXPECT_FALSE(amp().points[2].values[0].visible);
    // Shift and alt: the largest bar, a1 at x = 4.
    send("type=Mox_AmpVsConcClick x=0 y=0 shift=1 alt=1");
    EXPECT_FALSE(amp().points[3].values[0].visible);
    // The range follows: a1 is left at 1 and 2 (bars 0.01, 0.02).
    EXPECT_NEAR(ampPlot->getD("y1", 0), 2.02 + 0.1 * (2.02 - 0.495), 1e-9);

    // On a log axis the click's x is an exponent: log10(2) is the point at 2.
    send("type=Mox_PlotAmpVsConcLog plotLog=1");
    EXPECT_EQ(ampPlot->getI("plotLogX", 0), 1);
    send("type=Mox_AmpVsConcClick x=0.30103 y=2 shift=1 alt=0");
    EXPECT_FALSE(amp().points[1].values[0].visible);
    EXPECT_TRUE(amp().points[0].values[0].visible);
    send("type=Mox_PlotAmpVsConcLog plotLog=0");
    EXPECT_EQ(ampPlot->getI("plotLogX", 1), 0);

    // Reopening shows everything again.
    open(longSeries(4));
    for (const auto& p : amp().points) EXPECT_TRUE(p.values[0].visible);
}

TEST_F(ConcentrationDialogs, ALongSeriesOpensAndItsCopyAddsACollection)
{
    open(longSeries(100));
    ASSERT_GE(find("ZUIShow", {{"toZUI", "ampmoxPlotDialog"}}), 0);
    ASSERT_EQ(amp().points.size(), 100u);
    EXPECT_NEAR(ampPlot->getD("x1", 0), 100 + 9.9, 1e-9);

    // Hide the offset and one a1 point, then copy.
    send("type=Mox_AmpVsConcRatePlot which=4 plot=0");
    send("type=Mox_AmpVsConcClick x=50 y=50 shift=1 alt=0");
    send("type=Mox_CopyAmpVsConcToRepo");
    takeQueue();
    EXPECT_GE(find("Mox_UpdateProjectDataList"), 0);

    const kinetics::TraceCollectionInfo* c = newestCollection();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "Amplitude vs Concentration");
    EXPECT_EQ(c->stringMetadata.at("optime"), "Experiment 2: Amplitude vs Concentration");
    EXPECT_FALSE(c->stringMetadata.at("source").empty());
    EXPECT_EQ(c->intMetadata.at("plotSigma"), 1);
    const auto traces = members(*c);
    ASSERT_EQ(traces.size(), 1u);  // a1 only
    ASSERT_NE(traces[0], nullptr);
    EXPECT_EQ(traces[0]->properties().stringProperties.at("name"), "Amp0");
    EXPECT_EQ(traces[0]->properties().intProperties.at("AmpVs"), 1);
    ASSERT_EQ(traces[0]->columnCount(), 99u);
    EXPECT_EQ(traces[0]->getTime(48), 49.0);
    EXPECT_EQ(traces[0]->getTime(49), 51.0);
    EXPECT_EQ(traces[0]->getData(49, 0), 51.0);
    EXPECT_NEAR(traces[0]->sigma()[49], 0.51, 1e-12);

    // The rate dialog copies its own traces.
    open(longSeries(100), "type=Mox_RateVsConcDialog repo=0");
    send("type=Mox_CopyRateVsConcToRepo");
    const kinetics::TraceCollectionInfo* r = newestCollection();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, "Rate vs Concentration");
    const auto rateTraces = members(*r);
    ASSERT_EQ(rateTraces.size(), 1u);
    EXPECT_EQ(rateTraces[0]->properties().stringProperties.at("name"), "Rate0");
    EXPECT_EQ(rateTraces[0]->columnCount(), 100u);
    EXPECT_EQ(rateTraces[0]->getData(99, 0), 1000.0);
}

TEST_F(ConcentrationDialogs, WithoutSeriesResultsOrSpreadNoDialogOpens)
{
    open(fitting::FitResults{});
    EXPECT_EQ(dialogBoxTitles(), std::vector<std::string>{"No Series Fit Results"});
    EXPECT_EQ(find("ZUIShow"), -1);

    open(longSeries(1), "type=Mox_RateVsConcDialog repo=0");
    EXPECT_EQ(dialogBoxTitles(), std::vector<std::string>{"Missing Concentration/Series-Values"});
    EXPECT_EQ(find("ZUIShow"), -1);

    fitting::FitResults same = longSeries(3);
    same.batchValues = {2.0, 2.0, 2.0};
    open(same);
    EXPECT_EQ(dialogBoxTitles(), std::vector<std::string>{"Missing Concentration/Series-Values"});
    EXPECT_EQ(find("ZUIShow"), -1);
}

}  // namespace
