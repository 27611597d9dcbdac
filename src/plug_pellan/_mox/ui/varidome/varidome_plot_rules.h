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
// or below R, then "R (m/R)". None when R is not a positive finite number.
std::vector<RampLabel> rampLegendLabels(float r0, float r1, bool nonlinear);

// The labels that keep a line apart on a bar `barHeight` pixels tall: the
// first ("(min)") and the last (the largest chi2) always, a middle one only
// when it stays at least lineH from the labels kept around it.
std::vector<RampLabel> rampLabelsApart(const std::vector<RampLabel>& labels, float barHeight, float lineH);

// Where the chi2 ramp bar of the 3D view stands, in the view's pixels (y up
// from its bottom): the lower-left corner of the bar and its height. The last
// area (x, y, w, h) is its anchor; `areas` counts the view's areas and
// `params` the analysed parameters. Beside a single area (two parameters, or
// the compact view) the bar takes three fifths of its height, right of it when
// the view has room; the bar never reaches outside the view.
struct RampPlace {
    float x = 0.f;
    float y = 0.f;
    float height = 0.f;
};
RampPlace rampLegendPlace(float viewW, float viewH, float x, float y, float w, float h, int areas, int params,
                          bool compact);

// Where a legend rotated a quarter turn starts along a widget of height
// `height`: centred on the span [start, start + length) it labels, moved
// inside the widget when it would reach past an end (from 0 when longer).
float rotatedLegendStart(float start, float length, float textLength, float height);

// The names beside the normalised plots, one per `step` down from the top
// one (baselines; lines lineH high): above the rotated title that runs from
// titleStart for titleLength, else below it, else from the top, always
// inside a view of height viewH. At preferredX unless the widest name
// (nameWidth) would reach the plots, which start at legendWidth, or the
// view's left edge.
struct NamesPlace {
    float x = 0.f;
    float topY = 0.f;
};
NamesPlace ratesLegendPlace(float viewH, float legendWidth, float preferredX, float titleStart, float titleLength,
                            int count, float step, float lineH, float nameWidth);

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
