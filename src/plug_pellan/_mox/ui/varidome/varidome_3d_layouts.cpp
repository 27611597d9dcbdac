// The two layouts of the 3D view: one area per parameter pair in a lower
// triangle, or the single compact area over the whole view.

#include <cstddef>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/varidome/multi_plot_layouts.h"
#include "plug_pellan/_mox/ui/varidome/varidome_3d_views.h"
#include "plug_pellan/_mox/ui/varidome/varidome_plot_rules.h"
#include "plug_pellan/_mox/ui/varidome/varidome_plots.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"
#include "trace_log/trace_log.h"
#include "project/document/project_document.h"

void varidome3DPlotsLayout(ZUIMultiPlots* multiPlots)
{
    const int paramCount = static_cast<int>(theDocument().varidomeResults.paramNames.size());
    const int childCount = multiPlots->childCount();
    const float reserve = vdplot::rampReserveBeside(paramCount, varidomeRampLegendWidth());
    const PairTriangleLayout triangle = pairTriangleLayout(multiPlots->w - reserve, multiPlots->h,
                                                           multiPlots->getI("padding", 0), childCount, paramCount);
    if (triangle.countMismatch) {
        trace("Child count for 3d layout was expected to be %d (nparms=%d) but it is %d.\n", triangle.expectedCount,
              paramCount, childCount);
    }
    std::size_t i = 0;
    for (ZUI* child = multiPlots->headChild; child && i < triangle.cells.size(); child = child->next)
        setManualLayout(child, triangle.cells[i++]);
}

void varidome3DPlotsLayoutCompact(ZUIMultiPlots* multiPlots)
{
    ZASSERT(multiPlots->childCount() == 1);
    ZUI* area = multiPlots->headChild;
    // Green at half alpha; the area draws no background of its own.
    area->putI("panelColor", 0x00FF007F);
    const int paramCount = static_cast<int>(theDocument().varidomeResults.paramNames.size());
    const float reserve = vdplot::rampReserveBeside(paramCount, varidomeRampLegendWidth());
    setManualLayout(area, compactLayoutTexts(multiPlots->w - reserve, multiPlots->h));
}
