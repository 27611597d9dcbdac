// The plug-in's real start-up on the test run's display: the panel column is
// up, the tutorial hidden, and the start-up's layout check finds every name
// the plug-in addresses.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/frame/layout_names.h"
#include "plug_pellan/_mox/ui/frame/layout_check.h"
#include "plug_pellan/_mox/ui/support/startup_harness.h"

namespace {

// The line the start-up traced; empty when none.
std::string layoutCheckLine(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Layout check: ", 0) == 0) return line;
    }
    return {};
}

TEST(Startup, ShowsThePanelColumnHidesTheTutorialAndFindsEveryAddressedName) {
    if (moxtest::displayMissing()) GTEST_SKIP() << "no display (run under xvfb-run)";
    moxtest::StartupOptions options;
    options.frames = 5;
    const moxtest::StartupRun run = moxtest::runStartup(options, [] {
        std::string report = moxtest::widgetStates({"moxZUIScrollable", "moxZUI", "projectContainerPanel",
                                                    "moxTutorial", "moxMinimalUI", "moxColorPicker"});
        for (const std::string& name : absentLayoutNames()) report += "absent " + name + "\n";
        return report;
    });
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    ASSERT_TRUE(run.probeRan) << run.standardError;

    for (const char* expected : {"moxZUIScrollable=shown\n", "moxZUI=shown\n", "projectContainerPanel=shown\n",
                                 "moxTutorial=hidden\n", "moxMinimalUI=hidden\n", "moxColorPicker=hidden\n"}) {
        EXPECT_NE(run.probe.find(expected), std::string::npos) << expected << "in\n" << run.probe;
    }

    // Every name the plug-in addresses, not only the frame's: a message to a
    // missing one would reach no widget.
    const std::string line = layoutCheckLine(run.trace);
    ASSERT_FALSE(line.empty()) << "no layout check in the trace";
    EXPECT_EQ(line, "Layout check: all " + std::to_string(mox::panels::layoutNames().size()) + " names present");
    EXPECT_EQ(run.probe.find("absent "), std::string::npos) << run.probe;
}

}  // namespace
