// The row a hand rests on in a long data list, with real X input (xdotool on
// an X server of the test's own): a collection above it opened or closed
// makes the column scroll by as much, so the click that follows selects that
// row and Delete removes it. Skipped without a display, Xvfb or xdotool.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "plug_pellan/_mox/model/repository_captions.h"
#include "plug_pellan/_mox/ui/support/real_input.h"

namespace {

namespace fs = std::filesystem;

using moxtest::DumpRow;
using moxtest::Hand;

// The shown label of that text among the rows of the data list.
const DumpRow* listLabel(const std::vector<DumpRow>& rows, const std::string& text)
{
    int listDepth = -1;
    for (const DumpRow& row : rows) {
        if (listDepth >= 0 && row.depth <= listDepth) listDepth = -1;
        if (row.name == "dataList") listDepth = row.depth;
        else if (listDepth >= 0 && row.cls == "ZUIText" && row.visible && row.text == text) return &row;
    }
    return nullptr;
}

class RowUnderThePointer : public moxtest::RealInputProgramTest {
protected:
    // A collection of six traces ("multi"), then eight of one trace each
    // ("bind_L1" .. "bind_L8").
    std::string importData()
    {
        std::vector<std::string> names{"multi"};
        for (int k = 1; k <= 8; ++k) names.push_back("bind_L" + std::to_string(k));
        std::string lines;
        for (const std::string& name : names) {
            const int columns = name == "multi" ? 6 : 1;
            std::string text = "time";
            for (int c = 0; c < columns; ++c) text += "\ts" + std::to_string(c);
            text += "\n";
            for (int i = 0; i < 30; ++i) {
                text += std::to_string(0.1 * i);
                for (int c = 1; c <= columns; ++c) text += "\t" + std::to_string(std::exp(-0.1 * i * c));
                text += "\n";
            }
            const fs::path file = dir_ / (name + ".txt");
            testsupport::writeFile(file, text);
            lines += "@answer " + file.string() +
                     "\ntype=Mox_BeginImportData2 importDataType=0\n@idle\ntype=Mox_FinishImportData2\n@idle\n";
        }
        return lines;
    }
};

// The pointer rests on "bind_L3", the column wheeled near its end; "multi"
// above it opens (or, opened before, closes) its six traces. The row used to
// move by their height under the pointer, so the click selected a
// neighbour ("multi"'s traces or "bind_L1"), and Delete removed that one.
TEST_F(RowUnderThePointer, RowsAboveOpenedOrClosedLeaveItInPlaceForTheClickAndDelete)
{
    struct Case {
        const char* what;
        int w, h;
        bool openBefore;
    };
    const Case cases[] = {
        {"opened at 1024x700", 1024, 700, false},
        {"opened at 1600x1000", 1600, 1000, false},
        {"closed at 1024x700", 1024, 700, true},
    };
    const std::string toggle = "type=ZUIList_ExpanderClicked toZUI=dataList itemId=0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rememberWindowSize(c.w, c.h);
        std::string before = importData() + "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n@idle\n" +
                             (c.openBefore ? toggle + "@idle\n" : "") +
                             "type=MouseSpoof action=MouseMove inPixels=1 x=200 y=350\n@frames 2\n";
        // To the end of the column and three steps back, so that it can scroll either way.
        for (int i = 0; i < 60; ++i) before += "type=Key which=wheelbackward x=0 y=1\n";
        for (int i = 0; i < 3; ++i) before += "type=Key which=wheelforward x=0 y=1\n";
        const std::string shots = (dir_ / (std::to_string(c.w) + "x" + std::to_string(c.h) +
                                           (c.openBefore ? "_close_" : "_open_"))).string();
        const fs::path saved = dir_ / "saved.mec";
        fs::remove(saved);
        const auto rest = [](const Hand& hand) {
            const DumpRow* row = listLabel(hand.rows(), "bind_L3");
            ASSERT_NE(row, nullptr);
            hand.moveTo(row->name);
        };
        const auto click = [](const Hand& hand) { hand.clickHere(); };
        const auto remove = [](const Hand& hand) { hand.click("repoDelete"); };
        // Each hand's lines end as the others' do: idle, then the dump.
        const std::string settle = "@idle\n@frames 10\n@idle\n";
        const std::vector<std::string> after{
            // Frames for the pointer's motion to arrive first.
            "@frames 5\n@idle\n@screenshot " + shots + "before.png\n" + toggle + "@idle\n@frames 5\n@screenshot " +
                shots + "after.png\n" + settle,
            "@idle\ntype=Mox_ZuiBringIntoView zui=repoDelete\n" + settle,
            "@idle\ntype=Mox_Save filespec='" + saved.string() + "'\n@idle\n" + settle};
        const std::vector<std::vector<DumpRow>> dumps = runHands({}, before, {rest, click, remove}, after);
        ASSERT_EQ(dumps.size(), 4u);

        const DumpRow* rested = listLabel(dumps[0], "bind_L3");
        ASSERT_NE(rested, nullptr);
        ASSERT_GE(rested->y, 0.f);
        ASSERT_LE(rested->y + rested->h, static_cast<float>(c.h));
        EXPECT_EQ(listLabel(dumps[0], "s0") != nullptr, c.openBefore);
        const DumpRow* moved = listLabel(dumps[1], "bind_L3");
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(listLabel(dumps[1], "s0") != nullptr, !c.openBefore) << "multi did not turn";
        EXPECT_FLOAT_EQ(moved->y, rested->y) << "the row moved under the pointer";

        EXPECT_EQ(listLabel(dumps[3], "bind_L3"), nullptr) << "Delete left the row";
        auto read = mox::readProject(saved.string());
        ASSERT_TRUE(read.document.has_value());
        std::set<std::string> names;
        // Named as the list names them: by the file each came from.
        for (const int id : read.document->repository.collectionIdsInCreationOrder(false))
            names.insert(mox::getSourceForData(read.document->model, read.document->repository, id));
        EXPECT_EQ(names, (std::set<std::string>{"multi", "bind_L1", "bind_L2", "bind_L4", "bind_L5", "bind_L6",
                                                "bind_L7", "bind_L8"}));
    }
}

}  // namespace
