#pragma once
// The spectral colour ramp of colour-coded plots and the twelve-colour plot palettes.

#include "oxulib/math/fvec.h"

// Colour of `value` (clamped to 0..1) on the 208-entry red-yellow-green-cyan-blue
// ramp. A centre above 0 maps values near it to yellow; `bandOffset` widens the gap
// around it; the index is lowered to a multiple of `step`; `grey` gives grey levels.
void getSpectralRGB(float value, FVec3& colour, float centre = 0.0f, int grey = 0, int bandOffset = 0, int step = 1);

// Palette colour index mod 12 (dark 0: plotColors, else plotColorsDark), three bytes.
const unsigned char* getPlotColorPtr(int index, int dark = 0);
// Red << 24 | green << 16 | blue << 8 | alpha.
unsigned int getPlotColorI(int index, unsigned char alpha = 255, int dark = 0);
// Three floats (byte / 255), rewritten by every call.
const float* getPlotColor3fv(int index, int dark = 0);
void getPlotColorFVec4(int index, FVec4& colour, float alpha = 1.0f, int dark = 0);

extern const unsigned char plotColors[12][3];
extern const unsigned char plotColorsDark[12][3];
