// The border manager (nine regions) and the table manager (rows and columns).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_internal.h"
#include "oxulib/zui/zui_layout_pass.h"
#include "trace_log/trace_log.h"

namespace {

// Measures the children of a widget and places them in a cell array, either in nine border regions
// or in a grid. Both layout methods first ask each child for its size through zuiQueryChild, then
// work out outW and outH, and then give each cell a position and the room it may use. Positions
// count y upwards from the bottom edge, so the top of the area is maxH. With queryOnly just the
// two sizes come back. Region values are also the order in which border children are measured and
// placed.
enum Region { N, S, NW, NE, SW, SE, W_, E_, C, REGIONS };

int regionOf(ZUI* child) {
    // Entries must stay in the order of Region, since the index found here is returned as the
    // region. Matching is case-sensitive.
    static const char* names[REGIONS] = {"n", "s", "nw", "ne", "sw", "se", "w", "e", "c"};
    const char* side = child->getS("border_side", "n");
    for (int r = 0; r < REGIONS; ++r) {
        if (std::strcmp(side, names[r]) == 0) return r;
    }
    return N;  // an unknown side places as the top band
}

// Pass the letter in lower case, because only the text is folded: "WH" and "w" both match 'w'.
bool hasLetter(const char* text, char lower) {
    for (const char* p = text; *p; ++p) {
        if (std::tolower(static_cast<unsigned char>(*p)) == lower) return true;
    }
    return false;
}

}  // namespace

LayoutCell* ZUI::layoutBorder(float maxW, float maxH, float& outW, float& outH, int queryOnly) {
    const std::vector<ZUI*> kids = zuiLayoutChildren(this);
    const int n = static_cast<int>(kids.size());
    const float padX = getF("layout_padX", 0.f) * ZUI_SCALING;
    const float padY = getF("layout_padY", 0.f) * ZUI_SCALING;
    const char* sizeToMax = getS("layout_sizeToMax", "");
    const bool sizeW = hasLetter(sizeToMax, 'w');
    const bool sizeH = hasLetter(sizeToMax, 'h');
    std::vector<int> region(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) region[k] = regionOf(kids[k]);
    auto* cells = n ? new LayoutCell[static_cast<std::size_t>(n)] : nullptr;

    float top = 0.f, mid = 0.f, bottom = 0.f;
    float Nw = 0.f, Sw = 0.f, Cw = 0.f, NWw = 0.f, NEw = 0.f, SWw = 0.f, SEw = 0.f, Ww = 0.f, Ew = 0.f;
    bool mixed = false;
    for (int r = 0; r < REGIONS; ++r) {
        for (int k = 0; k < n; ++k) {
            if (region[k] != r) continue;
            float qw = 0.f;
            // Height taken by the bands measured so far is subtracted, so region order matters:
            // with maxH 100, padY 5 and one top child of height 20, N is offered 95 and the next
            // region 70.
            const float qh = maxH - top - bottom - padY;
            switch (r) {
                case N: case S: case C: qw = maxW - 2.f * padX; break;
                case NW: case NE: qw = maxW - NWw - NEw - padX; break;
                case SW: case SE: qw = maxW - SWw - SEw - padX; break;
                default: qw = maxW - Ww - Ew - padX; break;
            }
            if (((r == NW || r == NE) && Nw != 0.f) || ((r == SW || r == SE) && Sw != 0.f) ||
                (r == C && (Ww != 0.f || Ew != 0.f))) {
                mixed = true;
            }
            float cw = 0.f;
            float ch = 0.f;
            zuiQueryChild(kids[k], qw, qh, cw, ch);
            cells[k].w = cw;
            cells[k].h = ch;
            // Stacked children (N, S, C) add up their heights and keep the widest width;
            // side-by-side ones add up their widths and keep the tallest height.
            switch (r) {
                case N: Nw = std::max(Nw, cw + 2.f * padX); top += ch + padY; break;
                case S: Sw = std::max(Sw, cw + 2.f * padX); bottom += ch + padY; break;
                case NW: NWw += cw + padX; top = std::max(top, ch + padY); break;
                case NE: NEw += cw + padX; top = std::max(top, ch + padY); break;
                case SW: SWw += cw + padX; bottom = std::max(bottom, ch + padY); break;
                case SE: SEw += cw + padX; bottom = std::max(bottom, ch + padY); break;
                case W_: Ww += cw + padX; mid = std::max(mid, ch + padY); break;
                case E_: Ew += cw + padX; mid = std::max(mid, ch + padY); break;
                case C: Cw = std::max(Cw, cw + 2.f * padX); mid += ch + padY; break;
                default: break;
            }
        }
    }
    if (mixed) {
        // A band mixing stacked and side-by-side children overlaps them; the
        // layout goes on rather than ending the program over a script's data.
        trace("ZUI Error: border layout of '%s' mixes stacked and side-by-side children in one band\n",
              name ? name : "");
    }
    outW = std::max({0.f, Nw, Sw, NWw + NEw, SWw + SEw, Ww + Ew, Cw});
    // Each row already holds one padY, and the extra one closes the far edge: heights 20, 30 and
    // 10 in N, C and S with padY 5 give 25 + 35 + 15 + 5 = 80.
    outH = top + mid + bottom + padY;
    // This must precede placement: the N, S and C cells take their available width from outW, so
    // stretching the layout widens them too.
    if (sizeW) outW = maxW;
    if (sizeH) outH = maxH;

    for (int r = 0; r < REGIONS; ++r) {
        float v = 0.f;
        float u = 0.f;
        for (int k = 0; k < n; ++k) {
            if (region[k] != r) continue;
            LayoutCell& c = cells[k];
            const float cw = c.w;
            const float ch = c.h;
            switch (r) {
                // Top children grow downwards from maxH: with maxH 100 and padY 5, heights 20 and
                // 10 land at y 75 and 60.
                case N: c.availW = outW - 2.f * padX; c.availH = ch; c.x = padX; c.y = maxH - v - ch - padY; v += ch + padY; break;
                case S: c.availW = outW - 2.f * padX; c.availH = ch; c.x = padX; c.y = padY + v; v += ch + padY; break;
                case NW: c.availW = cw; c.availH = ch; c.x = padX + u; c.y = maxH - ch - padY; u += cw + padX; break;
                case NE: c.availW = cw; c.availH = ch; c.x = maxW - u - cw - padX; c.y = maxH - ch - padY; u += cw + padX; break;
                case SW: c.availW = cw; c.availH = ch; c.x = padX + u; c.y = padY; u += cw + padX; break;
                case SE: c.availW = cw; c.availH = ch; c.x = maxW - u - cw - padX; c.y = padY; u += cw + padX; break;
                case W_: c.availW = cw; c.availH = ch; c.x = padX + u; c.y = maxH - top - mid - padY; u += cw + padX; break;
                case E_: c.availW = cw; c.availH = ch; c.x = maxW - u - cw - padX; c.y = maxH - top - mid - padY; u += cw + padX; break;
                case C: c.availW = outW - 2.f * padX; c.availH = ch; c.x = padX; c.y = maxH - top - v - ch - padY; v += ch + padY; break;
                default: break;
            }
        }
    }
    // A size query has no use for the cells. Otherwise the caller owns the array and must release
    // it with delete[].
    if (queryOnly) {
        delete[] cells;
        return nullptr;
    }
    return cells;
}

LayoutCell* ZUI::layoutTable(float maxW, float maxH, float& outW, float& outH, int queryOnly) {
    const std::vector<ZUI*> kids = zuiLayoutChildren(this);
    const int n = static_cast<int>(kids.size());
    const float padX = getF("layout_padX", 0.f) * ZUI_SCALING;
    const float padY = getF("layout_padY", 0.f) * ZUI_SCALING;
    int cols = getI("table_cols", 0);
    int rows = getI("table_rows", 0);
    if (cols < 0) cols = 0;
    if (rows < 0) rows = 0;
    if (rows == 0 && cols == 0) {
        // Script data: one column rather than the end of the program.
        trace("ZUI Error: table layout of '%s' has neither table_rows nor table_cols\n", name ? name : "");
        cols = 1;
    }
    // The missing count is rounded up from the children: five children with table_rows 2 give (5 +
    // 1) / 2 = 3 columns.
    if (rows == 0) rows = (n + cols - 1) / cols;
    else if (cols == 0) cols = (n + rows - 1) / rows;
    // Fewer cells than children: more rows.
    if (rows * cols < n) rows = (n + cols - 1) / cols;
    // An empty table is just its gaps. It must leave here, because a count can still be 0 and the
    // code below writes colX[0] and rowY[0].
    if (n == 0) {
        outW = padX * static_cast<float>(cols + 1);
        outH = padY * static_cast<float>(rows + 1);
        const char* sizeToMax = getS("layout_sizeToMax", "");
        if (hasLetter(sizeToMax, 'w')) outW = maxW;
        if (hasLetter(sizeToMax, 'h')) outH = maxH;
        return nullptr;
    }
    auto* cells = new LayoutCell[static_cast<std::size_t>(n)];
    std::vector<float> colW(static_cast<std::size_t>(cols), 0.f);
    std::vector<float> rowH(static_cast<std::size_t>(rows), 0.f);
    // Children fill the grid row by row: with 3 columns, index 4 sits in column 1 of row 1. This
    // first query, at the table's inner size, gives the natural sizes.
    for (int k = 0; k < n; ++k) {
        float cw = 0.f;
        float ch = 0.f;
        zuiQueryChild(kids[k], maxW - 2.f * padX, maxH - 2.f * padY, cw, ch);
        LayoutCell& c = cells[k];
        c.w = cw;
        c.h = ch;
        c.availW = cw + padX;
        c.availH = ch + padY;
        colW[k % cols] = std::max(colW[k % cols], c.availW);
        rowH[k / cols] = std::max(rowH[k / cols], c.availH);
    }
    // Width left once every column has its gaps: maxW 100, 3 columns and padX 5 leave 80.
    const float spanW = maxW - static_cast<float>(cols + 1) * padX;
    if (getI("table_colDistributeEvenly", 0)) {
        for (float& cw : colW) cw = spanW / static_cast<float>(cols);
    } else if (has("table_colWeight1")) {
        // Weight keys count from 1, and a missing one weighs 0 and gives its column no width. With
        // 80 to share, weights 1 and 3 give 20 and 60.
        float total = 0.f;
        std::vector<float> weight(static_cast<std::size_t>(cols));
        for (int i = 1; i <= cols; ++i) {
            const std::string key = "table_colWeight" + std::to_string(i);
            weight[i - 1] = getF(key.c_str(), 0.f);
            total += weight[i - 1];
        }
        for (int i = 0; i < cols; ++i) colW[i] = total > 0.f ? weight[i] * spanW / total : 0.f;
    } else {
        float sum = 0.f;
        for (float cw : colW) sum += cw;
        // Natural widths shrink in proportion when they do not fit and otherwise stay: two columns
        // of 60 with maxW 100 and padX 5 become 42.5 each.
        if (sum > 0.f && sum > maxW - padX) {
            for (float& cw : colW) cw *= spanW / sum;
        }
    }
    for (int k = 0; k < n; ++k) {
        if (!kids[k]->has("table_calcHFromW")) continue;
        // Needs the final column widths, so it follows the choice above: a factor of 0.5 in a
        // column 80 wide asks for a height of 40.
        cells[k].availH = kids[k]->getF("table_calcHFromW", 0.f) * colW[k % cols];
        rowH[k / cols] = std::max(rowH[k / cols], cells[k].availH);
    }
    if (getI("table_rowDistributeEvenly", 0)) {
        for (float& rh : rowH) rh = (maxH - static_cast<float>(rows + 1) * padY) / static_cast<float>(rows);
    } else {
        for (int k = 0; k < n; ++k) {
            float cw = 0.f;
            float ch = 0.f;
            // Children are measured again at their real column width, since their height may
            // depend on it. Rows can only grow from this, as rowH keeps the first measurement.
            zuiQueryChild(kids[k], colW[k % cols], maxH - 2.f * padY, cw, ch);
            LayoutCell& c = cells[k];
            c.availW = c.w = cw;
            c.availH = c.h = ch;
        }
        for (int k = 0; k < n; ++k) rowH[k / cols] = std::max(rowH[k / cols], cells[k].availH);
    }
    outW = static_cast<float>(cols + 1) * padX;
    for (float cw : colW) outW += cw;
    outH = static_cast<float>(rows + 1) * padY;
    for (float rh : rowH) outH += rh;
    std::vector<float> colX(static_cast<std::size_t>(cols), 0.f);
    std::vector<float> rowY(static_cast<std::size_t>(rows), 0.f);
    colX[0] = padX;
    for (int c = 0; c + 1 < cols; ++c) colX[c + 1] = colX[c] + colW[c] + padX;
    // A row's y is its lower edge, so each step down subtracts the next row's height: maxH 100,
    // padY 5 and heights 20 and 30 give 75 and 40.
    rowY[0] = maxH - rowH[0] - padY;
    for (int r = 0; r + 1 < rows; ++r) rowY[r + 1] = rowY[r] - rowH[r + 1] - padY;
    for (int k = 0; k < n; ++k) {
        LayoutCell& c = cells[k];
        c.x = colX[k % cols];
        c.y = rowY[k / cols];
        c.availW = colW[k % cols];
        c.availH = rowH[k / cols];
    }
    if (queryOnly) {
        delete[] cells;
        return nullptr;
    }
    return cells;
}
