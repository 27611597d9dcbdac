#pragma once
// The plug-in's plot-frame widgets, from which every Varidome view is built:
// a frame around one plot with room for its legends, a drawing area handing
// its window rectangle to a 3D render callback, and a container placing
// either of them in a square grid, a strip or a caller's layout. Their whole
// state lives in the property table; created by class name through
// ZUI::factory once `varidomeWidgetsRegister` has run.

#include "oxulib/widgets/zui_widgets.h"

// "userRender" of a ZUI3d: the widget, its "userid" and "userData".
using ZUI3dRenderFn = void (*)(class ZUI3d* widget, int userid, void* userData);
// "userRender" of a frame or multi-plot, and "userLayout": the widget itself.
using ZUIWidgetFn = void (*)(ZUI* widget);
// "unrangedCallback" of a plot: its "userid".
using ZUIPlotCallbackFn = void (*)(int userid);

class ZUIPlotFrame : public ZUIPanel {
public:
    void factoryInit() override;
    void render() override;

    // Stores the legend properties and places the plot child beside them.
    void setLegend(const char* xlegend, const char* ylegend, bool yVertical, int xLegendHeight, int yLegendWidth);
    // The plot child (asserted to be there).
    ZUI* plot();
};

class ZUI3d : public ZUIPanel {
public:
    void render() override;
};

class ZUIMultiPlots : public ZUIPanel {
public:
    void render() override;
    void handleMsg(ZHashTable* msg) override;
    // Places the children; callers run it after adding or removing children.
    virtual void layoutPlots();

    ZUIPlotFrame* addPlot(void* callback, const char* xlegend, const char* ylegend, bool yVertical,
                          int xLegendHeight, int yLegendWidth);
    ZUI3d* add3dPlot(void* renderFn, void* userData, int padding);
    // The n-th child from 0, or null.
    ZUIPlotFrame* getPlotFrame(int n);
    ZUI3d* getZUI3d(int n);
    void setLegend(const char* xlegend, const char* ylegend, bool yVertical, int yLegendWidth);
};

struct ManualLayoutTexts;
// Writes "layoutManual" 1 and the four "layoutManual_*" texts on the widget.
void setManualLayout(ZUI* widget, const ManualLayoutTexts& texts);

// Registers the three classes with the widget factory (once; later calls do
// nothing). The plug-in's start-up and the tests call it.
void varidomeWidgetsRegister();
