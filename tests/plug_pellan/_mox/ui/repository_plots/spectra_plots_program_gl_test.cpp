// Imported spectra and their decomposition drawn through the program: time-
// resolved spectra of A = B = C (60 times by 120 wavelengths, three bands)
// are imported as a user imports them. The spectra get a 3D plot with its
// buttons, coloured by time; the "SVD" switch of the List filter shows the
// amplitudes over time and the component spectra over wavelength, one curve
// per component; ticking the spectra's row off hides their plot and is saved;
// the animation draws one wavelength at a time. The collections a spectra fit
// leaves are drawn the same way. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"
#include "oxulib/strings/plot_colors.h"
#include "plug_pellan/_mox/panels/plots/readable_plot_colour.h"
#include "plug_pellan/_mox/ui/support/import_program.h"
#include "plug_pellan/_mox/ui/support/plot_pixels.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;

constexpr int kSpectraTimes = 60;
constexpr int kSpectraWavelengths = 120;

// A = B = C from A = 1 with k1 = 2 and k2 = 0.4 per second, three bands.
double spectraAbsorbance(double t, double w)
{
    const double k1 = 2.0, k2 = 0.4;
    const double a = std::exp(-k1 * t);
    const double b = k1 / (k2 - k1) * (std::exp(-k1 * t) - std::exp(-k2 * t));
    const double c = 1.0 - a - b;
    const auto band = [w](double centre, double width) { return std::exp(-std::pow((w - centre) / width, 2)); };
    return a * band(450, 30) + 0.8 * b * band(550, 35) + 0.6 * c * band(650, 40);
}

std::string spectraFileText()
{
    std::ostringstream out;
    out << "time/w";
    for (int k = 0; k < kSpectraWavelengths; ++k) out << '\t' << 400.0 + 2.5 * k;
    for (int j = 0; j < kSpectraTimes; ++j) {
        out << '\n' << 0.05 * j;
        for (int k = 0; k < kSpectraWavelengths; ++k) out << '\t' << spectraAbsorbance(0.05 * j, 400.0 + 2.5 * k);
    }
    return out.str() + "\n";
}

std::vector<std::string> plotButtons(const fs::path& dump, const std::string& plot)
{
    std::vector<std::string> texts;
    for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(dump), plot))
        if (row.cls == "ZUIButton") texts.push_back(row.text);
    return texts;
}

// The check box of the list row whose description text is `desc`: the last box before it.
std::string rowCheckBox(const fs::path& dump, const std::string& desc)
{
    std::string box;
    for (const moxtest::DumpRow& row : moxtest::readDumpRows(dump)) {
        if (row.name == desc) return box;
        if (row.cls == "ZUICheck") box = row.name;
    }
    return {};
}

// A palette colour as a light plot draws it (too light ones darkened).
mox::panels::Rgb drawnPaletteColour(int index)
{
    const unsigned char* c = getPlotColorPtr(index, 0);
    return mox::panels::readableOn({c[0], c[1], c[2]}, {255, 255, 255});
}

struct PlotPixels {
    int red = 0, blue = 0;
    int palette[3] = {0, 0, 0};  // near the palette colours 3, 4 and 5
};

PlotPixels countPlotPixels(const fs::path& png, const moxtest::DumpRow& plot)
{
    PlotPixels n;
    ZBits image;
    if (!zGraphFileLoad(png.string().c_str(), &image, 0, 0)) return n;
    const moxtest::PixelBox box = moxtest::pixelBoxOf(plot, image.h());
    // Below the buttons along the plot's top.
    for (int y = box.y0 + 30; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            const unsigned char* p = image.pixel(x, y);
            n.red += p[0] > 180 && p[1] < 110 && p[2] < 110 ? 1 : 0;
            n.blue += p[2] > 180 && p[0] < 110 && p[1] < 160 ? 1 : 0;
            for (int c = 0; c < 3; ++c) {
                const mox::panels::Rgb q = drawnPaletteColour(3 + c);
                n.palette[c] += std::abs(p[0] - q.r) + std::abs(p[1] - q.g) + std::abs(p[2] - q.b) <= 40 ? 1 : 0;
            }
        }
    }
    return n;
}

class SpectraPlotsProgram : public moxtest::ImportProgramTest {};

TEST_F(SpectraPlotsProgram, SpectraAndTheirDecompositionAreDrawnAndTheRowsAndFilterSwitchThem)
{
    const fs::path file = dir_ / "spectra.txt";
    testsupport::writeFile(file, spectraFileText());
    const std::string imported = importLines(file, 1, false) +
                                 "type=ZUISet key=selected val=0 toZUI=toggleExperimentEditor\n"
                                 "type=ZUIHide toZUI=moxExperimentSection\n"
                                 "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                                 "type=ZUIShow toZUI=moxRepositorySection\n"
                                 "type=Mox_PlotsLayout\n@idle\n@frames 3\n";
    const fs::path first = dir_ / "first.txt", second = dir_ / "second.txt";
    const fs::path shot3d = dir_ / "spectra3d.png", shotSvd = dir_ / "svd.png", shotAnim = dir_ / "anim.png";

    // The filter switch rebuilds the list: a first run finds the spectra row's check box
    // after it, the second, the same up to there, clicks it.
    const std::string filtered = imported + "@dump " + first.string() + "\n@screenshot " + shot3d.string() + "\n" +
                                 moxtest::press("repoShowSpectraSVD") + "@frames 3\n@dump " + second.string() + "\n";
    moxtest::Dump dump;
    const Document scouted = runDumpAndSave(project(), filtered, dump);
    int spectraId = -1, basisId = -1, amplitudesId = -1;
    for (const auto& [id, c] : scouted.repository.spectralCollections) {
        if (c.intMetadata.count("dimensions") && c.intMetadata.at("dimensions") == 3) spectraId = id;
        if (c.intMetadata.count("spectralBasisSVD")) basisId = id;
    }
    for (const auto& [id, c] : scouted.repository.collections)
        if (c.intMetadata.count("spectralAmplitudesSVD")) amplitudesId = id;
    ASSERT_TRUE(spectraId >= 0 && basisId >= 0 && amplitudesId >= 0);
    const std::string box = rowCheckBox(second, fmt::format("DataRepoItemExpDesc{}", spectraId));
    ASSERT_FALSE(box.empty());

    const std::string anim = fmt::format("type=Mox_SpectraAnimate tcId={} val=1\n@idle\n@frames 3\n", spectraId);
    const Document saved = runDumpAndSave(project(),
                                          filtered + "@screenshot " + shotSvd.string() + "\n" + anim +
                                              "@screenshot " + shotAnim.string() + "\n" + moxtest::press(box),
                                          dump);

    const std::string spectraPanel = fmt::format("Mox_DataPlotPanel{}", spectraId);
    const std::string spectraPlot = fmt::format("Mox_DataPlot{}", spectraId);
    const moxtest::Dump before = moxtest::readDump(first);
    ASSERT_TRUE(moxtest::visible(before, spectraPlot));
    EXPECT_EQ(before.at(spectraPlot).cls, "ZUIPlot3d");
    EXPECT_EQ(plotButtons(first, spectraPlot), (std::vector<std::string>{">", "Anim", "Ortho", "Log"}));
    EXPECT_EQ(moxtest::text(before, fmt::format("Mox_DataPlotStats{}", spectraId)), "data=60x120");
    // The decomposition is drawn only once its kind is switched on.
    for (const int id : {amplitudesId, basisId}) {
        EXPECT_EQ(before.count(fmt::format("Mox_DataPlotPanel{}", id)), 1u) << id;
        EXPECT_FALSE(moxtest::visible(before, fmt::format("Mox_DataPlotPanel{}", id))) << id;
    }

    const moxtest::Dump svd = moxtest::readDump(second);
    EXPECT_TRUE(svd.at("repoShowSpectraSVD").selected);
    struct Shown {
        int id;
        const char* size;
        std::vector<std::string> buttons;
    };
    for (const Shown& s : {Shown{amplitudesId, "data=60", {">", "Unscaled", "Log"}},
                           Shown{basisId, "data=120", {">", "Log"}}}) {
        SCOPED_TRACE(s.id);
        const std::string plot = fmt::format("Mox_DataPlot{}", s.id);
        ASSERT_TRUE(moxtest::visible(svd, plot));
        EXPECT_EQ(svd.at(plot).cls, "ZUIPlot");
        EXPECT_EQ(plotButtons(second, plot), s.buttons);
        EXPECT_EQ(moxtest::text(svd, fmt::format("Mox_DataPlotStats{}", s.id)), s.size);
        EXPECT_EQ(moxtest::text(svd, fmt::format("Mox_DataPlotExpDesc{}", s.id)), "3 of 3 components selected");
    }
    EXPECT_TRUE(moxtest::visible(svd, spectraPlot));

    // The spectra coloured from red (early) to blue (late); with the animation one wavelength.
    const PlotPixels spectra = countPlotPixels(shot3d, before.at(spectraPlot));
    EXPECT_GT(spectra.red, 400) << shot3d;
    EXPECT_GT(spectra.blue, 400) << shot3d;
    const PlotPixels animated = countPlotPixels(shotAnim, svd.at(spectraPlot));
    EXPECT_LT(animated.red + animated.blue, (spectra.red + spectra.blue) / 5) << shotAnim;
    // Three component spectra, one colour each after the three amplitudes' offset.
    const PlotPixels basis = countPlotPixels(shotSvd, svd.at(fmt::format("Mox_DataPlot{}", basisId)));
    for (int c = 0; c < 3; ++c) EXPECT_GT(basis.palette[c], 50) << "component " << c + 1 << " " << shotSvd;

    // The cleared row hid the spectra's plot; the decomposition stays.
    EXPECT_FALSE(moxtest::visible(dump, spectraPanel));
    EXPECT_TRUE(moxtest::visible(dump, fmt::format("Mox_DataPlotPanel{}", basisId)));
    const spectra::SpectralCollection* stored = saved.repository.getSpectralCollection(spectraId);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->intMetadata.at("plot"), 0);
    EXPECT_EQ(stored->intMetadata.at("animate"), 1);
    if (const char* keep = std::getenv("PELLAN_KEEP_SCREENSHOTS")) {
        for (const fs::path& shot : {shot3d, shotSvd, shotAnim})
            fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);
    }
}

spectra::SpectralMatrix spectraMatrix(const std::vector<double>& times, const std::vector<double>& wavelengths,
                                      const std::function<double(double, double)>& value)
{
    spectra::SpectralMatrix m;
    m.times = times;
    m.wavelengths = wavelengths;
    m.timeCount = static_cast<std::int32_t>(times.size());
    m.wavelengthCount = static_cast<std::int32_t>(wavelengths.size());
    for (double t : times)
        for (double w : wavelengths) m.values.push_back(value(t, w));
    return m;
}

// The editor hidden, the data repository and its plots shown.
const std::string kRepositoryShown = "type=ZUISet key=selected val=0 toZUI=toggleExperimentEditor\n"
                                     "type=ZUIHide toZUI=moxExperimentSection\n"
                                     "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                                     "type=ZUIShow toZUI=moxRepositorySection\n"
                                     "type=Mox_PlotsLayout\n@idle\n@frames 3\n";

// The observed spectra of A = B = C under a 3D collection of their own.
struct ObservedSpectra {
    int matrix = -1, collection = -1;
};
ObservedSpectra addObservedSpectra(kinetics::TraceRepository& r, const std::vector<double>& times,
                                   const std::vector<double>& wavelengths)
{
    ObservedSpectra made;
    made.matrix = r.addSpectralMatrix(spectraMatrix(times, wavelengths, spectraAbsorbance));
    spectra::SpectralCollection scan;
    scan.matrixIds = {made.matrix};
    scan.intMetadata = {{"dimensions", 3}};
    scan.stringMetadata = {{"source", "spectra"}};
    made.collection = r.addSpectralCollection(scan);
    return made;
}

// Copies of the screenshots into the folder PELLAN_KEEP_SCREENSHOTS names, to be looked at.
void keepScreenshots(const std::vector<fs::path>& shots)
{
    if (const char* keep = std::getenv("PELLAN_KEEP_SCREENSHOTS")) {
        for (const fs::path& shot : shots)
            fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);
    }
}

int rowsWithTimeColours(const fs::path& png, const moxtest::DumpRow& plot)
{
    ZBits image;
    if (!zGraphFileLoad(png.string().c_str(), &image, 0, 0)) return 0;
    const moxtest::PixelBox box = moxtest::pixelBoxOf(plot, image.h());
    int rows = 0;
    for (int y = box.y0 + 30; y < box.y1; ++y) {
        int coloured = 0;
        for (int x = box.x0; x < box.x1; ++x) {
            const unsigned char* p = image.pixel(x, y);
            coloured += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 120 ? 1 : 0;
        }
        rows += coloured > 0 ? 1 : 0;
    }
    return rows;
}

// The collections a spectra fit leaves, made as the fit makes them: its component spectra
// drawn over wavelength, one curve each, and its reconstruction in 3D with the residual
// switch; a reconstruction equal to the observed spectra leaves flat residuals.
TEST_F(SpectraPlotsProgram, TheCollectionsOfASpectraFitAreDrawnAndTheReconstructionShowsItsResiduals)
{
    std::vector<double> times, wavelengths;
    for (int j = 0; j < kSpectraTimes; ++j) times.push_back(0.05 * j);
    for (int k = 0; k < kSpectraWavelengths; ++k) wavelengths.push_back(400.0 + 2.5 * k);
    int components = -1, reconstruction = -1, header = -1;
    const fs::path project = save("fitted.mec", {3.0}, [&](Document& d) {
        kinetics::TraceRepository& r = d.repository;
        const int observed = addObservedSpectra(r, times, wavelengths).matrix;
        kinetics::TraceCollectionInfo results;
        results.intMetadata = {{"spectraFitResults", 1}};
        results.stringMetadata = {{"source", "SpectraFit Results 2026.12.19 22:00:00"}};
        header = r.addCollection(results);
        spectra::SpectralCollection spectraOf;
        for (const auto& [centre, width] : {std::pair{450.0, 30.0}, {550.0, 35.0}, {650.0, 40.0}}) {
            spectra::SpectralMatrix m = spectraMatrix({0.0}, wavelengths, [&](double, double w) {
                return std::exp(-std::pow((w - centre) / width, 2));
            });
            m.intMetadata["vsWavelength"] = 1;
            spectraOf.matrixIds.push_back(r.addSpectralMatrix(m));
        }
        spectraOf.intMetadata = {{"spectraFitId", header}, {"componentSpectra", 1}};
        spectraOf.stringMetadata = {{"source", "SpectraFit: Components"}};
        components = r.addSpectralCollection(spectraOf);
        spectra::SpectralCollection rebuilt;
        rebuilt.matrixIds = {r.addSpectralMatrix(spectraMatrix(times, wavelengths, spectraAbsorbance))};
        rebuilt.intMetadata = {{"spectraFitId", header}, {"reconstructed", 1}, {"dimensions", 3},
                               {"observedSpectraId", observed}, {"displayResidual", 0}, {"viewmode", 0}};
        rebuilt.stringMetadata = {{"source", "SpectraFit: Reconstructed"}};
        reconstruction = r.addSpectralCollection(rebuilt);
    });
    const std::string& shown = kRepositoryShown;
    const fs::path first = dir_ / "first.txt", fitted = dir_ / "fitted.png", residual = dir_ / "residual.png";
    moxtest::Dump dump;
    runDumpAndSave(project, shown + "@dump " + first.string() + "\n", dump);
    const std::string reconstructionPlot = fmt::format("Mox_DataPlot{}", reconstruction);
    std::string residualButton;
    for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(first), reconstructionPlot))
        if (row.text == "Recons") residualButton = row.name;
    ASSERT_FALSE(residualButton.empty());
    runDumpAndSave(project,
                   shown + "@screenshot " + fitted.string() + "\n" + moxtest::press(residualButton) +
                       "@frames 3\n@screenshot " + residual.string() + "\n",
                   dump);

    const moxtest::Dump before = moxtest::readDump(first);
    EXPECT_EQ(before.count(fmt::format("Mox_DataPlotPanel{}", header)), 0u) << "a header without members";
    const std::string componentsPlot = fmt::format("Mox_DataPlot{}", components);
    ASSERT_TRUE(moxtest::visible(before, componentsPlot));
    EXPECT_EQ(before.at(componentsPlot).cls, "ZUIPlot");
    EXPECT_EQ(plotButtons(first, componentsPlot), (std::vector<std::string>{">", "Log"}));
    EXPECT_EQ(moxtest::text(before, fmt::format("Mox_DataPlotStats{}", components)), "data=120");
    ASSERT_TRUE(moxtest::visible(before, reconstructionPlot));
    EXPECT_EQ(before.at(reconstructionPlot).cls, "ZUIPlot3d");
    EXPECT_EQ(plotButtons(first, reconstructionPlot),
              (std::vector<std::string>{">", "Anim", "Recons", "Ortho", "Log"}));
    EXPECT_EQ(moxtest::text(dump, residualButton), "Residual");

    // The three components in the first three plot colours.
    ZBits image;
    ASSERT_TRUE(zGraphFileLoad(fitted.string().c_str(), &image, 0, 0));
    const moxtest::PixelBox box = moxtest::pixelBoxOf(before.at(componentsPlot), image.h());
    for (int c = 0; c < 3; ++c) {
        const mox::panels::Rgb q = drawnPaletteColour(c);
        int near = 0;
        for (int y = box.y0 + 30; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x) {
                const unsigned char* p = image.pixel(x, y);
                near += std::abs(p[0] - q.r) + std::abs(p[1] - q.g) + std::abs(p[2] - q.b) <= 40 ? 1 : 0;
            }
        EXPECT_GT(near, 50) << "component " << c + 1 << " " << fitted;
    }
    // The residuals of an exact reconstruction lie flat at zero: a far thinner band of points.
    const int surface = rowsWithTimeColours(fitted, before.at(reconstructionPlot));
    const int flat = rowsWithTimeColours(residual, dump.at(reconstructionPlot));
    EXPECT_GT(surface, 60) << fitted;
    EXPECT_LT(flat, surface * 2 / 3) << residual;
    keepScreenshots({fitted, residual});
}

// Pixels that differ between two screenshots inside the plot's box.
int changedPixels(const fs::path& a, const fs::path& b, const moxtest::DumpRow& plot)
{
    ZBits one, two;
    if (!zGraphFileLoad(a.string().c_str(), &one, 0, 0) || !zGraphFileLoad(b.string().c_str(), &two, 0, 0)) return 0;
    if (one.w() != two.w() || one.h() != two.h()) return 0;
    const moxtest::PixelBox box = moxtest::pixelBoxOf(plot, one.h());
    int n = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, one.h()); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, one.w()); ++x) {
            const unsigned char *p = one.pixel(x, y), *q = two.pixel(x, y);
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60 ? 1 : 0;
        }
    return n;
}

// The 3D plots name their axes (time, value, wavelength) in the window's own text, at both
// window sizes: taking the titles away changes the plot's pixels. A reconstruction within
// 0.005 of data near 0.8, shown as residuals, fills its plot's height as the data do rather
// than lying flat in the data's scale.
TEST_F(SpectraPlotsProgram, ThreeDPlotsTitleTheirAxesAndResidualsHaveTheirOwnScale)
{
    std::vector<double> times, wavelengths;
    for (int j = 0; j < kSpectraTimes; ++j) times.push_back(0.05 * j);
    for (int k = 0; k < kSpectraWavelengths; ++k) wavelengths.push_back(400.0 + 2.5 * k);
    const auto near = [](double t, double w) {
        return spectraAbsorbance(t, w) + 0.005 * std::sin(7.0 * t) * std::cos(w / 20.0);
    };
    int scanId = -1, reconstruction = -1;
    const fs::path project = save("fitted.mec", {3.0}, [&](Document& d) {
        kinetics::TraceRepository& r = d.repository;
        const ObservedSpectra scan = addObservedSpectra(r, times, wavelengths);
        const int observed = scan.matrix;
        scanId = scan.collection;
        spectra::SpectralCollection rebuilt;
        rebuilt.matrixIds = {r.addSpectralMatrix(spectraMatrix(times, wavelengths, near))};
        rebuilt.intMetadata = {{"reconstructed", 1}, {"dimensions", 3}, {"observedSpectraId", observed},
                               {"displayResidual", 1}, {"viewmode", 0}};
        rebuilt.stringMetadata = {{"source", "SpectraFit: Reconstructed"}};
        reconstruction = r.addSpectralCollection(rebuilt);
    });
    const std::string scanPlot = fmt::format("Mox_DataPlot{}", scanId);
    const std::string residualPlot = fmt::format("Mox_DataPlot{}", reconstruction);
    const std::string& shown = kRepositoryShown;
    std::string untitled;
    for (const char* key : {"x-label", "y-label", "z-label"})
        untitled += fmt::format("type=ZUISet key={} val='' toZUI={}\n", key, scanPlot);
    for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
        SCOPED_TRACE(fmt::format("{}x{}", w, h));
        rememberWindowSize(w, h);
        const fs::path titled = dir_ / fmt::format("titled_{}x{}.png", w, h);
        const fs::path bare = dir_ / fmt::format("untitled_{}x{}.png", w, h);
        moxtest::Dump dump;
        runDumpAndSave(project,
                       shown + "@screenshot " + titled.string() + "\n" + untitled + "@frames 3\n@screenshot " +
                           bare.string() + "\n",
                       dump);
        ASSERT_TRUE(moxtest::visible(dump, scanPlot));
        ASSERT_TRUE(moxtest::visible(dump, residualPlot));
        // Three titles of the window's text size: some hundred pixels at the least.
        EXPECT_GT(changedPixels(titled, bare, dump.at(scanPlot)), 150) << titled;
        const int surface = rowsWithTimeColours(titled, dump.at(scanPlot));
        const int residuals = rowsWithTimeColours(titled, dump.at(residualPlot));
        EXPECT_GT(surface, 60) << titled;
        EXPECT_GT(residuals, surface * 9 / 10) << titled;
        keepScreenshots({titled, bare});
    }
}

}  // namespace
