#include "plug_pellan/_mox/ui/model/reaction_editor.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kinetics/model/reaction_parser.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/reaction_text.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/model/rate_dependence.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"
#include "trace_log/trace_log.h"

namespace {

constexpr const char* kDialog = "editReactionDlg";
constexpr const char* kEditor = "reactionText";
constexpr const char* kMechanismCheck = "Mox_ReactionsChanged";
constexpr const char* kPathCheck = "Mox_FreeEnergyReactionsChanged";

bool fitBusy() { return mox::session::jobBusy(theSession().fitState()); }

// The status line of a text not yet checked: blank, holding its width.
const std::string kBlankStatus(35, ' ');

void putText(const char* widget, const char* key, const std::string& value)
{
    if (ZUI* w = ZUI::zuiFindByName(widget)) w->putS(key, value.c_str());
}

struct Mode {
    const char* title;
    const char* acceptMessage;
    const char* acceptText;
    const char* check;
    bool copyButton;
};

constexpr Mode kMechanismMode{"Edit Reaction", "type=Mox_ReactionsUpdate", "Create", kMechanismCheck, false};
constexpr Mode kFreeEnergyMode{"Edit Free Energy Reactions", "type=Mox_FreeEnergyReactionsUpdate", "Accept",
                               kPathCheck, true};
constexpr Mode kPathMode{"Edit Equilibrium Constraint Reactions", "type=Mox_PathConstraintReactionsUpdate", "Accept",
                         kPathCheck, true};

void setMode(const Mode& mode)
{
    putText("editReactionDlgTitle", "text", mode.title);
    putText("reactionUpdateButton", "sendMsg", mode.acceptMessage);
    putText("reactionUpdateButton", "text", mode.acceptText);
    zMsgQueue("type=%s toZUI=reactionCopyButton", mode.copyButton ? "ZUIShow" : "ZUIHide");
    putText(kEditor, "sendMsgOnChange", std::string("type=") + mode.check);
}

// The text goes into the editor and into its live check, quoted whole: it may
// hold quotes and backslashes and run to any length.
void queueEditorText(const std::string& text, const char* check)
{
    const std::string quoted = zMsgQuoteValue(text);
    zMsgQueue("type=ZUISet key=text val=%s toZUI=%s", quoted.c_str(), kEditor);
    zMsgQueue("type=%s text=%s", check, quoted.c_str());
}

void queueStatus(const mox::ReactionTextCheck& check, bool withRepeatSwitch)
{
    zMsgQueue("type=ZUISet key=text val=%s toZUI=reactionParseErrorText", zMsgQuoteValue(check.status()).c_str());
    zMsgQueue("type=ZUISet key=textColor val=%s toZUI=reactionParseErrorText", check.color());
    // The status wraps: any text may take another line or give one back.
    zMsgQueue("type=ZUILayout");
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=reactionUpdateButton", check.usable() ? 0 : 1);
    if (withRepeatSwitch && (check.usable() || check.verdict == mox::ReactionTextVerdict::SyntaxError))
        zMsgQueue("type=ZUISet toZUI=modelRepeatReactionUI key=disabled val=%d", check.repeated ? 0 : 1);
}

// A cleared text has nothing to report and nothing to accept: the status of
// the text it replaced must not stay behind. Queued like every status, so a
// check of an earlier text still in the queue cannot overwrite it.
void queueClearedStatus()
{
    zMsgQueue("type=ZUISet key=text val=%s toZUI=reactionParseErrorText", zMsgQuoteValue(kBlankStatus).c_str());
    zMsgQueue("type=ZUISet key=textColor val=white toZUI=reactionParseErrorText");
    zMsgQueue("type=ZUILayout");
    zMsgQueue("type=ZUISet key=disabled val=1 toZUI=reactionUpdateButton");
}

// "PATH:" and the mechanism: the default text of the free-energy and path modes.
std::string mechanismAsPath() { return "PATH:\n" + theDocument().model.metadata.reactionText; }

void openOnPaths(const std::string& text, const Mode& mode)
{
    queueEditorText(text.empty() ? mechanismAsPath() : text, kPathCheck);
    setMode(mode);
}

}  // namespace

void editReactionsStandardInitAndShow()
{
    putText("reactionParseErrorText", "text", kBlankStatus);
    zMsgQueue("type=ZUITakeFocus toZUI=%s", kEditor);
    zMsgQueue("type=ZUISet key=hidden val=0 toZUI=%s __countdown__=1", kDialog);
    ZUI* dialog = ZUI::zuiFindByName(kDialog);
    if (!dialog) {
        trace("The layout has no reaction editor '%s'\n", kDialog);
        return;
    }
    // Opened again while open, it stays on the modal stack once.
    if (ZUI::modalStackTop == 0 || ZUI::modalStack[ZUI::modalStackTop - 1] != dialog) dialog->modal(1);
}

void closeReactionEditor()
{
    ZUI* dialog = ZUI::zuiFindByName(kDialog);
    if (!dialog) return;
    // Only the dialog on top of the modal stack can leave it.
    if (ZUI::modalStackTop > 0 && ZUI::modalStack[ZUI::modalStackTop - 1] == dialog) dialog->modal(0);
    zMsgQueue("type=ZUIHide toZUI=%s", kDialog);
}

void handleMox_EditReaction(ZHashTable*)
{
    if (theSession().refusedWhileJobRuns(mox::session::UpdateReactions{})) return;
    setMode(kMechanismMode);
    const kinetics::SystemMetadata& md = theDocument().model.metadata;
    const bool typed = md.preprocessReactionsInputText && !md.preprocessReactionsInputText->empty();
    queueEditorText(typed ? *md.preprocessReactionsInputText : md.reactionText, kMechanismCheck);
    // The graph is built afresh after an accepted edit, its nodes renumbered: the
    // species that stay find their places again by name.
    if (auto* view = dynamic_cast<ZUIModelView*>(ZUI::zuiFindByName("Mox_ModelViewFS"))) view->saveNodePosByName();
    editReactionsStandardInitAndShow();
}

void handleMox_ReactionsChanged(ZHashTable* msg)
{
    const std::string text = msg->getS("text", "");
    if (text.empty()) {
        queueClearedStatus();
        return;
    }
    queueStatus(mox::checkMechanismText(kinetics::parseReactions(text)), true);
}

void handleMox_ReactionsUpdate(ZHashTable*)
{
    ZUI* editor = ZUI::zuiFindByName(kEditor);
    const std::string text = editor ? editor->getS("text", "") : "";
    kinetics::ParseResult parse = kinetics::parseReactions(text);
    // The editor stays open with the text for after the job.
    if (theSession().refusedWhileJobRuns(mox::session::UpdateReactions{})) return;
    // The accept button is disabled for anything else, but a message may still arrive.
    if (mox::checkMechanismText(parse).usable()) {
        mox::session::UpdateReactions command;
        command.reactionText = mox::canonicalReactionText(parse);
        // An empty typed text clears the one of an earlier macro edit, which would
        // otherwise come back the next time the editor opens.
        command.preprocessedInput = parse.preprocessedLinkedReactionCount ? text : std::string();
        command.parse = std::move(parse);
        // Refused at the project's limits: the box says which, and the editor keeps the text.
        if (std::holds_alternative<mox::session::LimitRefusedResult>(theSession().apply(std::move(command)))) return;
        clearModelUI();
        createModelUI();
        // The value editors of both tables point into the parameters just replaced.
        linkedReactionRatesTableUpdate();
        rateDependencyTableRefresh();
        saveGroupParameters();
        zMsgQueue("type=Mox_UpdateThermodynamicCyclesForSystem modelEdit=1");
        // The paths are matched again against the new reactions, not dropped.
        zMsgQueue("type=Mox_UpdateEQPathsForSystem text=%s",
                  zMsgQuoteValue(mox::pathConstraintsReactionText(theDocument().model)).c_str());
        zMsgQueue("type=Mox_ModelDirty exp=-1");
        zMsgQueue("type=Mox_ModelLayoutDefault restore=1 __countdown__=1");
    } else {
        trace("Mox_ReactionsUpdate: the text is not a usable mechanism; the model is unchanged\n");
    }
    closeReactionEditor();
}

void handleMox_ReactionsCancel(ZHashTable*) { closeReactionEditor(); }

void handleMox_SetFreeEnergyReactions(ZHashTable*)
{
    if (fitBusy()) return;
    const std::optional<std::string>& stored = theDocument().model.metadata.freeEnergyReactionText;
    openOnPaths(stored ? *stored : std::string(), kFreeEnergyMode);
    // Stacked above the free-energy dialog that opened it.
    zMsgQueue("type=ZUIOrderAbove toMove=%s reference=moxFreeEnergyDialog __countdown__=1", kDialog);
    editReactionsStandardInitAndShow();
}

void handleMox_SetPathConstraintReactions(ZHashTable*)
{
    if (fitBusy()) return;
    openOnPaths(mox::pathConstraintsReactionText(theDocument().model), kPathMode);
    editReactionsStandardInitAndShow();
}

void handleMox_FreeEnergyReactionsCopy(ZHashTable*)
{
    queueEditorText(mechanismAsPath(), kPathCheck);
    zMsgQueue("type=ZUITakeFocus toZUI=%s", kEditor);
}

void handleMox_FreeEnergyReactionsChanged(ZHashTable* msg)
{
    const std::string text = msg->getS("text", "");
    if (text.empty()) {
        queueClearedStatus();
        return;
    }
    queueStatus(mox::freeEnergyTextMatchesModel(text, theDocument().model), false);
}

namespace {
const ZMsgRegister registerReactionEditor{
    {"Mox_EditReaction", handleMox_EditReaction},
    {"Mox_ReactionsChanged", handleMox_ReactionsChanged},
    {"Mox_ReactionsUpdate", handleMox_ReactionsUpdate},
    {"Mox_ReactionsCancel", handleMox_ReactionsCancel},
    {"Mox_SetFreeEnergyReactions", handleMox_SetFreeEnergyReactions},
    {"Mox_FreeEnergyReactionsCopy", handleMox_FreeEnergyReactionsCopy},
    {"Mox_FreeEnergyReactionsChanged", handleMox_FreeEnergyReactionsChanged},
    {"Mox_SetPathConstraintReactions", handleMox_SetPathConstraintReactions},
};
}  // namespace
