#pragma once
// Background grids of 2D plots in the current transform: minor and major
// lines at decimal or decade spacings, the axes through zero, and number
// labels along the bottom and left edges in the font "controls" (x numbers
// of narrow plots in "plotNumbers" when it is loaded).

#include <functional>
#include <string>

extern float gridMajorColor[3];
extern float gridMinorColor[3];
extern float gridAxisColor[3];
extern float gridLegendColor[3];

void plotGridMajorColor3f(float r, float g, float b);
void plotGridMinorColor3f(float r, float g, float b);
void plotGridAxisColor3f(float r, float g, float b);
void plotGridMajorColor3ub(unsigned char r, unsigned char g, unsigned char b);
void plotGridMinorColor3ub(unsigned char r, unsigned char g, unsigned char b);
void plotGridAxisColor3ub(unsigned char r, unsigned char g, unsigned char b);
void plotGridLegendColor3ub(unsigned char r, unsigned char g, unsigned char b);

// With logX or logY set, that axis's coordinates are base-10 exponents.
void plotGridlinesLinLog(double x0, double y0, double x1, double y1, double pixelW, double pixelH, int logX, int logY,
                         int skipMinor, int skipXLabels, int skipYLabels);
// Pixels the labels keep free at the plot's top (a button, a title) and at
// its right end (a title in the row of the x numbers). With margins left and
// bottom the numbers stand there, outside the data area the range spans, so
// no point at its edge lies under them: the y numbers right-aligned in the
// left margin, the x numbers in the bottom one.
struct PlotLabelRoom {
    double top = 0;
    double right = 0;
    double left = 0;
    double bottom = 0;
};
void plotGridlinesLinLog(double x0, double y0, double x1, double y1, double pixelW, double pixelH, int logX, int logY,
                         int skipMinor, int skipXLabels, int skipYLabels, const PlotLabelRoom& room);
// Width in pixels of the widest y number the call above would draw (0 for none).
double plotGridYLabelsWidth(double y0, double y1, double pixelH, int logY, int skipXLabels, const PlotLabelRoom& room);

// The labelled ticks of one axis: values first, first + step, ... (count of
// them); steps are 1, 2 or 5 times a power of ten (whole decades on a log
// axis, whose values are exponents). A label of value v covers the pixels
// [p + offset, p + offset + extent(text)] with p = (v - lo) * pixelsPerUnit,
// which must lie within [labelLo, labelHi]; v lies within [lo, hi], or at
// most endSlack pixels beyond an end. The step chosen is the finest
// whose neighbouring labels keep a gap and are at least preferredGap apart,
// finer still (never overlapping) while fewer than minCount labels show.
struct PlotAxisTicks {
    double first = 0;
    double step = 0;
    int count = 0;
    int minorDivisions = 10;
};
struct PlotAxisLabelSpace {
    double offset = 0;
    double labelLo = 0;
    double labelHi = 0;
    double preferredGap = 0;
    double gap = 4;
    int minCount = 4;
    double endSlack = 0;
};
PlotAxisTicks plotAxisTicks(double lo, double hi, double pixelsPerUnit, bool log, const PlotAxisLabelSpace& space,
                            const std::function<double(const std::string&)>& extent);
// The label of a tick value: "{:g}" of the value rounded to the step; on a
// log axis "1e{:g}" (x) or "10e{:g}" (y) of the exponent.
std::string plotAxisLabel(double value, double step, bool log, bool yAxis);

void plotGridlines(float x0, float y0, float x1, float y1, float pixelW, float pixelH);
void plotUsingViewpointGetBoundFullscreen(float& left, float& top, float& right, float& bottom);
void plotUsingViewpointGetPixelDXDY(float& dx, float& dy);
void plotUsingViewpointGridlinesFullscreen();
void plotGridlines3d(float, float, float, float, float, float, float, float, float);

// Where grid lines and labels go: GL by default; tests install a recorder.
class ZPlotGridSink {
public:
    virtual ~ZPlotGridSink() = default;
    virtual void line(double x0, double y0, double x1, double y1, float width, const float rgb[3]) = 0;
    // Pixel position (origin at the viewport's lower left) and text.
    virtual void label(float px, float py, const std::string& text) = 0;
    // Window pixel position of a world point (z = 0) in the current transform.
    virtual void project(double x, double y, double& wx, double& wy) = 0;
    // Width of a label's text and the height of a line of labels, in pixels.
    virtual float textWidth(const std::string& text) = 0;
    virtual float lineHeight() = 0;
    // Height of the digits of a label, which stand above the line's descender
    // band: how close y numbers may follow each other without touching.
    virtual float digitHeight() { return lineHeight(); }
    // Switches labels and the measures above to a smaller number font (for
    // x axes too narrow for four numbers apart) or back; false when the
    // sink has none, and the normal font stays.
    virtual bool selectSmallNumbers(bool small) { return !small; }
};
// Null restores drawing with GL.
void plotGridSetSink(ZPlotGridSink* sink);
