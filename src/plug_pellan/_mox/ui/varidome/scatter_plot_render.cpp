// Drawing of the scatter plots: called by their 3D plot widgets in the
// widgets' data coordinates, so the points land in the box the plot's extents
// span, whether the widget is a grid panel or the list's 30 x 30 icon.

#include <GL/gl.h>

#include <fmt/format.h>

#include "fitting/varidome/scatter_plots.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/varidome/scatter_plot_rules.h"
#include "plug_pellan/_mox/ui/varidome/varidome_list.h"

namespace {

void drawPoints(const fitting::ScatterPlot& plot, float pointSize)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glPointSize(pointSize);
    glColor4ub(220, 40, 40, 220);
    glBegin(GL_POINTS);
    for (const fitting::ScatterPoint& p : plot.points)
        glVertex3f(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
}

}  // namespace

void varidomeScatterPlotCallback(int id)
{
    const fitting::ScatterPlot* plot = theDocument().scatterPlots.byId(id);
    if (!plot || !findWidget(fmt::format("Mox_VaridomePlot_{}", id))) return;
    drawPoints(*plot, scatterPointSize(plot->points.size()) * ZUI_SCALING);
}

void varidomePlotTinyCallback(int id)
{
    const fitting::ScatterPlot* plot = theDocument().scatterPlots.byId(id);
    if (!plot) return;
    drawPoints(*plot, ZUI_SCALING);
}
