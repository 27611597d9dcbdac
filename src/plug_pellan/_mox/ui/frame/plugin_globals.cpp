/*
 * The flags live in the context moxUi() returns; without a main panel the suffix is 0.
 */
#include "plug_pellan/_mox/ui/frame/plugin_globals.h"

#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"

int rateTableSuffix()
{
    const ZUI* panel = moxUi().uiPanel;
    return panel && panel->hidden ? 1 : 0;
}

bool isTwiddling() { return moxUi().twiddling; }
void setTwiddling(bool value) { moxUi().twiddling = value; }
