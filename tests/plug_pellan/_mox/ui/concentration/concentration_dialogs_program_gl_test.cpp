// The concentration dialogs through the program, as a user reaches them: a
// two-exponential fit of a concentration series in the repository, the
// amplitude and rate dialogs opened on it, and the amplitudes copied into the
// repository and saved with the project. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/experiments_program.h"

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

}  // namespace
