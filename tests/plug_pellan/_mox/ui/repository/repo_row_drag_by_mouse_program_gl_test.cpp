// Dragging a repository row onto an observable with real X input (xdotool on
// an X server of the test's own), the panel column scrolled to its end: the
// press that selects the row must not move the column under the pointer.
// Skipped without a display, Xvfb or xdotool.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plug_pellan/_mox/ui/support/real_input.h"

namespace {

namespace fs = std::filesystem;

using moxtest::Document;
using moxtest::Dump;
using moxtest::Hand;

class RepoRowDragByMouse : public moxtest::RealInputProgramTest {
protected:
    // Three measured traces, each a collection of its own.
    std::string importThreeTraces()
    {
        std::string lines;
        for (int k = 1; k <= 3; ++k) {
            std::string text = "time\tsignal\n";
            for (int i = 0; i < 30; ++i)
                text += std::to_string(0.1 * i) + "\t" + std::to_string(std::exp(-0.1 * i * k)) + "\n";
            const fs::path file = dir_ / ("trace" + std::to_string(k) + ".txt");
            testsupport::writeFile(file, text);
            lines += "@answer " + file.string() +
                     "\ntype=Mox_BeginImportData2 importDataType=0\n@idle\ntype=Mox_FinishImportData2\n@idle\n";
        }
        return lines;
    }
};

// The first collection opened to show its trace, the column wheeled to its
// end: the trace's row, pressed and dragged by the mouse onto the
// observable's row, lands there, also when let go near the row's top edge. Selecting the trace shortens the sigma
// options below the list; the column used to follow at once, moving the rows
// under the pointer by that much, and the drop missed the observable.
TEST_F(RepoRowDragByMouse, ATraceDraggedFromTheEndOfTheColumnLandsOnTheObservable)
{
    rememberWindowSize(1024, 700);
    std::string before = importThreeTraces() +
                         "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                         "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n@idle\n"
                         "type=ZUIList_ExpanderClicked toZUI=dataList itemId=0\n@idle\n"
                         "type=MouseSpoof action=MouseMove inPixels=1 x=200 y=350\n@frames 2\n";
    for (int i = 0; i < 60; ++i) before += "type=Key which=wheelbackward x=0 y=1\n";
    Dump dump;
    const Document saved = runWithHand(
        save("drag.mec", {1.0}), before,
        [](const Hand& hand) {
            ASSERT_NE(hand.widget("Mox_ExperimentObservablesEdit00"), nullptr);
            // Dropped near the row's top, where a hand may well let go.
            hand.drag(hand.firstShown("ZUIText", "signal"), "Mox_ExperimentObservablesEdit00", 8, 6);
        },
        0, dump);
    ASSERT_FALSE(saved.model.experiments.empty());
    EXPECT_FALSE(saved.model.experiments[0].mixsteps.at(0).dataRefs.empty());
}

}  // namespace
