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
    static constexpr Candidate kCandidates[] = {{1.0f, "(min)"}, {1.3f, "(0.77)"}, {1.5f, "(0.67)"}, {2.0f, "(0.50)"}};
    for (const Candidate& c : kCandidates) {
        const float value = c.factor * m;
        if (value > R) break;
        labels.push_back({fmt::format("{} {}", significant(value, 4), c.suffix),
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

double normalizedDisplayScale(double rateScale, bool expandX) { return expandX && rateScale > 0.0 ? rateScale : 1.0; }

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
    return std::max(0.f, along);
}

NamesPlace ratesLegendPlace(float viewH, float legendWidth, float preferredX, float titleStart, float titleLength,
                            int count, float step, float lineH, float nameWidth)
{
    NamesPlace p;
    // Clear of the plots, which start at legendWidth, and of the view's left edge.
    p.x = std::max(2.f, std::min(preferredX, legendWidth - 4.f - nameWidth));
    const float block = static_cast<float>(std::max(count - 1, 0)) * step + lineH;
    const float above = titleStart + titleLength + 4.f;
    if (above + block <= viewH)
        p.topY = above + block - lineH;
    else if (titleStart - 4.f - block >= 0.f)
        p.topY = titleStart - 4.f - lineH;
    else
        p.topY = std::max(block, viewH) - lineH;
    return p;
}

RampPlace rampLegendPlace(float viewW, float viewH, float x, float y, float w, float h, int areas, int params,
                          bool compact)
{
    // The bar is 30 pixels wide with labels such as "0.65 (0.77)" beside it.
    constexpr float kWidth = 140.f;
    constexpr float kMargin = 10.f;
    // The top label rises most of a line above the bar's top.
    constexpr float kTopMargin = 20.f;
    const float pairsSide = static_cast<float>(std::max(params - 1, 1));
    RampPlace p;
    if (areas >= 2) {
        p = {x + 0.1f * w, y + h, areas >= 4 ? h * 1.75f : h};
    } else if (compact && params >= 3) {
        p = {x + w - w / pairsSide, y + h / pairsSide * 1.5f,
             std::max(0.f, static_cast<float>(params - 2) * h / pairsSide * 0.8f)};
    }
    p.height = std::min(p.height, viewH - kTopMargin - p.y);
    if (!(p.height >= 40.f)) {
        const float right = x + w + kMargin;
        p = {right + kWidth <= viewW ? right : viewW - kWidth, y + 0.2f * h, 0.6f * h};
        p.height = std::min(p.height, viewH - kTopMargin - p.y);
    }
    p.x = std::max(0.f, std::min(p.x, viewW - kWidth));
    p.y = std::max(0.f, p.y);
    p.height = std::max(0.f, p.height);
    return p;
}

}  // namespace vdplot
