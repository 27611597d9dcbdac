/*
 * Computes child positions and sizes for several plot arrangements and returns them as layout
 * texts. The square grid and the plot frame give expressions in W or H that follow the parent's
 * size, while the strip, triangle and compact layouts fix pixels for the size passed in and must
 * be computed again after a resize. y counts upwards from the bottom throughout.
 */
#include "plug_pellan/_mox/ui/varidome/multi_plot_layouts.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "oxulib/debug/zassert.h"

namespace {

std::string pixels(int value) { return fmt::format("R{}", value); }

// Smallest h with h (h + 1) / 2 >= count.
int triangleSide(int count)
{
    // A count of 5 gives 3, since 2 * 3 / 2 = 3 is too few and 3 * 4 / 2 = 6 is enough.
    int h = 1;
    while (h * (h + 1) / 2 < count) ++h;
    return h;
}

}  // namespace

SquareGrid squareLayoutGrid(int childCount)
{
    SquareGrid grid;
    // Rounds the root to the nearest integer: 5 children give 2.24 + 0.5, so 2 columns and then
    // ceil(2.5) = 3 rows.
    grid.cols = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(childCount)) + 0.5));
    // Single precision, as the layout has always counted its rows.
    grid.rows = static_cast<int>(std::ceil(static_cast<float>(childCount) / static_cast<float>(grid.cols)));
    ZASSERT(grid.rows * grid.cols >= childCount);
    return grid;
}

std::vector<ManualLayoutTexts> squareLayoutTexts(int childCount, int legendWidth)
{
    std::vector<ManualLayoutTexts> out;
    if (childCount <= 0) return out;
    const SquareGrid grid = squareLayoutGrid(childCount);
    const int lw = legendWidth;
    for (int i = 0; i < childCount; ++i) {
        const int k = i % grid.cols;
        const int r = i / grid.cols;
        // For 5 children, i = 3 is column 1, row 1. Its y text means H - H / 3 - H / 3 * 1, so H =
        // 300 puts it at 100 with a height of 90.
        out.push_back({fmt::format("W {} - {} / {} * {} +", lw, grid.cols, k, lw),
                       fmt::format("H H {} / - H {} / {} * -", grid.rows, grid.rows, r),
                       fmt::format("W {} - {} /", lw, grid.cols), fmt::format("H {} / 10 -", grid.rows)});
    }
    return out;
}

std::vector<ManualLayoutTexts> stripLayoutTexts(int childCount, bool vertical, int legendWidth, int padding, float W,
                                                float H)
{
    std::vector<ManualLayoutTexts> out;
    if (childCount <= 0) return out;
    const int n = childCount;
    const int width = static_cast<int>(W);
    const int height = static_cast<int>(H);
    const int cellW = vertical ? width - legendWidth : width / n - padding;
    const int cellH = vertical ? height / n - padding : height;
    for (int i = 0; i < n; ++i) {
        // The step is the drawn width plus the padding. W = 600, n = 3, padding 5 and a legend of
        // 30 give cellW = 195, width 185 and x = 30, 220, 410.
        const int x = vertical ? legendWidth : legendWidth + i * ((cellW - 10) + padding);
        const int y = vertical ? i * (padding + cellH) : 0;
        out.push_back({pixels(x), pixels(y), pixels(cellW - 10), pixels(cellH)});
    }
    return out;
}

ManualLayoutTexts plotFramePlotTexts(int xLegendHeight, int yLegendWidth)
{
    // Products in single precision, truncated.
    const int narrower = static_cast<int>(static_cast<float>(yLegendWidth) * 1.2f);
    // A legend size of 40 gives 48, so the plot starts at 40 and ends 8 pixels before the frame's
    // far edge.
    const int lower = static_cast<int>(static_cast<float>(xLegendHeight) * 1.2f);
    return {pixels(yLegendWidth), pixels(xLegendHeight), fmt::format("W {} - ", narrower),
            fmt::format("H {} - ", lower)};
}

PairTriangleLayout pairTriangleLayout(float W, float H, int padding, int childCount, int paramCount)
{
    PairTriangleLayout out;
    int N = paramCount;
    const int e = childCount;
    out.expectedCount = N * (N - 1) / 2;
    out.countMismatch = e != out.expectedCount;
    if (e <= 0) return out;
    if (out.countMismatch) {
        // A full triangle of children tells the parameter count itself.
        const int h = triangleSide(e);
        // 6 children mean h = 3 and so 4 parameters, whatever count was passed. Any other number
        // keeps the given count.
        if (h * (h + 1) / 2 == e) N = h + 1;
    }
    out.paramCount = N;
    // Fewer than two parameters have no pairs, and n = 0 would divide by zero below.
    if (N < 2) return out;
    const int n = N - 1;
    const int pad = padding;
    const float side = std::min((W - static_cast<float>(N * pad)) / static_cast<float>(n),
                                (H - static_cast<float>(N * pad)) / static_cast<float>(n));
    // A view smaller than the paddings gets empty cells, never negative sizes.
    const int s = std::max(0, static_cast<int>(side));
    out.cellSize = s;
    const int step = pad + s;
    const int extent = n * step + pad;
    int ox = static_cast<int>((W - static_cast<float>(extent)) / 2.f);
    int oy = static_cast<int>((H - static_cast<float>(extent)) / 2.f);
    if (ox <= pad) ox = pad;
    if (oy <= pad) oy = pad;
    for (int column = 0; column < n && static_cast<int>(out.cells.size()) < e; ++column) {
        const int x = ox + column * step;
        for (int row = 0; row < n - column && static_cast<int>(out.cells.size()) < e; ++row) {
            // Each column starts one step lower than the one before and runs down to oy. With n =
            // 3, step 105 and oy = 5, column 0 has y = 215, 110, 5 and column 1 has 110, 5.
            const int y = oy + (n - 1 - column) * step - row * step;
            out.cells.push_back({pixels(x), pixels(y), pixels(s), pixels(s)});
        }
    }
    return out;
}

ManualLayoutTexts compactLayoutTexts(float W, float H)
{
    return {pixels(0), pixels(0), fmt::format("R{:.2f}", W), fmt::format("R{:.2f}", H)};
}
