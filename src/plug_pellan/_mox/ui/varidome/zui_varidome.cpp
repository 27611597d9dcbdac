/*
 * Draws the frames, legends and 3D areas of the Varidome views and places them inside their
 * container. Creation goes through class names, so varidomeWidgetsRegister has to run before
 * addPlot or add3dPlot. Those two attach and configure a child but do not place it: that happens
 * in layoutPlots, which writes layout texts on the children from the container's current
 * properties and size. On rendering, the legend properties are read back, the texts are drawn and
 * their placement is stored, and then the callback held as a raw pointer under "userRender" runs.
 */
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"

#include <GL/gl.h>

#include <string>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zviewpoint.h"
#include "plug_pellan/_mox/ui/varidome/multi_plot_layouts.h"
#include "plug_pellan/_mox/ui/varidome/varidome_plot_rules.h"
#include "tovracore/config/app_config.h"

namespace {

constexpr const char* kLegendFont = "controls";
constexpr float kDefaultLegendSize = 15.f;

template <class T>
ZUI* create()
{
    return new T();
}

template <class T>
void registerClass(const char* className)
{
    // The last argument names the parent class for the factory and matches the C++ base of the
    // classes registered below.
    ZUI::factoryRegisterClass(&create<T>, static_cast<int>(sizeof(T)), className, "ZUIPanel");
}

// The text is copied: the property writes that follow may move the table's entries.
std::string textProperty(ZUI* widget, const char* key)
{
    const char* text = widget->getS(key, "");
    // Building a std::string from a null pointer is undefined, so null becomes an empty text.
    return text ? text : "";
}

float textWidth(const std::string& text)
{
    float width = 0.f, height = 0.f, descent = 0.f;
    // Measured in the font the legends are printed with; another font here would put the centring
    // off.
    zglFontGetDim(text.c_str(), width, height, descent, kLegendFont);
    return width;
}

// A y legend rotated a quarter turn, centred along the span [start, start +
// length) of the widget's height that it labels; its placement is kept in
// "ytext_*".
void drawRotatedYLegend(ZUI* widget, const std::string& text, float legendWidth, float start, float length)
{
    const float ty = textWidth(text);
    const float along = vdplot::rotatedLegendStart(start, length, ty, widget->h);
    // The turn comes before the shift, so the shift runs along the turned axes: its second part
    // points to the widget's left. A legend width of 15 gives -13, which puts the baseline 13 to
    // the right of the widget's left edge.
    const float across = 2.f - legendWidth;
    glPushMatrix();
    glRotatef(90.f, 0.f, 0.f, 1.f);
    glTranslatef(along, across, 0.f);
    zglFontPrint(text.c_str(), 0.f, 0.f, kLegendFont);
    glPopMatrix();
    // These are the turned coordinates: "ytext_x" is a distance up the widget's height, and
    // "ytext_y" is the horizontal offset with its sign reversed.
    widget->putF("ytext_x", along);
    widget->putF("ytext_y", across);
    widget->putF("ytext_w", ty);
}

void callWidgetFn(ZUI* widget, const char* key)
{
    // The cast is unchecked, so whatever is stored under the key must have the ZUIWidgetFn
    // signature. A null pointer means there is nothing to call.
    if (auto fn = reinterpret_cast<ZUIWidgetFn>(widget->getp(key))) fn(widget);
}

ZUI* childAt(ZUI* parent, int n)
{
    // Without this test a negative n would skip the loop and return the first child. An n past the
    // end runs off the list and gives null.
    if (n < 0) return nullptr;
    ZUI* child = parent->headChild;
    for (int i = 0; child && i < n; ++i) child = child->next;
    return child;
}

bool markedUsed(ZHashTable* msg) { return msg->getD("__used__", 0.0) != 0.0; }

}  // namespace

void setManualLayout(ZUI* widget, const ManualLayoutTexts& texts)
{
    widget->putI("layoutManual", 1);
    widget->putS("layoutManual_x", texts.x.c_str());
    widget->putS("layoutManual_y", texts.y.c_str());
    widget->putS("layoutManual_w", texts.w.c_str());
    widget->putS("layoutManual_h", texts.h.c_str());
}

// ---- ZUIPlotFrame

void ZUIPlotFrame::factoryInit()
{
    ZUI* plotChild = ZUI::factory(nullptr, "ZUIPlot");
    plotChild->attachTo(this);
}

ZUI* ZUIPlotFrame::plot()
{
    ZASSERT(headChild != nullptr);
    // The plot is found by position, so it has to stay the frame's first child.
    return headChild;
}

void ZUIPlotFrame::setLegend(const char* xlegend, const char* ylegend, bool yVertical, int xLegendHeight,
                             int yLegendWidth)
{
    putS("xlegend", xlegend ? xlegend : "");
    putS("ylegend", ylegend ? ylegend : "");
    putI("yVertical", yVertical ? 1 : 0);
    putI("xLegendHeight", xLegendHeight);
    putI("yLegendWidth", yLegendWidth);
    // render() reads the legend sizes from the properties, but the plot's place is set here.
    // Changing a size property alone would move the legends and leave the plot where it was.
    setManualLayout(plot(), plotFramePlotTexts(xLegendHeight, yLegendWidth));
}

void ZUIPlotFrame::render()
{
    if (getI("standardLegend", 0) != 0) {
        const float lw = getF("yLegendWidth", kDefaultLegendSize);
        const float lh = getF("xLegendHeight", kDefaultLegendSize);
        const std::string xText = textProperty(this, "xlegend");
        const std::string yText = textProperty(this, "ylegend");
        const float tx = textWidth(xText);

        glColor3f(1.f, 1.f, 1.f);
        // Centres the text over the plot, which runs from lw to w - 0.2 lw. With w = 300, lw = 15
        // and tx = 42, x is 135: the text spans 135 to 177, and its middle, 156, is that of 15 to
        // 297.
        const float x = (w - 1.2f * lw - tx) * 0.5f + lw;
        const float y = lh - 15.f;
        glPushMatrix();
        glTranslatef(x, y, 0.f);
        zglFontPrint(xText.c_str(), 0.f, ZUI_SCALING > 1.5f ? -12.f : 0.f, kLegendFont, 1);
        glPopMatrix();
        putF("xtext_x", x);
        putF("xtext_y", y);
        putF("xtext_w", tx);

        // Beside the plot, which spans the frame's height from lh to 0.2 lh below its top.
        drawRotatedYLegend(this, yText, lw, lh, h - 1.2f * lh);
    }
    // Runs with or without the standard legend, and after it, so the callback draws on top.
    callWidgetFn(this, "userRender");
}

// ---- ZUI3d

void ZUI3d::render()
{
    // Returning before begin3d keeps it paired with end3d; the callback is not called for such a
    // widget.
    if (h <= 0.f) return;
    begin3d(0);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    float wx = 0.f, wy = 0.f;
    getWindowXY(wx, wy);
    const float W = static_cast<float>(viewport[2]);
    const float H = static_cast<float>(viewport[3]);
    // The square -1 .. 1 covers the widget's window rectangle.
    glTranslatef((w / 2.f + wx - W / 2.f) / (W / 2.f), (h / 2.f + wy - H / 2.f) / (H / 2.f), 0.f);
    // Across a viewport 800 wide, a widget 200 wide at wx = 100 is shifted by -0.5 and scaled by
    // 0.25. The square then covers -0.75 to -0.25, which is pixels 100 to 300.
    glScalef(w / W, h / H, 1.f);
    if (auto fn = reinterpret_cast<ZUI3dRenderFn>(getp("userRender"))) fn(this, getI("userid", 0), getp("userData"));
    end3d();
}

// ---- ZUIMultiPlots

void ZUIMultiPlots::render()
{
    ZUIPanel::render();
    if (getS("yLegend")) {
        const float lw = getF("yLegendWidth", kDefaultLegendSize);
        const std::string text = textProperty(this, "yLegend");
        glColor3f(1.f, 1.f, 1.f);
        drawRotatedYLegend(this, text, lw, 0.f, h);
    }
    callWidgetFn(this, "userRender");
}

void ZUIMultiPlots::handleMsg(ZHashTable* msg)
{
    // A message without "localX" never counts as inside; its default of 0, 0 could otherwise pass
    // for a point in the corner.
    const bool inside = msg->has("localX") && containsLocal(msg->getF("localX", 0.f), msg->getF("localY", 0.f));
    // The compact view keeps the camera still.
    if (!AppConfig::instance().mox.varidomeCompact && inside && getI("useViewpoint", 0) != 0) {
        zviewpointHandleMsg(msg);
        // A message the viewpoint has taken goes no further.
        if (markedUsed(msg)) return;
    }
    if (std::string(msg->getS("type", "")) == "ZUIReshape") {
        // Strip layouts are computed from w and h, so a new size calls for a new layout. It is
        // requested through the queue and not run from within this handler.
        zMsgQueue("type=Mox_varidomeViewMode cmd=DisplayLayout __countdown__=1");
    }
}

void ZUIMultiPlots::layoutPlots()
{
    const int n = childCount();
    if (n == 0) return;
    // A caller's layout replaces the built-in ones entirely, and is not called for an empty
    // container.
    if (getp("userLayout")) {
        callWidgetFn(this, "userLayout");
        return;
    }
    const int lw = getI("yLegendWidth", 0);
    const std::vector<ManualLayoutTexts> texts =
        getI("squareLayout", 0) != 0
            ? squareLayoutTexts(n, lw)
            : stripLayoutTexts(n, getI("verticalLayout", 0) != 0, lw, getI("padding", 0), w, h);
    std::size_t i = 0;
    // Stops at the shorter of the two sequences; a child without a text keeps the layout it had.
    for (ZUI* child = headChild; child && i < texts.size(); child = child->next) setManualLayout(child, texts[i++]);
}

ZUIPlotFrame* ZUIMultiPlots::addPlot(void* callback, const char* xlegend, const char* ylegend, bool yVertical,
                                     int xLegendHeight, int yLegendWidth)
{
    auto* frame = static_cast<ZUIPlotFrame*>(ZUI::factory(nullptr, "ZUIPlotFrame"));
    frame->attachTo(this);
    frame->putI("standardLegend", 1);
    frame->setLegend(xlegend, ylegend, yVertical, xLegendHeight, yLegendWidth);
    ZUI* plotChild = frame->plot();
    // Counted after the attach, so the first plot gets 1, while getPlotFrame counts from 0.
    plotChild->putI("userid", childCount());
    plotChild->putP("unrangedCallback", callback);
    // Numbers beside the data: a trial at the edge of the range covered them.
    plotChild->putI("labelsOutside", 1);
    plotChild->putS("gridLegendColor", "plotLegendColor");
    plotChild->putS("gridAxisColor", "plotAxisColor");
    plotChild->putS("gridMajorColor", "plotMajorColor");
    plotChild->putS("gridMinorColor", "plotMinorColor");
    plotChild->putS("panelColor", "plotBackground");
    return frame;
}

ZUI3d* ZUIMultiPlots::add3dPlot(void* renderFn, void* userData, int padding)
{
    // Kept on the container, not on the new area: the latest call sets the padding of the whole
    // strip.
    putI("padding", padding);
    auto* area = static_cast<ZUI3d*>(ZUI::factory(nullptr, "ZUI3d"));
    area->attachTo(this);
    area->putI("userid", childCount());
    area->putP("userRender", renderFn);
    area->putP("userData", userData);
    return area;
}

// The index runs over children of both kinds and the cast is unchecked, so in a mixed container
// the caller must know what sits at n.
ZUIPlotFrame* ZUIMultiPlots::getPlotFrame(int n) { return static_cast<ZUIPlotFrame*>(childAt(this, n)); }

ZUI3d* ZUIMultiPlots::getZUI3d(int n) { return static_cast<ZUI3d*>(childAt(this, n)); }

// The x legend and the orientation are ignored. A new width reaches the children at the next
// layoutPlots.
void ZUIMultiPlots::setLegend(const char*, const char* ylegend, bool, int yLegendWidth)
{
    putS("yLegend", ylegend ? ylegend : "");
    putI("yLegendWidth", yLegendWidth);
}

void varidomeWidgetsRegister()
{
    static bool done = false;
    if (done) return;
    done = true;
    // The names must match the strings that addPlot and add3dPlot pass to the factory, since those
    // cast the result to the class without a check.
    registerClass<ZUIPlotFrame>("ZUIPlotFrame");
    registerClass<ZUI3d>("ZUI3d");
    registerClass<ZUIMultiPlots>("ZUIMultiPlots");
}
