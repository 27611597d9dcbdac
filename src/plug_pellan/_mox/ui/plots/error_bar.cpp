/*
 * Works out a vertical error bar as three line segments and draws them; drawErrorBar leaves the
 * geometry to errorBarSegments, which makes no GL calls.
 */
#include "plug_pellan/_mox/ui/plots/error_bar.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "plug_pellan/_mox/ui/plots/plot_drawing.h"

namespace plotdraw {

ErrorBarSegments errorBarSegments(float x, float y, float error, float capWidth, int logX)
{
    float w = capWidth;
    if (logX) {
        if (x > 0.f) x = std::log10(x);
        // A cap of 10 gives min(1, 5) = 1, one of 0.5 gives min(0.301, 0.25) = 0.25; an x of zero
        // or less stays unconverted.
        w = std::min(std::fabs(std::log10(w)), w / 2.f);
    }
    const float half = w / 2.f;
    return ErrorBarSegments{{{x, y - error, x, y + error},
                             {x - half, y + error, x + half, y + error},
                             {x + half, y - error, x - half, y - error}}};
}

}  // namespace plotdraw

void drawErrorBar(float x, float y, float error, float capWidth, int logX)
{
    const plotdraw::ErrorBarSegments s = plotdraw::errorBarSegments(x, y, error, capWidth, logX);
    plotdraw::lineWidth(2.f);
    glBegin(GL_LINES);
    for (const auto& seg : s.xy) {
        glVertex2f(seg[0], seg[1]);
        glVertex2f(seg[2], seg[3]);
    }
    glEnd();
}
