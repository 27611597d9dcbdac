/*
 * Replaces the running plug-in in two steps: requestPluginChange only notes a name in newPlugin,
 * and pluginMaintain later carries out the switch. Plug-ins are reached through the zPlugins
 * table, where a name leads to a table of exported function pointers, so a missing plug-in or
 * export comes back as null and is not called. The button code turns the same table into a sorted
 * panel whose buttons send PluginChange messages.
 */
#include "tovracore/shell/plugin_switch.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "oxulib/files/user_folder.h"
#include "oxulib/gfx/zviewpoint.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/platform/zplugin.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/zui/zui.h"
#include "trace_log/trace_log.h"

std::string newPlugin;

namespace {

void* exportOf(const char* plugin, const char* exportName) {
    if (!plugin || !*plugin || !zPlugins) return nullptr;
    auto* table = static_cast<ZHashTable*>(zPlugins->getp(plugin));
    return table ? table->getp(exportName) : nullptr;
}

bool isRegistered(const std::string& name) { return zPlugins && zPlugins->getp(name.c_str()) != nullptr; }

}  // namespace

void requestPluginChange(const char* name) {
    if (!name || !*name || std::strcmp(name, curPlugin) == 0) return;
    const std::size_t length = std::strlen(name);
    if (length >= sizeof curPlugin) {
        trace("PluginChange: a plug-in name of %zu characters is longer than %zu; request refused\n", length,
              sizeof curPlugin - 1);
        return;
    }
    newPlugin = name;
}

bool callPluginExport(const char* plugin, const char* exportName) {
    // The table holds untyped pointers, so nothing checks the signature: the export must really
    // take no arguments.
    auto fn = reinterpret_cast<void (*)()>(exportOf(plugin, exportName));
    if (!fn) return false;
    fn();
    return true;
}

int callPluginIntExport(const char* plugin, const char* exportName, int fallback) {
    auto fn = reinterpret_cast<int (*)()>(exportOf(plugin, exportName));
    return fn ? fn() : fallback;
}

bool pluginMaintain() {
    if (newPlugin.empty() || !isRegistered(newPlugin)) return false;
    const std::string name = newPlugin;

    // Dispatched at once, so the message is handled before the old plug-in shuts down; the
    // messages queued further down wait for a later dispatch.
    zMsgQueue("type=ZUIVarEdit_Clear toZUI=pluginVars");
    zMsgDispatch(zTimeNow());

    callPluginExport(curPlugin, "shutdown");
    ZUI::zuiGarbageCollect();
    if (ZUI* extra = ZUI::zuiFindByName("pluginExtraZUI")) extra->killChildren();

    zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup=pluginChoiceButtons");
    // The variable editor lists the plug-in's variables: "<Name>_...".
    std::string prefix = name;
    // For "mox" the pattern becomes "^Mox_.*". The first character exists, since an empty name was
    // turned away on entry.
    prefix[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(prefix[0])));
    const std::string regexp = "^" + prefix + "_.*";
    zMsgQueue("type=ZUIVarEdit_Add toZUI=pluginVars regexp=%s", zMsgQuoteValue(regexp).c_str());
    zMsgQueue("type=ZUIVarEdit_Sort which=order toZUI=pluginVars");
    zMsgQueue("type=PluginChanged");
    zMsgQueue("type=PluginLoadZUI");

    if (ZUI* view = ZUI::zuiFindByName("pluginPanel")) view->putS("plugin", name.c_str());
    // The extra byte is the terminating zero. The copy fits because requestPluginChange refuses
    // longer names; code that sets newPlugin itself must keep to that limit.
    std::memcpy(curPlugin, name.c_str(), name.size() + 1);
    // Cleared before startup runs, so a switch requested from within startup stays pending for the
    // next call.
    newPlugin.clear();
    zviewpointReset();

    callPluginExport(curPlugin, "startup");
    return true;
}

std::vector<std::string> registeredPluginNames() {
    std::vector<std::string> names;
    int index = -1;
    ZHashTable* properties = nullptr;
    while (zPluginEnum(index, properties)) {
        if (const char* key = zPlugins->getKey(index)) names.emplace_back(key);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string pluginChoiceKeyBinding(int index) {
    // Index 0 gives 5 + 1 / 10 = 5 and 1 % 10 = 1, so "5.1"; index 9 gives 5 + 10 / 10 = 6 and 0,
    // so "6.0".
    const int major = 5 + (index + 1) / 10;
    const int minor = (index + 1) % 10;
    return std::to_string(major) + "." + std::to_string(minor);
}

int pluginChoiceColumns(int pluginCount) { return pluginCount > 20 ? 3 : 2; }

void buildPluginChoiceButtons() {
    ZUI* panel = ZUI::zuiFindByName("pluginButtonPanel");
    if (!panel) return;
    const std::vector<std::string> names = registeredPluginNames();
    panel->putI("table_cols", pluginChoiceColumns(static_cast<int>(names.size())));
    int index = 0;
    for (const std::string& name : names) {
        // Skipped without advancing the index, so the key bindings run on without a gap.
        if (name == "null") continue;
        ZUI* button = ZUI::factory(nullptr, "ZUIButton");
        button->putS("text", name.c_str());
        button->putS("keyBinding", pluginChoiceKeyBinding(index).c_str());
        button->putS("group", "pluginChoiceButtons");
        button->putKeyStr("sendMsg", "type=PluginChange which=%s", name.c_str());
        button->attachTo(panel);
        ++index;
    }
}
