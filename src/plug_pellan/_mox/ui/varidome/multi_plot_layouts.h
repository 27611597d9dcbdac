#pragma once
// Where the plot-frame widgets put their children, as the toolkit's manual
// layout texts (postfix expressions over the parent's W and H; "R" numbers
// are plain pixels). Pure arithmetic: the widgets write these texts, tests
// evaluate them without a window.

#include <string>
#include <vector>

// The four "layoutManual_*" texts of one child.
struct ManualLayoutTexts {
    std::string x, y, w, h;
};

struct SquareGrid {
    int cols = 1;
    int rows = 1;
};

// Columns and rows of the near-square grid for `childCount` (at least 1) children.
SquareGrid squareLayoutGrid(int childCount);

// Near-square grid right of a legend strip `legendWidth` wide, row 0 at the
// top, 10 pixels between rows.
std::vector<ManualLayoutTexts> squareLayoutTexts(int childCount, int legendWidth);

// One row (`vertical` false) or one column of cells, `padding` apart, right of
// the legend strip; a vertical strip starts at the bottom. W and H are the
// container's size.
std::vector<ManualLayoutTexts> stripLayoutTexts(int childCount, bool vertical, int legendWidth, int padding, float W,
                                                float H);

// The plot inside its frame: starting at the legends' corner, 1.2 times the
// legend sizes narrower and lower than the frame.
ManualLayoutTexts plotFramePlotTexts(int xLegendHeight, int yLegendWidth);

// The per-pair 3D areas as a lower triangle: column 0 holds the pairs of the
// first parameter from the top, each further column one cell fewer, all
// columns ending in the bottom row.
struct PairTriangleLayout {
    int expectedCount = 0;   // pairs of the parameter count given
    bool countMismatch = false;
    int paramCount = 0;      // the count the triangle was built for
    int cellSize = 0;
    std::vector<ManualLayoutTexts> cells;  // child order; children beyond it stay as they are
};
PairTriangleLayout pairTriangleLayout(float W, float H, int padding, int childCount, int paramCount);

// The single compact 3D area filling the view.
ManualLayoutTexts compactLayoutTexts(float W, float H);
