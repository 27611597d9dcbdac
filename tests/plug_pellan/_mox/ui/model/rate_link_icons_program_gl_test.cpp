// The boxes beside the rate constants, read from the program's screenshot:
// the held-fixed mark is a square, not a dash, and a link letter stands
// upright and whole ("b" with its bowl low, not a "p"); the hint under the
// table says what the states mean. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/support/plot_pixels.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Screenshot;

struct Ink {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    std::vector<std::pair<int, int>> pixels;
    bool empty() const { return pixels.empty(); }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

// The dark blue ink of the icon drawn at the selector's place (the picture
// is drawn 1.12 times the widget's height square from its lower left).
Ink iconInk(const Screenshot& s, const moxtest::DumpRow& selector)
{
    const moxtest::PixelBox widget = moxtest::pixelBoxOf(selector, s.height());
    const int side = static_cast<int>(std::max(selector.w, selector.h) * 1.12f) + 2;
    Ink ink;
    for (int y = std::max(0, widget.y1 - side); y < std::min(s.height(), widget.y1 + 1); ++y)
        for (int x = std::max(0, widget.x0 - 1); x < std::min(s.width(), widget.x0 + side); ++x) {
            const unsigned char* p = s.at(x, y);
            if (!(p[0] < 100 && p[2] > p[0] + 70)) continue;
            ink.pixels.emplace_back(x, y);
            ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
            ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
        }
    return ink;
}

class RateLinkIcons : public testsupport::ProgramTest {};

TEST_F(RateLinkIcons, FixedAndLinkedStatesAreDrawnWholeAndExplained)
{
    const fs::path project = dir_ / "rates.mec";
    {
        xcore::document::ProjectDocument document;
        mox::session::test::loadEquilibriumProject(document);
        document.model.metadata.reactionText = "A = B";
        ASSERT_TRUE(moxtest::writeProjectFile(project, document));
    }
    const fs::path shot = dir_ / "rates.png";
    const fs::path dumpPath = dir_ / "dump.txt";
    // k+1 held fixed (state 1), k-1 in the group of the letter b (state 3).
    const testsupport::Result r =
        run("@idle\ntype=Mox_RateLinkChanged which=0 selected=1\ntype=Mox_RateLinkChanged which=1 selected=3\n"
            "@idle\ntype=Mox_LinkedReactionRatesTableRebuild\n@idle\n@dump " +
                dumpPath.string() + "\n@screenshot " + shot.string() + "\n@quit\n",
            {"-f=" + project.string()});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(dumpPath);
    std::vector<moxtest::DumpRow> selectors;
    std::string hint;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == "holdFixedUI") hint = rows[i].text;
        if (rows[i].name != "ratesDynamicTablePanel") continue;
        for (std::size_t j = i + 1; j < rows.size() && rows[j].depth > rows[i].depth; ++j)
            if (rows[j].cls == "ZUICheckMulti" && rows[j].visible) selectors.push_back(rows[j]);
    }
    ASSERT_EQ(selectors.size(), 2u);
    for (const char* word : {"fixed", "letter", "linked"}) EXPECT_NE(hint.find(word), std::string::npos) << hint;

    const Screenshot s(shot);
    ASSERT_TRUE(s.ok());

    const Ink fixed = iconInk(s, selectors[0]);
    ASSERT_FALSE(fixed.empty());
    EXPECT_GE(fixed.height(), 4);
    EXPECT_GE(fixed.height() * 10, fixed.width() * 7) << fixed.width() << " x " << fixed.height();

    // b: a stem the whole height on the left, the bowl's right side (the
    // rightmost sixth) below the top third (rows grow downwards).
    const Ink b = iconInk(s, selectors[1]);
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.height(), 8);
    const int topThird = b.y0 + b.height() / 3;
    const int lowThird = b.y1 - b.height() / 3;
    const int rightSide = b.x1 - b.width() / 6;
    int rightHigh = 0, rightLow = 0, stemTop = b.y1, stemBottom = b.y0;
    for (const auto& [x, y] : b.pixels) {
        if (x >= rightSide && y < topThird) ++rightHigh;
        if (x >= rightSide && y > lowThird) ++rightLow;
        if (x <= b.x0 + 1) stemTop = std::min(stemTop, y), stemBottom = std::max(stemBottom, y);
    }
    EXPECT_GT(rightLow, 0);
    EXPECT_EQ(rightHigh, 0);
    EXPECT_GE(stemBottom - stemTop + 1, b.height() - 1);
}

}  // namespace
