// The data widgets drawn under a display: a tree list with check boxes and a
// text editor holding a selection, each compared with a reviewed golden
// image; and a paste from the window system's clipboard into an editor.

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/platform/zplatform.h"
#include "oxulib/widgets/support/widgets_fixture.h"

namespace {

constexpr unsigned kMark[3] = {0xb0, 0xc8, 0xf0};

class DataScene : public ::testing::Test {
protected:
    ZUI* root = nullptr;

    void SetUp() override {
        PELLAN_REQUIRE_GL_WINDOW();
        wtest::reset();
        zuiWidgetsInstallGraphicsHooks();
        gltest::resetState();
        zglFontLoad("controls", "verdana.ttf", 12.f, 32, 126);
        // The style the list names for its rows, without loading the script.
        ZUI* style = wtest::make("ZUI", "styleGlobal");
        style->hidden = 1;
        style->layoutIgnore = 1;
        for (const auto& [k, v] : {std::pair{"font", "controls"}, {"textColor", "0x000000ff"},
                                   {"buttonColor", "0x4a78b8ff"}, {"buttonCheckColor", "0x202020ff"},
                                   {"buttonTextColor", "0xffffffff"}, {"textEditTextColor", "0x000000ff"},
                                   {"textEditMarkColor", "0xb0c8f0ff"}, {"textEditCursorColor", "0x000000ff"}}) {
            style->putS(k, v);
        }
        root = wtest::make("ZUIPanel", "root");
        root->putS("panelColor", "0x202020ff");
        root->putS("*style", "styleGlobal");
    }
    void TearDown() override {
        zplatformSetClipboardHandlers(nullptr, nullptr);
        wtest::reset();
    }

    ZUI* place(const char* cls, const char* name, int px, int py, int pw, int ph) {
        ZUI* w = wtest::make(cls, name, root);
        w->layoutManual = 1;
        w->putS("layoutManual_x", std::to_string(px).c_str());
        w->putS("layoutManual_y", std::to_string(py).c_str());
        w->putS("layoutManual_w", std::to_string(pw).c_str());
        w->putS("layoutManual_h", std::to_string(ph).c_str());
        return w;
    }
    static void drawFrames() {
        ZUI::layoutRequest();
        while (glGetError() != GL_NO_ERROR) {
        }
        for (int i = 0; i < 2; ++i) zuiRunFrame(20.0 + i);
    }
    static void key(ZUI* e, const char* which, bool shift = false) {
        ZHashTable m(16);
        m.putS("type", "Key");
        m.putS("which", which);
        if (shift) m.putI("shift", 1);
        e->handleMsg(&m);
    }
    // Pixels of the mark colour inside a window box given top-left first.
    static int markPixels(const gltest::Image& image, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const unsigned char* p = image.at(x, y);
                n += p[0] == kMark[0] && p[1] == kMark[1] && p[2] == kMark[2];
            }
        }
        return n;
    }
};

TEST_F(DataScene, TreeListWithCheckBoxes) {
    auto* list = static_cast<ZUIList*>(place("ZUIList", "tree", 40, 40, 300, 260));
    list->putI("treeView", 1);
    list->putI("itemPanelCheckbox", 1);
    list->putI("hilightSelected", 1);
    static const char* names[] = {"Mechanism", "A + B -> C", "C -> D", "Traces", "trace 1", "trace 2", "Notes"};
    ListItem* mech = list->addItem(const_cast<char*>(names[0]), 0, -1);
    ListItem* r1 = list->addItem(const_cast<char*>(names[1]), 0, mech->itemId);
    ListItem* r2 = list->addItem(const_cast<char*>(names[2]), 0, mech->itemId);
    ListItem* traces = list->addItem(const_cast<char*>(names[3]), 0, -1);
    ListItem* t1 = list->addItem(const_cast<char*>(names[4]), 0, traces->itemId);
    list->addItem(const_cast<char*>(names[5]), 0, traces->itemId);
    list->addItem(const_cast<char*>(names[6]), 0, -1);
    list->showChildren(-1, 0, 0);
    list->expandItem(mech->itemId, 1);  // "Traces" stays collapsed
    for (ListItem* checked : {mech, r1}) list->setCheckboxState(checked, 1, nullptr, 1);
    list->setCheckboxState(r2, 0, nullptr, 1);
    list->setSelectedListItem(r2, 0);
    drawFrames();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(t1->getRowPanel()->hidden, 1);
    const gltest::Image image = gltest::readBackBuffer();
    // The selected row is drawn in the selection colour across the list's
    // width, at its laid-out place.
    float rx = 0.f, ry = 0.f;
    r2->rowPanel->getWindowXY(rx, ry);
    const int row = image.h - 1 - static_cast<int>(ry + r2->rowPanel->h / 2.f);
    for (const int px : {200, static_cast<int>(rx + r2->rowPanel->w) - 4}) {  // right of its text
        const unsigned char* p = image.at(px, row);
        EXPECT_TRUE(p[0] == 0xC0 && p[1] == 0xE0 && p[2] == 0xC0) << px;
    }
    EXPECT_TRUE(gltest::matchesGolden("widgets/list_tree", image, 2, 40));
}

TEST_F(DataScene, TextEditorWithASelection) {
    auto* ed = static_cast<ZUITextEditor*>(place("ZUITextEditor", "editor", 40, 40, 360, 120));
    ed->putS("panelColor", "0xffffffff");
    ed->putI("multiline", 1);
    ed->putS("text", "k1 = 0.25\nk2 = 1.5e-3\n# the second line is marked from here");
    drawFrames();
    // From the "1" of "1.5e-3" over the break to "# the" on the third line.
    ed->takeFocus(15);
    for (int i = 0; i < 11; ++i) key(ed, "right", true);
    drawFrames();
    EXPECT_EQ(ed->getI("markBeg", -1), 15);
    EXPECT_EQ(ed->getI("markEnd", -1), 26);
    const gltest::Image image = gltest::readBackBuffer();
    // The mark covers the end of the second line (up to the right edge) and
    // the start of the third, nothing of the first: line bands of the
    // editor, top first, 3 pixels in from each side.
    float ex = 0.f, ey = 0.f;
    ed->getWindowXY(ex, ey);
    const int top = image.h - static_cast<int>(ey + ed->h);  // the box's top row in the image
    float cw = 0.f, lineH = 0.f, cd = 0.f;
    zglFontGetDimChar('Q', cw, lineH, cd, "controls");
    const int ch = static_cast<int>(lineH);
    ASSERT_GT(ch, 0);
    const auto band = [&](int line, int x0, int x1) {
        return markPixels(image, x0, top + line * ch + 3, x1, top + (line + 1) * ch - 3);
    };
    EXPECT_EQ(band(0, 40, 400), 0);
    EXPECT_EQ(band(1, 40, 60), 0);   // "k2" is not marked
    EXPECT_GT(band(1, 300, 396), 0);  // past the line's text to the edge
    EXPECT_GT(band(2, 40, 60), 0);   // "# t"
    EXPECT_EQ(band(2, 300, 396), 0);
    EXPECT_TRUE(gltest::matchesGolden("widgets/editor_selection", image, 2, 40));
}

TEST_F(DataScene, PasteFromTheWindowSystemClipboard) {
    static GLFWwindow* window = nullptr;
    window = zglfwWindowPtr();
    ASSERT_NE(window, nullptr);
    zplatformSetClipboardHandlers([](const char* t) { glfwSetClipboardString(window, t); },
                                  []() -> const char* { return glfwGetClipboardString(window); });
    auto* ed = static_cast<ZUITextEditor*>(place("ZUITextEditor", "editor", 40, 40, 360, 120));
    ed->putI("multiline", 1);
    ed->putS("text", "k = X;");
    drawFrames();
    // Set by the window system's side, replacing the selected "X"; a CRLF
    // break arrives as a plain line feed.
    glfwSetClipboardString(window, "1.5e-3\r\n# pasted");
    ed->takeFocus(4);
    key(ed, "right", true);
    key(ed, "ctrl_v");
    EXPECT_EQ(ed->text(), "k = 1.5e-3\n# pasted;");
    EXPECT_EQ(ed->getI("cursor", -1), 19);  // after the 15 pasted bytes

    // Copy goes out through the window system too.
    ed->takeFocus(0);
    key(ed, "right", true);
    key(ed, "ctrl_c");
    const char* out = glfwGetClipboardString(window);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "k");
}

}  // namespace
