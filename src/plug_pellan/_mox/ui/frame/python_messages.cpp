#include "plug_pellan/_mox/ui/frame/python_messages.h"

#include <optional>
#include <string>

#include "oxulib/files/user_folder.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/python_bridge.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"

namespace {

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
    ZHashTable page(4);
    page.putS("page", "downloads");
    panelHooks().handleMox_VisitWebsite(&page);
}
ZMsgRegister registerMox_OpenPythonDownloadPage("Mox_OpenPythonDownloadPage", handleMox_OpenPythonDownloadPage);

}  // namespace

void installPythonBridge()
{
    mox::setPythonBridgeUi({
        [](const std::string& message) { zMsgQueue("%s", message.c_str()); },
        showPythonBox,
        [](const std::string& line) { traceNoFormat(line.c_str()); },
    });
    const std::optional<std::string> plugin = AppConfig::instance().getPluginPath("mox");
    mox::setPythonBridgeFolders(plugin ? *plugin : std::string(), getUserLocalAppFolder());
}

void startPythonPlotting()
{
    installPythonBridge();
    mox::pythonInitialize();
}

void stopPythonPlotting() { mox::pythonShutdown(); }

PythonState pythonDependencyState()
{
    if (mox::pythonDependencyCheckInProgress()) return PythonState::Checking;
    return mox::pythonDependenciesReady() ? PythonState::Ready : PythonState::Unavailable;
}

std::string pythonGetStatusText() { return mox::pythonGetStatusText(); }

std::string pythonVersions() { return mox::pythonVersions(); }
