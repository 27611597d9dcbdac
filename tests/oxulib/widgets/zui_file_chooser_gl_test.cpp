// zuiChooseFile on a real (virtual) display: the toolkit dialog drawn in the
// demo scene and driven by spoofed mouse input, as a user would.

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zmousemsg_glfw3.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/support/widgets_fixture.h"
#include "tools/zui_demo/zui_demo_scene.h"

namespace fs = std::filesystem;

namespace {

// Never set back between tests, so each drawn frame gets a higher number than the one before,
// across the whole run.
int frameNo = 0;
std::vector<std::string> replies;

// Tests open a chooser, draw frames until it is laid out, and then act on it through spoofed mouse
// messages at window positions. Answers are collected as strings in replies, which SetUp empties.
class ChooserOnScreen : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        // Stands before the temporary folder is made. TearDown runs even when SetUp stops early,
        // so it checks that dir was filled in before removing anything.
        PELLAN_REQUIRE_GL_WINDOW();
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array. The slash added after it lets tests append file names directly.
        char pattern[] = "/tmp/pellan_chooser_gl_XXXXXX";
        dir = std::string(mkdtemp(pattern)) + "/";
        std::ofstream(dir + "a_first.txt") << "x";
        wtest::reset();
        gltest::resetState();
        useDirtyRects = 0;
        replies.clear();
        // An answer inherited from the calling shell would make zuiChooseFile reply without
        // showing the dialog these tests need.
        unsetenv("PELLAN_FILE_CHOOSER_ANSWER");
        for (const char* type : {"Opened", "Saved", "Cancelled"}) {
            zMsgSetHandler(type, [](ZHashTable* m) {
                std::string r = m->getS("type", "");
                // Flattens a reply into one string, such as "Saved overwrite " followed by the
                // path. A message without a filespec, such as a cancel, leaves just its type.
                if (m->getI("overwriteExisting", 0)) r += " overwrite";
                if (m->has("filespec")) r += std::string(" ") + m->getS("filespec", "");
                replies.push_back(r);
            });
        }
        ASSERT_TRUE(zuiDemoLoad(zuiDemoDefaultScript(), zuiDemoDefaultToolkit()));
        frames(3);
    }
    void TearDown() override {
        unsetenv("PELLAN_FILE_CHOOSER_ANSWER");
        // Button state and mouse capture are globals. Clearing them keeps a test that ended
        // between press and release from affecting the next one.
        zMouseMsgLState = 0;
        zMouseMsgExclusive.clear();
        wtest::reset();
        if (!dir.empty()) fs::remove_all(dir);
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) zuiDemoFrame(++frameNo);
    }
    static ZUIFilePicker* chooser() {
        for (ZUI* c = ZUI::zuiFindByName("root")->headChild; c; c = c->next) {
            if (auto* p = dynamic_cast<ZUIFilePicker*>(c); p && !p->hidden) return p;
        }
        return nullptr;
    }
    static ZUI* messageBox() {
        for (ZUI* c = ZUI::zuiFindByName("root")->headChild; c; c = c->next) {
            if (!c->hidden && std::string(c->getS("localName", "")) == "zuiDialog") return c;
        }
        return nullptr;
    }
    static void spoof(const char* action, int x, int y, const char* dir = "") {
        // Every spoofed event gets a frame of its own, so it has been handled before the next one
        // is queued.
        zMsgQueue("type=MouseSpoof action=%s inPixels=1 x=%d y=%d which=L dir=%s", action, x, y, dir);
        frames(1);
    }
    // A click at a point of a widget, measured from its bottom left in pixels.
    static void clickAt(ZUI* w, float px, float py) {
        // ASSERT macros need a function returning void, and a failure leaves only this helper, not
        // the test that called it.
        ASSERT_NE(w, nullptr);
        float wx = 0.f, wy = 0.f;
        w->getWindowXY(wx, wy);
        const int x = static_cast<int>(wx + px);
        const int y = static_cast<int>(wy + py);
        spoof("MouseMove", x, y);
        spoof("MouseClick", x, y, "D");
        spoof("MouseClick", x, y, "U");
    }
    static void clickPart(ZUI* dialog, const char* local) {
        ZUI* w = ZUI::zuiFindByName((std::string(dialog->name) + "/" + local).c_str());
        ASSERT_NE(w, nullptr) << local;
        clickAt(w, w->w / 2.f, w->h / 2.f);
    }
    // Clicks the list row showing `path` (the chooser opens scrolled to its folder).
    static void clickRow(ZUIFilePicker* p, const std::string& path) {
        ZUIFileList* list = p->findFileList();
        float cw = 0.f, L = 0.f, d = 0.f;
        list->printSize("Q", cw, L, d);
        int row = -1;
        for (int i = 0; i < list->lineCount(); ++i) {
            if (list->lines[i].path == path) row = i;
        }
        ASSERT_GE(row, 0) << path;
        // Rows count downwards from the top while y is measured from the bottom, and the added
        // half aims at the middle of the row. With a height of 200, rows of 20, scroll 3 and row
        // 5, this gives 200 - 2.5 * 20 = 150.
        const float y = list->h - (static_cast<float>(row - list->getI("scroll", 0)) + 0.5f) * L;
        clickAt(list, 40.f, y);
    }
};

TEST_F(ChooserOnScreen, ChoosingAFileWithTheMouseAnswersTheOpenText) {
    zuiChooseFile("Open", dir.c_str(), 1, "type=Opened", "type=Cancelled", false, nullptr);
    frames(3);
    ZUIFilePicker* p = chooser();
    ASSERT_NE(p, nullptr);
    EXPECT_GT(p->w, 0.f);
    clickRow(p, dir + "a_first.txt");
    // Clicking a row only copies its path into the text field. The reply waits for the OK button.
    EXPECT_EQ(std::string(p->findTextEditor()->getS("text", "")), dir + "a_first.txt");
    clickPart(p, "fileChooserOK");
    frames(3);
    EXPECT_EQ(replies, (std::vector<std::string>{"Opened " + dir + "a_first.txt"}));
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ChooserOnScreen, SavingOverAFileAsksThenAnswersWithOverwrite) {
    // Starting with a full path puts the existing file's name in the field, so OK can be pressed
    // at once and has to raise the replace question.
    zuiChooseFile("Save File", (dir + "a_first.txt").c_str(), 0, "type=Saved", "type=Cancelled", false, nullptr);
    frames(3);
    ZUIFilePicker* p = chooser();
    ASSERT_NE(p, nullptr);
    clickPart(p, "fileChooserOK");
    frames(3);
    // While the question is open nothing may have been answered, or the caller could overwrite the
    // file before the user agreed.
    EXPECT_TRUE(replies.empty());
    ZUI* box = messageBox();
    ASSERT_NE(box, nullptr);
    clickPart(box, "dlgOK");
    frames(3);
    EXPECT_EQ(replies, (std::vector<std::string>{"Saved overwrite " + dir + "a_first.txt"}));

    replies.clear();
    zuiChooseFile("Save File", dir.c_str(), 0, "type=Saved", "type=Cancelled", false, nullptr);
    frames(3);
    ASSERT_NE(chooser(), nullptr);
    clickPart(chooser(), "fileChooserCancel");
    frames(3);
    EXPECT_EQ(replies, (std::vector<std::string>{"Cancelled"}));
    EXPECT_EQ(ZUI::modalStackTop, 0);
}

TEST_F(ChooserOnScreen, ALongNameIsDrawnAcrossTheFieldBesideAClippedPanel) {
    // A clipped panel drawn before the chooser and overlapping its left part,
    // as the program's panel column does.
    ZUI* column = wtest::make("ZUIPanel", "clippedColumn", ZUI::zuiFindByName("root"));
    column->layoutManual = 1;
    column->putS("layoutManual_x", "0");
    column->putS("layoutManual_y", "0");
    column->putS("layoutManual_w", "300");
    column->putS("layoutManual_h", "H");
    column->putI("clipToBounds", 1);
    column->putS("panelColor", "0x303030ff");
    ZUI::layoutRequest();
    const std::string path = dir + std::string(90, 'n') + ".mec";  // wider than the field
    zuiChooseFile("Save File", path.c_str(), 0, "type=Saved", "type=Cancelled", false, nullptr);
    frames(3);
    ZUIFilePicker* p = chooser();
    ASSERT_NE(p, nullptr);
    ZUI* field = p->findTextEditor();
    float fx = 0.f, fy = 0.f;
    field->getWindowXY(fx, fy);
    ASSERT_LT(fx, 300.f);  // the field starts over the clipped panel
    const gltest::Image shot = gltest::readBackBuffer();
    int first = -1, last = -1;
    for (int x = static_cast<int>(fx); x < static_cast<int>(fx + field->w); ++x) {
        for (int y = static_cast<int>(fy) + 4; y < static_cast<int>(fy + field->h) - 4; ++y) {
            // Widget positions count y from the bottom and the image counts rows from the top,
            // hence the flip: in an image 700 high, y = 10 is row 689.
            const unsigned char* px = shot.at(x, shot.h - 1 - y);
            // A pixel whose three channels add up to less than 200 counts as ink. One such pixel
            // is enough for its column, so the scan moves on to the next x. The four pixels left
            // out above and below keep the field's edges from counting.
            if (px[0] + px[1] + px[2] < 200) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    // The name's tail fills the field from edge to edge.
    EXPECT_GE(first, 0);
    // For a field 400 wide, ink has to start within the first 40 pixels and reach beyond pixel
    // 360. Text cut off at either end by a clip rectangle still in force would miss one of these
    // limits.
    EXPECT_LT(first, fx + 0.1f * field->w);
    EXPECT_GT(last, fx + 0.9f * field->w);
}

TEST_F(ChooserOnScreen, TheEnvironmentAnswerShowsNoDialog) {
    // Set after SetUp has cleared the variable, and cleared again in TearDown so that later tests
    // see their dialogs.
    setenv("PELLAN_FILE_CHOOSER_ANSWER", (dir + "a_first.txt").c_str(), 1);
    zuiChooseFile("Open", dir.c_str(), 1, "type=Opened", nullptr, false, nullptr);
    frames(2);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(replies, (std::vector<std::string>{"Opened " + dir + "a_first.txt"}));
}

}  // namespace
