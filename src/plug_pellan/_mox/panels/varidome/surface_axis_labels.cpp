/*
 * Lays out the texts along one axis of a surface plot: the numbers at both ends, the name, and
 * round numbers between them. The places of the end labels and the name are worked out first, and
 * surfaceAxisTicks then needs that result with the same widths, length and gap to fill the free
 * room. The tick distance comes from surfaceAxisStep, and surfaceAxisNumberText takes a step to
 * format a number against its neighbours.
 */
#include "plug_pellan/_mox/panels/varidome/surface_axis_labels.h"

#include <cmath>

#include "primitives/format_float.h"

namespace mox::panels {

SurfaceAxisLabelPlaces surfaceAxisLabelPlaces(float length, float lowW, float nameW, float highW, float inset,
                                              float gap)
{
    SurfaceAxisLabelPlaces p;
    p.lowX = inset;
    p.nameX = (length - nameW) * 0.5f;
    p.highX = length - inset - highW;
    // With length 200, inset 4, end labels 30 wide and gap 6, a name 80 wide starts at 60 and
    // fits. One 130 wide starts at 35, before 40, so it is set apart and the ends stay.
    p.ends = p.lowX + lowW + gap <= p.nameX && p.nameX + nameW + gap <= p.highX;
    if (!p.ends && p.lowX + lowW + gap <= p.highX) {
        p.ends = true;
        p.nameApart = true;
    }
    return p;
}

namespace {

// 1, 2 or 5 times a power of ten, the smallest at or above `rough`.
double roundStep(double rough)
{
    // Needs a positive, finite input for the logarithm. For 23 the power is 10, and 10 and 20 are
    // too small, so the step is 50.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // The small tolerance keeps a rounding error in the division from pushing an exact 2 up to 5.
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= rough * (1.0 - 1e-9)) return m * power;
    return 10.0 * power;
}

}  // namespace

std::vector<SurfaceAxisTick> surfaceAxisTicks(double minValue, double maxValue, const SurfaceAxisLabelPlaces& at,
                                              float lowW, float nameW, float highW, float length, float gap,
                                              const std::function<float(double)>& width)
{
    std::vector<SurfaceAxisTick> ticks;
    const double range = maxValue - minValue;
    if (!at.ends || !(range > 0.0) || !std::isfinite(range) || !(length > 0.f)) return ticks;
    // A range of 0 to 10 gives 10 / 6 = 1.67 and so step 2. The loop then offers 2, 4, 6 and 8, as
    // both ends lie within half a step of a label.
    const double step = surfaceAxisStep(minValue, maxValue);
    if (!(step > 0.0) || !std::isfinite(step)) return ticks;
    // Taken by the labels already there, left to right; a kept number joins them.
    struct Span {
        float x0, x1;
    };
    std::vector<Span> taken{{at.lowX, at.lowX + lowW}, {at.highX, at.highX + highW}};
    if (!at.nameApart) taken.push_back({at.nameX, at.nameX + nameW});
    const auto clear = [&](const Span& s) {
        for (const Span& t : taken)
            if (s.x0 < t.x1 + gap && t.x0 < s.x1 + gap) return false;
        return true;
    };
    // Half a step in from each end: a number closer to an end crowds it.
    for (double k = std::ceil((minValue + 0.5 * step) / step); k * step < maxValue - 0.5 * step; k += 1.0) {
        // A multiple close to zero is zero, not a rounding remainder.
        const double value = std::abs(k) < 0.5 ? 0.0 : k * step;
        const float x = static_cast<float>((value - minValue) / range * length);
        const float w = width(value);
        const Span span{x - 0.5f * w, x + 0.5f * w};
        // A number without room is left out, not shifted, so those kept stay at their true
        // positions.
        if (!clear(span)) continue;
        ticks.push_back({value, x});
        taken.push_back(span);
    }
    return ticks;
}

double surfaceAxisStep(double minValue, double maxValue)
{
    const double range = maxValue - minValue;
    // Rounding upwards keeps the axis to about six intervals or fewer. A result of 0 means no
    // usable step, which surfaceAxisTicks tests for.
    return range > 0.0 && std::isfinite(range) ? roundStep(range / 6.0) : 0.0;
}

std::string surfaceAxisNumberText(double value, double step)
{
    if (!(step > 0.0) || !std::isfinite(step)) return xcore::formatFloatApart(value, {}, 3, 3);
    return xcore::formatFloatApart(value, {value - step, value + step}, 3, 6);
}

}  // namespace mox::panels
