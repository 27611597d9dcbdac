// The reaction editor in process: its three modes, the live checks, texts of
// any length and content carried whole through the queue, and accepting a
// mechanism, which keeps the rates of unchanged reactions and never adds a
// pair twice.

#include "plug_pellan/_mox/ui/support/job_refusal_boxes.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/model/reaction_editor.h"

#include <string>

#include <fmt/format.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace {

// Handlers run at once on send, but what they post only waits in the queue until takeQueue moves
// it into queued. So prop sees what a handler set on a widget directly, while find, count and
// lastSet see what it posted, and only after takeQueue.
class ReactionEditor : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The editor reaches its widgets by name, so stand-alone ones with these names are enough.
        // The dialog is kept by pointer as well, because modal compares it with the top of the
        // modal stack.
        for (const char* name : {"editReactionDlgTitle", "reactionText", "reactionParseErrorText",
                                 "reactionUpdateButton", "reactionCopyButton"})
            make(name);
        dialog_ = widget("editReactionDlg", "ZUIPanel");
        // The loaded project has one pair with the rates 2 and 1, which the acceptance test looks
        // for again at their new place.
        loadProject(1);
        model().metadata.reactionText = "A = B";
    }
    void TearDown() override
    {
        // The modal stack and the session are shared by all tests. The dialog must come off the
        // stack before the base class tears the widgets down, and a fit state left at Running
        // would make the next test's editor refuse to open.
        closeReactionEditor();
        mox::session::stateOf(theSession()).fitState = mox::session::Idle;
        FrameTest::TearDown();
    }

    // Fetched afresh on each call, since accepting a mechanism changes the document's model; tests
    // copy what they want to compare later.
    static kinetics::System& model() { return documentForInPlaceEdits().model; }
    // A widget that does not exist reads as "", the same as an unset property.
    static std::string prop(const char* widget, const char* key)
    {
        ZUI* w = ZUI::zuiFindByName(widget);
        return w ? w->getS(key, "") : "";
    }
    // The reaction must exist: the parameter is used without a check.
    static double rate(int reaction) { return mox::getRateParameter(model(), reaction)->value; }
    // The title, the accept button and the editor's live check of a mode.
    static void expectMode(const char* title, const char* acceptText, const char* acceptMessage, const char* check)
    {
        EXPECT_EQ(prop("editReactionDlgTitle", "text"), title);
        EXPECT_EQ(prop("reactionUpdateButton", "text"), acceptText);
        EXPECT_EQ(prop("reactionUpdateButton", "sendMsg"), acceptMessage);
        EXPECT_EQ(prop("reactionText", "sendMsgOnChange"), check);
    }
    // modalStackTop is the number of entries, so the top one is at modalStackTop - 1. A dialog
    // lying under another one does not count as modal here.
    bool modal() const { return ZUI::modalStackTop > 0 && ZUI::modalStack[ZUI::modalStackTop - 1] == dialog_; }

    // The last value queued for the widget's key.
    std::string lastSet(const char* widget, const char* key) const
    {
        std::string value = "<none>";
        for (const auto& m : queued)
            if (matches(*m, "ZUISet", {{"toZUI", widget}, {"key", key}})) value = m->getS("val", "");
        return value;
    }
    // Runs the queued live checks, then takes what they queued.
    void runChecks()
    {
        // Dispatching takes ownership of the message, so release leaves a null entry in queued.
        // The lookups dereference each entry, so takeQueue has to refill queued before the next
        // one.
        for (auto& m : queued)
            if (m->isS("type", "Mox_ReactionsChanged") || m->isS("type", "Mox_FreeEnergyReactionsChanged"))
                zMsgDispatchNow(m.release());
        takeQueue();
    }
    void accept(const std::string& text)
    {
        // The accept message carries no text: its handler reads the widget, so the text has to be
        // there first.
        ZUI::zuiFindByName("reactionText")->putS("text", text.c_str());
        send("type=Mox_ReactionsUpdate");
        takeQueue();
    }

    ZUI* dialog_ = nullptr;
};

std::string chain(int pairs)
{
    // The pairs share one line and the parser splits them, so chain(500) means 500 pairs over 501
    // species.
    std::string text = "A0";
    for (int i = 1; i <= pairs; ++i) text += " = A" + std::to_string(i);
    return text;
}

// Opening sets the title, button and messages on the widgets directly, and posts the text, the
// focus and the showing. Hence the direct checks come before takeQueue and the queue checks after
// it.
TEST_F(ReactionEditor, OpensOnTheMechanismAndChecksIt)
{
    send("type=Mox_EditReaction");
    expectMode("Edit Reaction", "Create", "type=Mox_ReactionsUpdate", "type=Mox_ReactionsChanged");
    // Until the first live check runs the status is 35 spaces, not an empty text.
    EXPECT_EQ(prop("reactionParseErrorText", "text"), std::string(35, ' '));
    EXPECT_TRUE(modal());
    takeQueue();
    EXPECT_GE(find("ZUIHide", {{"toZUI", "reactionCopyButton"}}), 0);
    EXPECT_EQ(lastSet("reactionText", "text"), "A = B");
    const int focus = find("ZUITakeFocus", {{"toZUI", "reactionText"}});
    const int shown = find("ZUISet", {{"toZUI", "editReactionDlg"}, {"key", "hidden"}, {"val", "0"}});
    // The order is text, focus, then showing. The assertion on shown also guards the index below,
    // since find gives -1 when there is no such message.
    EXPECT_GT(focus, find("ZUISet", {{"toZUI", "reactionText"}, {"key", "text"}}));
    ASSERT_GT(shown, focus);
    EXPECT_STREQ(queued[static_cast<std::size_t>(shown)]->getS("__countdown__", ""), "1");
    runChecks();
    EXPECT_EQ(lastSet("reactionParseErrorText", "text"), "Reactants: 2 Reactions: 1");
    EXPECT_EQ(lastSet("reactionParseErrorText", "textColor"), "white");
    EXPECT_EQ(lastSet("reactionUpdateButton", "disabled"), "0");
    // The repeat option is disabled for a plain mechanism; the macro text in the next test enables
    // it.
    EXPECT_EQ(lastSet("modelRepeatReactionUI", "disabled"), "1");

    // Cancelling takes the dialog off the modal stack at once, but hides it through a posted
    // message, so the queue must be taken before looking for it.
    send("type=Mox_ReactionsCancel");
    EXPECT_FALSE(modal());
    takeQueue();
    EXPECT_GE(find("ZUIHide", {{"toZUI", "editReactionDlg"}}), 0);
}

TEST_F(ReactionEditor, OpensOnTheTypedMacroTextAndNeverWhileAFitRuns)
{
    // The typed macro text goes before the plain reaction text "A = B", which the model still
    // holds.
    model().metadata.preprocessReactionsInputText = "{X(i) = X(i+1)}3";
    send("type=Mox_EditReaction");
    takeQueue();
    EXPECT_EQ(lastSet("reactionText", "text"), "{X(i) = X(i+1)}3");
    runChecks();
    EXPECT_EQ(lastSet("modelRepeatReactionUI", "disabled"), "0");
    closeReactionEditor();
    takeQueue();

    // A fit that has been asked to cancel still counts as running, so both states must refuse.
    for (const int state : {mox::session::Running, mox::session::CancelRequested}) {
        mox::session::stateOf(theSession()).fitState = state;
        for (const char* open : {"type=Mox_EditReaction", "type=Mox_SetFreeEnergyReactions",
                                 "type=Mox_SetPathConstraintReactions"}) {
            send(open);
            EXPECT_FALSE(modal()) << open;
            // Only the mechanism's editor edits what the fit computes, and says so.
            const bool mechanism = std::string(open) == "type=Mox_EditReaction";
            const auto& queued = takeQueue();
            EXPECT_EQ(moxtest::jobRefusalBoxes(queued), mechanism ? 1 : 0) << open;
            EXPECT_EQ(queued.size(), mechanism ? 2u : 0u) << open;
        }
    }
}

TEST_F(ReactionEditor, LongTextsWithQuotesAndBackslashesArriveWhole)
{
    // The second line holds both kinds of quote, a backslash and a semicolon, and the first is
    // thousands of characters long, so lost escaping or a fixed buffer would show.
    const std::string text = chain(500) + "\nB' = \"C\" \\ ; D";
    model().metadata.reactionText = text;
    for (const char* open : {"type=Mox_EditReaction", "type=Mox_SetPathConstraintReactions"}) {
        send(open);
        takeQueue();
        // With no path text stored, the path editor starts from the mechanism under a PATH:
        // heading.
        const std::string expected = std::string(open) == "type=Mox_EditReaction" ? text : "PATH:\n" + text;
        EXPECT_EQ(lastSet("reactionText", "text"), expected) << open;
        const int check = find(std::string(open) == "type=Mox_EditReaction" ? "Mox_ReactionsChanged"
                                                                          : "Mox_FreeEnergyReactionsChanged");
        ASSERT_GE(check, 0) << open;
        EXPECT_EQ(queued[static_cast<std::size_t>(check)]->getS("text", ""), expected) << open;
        closeReactionEditor();
    }
}

TEST_F(ReactionEditor, StatusOfTypedTexts)
{
    struct Case {
        std::string text;
        std::string status;
        const char* color;
        const char* disabled;
    };
    // 500 and 501 pairs stand on either side of the limit. The colour and the button go together:
    // yellow with a disabled accept, white with an enabled one.
    for (const Case& c : {Case{"A + B + C = D", "Syntax Error in line 1: Maximum 2 reagents per side at 'C'", "yellow", "1"},
                          Case{chain(501), "Error: Too many reactions (501)", "yellow", "1"},
                          Case{chain(500), "Reactants: 501 Reactions: 500", "white", "0"}}) {
        send(("type=Mox_ReactionsChanged text=" + zMsgQuoteValue(c.text)).c_str());
        takeQueue();
        EXPECT_EQ(lastSet("reactionParseErrorText", "text"), c.status);
        EXPECT_EQ(lastSet("reactionParseErrorText", "textColor"), c.color);
        EXPECT_EQ(lastSet("reactionUpdateButton", "disabled"), c.disabled);
    }
}

// A cleared text keeps no status of the text it replaced, in every mode, and
// cannot be accepted.
TEST_F(ReactionEditor, ClearedTextBlanksTheStatusAndDisablesAccept)
{
    for (const char* check : {"Mox_ReactionsChanged", "Mox_FreeEnergyReactionsChanged"}) {
        // One text leaves an error and the other a count of reactions, so neither kind of status
        // may survive the clearing.
        for (const char* text : {"A + B + C = D", "A = B"}) {
            send(fmt::format("type={} text={}", check, zMsgQuoteValue(text)).c_str());
            takeQueue();
            send(fmt::format("type={} text=''", check).c_str());
            takeQueue();
            EXPECT_EQ(lastSet("reactionParseErrorText", "text"), std::string(35, ' ')) << check << " " << text;
            EXPECT_EQ(lastSet("reactionParseErrorText", "textColor"), "white") << check << " " << text;
            EXPECT_EQ(lastSet("reactionUpdateButton", "disabled"), "1") << check << " " << text;
        }
    }
}

TEST_F(ReactionEditor, AcceptedMechanismIsStoredCanonicallyAndKeepsUnchangedRates)
{
    model().metadata.pathConstraintsReactionText = "PATH:\nA = B";
    send("type=Mox_EditReaction");
    // Opening an open editor must not put it on the modal stack twice: a single accept has to
    // leave it not modal.
    send("type=Mox_EditReaction");
    accept("X=Y\nA = B = C");
    EXPECT_EQ(model().metadata.reactionText, "X = Y\nA = B\nB = C");
    // Three pairs give six reactions: X = Y at 0 and 1, A = B at 2 and 3, B = C at 4 and 5.
    ASSERT_EQ(model().reactions.size(), 6u);
    // A = B moved to the second pair with its rates.
    EXPECT_EQ(rate(2), 2.0);
    EXPECT_EQ(rate(3), 1.0);
    EXPECT_TRUE(theSession().modelValid());
    EXPECT_FALSE(modal());
    EXPECT_GE(find("Mox_UpdateThermodynamicCyclesForSystem", {{"modelEdit", "1"}}), 0);
    // The paths are matched again, not cleared.
    EXPECT_GE(find("Mox_UpdateEQPathsForSystem", {{"text", "PATH:\nA = B"}}), 0);
    EXPECT_GE(find("Mox_ModelDirty", {{"exp", "-1"}}), 0);
    EXPECT_GE(find("ZUIHide", {{"toZUI", "editReactionDlg"}}), 0);
}

TEST_F(ReactionEditor, UnusableTextsCloseTheDialogAndChangeNothing)
{
    for (const std::string& text : {std::string("A + B + C = D"), std::string(""), chain(501)}) {
        send("type=Mox_EditReaction");
        // The text is accepted although no live check has passed it, so the accept handler has to
        // refuse it by itself rather than rely on the disabled button.
        accept(text);
        EXPECT_EQ(model().metadata.reactionText, "A = B");
        EXPECT_EQ(model().reactions.size(), 2u);
        EXPECT_FALSE(modal());
        EXPECT_GE(find("ZUIHide", {{"toZUI", "editReactionDlg"}}), 0);
        EXPECT_EQ(find("Mox_ModelDirty"), -1);
    }
}

TEST_F(ReactionEditor, FiveHundredPairsAreAccepted)
{
    accept(chain(500));
    EXPECT_EQ(model().reactions.size(), 1000u);
    // The first 15 characters are "A0 = A1", a line break and "A1 = A2": the chain is stored as
    // one pair to a line.
    EXPECT_EQ(model().metadata.reactionText.substr(0, 15), "A0 = A1\nA1 = A2");
}

TEST_F(ReactionEditor, LabelledMechanismAcceptedAgainKeepsItsPairs)
{
    accept("A^ + B = C");
    // A copy, because the second accept works on the model's own list.
    const std::vector<kinetics::Reaction> first = model().reactions;
    ASSERT_EQ(first.size(), 4u);
    // Opened again, the editor shows the stored text; accepted unchanged.
    send("type=Mox_EditReaction");
    takeQueue();
    // The posted text never reaches the widget here, since takeQueue takes it instead of
    // dispatching it, so the test passes it on itself.
    accept(lastSet("reactionText", "text"));
    EXPECT_EQ(model().reactions, first);
    EXPECT_EQ(model().metadata.reactionText, "A^ + B = C");
}

TEST_F(ReactionEditor, MacroTextIsKeptOnlyWhileTheMechanismUsesIt)
{
    accept("{X(i) = X(i+1)}3");
    EXPECT_EQ(model().metadata.preprocessReactionsInputText.value_or(""), "{X(i) = X(i+1)}3");
    // A plain mechanism must drop the stored macro text, or the editor would open on the macro
    // again instead of "A = B".
    accept("A = B");
    send("type=Mox_EditReaction");
    takeQueue();
    EXPECT_EQ(lastSet("reactionText", "text"), "A = B");
}

TEST_F(ReactionEditor, FreeEnergyAndPathModes)
{
    send("type=Mox_SetFreeEnergyReactions");
    expectMode("Edit Free Energy Reactions", "Accept", "type=Mox_FreeEnergyReactionsUpdate",
               "type=Mox_FreeEnergyReactionsChanged");
    takeQueue();
    EXPECT_GE(find("ZUIShow", {{"toZUI", "reactionCopyButton"}}), 0);
    EXPECT_GE(find("ZUIOrderAbove", {{"toMove", "editReactionDlg"}, {"reference", "moxFreeEnergyDialog"}}), 0);
    EXPECT_EQ(lastSet("reactionText", "text"), "PATH:\nA = B");
    runChecks();
    EXPECT_EQ(lastSet("reactionParseErrorText", "text"), "Reactants: 2 Reactions: 1");
    EXPECT_EQ(lastSet("reactionUpdateButton", "disabled"), "0");
    closeReactionEditor();

    // A stored multi-section text passes section by section.
    model().metadata.freeEnergyReactionText = "PATH:\nA = B\nPATH:\nB = A";
    send("type=Mox_SetFreeEnergyReactions");
    takeQueue();
    EXPECT_EQ(lastSet("reactionText", "text"), "PATH:\nA = B\nPATH:\nB = A");
    runChecks();
    EXPECT_EQ(lastSet("reactionUpdateButton", "disabled"), "0");
    // The model has only the pair A = B, so a section naming other species fails, and the status
    // quotes the offending line.
    send("type=Mox_FreeEnergyReactionsChanged text='PATH:\nX + Y = Z'");
    takeQueue();
    EXPECT_EQ(lastSet("reactionParseErrorText", "text"), "Error: X + Y = Z");
    EXPECT_EQ(lastSet("reactionParseErrorText", "textColor"), "yellow");
    EXPECT_EQ(lastSet("reactionUpdateButton", "disabled"), "1");
    // Copy brings back the mechanism under PATH:, not the stored two-section text the editor had
    // opened with.
    send("type=Mox_FreeEnergyReactionsCopy");
    takeQueue();
    EXPECT_EQ(lastSet("reactionText", "text"), "PATH:\nA = B");
    EXPECT_GE(find("ZUITakeFocus", {{"toZUI", "reactionText"}}), 0);
    closeReactionEditor();

    send("type=Mox_SetPathConstraintReactions");
    expectMode("Edit Equilibrium Constraint Reactions", "Accept", "type=Mox_PathConstraintReactionsUpdate",
               "type=Mox_FreeEnergyReactionsChanged");
    EXPECT_TRUE(modal());
    // Accepted by the fit constraints, which close the dialog the same way.
    send("type=Mox_PathConstraintReactionsUpdate");
    EXPECT_FALSE(modal());
}

// 32 experiments of 16 mixing steps in 65 species hold more initial
// concentrations than a project may (33280): the mechanism is refused with
// the box, and the editor stays open on the text.
TEST_F(ReactionEditor, AMechanismPastTheConcentrationLimitIsRefusedWithItsBox)
{
    documentForInPlaceEdits().model = kinetics::simtest::makeModel(
        "A = B", std::vector<std::vector<double>>(32, std::vector<double>(16, 1.0)), {"B"});
    // The new model has to be pointed at this document's repository before the session is told of
    // the replacement.
    documentForInPlaceEdits().model.repository = &documentForInPlaceEdits().repository;
    theSession().documentReplaced();
    send("type=Mox_EditReaction");
    takeQueue();
    // Taken after the editor has opened, so a changed revision could come only from the accept.
    const std::uint64_t revision = mox::session::stateOf(theSession()).modelRevision;
    accept(chain(64));
    // Still the two species of A = B: the refusal comes before any part of the new mechanism is
    // applied. Unlike an unusable text, it leaves the dialog modal.
    EXPECT_EQ(model().species.size(), 2u);
    EXPECT_EQ(mox::session::stateOf(theSession()).modelRevision, revision);
    EXPECT_EQ(count("zuiDialogOpen", {{"title", "Too Many Initial Concentrations"}}), 1);
    EXPECT_EQ(count("Mox_ModelDirty"), 0);
    EXPECT_TRUE(modal());
}

}  // namespace
