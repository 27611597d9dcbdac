/*
 * Connects the Python bridge and the figure scripts to the program's message queue, message boxes
 * and trace. Outward, the installed lambdas turn a callback into a queued message, a box or a
 * trace line; inward, handlers registered by static ZMsgRegister objects pass message values on to
 * the bridge. startPythonPlotting() installs hooks and folders before it initializes the bridge,
 * and stopPythonPlotting() ends the figure scripts before it shuts the bridge down.
 */
#include "plug_pellan/_mox/ui/frame/python_messages.h"

#include <optional>
#include <string>

#include "oxulib/files/user_folder.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/figure_scripts.h"
#include "plug_pellan/_mox/io/python_bridge.h"
#include "plug_pellan/_mox/ui/frame/python_status.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"

namespace {

// The pointer leads into `text`, so it holds only while that string lives unchanged.
const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

void showPythonBox(const mox::PythonMessageBox& box)
{
    zuiMessageBox(box.title.c_str(), box.text.c_str(), box.highlight ? 1 : 0, orNull(box.okMessage), nullptr,
                  orNull(box.okText), orNull(box.cancelText));
}

void handlePython_CheckComplete(ZHashTable* msg) { mox::pythonCheckComplete(msg->getI("available", 0)); }
ZMsgRegister registerPython_CheckComplete("Python_CheckComplete", handlePython_CheckComplete);

void handleMox_OpenPythonDownloadPage(ZHashTable*)
{
    trace("Mox_OpenPythonDownloadPage invoked.\n");
    // The website handler is called directly rather than through the queue, so this table need
    // only live until the call returns.
    ZHashTable page(4);
    page.putS("page", "downloads");
    panelHooks().handleMox_VisitWebsite(&page);
}
ZMsgRegister registerMox_OpenPythonDownloadPage("Mox_OpenPythonDownloadPage", handleMox_OpenPythonDownloadPage);

void handleMox_FigureScriptFailed(ZHashTable* msg)
{
    // A message without a status counts as -1, so a missing value is not mistaken for 0.
    mox::pythonShowScriptFailure(msg->getS("name", ""), msg->getI("status", -1), msg->getS("log", ""));
}
ZMsgRegister registerMox_FigureScriptFailed("Mox_FigureScriptFailed", handleMox_FigureScriptFailed);

void handleMox_CancelFigures(ZHashTable*) { mox::cancelFigureScripts(); }
ZMsgRegister registerMox_CancelFigures("Mox_CancelFigures", handleMox_CancelFigures);

void handleMox_FigureScriptsChanged(ZHashTable*) { showFigureScriptsState(); }
ZMsgRegister registerMox_FigureScriptsChanged("Mox_FigureScriptsChanged", handleMox_FigureScriptsChanged);

}  // namespace

void installPythonBridge()
{
    mox::setPythonBridgeUi({
        [](const std::string& message) { zMsgQueue("%s", message.c_str()); },
        showPythonBox,
        [](const std::string& line) { traceNoFormat(line.c_str()); },
    });
    // Called from the figure-script thread: they only queue.
    mox::setFigureScriptsUi({
        [](const mox::FigureScript& script, int status) {
            // The message is one line of key=value pairs, so the free-text name and log path are
            // quoted to stay one value each.
            zMsgQueue("type=Mox_FigureScriptFailed name=%s status=%d log=%s", zMsgQuoteValue(script.name).c_str(),
                      status, zMsgQuoteValue(script.logPath).c_str());
        },
        [] { zMsgQueue("type=Mox_FigureScriptsChanged"); },
        [](const std::string& line) { traceNoFormat(line.c_str()); },
    });
    // Without a path for "mox" the bridge gets an empty plug-in folder.
    const std::optional<std::string> plugin = AppConfig::instance().getPluginPath("mox");
    mox::setPythonBridgeFolders(plugin ? *plugin : std::string(), getUserLocalAppFolder());
}

void startPythonPlotting()
{
    installPythonBridge();
    mox::pythonInitialize();
}

void stopPythonPlotting()
{
    // Quitting ends the figure scripts still drawing, their process groups included.
    mox::stopFigureScripts();
    mox::pythonShutdown();
}

PythonState pythonDependencyState()
{
    // A running check is asked about first: until it ends, "not ready" would otherwise show as
    // Unavailable.
    if (mox::pythonDependencyCheckInProgress()) return PythonState::Checking;
    return mox::pythonDependenciesReady() ? PythonState::Ready : PythonState::Unavailable;
}

std::string pythonGetStatusText() { return mox::pythonGetStatusText(); }

std::string pythonVersions() { return mox::pythonVersions(); }
