#include "plug_pellan/_mox/ui/frame/document_editors.h"

#include "oxulib/messages/zmsg.h"
#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

bool valueOnlyLookedAt(ZHashTable* msg)
{
    return msg->has("changed") && msg->getI("changed", 1) == 0 && msg->getI("fromEscape", 0) == 0 &&
           msg->getI("twiddle", 0) == 0 && !msg->has("twiddleComplete");
}

bool inPlaceEditRefused(ZHashTable* msg, double& value, const mox::session::Command& edit)
{
    if (!theSession().refusedWhileJobRuns(edit)) return false;
    // Only a value the editor wrote goes back: a message that wrote nothing
    // leaves the value as it is.
    if (msg->has("oldval") && msg->has("val") && value == msg->getD("val", 0.0)) value = msg->getD("oldval", value);
    if (msg->has("key")) zMsgQueue("type=ZUIDirty toZUI=%s", zMsgQuoteValue(msg->getS("key", "")).c_str());
    return true;
}

void releaseDocumentEditors()
{
    // Opened again by the user on the new project's parameters.
    panelHooks().closeVaridomeRangesDialog();
    panelHooks().clearMinimalUITables();
}

void rebindDocumentEditors()
{
    panelHooks().rebuildRateTablesOnMovedParameters();
    panelHooks().rebuildMinimalUITables();
}
