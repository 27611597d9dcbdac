#include "plug_pellan/_mox/ui/frame/panels_frame.h"

#include <span>
#include <string>
#include <string_view>

#include "fitting/config/analytic_types.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/panels/frame/panel_column.h"
#include "plug_pellan/_mox/panels/frame/view_sync_model_texts.h"
#include "plug_pellan/_mox/panels/frame/view_sync_widget_options.h"
#include "plug_pellan/_mox/ui/frame/document_editors.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "tovracore/config/app_config.h"

namespace {

// Width of the main panel's column at the window's left, before scaling; the
// plug-in view docks at its right while the main panel shows.
constexpr float kPanelColumnWidth = 440.f;
// The least it gives way to in a narrow window, before scaling: the widest
// fixed row of its panels (340) and their indents still fit.
constexpr float kNarrowestPanelColumnWidth = 360.f;

// Room left above a widget scrolled to the top of the project panel, and the
// extra on high-density displays.
constexpr float kPanelTopMargin = 50.f;
constexpr float kHighDensityExtraMargin = 15.f;
constexpr float kHighDensityScaling = 1.5f;

// Check widgets the layout does not hold are left alone.
void setSelected(std::string_view widget, int value)
{
    ZUI* check = findWidget(widget);
    if (!check) return;
    check->putI("selected", value);
    check->dirty();
}

void queueSelected(const char* widget, int value)
{
    zMsgQueue("type=ZUISet key=selected val=%d toZUI=%s", value, widget);
}

void queueDisabled(const char* widget, int value)
{
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=%s", value, widget);
}

// Paths and reaction text may hold quotes, backslashes or semicolons.
void queueText(const char* widget, const std::string& text)
{
    zMsgQueue("type=ZUISet toZUI=%s key=text val=%s", widget, zMsgQuoteValue(text).c_str());
}

void syncModelDisplaySwitches(const kinetics::SystemMetadata& metadata)
{
    const mox::panels::ModelDisplaySwitches switches = mox::panels::modelDisplaySwitches(metadata);
    queueSelected("modelVisual", switches.visualizeModel);
    zMsgQueue("type=%s toZUIGroup=visualizeModelGroup", switches.visualizeModel == 1 ? "ZUIShow" : "ZUIHide");
    queueSelected("modelFitIcons", switches.modelFitIcons);
    queueSelected("modelReactionNumbers", switches.modelReactionNumbers);
    queueSelected("modelRepeatReactionUI", switches.modelRepeatReactionUI);
    queueDisabled("modelRepeatReactionUI", switches.repeatReactionUIDisabled);
}

void setFromViewOptions(std::span<const mox::panels::WidgetViewOption> pairs, const xcore::ViewOptions& options)
{
    for (const auto& pair : pairs) setSelected(pair.widget, options.getI(pair.viewOption, 0));
}

}  // namespace

void clearModelUI()
{
    releaseDocumentEditors();
    syncProjectOptionsToUIState();
    panelHooks().resetDatafit(1);
    panelHooks().viewExperimentsRemove();
    panelHooks().viewModelRemove();
    panelHooks().viewDataRemove();
    panelHooks().varidomeListRemove();
    zMsgQueue("type=ZUIHide toZUI=moxFreeEnergyDialog");
}

void createModelUI()
{
    if (moxUi().displayVaridome) {
        moxUi().displayVaridome = 0;
        zMsgQueue("type=Mox_viewVaridome display=0");
    }
    panelHooks().varidomeListCreate(0);
    panelHooks().viewDataCreate(0);
    panelHooks().viewExperimentsCreate();
    // Their value editors point into the model, which may have been replaced.
    panelHooks().rebuildFitParameterTables();
    rebindDocumentEditors();
    panelHooks().viewModelFSCreate();
    syncUIToModelState();
    panelHooks().plotsLayout();

    const xcore::document::ProjectDocument& document = theDocument();
    if (document.model.experiments.empty()) return;
    if (document.project.experimentSelected == -1) theSession().apply(mox::session::SelectExperiment{0});
    zMsgQueue("type=Mox_ExperimentSelect expNum=%d", document.project.experimentSelected);
    zMsgQueue("type=Mox_UpdateVaridomeBoundaryTable");
    // A project without a last fit shows no results panel, however it was set up.
    if (document.fitSetup.config.function == fitting::kModelFitFunction && document.results.hasLastFit)
        panelHooks().updateModelFitResults();
}

void syncUIToModelState()
{
    mox::session::ProjectSession& session = theSession();
    const xcore::document::ProjectDocument& document = session.document();
    const kinetics::System& model = document.model;
    const xcore::ViewOptions& view = session.viewOptions();
    const xcore::Settings& settings = session.settings();
    const MoxConfig& program = AppConfig::instance().mox;

    syncModelDisplaySwitches(model.metadata);
    queueText("modelFilename", mox::panels::modelFilenameText(model));
    queueText("reactionDisplay", mox::panels::reactionDisplayText(model.metadata));
    queueDisabled("resetLayout", theSession().modelValid() ? 0 : 1);
    queueDisabled("clearModel", theSession().modelValid() ? 0 : 1);

    setFromViewOptions(mox::panels::sectionToggleViewOptions(), view);
    setSelected("useParamBounds", document.fitSetup.userBoundsEnabled ? 1 : 0);
    setSelected("nonRateParams", settings.varidome.includeNonRateParameters);

    setSelected("findCyclesInReactions", program.findCyclesInReactions ? 1 : 0);
    setSelected("varidomeSolid", program.varidomeSolid ? 1 : 0);
    setSelected("varidomeGrayscale", program.varidomeGrayscale ? 1 : 0);
    setSelected("varidomeCompact", program.varidomeCompact ? 1 : 0);
    setSelected("varidomeBoundaryFeatures", program.insertBoundaryFeatures ? 1 : 0);
    setSelected("nlchi2", settings.varidome.varidomeNonlinearChi2Map != 0 ? 1 : 0);

    // The options table's "varidomeColorBoundary" is the export multiple; the
    // colour boundary is its reciprocal. A non-positive multiple has none.
    const double multiple = settings.varidome.exportMultiple;
    if (multiple > 0.0) session.setVaridomeColorBoundary(1.0 / multiple);
    panelHooks().updateVaridomeSettingsUI();
    panelHooks().updateSimulationSettingsUI();

    const kinetics::SimulationSettings& simulation = settings.simulation;
    setSelected("plotVaridomeBoundTraces", simulation.plotVaridomeBoundsTraces);
    setSelected("plotStdErrBoundTraces", simulation.plotStdErrBoundsTraces);
    setSelected("plotBestModelFit", simulation.plotBestModelFit);
    setFromViewOptions(mox::panels::plotModeViewOptions(), view);
    setSelected("continuousSim", view.continuousSim);
    setSelected("displayOptimize", AppConfig::instance().displayOptimize ? 1 : 0);
    setSelected("rateBoundariesDisplay", view.rateBoundariesDisplay);
    setSelected("rateDependencyDisplay", view.rateDependencyDisplay);

    queueSelected("repoShowData2d", view.repoShowData2d);
    queueSelected("repoShowSpectra3d", view.repoShowSpectra3d);
    queueSelected("repoShowSpectraSVD", view.repoShowSpectraSVD);
    queueSelected("repoShowSpectraFits", view.repoShowSpectraFits);
}

void syncProjectOptionsToUIState()
{
    changeViewOptions([](xcore::ViewOptions& view) {
        for (const auto pairs : {mox::panels::sectionToggleViewOptions(), mox::panels::plotModeViewOptions()}) {
            for (const auto& pair : pairs) {
                if (ZUI* check = findWidget(pair.widget)) view.putI(pair.viewOption, check->getI("selected", 0));
            }
        }
    });
}

namespace {

// Scrolls the column by `d` (the content moving up when positive), then lets
// the next layout keep it within its content.
void scrollColumnBy(ZUI* column, float d)
{
    column->putF("scrollY", column->getF("scrollY", 0.f) + d);
    column->dirty();
    ZUI::layoutRequest();
}

bool shownWithAncestors(const ZUI* w)
{
    for (; w; w = w->parent)
        if (w->hidden) return false;
    return true;
}

}  // namespace

int zuiControlPanelTop(const char* name, int* out)
{
    ZUI* widget = ZUI::zuiFindByName(name ? name : "");
    if (!widget) return 0;
    float wx = 0.f, wy = 0.f, ww = 0.f, wh = 0.f;
    widget->getWindowXY(wx, wy);
    widget->getWH(ww, wh);
    // Framebuffer pixels, y growing upward.
    float top = ZUI::rootH - (wy + wh) - kPanelTopMargin;
    if (ZUI_SCALING > kHighDensityScaling) top -= kHighDensityExtraMargin;
    float containerH = 0.f;
    if (ZUI* container = ZUI::zuiFindByName("projectContainerPanel")) containerH = container->h;
    const float d = top - containerH;
    if (out) {
        *out = static_cast<int>(d);
        return *out;
    }
    // The layout before the next drawing keeps the column within its
    // content, as it stands after the change that asked for the scroll.
    if (ZUI* scrollable = ZUI::zuiFindByName("moxZUIScrollable")) scrollColumnBy(scrollable, d);
    return static_cast<int>(d);
}

void zuiBringIntoView(const char* name)
{
    ZUI* widget = ZUI::zuiFindByName(name ? name : "");
    ZUI* column = ZUI::zuiFindByName("moxZUIScrollable");
    if (!widget || !column || !shownWithAncestors(widget)) return;
    float wx = 0.f, wy = 0.f;
    widget->getWindowXY(wx, wy);
    // Window pixels, y growing downward: the widget's top is its far edge.
    const mox::panels::Span shown{ZUI::rootH - (wy + widget->h), ZUI::rootH - wy};
    const float d = mox::panels::scrollToShow({0.f, ZUI::rootH}, shown);
    if (d != 0.f) scrollColumnBy(column, d);
}

void placePanelColumn(bool always)
{
    struct PlacedColumn {
        float forWidth = -1.f;
    };
    float& placedFor = moxUi().state<PlacedColumn>().forWidth;
    if (ZUI::rootW == placedFor && !always) return;
    placedFor = ZUI::rootW;
    // The layout scales the column's width; the plug-in view's place is given scaled.
    const int width = mox::panels::panelColumnWidth(static_cast<int>(ZUI::rootW / ZUI_SCALING),
                                                    static_cast<int>(kPanelColumnWidth),
                                                    static_cast<int>(kNarrowestPanelColumnWidth));
    if (ZUI* column = ZUI::zuiFindByName("moxZUIScrollable"))
        column->putS("layoutManual_w", std::to_string(width).c_str());
    const int docked = static_cast<int>(ZUI_SCALING * static_cast<float>(width));
    zMsgQueue("type=ZUISet key=layoutManual_x val='R%d' toZUI=pluginPanel", docked);
    zMsgQueue("type=ZUISet key=layoutManual_w val='W R%d -' toZUI=pluginPanel", docked);
    ZUI::layoutRequest();
}

namespace {

void handleMox_ZuiControlPanelTop(ZHashTable* msg) { zuiControlPanelTop(msg->getS("zui", ""), nullptr); }
void handleMox_ZuiBringIntoView(ZHashTable* msg) { zuiBringIntoView(msg->getS("zui", "")); }

ZMsgRegister registerMox_ZuiControlPanelTop("Mox_ZuiControlPanelTop", handleMox_ZuiControlPanelTop);
ZMsgRegister registerMox_ZuiBringIntoView("Mox_ZuiBringIntoView", handleMox_ZuiBringIntoView);

}  // namespace
