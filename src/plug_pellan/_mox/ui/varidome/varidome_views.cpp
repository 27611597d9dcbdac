/*
 * Builds, fills and arranges the views laid over the plot area. createVaridomeUI makes the
 * widgets, which later code finds again by name. Mox_viewVaridome sets the display flag, places
 * the views and then rebuilds their plots from the document's results, while Mox_varidomeViewMode
 * changes the layout, position and visibility and keeps the plots. The handlers share the display
 * flag, the VaridomeViewState, the pair index and count, and the compact option. Placing must come
 * before filling, because the plots are laid out inside the size a view already has.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_views.h"

#include <cstdlib>
#include <string>

#include "fitting/config/fit_domain.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "fitting/varidome/param_names.h"
#include "fitting/varidome/varidome_queries.h"
#include "oxulib/gfx/zviewpoint.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/varidome/height_fields.h"
#include "plug_pellan/_mox/ui/varidome/varidome_3d_views.h"
#include "plug_pellan/_mox/ui/varidome/varidome_plots.h"
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"

namespace {

// These names are the link between creation and later use: no widget pointer is kept, so a view
// that has been remade is picked up at the next lookup.
constexpr const char* kNorm = "Mox_ZUIVaridomeNorm";
constexpr const char* k2D = "Mox_ZUIVaridome2D";
constexpr const char* kChi2 = "Mox_ZUIVaridomeChi2";
constexpr const char* k3D = "Mox_ZUIVaridome3D";
constexpr const char* kSingle = "Mox_ZUIVaridomeSingleParam";

// Rectangles of the views as fractions of the plot area (toolkit layout texts).
struct ViewRect {
    const char* x;
    const char* y;
    const char* w;
    const char* h;
};
// The texts are postfix expressions over the parent's width W and height H: "W .67 *" in a parent
// 900 wide gives 603.
constexpr ViewRect kNormRect{"W .67 *", "0", "W .33 *", "H"};
constexpr ViewRect k2DRect{"0", "0", "W .67 *", "H .33 *"};
constexpr ViewRect kUpperRect{"0", "H .33 *", "W .67 *", "H .68 *"};
constexpr ViewRect kLeftFullRect{"0", "0", "W .67 *", "H"};
constexpr ViewRect kFullRect{"0", "0", "W", "H"};
constexpr ViewRect kSingleRect{"W .2 *", "H .2 *", "W .6 *", "H .6 *"};

// Null when the widget does not exist or has another type; the rebuild functions and the layout
// handler allow for that.
ZUIMultiPlots* view(const char* name) { return dynamic_cast<ZUIMultiPlots*>(findWidget(name)); }

// Writes the layout texts and places the view at once inside its parent.
void place(ZUI* v, const ViewRect& r)
{
    if (!v) return;
    v->layoutManual = 1;
    v->putS("layoutManual_x", r.x);
    v->putS("layoutManual_y", r.y);
    v->putS("layoutManual_w", r.w);
    v->putS("layoutManual_h", r.h);
    // Without a parent there is no size to work from, so just the layout texts are stored.
    if (!v->parent) return;
    const float pw = v->parent->w;
    const float ph = v->parent->h;
    v->x = ZUI::layoutParseInstruction(r.x, pw, ph, v->w, v->h, true);
    v->y = ZUI::layoutParseInstruction(r.y, pw, ph, v->w, v->h, true);
    // Width and height go into locals first, so that all four expressions see the view's old size;
    // resize then applies both together.
    const float w = ZUI::layoutParseInstruction(r.w, pw, ph, v->w, v->h, true);
    const float h = ZUI::layoutParseInstruction(r.h, pw, ph, v->w, v->h, true);
    v->resize(w, h, 0);
}

void setHidden(ZUI* v, bool hidden)
{
    if (v) v->putI("hidden", hidden ? 1 : 0);
}

// Every view at its rectangle in the current layout. The strips lay out their
// plots in pixels of the view, so a view must have its size first: views built
// before the window's first layout (a project opened at start) have none.
void placeViews(int params)
{
    // This rectangle depends on the layout and the chi2 view's on the parameter count, so
    // placeViews has to run again after either changes.
    place(findWidget(k3D), varidomeView().viewMode == 2 ? kFullRect : kUpperRect);
    place(findWidget(kSingle), kSingleRect);
    place(findWidget(kNorm), kNormRect);
    place(findWidget(k2D), k2DRect);
    place(findWidget(kChi2), params >= 2 ? kUpperRect : kLeftFullRect);
}

// Opaque black with the solid option, else black at the opacity setting.
int viewPanelColor()
{
    return AppConfig::instance().mox.varidomeSolid ? 255 : theSession().settings().varidome.varidomeOpacity;
}

ZUIMultiPlots* makeView(const char* name, const ViewRect& r, bool hidden)
{
    // A view of the same name is removed first, so that a repeated build does not leave two
    // widgets under one name.
    if (ZUI* old = findWidget(name)) old->die();
    auto* v = dynamic_cast<ZUIMultiPlots*>(ZUI::factory(name, "ZUIMultiPlots"));
    if (!v) return nullptr;
    // Attached before it is placed, because place needs the parent's size to compute the position.
    if (moxUi().pluginPanel) v->attachTo(moxUi().pluginPanel);
    place(v, r);
    v->putI("panelColor", viewPanelColor());
    setHidden(v, hidden);
    return v;
}

// Selects the area layout that matches the compact option. It must be applied again when the
// option changes, as the view keeps the pointer it was given.
void set3dLayout(ZUI* v)
{
    if (v)
        v->putP("userLayout", reinterpret_cast<void*>(AppConfig::instance().mox.varidomeCompact
                                                          ? &varidome3DPlotsLayoutCompact
                                                          : &varidome3DPlotsLayout));
}

void noPanAndZoom(ZUI* plot)
{
    for (const char* key : {"permitTransX", "permitTransY", "permitScaleX", "permitScaleY"}) plot->putI(key, 0);
}

// A normalised plot's userid: 1000 + n for "k+n", 3000 + n for a voltage coefficient.
int normalizedPlotUserid(const std::string& name, const fitting::FitParameterVector& vector)
{
    int base = 1000;
    for (const auto& p : vector.parameters)
        if (p.name == name && p.kind == kinetics::ParameterKind::VoltageCoefficient) base = 3000;
    // The number starts after two characters: "k+12" gives 1012, or 3012 for a voltage
    // coefficient. A name of two characters or fewer, or one without digits there, gives the base
    // alone, since atoi then returns 0.
    return base + (name.size() > 2 ? std::atoi(name.c_str() + 2) : 0);
}

void rebuild3D(ZUIMultiPlots* v, bool shown, int params)
{
    if (!v) return;
    // The surfaces need a pair of parameters, so with fewer than two the view is hidden and left
    // empty.
    setHidden(v, !shown || varidomeView().viewMode == 0 || params < 2);
    // The number of areas follows the pair count and the compact option, so the old areas are
    // dropped and made anew.
    v->killChildren();
    if (params >= 2) {
        const bool compact = AppConfig::instance().mox.varidomeCompact;
        // Compact mode draws through one area; otherwise there is one area per pair of the
        // results.
        const int areas = compact ? 1 : fitting::pairCount(theDocument().varidomeResults);
        void* render =
            reinterpret_cast<void*>(compact ? &varidome3dRenderCompact : &varidome3dRender);
        for (int i = 0; i < areas; ++i) v->add3dPlot(render, nullptr, 20);
    }
    v->layoutPlots();
}

void rebuildNorm(ZUIMultiPlots* v, bool shown, int params, const std::vector<std::string>& names)
{
    if (!v) return;
    // A single parameter has its own view, and layout 2 gives the whole area to the surfaces.
    setHidden(v, !shown || varidomeView().viewMode == 2 || params == 1);
    v->killChildren();
    const auto& doc = theDocument();
    // Built from the whole system rather than a part of it. It decides which names get a
    // normalised plot and tells normalizedPlotUserid which of them are voltage coefficients.
    const fitting::FitParameterVector vector(doc.model, fitting::FitDomain::wholeSystem(doc.model),
                                             doc.fitSetup.config);
    for (const std::string& name : fitting::normalizedPlotParameterNames(names, vector.parameters)) {
        ZUIPlotFrame* frame = v->addPlot(reinterpret_cast<void*>(&normalizedPlotCallback), name.c_str(), "", false,
                                         20, 0);
        if (!frame) continue;
        frame->putS("forwardRate", name.c_str());
        ZUI* plot = frame->plot();
        plot->putI("userid", normalizedPlotUserid(name, vector));
        plot->putS("paramName", name.c_str());
        // The values are normalised, so both axes run from -0.1 to 1.1, a margin of 0.1 on either
        // side of the 0 to 1 range.
        plot->putF("x0", -0.1f);
        plot->putF("x1", 1.1f);
        plot->putF("y0", -0.1f);
        plot->putF("y1", 1.1f);
    }
    // The names' legend stands in the top plot (the strip starts at the bottom).
    if (auto* top = dynamic_cast<ZUIPlotFrame*>(v->tailChild))
        top->plot()->putP("unrangedCallback2", reinterpret_cast<void*>(&normalizedPlotRatesLegend));
    v->setLegend("", "normalized rates", true, 30);
    updateVaridomeNormalizedPlotBounds();
    v->layoutPlots();
}

void rebuild2D(ZUIMultiPlots* v, bool shown, int params)
{
    // The count and index are updated before the null check, so they match the current results
    // even when the view is missing. An index of 4 with 3 pairs left goes back to 0, and so does
    // any index when there are no pairs.
    varidomePairCount = fitting::pairCount(theDocument().varidomeResults);
    if (varidomeViewIndex >= varidomePairCount) varidomeViewIndex = 0;
    if (!v) return;
    setHidden(v, !shown || varidomeView().viewMode == 2 || params < 2);
    // The two plots are made once and kept. Which pair they show is held in varidomeViewIndex, so
    // a change of results needs new bounds but no new widgets.
    if (!v->headChild) {
        for (void* callback :
             {reinterpret_cast<void*>(&varidomeCallback), reinterpret_cast<void*>(&varidomeGridCallback)}) {
            if (ZUIPlotFrame* frame = v->addPlot(callback, "param1", "param2", true, 30, 30))
                noPanAndZoom(frame->plot());
        }
    }
    updateVaridome2DPlotBounds();
    v->layoutPlots();
}

void rebuildChi2(ZUIMultiPlots* v, bool shown, int params, const std::vector<std::string>& names)
{
    if (!v) return;
    setHidden(v, !shown || varidomeView().viewMode != 0 || params == 1);
    // There is one profile per name, so the plots are made again whenever the names may have
    // changed.
    v->killChildren();
    for (std::size_t i = 0; i < names.size(); ++i) {
        ZUIPlotFrame* frame =
            v->addPlot(reinterpret_cast<void*>(&varidome1DCallback), names[i].c_str(), "", false, 15, 5);
        if (!frame) continue;
        // The userid is the position in names, which ties the shared callback's plot to its
        // parameter; the order of names must therefore match the one the callback uses.
        frame->plot()->putI("userid", static_cast<int>(i));
        noPanAndZoom(frame->plot());
    }
    v->setLegend("", "minChi2/Chi2", true, 30);
    updateVaridome1DPlotBounds(kChi2);
    v->layoutPlots();
}

void rebuildSingle(ZUIMultiPlots* v, bool shown, int params, const std::vector<std::string>& names)
{
    if (!v) return;
    setHidden(v, !shown || params != 1);
    // This view holds one plot, made on the first call that finds it empty and kept afterwards;
    // later calls refresh its bounds.
    if (!v->headChild) {
        const char* first = names.empty() ? "" : names[0].c_str();
        if (ZUIPlotFrame* frame =
                v->addPlot(reinterpret_cast<void*>(&varidome1DCallback), first, "Chi2/MinChi2", true, 30, 30)) {
            frame->plot()->putI("userid", 0);
            noPanAndZoom(frame->plot());
        }
    }
    updateVaridome1DPlotBounds(kSingle);
    v->layoutPlots();
}

}  // namespace

std::vector<std::string> varidomeViewParamNames()
{
    const auto& doc = theDocument();
    // Names stored with the results win over the model, so the views keep describing the run that
    // was made even if the model's fitted parameters have changed since.
    if (!doc.varidomeResults.paramNames.empty()) return doc.varidomeResults.paramNames;
    const fitting::FitResults* modelFit = theSession().varidomeModelFit();
    // Without a model fit an empty FitResults stands in, so the names then come from the model and
    // the includeNonRate setting alone.
    return fitting::collectVaridomeParamNames(doc.model, modelFit ? *modelFit : fitting::FitResults{},
                                              theSession().settings().varidome.includeNonRateParameters != 0);
}

int getParamsInVaridome() { return static_cast<int>(varidomeViewParamNames().size()); }

// With the display off, all views start hidden. With it on, the layout and the parameter count
// decide: one parameter shows the single view alone, and two or more in layout 0 show the chi2
// profiles. Plots are added later by the Mox_viewVaridome handler, which also sets the visibility
// again.
void createVaridomeUI()
{
    varidomeWidgetsRegister();
    const int params = getParamsInVaridome();
    const bool d = moxUi().displayVaridome != 0;
    const int m = varidomeView().viewMode;
    makeView(kNorm, kNormRect, !(d && m == 1 && params != 1))->putI("verticalLayout", 1);
    makeView(k2D, k2DRect, !(d && m == 1 && params >= 2));
    makeView(kChi2, params < 2 ? kLeftFullRect : kUpperRect, !(d && m == 0 && params != 1))
        ->putI("squareLayout", 1);
    ZUIMultiPlots* v3d = makeView(k3D, m == 2 ? kFullRect : kUpperRect, !(d && m != 0 && params >= 2));
    v3d->putI("useViewpoint", 1);
    set3dLayout(v3d);
    v3d->putP("userRender", reinterpret_cast<void*>(&spectralLegendMox));
    makeView(kSingle, kSingleRect, !(d && params == 1));
}

void handleMox_viewVaridome(ZHashTable* msg)
{
    // Without "display" the message toggles; with it, 1 shows and any other value hides.
    moxUi().displayVaridome = msg->has("display") ? (msg->getI("display") == 1) : !moxUi().displayVaridome;
    const bool shown = moxUi().displayVaridome != 0;
    if (ZUI* button = findWidget("viewVaridome")) {
        button->putS("text", shown ? "Hide Varidome" : "View Varidome");
        button->putS("buttonColor", shown ? "buttonRed" : "buttonBlue");
        button->putS("buttonPressedColor", shown ? "buttonRedPressed" : "buttonBluePressed");
        button->dirty();
    }
    // The names are collected once, so that the placement and the rebuilds below work from the
    // same list and count.
    const std::vector<std::string> names = varidomeViewParamNames();
    const int params = static_cast<int>(names.size());
    // Surfaces follow the results shown: an opened project's complete results
    // have none until they are built here.
    if (shown && fitting::isVaridomeComplete(theDocument().varidomeResults) &&
        !mox::session::jobBusy(theSession().varidomeState()))
        copyVaridomeResultsToHeightFields();
    placeViews(params);
    rebuild3D(view(k3D), shown, params);
    rebuildNorm(view(kNorm), shown, params, names);
    rebuild2D(view(k2D), shown, params);
    rebuildChi2(view(kChi2), shown, params, names);
    rebuildSingle(view(kSingle), shown, params, names);
    // The reaction network stays over the plots but under the views, whose
    // axis labels and ramp it would cover.
    if (ZUI* network = findWidget("Mox_ModelViewFS"); network && shown)
        for (const char* name : {kSingle, kChi2, k2D, kNorm, k3D}) ZUI::orderAbove(findWidget(name), network);
    // The controls of this group follow the parameter count as well as the display: with fewer
    // than two parameters they stay hidden even while the views show.
    zMsgQueue("type=%s toZUIGroup=varidomeView", shown && params >= 2 ? "ZUIShow" : "ZUIHide");
    zMsgQueue("type=Mox_UpdateProjectDataList");
}

void handleMox_varidomeViewMode(ZHashTable* msg)
{
    // A reference into the shared state, so each assignment below takes effect at once for the
    // other users of that state.
    VaridomeViewState& layout = varidomeView();
    const char* cmd = msg->getS("cmd", "");
    // Swapping the wire-frame side leaves the arrangement as it is, so the handler returns before
    // any view is touched.
    if (std::string(cmd) == "toggleSide") {
        layout.drawMode = layout.drawMode ? 0 : 1;
        return;
    }
    if (std::string(cmd) != "DisplayLayout") return;
    if (msg->getI("toggle", 0)) {
        // The toggle steps 0, 1, 2 and back to 0; from -1 it goes to 0 and from 3 to 1. Layout 2
        // needs complete results, so without them the step from 1 ends at 0.
        layout.viewMode = (layout.viewMode + 1) % 3;
        if (layout.viewMode == 2 && !fitting::isVaridomeComplete(theDocument().varidomeResults))
            layout.viewMode = 0;
    } else if (msg->has("mode")) {
        // Message data: a layout outside -1..3 is refused, never asserted.
        const int mode = msg->getI("mode", 0);
        if (mode < -1 || mode > 3) {
            trace("Mox_varidomeViewMode: layout %d ignored (expected -1 to 3)\n", mode);
            return;
        }
        layout.viewMode = mode;
    }
    const int params = getParamsInVaridome();
    ZUIMultiPlots* v3d = view(k3D);
    ZUIMultiPlots* norm = view(kNorm);
    ZUIMultiPlots* v2d = view(k2D);
    ZUIMultiPlots* chi2 = view(kChi2);
    ZUIMultiPlots* single = view(kSingle);
    // All views are hidden first, so the branches below need to name just the ones to show.
    for (ZUI* v : {static_cast<ZUI*>(v3d), static_cast<ZUI*>(chi2), static_cast<ZUI*>(single),
                   static_cast<ZUI*>(norm), static_cast<ZUI*>(v2d)})
        setHidden(v, true);
    // Placed after viewMode has its new value, because the 3D view's rectangle depends on it.
    placeViews(params);
    if (layout.viewMode == 2) {
        setHidden(v3d, false);
    } else if (layout.viewMode == -1) {
        setHidden(single, false);
    } else {
        // Layouts 0, 1 and 3 share the normalised strip and, from two parameters on, the 2D view.
        // The remaining area goes to the chi2 profiles in layout 0 and to the surfaces otherwise.
        setHidden(norm, false);
        if (params >= 2) setHidden(v2d, false);
        setHidden(layout.viewMode == 0 ? static_cast<ZUI*>(chi2) : static_cast<ZUI*>(v3d), false);
    }
    for (ZUIMultiPlots* v : {v3d, norm, v2d, chi2})
        if (v) v->layoutPlots();
    ZUI::layoutRequest();
}

void handleMox_VaridomeCompact(ZHashTable* msg)
{
    const bool compact = msg->getI("val", 0) != 0;
    auto& options = AppConfig::instance().mox;
    // An unchanged value stops here, so repeating the message does not reset the camera or rebuild
    // the views.
    if (compact == options.varidomeCompact) return;
    options.varidomeCompact = compact;
    set3dLayout(view(k3D));
    // The number of 3D areas changes with the option, so the views are rebuilt through the queue
    // after the camera reset. Passing display=1 matters: without it the message would toggle and
    // could hide the views.
    zMsgQueue("type=Mox_reset3DView; type=Mox_viewVaridome display=1");
}

void handleMox_reset3DView(ZHashTable*) { zviewpointReset(); }

// Constructed during static initialisation, which connects the message names to their handlers.
// The names must match the "type=" texts that are queued, such as those in
// handleMox_VaridomeCompact.
const ZMsgRegister registerVaridomeViews{
    {"Mox_viewVaridome", handleMox_viewVaridome},
    {"Mox_varidomeViewMode", handleMox_varidomeViewMode},
    {"Mox_VaridomeCompact", handleMox_VaridomeCompact},
    {"Mox_reset3DView", handleMox_reset3DView},
};
