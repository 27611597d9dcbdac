#include "plug_pellan/_mox/ui/frame/plugin_entry.h"

#include <string>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/platform/zplatform.h"
#include "oxulib/platform/zplugin.h"
#include "oxulib/runtime/zrand.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"
#include "tovracore/logging/trace_log.h"
#include "tovracore/shell/folders.h"

namespace mox {

namespace {

constexpr double kIdleAfterSeconds = 3.0;
constexpr int kIdleSleepMilliseconds = 100;

// Width of the plug-in's panel column at the window's left, before scaling.
constexpr float kPanelColumnWidth = 440.f;

// The shell's face at the plug-in's sizes (points), for its texts and plots.
void loadFonts() {
    const std::string face = tovraCorePath("verdana.ttf");
    for (int points : {8, 10, 12, 14, 15, 60}) {
        const std::string name = "verdana" + std::to_string(points);
        zglFontLoad(name.c_str(), face.c_str(), static_cast<float>(points) * ZUI_SCALING * 0.9f, 0, 127);
    }
    zglFontLoad("verdana60r", face.c_str(), 60.f, 0, 127);
}

}  // namespace

void startup() {
    trace("_mox startup...\n");
    trace("%s\n", getVersionString().c_str());
    trace("num processors = %d\n", zplatformGetNumProcessors());

    loadUserProgramOptions();
    zrandSeedFromTime();
    loadFonts();

    const std::string layout = pluginPath("_mox.zui");
    trace("Loading main plugin at %s\n", layout.c_str());
    ZHashTable vars(8);
    vars.putS("plugin", pluginPath("").c_str());
    vars.putS("version", getVersionString().c_str());
    ZUI::zuiExecuteFile(layout.c_str(), &vars);

    // The plug-in view docks at the right of the panel column.
    const int column = static_cast<int>(ZUI_SCALING * kPanelColumnWidth);
    zMsgQueue("type=ZUISet key=layoutManual_x val='R%d' toZUI=pluginPanel", column);
    zMsgQueue("type=ZUISet key=layoutManual_w val='W R%d -' toZUI=pluginPanel", column);

    // Escape no longer quits while the plug-in runs.
    ZUI::zuiBindKey("escape", "type=Mox_Escape");
    // The plug-in's quit takes the shell's one way out, after the frame, never inside a dispatch.
    zMsgSetHandler("Mox_Shutdown", [](ZHashTable*) { zMsgQueue("type=QuitApp"); });
}

void shutdown() {
    trace("begin shutdown...\n");
    zMsgQueue("type=ZUIDie toZUI=moxZUI");
    zMsgQueue("type=ZUISet key=layoutManual_x val='0' toZUI=pluginPanel");
    zMsgQueue("type=ZUISet key=layoutManual_w val='W' toZUI=pluginPanel");
    saveUserProgramOptions();
    trace("completed plugin shutdown...\n");
}

bool isComputationActive(bool modelFitRunning, bool animating, bool simulationJob) {
    return modelFitRunning || animating || simulationJob;
}

bool busy() { return false; }

bool update() {
    useDirtyRects = AppConfig::instance().displayOptimize ? 1 : 0;
    const bool active = isComputationActive(false, false, false);
    if (!active && zTimeNow() - zglfwGetLastActivity() > kIdleAfterSeconds) zTimeSleepMils(kIdleSleepMilliseconds);
    return active;
}

void handleMsg(ZHashTable*) {}

}  // namespace mox

namespace {

// The registry calls exports through plain function pointers.
void updateExport() { mox::update(); }
int busyExport() { return mox::busy() ? 1 : 0; }

ZHashTable moxPluginTable(64);
ZPluginRegister moxPluginRegistration("mox", &moxPluginTable);
ZPluginExportRegister moxNameExport("name", "mox", &moxPluginTable);
ZPluginExportRegister moxStartupExport("startup", &mox::startup, &moxPluginTable);
ZPluginExportRegister moxShutdownExport("shutdown", &mox::shutdown, &moxPluginTable);
ZPluginExportRegister moxUpdateExport("update", &updateExport, &moxPluginTable);
ZPluginExportRegister moxHandleMsgExport("handleMsg", &mox::handleMsg, &moxPluginTable);
ZPluginExportRegister moxBusyExport("busy", &busyExport, &moxPluginTable);

}  // namespace
