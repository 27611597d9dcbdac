// The repository plots through the program: a project with a collection of
// two decay traces (one used by the experiment) and a 3D spectra collection.
// Each panel names its source, experiments and size; the buttons are there;
// the maximised plots show the traces in their plot colours and the spectra
// coloured by time; shift-clicks and the animation switch are saved with the
// project, and a forged plot number changes nothing. An animation key on
// one 3D plot reaches the other 3D plots. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/repository_operations.h"
#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"
#include "oxulib/strings/plot_colors.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/plot_pixels.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;

// These two give the "data=40x61" expected in the panel. Times run from 0 to 9.75 in steps of
// 0.25, wavelengths from 400 to 700 in steps of 5.
constexpr int kTimes = 40;
constexpr int kWavelengths = 61;

// A single-row trace falling as exp(-0.4 t), or its mirror image rising from 0. Over the 40 times
// the falling one goes from 1 to about 0.02, so the two curves cross once and are apart for most
// of the plot, which leaves pixels of both colours to count.
kinetics::Trace decay(bool rising)
{
    kinetics::Trace t(1);
    for (int j = 0; j < kTimes; ++j) {
        const double time = 0.25 * j;
        const double e = std::exp(-0.4 * time);
        t.addColumn(time, {rising ? 1.0 - e : e});
    }
    t.properties().stringProperties["name"] = rising ? "B" : "A";
    return t;
}

// A band at 450 nm turning into one at 600 nm.
kinetics::Trace spectra()
{
    kinetics::Trace t(kWavelengths);
    for (int k = 0; k < kWavelengths; ++k) t.rowCoordinates().push_back(400.0 + 5.0 * k);
    for (int j = 0; j < kTimes; ++j) {
        const double time = 0.25 * j;
        const double e = std::exp(-0.4 * time);
        std::vector<double> column;
        for (int k = 0; k < kWavelengths; ++k) {
            const double w = 400.0 + 5.0 * k;
            // The weights e and 1 - e add up to one, so one band fades as the other grows. At time
            // 0 there is just the band at 450, and at the last time about 98 percent of the weight
            // is on the one at 600. Early and late spectra thus peak at different places and do
            // not hide each other.
            column.push_back(e * std::exp(-std::pow((w - 450.0) / 30.0, 2)) +
                             (1.0 - e) * std::exp(-std::pow((w - 600.0) / 40.0, 2)));
        }
        t.addColumn(time, column);
    }
    t.properties().intProperties["vsWavelength"] = 1;
    return t;
}

// Counts for one screenshot. The categories are tested independently, so a pixel can count in more
// than one of them.
struct Pixels {
    int near[2] = {0, 0};  // near palette colours 0 and 1
    int red = 0;
    int blue = 0;
};

// An image that cannot be loaded, or has fewer than three channels, gives zero counts. The tests
// ask for more than 150 pixels, so they then fail and print the path of the screenshot.
Pixels countPixels(const fs::path& png)
{
    Pixels n;
    ZBitmapDesc image;
    if (!zGraphFileLoad(png.string().c_str(), &image, 0, 0) || image.d < 3) return n;
    for (int y = 0; y < image.h; ++y) {
        for (int x = 0; x < image.w; ++x) {
            // Rows are memW pixels apart in memory, which need not equal the visible width w, so
            // stepping by w could slant the image. The cast makes the offset a ptrdiff_t before
            // the multiplications.
            const unsigned char* p = image.bits + static_cast<std::ptrdiff_t>(y) * image.memW * image.d + x * image.d;
            // The palette colour's own channel leads: on white it is drawn darker to be seen.
            for (int c = 0; c < 2; ++c) {
                const int others = std::max(p[(c + 1) % 3], p[(c + 2) % 3]);
                // Works for a palette colour c whose channel c is 255; otherwise the count stays
                // 0. The pixel's channel c must reach 100 and lead both others by 60: 120, 40, 40
                // counts for colour 0, while white has no leading channel and does not.
                n.near[c] += getPlotColorPtr(c, 0)[c] == 255 && p[c] >= 100 && p[c] >= others + 60 ? 1 : 0;
            }
            n.red += p[0] > 180 && p[1] < 110 && p[2] < 110 ? 1 : 0;
            // More green is let through here than in the test for red, so lighter blues count too.
            n.blue += p[2] > 180 && p[0] < 110 && p[1] < 160 ? 1 : 0;
        }
    }
    return n;
}

// Reads the captions from a written widget dump, in the order of its rows. Rows of other classes
// below the plot are left out.
std::vector<std::string> buttonTexts(const fs::path& dump, const std::string& plot)
{
    std::vector<std::string> texts;
    for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(dump), plot))
        if (row.cls == "ZUIButton") texts.push_back(row.text);
    return texts;
}

class RepoPlotsProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(RepoPlotsProgram, PanelsButtonsScreenshotsAndSavedSettings)
{
    int traces2d = -1, spectra3d = -1, usedTrace = -1;
    // The ids exist only once the collections are created inside this callback, so they are
    // carried out by reference for the script and the checks. Pointing the experiment's single
    // data reference at the first trace is what makes the first panel name "Exp 1.".
    const fs::path project = save("repo.mec", {10.0}, [&](Document& d) {
        traces2d = kinetics::repo::createCollectionWithTraces(d.repository, "decay", {decay(false), decay(true)}, {},
                                                              {{"source", "/data/runs/decay.csv"}}, {});
        spectra3d = kinetics::repo::createCollectionWithTraces(d.repository, "scan", {spectra()},
                                                               {{"dimensions", 3}, {"vsWavelength", 1}},
                                                               {{"source", "C:\\data\\spectra\\scan1.txt"}}, {});
        usedTrace = d.repository.getCollection(traces2d)->traceIds[0];
        auto& refs = d.model.experiments[0].mixsteps[0].dataRefs;
        refs.resize(1);
        refs[0].traceId = usedTrace;
    });
    const fs::path shot2d = dir_ / "plot2d.png";
    const fs::path shot3d = dir_ / "plot3d.png";
    const fs::path firstDump = dir_ / "first.txt";
    // The first dump is taken before a plot is maximised, so its buttons begin with ">". The
    // spectra plot is still maximised at the end, which is why the final dump shows "<". Each
    // screenshot waits for the program to be idle and for four more frames. The view-mode messages
    // carry a number that is not the plot's, and then the plot's name instead of a number. The
    // clicks at 2 and 8 are the fit window looked for in the saved project.
    const std::string lines = fmt::format(
        "@frames 3\n@dump {dump}\n"
        "type=Mox_MaximizePlot plotType=1 id={c2}\n@idle\n@frames 4\n@screenshot {s2}\n"
        "type=Mox_MaximizePlot plotType=1 id={c3}\n@idle\n@frames 4\n@screenshot {s3}\n"
        "type=Mox_Plot3DViewMode tcId={c3} zuiplot=12345 buttonName=none\n"
        "type=Mox_Plot3DViewMode tcId={c3} zuiplot=Mox_DataPlot{c3}\n"
        "type=Mox_DataPlotClicked left=1 repoId={c2} x=2 y=0 shift=1 ctrl=0 alt=0\n"
        "type=Mox_DataPlotClicked right=1 repoId={c2} x=8 y=0 shift=1 ctrl=0 alt=0\n"
        "type=Mox_DataPlotClicked right=1 repoId=9999 x=8 y=0 shift=1 ctrl=0 alt=0\n"
        "type=Mox_SpectraAnimate tcId={c3} val=1\n@idle\n",
        fmt::arg("dump", firstDump.string()), fmt::arg("c2", traces2d), fmt::arg("c3", spectra3d),
        fmt::arg("s2", shot2d.string()), fmt::arg("s3", shot3d.string()));
    moxtest::Dump last;
    const Document saved = runDumpAndSave(project, lines, last);

    const moxtest::Dump first = moxtest::readDump(firstDump);
    // What one panel must show, so that both collections go through the same checks.
    struct Panel {
        int id;
        const char* source;
        const char* experiments;
        const char* size;
        std::vector<std::string> buttons;
    };
    // The label is taken from the source path without folder and extension, with either kind of
    // slash. The second row proves it: the collection is called "scan" but the label reads
    // "scan1". Both decay traces have 40 points, and the equal length is given once.
    for (const Panel& p : {Panel{traces2d, "decay", "Exp 1. (no description)", "data=40", {">", "Log"}},
                           Panel{spectra3d, "scan1", "(no experiments)", "data=40x61", {">", "Anim", "Ortho", "Log"}}}) {
        SCOPED_TRACE(p.id);
        EXPECT_TRUE(moxtest::visible(first, fmt::format("Mox_DataPlotPanel{}", p.id)));
        EXPECT_EQ(moxtest::text(first, fmt::format("Mox_DataPlotLabel{}", p.id)), p.source);
        EXPECT_EQ(moxtest::text(first, fmt::format("Mox_DataPlotExpDesc{}", p.id)), p.experiments);
        EXPECT_EQ(moxtest::text(first, fmt::format("Mox_DataPlotStats{}", p.id)), p.size);
        EXPECT_EQ(buttonTexts(firstDump, fmt::format("Mox_DataPlot{}", p.id)), p.buttons);
    }
    // The forged numbers left the view mode alone.
    EXPECT_EQ(buttonTexts(dumpFile(), fmt::format("Mox_DataPlot{}", spectra3d)),
              (std::vector<std::string>{"<", "Anim", "Ortho", "Log"}));

    const kinetics::TraceCollectionInfo* c2 = saved.repository.getCollection(traces2d);
    const kinetics::TraceCollectionInfo* c3 = saved.repository.getCollection(spectra3d);
    // Stops the test here if a collection did not survive saving, since both pointers are
    // dereferenced next.
    ASSERT_TRUE(c2 && c3);
    EXPECT_DOUBLE_EQ(c2->doubleMetadata.at("fitTimeBegin"), 2.0);
    EXPECT_DOUBLE_EQ(c2->doubleMetadata.at("fitTimeEnd"), 8.0);
    EXPECT_EQ(c3->intMetadata.at("animate"), 1);

    // Both traces in their plot colours; the spectra from red (early) to blue (late).
    const Pixels traces = countPixels(shot2d);
    EXPECT_GT(traces.near[0], 150) << shot2d;
    EXPECT_GT(traces.near[1], 150) << shot2d;
    const Pixels spectrum = countPixels(shot3d);
    EXPECT_GT(spectrum.red, 150) << shot3d;
    EXPECT_GT(spectrum.blue, 150) << shot3d;
    // Copies the pictures out for looking at them by eye. The folder must already exist, because
    // copy_file throws when it cannot write. Pictures from an earlier run are overwritten.
    if (const char* keep = std::getenv("PELLAN_KEEP_SCREENSHOTS")) {
        fs::copy_file(shot2d, fs::path(keep) / "repo_plot2d.png", fs::copy_options::overwrite_existing);
        fs::copy_file(shot3d, fs::path(keep) / "repo_plot3d.png", fs::copy_options::overwrite_existing);
    }
}

TEST_F(RepoPlotsProgram, AnAnimationKeyOnOne3dPlotReachesTheOthers)
{
    int first = -1;
    const fs::path project = save("spectra.mec", {10.0}, [&](Document& d) {
        // Three 3D collections, of which the first is maximised and gets the keys. The 2D decay
        // added afterwards must not be counted among the linked plots.
        for (const char* name : {"scan1", "scan2", "scan3"}) {
            const int id = kinetics::repo::createCollectionWithTraces(
                d.repository, name, {spectra()}, {{"dimensions", 3}, {"vsWavelength", 1}}, {{"source", name}}, {});
            if (first < 0) first = id;
        }
        kinetics::repo::createCollectionWithTraces(d.repository, "decay", {decay(false)}, {}, {{"source", "decay"}},
                                                   {});
    });
    // The maximised plot fills the plot area; the mouse rests in its middle.
    const std::string lines = fmt::format(
        "type=Mox_MaximizePlot plotType=1 id={}\n@idle\n@frames 3\n"
        "type=MouseSpoof action=MouseMove x=0.7 y=0.5\n@frames 2\n"
        "type=KeyDown which=down\n@idle\ntype=KeyDown which=right\n@idle\n",
        first);
    // The key messages in the script name no widget. The pointer is therefore moved over the
    // maximised plot first and given two frames before the keys arrive.
    moxtest::Dump last;
    runDumpAndSave(project, lines, last);
    // The handing on is checked in the program's log. Three 3D plots less the one that got the key
    // leave 2, and a count of 3 would mean the sender or the 2D plot was included.
    const std::string log = trace();
    EXPECT_NE(log.find("animation key 'down' handed to 2 linked 3D plots"), std::string::npos) << log;
    EXPECT_NE(log.find("animation key 'right' handed to 2 linked 3D plots"), std::string::npos);
}

// A trace rising steeply from t = 0 runs up the plot's left edge: the y
// numbers stand in a margin left of the t = 0 axis, where no point lies, at
// both window sizes.
TEST_F(RepoPlotsProgram, TheNumbersStandBesideTheData)
{
    int collection = -1;
    const fs::path project = save("steep.mec", {10.0}, [&](Document& d) {
        kinetics::Trace steep(1);
        // The curve 2 (1 - exp(-3 t)) has reached about 1.9 at t = 1, a twentieth of the way along
        // a time range of 20. Its steep part therefore lies close to the axis, where points would
        // run into the numbers if there were no margin.
        for (int j = 0; j <= 200; ++j) steep.addColumn(0.1 * j, {2.0 * (1.0 - std::exp(-3.0 * 0.1 * j))});
        steep.properties().stringProperties["name"] = "steep";
        collection = kinetics::repo::createCollectionWithTraces(d.repository, "steep", {steep}, {},
                                                                {{"source", "steep"}}, {});
    });
    // The spread between the strongest and the weakest channel tells coloured points from the
    // numbers and lines: grey and black have a spread near 0, whatever their brightness.
    auto coloured = [](const unsigned char* p) {
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 100;
    };
    for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        const fs::path shot = dir_ / ("steep-" + size + ".png");
        // Must come before the run, because the script begins by loading the remembered window
        // position.
        rememberWindowSize(w, h);
        moxtest::Dump dump;
        // The repository section is brought up in place of the experiment section. The toggle
        // buttons are set along with the sections, so that their state agrees with what is on
        // show.
        runDumpAndSave(project,
                       "type=WindowPos_Load\n@frames 3\n"
                       "type=ZUISet key=selected val=0 toZUI=toggleExperimentEditor\n"
                       "type=ZUIHide toZUI=moxExperimentSection\n"
                       "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                       "type=ZUIShow toZUI=moxRepositorySection\n@idle\n@frames 3\n@screenshot " +
                           shot.string() + "\n",
                       dump);
        const std::string plotName = fmt::format("Mox_DataPlot{}", collection);
        // Checked before the row is fetched, as at() throws for a name that is not in the dump.
        ASSERT_TRUE(moxtest::visible(dump, plotName));
        const moxtest::DumpRow& plot = dump.at(plotName);
        ZBits image;
        ASSERT_TRUE(zGraphFileLoad(shot.string().c_str(), &image, 0, 0));
        // Shows that the window really took the requested size. The height is used next to turn
        // the plot's place in the dump into pixels, and a different one would put the box
        // somewhere else.
        ASSERT_EQ(image.h(), h);
        const moxtest::PixelBox box = moxtest::pixelBoxOf(plot, h);
        ASSERT_GT(box.x1 - box.x0, 150);
        // The axis is found in the picture itself, so the check holds wherever the program draws
        // it.
        const int axis = moxtest::leftAxisColumn(image, box, 0.6);
        ASSERT_GT(axis, box.x0 + 10) << "a margin for the y numbers";
        // Below the plot's buttons, which are blue themselves.
        int numberPixels = 0, pointsInMargin = 0;
        // Covers the strip from the plot's left edge up to, but not including, the axis column.
        for (int y = box.y0 + 30; y < box.y1; ++y)
            for (int x = box.x0; x < axis; ++x) {
                numberPixels += moxtest::darkPixel(image.pixel(x, y));
                pointsInMargin += coloured(image.pixel(x, y));
            }
        // Without this a margin left blank would pass, since it has no coloured pixels either. The
        // numbers must be there and the points must not.
        EXPECT_GT(numberPixels, 40) << "y numbers left of the axis";
        EXPECT_EQ(pointsInMargin, 0) << "points over the numbers";
    }
}

}  // namespace
