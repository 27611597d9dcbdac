/*
 * Connects message names and keys to the shell's actions. registerShellMessages ties each name to
 * a handler, bindShellKeys makes keys send such messages, and defaultDispatch passes a message on
 * to the test script, the sockets and the widget tree. Some handlers just forward to other parts
 * of the shell or raise a flag, while SetVar and QuitApp hold logic of their own.
 */
#include "tovracore/shell/shell_messages.h"

#include "oxulib/files/user_folder.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/messages/zocket.h"
#include "oxulib/platform/zconsole.h"
#include "oxulib/runtime/zvars.h"
#include "oxulib/zui/zui.h"
#include "tovracore/shell/plugin_switch.h"
#include "tovracore/shell/shell_state.h"
#include "tovracore/shell/test_script.h"
#include "tovracore/shell/window_position.h"

namespace {

bool consoleCreated = false;

void handlePluginChange(ZHashTable* msg) { requestPluginChange(msg->getS("which", "")); }

void handleWindowPosLoad(ZHashTable*) {
    if (!bFullScreen) readWindowPos();
}

void handleResetWindow(ZHashTable*) {
    if (bFullScreen) return;
    zglfwSetWindowSize(1024, 700);
    zglfwSetWindowPos(100, 100);
}

void handleBuildPluginChoiceButton(ZHashTable*) { buildPluginChoiceButtons(); }

void handleToggleConsole(ZHashTable*) {
    if (!consoleCreated) {
        zconsoleCreate();
        consoleCreated = true;
    } else if (zconsoleIsVisible()) {
        zconsoleHide();
        // Hiding skips the positioning below, which applies only to a console just created or
        // shown.
        return;
    } else {
        zconsoleShow(1);
    }
    zconsolePositionAt(0, 0, 800, 1000);
}

void handleZProfToggle(ZHashTable*) { zprofToggleFlag = 1; }
void handleZProfDump(ZHashTable*) { zprofDumpFlag = 1; }
void handleZProfResetAvg(ZHashTable*) {}

}  // namespace

void handleSetVar(ZHashTable* msg) {
    ZVarPtr* var = zVarsLookup(msg->getS("key", ""));
    if (!var) return;
    double value = var->getDouble();
    // The first key present wins, in this order: a message with delta=2 and scale=3 turns 4 into 6
    // and ignores the scale. With none of them the current value is written back.
    if (msg->has("val")) value = msg->getD("val");
    else if (msg->has("toggle")) value = value == 0.0 ? 1.0 : 0.0;
    else if (msg->has("delta")) value += msg->getD("delta");
    else if (msg->has("scale")) value *= msg->getD("scale");
    var->setFromDouble(value);
    if (msg->getI("reset", 0)) var->resetDefault();
}

void handleQuitApp(ZHashTable* msg) {
    // A null message counts as unconfirmed. The plug-in can stop an unconfirmed quit by returning
    // nonzero from askBeforeQuit; without that export the fallback 0 lets the quit go ahead.
    const bool confirmed = msg && msg->getI("confirmed", 0) != 0;
    if (!confirmed && callPluginIntExport(curPlugin, "askBeforeQuit", 0) != 0) return;
    shellRequestQuit(0);
}

void defaultDispatch(ZHashTable* msg) {
    // The script sees the message first, even one that goes no further than the sockets.
    scriptObserveMessage(msg);
    ZMsgZocket::dispatch(msg);
    // A message marked as used by this point stops here and does not reach the widgets.
    if (msg->getI("__used__", 0)) return;
    ZUI::zuiDispatchTree(msg);
}

void registerShellMessages() {
    zMsgSetHandler("SetVar", handleSetVar);
    zMsgSetHandler("PluginChange", handlePluginChange);
    zMsgSetHandler("WindowPos_Load", handleWindowPosLoad);
    zMsgSetHandler("ResetWindow", handleResetWindow);
    zMsgSetHandler("QuitApp", handleQuitApp);
    zMsgSetHandler("BuildPluginChoiceButton", handleBuildPluginChoiceButton);
    zMsgSetHandler("ToggleConsole", handleToggleConsole);
    zMsgSetHandler("ZProfDump", handleZProfDump);
    zMsgSetHandler("ZProfToggle", handleZProfToggle);
    zMsgSetHandler("ZProfResetAvg", handleZProfResetAvg);
}

void bindShellKeys() {
    static const char* const bindings[][2] = {
        {"escape", "type=QuitApp"},
        {"alt_x", "type=QuitApp"},
        {"alt_z", "type=ZUISet key=hidden toggle=1 toZUI=fpsGraph"},
        {"alt_w", "type=ResetWindow"},
        {"f11", "type=ResetWindow"},
        {"f1", "type=ToggleConsole"},
        {"f2", "type=ZProfToggle"},
        {"f3", "type=ZProfResetAvg"},
        {"f4", "type=ZProfDump"},
    };
    for (const auto& b : bindings) ZUI::zuiBindKey(b[0], b[1]);
}
