// Dialogs cloned from the layout's templates, message boxes and predefined
// dialogs, opened and closed through messages so that a request made while
// handling a message takes effect in a later dispatch step.

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/zstr.h"
#include "oxulib/widgets/zui_widgets.h"
#include "trace_log/trace_log.h"

int dialogsOpen = 0;

namespace {

std::string path(const std::string& first, const char* local) { return first + "/" + local; }

// Queues message text with a key added to its last message. Split and read
// by zStrHashSplit's rule, not the queue's, so escaped quotes never end a
// value early.
void queueWithKey(const std::string& text, const char* key, const std::string& value) {
    const std::vector<std::string> parts = zMsgSplit(text, ZMsgEscape::BeforeAQuote);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto* msg = new ZHashTable(16);
        zStrHashSplit(parts[i].c_str(), msg);
        if (i + 1 == parts.size()) msg->putS(key, value.c_str());
        zMsgQueue(msg);
    }
}

}  // namespace

namespace {

// The open request travels as a table, so titles, texts and parameters of any
// content arrive unchanged.
ZHashTable* dialogOpenRequest(const char* dialogName, const char* interiorName, const char* title, int modal,
                              const char* okMsg, const char* cancelMsg, const char* dlgParams,
                              const char* controlParams, const char* initMsg, const char* okText,
                              const char* cancelText, int clonedInterior) {
    auto* msg = new ZHashTable(32);
    msg->putS("type", "zuiDialogOpen");
    if (dialogName && *dialogName) msg->putS("name", dialogName);
    msg->putS("dlgControlsName", interiorName ? interiorName : "");
    msg->putS("title", title ? title : "");
    if (modal) msg->putI("modal", 1);
    if (okMsg && *okMsg) msg->putS("okMsg", okMsg);
    if (cancelMsg) msg->putS("cancelMsg", cancelMsg);
    if (dlgParams) msg->putS("dlgParams", dlgParams);
    if (controlParams) msg->putS("controlParams", controlParams);
    if (initMsg) msg->putS("initMsg", initMsg);
    if (!okText) msg->putS("dlgOKText", "OK");
    else if (*okText) msg->putS("dlgOKText", okText);
    if (!cancelText) msg->putS("dlgCancelText", "Cancel");
    else if (*cancelText) msg->putS("dlgCancelText", cancelText);
    msg->putI("clonedInterior", clonedInterior ? 1 : 0);
    return msg;
}

// Whether the text's lines, as the small box wraps them (about 60 characters a
// line), stay within its eight visible lines: a list of files is short in
// characters but long in lines.
bool fitsSmallBox(const std::string& text) {
    constexpr std::size_t kLineChars = 60;
    constexpr std::size_t kLines = 8;
    std::size_t lines = 0;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find('\n', begin);
        const std::size_t length = (end == std::string::npos ? text.size() : end) - begin;
        lines += length == 0 ? 1 : (length + kLineChars - 1) / kLineChars;
        if (lines > kLines) return false;
        if (end == std::string::npos) return true;
        begin = end + 1;
    }
}

ZHashTable* messageBoxRequest(const char* title, const char* text, int highlight, const char* okMsg,
                              const char* cancelMsg, const char* okText, const char* cancelText,
                              const char* dialogName) {
    const char* dlgParams = highlight ? "panelColor=zuiMessageDlgHilight" : "panelColor=zuiMessageDlgDefault";
    const char* controlParams = highlight ? "panelColor=zuiMessagePanelHilight" : "panelColor=zuiMessagePanelDefault";
    const std::string body = text ? text : "";
    const char* interior = body.size() > 512 || body.find("Big Dialog") != std::string::npos || !fitsSmallBox(body)
                               ? "messageBoxTextDialogBig"
                               : "messageBoxText";
    // Any length, any characters: the text is escaped, never used as a format.
    std::string init = std::string("type=zuiMsgBoxInit zuiTextName='") + interior + "' text='";
    // The reader unescapes quotes only, so backslashes stay as they are.
    init += escapeQuotes(body.c_str(), 0);
    init += "'";
    return dialogOpenRequest(dialogName, interior, title, 1, okMsg, cancelMsg, dlgParams, controlParams, init.c_str(),
                             okText, cancelText, 1);
}

}  // namespace

void zuiNamedDialog(const char* dialogName, const char* interiorName, const char* title, int modal, const char* okMsg,
                    const char* cancelMsg, const char* dlgParams, const char* controlParams, const char* initMsg,
                    const char* okText, const char* cancelText, int clonedInterior) {
    zMsgQueue(dialogOpenRequest(dialogName, interiorName, title, modal, okMsg, cancelMsg, dlgParams, controlParams,
                                initMsg, okText, cancelText, clonedInterior));
}

void zuiDialog(const char* interiorName, const char* title, int modal, const char* okMsg, const char* cancelMsg,
               const char* dlgParams, const char* controlParams, const char* initMsg, const char* okText,
               const char* cancelText, int clonedInterior) {
    zuiNamedDialog(nullptr, interiorName, title, modal, okMsg, cancelMsg, dlgParams, controlParams, initMsg, okText,
                   cancelText, clonedInterior);
}

void zuiMessageBox(const char* title, const char* text, int highlight, const char* okMsg, const char* cancelMsg,
                   const char* okText, const char* cancelText, const char* dialogName) {
    zMsgQueue(messageBoxRequest(title, text, highlight, okMsg, cancelMsg, okText, cancelText, dialogName));
}

void zuiMessageBox3(const char* title, const char* text, const ZUIBoxButton& ok, const ZUIBoxButton& other,
                    const ZUIBoxButton& cancel) {
    ZHashTable* msg = messageBoxRequest(title, text, 0, ok.msg.c_str(), cancel.msg.c_str(), ok.text.c_str(),
                                        cancel.text.c_str(), nullptr);
    msg->putS("otherMsg", other.msg.c_str());
    msg->putS("dlgOtherText", other.text.c_str());
    zMsgQueue(msg);
}

void zuiProgressBox(const char* dialogName, const char* title, const char* text, const char* okMsg, const char*) {
    // Named like the message box text, so the text reaches its label.
    std::string init = "type=zuiMsgBoxInit zuiTextName='progressBoxInsert' text='";
    init += escapeQuotes(text ? text : "", 0);
    init += "'";
    zuiNamedDialog(dialogName, "progressBoxInsert", title, 1, okMsg, "", nullptr, nullptr, init.c_str(), "", "Cancel",
                   1);
}

void handlezuiDialogOpen(ZHashTable* msg) {
    const std::string controls = msg->getS("dlgControlsName", "");
    const char* templateName =
        controls.find("DialogBig") != std::string::npos ? "root/zuiDialogBig" : "root/zuiDialog";
    ZUI* tmpl = ZUI::zuiFindByName(templateName);
    ZUI* interior = ZUI::zuiFindByName(("root/" + controls).c_str());
    if (!interior) interior = ZUI::zuiFindByName(controls.c_str());
    if (!tmpl) {
        trace("ERROR: root/zuiDialog UI not found in zuiDialogOpen\n");
        return;
    }
    if (!interior) {
        trace("ERROR: user-defined dialog controls %s not found in zuiDialogOpen\n", controls.c_str());
        return;
    }
    const char* wanted = msg->has("name") ? msg->getS("name", "") : nullptr;
    const std::string wantedName = wanted ? wanted : "";
    ZUI* dialog = ZUI::clone(tmpl, wanted ? wantedName.c_str() : nullptr);
    if (const int dw = interior->getI("dlgWidth", 0)) dialog->putI("layoutManual_w", dw);
    if (const int dh = interior->getI("dlgHeight", 0)) dialog->putI("layoutManual_h", dh);
    const std::string dlgName = dialog->name ? dialog->name : "";
    ZUI* panel = ZUI::zuiFindByName(path(dlgName, "dlgPanel").c_str());
    if (!panel) {
        dialog->die();
        return;
    }
    if (msg->getI("clonedInterior", 0)) {
        interior = ZUI::clone(interior, nullptr);
        interior->hidden = 0;
    }
    interior->attachTo(panel);
    const std::string interiorNameNow = interior->name ? interior->name : "";

    if (ZUI* title = ZUI::zuiFindByName(path(dlgName, "dlgTitle").c_str())) title->putS("text", msg->getS("title", ""));
    const std::string closeMsg = "type=zuiDialogClose die=1 dialogName=" + dlgName;
    const bool modal = msg->getI("modal", 0) != 0;
    // One button of the box: its caption, whether it shows, and what it sends:
    // the close message, then the caller's own where there is one.
    const auto setUpButton = [&](const char* name, const char* captionKey, bool hidden,
                                 const std::optional<std::string>& own) {
        ZUI* button = ZUI::zuiFindByName(path(dlgName, name).c_str());
        if (!button) return button;
        button->putS("text", msg->getS(captionKey, ""));
        button->hidden = hidden ? 1 : 0;
        const std::string send = own ? closeMsg + ";" + *own : closeMsg;
        button->putS("sendMsg", send.c_str());
        return button;
    };
    const auto ownMessage = [&](const char* key) {
        return msg->has(key) ? std::optional<std::string>(msg->getS(key, "")) : std::nullopt;
    };
    // In a modal dialog, which alone receives the keys, Enter answers with
    // the default button and Escape with Cancel (a hidden Cancel is not
    // reached); the keys are not shown in the captions.
    const auto bindKey = [&](ZUI* button, const char* key) {
        if (!button || !modal) return;
        button->putS("keyBinding", key);
        button->putI("keyBindingHidden", 1);
    };
    // Without a caption and a message of its own (a progress box) the OK
    // button would be a blank button that closes the box behind Cancel's
    // back: the box has none.
    bindKey(setUpButton("dlgOK", "dlgOKText", !msg->has("dlgOKText") && !msg->has("okMsg"), ownMessage("okMsg")),
            "\n");
    bindKey(setUpButton("dlgCancel", "dlgCancelText", !msg->has("cancelMsg"), ownMessage("cancelMsg")), "escape");
    std::optional<std::string> other = ownMessage("otherMsg");
    if (other && other->empty()) other.reset();
    setUpButton("dlgOther", "dlgOtherText", !msg->has("otherMsg"), other);

    if (msg->has("dlgParams") || msg->has("controlParams")) {
        auto* init = new ZHashTable(16);
        init->putS("type", "zuiDialogInit");
        init->putS("dlgName", dlgName.c_str());
        init->putS("dlgInteriorName", interiorNameNow.c_str());
        if (msg->has("dlgParams")) init->putS("dlgParams", msg->getS("dlgParams", ""));
        if (msg->has("controlParams")) init->putS("controlParams", msg->getS("controlParams", ""));
        init->putI("__countdown__", 1);
        zMsgQueue(init);
    }
    ZUI* root = ZUI::zuiFindByName("root");
    if (root) dialog->attachTo(root);
    if (msg->has("initMsg")) {
        queueWithKey(msg->getS("initMsg", ""), "dlgName", dlgName);
    }
    zMsgQueue("type=ZUIOrderAbove toMove=%s", dlgName.c_str());
    zMsgQueue("type=ZUIShow modal=%d toZUI=%s", msg->getI("modal", 0), dlgName.c_str());
    const int n = dialogsOpen++;
    if (n > 0) {
        zMsgQueue("type=ZUISet toZUI=%s key=translateX val=%d", dlgName.c_str(), 20 * n + 20);
        zMsgQueue("type=ZUISet toZUI=%s key=translateY val=%d", dlgName.c_str(), 20 * (n + 1));
    }
}

void handlezuiDialogInit(ZHashTable* msg) {
    if (msg->has("dlgParams")) {
        if (ZUI* d = ZUI::zuiFindByName(msg->getS("dlgName", ""))) {
            const std::string p = msg->getS("dlgParams", "");
            d->ZHashTable::putEncoded(p.c_str());
        }
    }
    if (msg->has("controlParams")) {
        if (ZUI* c = ZUI::zuiFindByName(msg->getS("dlgInteriorName", ""))) {
            const std::string p = msg->getS("controlParams", "");
            c->ZHashTable::putEncoded(p.c_str());
        }
    }
}

void handlezuiMsgBoxInit(ZHashTable* msg) {
    const std::string local = msg->getS("zuiTextName", "");
    ZUI* target = ZUI::zuiFindByName((std::string(msg->getS("dlgName", "")) + "/" + local).c_str());
    // The interior panel and its text share the local name: the text is the
    // innermost widget that carries it.
    for (bool deeper = target != nullptr; deeper;) {
        deeper = false;
        for (ZUI* c = target->headChild; c; c = c->next) {
            if (std::strcmp(c->getS("localName", ""), local.c_str()) == 0) {
                target = c;
                deeper = true;
                break;
            }
        }
    }
    if (target) target->putS("text", msg->getS("text", ""));
}

void handlezuiPredefinedDialogOpen(ZHashTable* msg) {
    ZUI* dialog = ZUI::zuiFindByName(msg->getS("dialogName", ""));
    if (!dialog) return;
    dialog->putI("hidden", 0);
    dialog->modal(1);
    zMsgQueue("toZUI=%s type=ZUITakeFocus", msg->getS("focusName", ""));
}

void handlezuiDialogClose(ZHashTable* msg) {
    ZUI* dialog = ZUI::zuiFindByName(msg->getS("dialogName", ""));
    if (!dialog) return;
    const std::string dlgName = dialog->name ? dialog->name : "";
    if (ZUI::modalStackTop > 0) {
        // A dialog closed under another (a progress box under an error box)
        // leaves the stack wherever it sits; the others stay in order.
        if (ZUI::modalStack[ZUI::modalStackTop - 1] != dialog) {
            trace("zuiDialogClose: %s is not on top of the modal stack\n", dlgName.c_str());
        }
        int kept = 0;
        for (int i = 0; i < ZUI::modalStackTop; ++i) {
            if (ZUI::modalStack[i] != dialog) ZUI::modalStack[kept++] = ZUI::modalStack[i];
        }
        for (int i = kept; i < ZUI::modalStackTop; ++i) ZUI::modalStack[i] = nullptr;
        ZUI::modalStackTop = kept;
    }
    if (msg->getI("die", 0)) zMsgQueue("type=ZUIDie toZUI='%s'", dlgName.c_str());
    else zMsgQueue("type=ZUIHide toZUI='%s'", dlgName.c_str());
    --dialogsOpen;
}
