// The panel column through the program: a panel that a button opens comes
// into view wherever it stands in the long column, and a thin bar at the
// column's right edge shows where the view stands in its content.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plug_pellan/_mox/ui/support/import_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;

constexpr int kWindowH = 700;

class PanelIntoView : public moxtest::ImportProgramTest {
protected:
    fs::path dataFile()
    {
        std::string text = "time\tsignal\n";
        for (int i = 0; i < 20; ++i) text += std::to_string(0.1 * i) + "\t" + std::to_string(1.0 / (1 + i)) + "\n";
        const fs::path file = dir_ / "trace.txt";
        testsupport::writeFile(file, text);
        return file;
    }
};

// Whether the widget of the dump lies within the window's height (its top,
// when it is taller than the window).
bool inView(const Dump& dump, const std::string& name)
{
    const moxtest::DumpRow& w = dump.at(name);
    const float top = w.y + w.h;
    return top <= kWindowH + 0.5f && (w.y >= -0.5f || top >= kWindowH - 0.5f);
}

TEST_F(PanelIntoView, APanelAButtonOpensComesIntoView)
{
    struct Case {
        const char* panel;
        std::string open;  // the message its button sends
    };
    for (const Case& c : {Case{"rawDataFittingPanel", "type=Mox_ShowRawDataFitting toggle=1\n"},
                          Case{"observableOptionsPanel", moxtest::press("Exp0Obs0aFit")}}) {
        SCOPED_TRACE(c.panel);
        rememberWindowSize(1024, kWindowH);
        Dump dump;
        runDumpAndSave(project(),
                       importLines(dataFile(), 0) + "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n" +
                           "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n@idle\n" + c.open + "@idle\n",
                       dump);
        ASSERT_TRUE(moxtest::visible(dump, c.panel));
        const moxtest::DumpRow& w = dump.at(c.panel);
        EXPECT_TRUE(inView(dump, c.panel)) << "bottom " << w.y << ", height " << w.h;
    }
}

// The column reaches below the window from the start: the bar's thumb stands
// at its top, and at its bottom once the wheel has taken the column to its end.
TEST_F(PanelIntoView, TheColumnShowsWhereItStands)
{
    rememberWindowSize(1024, kWindowH);
    const fs::path top = dir_ / "top.png", end = dir_ / "end.png";
    std::string wheel = "type=MouseSpoof action=MouseMove inPixels=1 x=200 y=350\n@frames 2\n";
    for (int i = 0; i < 60; ++i) wheel += "type=Key which=wheelbackward x=0 y=1\n";
    Dump dump;
    runDumpAndSave(project(),
                   "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n@idle\n@screenshot " + top.string() +
                       "\n" + wheel + "@idle\n@screenshot " + end.string() + "\n",
                   dump);
    const testsupport::Screenshot atTop(top), atEnd(end);
    ASSERT_TRUE(atTop.ok() && atEnd.ok());
    ASSERT_EQ(atTop.height(), kWindowH);
    // The thumb is lighter than the track and the column's dark colour.
    auto thumbRows = [](const testsupport::Screenshot& s, int y0, int y1) {
        int rows = 0;
        for (int y = y0; y < y1; ++y) rows += s.brightness(438, y) > 400;
        return rows;
    };
    EXPECT_GT(thumbRows(atTop, 0, 30), 25);
    EXPECT_EQ(thumbRows(atTop, kWindowH - 30, kWindowH), 0);
    EXPECT_GT(thumbRows(atEnd, kWindowH - 30, kWindowH), 25);
    EXPECT_EQ(thumbRows(atEnd, 0, 30), 0);
}

}  // namespace
