// The Varidome views through the program, as a user meets them after opening
// a project with a finished Varidome of two fitted rates: the profiles with
// the 2D view show chi2-coloured trials and the dashed threshold line, the 3D
// layout shows coloured surfaces per pair and, compact, all pairs in one area.
// Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;

// Pixel counts of a few colours in a window rectangle (top-left origin).
struct Colours {
    int red = 0;      // spectral ramp near the best fit
    int blue = 0;     // far from it
    int green = 0;    // the middle of the ramp
    int grey = 0;     // the dashed threshold line (96, 96, 96)
};

Colours coloursIn(ZBits& image, int x0, int y0, int x1, int y1)
{
    Colours c;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = image.pixel(x, y);
            c.red += p[0] >= 200 && p[1] <= 80 && p[2] <= 80;
            c.blue += p[2] >= 200 && p[0] <= 80 && p[1] <= 80;
            c.green += p[1] >= 200 && p[0] <= 80 && p[2] <= 80;
            c.grey += p[0] >= 86 && p[0] <= 106 && p[1] >= 86 && p[1] <= 106 && p[2] >= 86 && p[2] <= 106;
        }
    return c;
}

int childrenOfClass(const fs::path& dump, const std::string& parent, const std::string& cls)
{
    const auto rows = moxtest::dumpSubtree(moxtest::readDumpRows(dump), parent);
    if (rows.empty()) return -1;
    int n = 0;
    for (const auto& row : rows) n += row.depth == rows.front().depth && row.cls == cls;
    return n;
}

class VaridomeViewsProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(VaridomeViewsProgram, ProfilesSurfacesAndCompactArea)
{
    const fs::path project =
        save("vd.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadTwoRateVaridomeProject(d); });
    const fs::path profiles = dir_ / "profiles.png";
    const fs::path surfaces = dir_ / "surfaces.png";
    const fs::path compact = dir_ / "compact.png";
    auto shot = [](const fs::path& p) { return "@frames 5\n@screenshot " + p.string() + "\n"; };
    auto dump = [this](const char* name) { return "@dump " + (dir_ / name).string() + "\n"; };
    const std::string lines = "type=Mox_viewVaridome display=1\n@idle\n"
                              "type=Mox_varidomeViewMode cmd=DisplayLayout mode=0\n@idle\n" +
                              shot(profiles) + dump("profiles.txt") +
                              "type=Mox_varidomeViewMode cmd=DisplayLayout mode=2\n@idle\n" + shot(surfaces) +
                              dump("surfaces.txt") + "type=Mox_VaridomeCompact val=1\n@idle\n" + shot(compact) +
                              dump("compact.txt") +
                              // Message data outside the layouts changes nothing.
                              "type=Mox_varidomeViewMode cmd=DisplayLayout mode=9\n@idle\n" + dump("refused.txt");
    Dump last;
    testsupport::Result result;
    const moxtest::Document saved = runDumpAndSave(project, lines, last, &result);
    EXPECT_EQ(saved.varidomeResults.paramNames.size(), 2u);

    const Dump p = moxtest::readDump(dir_ / "profiles.txt");
    EXPECT_TRUE(moxtest::visible(p, "Mox_ZUIVaridome2D"));
    EXPECT_TRUE(moxtest::visible(p, "Mox_ZUIVaridomeChi2"));
    EXPECT_TRUE(moxtest::visible(p, "Mox_ZUIVaridomeNorm"));
    EXPECT_FALSE(moxtest::visible(p, "Mox_ZUIVaridome3D"));
    EXPECT_EQ(childrenOfClass(dir_ / "profiles.txt", "Mox_ZUIVaridomeChi2", "ZUIPlotFrame"), 2);
    EXPECT_EQ(childrenOfClass(dir_ / "profiles.txt", "Mox_ZUIVaridome2D", "ZUIPlotFrame"), 2);

    // The views cover the plot area right of the 440-pixel column: the 2D view
    // its lower third on the left, the profiles above it.
    ZBits image;
    ASSERT_TRUE(zGraphFileLoad(profiles.string().c_str(), &image, 0, 0));
    const int left = 440, right = 440 + static_cast<int>(0.67 * (image.w() - 440));
    const int split = static_cast<int>(image.h() * 0.67);
    const Colours pair = coloursIn(image, left, split, right, image.h());
    EXPECT_GT(pair.red, 40) << "best-fit trials of the 2D view in the ramp's red";
    EXPECT_GT(pair.red + pair.green + pair.blue, 100);
    const Colours profile = coloursIn(image, left, 0, right, split);
    EXPECT_GT(profile.grey, 100) << "dashed line at 1 / export multiple";
    EXPECT_GT(profile.red, 30) << "profile points in the ramp's colours";

    const Dump s = moxtest::readDump(dir_ / "surfaces.txt");
    EXPECT_TRUE(moxtest::visible(s, "Mox_ZUIVaridome3D"));
    EXPECT_FALSE(moxtest::visible(s, "Mox_ZUIVaridome2D"));
    EXPECT_EQ(childrenOfClass(dir_ / "surfaces.txt", "Mox_ZUIVaridome3D", "ZUI3d"), 1);
    ASSERT_TRUE(zGraphFileLoad(surfaces.string().c_str(), &image, 0, 0));
    const Colours surface = coloursIn(image, left, 0, image.w(), image.h());
    EXPECT_GT(surface.red, 200) << "the surface's top near the best fit";
    EXPECT_GT(surface.blue + surface.green, 200) << "its slopes";

    EXPECT_EQ(childrenOfClass(dir_ / "compact.txt", "Mox_ZUIVaridome3D", "ZUI3d"), 1);
    ASSERT_TRUE(zGraphFileLoad(compact.string().c_str(), &image, 0, 0));
    const Colours all = coloursIn(image, left, 0, image.w(), image.h());
    EXPECT_GT(all.red, 200);

    const Dump refused = moxtest::readDump(dir_ / "refused.txt");
    EXPECT_TRUE(moxtest::visible(refused, "Mox_ZUIVaridome3D"));
    EXPECT_FALSE(moxtest::visible(refused, "Mox_ZUIVaridomeChi2"));
}

}  // namespace
