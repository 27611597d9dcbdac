#pragma once
// Fitted amplitudes or rates of a series analytic fit against the series value
// (concentration, voltage, ...): which parameters are plotted, the points with
// their error bars, hiding single points, the plot's ranges and the traces a
// copy into the repository adds. No window: the two dialogs draw what this
// computes.

#include <optional>
#include <string>
#include <vector>

#include "fitting/results/fit_results.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"

namespace mox::concplot {

enum class Quantity { Amplitude, Rate };

enum class ElementRole { Amplitude, Offset, Sum, Rate };

// The check boxes bound what a dialog shows.
constexpr int kAmplitudeBoxes = 4;
constexpr int kRateBoxes = 3;

// One plotted quantity: an amplitude "a1".., the offset "a0", the sum of the
// amplitudes, or a rate "b1".. ("a1" of a polynomial).
struct Element {
    ElementRole role = ElementRole::Amplitude;
    // Amplitude j (0 for "a1") or rate k, in the fit's order; 0 for offset and sum.
    int number = 0;
    std::string parameter;  // the fit's name; "sum" for the sum
};

struct PointValue {
    double value = 0.0;  // magnitude of an amplitude, signed rate
    double error = 0.0;
    double bar = 0.0;  // half height of the drawn bar: the error, or 2 |value| without one
    bool visible = false;
};

struct Point {
    double x = 0.0;
    std::vector<PointValue> values;  // one per element
};

struct ConcentrationPlot {
    std::vector<Element> elements;
    std::vector<Point> points;  // by x, ascending
    // Parameters of the kind plotted that no check box can show.
    int beyondBoxes = 0;
};

// Rate parameters: "b" with an optional number ("b" is the slope of a line),
// and "a1" of a polynomial fit.
bool isRateParameter(const std::string& name, bool polynomial);
// Amplitudes and the offset: "a" and a number; "a0" is the offset.
bool isAmplitudeParameter(const std::string& name);

// The elements and points of a series fit's per-point results; empty when the
// results hold none. The elements are those of the last point (every point of
// a series carries the same list); a point lacking one has it hidden.
ConcentrationPlot collectPoints(Quantity quantity, const fitting::FitResults& results);

// Check box `which` (0-based: amplitudes 0..3, offset 4, sum 5; rates 0..2) and
// the element it stands for.
std::optional<int> elementForBox(Quantity quantity, const ConcentrationPlot& plot, int which);
int boxForElement(Quantity quantity, const Element& element);
// "a1  ", "a0", "sum"; rates "b1  " (letter "a" for a polynomial).
std::string boxLabel(Quantity quantity, const Element& element, bool polynomial);
// Palette entry: amplitude j and rate k take entry j or k, the offset 4, the sum 5.
int elementColor(const Element& element);

void setElementVisible(ConcentrationPlot& plot, int element, bool visible);

// Hides the visible value nearest to (x, y) in data units, or with `largestBar`
// the one with the largest bar; ties go to the first found (points, then
// elements, in order). Returns the point and element hidden.
struct PointRef {
    int point = -1;
    int element = -1;
};
std::optional<PointRef> hideAtClick(ConcentrationPlot& plot, double x, double y, bool largestBar);

struct PlotRanges {
    double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
    double minLogscaleExponentX = 0.0;
    double xSpread = 0.0;  // largest minus smallest x of the points shown
};
// A tenth of the spread beyond the points on each side, so no point lies on
// an edge; 0 stays the low end when the lowest point keeps half that margin
// above it. Nothing when no value is visible.
std::optional<PlotRanges> autoscale(const ConcentrationPlot& plot);

// What the axes show in the program's units: the series value along x
// ("Concentration (µM)", "Voltage (mV)", a name without a known unit as it
// is), rates in 1/s or amplitudes (the data's own units) along y.
struct AxisTitles {
    std::string x;
    std::string y;
};
AxisTitles axisTitles(Quantity quantity, const std::string& seriesName);

// One trace per element with a visible point ("Amp0".., "Rate0".., by element
// index), its visible points in x order with the bar as sigma, and the
// collection holding them (its members left for the caller to fill).
struct RepositoryCopy {
    std::vector<kinetics::Trace> traces;
    kinetics::TraceCollectionInfo collection;
};
RepositoryCopy repositoryCopy(Quantity quantity, const ConcentrationPlot& plot, int selectedExperiment,
                              const std::string& localTime);

}  // namespace mox::concplot
