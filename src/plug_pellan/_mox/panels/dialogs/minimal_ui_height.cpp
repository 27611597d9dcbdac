/*
 * Turns line counts into dialog pixels: 10 table lines give (10 + 5) * 17 = 255.
 */
#include "plug_pellan/_mox/panels/dialogs/minimal_ui_height.h"

namespace mox::panels {

int minimalUIHeight(int tableLines) { return (tableLines + kMinimalUIExtraLines) * kMinimalUILinePixels; }

float minimalUIHeightAdjusted(float height, int lines)
{
    return height + static_cast<float>(lines) * kMinimalUIAdjustLinePixels;
}

}  // namespace mox::panels
