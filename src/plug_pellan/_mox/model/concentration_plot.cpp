/*
 * Turns the fits of a batch into a plot of rates or amplitudes against the series value, with its
 * ranges, titles and a copy for the repository. collectPoints fixes the elements and gives every
 * point one value per element in the same order, so an element index also addresses the values of
 * each point. Hiding, autoscaling and copying depend on that pairing and on the visible flags; a
 * hidden value keeps its place.
 */
#include "plug_pellan/_mox/model/concentration_plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "fitting/config/analytic_types.h"

namespace mox::concplot {

namespace {

// An empty rest counts as digits, so a caller that needs at least one must check the length
// itself. The lambda takes unsigned char because isdigit is undefined for negative values.
bool digitsOnly(const std::string& text, std::size_t from)
{
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool isOffset(const std::string& name) { return name == "a0"; }

PointValue valueOf(Quantity quantity, const fitting::FitResults::ParameterResult& p)
{
    PointValue v;
    v.value = quantity == Quantity::Amplitude ? std::fabs(p.value) : p.value;
    v.error = p.error;
    // With an error of zero the bar becomes twice the size of the value: an amplitude of -3
    // without error is plotted as 3 with a bar of 6.
    v.bar = p.error != 0.0 ? p.error : 2.0 * std::fabs(p.value);
    v.visible = true;
    return v;
}

const fitting::FitResults::ParameterResult* findParameter(const fitting::FitResults& point, const std::string& name)
{
    for (const auto& p : point.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// The elements of one point's parameter list, and how many the boxes leave out.
std::vector<Element> elementsOf(Quantity quantity, const fitting::FitResults& point, bool polynomial, int& beyond)
{
    std::vector<Element> elements;
    beyond = 0;
    if (quantity == Quantity::Rate) {
        for (const auto& p : point.parameters) {
            // Both the kind and the name must fit, so a rate constant with another name is left
            // out and not counted in `beyond`.
            if (p.kind != kinetics::ParameterKind::RateConstant || !isRateParameter(p.name, polynomial)) continue;
            if (static_cast<int>(elements.size()) == kRateBoxes) {
                ++beyond;
                continue;
            }
            elements.push_back({ElementRole::Rate, static_cast<int>(elements.size()), p.name});
        }
        return elements;
    }
    int amplitudes = 0;
    const fitting::FitResults::ParameterResult* offset = nullptr;
    for (const auto& p : point.parameters) {
        if (!isAmplitudeParameter(p.name)) continue;
        if (isOffset(p.name)) {
            // The first a0 is held back, so that the offset follows the amplitudes wherever it
            // stands in the parameter list.
            if (!offset) offset = &p;
            continue;
        }
        // The counter also runs on for amplitudes past the boxes, so the test for a sum below sees
        // them all. An element's number is its place among the amplitudes, from 0, not the digits
        // of its name.
        if (amplitudes++ < kAmplitudeBoxes)
            elements.push_back({ElementRole::Amplitude, amplitudes - 1, p.name});
        else
            ++beyond;
    }
    if (offset) elements.push_back({ElementRole::Offset, 0, offset->name});
    if (amplitudes > 1) elements.push_back({ElementRole::Sum, 0, "sum"});
    return elements;
}

// The sum of a point covers every amplitude of its fit, shown or not.
PointValue sumOf(const fitting::FitResults& point)
{
    PointValue sum;
    bool any = false;
    for (const auto& p : point.parameters) {
        if (!isAmplitudeParameter(p.name) || isOffset(p.name)) continue;
        const PointValue v = valueOf(Quantity::Amplitude, p);
        sum.value += v.value;
        // Errors and bars are added plainly, not in quadrature: errors of 0.3 and 0.4 give 0.7.
        sum.error += v.error;
        sum.bar += v.bar;
        any = true;
    }
    sum.visible = any;
    return sum;
}

}  // namespace

bool isRateParameter(const std::string& name, bool polynomial)
{
    // In a polynomial fit a1 is taken as a rate, in addition to the names that start with b.
    if (polynomial && name == "a1") return true;
    return !name.empty() && name[0] == 'b' && digitsOnly(name, 1);
}

bool isAmplitudeParameter(const std::string& name)
{
    // The offset a0 passes as well; callers that must tell it apart ask isOffset. The length test
    // keeps a bare "a" out.
    return name.size() >= 2 && name[0] == 'a' && digitsOnly(name, 1);
}

ConcentrationPlot collectPoints(Quantity quantity, const fitting::FitResults& results)
{
    ConcentrationPlot plot;
    if (results.batchResults.empty()) return plot;
    const bool polynomial = results.analyticType == static_cast<std::int32_t>(fitting::AnalyticType::Polynomial);
    // The last fit of the batch decides the elements for all points; a parameter found only in
    // earlier fits gets no element.
    plot.elements = elementsOf(quantity, results.batchResults.back(), polynomial, plot.beyondBoxes);
    for (std::size_t i = 0; i < results.batchResults.size(); ++i) {
        const fitting::FitResults& fit = results.batchResults[i];
        Point point;
        point.x = i < results.batchValues.size() ? results.batchValues[i] : 0.0;
        for (const Element& e : plot.elements) {
            if (e.role == ElementRole::Sum) {
                point.values.push_back(sumOf(fit));
            } else if (const auto* p = findParameter(fit, e.parameter)) {
                point.values.push_back(valueOf(quantity, *p));
            } else {
                // A fit without this parameter gets a default value, which keeps the later values
                // at the index of their element.
                point.values.push_back(PointValue{});
            }
        }
        plot.points.push_back(std::move(point));
    }
    // Points with equal x keep their batch order. After the sort a point's index need not be its
    // index in batchResults.
    std::stable_sort(plot.points.begin(), plot.points.end(),
                     [](const Point& a, const Point& b) { return a.x < b.x; });
    return plot;
}

std::optional<int> elementForBox(Quantity quantity, const ConcentrationPlot& plot, int which)
{
    for (std::size_t e = 0; e < plot.elements.size(); ++e)
        if (boxForElement(quantity, plot.elements[e]) == which) return static_cast<int>(e);
    return std::nullopt;
}

// Amplitudes use the boxes from 0, the offset the one after the last amplitude box and the sum the
// next. elementForBox searches with this mapping, so the two agree.
int boxForElement(Quantity quantity, const Element& element)
{
    if (quantity == Quantity::Rate) return element.number;
    switch (element.role) {
    case ElementRole::Offset: return kAmplitudeBoxes;
    case ElementRole::Sum: return kAmplitudeBoxes + 1;
    default: return element.number;
    }
}

std::string boxLabel(Quantity quantity, const Element& element, bool polynomial)
{
    if (quantity == Quantity::Rate) return fmt::format("{}{}  ", polynomial ? 'a' : 'b', element.number + 1);
    switch (element.role) {
    case ElementRole::Offset: return "a0";
    case ElementRole::Sum: return "sum";
    default: return fmt::format("a{}  ", element.number + 1);
    }
}

int elementColor(const Element& element)
{
    // Offset and sum have fixed colors, which do not shift with the number of amplitudes.
    switch (element.role) {
    case ElementRole::Offset: return 4;
    case ElementRole::Sum: return 5;
    default: return element.number;
    }
}

void setElementVisible(ConcentrationPlot& plot, int element, bool visible)
{
    if (element < 0 || element >= static_cast<int>(plot.elements.size())) return;
    // Sets the flag in every point, so showing an element again also brings back values hidden one
    // by one by hideAtClick.
    for (Point& p : plot.points) p.values[static_cast<std::size_t>(element)].visible = visible;
}

// Hides the visible value with the lowest score and returns where it was, or nothing if no value
// is visible. Since hidden values are passed over, repeated calls take one value after another.
std::optional<PointRef> hideAtClick(ConcentrationPlot& plot, double x, double y, bool largestBar)
{
    std::optional<PointRef> best;
    double bestScore = 0.0;
    for (std::size_t i = 0; i < plot.points.size(); ++i) {
        const Point& p = plot.points[i];
        for (std::size_t e = 0; e < p.values.size(); ++e) {
            const PointValue& v = p.values[e];
            if (!v.visible) continue;
            // The bar is negated so that the largest gets the lowest score: bars 2 and 5 score -2
            // and -5, and the second is hidden. Otherwise the score is the squared distance in the
            // units of the data, so x and y must be given in those.
            const double score = largestBar ? -v.bar : (p.x - x) * (p.x - x) + (v.value - y) * (v.value - y);
            if (!best || score < bestScore) {
                best = PointRef{static_cast<int>(i), static_cast<int>(e)};
                bestScore = score;
            }
        }
    }
    if (best) plot.points[static_cast<std::size_t>(best->point)].values[static_cast<std::size_t>(best->element)].visible = false;
    return best;
}

std::optional<PlotRanges> autoscale(const ConcentrationPlot& plot)
{
    double xMin = std::numeric_limits<double>::infinity();
    double xMax = -xMin;
    double yMin = xMin;
    double yMax = -xMin;
    bool any = false;
    for (const Point& p : plot.points) {
        bool shown = false;
        for (const PointValue& v : p.values) {
            if (!v.visible) continue;
            // An error larger than the value would stretch the range to nothing useful.
            const double reach = std::fabs(v.error) > std::fabs(v.value) ? 0.0 : v.error;
            yMax = std::max(yMax, v.value + reach);
            yMin = std::min(yMin, v.value - reach);
            shown = true;
        }
        // A point with all its values hidden does not widen the x range either.
        if (!shown) continue;
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
        any = true;
    }
    if (!any) return std::nullopt;

    PlotRanges r;
    r.xSpread = xMax - xMin;
    // Series values below zero (voltages) keep their points inside the range.
    r.x0 = xMin >= 0.05 * r.xSpread ? 0.0 : xMin - 0.1 * r.xSpread;
    r.x1 = xMax + 0.1 * r.xSpread;
    const double ySpread = yMax - yMin;
    // Values in a narrow band far above zero get limits in proportion to themselves: for 100 to
    // 104, 5 > 4 holds and the range is 90 to 114.4.
    if (0.05 * yMin > ySpread) {
        r.y0 = 0.9 * yMin;
        r.y1 = 1.1 * yMax;
    } else {
        // Equal values would give an empty range.
        const double margin = ySpread > 0.0 ? 0.1 * ySpread : 0.1 * std::max(std::fabs(yMin), 1.0);
        r.y1 = yMax + margin;
        r.y0 = yMin - margin;
        // The margin alone should not push the axis below zero. For 0.5 to 10.5 the margin is 1
        // and y0 would be -0.5, so it becomes 0; from 0.2 to 10.2 it stays at -0.8.
        if (r.y0 < 0.0 && yMin >= 0.5 * margin) r.y0 = 0.0;
    }
    // At least a twentieth of a decade left of the first point.
    r.minLogscaleExponentX = xMin > 0.0 ? std::floor(10.0 * std::log10(xMin) - 0.5) / 10.0 : -3.0;
    return r;
}

AxisTitles axisTitles(Quantity quantity, const std::string& seriesName)
{
    // The plots' font holds the codes 1..255: the micro sign is its one byte.
    std::string x = seriesName;
    if (seriesName == "Concentration") x += " (\xB5M)";
    if (seriesName == "Voltage") x += " (mV)";
    return {x, quantity == Quantity::Rate ? "Rate (1/s)" : "Amplitude"};
}

RepositoryCopy repositoryCopy(Quantity quantity, const ConcentrationPlot& plot, int selectedExperiment,
                              const std::string& localTime)
{
    const bool amplitude = quantity == Quantity::Amplitude;
    RepositoryCopy copy;
    for (std::size_t e = 0; e < plot.elements.size(); ++e) {
        kinetics::Trace trace(1);
        for (const Point& p : plot.points) {
            const PointValue& v = p.values[e];
            if (!v.visible) continue;
            trace.addColumn(p.x, {v.value});
            // Pushed together with the column so that sigma stays parallel to the data. It holds
            // the bar, not the error, so a value without error carries twice its size.
            trace.sigma().push_back(v.bar);
        }
        if (trace.columnCount() == 0) continue;
        kinetics::TraceProperties& props = trace.properties();
        // The number is the element's index, so leaving out an element with nothing visible makes
        // a gap: Amp0 and Amp2 when the second is hidden.
        props.stringProperties["name"] = fmt::format("{}{}", amplitude ? "Amp" : "Rate", e);
        props.intProperties["vsConcentration"] = 1;
        props.intProperties[amplitude ? "AmpVs" : "RateVs"] = 1;
        copy.traces.push_back(std::move(trace));
    }
    const char* what = amplitude ? "Amplitude vs Concentration" : "Rate vs Concentration";
    kinetics::TraceCollectionInfo& c = copy.collection;
    c.name = what;
    c.intMetadata["vsConcentration"] = 1;
    c.intMetadata["plot"] = 1;
    c.intMetadata["plotSigma"] = 1;
    c.stringMetadata["optime"] = fmt::format("Experiment {}: {}", selectedExperiment + 1, what);
    c.stringMetadata["source"] = localTime;
    return copy;
}

}  // namespace mox::concplot
