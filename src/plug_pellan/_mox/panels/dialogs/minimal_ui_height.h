#pragma once
// Height of the minimal interface's dialog, counted in table lines.

namespace mox::panels {

// Lines above and below the tables (title, headers, margins).
inline constexpr int kMinimalUIExtraLines = 5;
inline constexpr int kMinimalUILinePixels = 17;
// A section shown or hidden later grows or shrinks the dialog by its lines at
// this smaller pitch.
inline constexpr float kMinimalUIAdjustLinePixels = 15.2f;

// The dialog's "layoutManual_h" for tables of `tableLines` lines in all.
int minimalUIHeight(int tableLines);
// `height` grown (or shrunk, for negative `lines`) by that many lines.
float minimalUIHeightAdjusted(float height, int lines);

}  // namespace mox::panels
