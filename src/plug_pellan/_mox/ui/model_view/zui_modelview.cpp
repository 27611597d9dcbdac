// The network view's life and input: creation with its graph, the per-frame
// update, the messages it answers, node and pan drags, the rate drag through
// its value editor, and the handlers that reach the view while it is hidden.

#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"

#include <fmt/format.h>

#include <string>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/model/graph/mox_modelgraph.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "trace_log/trace_log.h"

namespace {

constexpr const char* kViewName = "Mox_ModelViewFS";
// The value editor's text field, shown where the press was.
constexpr float kDragEditorW = 90.f;
constexpr float kDragEditorH = 20.f;

void markUsed(ZHashTable* msg) { msg->putS("__used__", "1"); }

bool isType(ZHashTable* msg, const char* type) { return msg->isS("type", type) != 0; }

}  // namespace

ZUI_REGISTER_CLASS(ZUIModelView, "ZUI");

ZUIModelView::~ZUIModelView()
{
    delete modelGraph;
    modelGraph = nullptr;
}

void ZUIModelView::destruct()
{
    // A detached editor is no child of ours and would outlive the view; an
    // attached one died with it.
    if (dragValueZUI && dragValueZUI->parent != this && !dragValueZUI->ZHashTable::getI("dead", 0)) {
        dragValueZUI->die();
    }
    dragValueZUI = nullptr;
}

void ZUIModelView::factoryInit()
{
    putF("scale", 40.f);
    putF("layoutRadius", 3.f);
    putI("layoutManual", 1);
    // The view has a cell of the plot grid: species dragged or laid out past
    // it must not draw over the neighbouring plots.
    putI("clipToBounds", 1);
    putI("dirty", 1);
    putI("moving-state", -1);
    mox::session::ProjectSession& session = theSession();
    modelGraph = mox::parseSystemToModelViewGraph(session.document().model, session.constraintUI()).release();
    updateNodeBoundaries();
    buildArrowTables();
    // A model never laid out (made outside the program, or an older file)
    // would show every species at one spot: lay it out on the first update.
    if (session.document().model.metadata.statePositions.empty()) putI("layoutReset", 1);
    ::zMsgQueue("type=ZUIModelView_NudgeOnscreen __countdown__=1");
    // The view starts hidden: the default places must reach the model all the
    // same, or a save before the view is first shown would store none.
    putI("updateWhenHidden", 1);
    setUpdate(1);
}

void ZUIModelView::update()
{
    if (modelGraph) {
        // The layouts skip a parent without height: wait for the first layout pass.
        if (getI("layoutReset", 0) && parent && parent->h > 0.f) {
            layoutDefault();
            putP("layoutReset", nullptr);
        }
        if (getI("dirty", 0)) {
            layoutEdgesAndLigands();
            putI("dirty", 0);
        }
    }
    // Nothing to point at in a hidden view.
    if (hidden) return;
    if (dragValueZUI && dragValueZUI->parent == this && !dragValueZUI->getI("disabled", 0)) {
        // A typed entry cancelled sends nothing: the edit ends once the editor is idle again.
        if (!dragValueZUI->getI("dragging", 0) && !dragValueZUI->getI("inEditMode", 0)) stopDragValueAdjust();
        else return;
    }
    highlightMousedItem();
}

void ZUIModelView::handleMsg(ZHashTable* msg)
{
    if (graphEmpty()) return;
    if (isType(msg, "ZUIMouseClickOn") && msg->isS("dir", "D")) {
        if (msg->getI("shift", 0) == 0) {
            if (findMouseOverReaction() && msg->isS("which", "L")) startDragValueAdjust(msg);
            else startDragLayout(msg);
        }
        ZUI::handleMsg(msg);
        return;
    }
    if (isType(msg, "ZUIExclusiveMouseDrag")) {
        updateDragLayout(msg);
    } else if (isType(msg, "ZUIMouseReleaseDrag")) {
        requestExclusiveMouse(0, 0);
        putI("moving-state", -1);
        markUsed(msg);
    } else if (isType(msg, "ZUIModelView_StopDragValueAdjust")) {
        stopDragValueAdjust();
        markUsed(msg);
    } else if (isType(msg, "ZUIModelView_Update")) {
        putI("dirty", 1);
        markUsed(msg);
    } else if (isType(msg, "Mox_ModelSavePos")) {
        saveNodePosByName();
        markUsed(msg);
    } else if (isType(msg, "Mox_ModelLayoutDefault")) {
        layoutDefault();
        if (msg->getI("restore", 0)) {
            restoreNodePosByName();
            // The arrows follow the restored boxes.
            putI("dirty", 1);
        }
        markUsed(msg);
    } else if (isType(msg, "Mox_ModelLayoutLinear")) {
        layoutLinear();
        layoutEdgesAndLigands();
        markUsed(msg);
    } else if (isType(msg, "Mox_ModelLayoutCircular")) {
        layoutCircular();
        layoutEdgesAndLigands();
        markUsed(msg);
    } else if (isType(msg, "Mox_ModelLayoutRecenter")) {
        layoutRecenter();
        layoutEdgesAndLigands();
        markUsed(msg);
    } else if (isType(msg, "ZUIModelView_NudgeOnscreen")) {
        layoutNudgeOnscreen();
        markUsed(msg);
    }
    ZUI::handleMsg(msg);
}

void ZUIModelView::highlightMousedItem()
{
    ZHashTable* edge = findMouseOverReaction();
    putP("mousedReactionEdge", edge);
    if (edge) {
        hilightModelPanelReactionRate(edge->getI("reactionIndex", -1));
        // An arrow under the mouse wins over a box.
        putP("mousedReagentNode", nullptr);
        return;
    }
    if (getI("hilightedModelReaction", 0) != -1) hilightModelPanelReactionRate(-1);
    putP("mousedReagentNode", findMouseOverReagent());
}

void ZUIModelView::hilightModelPanelReactionRate(int reaction)
{
    const int previous = getI("hilightedModelReaction", -1);
    if (reaction == previous) return;
    putP("ratePanelEditReactionEdge", nullptr);
    const int suffix = rateTableSuffix();
    if (previous != -1) {
        const std::string name = fmt::format("ReactionRate{}-{}", previous, suffix);
        if (ZUI* row = ZUI::zuiFindByName(name.c_str())) row->putI("panelColor", 0);
    }
    if (reaction != -1) {
        const std::string name = fmt::format("ReactionRate{}-{}", reaction, suffix);
        if (ZUI* row = ZUI::zuiFindByName(name.c_str())) row->putI("panelColor", -1);
    }
    putI("hilightedModelReaction", reaction);
}

void ZUIModelView::hilightGraphEdgeForReaction(int reaction)
{
    ZHashTable* found = nullptr;
    if (modelGraph && reaction != -1) {
        for (int i = 0; i < modelGraph->edges.size && !found; ++i) {
            if (modelGraph->edges.getType(i) != zhPTR) continue;
            auto* edge = static_cast<ZHashTable*>(modelGraph->edges.getValp(i));
            if (edge && edge->has("reactionIndex") && edge->getI("reactionIndex", -1) == reaction) found = edge;
        }
    }
    putP("ratePanelEditReactionEdge", found);
}

void ZUIModelView::startDragLayout(ZHashTable* msg)
{
    ZHashTable* node = findMouseOverReagent();
    if (msg->isS("which", "L")) {
        if (!node) return;
        putI("moving-state", indexOf(node));
        requestExclusiveMouse(0, 1);
        markUsed(msg);
        return;
    }
    // A press on empty background does not pan.
    if (!node && !findMouseOverReaction()) return;
    putF("dragStartX", msg->getF("localX", 0.f));
    putF("dragStartY", msg->getF("localY", 0.f));
    const FVec2 p = pan();
    putF("stateTransStartX", p.x);
    putF("stateTransStartY", p.y);
    requestExclusiveMouse(0, 1);
    markUsed(msg);
}

void ZUIModelView::updateDragLayout(ZHashTable* msg)
{
    const float lx = msg->getF("localX", 0.f);
    const float ly = msg->getF("localY", 0.f);
    if (msg->getI("l", 0) != 0) {
        const int node = getI("moving-state", -1);
        if (node < 0) return;
        putNodePos(node, findSnapToNeighborPos(localToModel(lx, ly), node));
        // A person moved the node; the automatic layouts are no edit.
        theSession().markUnsavedChanges();
        putI("dirty", 1);
        markUsed(msg);
        return;
    }
    const float x = getF("stateTransStartX", 0.f) + lx - getF("dragStartX", 0.f);
    const float y = getF("stateTransStartY", 0.f) + ly - getF("dragStartY", 0.f);
    theSession().apply(mox::session::SetModelViewPan{x, y});
    markUsed(msg);
}

void ZUIModelView::startDragValueAdjust(ZHashTable* msg)
{
    ZHashTable* edge = findMouseOverReaction();
    if (!edge) return;
    initDragValueZUI(1, edge->getI("reactionIndex", -1));
    ::zMsgQueue("type=Mox_ZuiControlPanelTop zui=modelEditContainerPanel");
    if (dragValueZUI->getI("disabled", 0)) return;
    // The editor sits at the press, so the press is at its own origin.
    const float px = msg->getF("localX", 0.f);
    const float py = msg->getF("localY", 0.f) - kDragEditorH / 2.f;
    dragValueZUI->putS("layoutManual_x", fmt::format("R{}", px).c_str());
    dragValueZUI->putS("layoutManual_y", fmt::format("R{}", py).c_str());
    dragValueZUI->putS("layoutManual_w", fmt::format("R{}", kDragEditorW).c_str());
    dragValueZUI->putS("layoutManual_h", fmt::format("R{}", kDragEditorH).c_str());
    dragValueZUI->x = dragValueZUI->goalX = px;
    dragValueZUI->y = dragValueZUI->goalY = py;
    dragValueZUI->resize(kDragEditorW, kDragEditorH, 0);
    ZHashTable press(64);
    press.copyFrom(*msg);
    press.putF("localX", msg->getF("localX", 0.f) - px);
    press.putF("localY", msg->getF("localY", 0.f) - py);
    dragValueZUI->handleMsg(&press);
    if (press.getD("__used__", 0.0) != 0.0) markUsed(msg);
}

void ZUIModelView::initDragValueZUI(int mode, int reaction)
{
    if (!dragValueZUI) {
        dragValueZUI = ZUI::factory(nullptr, "ZUIVar");
        dragValueZUI->putS("type", "double");
        dragValueZUI->putI("stdNotationPowLimit", 3);
        dragValueZUI->putI("significantDigits", 4);
        dragValueZUI->putI("formatShortest", 1);
        dragValueZUI->putD("rangeLow", 0.0);
        dragValueZUI->putD("rangeHigh", 1e15);
        dragValueZUI->putI("layoutManual", 1);
    }
    if (mode == 1) {
        const kinetics::ParameterInfo* rate = mox::getRateParameter(theDocument().model, reaction);
        dragValueZUI->putD("val", rate ? rate->value : 0.0);
        const std::string editor = dragValueZUI->name ? dragValueZUI->name : "";
        const std::string self = name ? name : "";
        dragValueZUI->putS(
            "sendMsgOnEditComplete",
            fmt::format("type=Mox_RateValueEdit which={} twiddleComplete=1 fromGraph=1 dragZUI={}; "
                        "type=ZUIModelView_StopDragValueAdjust toZUI={}",
                        reaction, editor, self)
                .c_str());
        dragValueZUI->putS(
            "sendMsgOnVarChanging",
            fmt::format("type=Mox_RateValueEdit which={} twiddle=1 fromGraph=1 dragZUI={}", reaction, editor).c_str());
    }
    dragValueZUI->putI("disabled", 0);
    dragValueZUI->attachTo(this);
}

void ZUIModelView::stopDragValueAdjust()
{
    if (!dragValueZUI) return;
    dragValueZUI->putI("disabled", 1);
    if (dragValueZUI->parent) dragValueZUI->detachFrom();
}

ZUIModelView* findModelView() { return dynamic_cast<ZUIModelView*>(ZUI::zuiFindByName(kViewName)); }

void viewModelFSCreate()
{
    viewModelRemove();
    ZUI* view = ZUI::factory(kViewName, "ZUIModelView");
    if (moxUi().pluginPanel) view->attachTo(moxUi().pluginPanel);
    // The plot grid shows it when the user asks for it.
    view->putI("hidden", 1);
    view->putI("layoutManual", 1);
    // The whole area until the plot grid gives it its cell.
    view->putS("layoutManual_x", "0");
    view->putS("layoutManual_y", "0");
    view->putS("layoutManual_w", "W");
    view->putS("layoutManual_h", "H");
}

void viewModelRemove()
{
    if (ZUI* view = ZUI::zuiFindByName(kViewName)) {
        view->die();
        ZUI::zuiGarbageCollect();
    }
}

namespace {

void handleModelViewMessage(ZHashTable* msg)
{
    if (ZUIModelView* view = findModelView()) view->handleMsg(msg);
}

}  // namespace

void handleMox_ModelLayoutDefault(ZHashTable* msg) { handleModelViewMessage(msg); }
void handleMox_ModelLayoutLinear(ZHashTable* msg) { handleModelViewMessage(msg); }
void handleMox_ModelLayoutCircular(ZHashTable* msg) { handleModelViewMessage(msg); }
void handleMox_ModelLayoutRecenter(ZHashTable* msg) { handleModelViewMessage(msg); }
void handleMox_ModelSavePos(ZHashTable* msg) { handleModelViewMessage(msg); }
void handleZUIModelView_NudgeOnscreen(ZHashTable* msg) { handleModelViewMessage(msg); }

const ZMsgRegister registerZuiModelview{
    {"Mox_ModelLayoutDefault", handleMox_ModelLayoutDefault},
    {"Mox_ModelLayoutLinear", handleMox_ModelLayoutLinear},
    {"Mox_ModelLayoutCircular", handleMox_ModelLayoutCircular},
    {"Mox_ModelLayoutRecenter", handleMox_ModelLayoutRecenter},
    {"Mox_ModelSavePos", handleMox_ModelSavePos},
    {"ZUIModelView_NudgeOnscreen", handleZUIModelView_NudgeOnscreen},
};
