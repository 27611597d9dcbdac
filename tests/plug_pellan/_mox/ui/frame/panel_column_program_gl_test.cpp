// The panel column and what is drawn beside it, through the program: a text
// field shows its text wherever its dialog sits relative to the column, and
// the wheel scrolls the column within its content. Window sizes come from the
// saved window place; checked on the screenshots of the test script.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Screenshot;

constexpr int kHeight = 700;
constexpr int kColumnW = 430;  // inside the column's 440 pixels

class PanelColumn : public testsupport::ProgramTest {
protected:
    void windowSize(int w, int h) {
        testsupport::writeFile(stateFolder() / "windowpos.txt",
                               "0\n0\n" + std::to_string(w) + "\n" + std::to_string(h) + "\n");
    }
    fs::path shot(const std::string& name) const { return dir_ / (name + ".png"); }
    std::string take(const std::string& name) const { return "@idle\n@screenshot " + shot(name).string() + "\n"; }
};

// The span of light text pixels over rows y0..y1 and columns x0..x1: the
// first and last column holding any.
struct Span {
    int first = -1;
    int last = -1;
};
Span textSpan(const Screenshot& s, int x0, int x1, int y0, int y1) {
    Span span;
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) {
            const int b = s.brightness(x, y);
            if (b > 450) {
                if (span.first < 0) span.first = x;
                span.last = x;
                break;
            }
        }
    }
    return span;
}

TEST_F(PanelColumn, TheReactionEditorShowsItsTextAcrossTheFieldAtEveryWindowWidth) {
    // Longer than a line of the field, which wraps it.
    const std::string reactions =
        "ES = E + P + LONGNAMEONE + INTERMEDIATE + ANOTHERLONGSPECIES + THIRDLONGSPECIES + FOURTH";
    int drawn = 0;
    for (const int width : {1024, 1300, 1600, 1920}) {
        SCOPED_TRACE(width);
        windowSize(width, kHeight);
        const testsupport::Result r =
            run("@idle\ntype=Mox_EditReaction\n@idle\ntype=ZUITextEditor_SetText toZUI=reactionText text='" +
                reactions + "'\n" + take("reactions") + "@quit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const Screenshot editor(shot("reactions"));
        ASSERT_TRUE(editor.ok());
        if (editor.width() != width) {
            // The display refused a window this wide (it must stay mostly on screen).
            std::printf("window %d wide not available on this display; drew at %d\n", width, editor.width());
            continue;
        }
        ++drawn;
        // The dialog is centred; its field spans 536 pixels about the centre,
        // and the first line lies 150 to 140 pixels above the centre.
        const int cx = width / 2;
        const int cy = kHeight / 2;
        const Span line = textSpan(editor, cx - 268, cx + 268, cy - 160, cy - 138);
        EXPECT_LT(line.first, cx - 250) << "the text starts at " << line.first;
        EXPECT_GT(line.last, cx + 150) << "the text ends at " << line.last;
    }
    EXPECT_GE(drawn, 3);
}

// Whether a row of the column strip carries something drawn (not one plain colour):
// plain rows match at any shift and would hide the true one.
bool drawnRow(const Screenshot& shot, int y) {
    for (int x = 1; x < kColumnW; ++x)
        for (int k = 0; k < 3; ++k)
            if (shot.at(x, y)[k] != shot.at(0, y)[k]) return true;
    return false;
}

// The vertical shift that moves the column strip of `before` onto `after`:
// the shift at which most drawn rows match (a column may scroll further than
// half the window, so every shift that leaves some rows in common is tried).
int columnShift(const Screenshot& before, const Screenshot& after, int* matched = nullptr) {
    int best = -1;
    int bestRows = -1;
    for (int s = 0; s < before.height() - 40; ++s) {
        int rows = 0;
        for (int y = 0; y + s < before.height(); ++y)
            rows += drawnRow(after, y) && after.sameRow(before, y, y + s, 0, kColumnW);
        if (rows > bestRows) {
            bestRows = rows;
            best = s;
        }
    }
    if (matched) *matched = bestRows;
    return best;
}

TEST_F(PanelColumn, TheWheelScrollsTheColumnWithinItsContent) {
    windowSize(1024, kHeight);
    const std::string wheelAt = "type=MouseSpoof action=MouseMove inPixels=1 x=200 y=350\n@frames 2\n";
    auto wheel = [](const char* dir, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += std::string("type=Key which=wheel") + dir + " x=0 y=1\n";
        return s;
    };
    auto sections = [](int open) {
        std::string s;
        for (const char* t : {"toggleDataFitEditor", "toggleExperimentEditor", "toggleDataRepository"}) {
            s += "type=ZUISet key=selected val=" + std::to_string(open) + " toZUI=" + t + "\n";
        }
        return s + "@idle\n";
    };
    const std::string script = sections(1) + take("top") + wheelAt + wheel("backward", 3) + take("three") +
                               wheel("backward", 40) + take("end") + wheel("backward", 1) + take("end1") +
                               wheel("forward", 1) + take("back1") +
                               // Shrinking sections pull the column back within its content.
                               sections(0) + take("shrunk") + sections(1) + take("reopened") +
                               "type=Mox_ZuiControlPanelTop zui=rawDataContainerPanel\n" + take("brought") +
                               "@quit\n";
    const testsupport::Result r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    const Screenshot top(shot("top")), three(shot("three")), end(shot("end")), end1(shot("end1")),
        back1(shot("back1")), shrunk(shot("shrunk")), reopened(shot("reopened")), brought(shot("brought"));
    for (const Screenshot* s : {&top, &three, &end, &end1, &back1, &shrunk, &reopened, &brought}) {
        ASSERT_TRUE(s->ok());
        ASSERT_EQ(s->height(), kHeight);
    }
    int rows = 0;
    EXPECT_EQ(columnShift(top, three, &rows), 3 * 40);  // three steps of 40 pixels
    EXPECT_GT(rows, kHeight / 2);
    // The end: the last step is cut to the content, and further steps do nothing.
    const int most = columnShift(top, end);
    EXPECT_GT(most, 3 * 40);
    EXPECT_LT(most, 40 * 40);
    EXPECT_EQ(columnShift(end, end1), 0);
    for (int y = 0; y < kHeight; ++y) ASSERT_TRUE(end.sameRow(end1, y, y, 0, kColumnW)) << y;
    EXPECT_EQ(columnShift(back1, end), 40);
    // The content's last row sits at the column's bottom, not the window behind it.
    int behind = 0;
    for (int x = 0; x < kColumnW; ++x) {
        bool same = true;
        for (int k = 0; k < 3; ++k) same = same && end.at(x, kHeight - 1)[k] == top.at(1010, kHeight - 10)[k];
        behind += same;
    }
    EXPECT_LT(behind, kColumnW / 2);
    // With the sections closed the content fits: the top shows again.
    for (int y = 0; y < 100; ++y) EXPECT_TRUE(shrunk.sameRow(top, y, y, 0, kColumnW)) << y;
    // A panel brought into view scrolls the column, within its content too.
    const int brought_by = columnShift(reopened, brought);
    EXPECT_GT(brought_by, 0);
    EXPECT_LE(brought_by, most);
}

bool intersect(const moxtest::DumpRow& a, const moxtest::DumpRow& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The grey of a species box of the network view.
bool speciesGrey(const unsigned char* p)
{
    for (int k = 0; k < 3; ++k)
        if (p[k] < 115 || p[k] > 175 || std::abs(p[k] - p[0]) > 12) return false;
    return true;
}

// At every window size the column and the plug-in view beside it share the
// width without overlapping, the network view and the plots keep to their own
// cells, no control of the column reaches past its edge, and the network is
// drawn whole in its cell (no species box cut at the cell's sides).
TEST_F(PanelColumn, NothingOverlapsAtAnyWindowSize)
{
    const fs::path project = dir_ / "two_masters.mec";
    fs::create_directories(dir_);
    fs::copy_file(fs::path(PELLAN_TEST_DATA) / "autotest" / "two_masters.mec", project);
    struct Size {
        int w;
        int h;
    };
    for (const Size size : {Size{700, 500}, Size{1024, 700}, Size{1600, 1000}}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        windowSize(size.w, size.h);
        const fs::path dump = dir_ / "layout.txt";
        const testsupport::Result r =
            run("@idle\ntype=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n" + take("sized") + "@dump " +
                    dump.string() + "\n@quit\n",
                {"-f=" + project.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const Screenshot picture(shot("sized"));
        ASSERT_TRUE(picture.ok());
        ASSERT_EQ(picture.width(), size.w);
        const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(dump);
        const std::map<std::string, moxtest::DumpRow> byName = moxtest::readDump(dump);
        const moxtest::DumpRow& column = byName.at("moxZUIScrollable");
        const moxtest::DumpRow& view = byName.at("pluginPanel");
        const moxtest::DumpRow& network = byName.at("Mox_ModelViewFS");
        EXPECT_FALSE(intersect(column, view));
        EXPECT_FLOAT_EQ(column.w + view.w, static_cast<float>(size.w));
        EXPECT_GE(view.w, 0.45f * static_cast<float>(size.w)) << "the plots and the network keep room";
        int plots = 0;
        for (const moxtest::DumpRow& w : rows) {
            if (!w.visible || w.name.rfind("Mox_ExperimentPlotPanel", 0) != 0) continue;
            ++plots;
            EXPECT_FALSE(intersect(w, network)) << w.name;
            EXPECT_FALSE(intersect(w, column)) << w.name;
        }
        EXPECT_EQ(plots, 2);
        for (const moxtest::DumpRow& w : moxtest::dumpSubtree(rows, "moxZUI"))
            if (w.visible && w.w > 0.f) EXPECT_LE(w.x + w.w, column.x + column.w + 0.5f) << w.name << " " << w.cls;
        int cut = 0;
        const int top = size.h - static_cast<int>(network.y + network.h);
        for (int y = top; y < top + static_cast<int>(network.h); ++y)
            for (const int x : {static_cast<int>(network.x), static_cast<int>(network.x + network.w) - 1})
                cut += speciesGrey(picture.at(x, y));
        EXPECT_EQ(cut, 0) << "species boxes cut at the network's sides";
    }
}

}  // namespace
