// Dialogs and message boxes built from the toolkit's own layout script, pumped
// through the dispatcher as the frame loop does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/support/widgets_fixture.h"

namespace {

// Handlers add to this only while the queue is pumped, so a test pumps before it compares. The
// vector outlives each test and is therefore cleared in SetUp.
std::vector<std::string> events;

// Every test starts from a freshly loaded toolkit tree, sized by hand because there is no window.
// Tests ask for a dialog, pump so that queued messages and layout take effect, then find the
// result among root's children.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        wtest::reset();
        // The toolkit script is included inside a panel named root, because the tests look up its
        // templates under "root/" and expect new dialogs among root's children.
        const std::string script = ":root = ZUIPanel {\n  !include " + wtest::sourceDir() +
                                   "/src/oxulib/zui/zui_toolkit.zui\n}\n";
        ZUI::zuiExecute(script.c_str());
        ZUI* root = ZUI::zuiFindByName("root");
        ASSERT_NE(root, nullptr);
        root->resize(1000.f, 700.f, 1);
        events.clear();
        zMsgSetHandler("Confirmed", [](ZHashTable*) {
            // The modal depth is read when the message is handled, not when the test looks.
            // "modal=0" therefore shows that the dialog had already left the modal stack by then.
            events.push_back("Confirmed modal=" + std::to_string(ZUI::modalStackTop));
        });
        wtest::pump();
    }
    void TearDown() override { wtest::reset(); }

    // The dialogs attached to root, in order.
    static std::vector<ZUI*> openDialogs() {
        std::vector<ZUI*> out;
        for (ZUI* c = ZUI::zuiFindByName("root")->headChild; c; c = c->next) {
            // rfind with position 0 is a prefix test, so both "zuiDialog" and "zuiDialogBig"
            // match. Hidden children do not count as open.
            if (!c->hidden && c->has("localName") && std::string(c->getS("localName", "")).rfind("zuiDialog", 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }
    static ZUI* part(ZUI* dialog, const char* local) {
        // Parts are named after their own dialog, as in "prog/dlgOK", so the same button in two
        // open dialogs is told apart by the dialog's name.
        return ZUI::zuiFindByName((std::string(dialog->name) + "/" + local).c_str());
    }
    // Hands the press and the release straight to the button, with no pointer position involved.
    // What the button queues in response waits for the next pump, so callers pump afterwards.
    static void click(ZUI* button) {
        std::unique_ptr<ZHashTable> down(wtest::message("type=ZUIMouseClickOn dir=D which=L"));
        button->handleMsg(down.get());
        std::unique_ptr<ZHashTable> up(wtest::message("type=ZUIMouseReleaseDrag"));
        button->handleMsg(up.get());
    }
};

TEST_F(Dialogs, RootLookupFindsTheInteriorPanel) {
    for (const char* name : {"messageBoxText", "messageBoxTextDialogBig", "progressBoxInsert"}) {
        ZUI* w = ZUI::zuiFindByName((std::string("root/") + name).c_str());
        ASSERT_NE(w, nullptr) << name;
        EXPECT_STREQ(w->getS("class", ""), "ZUIPanel") << name;
    }
    EXPECT_NE(ZUI::zuiFindByName("root/zuiDialog"), nullptr);
    EXPECT_NE(ZUI::zuiFindByName("root/zuiDialogBig"), nullptr);
    EXPECT_NE(ZUI::zuiFindByName("styleGlobal"), nullptr);
}

TEST_F(Dialogs, MessageBoxShowsTextWholeAndClosesBeforeItsOkMessage) {
    // Percent signs, quotes, backslashes and semicolons can each carry meaning in a format string
    // or in message text. The label must still end up with exactly these characters.
    const std::string text = "100% sure? It's \"quoted\" and a\\b; ok";
    zuiMessageBox("Title", text.c_str(), 0, "type=Confirmed");
    wtest::pump(2);
    const std::vector<ZUI*> dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    ZUI* dlg = dialogs[0];
    EXPECT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(ZUI::modalStack[0], dlg);
    EXPECT_STREQ(part(dlg, "dlgTitle")->getS("text", ""), "Title");
    // The named part can be a container, so the loop below follows first children down to the
    // innermost widget, which is the one holding the text.
    ZUI* label = part(dlg, "messageBoxText");
    ASSERT_NE(label, nullptr);
    while (label->headChild) label = label->headChild;
    EXPECT_STREQ(label->getS("class", ""), "ZUIText");
    EXPECT_EQ(std::string(label->getS("text", "")), text);
    EXPECT_STREQ(part(dlg, "dlgOK")->getS("text", ""), "OK");
    // No cancel message was given, and that hides the Cancel button. The third argument is 0 here
    // and selects the default panel colour checked below; the next test passes 1 and gets the
    // highlighted one.
    EXPECT_EQ(part(dlg, "dlgCancel")->hidden, 1);
    EXPECT_STREQ(dlg->getS("panelColor", ""), "zuiMessageDlgDefault");

    click(part(dlg, "dlgOK"));
    wtest::pump(2);
    // One entry means the OK message was handled once, and its modal=0 means the box was closed
    // first. A handler can therefore open a dialog of its own without the old one still on the
    // stack.
    EXPECT_EQ(events, std::vector<std::string>{"Confirmed modal=0"});
    EXPECT_TRUE(openDialogs().empty());
    EXPECT_EQ(dialogsOpen, 0);
}

TEST_F(Dialogs, EmptyCancelMessageGivesACancelThatOnlyCloses) {
    zuiMessageBox("Delete?", "Sure?", 1, "type=Confirmed", "", "", nullptr);
    wtest::pump(2);
    std::vector<ZUI*> dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    // This Cancel is visible although it has no message to send. Clicking it must close the box
    // and must not send the OK message either, so the event list stays empty.
    ZUI* cancel = part(dialogs[0], "dlgCancel");
    EXPECT_EQ(cancel->hidden, 0);
    EXPECT_STREQ(cancel->getS("text", ""), "Cancel");
    EXPECT_STREQ(part(dialogs[0], "dlgOK")->getS("text", ""), "");  // an empty caption empties the OK button
    EXPECT_STREQ(dialogs[0]->getS("panelColor", ""), "zuiMessageDlgHilight");
    click(cancel);
    wtest::pump(2);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(openDialogs().empty());
}

// Keys as the keyboard layer queues them: Enter is the one-character "\n".
void pressKey(const char* which) {
    // The table is handed over to the queue and is not freed here, unlike the messages in click,
    // which are delivered directly and stay owned by the caller. Setting the keys one by one also
    // keeps the newline out of message text parsing.
    auto* key = new ZHashTable(16);
    key->putS("type", "Key");
    key->putS("which", which);
    zMsgQueue(key);
    wtest::pump(3);
}

TEST_F(Dialogs, EnterAnswersWithTheDefaultButtonAndEscapeWithCancel) {
    zMsgSetHandler("Declined", [](ZHashTable*) { events.push_back("Declined"); });
    struct Case {
        const char* key;
        bool withCancel;
        std::vector<std::string> answer;
        bool closes;
    };
    // Each row gives the key, whether the box has a Cancel message, the events expected and
    // whether the box closes. For example, escape with a Cancel message records "Declined" and
    // closes, while escape without one records nothing and leaves the box open.
    const Case cases[] = {
        {"\n", true, {"Confirmed modal=0"}, true},
        {"escape", true, {"Declined"}, true},
        {"\n", false, {"Confirmed modal=0"}, true},
        {"escape", false, {}, false},  // no Cancel to answer with
        {"x", true, {}, false},
    };
    for (const Case& c : cases) {
        events.clear();
        zuiMessageBox("Sure?", "Go on?", 0, "type=Confirmed", c.withCancel ? "type=Declined" : nullptr);
        wtest::pump(2);
        ASSERT_EQ(openDialogs().size(), 1u);
        // Fetched before the key is sent, but used afterwards only when the box is expected to
        // stay open, since a closed box may have taken its buttons with it.
        ZUI* ok = part(openDialogs()[0], "dlgOK");
        pressKey(c.key);
        EXPECT_EQ(events, c.answer) << c.key << " cancel " << c.withCancel;
        EXPECT_EQ(openDialogs().empty(), c.closes) << c.key << " cancel " << c.withCancel;
        if (!c.closes) {
            EXPECT_EQ(zuiKeyBindingLabel(ok), "");  // the keys stay out of the captions
            // A box that ignored its key is closed by hand so that the next row again finds
            // exactly one dialog. This click records a "Confirmed" event after the comparison, and
            // the clear at the top of the loop drops it.
            click(ok);
            wtest::pump(2);
        }
        ASSERT_TRUE(openDialogs().empty());
    }
    // A dialog that does not hold the input answers no key.
    zuiNamedDialog("plain", "messageBoxText", "Plain", 0, "type=Confirmed", nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, 1);
    wtest::pump(2);
    events.clear();
    pressKey("\n");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(openDialogs().size(), 1u);
}

TEST_F(Dialogs, LongTextsAndBigDialogMarkerUseTheBigTemplate) {
    // Also a list of files: few characters, more lines than the small box shows.
    std::string files = "Written to /tmp/export:";
    // Gives nine lines in 231 characters, so the line count is what asks for the big box. The 600
    // character text does so by its length and the short one by the words "Big Dialog".
    for (int i = 0; i < 8; ++i) files += "\nText & cfg files/run" + std::to_string(i) + ".txt";
    for (const std::string& text : {std::string(600, 'x'), std::string("short Big Dialog"), files}) {
        zuiMessageBox("Big", text.c_str());
        wtest::pump(2);
        const std::vector<ZUI*> dialogs = openDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_STREQ(dialogs[0]->getS("localName", ""), "zuiDialogBig");
        ZUI* label = part(dialogs[0], "messageBoxTextDialogBig");
        ASSERT_NE(label, nullptr);
        while (label->headChild) label = label->headChild;
        // The text arrives complete, and the words "Big Dialog" that chose the template are still
        // shown as part of it.
        EXPECT_EQ(std::string(label->getS("text", "")), text);
        click(part(dialogs[0], "dlgOK"));
        wtest::pump(2);
    }
}

TEST_F(Dialogs, TextsOfAFewLinesUseTheSmallBox) {
    const std::string wrapped(3 * 60, 'y');
    // These stay below the limits that the previous test exceeds: the list has four lines against
    // nine, and the unbroken text has 180 characters against 600.
    for (const std::string& text : {std::string("one line"), std::string("Written to /tmp:\na.txt\nb.txt\nc.txt"), wrapped}) {
        zuiMessageBox("Small", text.c_str());
        wtest::pump(2);
        const std::vector<ZUI*> dialogs = openDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_STREQ(dialogs[0]->getS("localName", ""), "zuiDialog") << text;
        click(part(dialogs[0], "dlgOK"));
        wtest::pump(2);
    }
}

TEST_F(Dialogs, FurtherDialogsAreStaggered) {
    // All three boxes are requested before anything is pumped, so the offsets have to come out
    // right even for dialogs opened in one go.
    for (int i = 0; i < 3; ++i) zuiMessageBox("T", "x");
    wtest::pump(2);
    const std::vector<ZUI*> dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 3u);
    // The steps are not equal: the first box is not moved, the second is moved by 40 and the third
    // by only 20 more. The same offset applies in both directions.
    const float expected[3] = {0.f, 40.f, 60.f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(dialogs[i]->translateX, expected[i]) << i;
        EXPECT_FLOAT_EQ(dialogs[i]->translateY, expected[i]) << i;
    }
}

TEST_F(Dialogs, ClosingADialogUnderAnotherKeepsTheTopModal) {
    // The last argument names the dialog, which lets the close message below address it. Pumping
    // between the two calls fixes the stack order, with progressLike below errorLike.
    zuiMessageBox("first", "under", 0, nullptr, nullptr, nullptr, nullptr, "progressLike");
    wtest::pump(2);
    zuiMessageBox("second", "on top", 0, nullptr, nullptr, nullptr, nullptr, "errorLike");
    wtest::pump(2);
    ASSERT_EQ(ZUI::modalStackTop, 2);
    // With die=1 the closed dialog is destroyed, not just hidden, so its name no longer resolves.
    // Taking out the lower entry moves errorLike from slot 1 down to slot 0.
    zMsgQueue("type=zuiDialogClose die=1 dialogName=progressLike");
    wtest::pump(2);
    ASSERT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(ZUI::modalStack[0], ZUI::zuiFindByName("errorLike"));
    EXPECT_EQ(ZUI::zuiFindByName("progressLike"), nullptr);
}

TEST_F(Dialogs, PredefinedDialogOpensAndHides) {
    ZUI* pre = wtest::make("ZUIPanel", "prefs", ZUI::zuiFindByName("root"));
    pre->hidden = 1;
    // A name that matches no widget must leave the modal stack alone, or input would be held for a
    // dialog nobody can see.
    zMsgQueue("type=zuiPredefinedDialogOpen dialogName=nothingThere");
    wtest::pump();
    EXPECT_EQ(ZUI::modalStackTop, 0);
    zMsgQueue("type=zuiPredefinedDialogOpen dialogName=prefs");
    wtest::pump();
    EXPECT_EQ(pre->hidden, 0);
    EXPECT_EQ(ZUI::modalStackTop, 1);
    // Without die=1 closing only hides the panel. It leaves the modal stack but can still be
    // found, and so opened again, by name.
    zMsgQueue("type=zuiDialogClose dialogName=prefs");
    wtest::pump();
    EXPECT_EQ(pre->hidden, 1);
    EXPECT_EQ(ZUI::modalStackTop, 0);
    EXPECT_EQ(dialogsOpen, -1);  // a predefined dialog never counted as opened
    EXPECT_NE(ZUI::zuiFindByName("prefs"), nullptr);
}

TEST_F(Dialogs, NamedDialogWithParamsAndMissingParts) {
    ZUI* interior = wtest::make("ZUIPanel", "myControls", ZUI::zuiFindByName("root"));
    // The width wanted by the inner controls is taken over by the dialog around them, which is why
    // its layoutManual_w is expected to be 250.
    interior->putI("dlgWidth", 250);
    interior->hidden = 1;
    // The two parameter texts go to different widgets: panelColor is set on the dialog itself and
    // marker on the controls placed inside it.
    zuiNamedDialog("mine", "myControls", "Mine", 0, nullptr, nullptr, "panelColor=0x112233ff", "marker=yes",
                   "type=MineInit", "Go", nullptr, 0);
    // Controls that do not exist must yield no dialog at all, not an empty frame.
    zuiNamedDialog("none", "noSuchControls", "x", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    wtest::pump(3);
    ZUI* mine = ZUI::zuiFindByName("mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(ZUI::zuiFindByName("none"), nullptr);
    EXPECT_EQ(interior->parent, part(mine, "dlgPanel"));  // moved, not cloned
    EXPECT_EQ(mine->getI("layoutManual_w"), 250);
    EXPECT_STREQ(mine->getS("panelColor", ""), "0x112233ff");
    EXPECT_STREQ(interior->getS("marker", ""), "yes");
    EXPECT_STREQ(part(mine, "dlgOK")->getS("text", ""), "Go");
    EXPECT_EQ(ZUI::modalStackTop, 0);
}

TEST_F(Dialogs, ProgressBoxFillsItsTextAndOffersOnlyCancel) {
    zuiProgressBox("prog", "Working", "50% of 'it' done", nullptr);
    wtest::pump(2);
    ZUI* dlg = ZUI::zuiFindByName("prog");
    ASSERT_NE(dlg, nullptr);
    ZUI* label = part(dlg, "progressBoxInsert");
    ASSERT_NE(label, nullptr);
    while (label->headChild) label = label->headChild;
    // The percent sign and the apostrophes have to survive the way into the label, as in the
    // message box test.
    EXPECT_STREQ(label->getS("text", ""), "50% of 'it' done");
    EXPECT_STREQ(part(dlg, "dlgOK")->getS("text", ""), "");
    // No blank OK beside Cancel, and Enter does not close the box unnoticed.
    EXPECT_EQ(part(dlg, "dlgOK")->hidden, 1);
    EXPECT_EQ(part(dlg, "dlgCancel")->hidden, 0);
    EXPECT_STREQ(part(dlg, "dlgCancel")->getS("text", ""), "Cancel");
    pressKey("\n");
    EXPECT_NE(ZUI::zuiFindByName("prog"), nullptr);
}

}  // namespace
