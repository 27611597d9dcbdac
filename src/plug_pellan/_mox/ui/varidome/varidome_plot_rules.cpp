/*
 * Computes label texts, positions, sizes and scales for the Varidome plots from plain numbers, so
 * that the drawing code only has to place the results. The ramp labels are built first and then
 * thinned for the bar's actual height, which comes from the ramp's placement. Everything is a pure
 * function except the trace throttle, which counts calls per plot.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_plot_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "plug_pellan/_mox/ui/varidome/varidome_colors.h"

namespace vdplot {

namespace {

// The value rounded to `digits` significant digits, printed with "%g".
std::string significant(double value, int digits)
{
    // Rounding through text and back lets "%g" choose the final form: 1234.5 at three digits
    // becomes "1.23e+03", is read as 1230 and printed as "1230".
    const double rounded = std::strtod(fmt::format("{:.{}g}", value, digits).c_str(), nullptr);
    char text[64];
    std::snprintf(text, sizeof text, "%g", rounded);
    return text;
}

}  // namespace

std::vector<RampLabel> rampLegendLabels(float r0, float r1, bool nonlinear)
{
    std::vector<RampLabel> labels;
    const float m = std::max(1e-6f, r0);
    const float R = r1;
    // m / R and the place of R mean nothing without a positive finite R.
    if (!std::isfinite(R) || !(R > 0.f)) return labels;
    struct Candidate {
        float factor;
        const char* suffix;
    };
    // Factors must ascend, since the loop stops at the first value above R. With m = 10 and R = 16
    // the labels are 10, 13 and 15, then "16 (0.625)". When R is below m only that last label
    // remains.
    static constexpr Candidate kCandidates[] = {{1.0f, "(min)"}, {1.3f, "(0.77)"}, {1.5f, "(0.67)"}, {2.0f, "(0.50)"}};
    for (const Candidate& c : kCandidates) {
        const float value = c.factor * m;
        if (value > R) break;
        labels.push_back({fmt::format("{} {}", significant(value, 3), c.suffix),
                          varidomeChi2ColorValue(value, m, R, nonlinear)});
    }
    labels.push_back({fmt::format("{} ({})", significant(R, 3), significant(m / R, 3)),
                      varidomeChi2ColorValue(R, m, R, nonlinear)});
    return labels;
}

std::vector<RampLabel> rampLabelsApart(const std::vector<RampLabel>& labels, float barHeight, float lineH)
{
    if (labels.size() <= 2) return labels;
    std::vector<RampLabel> kept{labels.front()};
    const float last = labels.back().v * barHeight;
    // Each middle label is measured against the last one kept, not its direct neighbour. On a
    // 100-pixel bar with 15-pixel lines, places 0, 0.1, 0.3, 0.9 and 1 leave 0, 0.3 and 1.
    for (std::size_t i = 1; i + 1 < labels.size(); ++i) {
        const float at = labels[i].v * barHeight;
        if (std::fabs(kept.back().v * barHeight - at) >= lineH && std::fabs(at - last) >= lineH)
            kept.push_back(labels[i]);
    }
    kept.push_back(labels.back());
    return kept;
}

double normalizedX(double rateValue, double rateScale, double displayScale)
{
    return rateScale > 0.0 ? rateValue / rateScale * displayScale : rateValue * displayScale;
}

double normalizedY(double value, double paramScale) { return paramScale > 0.0 ? value / paramScale : value; }

// Returning the rate's own scale cancels the division in normalizedX: a rate of 50 with scale 20
// gives 50 when expanded and 2.5 otherwise.
double normalizedDisplayScale(double rateScale, bool expandX) { return expandX && rateScale > 0.0 ? rateScale : 1.0; }

// Doubling a negative start and halving a positive one both move it left: -4 becomes -8 and 4
// becomes 2. Zero stays zero.
float referenceLineStart(float xmin) { return xmin < 0.f ? xmin * 2.f : xmin * 0.5f; }

float referenceLineEnd(float xmax) { return xmax < 0.f ? xmax * 0.5f : xmax * 2.f; }

bool traceSwitchOn(const char* value) { return value && *value && std::strcmp(value, "0") != 0; }

bool TraceThrottle::next(int userid)
{
    const long long count = ++perPlotCalls_[userid];
    return count <= 8 || count % 120 == 0;
}

float rotatedLegendStart(float start, float length, float textLength, float height)
{
    float along = start + (length - textLength) * 0.5f;
    along = std::min(along, height - textLength);
    // The clamp to 0 comes last, so a text longer than the widget starts at 0 instead of at a
    // negative place.
    return std::max(0.f, along);
}

LegendBox namesLegendPlace(const std::vector<PixelPoint>& points, float plotW, float plotH, float boxW, float boxH,
                           float numbersWidth, float numbersHeight)
{
    constexpr float kMargin = 4.f;
    const float right = plotW - boxW - kMargin;
    const float left = numbersWidth + kMargin;
    const float top = plotH - boxH - kMargin;
    const float bottom = numbersHeight + kMargin;
    // Top right first: it reads first and the y numbers stand on the left.
    const LegendBox corners[] = {{right, top}, {right, bottom}, {left, top}, {left, bottom}};
    LegendBox best = corners[0];
    int fewest = -1;
    for (const LegendBox& c : corners) {
        int covered = 0;
        for (const PixelPoint& p : points)
            covered += p.x >= c.x && p.x <= c.x + boxW && p.y >= c.y && p.y <= c.y + boxH;
        // The strict comparison keeps the earlier corner on a tie, so the order of `corners` is
        // the order of preference.
        if (fewest < 0 || covered < fewest) {
            fewest = covered;
            best = c;
        }
    }
    // A plot narrower than the box keeps the box's left end inside it.
    best.x = std::max(0.f, best.x);
    best.y = std::max(0.f, best.y);
    return best;
}

float concentricMarkSize(int index, int count, float smallest, float ring)
{
    // Three marks with smallest 6 and ring 3 get the sizes 12, 9 and 6. An index past the count
    // still gives `smallest`.
    return smallest + ring * static_cast<float>(std::max(count - 1 - index, 0));
}

RampPlace rampLegendPlace(float viewW, float viewH, float x, float y, float w, float h, int areas, int params,
                          bool compact, float legendWidth)
{
    constexpr float kMargin = kRampMargin;
    // The top label rises most of a line above the bar's top.
    constexpr float kTopMargin = 20.f;
    // At least 1, because the compact layout divides by it.
    const float pairsSide = static_cast<float>(std::max(params - 1, 1));
    RampPlace p;
    if (areas >= 2) {
        p = {x + 0.1f * w, y + h + kRampClearAbove, areas >= 4 ? h * 1.75f : h};
    } else if (compact && params >= 3) {
        p = {x + w - w / pairsSide, y + h / pairsSide * 1.5f,
             std::max(0.f, static_cast<float>(params - 2) * h / pairsSide * 0.8f)};
    }
    p.height = std::min(p.height, viewH - kTopMargin - p.y);
    // Catches a bar too short to read, and also the zero height left when neither layout above
    // applied. The bar then goes beside the area: for h = 300 it starts 60 pixels up and is 180
    // tall.
    if (!(p.height >= 40.f)) {
        const float right = x + w + kMargin;
        p = {right + legendWidth <= viewW ? right : viewW - legendWidth, y + 0.2f * h, 0.6f * h};
        p.height = std::min(p.height, viewH - kTopMargin - p.y);
    }
    // The lower limit is applied after the upper one, so a legend wider than the view starts at 0.
    p.x = std::max(0.f, std::min(p.x, viewW - legendWidth));
    p.y = std::max(0.f, p.y);
    p.height = std::max(0.f, p.height);
    return p;
}

float rampReserveBeside(int params, float legendWidth) { return params == 2 ? legendWidth + kRampMargin : 0.f; }

}  // namespace vdplot
