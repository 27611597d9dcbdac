#pragma once
// Background grids of 2D plots in the current transform: minor and major
// lines at decimal or decade spacings, the axes through zero, and number
// labels along the bottom and left edges in the font "controls".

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
};
// Null restores drawing with GL.
void plotGridSetSink(ZPlotGridSink* sink);
