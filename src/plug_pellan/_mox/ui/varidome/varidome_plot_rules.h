#pragma once
// The arithmetic of the 2D, 1D and normalised Varidome plots and of the chi2
// ramp legend, apart from the drawing so that it is testable without a window.

#include <map>
#include <string>
#include <vector>

namespace vdplot {

// One label beside the chi2 ramp bar: its text and its place on the ramp.
struct RampLabel {
    std::string text;
    float v = 0.f;  // chi2 colour value: the label sits at v x bar height
};

// The labels for best chi2 m = max(1e-6, r0) and largest trial chi2 R = r1:
// m "(min)", 1.3 m "(0.77)", 1.5 m "(0.67)", 2 m "(0.50)" while they stay at
// or below R, then "R (m/R)", all values to three significant digits (short
// enough to stand beside the bar). None when R is not a positive finite number.
std::vector<RampLabel> rampLegendLabels(float r0, float r1, bool nonlinear);

// The labels that keep a line apart on a bar `barHeight` pixels tall: the
// first ("(min)") and the last (the largest chi2) always, a middle one only
// when it stays at least lineH from the labels kept around it.
std::vector<RampLabel> rampLabelsApart(const std::vector<RampLabel>& labels, float barHeight, float lineH);

// The chi2 ramp bar's width and the gap between it and its labels, pixels.
inline constexpr float kRampBarWidth = 18.f;
inline constexpr float kRampLabelGap = 6.f;
// Between an area and a ramp standing beside it.
inline constexpr float kRampMargin = 10.f;
// Between the top of the last area and a ramp standing over it: the lowest
// label hangs below the bar's end, and the area's selection frame runs along
// its top.
inline constexpr float kRampClearAbove = 16.f;

// Where the chi2 ramp bar of the 3D view stands, in the view's pixels (y up
// from its bottom): the lower-left corner of the bar and its height. The last
// area (x, y, w, h) is its anchor; `areas` counts the view's areas and
// `params` the analysed parameters; legendWidth is the bar with its widest
// label. Beside a single area (two parameters, or the compact view) the bar
// takes three fifths of its height, right of it when the view has room; the
// bar never reaches outside the view.
struct RampPlace {
    float x = 0.f;
    float y = 0.f;
    float height = 0.f;
};
RampPlace rampLegendPlace(float viewW, float viewH, float x, float y, float w, float h, int areas, int params,
                          bool compact, float legendWidth);

// The width the 3D view keeps free right of its single area so that the ramp
// standing beside it (see rampLegendPlace) covers no surface: the legend and
// its margin for two parameters, nothing when the ramp has room in the
// triangle's empty corner (three parameters or more).
float rampReserveBeside(int params, float legendWidth);

// Where a legend rotated a quarter turn starts along a widget of height
// `height`: centred on the span [start, start + length) it labels, moved
// inside the widget when it would reach past an end (from 0 when longer).
float rotatedLegendStart(float start, float length, float textLength, float height);

// The names' box of the normalised plots, inside a plot (pixels, y up from
// its bottom): the inner corner, clear of the y numbers along the left
// (numbersWidth) and the x numbers along the bottom (numbersHeight), whose
// box covers the fewest of the plot's points, top right on a tie.
struct PixelPoint {
    float x = 0.f;
    float y = 0.f;
};
struct LegendBox {
    float x = 0.f;
    float y = 0.f;
};
LegendBox namesLegendPlace(const std::vector<PixelPoint>& points, float plotW, float plotH, float boxW, float boxH,
                           float numbersWidth, float numbersHeight);

// Size of the index-th of `count` marks drawn at one place in turn: each
// later one `ring` smaller, so that every earlier one still shows as a ring
// around it and the last is `smallest`.
float concentricMarkSize(int index, int count, float smallest, float ring);

// x of a normalised point: the rate over its scale times the display scale,
// or the rate times the display scale when the rate has no scale.
double normalizedX(double rateValue, double rateScale, double displayScale);
// y of a normalised point: the value over its scale, or the value itself.
double normalizedY(double value, double paramScale);
// The x axis shows the rate in its own units when expand-x is on and the
// rate has a scale; otherwise the normalised rate.
double normalizedDisplayScale(double rateScale, bool expandX);

// Ends of the dashed reference line of a 1D plot, reaching past the points
// on either side of zero.
float referenceLineStart(float xmin);
float referenceLineEnd(float xmax);

// Whether the value of the normalised-plot trace variable switches it on:
// non-empty and not exactly "0".
bool traceSwitchOn(const char* value);

// Call counters per plot: the first 8 calls of a plot are traced, then every
// call whose count is a multiple of 120. Counters are never reset.
class TraceThrottle {
public:
    bool next(int userid);

private:
    std::map<int, long long> perPlotCalls_;
};

}  // namespace vdplot
