#pragma once
// The chi2 colour ramp of the Varidome display and its palette file. Every
// view colours a trial through `varidomeChi2ColorValue` and `getVDColor`, so
// points, profiles and surfaces agree. No GL here: tests run without a window.

#include <string>

class ZMat;

namespace fitting {
struct VaridomeResults;
}

// 0 spectral, 2 blue to green, 3 yellow to red, 4 red to blue; -1 names the
// current mode (`varidomeColorMode()`). 1 is not assigned.
enum VDColorMode : int { VDColorCurrent = -1, VDColorSpectral = 0, VDColorBlueGreen = 2, VDColorYellowRed = 3,
                         VDColorRedBlue = 4 };
// The current mode, held by the plug-in's context.
int& varidomeColorMode();

// What the ramp needs besides the value: read from the session each call by
// `getVDColor`, given explicitly by the pure form.
struct VDColorInputs {
    float r0 = 0.f;             // smallest trial chi2
    float r1 = 0.f;             // largest trial chi2
    bool nonlinear = true;      // v = r0 / c instead of the linear map
    float boundary = -1.f;      // boundary position on the t = 1 - v scale; below 0 none
    int grey = 0;
    int boundaryGap = 5;
    int bandSize = 1;
};

// v of a chi2 c: 1 at the smallest trial chi2, toward 0 for worse fits.
// The value is rounded to float first. A zero range of the linear map gives 1;
// a non-finite result gives 1 as well.
float varidomeChi2ColorValue(double chi2, float r0, float r1, bool nonlinear);
// The boundary position b for a boundary chi2 `limit` (export multiple x best
// chi2); -1 when the boundary cannot be placed (zero range, non-finite).
float varidomeBoundaryPosition(double limit, float r0, float r1, bool nonlinear);
// Best-fit chi2 of the results: minChi2 when positive and finite, else the last
// fit's chi2 when so, else the smallest positive finite trial chi2, else 0.
double varidomeBestChi2(const fitting::VaridomeResults& results, double lastFitChi2);
// Chi2 of the model fit the Varidome explores; 0 without one.
double varidomeModelFitChi2();

// The ramp with explicit inputs into `rgb` (three floats).
void vdRampColor(float v, int mode, const VDColorInputs& inputs, float* rgb);
// The inputs the session's results and settings give now.
VDColorInputs currentVDColorInputs();
// The chi2 colour value with the session's current range and map.
float currentChi2ColorValue(double chi2);

// The colour of v in `mode` (-1 current): a static three-float colour that the
// next call overwrites.
float* getVDColor(float v, int mode);
// The ramp sampled at n points, rows s_0 = 0, s_(i+1) = s_i + 1/(n - 1) in
// float: a static matrix of n x 3 floats reused while n stays the same.
ZMat* getVDPalette(int mode, int n);
// The palette as the CSV file of the contour figure; 1 written, 0 when the
// file could not be opened, written or closed.
int saveVDPaletteCSV(const char* path, int mode, int n);
