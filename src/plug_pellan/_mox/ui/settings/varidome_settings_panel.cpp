/*
 * Shows the session's Varidome settings through a mirrored copy and passes single edited fields
 * back. The editors change the copy first; the message then names the field whose value is to be
 * taken from it.
 */
#include "plug_pellan/_mox/ui/settings/varidome_settings_panel.h"

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/settings/settings_widgets.h"
#include "trace_log/trace_log.h"

namespace {

mox::panels::SettingsMirror<fitting::VaridomeSettings>& varidomePanel()
{
    return boundSettingsMirror<fitting::VaridomeSettings, &xcore::Settings::varidome,
                               mox::panels::varidomeWidgetBindings>();
}

}  // namespace

fitting::VaridomeSettings& varidomeSettingsCopy() { return varidomePanel().copy; }

void updateVaridomeSettingsUI()
{
    auto& panel = varidomePanel();
    // The copy is refreshed before the bindings are built from it, or widgets that take a plain
    // selection would show the old state.
    panel.copy = theSession().settings().varidome;
    applySettingsBindings(mox::panels::varidomeWidgetBindings(panel.copy));
}

void handleMox_VaridomeSettingsEdited(ZHashTable* msg)
{
    const char* field = msg->getS("field", "");
    mox::session::ProjectSession& session = theSession();
    // Taken before the edit, as the comparison at the end needs the earlier values.
    const xcore::Settings before = session.settings();
    if (!mox::panels::applyVaridomeFieldEdit(session, varidomePanel().copy, field))
        trace("Mox_VaridomeSettingsEdited: no field '%s'\n", field);
    session.markUnsavedIfSettingsChanged(before);
}

namespace {
ZMsgRegister registerMox_VaridomeSettingsEdited("Mox_VaridomeSettingsEdited", handleMox_VaridomeSettingsEdited);
}  // namespace
