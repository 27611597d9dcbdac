/*
 * Moves the one dataList widget between a fixed and a floating panel by attaching it to the other
 * parent, without rebuilding its rows. The button's text is the record of where the list is, so
 * text and parent must change together.
 */
#include "plug_pellan/_mox/ui/repository/repo_panel_placement.h"

#include <string>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

namespace {

constexpr int kFloatingListHeight = 400;

// The list's forced height while docked (0: none), kept while it floats.
struct DockedListHeight {
    int height = 0;
};

int& savedListHeight() { return moxUi().state<DockedListHeight>().height; }

void setHidden(const char* name, int hidden)
{
    if (ZUI* w = findWidget(name)) w->putI("hidden", hidden);
}

}  // namespace

void handleMox_DetachRepo(ZHashTable*)
{
    ZUI* list = findWidget("dataList");
    ZUI* button = findWidget("detachRepo");
    if (!list || !button) {
        trace("Mox_DetachRepo: the layout lacks dataList or detachRepo\n");
        return;
    }
    // Text starting with ">" means the list is docked. Any other text, an empty one included, is
    // taken as floating and leads to docking.
    const bool detaching = std::string(button->getS("text", "")).rfind(">", 0) == 0;
    ZUI* target = findWidget(detaching ? "floatingDataRepoPanel" : "fixedDataRepoPanel");
    // Checked before the first change, so a layout without the panel leaves list and button as
    // they were.
    if (!target) {
        trace("Mox_DetachRepo: the layout lacks the %s panel\n", detaching ? "floating" : "fixed");
        return;
    }
    if (detaching) {
        button->putS("text", "<");
        setHidden("fixedDataRepoPanel", 1);
        savedListHeight() = list->getI("layout_forceH", 0);
        list->putI("layout_forceH", kFloatingListHeight);
    } else {
        setHidden("fixedDataRepoPanel", 0);
        button->putS("text", ">");
        // A saved 0 means there was no forced height, so it is not put back as a height of 0.
        if (savedListHeight() != 0)
            list->putI("layout_forceH", savedListHeight());
        else
            list->ZHashTable::bputB("layout_forceH", -1, nullptr, 0);
    }
    list->attachTo(target);
    setHidden("floatingDataRepoDlg", detaching ? 0 : 1);
    button->dirty();
    ZUI::layoutRequest();
}

ZMsgRegister registerMox_DetachRepo("Mox_DetachRepo", handleMox_DetachRepo);
