/*
 * Turns chi2 values into colours on one of four ramps, for single values and for whole palettes. A
 * chi2 first becomes v, which is 1 at the lower end r0 of the trial range and falls as chi2 grows,
 * and the ramps are then read at 1 - v. The boundary limit is mapped straight to that 1 - v scale,
 * so it must use the same range and the same map as the values.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_colors.h"

#include <cmath>
#include <limits>

#include "fitting/varidome/varidome_results.h"
#include "oxulib/debug/zassert.h"
#include "oxulib/math/fvec.h"
#include "oxulib/math/zmat/zmat.h"
#include "oxulib/strings/plot_colors.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "tovracore/config/app_config.h"

namespace {

struct VDColorModeSetting {
    int mode = VDColorSpectral;
};

}  // namespace

// Returns a reference, so assigning to it sets the mode. It must hold one of the four ramps, not
// VDColorCurrent, which is resolved only once.
int& varidomeColorMode() { return moxUi().state<VDColorModeSetting>().mode; }

namespace {

// v for a chi2 of 0 under the nonlinear map.
constexpr float kZeroChi2Value = 1000000.0f;

bool positiveFinite(double x) { return std::isfinite(x) && x > 0.0; }

void smallestPositive(const fitting::TrialFitResult& t, double& best)
{
    if (positiveFinite(t.chi2) && t.chi2 < best) best = t.chi2;
}

void linearRamp(float t, const float* a, const float* b, float* rgb)
{
    for (int k = 0; k < 3; ++k) rgb[k] = a[k] + t * (b[k] - a[k]);
}

}  // namespace

float varidomeChi2ColorValue(double chi2, float r0, float r1, bool nonlinear)
{
    const float c = static_cast<float>(chi2);
    float v = 1.0f;
    if (nonlinear)
        v = c == 0.0f ? kZeroChi2Value : r0 / c;
    else if (r1 != r0)
        v = 1.0f - (c - r0) / (r1 - r0);
    // A zero range or a damaged chi2 must never index a ramp.
    return std::isfinite(v) ? v : 1.0f;
}

float varidomeBoundaryPosition(double limit, float r0, float r1, bool nonlinear)
{
    const float l = static_cast<float>(limit);
    float b = -1.0f;
    if (nonlinear)
        b = l == 0.0f ? 1.0f - kZeroChi2Value : 1.0f - r0 / l;
    else if (r1 != r0)
        b = (l - r0) / (r1 - r0);
    return std::isfinite(b) ? b : -1.0f;
}

// Takes the first usable value of the stored minimum, the last fit and the smallest chi2 among the
// stored trials. Zero, negative and non-finite values count as absent, so trials of 0, 12.5 and 11
// give 11; with nothing left the result is 0.
double varidomeBestChi2(const fitting::VaridomeResults& results, double lastFitChi2)
{
    if (positiveFinite(results.minChi2)) return results.minChi2;
    if (positiveFinite(lastFitChi2)) return lastFitChi2;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [name, boundary] : results.boundaries)
        for (const auto& t : boundary.trials) smallestPositive(t, best);
    for (const auto& grid : results.grids) {
        for (const auto& t : grid.cells) smallestPositive(t, best);
        for (const auto& t : grid.param1Detail) smallestPositive(t, best);
        for (const auto& t : grid.param2Detail) smallestPositive(t, best);
    }
    return std::isfinite(best) ? best : 0.0;
}

double varidomeModelFitChi2()
{
    if (!theDocument().results.hasLastFit) return 0.0;
    const fitting::FitResults* fit = theSession().varidomeModelFit();
    return fit ? fit->chi2 : 0.0;
}

// Only the spectral ramp uses the inputs. The others run linearly from their colour at v = 1 to
// that at v = 0: yellow-red at v = 0.25 has t = 0.75 and gives (1, 0.75, 0).
void vdRampColor(float v, int mode, const VDColorInputs& inputs, float* rgb)
{
    static constexpr float kRed[3] = {1, 0, 0};
    static constexpr float kYellow[3] = {1, 1, 0};
    static constexpr float kGreen[3] = {0, 1, 0};
    static constexpr float kBlue[3] = {0, 0, 1};
    if (mode == VDColorCurrent) mode = varidomeColorMode();
    const float t = 1.0f - v;
    switch (mode) {
        case VDColorSpectral: {
            FVec3 colour;
            getSpectralRGB(std::isfinite(t) ? t : 0.0f, colour, inputs.boundary, inputs.grey, inputs.boundaryGap,
                           inputs.bandSize > 0 ? inputs.bandSize : 1);
            rgb[0] = colour.x;
            rgb[1] = colour.y;
            rgb[2] = colour.z;
            return;
        }
        case VDColorBlueGreen: linearRamp(t, kGreen, kBlue, rgb); return;
        case VDColorYellowRed: linearRamp(t, kRed, kYellow, rgb); return;
        case VDColorRedBlue: linearRamp(t, kBlue, kRed, rgb); return;
        default: ZASSERT(!"unknown Varidome colour mode");
    }
}

VDColorInputs currentVDColorInputs()
{
    const auto& results = theSession().varidomeShownResults();
    const auto& settings = theSession().settings().varidome;
    VDColorInputs in;
    in.r0 = static_cast<float>(results.trialChi2Min);
    in.r1 = static_cast<float>(results.trialChi2Max);
    in.nonlinear = settings.varidomeNonlinearChi2Map != 0;
    in.grey = AppConfig::instance().mox.varidomeGrayscale ? 1 : 0;
    in.boundaryGap = settings.varidomeBoundaryGap;
    in.bandSize = settings.varidomeColorBandSize;
    // With the boundary off, its position keeps the default. A multiple of 1.2, a best chi2 of 10
    // and a linear range of 10 to 30 give a limit of 12 and a position of 0.1.
    if (settings.varidomeColorBoundaryON) {
        const double limit = settings.exportMultiple * varidomeBestChi2(results, varidomeModelFitChi2());
        in.boundary = varidomeBoundaryPosition(limit, in.r0, in.r1, in.nonlinear);
    }
    return in;
}

float currentChi2ColorValue(double chi2)
{
    const auto& results = theSession().varidomeShownResults();
    return varidomeChi2ColorValue(chi2, static_cast<float>(results.trialChi2Min),
                                  static_cast<float>(results.trialChi2Max),
                                  theSession().settings().varidome.varidomeNonlinearChi2Map != 0);
}

namespace {

// What the two getters hand out, valid until their next call.
struct VDColorScratch {
    float color[3] = {0, 0, 0};
    ZMat palette;
};

}  // namespace

float* getVDColor(float v, int mode)
{
    float* color = moxUi().state<VDColorScratch>().color;
    const int resolved = mode == VDColorCurrent ? varidomeColorMode() : mode;
    // Gathered for the spectral mode alone, since finding the best chi2 may take a pass over all
    // trials.
    const VDColorInputs inputs = resolved == VDColorSpectral ? currentVDColorInputs() : VDColorInputs{};
    vdRampColor(v, resolved, inputs, color);
    return color;
}

ZMat* getVDPalette(int mode, int n)
{
    ZMat& colors = moxUi().state<VDColorScratch>().palette;
    if (colors.rows != n || colors.cols != 3 || colors.type != zmatF32) colors.alloc(n, 3, zmatF32);
    const VDColorInputs inputs = currentVDColorInputs();
    // Row 0 is v = 0 and the last row v = 1, so five rows step by 0.25. A single row gets step 0
    // instead of a division by zero.
    const float step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    float s = 0.0f;
    for (int i = 0; i < n; ++i) {
        float rgb[3];
        vdRampColor(s, mode, inputs, rgb);
        for (int k = 0; k < 3; ++k) colors.putF(i, k, rgb[k]);
        s += step;
    }
    return &colors;
}

int saveVDPaletteCSV(const char* path, int mode, int n)
{
    return getVDPalette(mode, n)->saveCSV(path);
}
