/*
 * Shows two separate states on the one widget "pythonStatusButton": its colours follow
 * pythonDependencyState(), while its text and the message it sends follow the number of figure
 * scripts pending. Neither function touches the other's properties, so a button that offers to
 * cancel keeps its colour. The status box is opened by the handler of Mox_ShowPythonStatus.
 */
#include "plug_pellan/_mox/ui/frame/python_status.h"

#include <string>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/io/figure_scripts.h"
#include "plug_pellan/_mox/ui/frame/python_messages.h"
#include "trace_log/trace_log.h"

void colourPythonStatusButton()
{
    ZUI* button = ZUI::zuiFindByName("pythonStatusButton");
    if (!button) return;
    // Red is the starting value, so Unavailable needs no assignment in the switch.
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

void showFigureScriptsState()
{
    const int pending = mox::figureScriptsPending();
    // Traced before the widget is looked up, so the count is logged even without a button.
    trace("Drawing figures: %d\n", pending);
    ZUI* button = ZUI::zuiFindByName("pythonStatusButton");
    if (!button) return;
    // While scripts draw, the button says so and cancels them.
    if (pending > 0) {
        button->putS("text", pending == 1 ? "Drawing figure... Cancel" : "Drawing figures... Cancel");
        button->putS("sendMsg", "type=Mox_CancelFigures");
    } else {
        button->putS("text", "Python");
        button->putS("sendMsg", "type=Mox_ShowPythonStatus");
    }
    button->dirty();
    // The texts differ in length, so a new layout is queued besides the redraw.
    zMsgQueue("type=ZUILayout");
}

namespace {

void handlePython_UpdateStatusButton(ZHashTable*) { colourPythonStatusButton(); }
ZMsgRegister registerPython_UpdateStatusButton("Python_UpdateStatusButton", handlePython_UpdateStatusButton);

void handleMox_ShowPythonStatus(ZHashTable*)
{
    // Runs before the text and state are read, so the box shows what holds after this call.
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
