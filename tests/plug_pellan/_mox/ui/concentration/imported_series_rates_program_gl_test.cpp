// Rates and amplitudes against concentration for a series a user imports: a
// file whose column headers 2, 4, 8, 16 and 32 are the concentrations (the
// import guesses "Concentration series"), one exponential per column with
// k_obs = k1 c + k2. Fitted with "1 Exp" from the repository, and from the
// observables of a five-member series the collection is assigned to; each
// dialog opened with its button and copied into the repository, the saved
// project read back; and a project that holds such an import, opened.
// Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::press;

const std::vector<double> kSeriesConcentrations = {2.0, 4.0, 8.0, 16.0, 32.0};
constexpr double kK1 = 0.5, kK2 = 3.0;  // k_obs = k1 c + k2, 4 to 19 per s
constexpr double kOffset = 0.05;
constexpr double kSeriesDuration = 2.0;
constexpr int kSeriesPoints = 401;

double observedRate(double c) { return kK1 * c + kK2; }
double amplitudeAt(double c) { return 0.2 + 0.01 * c; }

double sampleTime(int i) { return kSeriesDuration * i / (kSeriesPoints - 1); }

// y = a0 + A(c) (1 - exp(-k_obs(c) t)) at sample i, with a small alternating scatter.
double seriesSignal(double c, int i)
{
    return kOffset + amplitudeAt(c) * (1.0 - std::exp(-observedRate(c) * sampleTime(i))) + 2e-4 * ((i % 2) ? 1 : -1);
}

std::string headerOf(double c) { return std::to_string(static_cast<int>(c)); }

class ImportedSeriesRates : public moxtest::ImportProgramTest {
protected:
    fs::path writeSeriesFile() const
    {
        std::string text = "time";
        for (const double c : kSeriesConcentrations) text += "\t" + headerOf(c);
        text += "\n";
        char cell[48];
        for (int i = 0; i < kSeriesPoints; ++i) {
            std::snprintf(cell, sizeof cell, "%.17g", sampleTime(i));
            text += cell;
            for (const double c : kSeriesConcentrations) {
                std::snprintf(cell, sizeof cell, "\t%.17g", seriesSignal(c, i));
                text += cell;
            }
            text += "\n";
        }
        const fs::path file = dir_ / "series.txt";
        testsupport::writeFile(file, text);
        return file;
    }

    // A = B observing B; experiment 0 the master of a series whose members
    // start with the file's concentrations of A.
    fs::path writeSeriesProject()
    {
        return save("series.mec", {kSeriesDuration}, [](Document& d) {
            kinetics::System& m = d.model;
            const int a = kinetics::simtest::speciesIndex(m, "A");
            mox::createSeries(m, 0, static_cast<int>(kSeriesConcentrations.size()), a, 0, 0);
            const std::vector<int> members = kinetics::getSeriesExperimentIndices(m, 0, false);
            for (std::size_t k = 0; k < members.size(); ++k)
                mox::setInitialCondition(m, members[k], 0, a, kSeriesConcentrations[k]);
            d.project.experimentSelected = 0;
        });
    }

    // "1 Exp" chosen in the copy's panel, the fit found its own start values
    // and was started with the panel's button.
    static std::string fitLines(int repo)
    {
        return analyticPanelLines(repo, 2, false) + press(std::string(repo ? "rd_" : "") + "performAnalyticFit");
    }

    // Both dialogs opened with the results' buttons, dumped, and copied with
    // the message of their "Copy to Repository" buttons.
    std::string dialogLines(int repo) const
    {
        const std::string prefix = repo ? "rd_" : "";
        return press(prefix + "ratevconc") + "@frames 2\n@dump " + rateDump().string() +
               "\ntype=Mox_CopyRateVsConcToRepo\n@idle\ntype=ZUIHide toZUI=moxPlotDialog\n@idle\n" +
               press(prefix + "ampvconc") + "@frames 2\ntype=Mox_CopyAmpVsConcToRepo\n@idle\n";
    }

    fs::path rateDump() const { return dir_ / "rate-dump.txt"; }

    Document runRoute(int repo)
    {
        const fs::path file = writeSeriesFile();
        moxtest::Dump dump;
        testsupport::Result result;
        Document saved = runDumpAndSave(writeSeriesProject(), importLines(file, 0) + fitLines(repo) + dialogLines(repo),
                                        dump, &result);
        EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
        return saved;
    }

    // The one collection of that name in the saved repository.
    static const kinetics::TraceCollectionInfo* copiedCollection(const Document& saved, const std::string& name)
    {
        const kinetics::TraceCollectionInfo* found = nullptr;
        for (const int id : saved.repository.collectionIdsInCreationOrder(false)) {
            const kinetics::TraceCollectionInfo* c = saved.repository.getCollection(id);
            if (c && c->name == name) {
                EXPECT_EQ(found, nullptr) << "two collections named " << name;
                found = c;
            }
        }
        return found;
    }

    // A copied trace: one point per concentration at the closed form's value.
    static void expectPointsAt(const Document& saved, int id, const std::string& name, double (*expected)(double),
                               double tolerance)
    {
        SCOPED_TRACE(name);
        const kinetics::Trace* t = saved.repository.get(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->properties().stringProperties.at("name"), name);
        ASSERT_EQ(t->columnCount(), kSeriesConcentrations.size());
        for (std::size_t i = 0; i < kSeriesConcentrations.size(); ++i) {
            const double c = kSeriesConcentrations[i];
            EXPECT_EQ(t->getTime(i), c);
            EXPECT_NEAR(t->getData(i, 0), expected(c), tolerance * expected(c)) << "at " << c;
        }
    }

    // `listLabel` is how the results list names a point ("concentration 2"
    // from the repository); the plotted x is the number it shows.
    void expectRatesAndAmplitudes(const Document& saved, const std::string& listLabel, char panel)
    {
        const std::string log = trace();
        EXPECT_EQ(log.find("Missing Concentration/Series-Values"), std::string::npos) << log;
        EXPECT_EQ(log.find("No Series Fit Results"), std::string::npos) << log;

        const moxtest::Dump rate = moxtest::readDump(rateDump());
        EXPECT_TRUE(moxtest::visible(rate, "moxPlotDialog"));
        EXPECT_EQ(moxtest::text(rate, "plotDialogTitle"), "Rate vs Concentration");
        EXPECT_TRUE(moxtest::visible(rate, "rvc1"));
        EXPECT_EQ(moxtest::text(rate, "rvc1"), "b1  ");
        for (std::size_t i = 0; i < kSeriesConcentrations.size(); ++i)
            EXPECT_EQ(moxtest::text(rate, panel + ("FitResults" + std::to_string(i)) + "SeriesText"),
                      listLabel + " " + headerOf(kSeriesConcentrations[i]) + "\n");

        // b1 is k_obs; a1 the amplitude, a0 the offset.
        const kinetics::TraceCollectionInfo* rates = copiedCollection(saved, "Rate vs Concentration");
        ASSERT_NE(rates, nullptr) << log;
        ASSERT_EQ(rates->traceIds.size(), 1u);
        expectPointsAt(saved, rates->traceIds[0], "Rate0", observedRate, 2e-3);

        const kinetics::TraceCollectionInfo* amplitudes = copiedCollection(saved, "Amplitude vs Concentration");
        ASSERT_NE(amplitudes, nullptr) << log;
        ASSERT_EQ(amplitudes->traceIds.size(), 2u);
        expectPointsAt(saved, amplitudes->traceIds[0], "Amp0", amplitudeAt, 5e-3);
        expectPointsAt(saved, amplitudes->traceIds[1], "Amp1", [](double) { return kOffset; }, 2e-2);
    }
};

// The import keeps each header as the trace's text; the repository fit reads
// it as the number the results list shows ("concentration 2").
TEST_F(ImportedSeriesRates, TheRepositoryFitPlotsRatesAndAmplitudesAtTheHeaderConcentrations)
{
    const Document saved = runRoute(1);
    const std::vector<int> collections = saved.repository.collectionIdsInCreationOrder(false);
    ASSERT_FALSE(collections.empty());
    const kinetics::TraceCollectionInfo* imported = saved.repository.getCollection(collections.front());
    ASSERT_NE(imported, nullptr);
    ASSERT_EQ(imported->traceIds.size(), kSeriesConcentrations.size());
    for (std::size_t i = 0; i < kSeriesConcentrations.size(); ++i) {
        const kinetics::Trace* t = saved.repository.get(imported->traceIds[i]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->properties().stringProperties.at("concentration"), headerOf(kSeriesConcentrations[i]));
    }
    expectRatesAndAmplitudes(saved, "concentration", 'r');
}

TEST_F(ImportedSeriesRates, TheObservableFitOfTheAssignedSeriesPlotsTheSame)
{
    const Document saved = runRoute(0);
    expectRatesAndAmplitudes(saved, "Concentration", 'a');
}

// A project saved after such an import holds the same texts and reads them
// the same way when opened.
TEST_F(ImportedSeriesRates, AProjectHoldingTheConcentrationsAsTextPlotsThemWhenOpened)
{
    const fs::path project = save("imported earlier.mec", {kSeriesDuration}, [](Document& d) {
        kinetics::TraceCollectionInfo c;
        c.name = "series";
        for (const double conc : kSeriesConcentrations) {
            kinetics::Trace t(1, kSeriesPoints);
            for (int i = 0; i < kSeriesPoints; ++i) t.addColumn(sampleTime(i), {seriesSignal(conc, i)});
            t.properties().stringProperties["name"] = headerOf(conc);
            t.properties().stringProperties["concentration"] = headerOf(conc);
            c.traceIds.push_back(d.repository.add(std::move(t)));
        }
        c.intMetadata["concSeries"] = 1;
        d.repository.addCollection(std::move(c));
    });
    moxtest::Dump dump;
    const Document saved = runDumpAndSave(project, fitLines(1) + dialogLines(1), dump);
    expectRatesAndAmplitudes(saved, "concentration", 'r');
}

}  // namespace
