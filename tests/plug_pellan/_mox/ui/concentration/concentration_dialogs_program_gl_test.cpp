// The concentration dialogs through the program, as a user reaches them: a
// two-exponential fit of a concentration series in the repository, the
// amplitude and rate dialogs opened on it, and the amplitudes copied into the
// repository and saved with the project; the rate plot's numbers and titles
// beside its points at two window sizes. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/plot_pixels.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;

const std::vector<double> kConcentrations = {1.0, 2.0, 4.0, 8.0, 16.0};

// At concentration c the fast phase grows with c; the slow one stays.
double a1At(double c) { return 0.5 + 0.1 * c; }
double b1At(double c) { return 10.0 + 2.0 * c; }
constexpr double kA2 = 0.3, kB2 = 1.0, kA0 = 0.05;

class ConcentrationDialogsProgram : public moxtest::ExperimentsProgramTest {
protected:
    fs::path writeProject()
    {
        return save("series.mec", {1.0}, [](Document& d) {
            kinetics::TraceCollectionInfo c;
            c.name = "two phases";
            for (const double conc : kConcentrations) {
                kinetics::Trace t(1, 300);
                for (int i = 0; i < 300; ++i) {
                    const double s = 6.0 * i / 299.0;
                    t.addColumn(s, {kA0 + a1At(conc) * (1 - std::exp(-b1At(conc) * s)) +
                                    kA2 * (1 - std::exp(-kB2 * s)) + 0.0005 * ((i % 2) ? 1 : -1)});
                }
                t.properties().stringProperties["name"] = "c" + std::to_string(static_cast<int>(conc));
                t.properties().doubleProperties["concentration"] = conc;
                c.traceIds.push_back(d.repository.add(std::move(t)));
            }
            c.intMetadata["concSeries"] = 1;
            d.repository.addCollection(std::move(c));
        });
    }

    static std::string chooseTwoExponentials()
    {
        std::string lines;
        for (int code = 1; code <= 17; ++code)
            lines += "type=ZUISet key=selected val=" + std::string(code == 3 ? "1" : "0") + " toZUI=rd_ft" +
                     std::to_string(code) + "\n";
        return lines + "type=Mox_UpdateAnalyticFit repo=1\n@idle\n";
    }
};

TEST_F(ConcentrationDialogsProgram, ASeriesFitShowsAmplitudesAndRatesAndCopiesThem)
{
    const fs::path project = writeProject();
    const fs::path ampShot = dir_ / "amplitudes.png", rateShot = dir_ / "rates.png";
    const fs::path ampDump = dir_ / "amp-dump.txt";
    moxtest::Dump dump;
    const Document saved = runDumpAndSave(
        project,
        chooseTwoExponentials() +
            "type=Mox_PerformAnalyticFit repo=1\n@idle\n"
            "type=Mox_AmpVsConcDialog repo=1\n@idle\n@frames 3\n@screenshot " +
            ampShot.string() + "\n@dump " + ampDump.string() +
            "\ntype=Mox_CopyAmpVsConcToRepo\n@idle\n"
            "type=ZUIHide toZUI=ampmoxPlotDialog\n"
            "type=Mox_RateVsConcDialog repo=1\n@idle\n@frames 3\n@screenshot " +
            rateShot.string() + "\n",
        dump);

    const moxtest::Dump amp = moxtest::readDump(ampDump);
    EXPECT_TRUE(moxtest::visible(amp, "ampmoxPlotDialog"));
    EXPECT_EQ(moxtest::text(amp, "ampplotDialogTitle"), "Amplitude vs Concentration");
    for (const char* box : {"amprvc1", "amprvc2", "amprvc5", "amprvc6"}) EXPECT_TRUE(moxtest::visible(amp, box)) << box;
    for (const char* box : {"amprvc3", "amprvc4"}) EXPECT_FALSE(moxtest::visible(amp, box)) << box;
    EXPECT_TRUE(moxtest::visible(dump, "moxPlotDialog"));
    EXPECT_EQ(moxtest::text(dump, "plotDialogTitle"), "Rate vs Concentration");
    EXPECT_TRUE(fs::exists(ampShot));
    EXPECT_TRUE(fs::exists(rateShot));

    // The copy is saved: a1, a2, a0 and the sum against concentration.
    const kinetics::TraceCollectionInfo* copied = nullptr;
    for (const int id : saved.repository.collectionIdsInCreationOrder(false))
        if (saved.repository.getCollection(id)->name == "Amplitude vs Concentration")
            copied = saved.repository.getCollection(id);
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->traceIds.size(), 4u);
    const std::vector<std::string> names = {"Amp0", "Amp1", "Amp2", "Amp3"};
    for (std::size_t e = 0; e < 4; ++e) {
        const kinetics::Trace* t = saved.repository.get(copied->traceIds[e]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->properties().stringProperties.at("name"), names[e]);
        ASSERT_EQ(t->columnCount(), kConcentrations.size());
        for (std::size_t i = 0; i < kConcentrations.size(); ++i) {
            const double c = kConcentrations[i];
            const double expected[] = {a1At(c), kA2, kA0, a1At(c) + kA2};
            EXPECT_EQ(t->getTime(i), c);
            EXPECT_NEAR(t->getData(i, 0), expected[e], 5e-3) << names[e] << " at " << c;
        }
    }
}

// The rates: b1 red, b2 = 1 green near the bottom of the range. The numbers
// stand in margins left of and below the data area, so no point lies under
// them; the titles are drawn in their rows.
TEST_F(ConcentrationDialogsProgram, TheRateNumbersAndTitlesStandClearOfThePoints)
{
    const fs::path project = writeProject();
    auto redAt = [](const unsigned char* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; };
    auto greenAt = [](const unsigned char* p) { return p[1] > 150 && p[0] < 100 && p[2] < 100; };
    auto darkAt = [](const unsigned char* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; };
    for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        const fs::path shot = dir_ / ("rates-" + size + ".png");
        rememberWindowSize(w, h);
        moxtest::Dump dump;
        runDumpAndSave(project,
                       "type=WindowPos_Load\n@frames 3\n" + chooseTwoExponentials() +
                           "type=Mox_PerformAnalyticFit repo=1\n@idle\ntype=Mox_RateVsConcDialog repo=1\n@idle\n"
                           "@frames 3\n@screenshot " + shot.string() + "\n",
                       dump);
        ASSERT_TRUE(moxtest::visible(dump, "dialogPlotControl"));
        const moxtest::DumpRow& plot = dump.at("dialogPlotControl");
        ZBits image;
        ASSERT_TRUE(zGraphFileLoad(shot.string().c_str(), &image, 0, 0));
        ASSERT_EQ(image.h(), h);
        const int x0 = static_cast<int>(plot.x), x1 = static_cast<int>(plot.x + plot.w);
        const int y0 = h - static_cast<int>(plot.y + plot.h), y1 = h - static_cast<int>(plot.y);
        ASSERT_GT(x1 - x0, 300);

        // The x = 0 axis: the first columns dark over most of the height.
        const int axis = moxtest::leftAxisColumn(image, {x0, y0, x1, y1}, 0.7);
        ASSERT_GT(axis, x0 + 10) << "a margin for the rate numbers";
        int numberPixels = 0, pointsInMargins = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < axis; ++x) {
                numberPixels += darkAt(image.pixel(x, y));
                pointsInMargins += redAt(image.pixel(x, y)) || greenAt(image.pixel(x, y));
            }
        EXPECT_GT(numberPixels, 40) << "rate numbers left of the axis";
        int timeNumberPixels = 0;
        for (int y = y1 - 13; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                timeNumberPixels += darkAt(image.pixel(x, y));
                pointsInMargins += redAt(image.pixel(x, y)) || greenAt(image.pixel(x, y));
            }
        EXPECT_GT(timeNumberPixels, 60) << "concentration numbers and title along the bottom";
        EXPECT_EQ(pointsInMargins, 0) << "points or lines over the numbers";

        // b2 = 1 lies well inside: its lowest green row stays above the numbers' row.
        int lowestGreen = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = axis; x < x1; ++x)
                if (greenAt(image.pixel(x, y))) lowestGreen = y;
        ASSERT_GE(lowestGreen, 0) << "b2 drawn";
        EXPECT_LT(lowestGreen, y1 - 16);
        // The y title in the top row, right of the margin.
        int titlePixels = 0;
        for (int y = y0; y < y0 + 16; ++y)
            for (int x = x0 + 2; x < x0 + 120; ++x) titlePixels += darkAt(image.pixel(x, y));
        EXPECT_GT(titlePixels, 40) << "the y title";
    }
}

}  // namespace
