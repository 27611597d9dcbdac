// The colours of an experiment plot on its white background, measured on the
// program's screenshots at a small and a large window: the legend text of
// every observable reaches 4.5:1, its measured points and curve 3:1, yellow
// and cyan included. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/plot_pixels.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Screenshot;

// WCAG's contrast of a pixel against white, written out as the reference.
double contrastOnWhite(const unsigned char* p)
{
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2]);
    return 1.05 / (l + 0.05);
}

// Hue in degrees of a clearly coloured pixel; -1 for greys and near-whites.
double hueOf(const unsigned char* p)
{
    const int hi = std::max({p[0], p[1], p[2]});
    const int lo = std::min({p[0], p[1], p[2]});
    if (hi - lo < 60) return -1.0;
    const double d = hi - lo;
    double h = 0.0;
    if (hi == p[0]) h = std::fmod((p[1] - p[2]) / d, 6.0);
    else if (hi == p[1]) h = (p[2] - p[0]) / d + 2.0;
    else h = (p[0] - p[1]) / d + 4.0;
    h *= 60.0;
    return h < 0 ? h + 360.0 : h;
}

bool inside(const moxtest::PixelBox& b, int x, int y) { return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1; }

// The best contrast on white among the pixels of the box, outside `skip`,
// within 12 degrees of the hue; 0 when there are none.
double bestContrastOfHue(const Screenshot& s, const moxtest::PixelBox& b, double hue, int* count = nullptr,
                         const moxtest::PixelBox& skip = {})
{
    double best = 0.0;
    int n = 0;
    for (int y = std::max(0, b.y0); y < std::min(s.height(), b.y1); ++y)
        for (int x = std::max(0, b.x0); x < std::min(s.width(), b.x1); ++x) {
            if (inside(skip, x, y)) continue;
            const double h = hueOf(s.at(x, y));
            if (h < 0) continue;
            const double off = std::abs(h - hue);
            if (std::min(off, 360.0 - off) > 12.0) continue;
            ++n;
            best = std::max(best, contrastOnWhite(s.at(x, y)));
        }
    if (count) *count = n;
    return best;
}

class PlotColourContrast : public moxtest::ExperimentsProgramTest {};

TEST_F(PlotColourContrast, LegendsPointsAndCurvesStandOutOnWhite)
{
    // Five observables take the palette's red, green, blue, yellow and cyan.
    const std::pair<const char*, double> observables[] = {{"A", 0.0}, {"B", 120.0}, {"A", 240.0}, {"B", 60.0}, {"A", 180.0}};
    const fs::path project = dir_ / "colours.mec";
    {
        moxtest::Document document;
        document.model = kinetics::simtest::makeModel("A = B", {{2.0}}, {"A", "B", "A", "B", "A"});
        document.model.repository = &document.repository;
        kinetics::simtest::setRate(document.model, 0, 2.0);
        kinetics::simtest::setRate(document.model, 1, 1.0);
        kinetics::simtest::setInitial(document.model, 0, 0, {{"A", 1.0}});
        kinetics::Mixstep& step = document.model.experiments[0].mixsteps[0];
        step.dataRefs.resize(5);
        for (int k = 0; k < 5; ++k) {
            kinetics::Trace measured(1, 11);
            for (int i = 0; i <= 10; ++i) {
                const double t = 0.2 * i;
                const double a = (1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0;
                measured.addColumn(t, {(k % 2 == 0 ? a : 1.0 - a) + 0.02 * k});
            }
            step.dataRefs[static_cast<std::size_t>(k)].traceId = document.repository.add(std::move(measured));
        }
        ASSERT_TRUE(moxtest::writeProjectFile(project, document));
    }
    for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        rememberWindowSize(w, h);
        const fs::path shot = dir_ / ("plot_" + std::to_string(w) + ".png");
        const testsupport::Result r =
            run("@idle\ntype=WindowPos_Load\n@frames 3\ntype=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n"
                "type=Mox_PlotsLayout\n@idle\n@frames 5\n@dump " +
                    dumpFile().string() + "\n@screenshot " + shot.string() + "\n@quit\n",
                {"-f=" + project.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const moxtest::Dump dump = moxtest::readDump(dumpFile());
        const Screenshot s(shot);
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(moxtest::visible(dump, "Mox_ExperimentPlot0"));
        const moxtest::PixelBox plot = moxtest::pixelBoxOf(dump.at("Mox_ExperimentPlot0"), s.height());
        // The marks are counted outside the legend.
        ASSERT_TRUE(moxtest::has(dump, "Mox_ExperimentPlotInfo0"));
        const moxtest::PixelBox legends = moxtest::pixelBoxOf(dump.at("Mox_ExperimentPlotInfo0"), s.height());
        for (int k = 0; k < 5; ++k) {
            const auto [expression, hue] = observables[k];
            SCOPED_TRACE("observable " + std::to_string(k) + " " + expression);
            const std::string legend = "Mox_ObsSSE0" + std::to_string(k) + "0";
            ASSERT_TRUE(moxtest::visible(dump, legend));
            int inked = 0;
            const double text = bestContrastOfHue(s, moxtest::pixelBoxOf(dump.at(legend), s.height()), hue, &inked);
            EXPECT_GT(inked, 0);
            EXPECT_GE(text, 4.5);
            int marks = 0;
            EXPECT_GE(bestContrastOfHue(s, plot, hue, &marks, legends), 3.0);
            EXPECT_GT(marks, 10);
        }
    }
}

}  // namespace
