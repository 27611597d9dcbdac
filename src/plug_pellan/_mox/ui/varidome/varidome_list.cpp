/*
 * Shows the document's scatter plots twice, as rows of the list widget and as panels of the plot
 * grid, and handles the messages that add, select, hide and delete them. The plot id ties
 * everything together: it is stored in the row, built into the widget names, and sent back in the
 * click messages. Adding or deleting a plot changes the document through the session and rebuilds
 * rows and panels from it. The teardown finds the panels through the rows, so it has to run while
 * the rows still exist. Buttons around the list follow later through the queued
 * varidomeListUIUpdate message.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_list.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "fitting/varidome/scatter_plots.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "plug_pellan/_mox/ui/varidome/scatter_plot_rules.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;

// More rows than this and the list scrolls inside a fixed height.
constexpr int kMaxUnscrolledRows = 10;
// Forced from the 11th row on; with 10 rows or fewer the list keeps its natural height.
constexpr int kScrollingListHeight = 400;

// Null when the widget is missing and also when it is not a ZUIList, so callers test the result.
// It is looked up at each use, and no pointer is kept across layouts.
ZUIList* varidomeList() { return dynamic_cast<ZUIList*>(findWidget("varidomeList")); }

const fitting::ScatterPlotContainer& scatterPlots() { return theDocument().scatterPlots; }

// These names are the only link from a plot to its widgets: creation, recolouring and teardown all
// format them again from the id, as in "Mox_VaridomePlotPanel_3".
std::string panelName(int id) { return fmt::format("Mox_VaridomePlotPanel_{}", id); }
std::string labelName(int id) { return fmt::format("Mox_VaridomePlotLabel_{}", id); }
std::string plotWidgetName(int id) { return fmt::format("Mox_VaridomePlot_{}", id); }

// The row's user pointer holds the id itself, not an address: id 3 is stored as the pointer value
// 3 and must never be dereferenced. Going through intptr_t widens the int, so itemPlotId gets the
// same number back, negative ones included.
void* idPointer(int id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }
int itemPlotId(const ListItem* item) { return static_cast<int>(reinterpret_cast<std::intptr_t>(item->userPtr)); }

// The qualified call reaches ZHashTable's own bputB, whatever ZUI declares under that name.
void removeKey(ZUI* w, const char* key) { w->ZHashTable::bputB(key, -1, nullptr, 0); }

// The parameter type fixes the signature, since the stored void pointer no longer shows it:
// whoever reads it back must cast it to a function taking an int and returning nothing.
void putCallback(ZUI* w, const char* key, void (*callback)(int))
{
    w->putP(key, reinterpret_cast<void*>(callback));
}

// Cuts blanks and line ends from both ends: for "  k1 \n" the first kept position is 2 and the
// last 3, so 3 + 1 - 2 = 2 characters remain, "k1".
std::string trimmed(const std::string& text)
{
    constexpr const char* kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    // Text of blanks only has to leave here, because substr throws when it starts at npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

// Reads the fields scatterParam1 to scatterParam3. A missing field and a blank one both leave an
// empty name in that position.
std::array<std::string, 3> typedParameterNames()
{
    std::array<std::string, 3> names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (ZUI* field = findWidget(fmt::format("scatterParam{}", i + 1))) names[i] = trimmed(field->getS("text", ""));
    }
    return names;
}

// The colour belongs to the frame, the first child of the panel. A plot without a panel is passed
// over, so callers can hand in a failed lookup.
void frameColor(ZUI* panel, bool highlighted)
{
    if (!panel || !panel->headChild) return;
    panel->headChild->putS("panelColor", highlighted ? "dataFrameSelected" : "dataFrameNormal");
    panel->headChild->dirty();
}

void fitListHeight(ZUIList* list)
{
    if (static_cast<int>(list->items.size()) <= kMaxUnscrolledRows) {
        // A height forced while the list was longer would otherwise stay and keep a short list at
        // 400.
        if (list->has("layout_forceH")) removeKey(list, "layout_forceH");
    } else {
        list->putI("layout_forceH", kScrollingListHeight);
    }
    ZUI::layoutRequest();
}

void addCheckBox(ZUIList* list, ListItem* item, const fitting::ScatterPlot& plot)
{
    ZUI* box = getCheckBox(list, item);
    if (!box) return;
    // Set on the box itself: the list's own setter would append the entry's address.
    list->setCheckboxState(item, plot.visible != 0 ? 1 : 0, nullptr, 1);
    // Each state sends its own explicit value instead of a toggle, so box and plot cannot drift
    // apart when a message is repeated.
    box->putS("sendMsgOnSelect", fmt::format("type=Mox_VaridomePlotVisible id={} show=1", plot.id).c_str());
    box->putS("sendMsgOnUnselect", fmt::format("type=Mox_VaridomePlotVisible id={} show=0", plot.id).c_str());
}

void addIcon(ZUI* content, const fitting::ScatterPlot& plot)
{
    ZUI* holder = addChild(content, "ZUIPanel");
    holder->putS("layout_cellFill", "wh");
    holder->putS("panelColor", "moxPanelGreyMedium");
    // Left without a name, because the full-size plot of the same id is found by its name.
    ZUI* icon = createZUIPlotForVaridome(plot, {}, false);
    icon->putI("layout_forceH", 30);
    icon->putI("layout_forceW", 30);
    icon->putI("isIconic", 1);
    icon->putS("layout_cellAlign", "e");
    // The id by which the drawing callback finds its plot.
    icon->putI("userid", plot.id);
    putCallback(icon, "unrangedCallback", varidomePlotTinyCallback);
    icon->putI("skipGrid", 1);
    icon->attachTo(holder);
}

void addTexts(ZUI* content, const fitting::ScatterPlot& plot)
{
    ZUI* column = addChild(content, "ZUIPanel");
    column->putS("pack_side", "t");
    column->putS("panelColor", "0");
    column->putI("layout_forceW", 250);
    ZUI* name = addText(column, plot.name);
    name->putS("font", "verdana8");
    // The stored time ends in a line end, which a one-line text would draw as a glyph.
    const std::string stamp = trimmed(plot.createdAt);
    const std::string created = stamp.empty() ? "Unknown Creation Time" : stamp;
    ZUI* time = addText(column, "Created: " + created);
    time->putS("font", "verdana8");
    time->putS("layout_cellFill", "wh");
}

// Empties the list and sets how its rows look and are built. It runs before the rows are added, so
// they are made under these settings.
void setUpList(ZUIList* list, int scrollY)
{
    list->reset();
    list->putS("panelColor", "moxPanelGreyMedium");
    list->putS("itemPanelColor", "moxPanelGreyMedium");
    list->putS("itemPanelSelectedColor", "dataFrameSelected");
    list->putI("itemPanelColorChildren", 0);
    list->putI("scrollYStep", 40);
    list->itemZuiCreate = varidomeListZuiCreate;
    list->putS("clickMsg", "type=varidomeListItemClick");
    list->scrollY = static_cast<float>(scrollY);
    list->putI("itemPanelCheckbox", 1);
}

}  // namespace

// ---- Panels

void setPlotDimsFromData(ZUI* widget, const fitting::ScatterPlot& plot)
{
    // Scale 1 and shift 0 go with the new ranges: the widget starts by showing the full extents,
    // with no zoom or pan left from before.
    const ScatterPlotExtents e = scatterPlotExtents(plot);
    widget->putF("scaleX", 1.f);
    widget->putF("x0", e.x0);
    widget->putF("x1", e.x1);
    widget->putF("transX", 0.f);
    widget->putF("scaleY", 1.f);
    widget->putF("y0", e.y0);
    widget->putF("y1", e.y1);
    widget->putF("y_border", e.yBorder);
    widget->putF("transY", 0.f);
    removeKey(widget, "boxZoomCachedExtents");
    widget->putF("z0", e.z0);
    widget->putF("z1", e.z1);
}

ZUI* createZUIPlotForVaridome(const fitting::ScatterPlot& plot, const std::string& name, bool withButton)
{
    ZUI* widget = ZUI::factory(name.empty() ? nullptr : name.c_str(), "ZUIPlot3d");
    widget->putS("quadColor", "spectraBackColor");
    widget->putS("quadGridColor", "spectraGridColor");
    widget->putS("axesColor", "spectraAxesColor");
    widget->putU("panelColor", 0xa0a0a0ffu);
    widget->putS("layout_cellFill", "wh");
    widget->putI("gridLegendColor", 255);
    widget->putS("x-label", plot.params[0].c_str());
    widget->putS("y-label", plot.params[1].c_str());
    widget->putS("z-label", plot.params[2].c_str());
    // Scaling and shifting in x and y are switched off for these plots.
    for (const char* key : {"permitScaleX", "permitScaleY", "permitTransX", "permitTransY"}) widget->putI(key, 0);
    if (withButton) {
        const xcore::ViewOptions& view = theViewOptions();
        // The type is compared as well as the id, since a plot of another type may have the same
        // id.
        const bool maximised = view.maximizePlotType == kPlotVaridome && view.maximizePlotId == plot.id;
        widget->container = 1;
        ZUI* button = addPlotButton(widget, maximised ? "<" : ">");
        // One click sends two messages, to maximise the plot and then to select it. The first
        // carries the button's name, so the button must exist before the text is built.
        button->putS("sendMsg", fmt::format("type=Mox_MaximizePlot plotType=2 id={} buttonName={}; "
                                            "type=Mox_VaridomePlotClicked vdId={}",
                                            plot.id, button->name, plot.id)
                                    .c_str());
    }
    setPlotDimsFromData(widget, plot);
    return widget;
}

void updateVaridomeLegend(const fitting::ScatterPlot& plot)
{
    setWidgetText(labelName(plot.id).c_str(), plot.name);
}

ZUI* createVaridomePlotUI(const fitting::ScatterPlot& plot)
{
    const std::string name = panelName(plot.id);
    // The old panel goes first, as two widgets under one name would make every later lookup
    // ambiguous.
    if (ZUI* old = findWidget(name)) old->die();
    // The plot grid colours the frame, the outer panel's first child, on selection.
    const PlotPanelFrame panel = createPlotPanelFrame(name, plot.highlighted != 0);
    ZUI* outer = panel.outer;
    ZUI* frame = panel.frame;
    // The condition takes in both tests before the choice: a visible plot still gets hidden = 1
    // while displayVaridome is on.
    outer->putI("hidden", plot.visible == 0 || moxUi().displayVaridome ? 1 : 0);

    ZUI* title = addChild(frame, "ZUIPanel");
    title->putI("panelColor", 0);
    title->putS("layout", "pack");
    title->putS("pack_side", "t");
    title->putI("layout_indentT", 5);
    ZUI* label = addChild(title, "ZUIText", labelName(plot.id).c_str());
    label->putS("font", "subheader");
    label->putS("layout_cellAlign", "w");

    const std::string plotName = plotWidgetName(plot.id);
    if (ZUI* old = findWidget(plotName)) old->die();
    ZUI* widget = createZUIPlotForVaridome(plot, plotName, true);
    widget->attachTo(frame);
    widget->putS("group", "Mox_VaridomePlots");
    widget->putI("userid", plot.id);
    putCallback(widget, "unrangedCallback", varidomeScatterPlotCallback);
    // Left and right clicks differ only in a key that the handler below does not read, so either
    // one selects the plot.
    widget->putS("sendMsgOnLClick", fmt::format("type=Mox_VaridomePlotClicked left=1 vdId={}", plot.id).c_str());
    widget->putS("sendMsgOnRClick", fmt::format("type=Mox_VaridomePlotClicked right=1 vdId={}", plot.id).c_str());

    // The full-size network view stays above every plot panel.
    zMsgQueue("type=ZUIOrderAbove toMove=Mox_ModelViewFS reference=%s", name.c_str());
    // The label has no text until this call, which finds it by its name.
    updateVaridomeLegend(plot);
    return outer;
}

// ---- Selection

void setSelectedPlotData(int id, bool selectInList)
{
    if (!scatterPlots().byId(id)) return;
    theSession().apply(session::SetScatterPlotHighlighted{id});
    // Every frame is coloured again from the plots' flags after the session has set them, so the
    // frame highlighted before also returns to normal.
    for (const auto& plot : scatterPlots().plots) frameColor(findWidget(panelName(plot->id)), plot->highlighted != 0);
    ZUIList* list = varidomeList();
    if (!list) return;
    if (selectInList) {
        // Finds the row by its stored pointer value, so idPointer must give the same value here as
        // when the row was added.
        list->setSelectedUserItem(idPointer(id), 0);
        zMsgQueue("type=ZUIShow toZUI=delVaridomePlot");
    }
    list->dirty();
}

// On failure `item` is null and `id` keeps its old value. `id` may be null when the caller wants
// only the row.
bool getVaridomeListSelection(ListItem*& item, int* id)
{
    item = nullptr;
    ZUIList* list = varidomeList();
    ListItem* selected = list ? list->getSelectedListItem() : nullptr;
    if (!selected || selected->tag != 0) return false;
    item = selected;
    if (id) *id = itemPlotId(selected);
    return true;
}

// ---- The list

ZUI* varidomeListZuiCreate(ZUIList* list, ListItem* item, ZUI* content)
{
    // The list calls this for a row through itemZuiCreate. A row with another tag, or whose plot
    // is gone from the document, keeps an empty content panel.
    content->putS("pack_side", "t");
    content->putI("pack_fillOpposite", 1);
    const fitting::ScatterPlot* plot = item->tag == 0 ? scatterPlots().byId(itemPlotId(item)) : nullptr;
    if (!plot) return content;
    addCheckBox(list, item, *plot);
    addIcon(content, *plot);
    addTexts(content, *plot);
    return content;
}

int addVaridomeDataToList(ZUIList* list, bool selectHighlighted)
{
    int count = 0;
    for (const auto& plot : scatterPlots().plots) {
        ListItem* item = list->addItem(idPointer(plot->id), 0, -1);
        // Hidden as the plot's flag says, and also while the Varidome views are shown.
        ZUI* panel = createVaridomePlotUI(*plot);
        if (moxUi().pluginPanel) panel->attachTo(moxUi().pluginPanel);
        // Brings the selection back after a rebuild, since the highlight lives in the document and
        // not in the list.
        if (selectHighlighted && plot->highlighted != 0) list->setSelectedListItem(item, 0);
        ++count;
    }
    return count;
}

// Without the list widget neither rows nor panels are built. The height is fitted last because it
// depends on the number of rows.
void varidomeListCreate(int scrollY)
{
    if (ZUIList* list = varidomeList()) {
        setUpList(list, scrollY);
        addVaridomeDataToList(list, true);
        fitListHeight(list);
    }
    zMsgQueue("type=varidomeListUIUpdate");
}

void varidomeListRemove()
{
    if (ZUIList* list = varidomeList()) {
        // Panels are found through the ids in the rows, so the list is emptied only after this
        // loop.
        for (ListItem* item : list->items) {
            if (ZUI* panel = findWidget(panelName(itemPlotId(item)))) panel->die();
        }
        list->reset();
        list->dirty();
    }
    zMsgQueue("type=varidomeListUIUpdate");
}

// ---- Messages

void handleMox_GenParamScatterPlot(ZHashTable*)
{
    const std::array<std::string, 3> names = typedParameterNames();
    const session::Result outcome =
        theSession().apply(session::AddScatterPlot{names, zTimeGetLocalTimeString()});
    const auto* result = std::get_if<session::AddScatterPlotResult>(&outcome);
    if (!result) return;
    if (result->notReady) {
        zuiMessageBox("Scatter Plot", "You must complete at least 1D Varidome to generate parameter scatter plots.");
        return;
    }
    // Parameters count from 1, so a value of 2 reads names[1]. The range test keeps the index
    // inside the three names.
    if (result->missingParameter >= 1 && result->missingParameter <= 3) {
        const std::string text = fmt::format(
            "You specified '{}' for parameter {}, but that parameter is not included in the Varidome calculations.",
            names[static_cast<std::size_t>(result->missingParameter - 1)], result->missingParameter);
        zuiMessageBox("Scatter Plot", text.c_str());
        return;
    }
    if (!result->created) return;
    // Rows and panels are all built anew, and the list goes back to the top.
    varidomeListRemove();
    varidomeListCreate(0);
    // The new panel gets its place in the grid now, not at the next unrelated layout.
    plotsLayout();
}

void handleMox_DelVaridomePlot(ZHashTable*)
{
    ListItem* item = nullptr;
    int id = -1;
    if (!getVaridomeListSelection(item, &id)) return;
    // The id has been copied out by now: emptying the list ends the row, and `item` must not be
    // used after this. The rows go before the plot does, while they still lead to its panel.
    varidomeListRemove();
    theSession().apply(session::RemoveScatterPlot{id});
    varidomeListCreate(0);
    plotsLayout();
}

void handleMox_VaridomePlotClicked(ZHashTable* msg)
{
    if (!msg->has("vdId")) return;
    const int id = msg->getI("vdId", -1);
    if (scatterPlots().byId(id)) setSelectedPlotData(id, true);
}

void handleMox_VaridomePlotVisible(ZHashTable* msg)
{
    if (!msg->has("id") || !msg->has("show")) return;
    // Any non-zero `show` is stored as 1, so 5 becomes 1.
    theSession().apply(session::SetScatterPlotVisible{msg->getI("id", -1), msg->getI("show", 1) != 0 ? 1 : 0});
    zMsgQueue("type=Mox_PlotsLayout");
}

void handlevaridomeListItemClick(ZHashTable* msg)
{
    ZUIList* list = varidomeList();
    // Only an entry the list holds now counts; the text is looked up, never read as an address.
    ListItem* item = list ? list->liveItem(msg->getS("listItem", nullptr)) : nullptr;
    if (!item || item->tag != 0) return;
    const int id = itemPlotId(item);
    if (!scatterPlots().byId(id)) return;
    setSelectedPlotData(id, false);
    // Shown from here because setSelectedPlotData leaves the button alone when the list made the
    // selection itself.
    zMsgQueue("type=ZUIShow toZUI=delVaridomePlot");
}

void handlevaridomeListUIUpdate(ZHashTable*)
{
    const bool any = !scatterPlots().plots.empty();
    // Goes before the button's message, so if the button belongs to this group its own state is
    // applied last. With no plots the group message is enough.
    zMsgQueue("type=%s toZUIGroup=varidomePlotListUI", any ? "ZUIShow" : "ZUIHide");
    if (!any) return;
    if (ZUIList* list = varidomeList())
        zMsgQueue("type=%s toZUI=delVaridomePlot", list->getSelectedListItem() ? "ZUIShow" : "ZUIHide");
}

namespace {

// The names must match the texts sent by the rows, plots and buttons above.
const ZMsgRegister registerVaridomeList{
    {"Mox_GenParamScatterPlot", handleMox_GenParamScatterPlot},
    {"Mox_DelVaridomePlot", handleMox_DelVaridomePlot},
    {"Mox_VaridomePlotClicked", handleMox_VaridomePlotClicked},
    {"Mox_VaridomePlotVisible", handleMox_VaridomePlotVisible},
    {"varidomeListItemClick", handlevaridomeListItemClick},
    {"varidomeListUIUpdate", handlevaridomeListUIUpdate},
};

}  // namespace
