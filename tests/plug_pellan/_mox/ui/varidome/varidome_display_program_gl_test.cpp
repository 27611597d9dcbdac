// The Varidome views through the program after the things a user does: a 1D
// run keeps its chi2 profiles on screen (no grids follow to fill a 3D view),
// and collapsing the Varidome section takes the views off the plots.
// Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"
#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;

constexpr const char* kViews[] = {"Mox_ZUIVaridomeNorm", "Mox_ZUIVaridome2D", "Mox_ZUIVaridomeChi2",
                                  "Mox_ZUIVaridome3D", "Mox_ZUIVaridomeSingleParam"};

// Saturated pixels (a chi2 colour of the ramp) in a window rectangle.
int colouredPixels(ZBits& image, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = image.pixel(x, y);
            const int hi = std::max({p[0], p[1], p[2]});
            const int lo = std::min({p[0], p[1], p[2]});
            n += hi >= 200 && lo <= 80;
        }
    return n;
}

class VaridomeDisplayProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(VaridomeDisplayProgram, AOneDimensionalRunKeepsItsProfilesOnScreen)
{
    const fs::path project = save("fitted.mec", {2.0}, [](moxtest::Document& d) {
        mox::session::test::loadFittedDocument(d, xcore::Settings{});
    });
    const fs::path shot = dir_ / "run1d.png";
    const fs::path dump = dir_ / "run1d.txt";
    Dump last;
    runDumpAndSave(project,
                   "type=Mox_computeVaridomeBegin restart=1 gridsample=0\n@idle\n@frames 5\n@screenshot " +
                       shot.string() + "\n@dump " + dump.string() + "\n",
                   last);
    const Dump d = moxtest::readDump(dump);
    EXPECT_TRUE(moxtest::visible(d, "Mox_ZUIVaridomeChi2")) << "the profiles of the two rates";
    EXPECT_FALSE(moxtest::visible(d, "Mox_ZUIVaridome3D")) << "no grids: nothing to draw in 3D";
    EXPECT_TRUE(moxtest::visible(d, "Mox_ZUIVaridome2D"));

    // The profiles' upper two thirds of the area left of the normalised strip
    // hold the trials in their chi2 colours.
    ZBits image;
    ASSERT_TRUE(zGraphFileLoad(shot.string().c_str(), &image, 0, 0));
    const int left = 440, right = 440 + static_cast<int>(0.67 * (image.w() - 440));
    EXPECT_GT(colouredPixels(image, left, 0, right, static_cast<int>(image.h() * 0.6)), 150);
}

TEST_F(VaridomeDisplayProgram, CollapsingTheSectionTakesTheViewsOffThePlots)
{
    const fs::path project =
        save("vd.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadTwoRateVaridomeProject(d); });
    const fs::path open = dir_ / "open.txt";
    const fs::path collapsed = dir_ / "collapsed.txt";
    Dump last;
    runDumpAndSave(project,
                   "type=ZUISet key=selected val=1 toZUI=toggleVaridomeEditor\n@idle\n"
                   "type=Mox_viewVaridome display=1\n@idle\n@dump " +
                       open.string() +
                       "\ntype=ZUISet key=selected val=0 toZUI=toggleVaridomeEditor\n@idle\n@dump " +
                       collapsed.string() + "\n",
                   last);
    const Dump shown = moxtest::readDump(open);
    EXPECT_TRUE(moxtest::visible(shown, "Mox_ZUIVaridomeChi2"));
    EXPECT_EQ(moxtest::text(shown, "viewVaridome"), "Hide Varidome");
    const Dump gone = moxtest::readDump(collapsed);
    for (const char* view : kViews) EXPECT_FALSE(moxtest::visible(gone, view)) << view;
    EXPECT_EQ(moxtest::text(gone, "viewVaridome"), "View Varidome");
}

}  // namespace
