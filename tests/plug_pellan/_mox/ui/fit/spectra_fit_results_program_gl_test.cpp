// The results of a spectra fit through the program: time-resolved spectra of A = B = C made
// in the test, imported with their SVD, the amplitudes assigned to the experiment and fitted.
// The component spectra and the reconstruction must land in the repository, match a linear
// least-squares solve computed here at the fitted rates, export whole, and come back the same
// from the saved project.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/repository_operations.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/ui/support/abc_spectra.h"
#include "plug_pellan/_mox/ui/support/export_program.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::idOf;
using moxtest::ImportProgramTest;
using moxtest::linesStartingWith;

constexpr double kK1 = 2.0, kK2 = 0.4;
constexpr int kTimes = 40, kWaves = 60;
double timeAt(int i) { return 0.15 * i; }
double waveAt(int w) { return 400.0 + 5.0 * w; }

// The spectrum of each species: one Gaussian band on a small baseline, so that no
// least-squares spectrum comes near zero.
double band(int species, double wave)
{
    const double centre[3] = {450, 530, 610}, height[3] = {1.0, 0.8, 0.6};
    return 0.05 + height[species] * std::exp(-std::pow((wave - centre[species]) / 35.0, 2));
}

class SpectraFitResultsProgram : public ImportProgramTest {
protected:
    std::vector<std::vector<double>> data_;  // time by wavelength, with 0.2 % noise

    fs::path spectraFile()
    {
        std::mt19937 random(87);
        std::normal_distribution<double> noise(0.0, 0.002);
        data_.assign(kTimes, std::vector<double>(kWaves, 0.0));
        std::ostringstream text;
        text.precision(17);
        text << "time/w";
        for (int w = 0; w < kWaves; ++w) text << "\t" << waveAt(w);
        for (int t = 0; t < kTimes; ++t) {
            text << "\n" << timeAt(t);
            const auto c = moxtest::abcConcentrations(kK1, kK2, timeAt(t));
            for (int w = 0; w < kWaves; ++w) {
                double value = noise(random);
                for (int s = 0; s < 3; ++s) value += c[static_cast<std::size_t>(s)] * band(s, waveAt(w));
                data_[static_cast<std::size_t>(t)][static_cast<std::size_t>(w)] = value;
                text << "\t" << value;
            }
        }
        const fs::path file = dir_ / "abc spectra.txt";
        testsupport::writeFile(file, text.str() + "\n");
        return file;
    }

    // A = B = C observing A, B and C over the times of the spectra; the fit starts away
    // from the rates, the reverse rates stay 0.
    fs::path abcProject()
    {
        return save("abc.mec", {timeAt(kTimes - 1)},
                    [](Document& d) { moxtest::makeAbcFitModel(d, timeAt(kTimes - 1)); });
    }

    // The spectra imported with their SVD into abcProject(); three components matter, so the
    // others are unticked in the list; then the amplitudes are dropped on the first
    // observable (the assignment the drop queues), fitted and accepted. The project saved
    // after it (saved.mec); empty when the import left no SVD.
    Document fitSvdAmplitudes(moxtest::Dump& dump)
    {
        const fs::path file = spectraFile();
        const fs::path imported = dir_ / "imported.mec";
        runDumpAndSave(abcProject(),
                       importLines(file, 1, false) + "type=Mox_Save filespec='" + imported.string() + "'\n@idle\n",
                       dump);
        const std::string before = dataListing(imported);
        int amplitudes = -1, basis = -1;
        for (const std::string& line : linesStartingWith(before, "collection "))
            if (line.find("\"SVD.U ") != std::string::npos) amplitudes = idOf(line);
        for (const std::string& line : linesStartingWith(before, "spectral-collection "))
            if (line.find("\"SVD.Vt ") != std::string::npos) basis = idOf(line);
        EXPECT_GE(amplitudes, 0) << before;
        EXPECT_GE(basis, 0) << before;
        if (amplitudes < 0 || basis < 0) return {};
        std::string lines;
        for (int k = 3; k < 10; ++k)
            lines += fmt::format("type=Mox_SVDVectorToggle parentId={} index={} val=0\n", basis, k);
        lines += fmt::format("type=Mox_AssignData observableIndex=0 experimentIndex=0 dataId={}\n@idle\n", amplitudes);
        lines += "type=Mox_PerformModelFit domain=1\n@idle\ntype=Mox_CopyFitToModel\n@idle\n";
        return runDumpAndSave(imported, lines, dump);
    }
};

// The least-squares spectra of the data at these rates, species by wavelength.
std::vector<std::vector<double>> leastSquaresSpectra(const std::vector<std::vector<double>>& data, double k1,
                                                     double k2)
{
    std::vector<double> times(kTimes);
    for (int t = 0; t < kTimes; ++t) times[static_cast<std::size_t>(t)] = timeAt(t);
    return moxtest::abcLeastSquaresSpectra(data, times, k1, k2);
}

const spectra::SpectralCollection* spectralCollectionWithSource(const kinetics::TraceRepository& repository,
                                                                const std::string& source)
{
    for (const int id : repository.collectionIdsInCreationOrder(false)) {
        const spectra::SpectralCollection* c = repository.getSpectralCollection(id);
        if (!c) continue;
        const auto it = c->stringMetadata.find("source");
        if (it != c->stringMetadata.end() && it->second == source) return c;
    }
    return nullptr;
}

double rateOf(const kinetics::System& model, const char* name)
{
    for (const kinetics::ParameterInfo& p : model.parameters)
        if (p.name == name) return p.value;
    return std::nan("");
}

// The spectra-fit results of a repository: the header, component and reconstruction collections.
struct FitResultCollections {
    const kinetics::TraceCollectionInfo* header = nullptr;
    const spectra::SpectralCollection* components = nullptr;
    const spectra::SpectralCollection* reconstructed = nullptr;
};

FitResultCollections fitResultCollections(const kinetics::TraceRepository& repository)
{
    FitResultCollections found;
    for (const int id : repository.collectionIdsInCreationOrder(false)) {
        if (const kinetics::TraceCollectionInfo* c = repository.getCollection(id);
            c && c->intMetadata.count("spectraFitResults"))
            found.header = c;
    }
    found.components = spectralCollectionWithSource(repository, "SpectraFit: Components");
    found.reconstructed = spectralCollectionWithSource(repository, "SpectraFit: Reconstructed");
    return found;
}

std::string textOf(const std::unordered_map<std::string, std::string>& texts, const char* key)
{
    const auto it = texts.find(key);
    return it == texts.end() ? "<none>" : it->second;
}

// The component spectra against the least-squares ones at the fitted rates (and against the
// generating bands within the noise), the reconstruction against C E of the same.
void expectResultsOf(const kinetics::TraceRepository& repository, const std::vector<std::vector<double>>& data,
                     double k1, double k2)
{
    const std::vector<std::vector<double>> reference = leastSquaresSpectra(data, k1, k2);
    const FitResultCollections found = fitResultCollections(repository);
    ASSERT_NE(found.header, nullptr);
    ASSERT_NE(found.components, nullptr);
    ASSERT_NE(found.reconstructed, nullptr);
    const std::regex dotted(R"(SpectraFit Results \d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(textOf(found.header->stringMetadata, "source"), dotted));
    const std::string stamp = textOf(found.header->stringMetadata, "op");
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{8} \d\d:\d\d:\d\d)"))) << stamp;
    EXPECT_EQ(textOf(found.components->stringMetadata, "optime"), "Components: " + stamp);
    EXPECT_EQ(textOf(found.reconstructed->stringMetadata, "optime"), "Reconstructed: " + stamp);
    EXPECT_EQ(found.reconstructed->intMetadata.at("postulatedComponentsId"), found.components->id);

    ASSERT_EQ(found.components->matrixIds.size(), 3u);
    for (std::size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const spectra::SpectralMatrix* m = repository.getSpectralMatrix(found.components->matrixIds[s]);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->timeCount, 1);
        ASSERT_EQ(m->wavelengthCount, kWaves);
        ASSERT_EQ(m->values.size(), static_cast<std::size_t>(kWaves));
        for (std::size_t w = 0; w < kWaves; ++w) {
            EXPECT_EQ(m->wavelengths[w], waveAt(static_cast<int>(w)));
            EXPECT_NEAR(m->values[w], reference[s][w], 1e-4) << w;
            EXPECT_NEAR(m->values[w], band(static_cast<int>(s), m->wavelengths[w]), 0.02) << w;
        }
    }
    ASSERT_EQ(found.reconstructed->matrixIds.size(), 1u);
    const spectra::SpectralMatrix* r = repository.getSpectralMatrix(found.reconstructed->matrixIds[0]);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->timeCount, kTimes);
    ASSERT_EQ(r->wavelengthCount, kWaves);
    ASSERT_EQ(r->values.size(), static_cast<std::size_t>(kTimes * kWaves));
    for (std::size_t t = 0; t < kTimes; ++t) {
        EXPECT_NEAR(r->times[t], timeAt(static_cast<int>(t)), 1e-12);
        const auto c = moxtest::abcConcentrations(k1, k2, timeAt(static_cast<int>(t)));
        for (std::size_t w = 0; w < kWaves; ++w) {
            const double expected = c[0] * reference[0][w] + c[1] * reference[1][w] + c[2] * reference[2][w];
            EXPECT_NEAR(r->values[t * kWaves + w], expected, 1e-4) << t << " " << w;
        }
    }
}

TEST_F(SpectraFitResultsProgram, TheSvdAmplitudeFitLeavesComponentsAndReconstructionThatSurviveReopening)
{
    moxtest::Dump dump;
    const Document fitted = fitSvdAmplitudes(dump);
    EXPECT_EQ(trace().find("MessageBox"), std::string::npos) << trace();
    // The plot takes the overlays of its transformed observables, as an opened project's does.
    EXPECT_NE(trace().find("plot overlays of experiment 0: simulated"), std::string::npos);

    const double k1 = rateOf(fitted.model, "k+1"), k2 = rateOf(fitted.model, "k+2");
    EXPECT_NEAR(k1, kK1, 0.02 * kK1);
    EXPECT_NEAR(k2, kK2, 0.02 * kK2);
    {
        SCOPED_TRACE("after the fit");
        expectResultsOf(fitted.repository, data_, k1, k2);
    }

    // Reopened and saved again, every collection and matrix is what the fit left.
    const fs::path kept = dir_ / "fitted.mec";
    fs::copy_file(dir_ / "saved.mec", kept);
    const FitResultCollections made = fitResultCollections(fitted.repository);
    ASSERT_NE(made.components, nullptr);
    ASSERT_NE(made.reconstructed, nullptr);
    const std::vector<kinetics::repo::RepositoryRow> rows = kinetics::repo::buildRepositoryRows(fitted.repository, nullptr);
    std::string exports;
    for (const auto& [collection, name] : {std::pair{made.components->id, "components"},
                                           std::pair{made.reconstructed->id, "reconstructed"}}) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind != 0 || rows[i].id != collection) continue;
            exports += fmt::format("type=ZUIList_ItemClicked itemId={} toZUI=dataList\n@idle\n", i);
            exports += "type=Mox_ExportDataWithFilename filespec='" + (dir_ / (std::string(name) + ".eps")).string() +
                       "'\n@idle\n";
        }
    }
    const Document reopened = runDumpAndSave(kept, exports, dump);
    EXPECT_NE(trace().find("plot overlays of experiment 0: simulated"), std::string::npos);
    const kinetics::TraceRepository& repository = fitted.repository;
    for (const int id : repository.collectionIdsInCreationOrder(true)) {
        SCOPED_TRACE(id);
        if (const kinetics::TraceCollectionInfo* c = repository.getCollection(id)) {
            ASSERT_NE(reopened.repository.getCollection(id), nullptr);
            EXPECT_EQ(*reopened.repository.getCollection(id), *c);
            continue;
        }
        const spectra::SpectralCollection* c = repository.getSpectralCollection(id);
        ASSERT_NE(reopened.repository.getSpectralCollection(id), nullptr);
        // Selecting a row to export it adds its plot ranges (double metadata); the rest stays.
        const spectra::SpectralCollection& back = *reopened.repository.getSpectralCollection(id);
        EXPECT_EQ(back.matrixIds, c->matrixIds);
        EXPECT_EQ(back.intMetadata, c->intMetadata);
        EXPECT_EQ(back.stringMetadata, c->stringMetadata);
        EXPECT_EQ(back.archived, c->archived);
        for (const int m : c->matrixIds) {
            ASSERT_NE(reopened.repository.getSpectralMatrix(m), nullptr);
            EXPECT_EQ(*reopened.repository.getSpectralMatrix(m), *repository.getSpectralMatrix(m));
        }
    }
    // The project tool lists them too.
    const std::string listing = savedListing();
    for (const std::string& line :
         {fmt::format("spectral-collection {} matrices 3 source \"SpectraFit: Components\"", made.components->id),
          fmt::format("spectral-collection {} matrices 1 source \"SpectraFit: Reconstructed\"", made.reconstructed->id)})
        EXPECT_NE(listing.find(line + "\n"), std::string::npos) << listing;
    {
        SCOPED_TRACE("reopened");
        expectResultsOf(reopened.repository, data_, k1, k2);
    }

    // The exported tables: a line per wavelength, the wavelength and then the value of each
    // component spectrum, or of the reconstruction at each time.
    const auto expectTable = [&](const char* name, const std::vector<const spectra::SpectralMatrix*>& members) {
        SCOPED_TRACE(name);
        const auto cells = moxtest::tableCells(testsupport::readFile(dir_ / (std::string(name) + ".txt")));
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(kWaves));
        for (std::size_t w = 0; w < kWaves; ++w) {
            std::size_t column = 0;
            ASSERT_FALSE(cells[w].empty());
            EXPECT_EQ(moxtest::numberCell(cells[w][column++]), waveAt(static_cast<int>(w)));
            for (const spectra::SpectralMatrix* m : members) {
                for (std::size_t t = 0; t < static_cast<std::size_t>(m->timeCount); ++t) {
                    ASSERT_LT(column, cells[w].size()) << w;
                    // Every digit reads back.
                    EXPECT_EQ(moxtest::numberCell(cells[w][column++]), m->values[t * kWaves + w]) << w;
                }
            }
            EXPECT_EQ(column, cells[w].size()) << w;
        }
    };
    std::vector<const spectra::SpectralMatrix*> spectra;
    for (const int m : made.components->matrixIds) spectra.push_back(repository.getSpectralMatrix(m));
    expectTable("components", spectra);
    expectTable("reconstructed", {repository.getSpectralMatrix(made.reconstructed->matrixIds[0])});
}

// A spectra project with its accepted SVD-amplitude fit opens unchanged, by -f, by Open and
// at start: the title has no unsaved mark, no question asks to save it, and the fit's
// status line says what it said when the project was saved.
TEST_F(SpectraFitResultsProgram, ASavedSvdFitOpensWithoutAnUnsavedMark)
{
    moxtest::Dump dump;
    const Document fitted = fitSvdAmplitudes(dump);
    ASSERT_TRUE(fitted.results.hasLastFit);
    ASSERT_NE(fitResultCollections(fitted.repository).components, nullptr);
    const auto statusOf = [](const moxtest::Dump& d) {
        const auto it = d.find("fitStatus");
        return it == d.end() ? std::string("<no fitStatus>") : it->second.text;
    };
    const std::string status = statusOf(dump);
    const fs::path project = dir_ / "svd fit.mec";
    fs::copy_file(dir_ / "saved.mec", project);

    const auto expectUnchanged = [&](const std::string& road, const testsupport::Result& r) {
        SCOPED_TRACE(road);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string log = trace();
        EXPECT_NE(log.find(" - svd fit.mec'"), std::string::npos) << log;
        EXPECT_EQ(log.find(" - *svd fit.mec'"), std::string::npos) << log;
        EXPECT_EQ(log.find("MessageBox title='Save Changes?'"), std::string::npos);
        EXPECT_EQ(statusOf(moxtest::readDump(dumpFile())), status);
    };
    const std::string look = "@idle\n@frames 5\n@idle\n@dump " + dumpFile().string();
    const std::string quitWithoutSaving = "\ntype=Mox_NewProject no_edit=1\n@idle\n@quit\n";
    fs::remove(stateFolder() / "trace.log");
    expectUnchanged("-f", run(look + quitWithoutSaving, {"-f=" + project.string()}));
    fs::remove_all(home_);
    fs::create_directories(home_);
    expectUnchanged("Open", run("@idle\ntype=Mox_Open filespec='" + project.string() + "'\n" + look + "\n@quit\n"));
    // The project opened last opens at start.
    fs::remove(stateFolder() / "trace.log");
    expectUnchanged("start", run(look + quitWithoutSaving));
}

}  // namespace

namespace {

// A saved SVD-amplitude fit is in step with its project reopened: its panel
// does not call it stale, nor after an edit that changes nothing; a change of
// an integrator tolerance does.
TEST_F(SpectraFitResultsProgram, AReopenedSvdFitIsNotCalledStaleUntilSomethingChanges)
{
    moxtest::Dump dump;
    const Document fitted = fitSvdAmplitudes(dump);
    ASSERT_TRUE(fitted.results.hasLastFit);
    EXPECT_EQ(fitted.results.lastFitDirty, 0);
    const fs::path project = dir_ / "svd fit.mec";
    fs::copy_file(dir_ / "saved.mec", project);
    const fs::path reopened = dir_ / "reopened.txt", unchanged = dir_ / "unchanged.txt";
    const testsupport::Result r =
        run("@idle\ntype=ZUIShow toZUI=moxFitSection\n@frames 5\n@idle\n@dump " + reopened.string() +
                "\ntype=Mox_ModelValueEdited\n@idle\ntype=Mox_ExpValueEdited\n@idle\n@dump " + unchanged.string() +
                "\ntype=Mox_IntegratorErrorTolerance val=3e-9\n@idle\n@dump " + dumpFile().string() + "\n@quit\n",
            {"-f=" + project.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const fs::path& stage : {reopened, unchanged}) {
        SCOPED_TRACE(stage.filename().string());
        const moxtest::Dump d = moxtest::readDump(stage);
        EXPECT_EQ(moxtest::text(d, "fitStatus"), "");
        EXPECT_TRUE(moxtest::visible(d, "exportFit"));
    }
    EXPECT_EQ(moxtest::text(moxtest::readDump(dumpFile()), "fitStatus"),
              "Settings have changed since this fit was computed.");
}

}  // namespace
