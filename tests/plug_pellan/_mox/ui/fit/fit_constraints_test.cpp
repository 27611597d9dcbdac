// Thermodynamic cycles and equilibrium paths in the fit panel: rebuilt from
// the model, their groups shown only when there is something to show, the
// path targets edited in place, and the path text carried whole through the
// message queue.

#include "plug_pellan/_mox/ui/fit/fit_constraints.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <string>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace {

// Sends the cycle and path messages and reads the outcome in three places: the session's solver
// switches and constraint lists, the widgets a test makes by name, and the messages the handlers
// leave in the queue. useModel goes before any rebuild, because the cycles come from the current
// model. takeQueue moves the pending messages into `queued`, where find gives a message's position
// or -1, so the tests can check the order of the steps as well as their presence. A row shown in a
// panel may need a queued message to run first, which is what runQueued is for.
class FitConstraints : public frametest::FrameTest {
protected:
    static void useModel(const char* reactions)
    {
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        document.model = kinetics::simtest::makeModel(reactions, {{1.0}}, {"A"});
        // The assignment above replaces the whole model, its repository pointer included, so the
        // pointer is set after it. The session is told last, once the model is complete.
        document.model.repository = &document.repository;
        theSession().documentReplaced();
    }
    static int children(ZUI* panel)
    {
        int n = 0;
        for (ZUI* c = panel->headChild; c; c = c->next) ++n;
        return n;
    }
    // Runs the queued messages of these types, as the next dispatch would;
    // the others stay in `queued`.
    void runQueued(std::initializer_list<const char*> types)
    {
        // Messages posted by the handlers run below go to the queue, not into `queued`; another
        // takeQueue is needed to see them.
        takeQueue();
        std::vector<cycletest::Message> kept;
        for (auto& m : queued) {
            bool run = false;
            for (const char* type : types) run = run || m->isS("type", type);
            // release() gives the message up to the dispatcher and leaves a null entry behind. The
            // old list is therefore replaced by `kept` and not searched again.
            if (run)
                zMsgDispatchNow(m.release());
            else
                kept.push_back(std::move(m));
        }
        queued = std::move(kept);
    }
    static std::string pathsMessage(const char* text)
    {
        // The path text has spaces and a line break in it, so it is quoted to stay one value of
        // the message.
        return "type=Mox_UpdateEQPathsForSystem text=" + zMsgQuoteValue(text);
    }
    const fitting::SolverSettings& solver() { return mox::session::stateOf(theSession()).settings.solver; }
};

TEST_F(FitConstraints, AModelWithoutCyclesDisablesTheSwitchAndHidesTheGroup)
{
    // An open chain: no reaction leads from C back to A, so there is no cycle to constrain.
    useModel("A = B = C");
    send("type=Mox_UpdateThermodynamicCyclesForSystem");
    takeQueue();
    const int disabled = find("ZUISet", {{"toZUI", "levmarCycle"}, {"key", "disabled"}, {"val", "1"}});
    // Checked on its own because a missing message gives -1, and the order check below would then
    // pass with the hide at position 0.
    EXPECT_GE(disabled, 0);
    EXPECT_GT(find("ZUIHide", {{"toZUIGroup", "levmarCycles"}}), disabled);
    EXPECT_EQ(find("Mox_UpdateThermodynamicEqProduct"), -1);
}

TEST_F(FitConstraints, AModelEditSwitchesCycleConstraintsOnAndListsTheCycle)
{
    ZUI* panel = make("thermoCyclesPanel");
    // The third reaction, C = A, closes the loop and makes exactly one cycle.
    useModel("A = B = C = A");
    // With all four switches off, a switch found on afterwards was turned on by the model edit.
    theSession().setLevmarConstraints(0, 0, 0, 0);
    send("type=Mox_UpdateThermodynamicCyclesForSystem modelEdit=1");
    EXPECT_EQ(solver().fitLevmarCycle, 1);
    takeQueue();
    // The cycle switch brings the box and ln switches on with it, and their two check boxes are
    // updated first, so this one stands at position 2.
    EXPECT_EQ(find("ZUISet", {{"toZUI", "levmarCycle"}, {"key", "selected"}, {"val", "1"}}), 2);
    const int enabled = find("ZUISet", {{"toZUI", "levmarCycle"}, {"key", "disabled"}, {"val", "0"}});
    const int products = find("Mox_UpdateThermodynamicEqProduct");
    EXPECT_GT(products, enabled);
    // The products are asked for after the switch is enabled and before the group is shown.
    EXPECT_GT(find("ZUIShow", {{"toZUIGroup", "levmarCycles"}}), products);

    // Forward constants 2, 3 and 5, reverse ones 1: the cycle's product is
    // 30 run forwards, 1/30 run backwards.
    for (const auto& [reaction, rate] : {std::pair{0, 2.0}, {1, 1.0}, {2, 3.0}, {3, 1.0}, {4, 5.0}, {5, 1.0}})
        kinetics::simtest::setRate(documentForInPlaceEdits().model, reaction, rate);
    send("type=Mox_UpdateThermodynamicEqProduct");
    // One cycle takes two widgets: its text, then the product beside it.
    ASSERT_EQ(children(panel), 2);
    const fitting::ReactionCycle& cycle = mox::session::stateOf(theSession()).constraintUI.cycles[0];
    EXPECT_EQ(panel->headChild->getI("wordWrap", 0), 1);
    EXPECT_EQ(panel->headChild->getS("text", ""), cycle.description);
    // Either direction round the cycle is valid, so the sign of the first reaction picks the
    // expected text: 2 * 3 * 5 = 30 gives 30.000, and 1/30 = 0.0333 gives 0.033 at three decimals.
    EXPECT_STREQ(panel->headChild->next->getS("text", ""), cycle.signs.at(0) > 0 ? "30.000" : "0.033");
    // Drawn again, not appended.
    send("type=Mox_UpdateThermodynamicEqProduct");
    EXPECT_EQ(children(panel), 2);
}

TEST_F(FitConstraints, AutomaticTestRebuildsLeaveTheSwitchesAlone)
{
    // The same cycle message with modelEdit=1 turns the switch on in the test above; only this
    // flag differs.
    moxUi().autotest = 1;
    useModel("A = B = C = A");
    theSession().setLevmarConstraints(0, 0, 0, 0);
    send("type=Mox_UpdateThermodynamicCyclesForSystem modelEdit=1");
    send(pathsMessage("PATH:\nA = B = C").c_str());
    EXPECT_EQ(solver().fitLevmarCycle, 0);
    EXPECT_EQ(solver().fitLevmarLinear, 0);
    // The lists are still rebuilt; only the switches and their check boxes are left as they were.
    EXPECT_EQ(mox::session::stateOf(theSession()).constraintUI.cycles.size(), 1u);
    EXPECT_EQ(mox::session::stateOf(theSession()).constraintUI.paths.size(), 1u);
    takeQueue();
    EXPECT_EQ(count("ZUISet", {{"key", "selected"}}), 0);
}

TEST_F(FitConstraints, PathsAreListedWithEditableTargetsAndClearedAgain)
{
    ZUI* panel = make("pathConstraintsPanel");
    useModel("A = B = C");
    theSession().setLevmarConstraints(0, 0, 0, 0);
    send(pathsMessage("PATH:\nA = B = C").c_str());
    EXPECT_EQ(solver().fitLevmarLinear, 1);
    // The rows are drawn by this follow-up message, not by the path message itself, so it has to
    // run before the panel is looked at.
    runQueued({"Mox_UpdatePathsEqProduct"});
    EXPECT_GE(find("ZUIShow", {{"toZUIGroup", "levmarPaths"}}), 0);
    // One path takes three widgets, with the editor of its target in the middle.
    ASSERT_EQ(children(panel), 3);
    ZUI* editor = panel->headChild->next;
    EXPECT_STREQ(editor->getS("sendMsgOnEditComplete", ""), "type=Mox_EqProductConstraintEdit index=0");
    EXPECT_STREQ(editor->getS("layout_forceW", ""), "90");

    // The editor writes the target in place; the edit message keeps it in the model.
    auto* target = static_cast<double*>(editor->getp("valPtr"));
    // The editor holds the address of the product inside the session's path list, so an edit lands
    // there before any message is sent.
    ASSERT_EQ(target, &mox::session::stateOf(theSession()).constraintUI.paths[0].product);
    *target = 2.5;
    send("type=Mox_EqProductConstraintEdit index=0");
    // There is one path, so index 9 names none. The stored targets below must still be the single
    // 2.5.
    send("type=Mox_EqProductConstraintEdit index=9");
    const auto& stored = theDocument().model.metadata.eqPaths;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(stored.begin()->second, 2.5);

    send("type=Mox_ClearPathConstraintReactions");
    // The clear message only queues an update of the paths; the list and the rows go when that
    // update runs.
    runQueued({"Mox_UpdateEQPathsForSystem"});
    takeQueue();
    EXPECT_TRUE(mox::session::stateOf(theSession()).constraintUI.paths.empty());
    EXPECT_EQ(children(panel), 0);
    EXPECT_GE(find("ZUISet", {{"toZUI", "levmarLinear"}, {"key", "disabled"}, {"val", "1"}}), 0);
    EXPECT_GE(find("ZUIHide", {{"toZUIGroup", "levmarPaths"}}), 0);
}

TEST_F(FitConstraints, ThePathTextArrivesWholeAndTheEditorCloses)
{
    ZUI* text = make("reactionText");
    ZUI* dialog = make("editReactionDlg");
    // The text holds a semicolon, a second type=, both kinds of quotes and a backslash. Without
    // proper quoting it would be cut short or read as further fields.
    const std::string typed = "PATH:\nA = B = C; type=Mox_ClearModel forceClear=1 'x' \\ \"q\"";
    text->putS("text", typed.c_str());
    // Puts the dialog on the modal stack, so that the zero below shows it was taken off again.
    dialog->modal(1);
    send("type=Mox_PathConstraintReactionsUpdate");
    EXPECT_EQ(ZUI::modalStackTop, 0);
    takeQueue();
    // Exactly two messages: the Mox_ClearModel inside the typed text has not become one of its
    // own.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_TRUE(queued[0]->isS("type", "Mox_UpdateEQPathsForSystem"));
    EXPECT_EQ(std::string(queued[0]->getS("text", "")), typed);
    EXPECT_TRUE(matches(*queued[1], "ZUIHide", {{"toZUI", "editReactionDlg"}}));

    // Sent again with the dialog no longer modal: nothing to pop.
    send("type=Mox_PathConstraintReactionsUpdate");
    EXPECT_EQ(ZUI::modalStackTop, 0);
}

}  // namespace
