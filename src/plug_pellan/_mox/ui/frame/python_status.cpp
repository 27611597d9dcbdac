#include "plug_pellan/_mox/ui/frame/python_status.h"

#include <string>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/ui/frame/python_messages.h"

void colourPythonStatusButton()
{
    ZUI* button = ZUI::zuiFindByName("pythonStatusButton");
    if (!button) return;
    const char* colour = "buttonRed";
    const char* pressed = "buttonRedPressed";
    switch (pythonDependencyState()) {
        case PythonState::Ready:
            colour = "buttonGreen";
            pressed = "buttonGreenPressed";
            break;
        case PythonState::Checking:
            colour = "buttonYellow";
            pressed = "buttonYellowPressed";
            break;
        case PythonState::Unavailable:
            break;
    }
    button->putS("buttonColor", colour);
    button->putS("buttonPressedColor", pressed);
    button->dirty();
}

namespace {

void handlePython_UpdateStatusButton(ZHashTable*) { colourPythonStatusButton(); }
ZMsgRegister registerPython_UpdateStatusButton("Python_UpdateStatusButton", handlePython_UpdateStatusButton);

void handleMox_ShowPythonStatus(ZHashTable*)
{
    mox::pythonEnsureAvailable();
    const std::string text = pythonGetStatusText();
    if (pythonDependencyState() == PythonState::Unavailable)
        zuiMessageBox("Python Status", text.c_str(), 1, "type=Mox_OpenPythonDownloadPage", nullptr, "Download",
                      "Close");
    else
        zuiMessageBox("Python Status", text.c_str());
}
ZMsgRegister registerMox_ShowPythonStatus("Mox_ShowPythonStatus", handleMox_ShowPythonStatus);

}  // namespace
