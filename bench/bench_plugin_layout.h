#pragma once
// The plug-in's widgets without a window, for benchmarks of its panels: a
// private HOME so the frame's option files stay out of the user's, a model
// to show, and the shell's and the plug-in's layout scripts executed from
// the source tree.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "oxulib/table/zhashtable.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"

#include "bench_models.h"

namespace benchlayout {

// A fresh folder under TMPDIR, made HOME and the working folder; empty when
// it cannot be entered.
inline std::filesystem::path enterPrivateHome(const std::string& prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    setenv("HOME", folder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    if (::chdir(folder.c_str()) != 0) return {};
    return folder;
}

// The mechanism of `text` with one experiment of one mixing step observing
// `observable`, its parameters built as the program builds them.
inline void buildOneExperimentModel(kinetics::System& model, const std::string& text, const char* observable,
                                    double duration)
{
    benchmodels::buildExperimentsModel(model, text, observable, duration, 1);
}

// Runs main.zui and _mox.zui with fonts left unloaded; whether the widget
// named `probe` exists afterwards.
inline bool loadPluginLayout(const char* source, const char* probe)
{
    zuiWidgetsRegister();
    ZUI_SCALING = 1.f;
    zuiHooks = ZUIHooks{};
    zuiHooks.fontLoad = [](const char*, const char*, float, int, int) {};
    ZHashTable shellVars(8);
    shellVars.putS("core", (std::string(source) + "/src/oxulib/zui").c_str());
    ZUI::zuiExecuteFile((std::string(source) + "/src/tovracore/data/main.zui").c_str(), &shellVars);
    ZHashTable pluginVars(8);
    pluginVars.putS("plugin", (std::string(source) + "/src/plug_pellan/_mox/ui/data/").c_str());
    pluginVars.putS("version", "bench");
    ZUI::zuiExecuteFile((std::string(source) + "/src/plug_pellan/_mox/ui/data/_mox.zui").c_str(), &pluginVars);
    return ZUI::zuiFindByName(probe) != nullptr;
}

}  // namespace benchlayout
