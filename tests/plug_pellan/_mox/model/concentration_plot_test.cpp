// Amplitudes and rates of series analytic fits against the series value: which
// parameters each analytic function gives, the sum, error bars, hiding points
// by click, the plot ranges and the traces of a copy.

#include "plug_pellan/_mox/model/concentration_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/config/analytic_types.h"

namespace {

using namespace mox::concplot;
using fitting::AnalyticType;

// One point's results with the function's own parameter names, every one of
// kind 0 as the analytic fits mark them; parameter i has value (i + 1) * sign
// and error 0.1 (i + 1).
fitting::FitResults pointFit(AnalyticType type, int degree, double sign = 1.0)
{
    fitting::FitResults fit;
    const std::vector<std::string> names = fitting::analyticParamNames(type, degree);
    for (std::size_t i = 0; i < names.size(); ++i) {
        fitting::FitResults::ParameterResult p;
        p.name = names[i];
        p.value = sign * static_cast<double>(i + 1);
        p.error = 0.1 * static_cast<double>(i + 1);
        p.kind = kinetics::ParameterKind::RateConstant;
        fit.parameters.push_back(p);
    }
    return fit;
}

fitting::FitResults seriesFit(AnalyticType type, int degree, const std::vector<double>& x)
{
    fitting::FitResults series;
    for (std::size_t i = 0; i < x.size(); ++i) series.batchResults.push_back(pointFit(type, degree));
    series.batchValues = x;
    series.analyticType = static_cast<std::int32_t>(type);
    return series;
}

std::vector<std::string> parameters(const ConcentrationPlot& plot)
{
    std::vector<std::string> out;
    for (const Element& e : plot.elements) out.push_back(e.parameter);
    return out;
}

TEST(ConcentrationPlot, EachFunctionGivesItsAmplitudesAndRatesWithinTheCheckBoxes)
{
    struct Case {
        AnalyticType type;
        int degree;
        std::vector<std::string> amplitudes;
        std::vector<int> amplitudeColors;
        std::vector<std::string> amplitudeBoxes;  // label by box 0..5, "" hidden
        int amplitudesBeyond;
        std::vector<std::string> rates;
        std::vector<std::string> rateBoxes;
        int ratesBeyond;
    };
    const Case cases[] = {
        {AnalyticType::Exp1, 0, {"a1", "a0"}, {0, 4}, {"a1  ", "", "", "", "a0", ""}, 0, {"b1"}, {"b1  ", "", ""}, 0},
        {AnalyticType::Exp2, 0, {"a1", "a2", "a0", "sum"}, {0, 1, 4, 5}, {"a1  ", "a2  ", "", "", "a0", "sum"}, 0,
         {"b1", "b2"}, {"b1  ", "b2  ", ""}, 0},
        {AnalyticType::Exp4, 0, {"a1", "a2", "a3", "a4", "a0", "sum"}, {0, 1, 2, 3, 4, 5},
         {"a1  ", "a2  ", "a3  ", "a4  ", "a0", "sum"}, 0, {"b1", "b2", "b3"}, {"b1  ", "b2  ", "b3  "}, 1},
        // b2 of a burst has no amplitude of its own.
        {AnalyticType::Exp1Burst, 0, {"a1", "a0"}, {0, 4}, {"a1  ", "", "", "", "a0", ""}, 0, {"b1", "b2"},
         {"b1  ", "b2  ", ""}, 0},
        // A polynomial's linear coefficient is its rate; the fifth power has no box.
        {AnalyticType::Polynomial, 5, {"a1", "a2", "a3", "a4", "a0", "sum"}, {0, 1, 2, 3, 4, 5},
         {"a1  ", "a2  ", "a3  ", "a4  ", "a0", "sum"}, 1, {"a1"}, {"a1  ", "", ""}, 0},
        // The slope of a line.
        {AnalyticType::Linear, 0, {"a0"}, {4}, {"", "", "", "", "a0", ""}, 0, {"b"}, {"b1  ", "", ""}, 0},
        // "a" and "Kd" are neither amplitudes nor rates.
        {AnalyticType::Hyperbola, 0, {"a0"}, {4}, {"", "", "", "", "a0", ""}, 0, {}, {"", "", ""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const fitting::FitResults fit = seriesFit(c.type, c.degree, {1.0, 2.0});
        const bool polynomial = c.type == AnalyticType::Polynomial;

        const ConcentrationPlot amp = collectPoints(Quantity::Amplitude, fit);
        EXPECT_EQ(parameters(amp), c.amplitudes);
        EXPECT_EQ(amp.beyondBoxes, c.amplitudesBeyond);
        std::vector<int> colors;
        for (const Element& e : amp.elements) colors.push_back(elementColor(e));
        EXPECT_EQ(colors, c.amplitudeColors);
        for (int which = 0; which < 6; ++which) {
            const auto e = elementForBox(Quantity::Amplitude, amp, which);
            EXPECT_EQ(e ? boxLabel(Quantity::Amplitude, amp.elements[static_cast<std::size_t>(*e)], polynomial) : "",
                      c.amplitudeBoxes[static_cast<std::size_t>(which)])
                << which;
        }

        const ConcentrationPlot rate = collectPoints(Quantity::Rate, fit);
        EXPECT_EQ(parameters(rate), c.rates);
        EXPECT_EQ(rate.beyondBoxes, c.ratesBeyond);
        for (int which = 0; which < 3; ++which) {
            const auto e = elementForBox(Quantity::Rate, rate, which);
            EXPECT_EQ(e ? boxLabel(Quantity::Rate, rate.elements[static_cast<std::size_t>(*e)], polynomial) : "",
                      c.rateBoxes[static_cast<std::size_t>(which)])
                << which;
        }
    }
}

TEST(ConcentrationPlot, ValuesBarsAndTheSumOfEveryAmplitude)
{
    // Polynomial of degree 5: a1..a5 are 1..5, a0 is 6, all negative here.
    fitting::FitResults fit = seriesFit(AnalyticType::Polynomial, 5, {3.0});
    for (auto& p : fit.batchResults[0].parameters) p.value = -p.value;
    fit.batchResults[0].parameters[1].error = 0.0;  // a2

    const ConcentrationPlot amp = collectPoints(Quantity::Amplitude, fit);
    ASSERT_EQ(amp.points.size(), 1u);
    const std::vector<PointValue>& v = amp.points[0].values;
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].value, 1.0);  // magnitudes
    EXPECT_EQ(v[1].value, 2.0);
    EXPECT_EQ(v[1].error, 0.0);
    EXPECT_EQ(v[1].bar, 4.0);  // twice the magnitude without an error
    EXPECT_EQ(v[4].value, 6.0);
    // The sum takes a5 too, which has no box: 1 + .. + 5, errors 0.1 + 0 + 0.3 + 0.4 + 0.5.
    EXPECT_DOUBLE_EQ(v[5].value, 15.0);
    EXPECT_DOUBLE_EQ(v[5].error, 1.3);
    EXPECT_DOUBLE_EQ(v[5].bar, 5.3);

    // Rates keep their sign.
    const ConcentrationPlot rate = collectPoints(Quantity::Rate, fit);
    ASSERT_EQ(rate.elements.size(), 1u);
    EXPECT_EQ(rate.points[0].values[0].value, -1.0);
}

TEST(ConcentrationPlot, PointsAreSortedByXAndMissingParametersHidden)
{
    fitting::FitResults fit = seriesFit(AnalyticType::Exp2, 0, {5.0, 1.0, 3.0});
    fit.batchResults[0].parameters[0].value = 50.0;  // a1 at x = 5
    fit.batchResults[1].parameters.erase(fit.batchResults[1].parameters.begin() + 2);  // a2 at x = 1
    fit.batchValues.pop_back();  // the last point has no series value: x = 0
    const ConcentrationPlot amp = collectPoints(Quantity::Amplitude, fit);
    ASSERT_EQ(amp.points.size(), 3u);
    ASSERT_EQ(amp.elements.size(), 4u);
    EXPECT_EQ(amp.points[0].x, 0.0);
    EXPECT_EQ(amp.points[1].x, 1.0);
    EXPECT_EQ(amp.points[2].x, 5.0);
    EXPECT_EQ(amp.points[2].values.at(0).value, 50.0);
    EXPECT_FALSE(amp.points[1].values.at(1).visible);
    EXPECT_TRUE(amp.points[1].values.at(0).visible);
    EXPECT_EQ(amp.points[1].values.at(3).value, 1.0);  // the sum of what is there
}

ConcentrationPlot handMade(const std::vector<double>& x, const std::vector<std::vector<PointValue>>& values)
{
    ConcentrationPlot plot;
    for (std::size_t e = 0; e < values.front().size(); ++e)
        plot.elements.push_back({ElementRole::Rate, static_cast<int>(e), "b" + std::to_string(e + 1)});
    for (std::size_t i = 0; i < x.size(); ++i) plot.points.push_back({x[i], values[i]});
    return plot;
}

PointValue shown(double value, double error) { return {value, error, error != 0.0 ? error : 2 * std::fabs(value), true}; }

TEST(ConcentrationPlot, ClicksHideTheNearestOrTheLargestBar)
{
    ConcentrationPlot plot = handMade({1.0, 2.0, 3.0}, {{shown(10, 1), shown(1, 0.1)},
                                                       {shown(20, 5), shown(2, 0.1)},
                                                       {shown(30, 1), shown(3, 0.1)}});
    // Nearest to (2.1, 2.5): element 1 of point 1.
    auto hidden = hideAtClick(plot, 2.1, 2.5, false);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->point, 1);
    EXPECT_EQ(hidden->element, 1);
    EXPECT_FALSE(plot.points[1].values[1].visible);
    // The largest bar: 5 at point 1.
    hidden = hideAtClick(plot, 0.0, 0.0, true);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->point, 1);
    EXPECT_EQ(hidden->element, 0);
    // Equally near: the first found.
    ConcentrationPlot tie = handMade({1.0, 3.0}, {{shown(0, 1)}, {shown(0, 1)}});
    EXPECT_EQ(hideAtClick(tie, 2.0, 0.0, false)->point, 0);
    // Nothing left to hide.
    setElementVisible(tie, 0, false);
    EXPECT_FALSE(hideAtClick(tie, 2.0, 0.0, false));
}

TEST(ConcentrationPlot, RangesFollowTheShownPoints)
{
    struct Case {
        const char* what;
        std::vector<double> x;
        std::vector<PointValue> v;
        PlotRanges expected;
    };
    // Every range keeps its points a margin inside its edges (a point on an
    // edge lies under the axis there); the log x start is at least 0.05 of a
    // decade below the first point.
    const Case cases[] = {
        // Spread 10 in y (8..18 with errors), x 0..4: margins of a tenth; x = 0 is a point.
        {"plain", {0, 2, 4}, {shown(9, 1), shown(12, 1), shown(17, 1)}, {-0.4, 4.4, 7, 19, -3, 4}},
        // Errors larger than the values do not count.
        {"large errors", {1, 10}, {shown(1, 5), shown(3, 5)}, {0, 10.9, 0.8, 3.2, -0.1, 9}},
        // Far from zero compared with the spread: 0.9 and 1.1 of the extremes.
        {"narrow", {2, 4}, {shown(100, 0), shown(101, 0)}, {0, 4.2, 90, 111.1, 0.2, 2}},
        // Negative series values stay inside.
        {"negative x", {-100, -20}, {shown(1, 0.5), shown(2, 0.5)}, {-108, -12, 0.3, 2.7, -3, 80}},
        // Equal values still span a range.
        {"flat", {1, 2}, {shown(-2, 0), shown(-2, 0)}, {0, 2.1, -2.2, -1.8, -0.1, 1}},
        // A rate of 0 (b2 of the rate picture) stands a margin above the bottom edge.
        {"values at zero", {0, 5}, {shown(0, 0), shown(10, 0)}, {-0.5, 5.5, -1, 11, -3, 5}},
        // Just under half a margin above 0: the margin below it, not 0.
        {"near zero", {1, 5}, {shown(0.4, 0), shown(10.4, 0)}, {0, 5.4, -0.6, 11.4, -0.1, 4}},
        // Half a margin above 0 or more: 0 is the edge.
        {"clear of zero", {1, 5}, {shown(0.5, 0), shown(10.5, 0)}, {0, 5.4, 0, 11.5, -0.1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<PointValue>> values;
        for (const PointValue& v : c.v) values.push_back({v});
        const auto r = autoscale(handMade(c.x, values));
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->x0, c.expected.x0, 1e-12);
        EXPECT_NEAR(r->x1, c.expected.x1, 1e-12);
        EXPECT_NEAR(r->y0, c.expected.y0, 1e-12);
        EXPECT_NEAR(r->y1, c.expected.y1, 1e-12);
        EXPECT_NEAR(r->minLogscaleExponentX, c.expected.minLogscaleExponentX, 1e-12);
        EXPECT_NEAR(r->xSpread, c.expected.xSpread, 1e-12);
    }
    // Hidden points do not count; nothing shown gives no ranges.
    ConcentrationPlot plot = handMade({1, 50}, {{shown(1, 0)}, {shown(1000, 0)}});
    plot.points[1].values[0].visible = false;
    EXPECT_EQ(autoscale(plot)->xSpread, 0.0);
    setElementVisible(plot, 0, false);
    EXPECT_FALSE(autoscale(plot));
}

TEST(ConcentrationPlot, AxisTitlesNameTheQuantitiesWithTheProgramsUnits)
{
    struct Case {
        Quantity quantity;
        const char* series;
        const char* x;
        const char* y;
    };
    const Case cases[] = {
        {Quantity::Rate, "Concentration", "Concentration (\xB5M)", "Rate (1/s)"},
        {Quantity::Amplitude, "Concentration", "Concentration (\xB5M)", "Amplitude"},
        {Quantity::Rate, "Voltage", "Voltage (mV)", "Rate (1/s)"},
        // No unit the program states: the name alone.
        {Quantity::Amplitude, "Temperature", "Temperature", "Amplitude"},
    };
    for (const Case& c : cases) {
        const AxisTitles t = axisTitles(c.quantity, c.series);
        EXPECT_EQ(t.x, c.x) << c.series;
        EXPECT_EQ(t.y, c.y) << c.series;
    }
}

TEST(ConcentrationPlot, ACopyHoldsTheShownPointsWithTheirBarsAsSigma)
{
    fitting::FitResults fit = seriesFit(AnalyticType::Exp1, 0, {2.0, 1.0});
    fit.batchResults[1].parameters[0].error = 0.0;  // a1 at x = 1
    ConcentrationPlot plot = collectPoints(Quantity::Amplitude, fit);
    plot.points[1].values[1].visible = false;  // a0 at x = 2

    const RepositoryCopy copy = repositoryCopy(Quantity::Amplitude, plot, 2, "Thu Dec 17 20:00:00 2026");
    ASSERT_EQ(copy.traces.size(), 2u);
    const kinetics::Trace& a1 = copy.traces[0];
    EXPECT_EQ(a1.properties().stringProperties.at("name"), "Amp0");
    EXPECT_EQ(a1.properties().intProperties.at("vsConcentration"), 1);
    EXPECT_EQ(a1.properties().intProperties.at("AmpVs"), 1);
    EXPECT_EQ(a1.time(), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(a1.data(), (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(a1.sigma(), (std::vector<double>{2.0, 0.1}));
    EXPECT_EQ(copy.traces[1].properties().stringProperties.at("name"), "Amp1");
    EXPECT_EQ(copy.traces[1].time(), (std::vector<double>{1.0}));
    EXPECT_EQ(copy.collection.name, "Amplitude vs Concentration");
    EXPECT_EQ(copy.collection.stringMetadata.at("optime"), "Experiment 3: Amplitude vs Concentration");
    EXPECT_EQ(copy.collection.stringMetadata.at("source"), "Thu Dec 17 20:00:00 2026");
    for (const char* key : {"vsConcentration", "plot", "plotSigma"}) EXPECT_EQ(copy.collection.intMetadata.at(key), 1);

    const RepositoryCopy rates = repositoryCopy(Quantity::Rate, collectPoints(Quantity::Rate, fit), 0, "");
    ASSERT_EQ(rates.traces.size(), 1u);
    EXPECT_EQ(rates.traces[0].properties().stringProperties.at("name"), "Rate0");
    EXPECT_EQ(rates.traces[0].properties().intProperties.at("RateVs"), 1);
    EXPECT_EQ(rates.collection.name, "Rate vs Concentration");

    // Nothing shown, nothing copied.
    for (std::size_t e = 0; e < plot.elements.size(); ++e) setElementVisible(plot, static_cast<int>(e), false);
    EXPECT_TRUE(repositoryCopy(Quantity::Amplitude, plot, 0, "").traces.empty());
}

}  // namespace
