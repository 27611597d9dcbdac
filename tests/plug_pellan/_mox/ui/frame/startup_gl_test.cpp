// The plug-in's real start-up on the test run's display: the panel column is
// up, the tutorial hidden, and the start-up's layout check finds every name
// the frame addresses.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/frame/layout_names.h"
#include "plug_pellan/_mox/ui/frame/layout_check.h"
#include "plug_pellan/_mox/ui/support/startup_harness.h"

namespace {

using mox::panels::LayoutNameUser;

// The line the start-up traced; empty when none.
std::string layoutCheckLine(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Layout check: ", 0) == 0) return line;
    }
    return {};
}

// The names an "absent:" line lists, each with a blank on both sides.
std::string absentListed(const std::string& line) {
    const std::string prefix = "Layout check: absent:";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) + " " : std::string();
}

TEST(Startup, ShowsThePanelColumnHidesTheTutorialAndFindsTheFramesNames) {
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

    const std::string line = layoutCheckLine(run.trace);
    ASSERT_FALSE(line.empty()) << "no layout check in the trace";
    const std::string listed = absentListed(line);
    for (const auto& entry : mox::panels::layoutNames()) {
        if (entry.user != LayoutNameUser::Frame) continue;
        const std::string name(entry.name);
        EXPECT_EQ(listed.find(" " + name + " "), std::string::npos) << name << " reported absent: " << line;
        EXPECT_EQ(run.probe.find("absent " + name + "\n"), std::string::npos) << name;
    }
}

}  // namespace
