// The observable's options button clicked with the mouse through the window
// system (xdotool, on an X server of the test's own), as a person clicks it:
// the options panel opens under the observable, and a click on "Back" closes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"
#include "support/x_input.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;

class ObservableOptionsByMouse : public moxtest::ExperimentsProgramTest {
protected:
    void SetUp() override
    {
        ExperimentsProgramTest::SetUp();
        if (IsSkipped()) return;
        if (!testsupport::xdotoolInstalled()) GTEST_SKIP() << "xdotool or Xvfb is not installed";
    }

    // Clicks the middle of the named widget of the dump, in window pixels
    // from the top left (the dump's y grows upward from the bottom).
    void clickOn(pid_t pid, const Dump& dump, const std::string& name)
    {
        ASSERT_TRUE(dump.count(name)) << name;
        ASSERT_TRUE(dump.count("root"));
        const moxtest::DumpRow& w = dump.at(name);
        ASSERT_TRUE(w.visible) << name;
        const int x = static_cast<int>(w.x + w.w / 2);
        const int y = static_cast<int>(dump.at("root").h - (w.y + w.h / 2));
        ASSERT_TRUE(testsupport::clickInWindow(pid, x, y)) << "xdotool could not click at " << x << "," << y;
    }
};

TEST_F(ObservableOptionsByMouse, AClickOnAFitOpensTheOptionsAndAClickOnBackClosesThem)
{
    const testsupport::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "no X server of the test's own";
    rememberWindowSize(1024, 700);
    const fs::path project = save("one.mec", {4.0});
    const fs::path before = dir_ / "before.txt", opened = dir_ / "opened.txt", closed = dir_ / "closed.txt";
    const fs::path ready1 = dir_ / "ready1", go1 = dir_ / "go1", ready2 = dir_ / "ready2", go2 = dir_ / "go2";
    const std::string script = "@idle\ntype=ZUIShow toZUI=moxExperimentSection\n@idle\n"
                               "type=Mox_ZuiControlPanelTop zui=Exp0Obs0aFit\n@idle\n" +
                               testsupport::pauseForTest(before, ready1, go1) + "@idle\n" +
                               testsupport::pauseForTest(opened, ready2, go2) + "@idle\n@dump " + closed.string() +
                               "\n@quit\n";
    const testsupport::Child child = start(script, PELLAN_PROGRAM, {}, {"-f=" + project.string()});

    struct Step {
        const fs::path& ready;
        const fs::path& go;
        const fs::path& dump;
    };
    for (const Step& step : {Step{ready1, go1, before}, Step{ready2, go2, opened}}) {
        ASSERT_TRUE(testsupport::awaitFile(step.ready, child)) << testsupport::readFile(child.err);
        clickOn(child.pid, moxtest::readDump(step.dump), "Exp0Obs0aFit");
        testsupport::releaseScript(step.go);
    }
    const testsupport::Result r = wait(child);
    ASSERT_EQ(r.status, 0) << r.err;

    struct Case {
        const char* when;
        fs::path dump;
        bool open;
    };
    for (const Case& c : {Case{"before", before, false}, Case{"after a click on aFit", opened, true},
                          Case{"after a click on Back", closed, false}}) {
        SCOPED_TRACE(c.when);
        const Dump dump = moxtest::readDump(c.dump);
        EXPECT_EQ(moxtest::visible(dump, "observableOptionsPanel"), c.open);
        EXPECT_EQ(moxtest::text(dump, "Exp0Obs0aFit"), c.open ? "Back" : "aFit");
    }
}

}  // namespace
