#include "plug_pellan/_mox/ui/settings/varidome_settings_panel.h"

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/panels/settings/settings_mirror.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/settings/settings_widgets.h"
#include "tovracore/logging/trace_log.h"

namespace {

using VaridomeMirror = mox::panels::SettingsMirror<fitting::VaridomeSettings>;

void applyVaridomeWidgets(fitting::VaridomeSettings& copy)
{
    applySettingsBindings(mox::panels::varidomeWidgetBindings(copy));
}

VaridomeMirror& varidomeMirror()
{
    static VaridomeMirror mirror(&xcore::Settings::varidome, [] { applyVaridomeWidgets(varidomeMirror().copy); });
    return mirror;
}

VaridomeMirror& varidomePanel()
{
    VaridomeMirror& mirror = varidomeMirror();
    mirror.follow(theSession());
    return mirror;
}

}  // namespace

fitting::VaridomeSettings& varidomeSettingsCopy() { return varidomePanel().copy; }

void updateVaridomeSettingsUI()
{
    VaridomeMirror& panel = varidomePanel();
    panel.copy = theSession().settings.varidome;
    applyVaridomeWidgets(panel.copy);
}

void handleMox_VaridomeSettingsEdited(ZHashTable* msg)
{
    const char* field = msg->getS("field", "");
    mox::session::ProjectSession& session = theSession();
    const xcore::Settings before = session.settings;
    if (!mox::panels::applyVaridomeFieldEdit(session, varidomePanel().copy, field))
        trace("Mox_VaridomeSettingsEdited: no field '%s'\n", field);
    session.markUnsavedIfSettingsChanged(before);
}

namespace {
ZMsgRegister registerMox_VaridomeSettingsEdited("Mox_VaridomeSettingsEdited", handleMox_VaridomeSettingsEdited);
}  // namespace
