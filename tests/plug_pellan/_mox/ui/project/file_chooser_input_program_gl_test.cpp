// The program's own file chooser driven by real X input (xdotool), as a user
// meets it: Enter in the name field answers, Escape cancels, a double-click
// on a file opens it, the wheel stops at the list's end, and the start
// folder's files stand under it. The script opens the chooser ("@dialog")
// and waits ("@idle") while it is open. Skipped without a display or xdotool.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/screenshot_image.h"
#include "support/x_input.h"

namespace {

namespace fs = std::filesystem;

bool xdotoolPresent() { return std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") == 0; }

// The first line of a command's standard output.
std::string firstLine(const std::string& command)
{
    std::string line;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256] = {};
        if (std::fgets(buf, sizeof buf, p)) line = buf;
        ::pclose(p);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// A text row of the chooser's list: its top and bottom, and its leftmost ink.
struct Row {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int middle() const { return (top + bottom) / 2; }
};

// The chooser's list where the dump puts it (rows from the top, as in the
// screenshot); its rows are runs of pixel lines holding ink.
struct ListView {
    int left = -1, top = -1, right = -1, bottom = -1;
    std::vector<Row> rows;
};

// The widgets of the open chooser, in dump order.
std::vector<moxtest::DumpRow> chooserWidgets(const fs::path& dump)
{
    std::vector<moxtest::DumpRow> out;
    int depth = -1;
    for (const moxtest::DumpRow& w : moxtest::readDumpRows(dump)) {
        if (depth >= 0 && w.depth <= depth) depth = -1;
        if (depth >= 0) out.push_back(w);
        if (w.cls == "ZUIFilePicker" && w.visible) depth = w.depth;
    }
    return out;
}

const moxtest::DumpRow* chooserPart(const std::vector<moxtest::DumpRow>& widgets, const char* cls)
{
    for (const auto& w : widgets)
        if (w.cls == cls) return &w;
    return nullptr;
}

ListView findList(const testsupport::Screenshot& s, const fs::path& dump)
{
    ListView v;
    const std::vector<moxtest::DumpRow> widgets = chooserWidgets(dump);
    const moxtest::DumpRow* list = chooserPart(widgets, "ZUIFileList");
    if (!list) return v;
    v.left = static_cast<int>(list->x);
    v.right = static_cast<int>(list->x + list->w) - 1;
    v.top = s.height() - static_cast<int>(list->y + list->h);
    v.bottom = s.height() - 1 - static_cast<int>(list->y);
    bool inRow = false;
    for (int y = v.top + 1; y < v.bottom; ++y) {
        int ink = -1, last = -1;
        for (int x = v.left + 1; x < v.right - 2; ++x) {
            if (s.brightness(x, y) >= 450) continue;
            if (ink < 0) ink = x;
            last = x;
        }
        if (ink >= 0 && !inRow) v.rows.push_back({y, y, ink, last});
        if (ink >= 0) {
            v.rows.back().bottom = y;
            v.rows.back().left = std::min(v.rows.back().left, ink);
            v.rows.back().right = std::max(v.rows.back().right, last);
        }
        inRow = ink >= 0;
    }
    return v;
}

class ChooserInputProgram : public moxtest::ExperimentsProgramTest {
protected:
    void SetUp() override
    {
        moxtest::ExperimentsProgramTest::SetUp();
        if (IsSkipped()) return;
        if (!xdotoolPresent() || !testsupport::xdotoolInstalled()) GTEST_SKIP() << "xdotool or Xvfb missing";
        // An X server of the test's own: windows of tests beside it cannot cover the chooser.
        display_ = std::make_unique<testsupport::PrivateDisplay>();
        ASSERT_TRUE(display_->ok()) << "Xvfb gave no display";
    }
    void TearDown() override
    {
        display_.reset();
        moxtest::ExperimentsProgramTest::TearDown();
    }

    // Starts the program on the script; returns once the chooser is drawn
    // (the script's dump "up.txt" and screenshot "up.png" exist).
    testsupport::Child startWithChooser(const std::string& open, const std::string& after = "")
    {
        const std::string script = "@idle\n@dialog\n" + open + "\n@frames 5\n@screenshot " + (dir_ / "up.png").string() +
                                   "\n@frames 2\n@dump " + (dir_ / "up.txt").string() + "\n@idle\n" + after +
                                   "@dump " + (dir_ / "after.txt").string() + "\n@quit\n";
        testsupport::Child child = start(script);
        for (int i = 0; i < 1200 && !fs::exists(dir_ / "up.txt"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(fs::exists(dir_ / "up.txt")) << "the chooser never came up";
        window_ = firstLine("xdotool search --onlyvisible --pid " + std::to_string(child.pid) + " 2>/dev/null");
        EXPECT_FALSE(window_.empty());
        xdo("windowfocus --sync " + window_);
        return child;
    }

    void xdo(const std::string& args) const { EXPECT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
    void key(const std::string& name) const { xdo("key --window " + window_ + " " + name); }
    // Clicks at a point of the window's picture (from its top left). The window
    // is raised first: other programs may share the display and lie on top.
    void clickAt(int x, int y, const std::string& click) const
    {
        xdo("windowraise " + window_ + " mousemove --sync --window " + window_ + " " + std::to_string(x) + " " +
            std::to_string(y) + " click " + click);
    }

    // The program ends by itself once the chooser has answered; true when it did.
    bool finishes(const testsupport::Child& child, testsupport::Result& r)
    {
        for (int i = 0; i < 600 && !fs::exists(dir_ / "after.txt"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool answered = fs::exists(dir_ / "after.txt");
        if (!answered) ::kill(child.pid, SIGKILL);
        r = wait(child);
        return answered;
    }

    std::string window_;
    std::unique_ptr<testsupport::PrivateDisplay> display_;
};

// The name field of the open chooser; "" without one.
std::string fieldText(const fs::path& dump)
{
    const std::vector<moxtest::DumpRow> widgets = chooserWidgets(dump);
    const moxtest::DumpRow* field = chooserPart(widgets, "ZUITextEditor");
    return field ? field->text : std::string();
}

std::string projectFileRow(const fs::path& dump) { return moxtest::readDump(dump)["modelFilename"].text; }

TEST_F(ChooserInputProgram, EnterInTheNameFieldSavesThereEscapeCancelsAndAnEmptyHomeSaysSo)
{
    struct Case {
        const char* key;
        bool saves;
    };
    for (const Case c : {Case{"Return", true}, Case{"Escape", false}}) {
        fs::remove_all(home_);
        fs::create_directories(home_);
        fs::remove(dir_ / "up.txt");
        fs::remove(dir_ / "after.txt");
        testsupport::Child child = startWithChooser("type=Mox_SaveAs");
        const std::string field = fieldText(dir_ / "up.txt");
        // The fresh HOME lists nothing and says so: its row is wider than the
        // parent's files that follow it ("script.txt", "stderr.txt", "stdout.txt").
        const testsupport::Screenshot up(dir_ / "up.png");
        ASSERT_TRUE(up.ok());
        const ListView list = findList(up, dir_ / "up.txt");
        ASSERT_GE(list.rows.size(), 4u);
        for (std::size_t i = 1; i < 4; ++i) EXPECT_GT(list.rows[0].right, list.rows[i].right + 10) << i;
        ASSERT_EQ(field.rfind(home_.string() + "/", 0), 0u) << field;
        // The field starts on HOME with the cursor at its end: the typed name goes there.
        xdo("type --window " + window_ + " --delay 30 typed.mec");
        key(c.key);
        testsupport::Result r;
        ASSERT_TRUE(finishes(child, r)) << c.key << ": the chooser did not answer";
        EXPECT_EQ(r.status, 0) << c.key << r.err;
        EXPECT_EQ(fs::exists(home_ / "typed.mec"), c.saves) << c.key << " " << field;
        EXPECT_EQ(fieldText(dir_ / "after.txt"), "") << c.key << ": the chooser is gone";
    }
}

TEST_F(ChooserInputProgram, ADoubleClickOnAFileOpensIt)
{
    save("home/picked.mec", {2.0});
    fs::create_directories(home_ / "sub");
    testsupport::writeFile(dir_ / "beside-home.txt", "x");  // the parent's file, HOME's sibling
    testsupport::Child child = startWithChooser("type=Mox_Open");
    const testsupport::Screenshot up(dir_ / "up.png");
    ASSERT_TRUE(up.ok());
    const ListView list = findList(up, dir_ / "up.txt");
    // "- home/", "+ sub/", "picked.mec", then the parent's entries.
    ASSERT_GE(list.rows.size(), 4u);
    const Row& sub = list.rows[1];
    const Row& picked = list.rows[2];
    // HOME's own entries stand right of the parent's.
    EXPECT_GT(sub.left, list.rows[3].left + 4);
    EXPECT_GT(picked.left, list.rows[3].left + 4);

    clickAt(list.left + 60, picked.middle(), "--repeat 2 --delay 120 1");
    testsupport::Result r;
    ASSERT_TRUE(finishes(child, r)) << "the double-click did not answer";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(projectFileRow(dir_ / "after.txt"), (home_ / "picked.mec").string());
}

TEST_F(ChooserInputProgram, TheWheelStopsWithTheLastLineShown)
{
    for (int i = 0; i < 40; ++i) testsupport::writeFile(home_ / ("f" + std::to_string(100 + i) + ".txt"), "x");
    testsupport::Child child = startWithChooser("type=Mox_Open");
    const ListView before = findList(testsupport::Screenshot(dir_ / "up.png"), dir_ / "up.txt");
    ASSERT_GT(before.rows.size(), 10u);
    // Far past the end of every folder listed.
    clickAt((before.left + before.right) / 2, (before.top + before.bottom) / 2, "--repeat 400 --delay 5 5");
    // The window's picture once two in a row agree: the wheel's last frame drawn.
    const fs::path shot = dir_ / "wheeled.png";
    std::string previous;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (std::system(("import -window " + window_ + " '" + shot.string() + "' 2>/dev/null").c_str()) != 0) continue;
        const std::string now = testsupport::readFile(shot);
        if (!now.empty() && now == previous) break;
        previous = now;
    }
    key("Escape");
    testsupport::Result r;
    ASSERT_TRUE(finishes(child, r));
    const testsupport::Screenshot wheeled(shot);
    ASSERT_TRUE(wheeled.ok());
    // Still the list: rows down to its bottom (the last lines), not an empty field.
    const ListView after = findList(wheeled, dir_ / "up.txt");
    ASSERT_GT(after.rows.size(), 10u) << "the list scrolled past its end";
    const int pitch = after.rows[1].top - after.rows[0].top;
    EXPECT_GT(after.rows.back().bottom, after.bottom - 2 * pitch);
}

}  // namespace
