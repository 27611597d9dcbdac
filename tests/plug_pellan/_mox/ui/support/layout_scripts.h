#pragma once
// The shell's and the plug-in's layout scripts executed from the source tree, so a test
// sees the widgets and styles the program would have.

#include <string>
#include <vector>

#include "oxulib/zui/zui.h"

namespace moxtest {

inline void executeLayoutScripts()
{
    const std::string source = PELLAN_SOURCE_DIR;
    ZHashTable shellVars(8);
    shellVars.putS("core", (source + "/src/oxulib/zui").c_str());
    ZUI::zuiExecuteFile((source + "/src/tovracore/data/main.zui").c_str(), &shellVars);
    ZHashTable pluginVars(8);
    pluginVars.putS("plugin", (source + "/src/plug_pellan/_mox/ui/data/").c_str());
    pluginVars.putS("version", "test");
    ZUI::zuiExecuteFile((source + "/src/plug_pellan/_mox/ui/data/_mox.zui").c_str(), &pluginVars);
}

// Kills every top-level widget the scripts made, so the next test starts without them.
inline void removeLayoutScriptWidgets()
{
    std::vector<ZUI*> roots;
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i));
        if (w && !w->parent) roots.push_back(w);
    }
    for (ZUI* w : roots) w->die();
    ZUI::zuiGarbageCollect();
}

}  // namespace moxtest
