#pragma once
// Real X input for program tests: the program runs on an X server of the
// test's own (`testsupport::PrivateDisplay`), opens a project, dumps its widgets and waits
// (@wait) while xdotool moves, clicks and types as a hand does; then it goes
// on with the script, dumps and saves. Skipped without Xvfb or xdotool.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "support/x_input.h"

namespace moxtest {

// What the hand does, as xdotool commands on the program's window.
class Hand {
public:
    Hand(std::string window, std::vector<DumpRow> rows) : window_(std::move(window)), rows_(std::move(rows)) {}

    // The rectangle of the named widget as the dump before the hand showed it.
    const DumpRow* widget(const std::string& name) const
    {
        for (const DumpRow& row : rows_)
            if (row.name == name) return &row;
        return nullptr;
    }
    // Every widget of that dump, in its order.
    const std::vector<DumpRow>& rows() const { return rows_; }
    // The name of the first shown widget of the class (and of that text, if
    // one is given), in tree order ("" if none).
    std::string firstShown(const std::string& cls, const std::string& text = "") const
    {
        for (const DumpRow& row : rows_)
            if (row.cls == cls && row.visible && (text.empty() || row.text == text)) return row.name;
        ADD_FAILURE() << "no shown " << cls << " " << text;
        return "";
    }
    // A left click in the middle of the widget.
    void click(const std::string& name) const
    {
        const auto [x, y] = middle(name);
        if (x < 0) return;
        xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"});
    }
    // The pointer brought to the middle of the widget and left there.
    void moveTo(const std::string& name) const
    {
        const auto [x, y] = middle(name);
        if (x < 0) return;
        xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
    }
    // A left click where the pointer rests.
    void clickHere() const { xdotool({"click", "1"}); }
    // A click of `button` (1 left, 3 right) at the fractions (fx, fy) of the widget
    // from its top left, with the keys `modifiers` ("shift", "shift+ctrl") held down.
    void clickWith(const std::string& name, double fx, double fy, int button, const std::string& modifiers) const
    {
        const DumpRow* w = widget(name);
        const DumpRow* root = widget("root");
        if (!w || !root) {
            ADD_FAILURE() << "no widget " << name << " or root among " << rows_.size();
            return;
        }
        const int x = static_cast<int>(w->x + fx * w->w);
        const int y = static_cast<int>(root->h - (w->y + w->h) + fy * w->h);
        xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "keydown", modifiers,
                 "sleep", "0.1", "click", std::to_string(button), "sleep", "0.1", "keyup", modifiers});
    }
    // The left button pressed in the middle of `from`, the pointer carried in `steps`
    // steps to `to`, `belowTop` pixels under its top (its middle when negative), and the
    // button let go there, as a hand drags.
    void drag(const std::string& from, const std::string& to, int steps = 12, int belowTop = -1) const
    {
        const DumpRow* a = widget(from);
        const DumpRow* b = widget(to);
        if (!a || !b) {
            ADD_FAILURE() << "no widget " << (a ? to : from) << " to drag among " << rows_.size();
            return;
        }
        drag(*a, *b, steps, belowTop);
    }
    void drag(const DumpRow& from, const DumpRow& to, int steps = 12, int belowTop = -1) const
    {
        const auto [x0, y0] = middle(from);
        auto [x1, y1] = middle(to);
        if (x0 < 0 || x1 < 0) return;
        if (belowTop >= 0) y1 = static_cast<int>(widget("root")->h - (to.y + to.h)) + belowTop;
        std::vector<std::string> args{"mousemove", "--window", window_, std::to_string(x0), std::to_string(y0),
                                      "mousedown", "1", "sleep", "0.2"};
        for (int step = 1; step <= steps; ++step) {
            const int x = x0 + (x1 - x0) * step / steps;
            const int y = y0 + (y1 - y0) * step / steps;
            args.insert(args.end(), {"sleep", "0.05", "mousemove", "--window", window_, std::to_string(x),
                                     std::to_string(y)});
        }
        args.insert(args.end(), {"sleep", "0.2", "mouseup", "1"});
        xdotool(args);
    }
    // A left click as a hand makes one: the button held for `holdMs` while
    // the pointer slides a pixel sideways, so that the program sees it move
    // between the press and the release.
    void handClick(const std::string& name, int holdMs = 150) const
    {
        const auto [x, y] = middle(name);
        if (x < 0) return;
        const std::string half = std::to_string(holdMs / 2000.0);
        xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "mousedown", "1", "sleep",
                 half, "mousemove", "--window", window_, std::to_string(x + 1), std::to_string(y), "sleep", half,
                 "mouseup", "1"});
    }
    // Characters typed with `ms` milliseconds between keys.
    void type(const std::string& text, int ms = 12) const
    {
        xdotool({"type", "--delay", std::to_string(ms), "--", text});
    }
    // Keys by their X names ("Return", "BackSpace", "ctrl+a"); a key pressed
    // twice needs some milliseconds between the presses, as a hand leaves.
    void keys(const std::vector<std::string>& names, int ms = 12) const
    {
        std::vector<std::string> args{"key", "--delay", std::to_string(ms)};
        args.insert(args.end(), names.begin(), names.end());
        xdotool(args);
    }

    static bool run(const std::vector<std::string>& args)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            std::vector<std::string> copy = args;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    // The middle of the widget in window pixels (the dump counts y up from the window's
    // bottom, X down from its top); x is -1 when the dump has no such widget.
    std::pair<int, int> middle(const std::string& name) const
    {
        const DumpRow* w = widget(name);
        if (!w) {
            ADD_FAILURE() << "no widget " << name << " among " << rows_.size();
            return {-1, -1};
        }
        return middle(*w);
    }
    std::pair<int, int> middle(const DumpRow& w) const
    {
        const DumpRow* root = widget("root");
        if (!root) {
            ADD_FAILURE() << "no root among " << rows_.size();
            return {-1, -1};
        }
        return {static_cast<int>(w.x + w.w / 2.f), static_cast<int>(root->h - (w.y + w.h / 2.f))};
    }

    void xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        EXPECT_TRUE(run(args)) << args[1];
    }

    std::string window_;
    std::vector<DumpRow> rows_;
};

class RealInputProgramTest : public ExperimentsProgramTest {
protected:
    void SetUp() override
    {
        ExperimentsProgramTest::SetUp();
        if (IsSkipped()) return;
        if (!Hand::run({"sh", "-c", "command -v Xvfb >/dev/null && command -v xdotool >/dev/null"}))
            GTEST_SKIP() << "no Xvfb or xdotool";
        display_ = std::make_unique<testsupport::PrivateDisplay>("1280x2000x24");
        ASSERT_TRUE(display_->ok()) << "Xvfb gave no display";
        // Tall enough that the experiment's rows stand in the window below the model.
        rememberWindowSize(1024, 1900);
    }
    void TearDown() override
    {
        display_.reset();
        ExperimentsProgramTest::TearDown();
    }

    // Opens the project with the experiments shown, runs `before`, lets the
    // hand act while every frame sleeps `slowMs` (0: frames at full speed),
    // then dumps and saves; the saved document.
    Document runWithHand(const std::filesystem::path& project, const std::string& before,
                         const std::function<void(const Hand&)>& hand, int slowMs, Dump& dump)
    {
        const std::filesystem::path ready = dir_ / "ready.txt";
        // Dumped after the ready dump: once it exists, the ready dump is whole.
        const std::filesystem::path written = dir_ / "ready_written.txt";
        const std::filesystem::path go = dir_ / "go";
        const std::filesystem::path saved = dir_ / "saved.mec";
        std::filesystem::remove(ready);
        std::filesystem::remove(written);
        std::filesystem::remove(go);
        std::filesystem::remove(saved);
        const std::string script =
            "@idle\ntype=ZUIShow toZUI=moxExperimentSection\n@idle\n" + before +
            // A panel built by a timed message stands after some frames more.
            "@idle\n@frames 30\n@idle\n@dump " + ready.string() + "\n@dump " + written.string() + "\n@slow " +
            std::to_string(slowMs) + "\n@wait " + go.string() + "\n@slow 0\n@idle\n@dump " +
            dumpFile().string() + "\ntype=Mox_Save filespec='" + saved.string() + "'\n@idle\n@quit\n";
        const testsupport::Child child = start(script, PELLAN_PROGRAM, {}, {"-f=" + project.string()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!std::filesystem::exists(written) && std::chrono::steady_clock::now() < deadline &&
               waitpid(child.pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (std::filesystem::exists(written)) {
            const std::string window = windowOf(child.pid);
            EXPECT_FALSE(window.empty()) << "no window of the program";
            if (!window.empty()) hand(Hand(window, readDumpRows(ready)));
        } else {
            ADD_FAILURE() << "the program never got ready";
        }
        testsupport::writeFile(go, "");
        const testsupport::Result r = wait(child);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;
        dump = readDump(dumpFile());
        auto read = mox::readProject(saved.string());
        EXPECT_TRUE(read.document.has_value());
        return read.document ? std::move(*read.document) : Document{};
    }

    // Starts the program with `args`, runs `before`, then lets each hand act
    // in turn on the widgets as the program dumped them just before it; the
    // dumps before each hand and the one after the last. Between hand i and
    // the next dump the program idles, or, when `afterHand[i]` is given and
    // not empty, runs those lines instead (frames and dumps of a job the hand
    // started, the next hand acting while it still runs). `atEnd` runs once
    // the last dump is made (a save, say).
    std::vector<std::vector<DumpRow>> runHands(const std::vector<std::string>& args, const std::string& before,
                                               const std::vector<std::function<void(const Hand&)>>& hands,
                                               const std::vector<std::string>& afterHand = {},
                                               const std::string& atEnd = "")
    {
        std::string script = "@idle\n" + before;
        const auto dumpAt = [&](std::size_t i) { return dir_ / ("hand_" + std::to_string(i) + ".txt"); };
        const auto writtenAt = [&](std::size_t i) { return dir_ / ("hand_" + std::to_string(i) + "_written.txt"); };
        const auto goAt = [&](std::size_t i) { return dir_ / ("hand_" + std::to_string(i) + "_go"); };
        for (std::size_t i = 0; i <= hands.size(); ++i) {
            std::filesystem::remove(dumpAt(i));
            std::filesystem::remove(writtenAt(i));
            std::filesystem::remove(goAt(i));
            const bool ownLines = i > 0 && i - 1 < afterHand.size() && !afterHand[i - 1].empty();
            script += ownLines ? afterHand[i - 1] : "@idle\n@frames 10\n@idle\n";
            script += "@dump " + dumpAt(i).string() + "\n@dump " + writtenAt(i).string() + "\n";
            if (i < hands.size()) script += "@wait " + goAt(i).string() + "\n";
        }
        script += atEnd + "@quit\n";
        const testsupport::Child child = start(script, PELLAN_PROGRAM, {}, args);
        std::string window;
        std::vector<std::vector<DumpRow>> dumps;
        for (std::size_t i = 0; i <= hands.size(); ++i) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!std::filesystem::exists(writtenAt(i)) && std::chrono::steady_clock::now() < deadline &&
                   waitpid(child.pid, nullptr, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!std::filesystem::exists(writtenAt(i))) {
                ADD_FAILURE() << "the program never dumped its widgets before hand " << i;
                break;
            }
            dumps.push_back(readDumpRows(dumpAt(i)));
            if (i == hands.size()) break;
            if (window.empty()) window = windowOf(child.pid);
            EXPECT_FALSE(window.empty()) << "no window of the program";
            if (!window.empty()) hands[i](Hand(window, dumps.back()));
            testsupport::writeFile(goAt(i), "");
        }
        for (std::size_t i = 0; i < hands.size(); ++i) testsupport::writeFile(goAt(i), "");
        const testsupport::Result r = wait(child);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;
        return dumps;
    }

private:
    // The program's window, found by its process id; the pointer is put into
    // it, so that without a window manager the keys go there.
    static std::string windowOf(pid_t pid)
    {
        const std::filesystem::path out =
            std::filesystem::temp_directory_path() / ("pellan_window_" + std::to_string(::getpid()));
        const bool found = Hand::run({"sh", "-c", "timeout 30 xdotool search --sync --pid " + std::to_string(pid) +
                                                      " | head -n 1 > " + out.string()});
        std::string window = found ? testsupport::readFile(out) : std::string();
        std::filesystem::remove(out);
        while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
        if (!window.empty()) Hand::run({"xdotool", "mousemove", "--window", window, "600", "20"});
        return window;
    }

    std::unique_ptr<testsupport::PrivateDisplay> display_;
};

}  // namespace moxtest
