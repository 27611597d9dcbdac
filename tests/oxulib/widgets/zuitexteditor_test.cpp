// The text editor: display lines, position arithmetic, the key table,
// the clipboard and the accept and cancel messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/platform/zplatform.h"
#include "oxulib/widgets/support/widgets_fixture.h"

namespace {

// Drives the text editor as its window would, with key, mouse and focus messages, then checks its
// text, cursor, selection marks and the messages it queues. The helpers build an editor with a
// fixed-width test font, so wrapping and pixel positions can be worked out by hand. State lives in
// the editor's keys, and positions are byte offsets into the text. Queued messages pile up until
// drained, so a test drains before the step whose messages it wants to check.
class TextEditor : public ::testing::Test {
protected:
    void SetUp() override { wtest::reset(); }
    void TearDown() override {
        // Takes away the handlers a clipboard test may have installed, so they don't reach the
        // next test.
        zplatformSetClipboardHandlers(nullptr, nullptr);
        wtest::reset();
    }
    // An editor 8 characters of the test font wide per 64 pixels.
    static ZUITextEditor* make(const char* text, float width = 200.f, bool multiline = false,
                               const char* name = "ed") {
        auto* e = static_cast<ZUITextEditor*>(wtest::make("ZUITextEditor", name));
        e->putS("font", "test");
        e->w = width;
        e->h = 60.f;
        e->putS("text", text);
        if (multiline) e->putI("multiline", 1);
        // The width and text are set directly and no frame runs, so the line table has to be built
        // here before a test reads it.
        e->linesUpdate();
        return e;
    }
    static void focusAt(ZUITextEditor* e, int pos) {
        // Drains what taking the focus has queued, so that later checks see only the messages of
        // their own steps.
        e->takeFocus(pos);
        wtest::drain();
    }
    static void key(ZUI* e, const char* which, bool shift = false, bool ctrl = false) {
        // The table is filled directly rather than parsed from text, so a key such as a newline
        // arrives as it is.
        ZHashTable m(16);
        m.putS("type", "Key");
        m.putS("which", which);
        if (shift) m.putI("shift", 1);
        if (ctrl) m.putI("ctrl", 1);
        e->handleMsg(&m);
    }
    static void send(ZUI* w, const std::string& text) {
        std::unique_ptr<ZHashTable> m(wtest::message(text.c_str()));
        w->handleMsg(m.get());
    }
    static std::vector<std::pair<int, int>> lineTable(ZUITextEditor* e) {
        std::vector<std::pair<int, int>> out;
        // The table is flat, two ints a line: the start offset, then the length with any line
        // break included.
        for (int i = 0; i < e->lineCount; ++i) out.emplace_back(e->lines[i * 2], e->lines[i * 2 + 1]);
        return out;
    }
};

using Lines = std::vector<std::pair<int, int>>;

TEST_F(TextEditor, DisplayLinesWrapAndBreak) {
    struct Case {
        const char* text;
        float width;
        Lines expected;
    };
    // At 8 pixels a character, 40 pixels take four: a fifth would end right at the edge and moves
    // to the next line. A CR LF pair is one break, so "a\r\nb" puts b at offset 3. A break at the
    // end of the text opens an empty last line, here {7, 0}.
    const Case cases[] = {
        {"abcdefgh", 40.f, {{0, 4}, {4, 4}}},            // a long word breaks before the overflowing byte
        {"ab cdefg", 40.f, {{0, 3}, {3, 4}, {7, 1}}},    // the blank stays at the end of its line
        {"a\r\nb\nc\r", 400.f, {{0, 3}, {3, 2}, {5, 2}, {7, 0}}},
        {"", 400.f, {{0, 0}}},
        {"abc", 0.f, {{0, 1}, {1, 1}, {2, 1}, {3, 0}}},  // no width yet: one byte a line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZUITextEditor* e = make(c.text, c.width, true);
        EXPECT_EQ(lineTable(e), c.expected);
        // The next pass makes an editor of the same name, so this one is killed and collected
        // first.
        e->die();
        ZUI::zuiGarbageCollect();
    }
    // Single-line mode keeps everything on one line.
    EXPECT_EQ(lineTable(make("a\nb", 10.f, false, "single")), (Lines{{0, 3}}));
}

TEST_F(TextEditor, LongTextsKeepEveryLine) {
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "x\n";
    ZUITextEditor* e = make(many.c_str(), 400.f, true);
    ASSERT_EQ(e->lineCount, 20001);
    EXPECT_EQ(e->lines[2 * 19999], 39998);
    focusAt(e, 0);
    key(e, "end", false, true);
    EXPECT_EQ(e->getI("cursor", -1), static_cast<int>(many.size()));

    const std::string wide(10000, 'w');
    ZUITextEditor* narrow = make(wide.c_str(), 0.f, true, "narrow");
    // Zero width gives one byte a line, and the empty line at the end makes it 10001.
    EXPECT_EQ(narrow->lineCount, 10001);
}

TEST_F(TextEditor, PixelPositionsRoundToTheNearerBoundary) {
    ZUITextEditor* e = make("abcd\nef", 400.f, true);
    struct Case {
        float x, y;
        int expected;
    };
    // Rows are 12 pixels high and boundaries 8 apart, so x 11 goes to 8 (offset 1) and 13 to 16
    // (offset 2). Far right gives 5, past the newline, which belongs to its line. Above the text
    // the answer is 0 and below it the length, 7, whatever x is.
    for (const Case& c : {Case{11.f, 1.f, 1}, Case{13.f, 1.f, 2}, Case{3.f, 1.f, 1}, Case{0.f, 1.f, 0},
                          Case{500.f, 1.f, 5}, Case{9.f, 13.f, 6}, Case{5.f, -20.f, 0}, Case{5.f, 500.f, 7}}) {
        EXPECT_EQ(e->strPosFromPixelXY(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
    float px = 0.f;
    float py = 0.f;
    e->strPosToPixelXY(6, px, py);
    EXPECT_EQ(px, 8.f);
    EXPECT_EQ(py, 12.f);
}

TEST_F(TextEditor, TypingEnterAndEscapeSendTheirMessages) {
    ZUITextEditor* e = make("");
    e->putS("sendMsg", "type=Accept");
    e->putS("sendMsgOnCancel", "type=Cancel");
    send(e, "type=ZUITakeFocus");
    key(e, "a");
    key(e, "b");
    EXPECT_EQ(e->text(), "ab");
    EXPECT_EQ(e->lineCount, 1);
    // Drops what the focus and typing have queued, so that the two messages counted below come
    // from Enter alone.
    wtest::drain();
    key(e, "\n");
    EXPECT_EQ(e->getI("focused", 1), 0);
    auto lines = wtest::drain();
    ASSERT_EQ(lines.size(), 2u);
    // The order matters: the loss of focus is announced before the accept message goes out.
    EXPECT_NE(lines[0].find("ZUITextEditor_LostFocus"), std::string::npos);
    for (const char* part : {"type=Accept", "fromEnter=1", "text=ab", "fromZUI=ed"}) {
        EXPECT_NE(lines[1].find(part), std::string::npos) << part << " in " << lines[1];
    }

    send(e, "type=ZUITakeFocus");
    key(e, "c");
    wtest::drain();
    key(e, "escape");
    lines = wtest::drain();
    ASSERT_EQ(lines.size(), 2u);
    // The cancel message carries both the abandoned edit and the text from when the focus was
    // taken. Enter accepted "ab" earlier, so that is what escape goes back to.
    for (const char* part : {"type=Cancel", "fromEscape=1", "fromCancel=1", "text=abc", "oldText=ab"}) {
        EXPECT_NE(lines[1].find(part), std::string::npos) << part << " in " << lines[1];
    }
    EXPECT_EQ(e->text(), "ab");

    // A cancelling click outside restores; an accepting one keeps the edit.
    e->putI("cancelEditOnClickOutside", 1);
    send(e, "type=ZUITakeFocus");
    key(e, "z");
    send(e, "type=ZUIMouseClickOutside");
    EXPECT_EQ(e->text(), "ab");
    // The cancel key is still set, so this also shows that accepting wins when both are present.
    e->putI("acceptEditOnClickOutside", 1);
    send(e, "type=ZUITakeFocus");
    key(e, "z");
    send(e, "type=ZUIMouseClickOutside");
    EXPECT_EQ(e->text(), "abz");
    EXPECT_EQ(e->getI("focused", 1), 0);
}

// Ctrl+A selects the whole text, so what is typed next replaces it; Enter
// accepts a wrapped field that holds one entry, and breaks the line in a
// text of several lines.
TEST_F(TextEditor, SelectAllAndEnterInWrappedFields) {
    struct Case {
        const char* what;
        bool enterAccepts;
        const char* typed;  // after Ctrl+A, "\n" for Enter
        const char* text;
        bool accepted;
    };
    // The last case types no Enter at all: enterAccepts by itself must neither send the message
    // nor give up the focus.
    const Case cases[] = {
        {"one entry, wrapped", true, "x\n", "x", true},
        {"lines of a text", false, "x\n", "x\n", false},
        {"one entry, shift-less Enter only", true, "yz", "yz", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZUITextEditor* e = make("first line\nsecond", 40.f, true, c.what);
        e->putS("sendMsg", "type=Accept");
        if (c.enterAccepts) e->putI("enterAccepts", 1);
        focusAt(e, 3);
        key(e, "ctrl_a", false, true);
        EXPECT_EQ(e->getI("markBeg", -1), 0);
        // 17 is the whole text: 10 letters and blanks, the newline, and 6 more. The cursor moves
        // to the end of the selection.
        EXPECT_EQ(e->getI("markEnd", -1), 17);
        EXPECT_EQ(e->getI("cursor", -1), 17);
        for (const char* k = c.typed; *k; ++k) key(e, std::string(1, *k).c_str());
        EXPECT_EQ(e->text(), c.text);
        const auto sent = wtest::drain();
        const bool accepted = std::any_of(sent.begin(), sent.end(),
                                          [](const std::string& m) { return m.find("type=Accept") != std::string::npos; });
        EXPECT_EQ(accepted, c.accepted);
        // The focus is given up exactly when the entry is accepted; a line break or plain typing
        // keeps it.
        EXPECT_EQ(e->getI("focused", 0) == 0, c.accepted);
    }
    // A disabled field selects but keeps its text.
    ZUITextEditor* off = make("keep", 200.f, false, "off");
    off->putI("disabled", 1);
    focusAt(off, 0);
    // The cmd_a key selects just as ctrl_a does, and the modifier flag isn't needed.
    key(off, "cmd_a");
    key(off, "q");
    EXPECT_EQ(off->getI("markEnd", -1), 4);
    EXPECT_EQ(off->text(), "keep");
}

// The release of a left press that went to the editor this one replaced
// (rebuilt by the commit of the field the click left) gives it the focus; a
// right-button drag never does.
TEST_F(TextEditor, TheReleaseOfALeftPressFocusesAnEditorBuiltMeanwhile) {
    ZUITextEditor* e = make("abcd");
    // This editor never receives a press, so the release alone has to decide on the focus and
    // place the cursor.
    send(e, "type=ZUIMouseReleaseDrag which=R localX=3 localY=30");
    EXPECT_EQ(e->getI("focused", 0), 0);
    send(e, "type=ZUIMouseReleaseDrag which=L localX=3 localY=55");
    EXPECT_EQ(e->getI("focused", 0), 1);
    EXPECT_EQ(e->getI("cursor", -1), 0);
    key(e, "x");
    EXPECT_EQ(e->text(), "xabcd");
}

TEST_F(TextEditor, SelectionMotionAndEdits) {
    ZUITextEditor* e = make("hello world");
    focusAt(e, 2);
    // Shift extends the selection from where the cursor stood: three steps from 2 mark 2..5, the
    // "llo" that the typed X replaces.
    for (int i = 0; i < 3; ++i) key(e, "right", true);
    EXPECT_EQ(e->getI("markBeg", -1), 2);
    EXPECT_EQ(e->getI("markEnd", -1), 5);
    key(e, "X");
    EXPECT_EQ(e->text(), "heX world");
    EXPECT_EQ(e->getI("cursor", -1), 3);
    // The two defaults differ on purpose, so that missing marks can't pass as an empty selection.
    EXPECT_EQ(e->getI("markBeg", -1), e->getI("markEnd", -2));

    key(e, "backspace");
    key(e, "backspace");
    EXPECT_EQ(e->text(), "h world");
    key(e, "delete");
    EXPECT_EQ(e->text(), "hworld");
    key(e, "home");
    key(e, "backspace");  // nothing before the start
    EXPECT_EQ(e->text(), "hworld");
    key(e, "end", true);
    key(e, "ctrl_x");
    EXPECT_EQ(e->text(), "");

    // Word motion.
    send(e, "type=ZUITextEditor_SetText text='ab  cd'");
    EXPECT_EQ(e->getI("cursor", -1), 6);
    EXPECT_EQ(e->getI("markBeg", -1), 6);
    struct Word {
        int from;
        const char* which;
        int to;
    };
    // In "ab  cd" the words start at 0 and 4. Right goes to the next word's start, or to the end
    // at 6 if there is none; left goes to the start of the word before, skipping blanks, so both 3
    // and 4 lead to 0.
    for (const Word& w : {Word{0, "left", 0}, Word{0, "right", 4}, Word{4, "right", 6}, Word{6, "left", 4},
                          Word{4, "left", 0}, Word{3, "left", 0}}) {
        e->putI("cursor", w.from);
        key(e, w.which, false, true);
        EXPECT_EQ(e->getI("cursor", -1), w.to) << w.from << " " << w.which;
    }
    EXPECT_EQ(ZUITextEditor::isAlphaNum('_'), 1);
    EXPECT_EQ(ZUITextEditor::isAlphaNum(' '), 0);
    ZUITextEditor::isAlphaNum(static_cast<char>(0xC8));  // high bytes are classified, not undefined

    // A disabled editor moves but does not edit.
    e->putI("disabled", 1);
    key(e, "q");
    key(e, "right");
    EXPECT_EQ(e->text(), "ab  cd");
    // The last word motion left the cursor at 0, so one step right gives 1, and the refused q has
    // not moved it.
    EXPECT_EQ(e->getI("cursor", -1), 1);
}

TEST_F(TextEditor, ClipboardPastesWholeTextOrNothing) {
    ZUITextEditor* e = make("0123456789");
    e->putS("sendMsgOnChange", "type=Changed");
    // The cursor at either end of the selection ends after the pasted text.
    for (const bool fromRight : {false, true}) {
        send(e, "type=ZUITextEditor_SetText text=0123456789");
        focusAt(e, fromRight ? 2 : 6);
        // Both passes select 2..6, the digits 2345, but leave the cursor at 2 in the first and at
        // 6 in the second. Either way it must end at 2 + 3 = 5 after the paste.
        for (int i = 0; i < 4; ++i) key(e, fromRight ? "right" : "left", true);
        key(e, "ctrl_c");
        // Replaces what ctrl_c has just copied, so the paste shows the clipboard's current content
        // and not the digits selected.
        zplatformCopyToClipboard("abc", 3);
        key(e, "ctrl_v");
        EXPECT_EQ(e->text(), "01abc6789");
        EXPECT_EQ(e->getI("cursor", -1), 5);
    }
    auto changed = wtest::drainTypes();
    EXPECT_NE(std::find(changed.begin(), changed.end(), "Changed"), changed.end());

    // A long paste must arrive whole, with nothing cut off.
    const std::string big(40000, 'p');
    zplatformCopyToClipboard(big.data(), static_cast<int>(big.size()));
    send(e, "type=ZUITextEditor_SetText text=''");
    focusAt(e, 0);
    key(e, "ctrl_v");
    EXPECT_EQ(e->text(), big);

    // A clipboard that returns null must leave the text as it was.
    zplatformSetClipboardHandlers([](const char*) {}, []() -> const char* { return nullptr; });
    send(e, "type=ZUITextEditor_SetText text=x");
    focusAt(e, 1);
    key(e, "ctrl_v");
    EXPECT_EQ(e->text(), "x");
}

TEST_F(TextEditor, TabPassesFocusAndSizeLessMovesNothing) {
    ZUI* form = wtest::make("ZUIPanel", "form");
    // The tab target is set on the parent, not on the editor, so the editor has to find it there.
    form->putS("tabToZUI", "next");
    auto* e = static_cast<ZUITextEditor*>(wtest::make("ZUITextEditor", "ed", form));
    e->putS("font", "test");
    e->w = 100.f;
    e->h = 20.f;
    e->putS("sendMsg", "type=Accept");
    focusAt(e, 0);
    key(e, "tab");
    std::vector<std::string> types = wtest::drainTypes();
    // The edit is accepted before the focus moves on, so the receiver of Accept hears of it ahead
    // of the next field.
    EXPECT_EQ(types, (std::vector<std::string>{"ZUITextEditor_LostFocus", "Accept", "ZUITakeFocus"}));
    focusAt(e, 0);
    key(e, "tab", true);  // no way back: nothing happens
    EXPECT_TRUE(wtest::drainTypes().empty());
    EXPECT_EQ(e->getI("focused", 0), 1);

    // At 6 pixels the editor is narrower than one 8 pixel character, and the cursor must stay
    // where it is.
    ZUITextEditor* tiny = make("abc", 6.f, false, "tiny");
    tiny->putI("cursor", 1);
    tiny->cursorMove(1, 0);
    EXPECT_EQ(tiny->getI("cursor", -1), 1);
}

}  // namespace
