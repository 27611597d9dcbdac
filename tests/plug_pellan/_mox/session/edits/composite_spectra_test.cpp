// Composite spectra of an experiment: the component-spectrum sources, the data
// built from the simulation, and the records stored with their decomposition.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/session/edits/composite_generator.h"

namespace mox {
namespace {

// Closed form of A = B with k+1 = 2, k-1 = 1 and A0 = 1.
double closedA(double t) { return (1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0; }

// Tests either send a command through the session, to see revisions and stored records, or call
// the generator directly, to get the ids it returns. Both ways work on the same document and
// simulation.
class CompositeSpectra : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time zone must be set before tzset reads it, so that local time equals the UTC text
        // the label test builds. The setting applies to the whole process.
        setenv("TZ", "UTC", 1);
        tzset();
        session::test::loadEquilibriumProject(host.document);
        experiment().observables = {"A", "B", "A+B"};
        // The simulation has to run after the observables are set, because the generator takes its
        // concentrations from the session's simulation.
        host.session->simulateNow();
    }

    kinetics::Experiment& experiment() { return host.document.model.experiments[0]; }
    kinetics::TraceRepository& repo() { return host.document.repository; }

    // The defaults give 21 times from 0 to 2, a step of 0.1, without noise. An empty folder means
    // no definition files are offered.
    session::GenerateCompositeSpectra command(int times = 21, const std::string& folder = "")
    {
        session::GenerateCompositeSpectra c;
        c.experiment = 0;
        c.startTime = 0.0;
        c.endTime = 2.0;
        c.timeCount = times;
        c.noiseSigma = 0.0;
        c.gaussFolder = folder;
        c.svdCutoff = 0.01;
        return c;
    }

    CompositeSpectraResult generate(const session::GenerateCompositeSpectra& c)
    {
        // A new generator with the same seed for each call makes the noise repeatable and
        // independent of earlier calls.
        xcore::Rng rng(7);
        return generateAndStoreCompositeSpectra(host.document.model, repo(), host.session->simulation(), c.experiment,
                                                c.startTime, c.endTime, c.timeCount, c.noiseSigma,
                                                c.subtractReference, c.referenceIsLast, c.gaussFolder.c_str(),
                                                c.svdCutoff, rng, {});
    }

    std::string source(const CompositeSpectraResult& r)
    {
        return repo().getSpectralCollection(r.componentCollectionId)->stringMetadata.at("source");
    }

    testsupport::SessionHost host;
};

TEST_F(CompositeSpectra, ThreeObservablesGetTheDefaultBandsAndTheirData)
{
    const std::uint64_t revision = mox::session::stateOf(*host.session).repositoryRevision;
    host.session->apply(command());
    EXPECT_GT(mox::session::stateOf(*host.session).repositoryRevision, revision);

    // The records in order: three components, their collection, the data and its collection.
    const spectra::SpectralCollection* components = nullptr;
    // The result of apply is not used here, so the component collection is recognised by its
    // metadata key instead of by id.
    for (const auto& [id, c] : repo().spectralCollections)
        if (c.intMetadata.count("speciesSpectra")) components = &c;
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(components->stringMetadata.at("source"), kProgramDefaults);
    EXPECT_EQ(components->intMetadata.at("expId"), experiment().id);
    ASSERT_EQ(components->matrixIds.size(), 3u);
    const double peaks[] = {400, 500, 600};
    for (std::size_t m = 0; m < 3; ++m) {
        const spectra::SpectralMatrix& c = *repo().getSpectralMatrix(components->matrixIds[m]);
        EXPECT_EQ(c.stringMetadata.at("name"), "comp" + std::to_string(m + 1));
        EXPECT_EQ(c.doubleMetadata.at("refConcentration"), 1.0);
        ASSERT_EQ(c.wavelengthCount, 351);
        const std::size_t top = std::size_t(peaks[m] - 350);
        EXPECT_EQ(c.values[top], 1.0);
        // Ten samples above the peak is one width away, so this pins the default bands to a width
        // of 10.
        EXPECT_NEAR(c.values[top + 10], std::exp(-0.5), 1e-15);
        EXPECT_EQ(*std::max_element(c.values.begin(), c.values.end()), 1.0);
    }

    const spectra::SpectralMatrix* data = nullptr;
    int dataId = -1;
    // The name is looked up with count first because at throws for matrices that carry no name.
    for (auto& [id, m] : repo().spectralMatrices)
        if (m.stringMetadata.count("name") && m.stringMetadata.at("name") == "vsW") data = &m, dataId = id;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->stringMetadata.at("source"), "Generated, Sigma=0");
    EXPECT_EQ(data->timeCount, 21);
    EXPECT_EQ(data->wavelengthCount, 351);
    // Each band sees its own observable alone: A at 400, B at 500, A + B = 1 at 600.
    for (int k = 0; k < 21; ++k) {
        const double t = 0.1 * k;
        EXPECT_DOUBLE_EQ(data->times[std::size_t(k)], t);
        // Values are stored one time after another, 351 wavelengths each, so time k starts at k *
        // 351 and offset 50 is 400 nm.
        const double* row = &data->values[std::size_t(k) * 351];
        // The nearest other band is 10 widths away and adds only about 2e-22. The tolerance is
        // there for the simulation's difference from the closed form.
        EXPECT_NEAR(row[50], closedA(t), 2e-3) << t;
        EXPECT_NEAR(row[150], 1.0 - closedA(t), 2e-3) << t;
        EXPECT_NEAR(row[250], 1.0, 2e-3) << t;
    }

    // A and B span the data: two components, linked both ways and to the data.
    const std::int64_t idU = data->intMetadata.at("idU");
    const std::int64_t idVt = data->intMetadata.at("idVt");
    ASSERT_NE(repo().getCollection(int(idU)), nullptr);
    // The third observable is the sum of the first two, so three bands still give data of rank
    // two, and the cutoff of 0.01 keeps two components.
    EXPECT_EQ(repo().getCollection(int(idU))->traceIds.size(), 2u);
    EXPECT_EQ(repo().getCollection(int(idU))->intMetadata.at("idVt"), idVt);
    EXPECT_EQ(repo().getSpectralCollection(int(idVt))->intMetadata.at("idU"), idU);
    EXPECT_EQ(repo().getCollection(int(idU))->intMetadata.at("vsWavelenId"), dataId);
    for (const auto& [id, c] : repo().spectralCollections)
        if (c.matrixIds == std::vector<std::int32_t>{dataId}) {
            // The collection holding just the data matrix must repeat the matrix's links, so the
            // decomposition can be reached from either record.
            EXPECT_EQ(c.intMetadata.at("idU"), idU);
            EXPECT_EQ(c.intMetadata.at("idVt"), idVt);
            EXPECT_EQ(repo().getCollection(int(idU))->intMetadata.at("sourceCollectionId"), id);
        }
}

TEST_F(CompositeSpectra, TheTimeLabelIsTheCtimeTextOfLocalTime)
{
    // The clock may pass a second boundary during the call, so the label is compared with the
    // times taken on both sides of it.
    const std::time_t before = std::time(nullptr);
    const CompositeSpectraResult r = generate(command());
    const std::time_t after = std::time(nullptr);
    const std::string label = repo().getSpectralCollection(r.componentCollectionId)->stringMetadata.at("optime");
    // TZ is UTC: the label must be one of the UTC times around the call.
    char a[64], b[64];
    // The %e field pads the day with a space, as ctime does. gmtime may reuse one static buffer,
    // so each time is formatted before the next conversion.
    std::strftime(a, sizeof a, "GenSpectra: %a %b %e %H:%M:%S %Y\n", std::gmtime(&before));
    std::strftime(b, sizeof b, "GenSpectra: %a %b %e %H:%M:%S %Y\n", std::gmtime(&after));
    EXPECT_TRUE(label == a || label == b) << label;
    EXPECT_EQ(label.back(), '\n');
    EXPECT_EQ(repo().getSpectralMatrix(r.dataMatrixId)->stringMetadata.at("optime"), label);
}

TEST_F(CompositeSpectra, NoSourceForEightObservablesStoresNothing)
{
    experiment().observables = {"A", "B", "A", "B", "A", "B", "A", "B"};
    // The observables changed after the fixture's simulation, so its shape is brought in line with
    // the new list before generating.
    host.session->ensureSimulationShape();
    const std::int32_t nextId = repo().nextId;
    const std::uint64_t revision = mox::session::stateOf(*host.session).repositoryRevision;
    host.session->apply(command());
    // An unchanged next id shows that no record was added, not even one removed again later.
    EXPECT_EQ(repo().nextId, nextId);
    EXPECT_TRUE(repo().spectralMatrices.empty());
    EXPECT_EQ(mox::session::stateOf(*host.session).repositoryRevision, revision);
}

TEST_F(CompositeSpectra, TimesReferenceAndNoise)
{
    session::GenerateCompositeSpectra c = command(1);
    // With one time there is no interval to divide by count minus one. The single time must be the
    // start time, 0.7, and not the end.
    c.startTime = 0.7;
    const CompositeSpectraResult single = generate(c);
    EXPECT_EQ(repo().getSpectralMatrix(single.dataMatrixId)->times, std::vector<double>{0.7});

    const CompositeSpectraResult plain = generate(command());
    c = command();
    // Without noise the two runs differ only by the reference, so each row must equal the plain
    // row minus plain row 20, and row 20 itself becomes exactly zero.
    c.subtractReference = true;
    c.referenceIsLast = true;
    const CompositeSpectraResult diff = generate(c);
    const auto& p = repo().getSpectralMatrix(plain.dataMatrixId)->values;
    const auto& d = repo().getSpectralMatrix(diff.dataMatrixId)->values;
    for (std::size_t k = 0; k < 21; ++k)
        for (std::size_t l = 0; l < 351; l += 25)
            EXPECT_DOUBLE_EQ(d[k * 351 + l], k == 20 ? 0.0 : p[k * 351 + l] - p[20 * 351 + l]);

    // Noise of sigma 0.5 far from every band: mean 0, spread 0.5.
    c = command(200);
    c.noiseSigma = 0.5;
    const CompositeSpectraResult noisy = generate(c);
    const spectra::SpectralMatrix& n = *repo().getSpectralMatrix(noisy.dataMatrixId);
    EXPECT_EQ(n.stringMetadata.at("source"), "Generated, Sigma=0.5");
    double sum = 0, squares = 0;
    for (std::size_t k = 0; k < 200; ++k) {
        // The nearest band, at 400, is five widths away and adds less than 4e-6, so the sample is
        // practically pure noise.
        const double v = n.values[k * 351];  // 350 nm: no band reaches it
        sum += v;
        squares += v * v;
    }
    // For 200 samples the standard error is about 0.035 for the mean and 0.025 for the spread, so
    // both limits allow about four standard errors.
    EXPECT_NEAR(sum / 200, 0.0, 0.15);
    EXPECT_NEAR(std::sqrt(squares / 200), 0.5, 0.1);
}

TEST_F(CompositeSpectra, OnlyTransformedObservablesStoreAnEmptyDataSet)
{
    // A transformed observable gets no component spectrum. The generation still succeeds and
    // stores its records, with the times kept and no wavelengths.
    experiment().observables = {"svd_011*A"};
    host.session->ensureSimulationShape();
    const CompositeSpectraResult r = generate(command(5));
    ASSERT_TRUE(r.generated);
    EXPECT_TRUE(repo().getSpectralCollection(r.componentCollectionId)->matrixIds.empty());
    const spectra::SpectralMatrix& data = *repo().getSpectralMatrix(r.dataMatrixId);
    EXPECT_EQ(data.timeCount, 5);
    EXPECT_EQ(data.wavelengthCount, 0);
    EXPECT_TRUE(data.values.empty());
    // With no values there is nothing to decompose, and -1 stands for the absent links in both the
    // result and the metadata.
    EXPECT_EQ(r.amplitudesCollectionId, -1);
    EXPECT_EQ(data.intMetadata.at("idU"), -1);
    EXPECT_EQ(data.intMetadata.at("idVt"), -1);
}

TEST_F(CompositeSpectra, UserSpectraOnDifferentListsShareOneUniformGrid)
{
    // Straight lines, so interpolation is exact: value = wavelength / 100.
    const auto line = [](double first, double step, int count) {
        kinetics::Trace t(1, std::size_t(count));
        for (int i = 0; i < count; ++i) t.addColumn(first + step * i, {(first + step * i) / 100});
        return t;
    };
    // The keys are observable indexes. The lists cover 400 to 500, 450 to 600 and 420 to 580, so
    // the shared grid has to span 400 to 600.
    experiment().metadata.observableSpectraIds = {
        {0, repo().add(line(400, 10, 11))}, {1, repo().add(line(450, 25, 7))}, {2, repo().add(line(420, 20, 9))}};
    const CompositeSpectraResult r = generate(command());
    EXPECT_EQ(source(r), kUserAssignedSpectra);
    const spectra::SpectralMatrix& first = *repo().getSpectralMatrix(
        repo().getSpectralCollection(r.componentCollectionId)->matrixIds[0]);
    ASSERT_EQ(first.wavelengths.size(), 11u);
    for (std::size_t l = 0; l < 11; ++l) EXPECT_DOUBLE_EQ(first.wavelengths[l], 400 + 20.0 * l);
    // Index 2 is 440 nm, giving 4.4, and index 5 is 500 nm, the last point of this spectrum's own
    // list. Later grid points lie outside that list and are not checked.
    EXPECT_NEAR(first.values[2], 4.4, 1e-12);
    EXPECT_NEAR(first.values[5], 5.0, 1e-12);

    // One observable without a spectrum: the defaults take over.
    experiment().metadata.observableSpectraIds.erase(1);
    // User spectra count only as a complete set: the two that remain are not mixed with default
    // bands.
    EXPECT_EQ(source(generate(command())), kProgramDefaults);
}

TEST_F(CompositeSpectra, DefinitionFilesAreUsedWhenEveryObservableHasOne)
{
    // The process id keeps test processes running side by side out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pellan-composite-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](int j, const std::string& text) {
        // File names count from 1 while observables count from 0, so S1 belongs to the first
        // observable.
        std::ofstream(folder / ("S" + std::to_string(j) + ".gauss")) << text;
    };
    write(1, "r,1\nc,3\nt\n420,5,0.5\n");
    write(2, "r,1\nc,3\nt\n480,5,1\n");
    write(3, "r,2\nc,3\nt\n600,10,1\n610,10,1\n");
    CompositeSpectraResult r = generate(command(3, folder.string()));
    EXPECT_EQ(source(r), kGaussianDefinitions);
    const auto& ids = repo().getSpectralCollection(r.componentCollectionId)->matrixIds;
    // Element 70 is 420 nm. The amplitude of 0.5 stays as written because sums up to one are not
    // scaled.
    EXPECT_EQ(repo().getSpectralMatrix(ids[0])->values[70], 0.5);
    // The two bands would sum to 2 exp(-1/8), about 1.76, at 605, so this spectrum is scaled down
    // to a peak of one.
    EXPECT_NEAR(*std::max_element(repo().getSpectralMatrix(ids[2])->values.begin(),
                                  repo().getSpectralMatrix(ids[2])->values.end()),
                1.0, 1e-15);

    // An unreadable table falls back to the defaults.
    write(2, "r,1\nc,2\nt\n480,5\n");
    // One refused table drops the definition files for all observables, including the two whose
    // tables can still be read.
    EXPECT_EQ(source(generate(command(3, folder.string()))), kProgramDefaults);

    // A band of no width stops the generation before anything is stored.
    write(2, "r,1\nc,3\nt\n480,0,1\n");
    // Unlike the refused table, this one reads correctly, so the definition files are chosen and
    // the failure comes while the bands are built. There is no fallback then, and neither the ids
    // nor the revision may move.
    const std::int32_t nextId = repo().nextId;
    const std::uint64_t revision = mox::session::stateOf(*host.session).repositoryRevision;
    host.session->apply(command(3, folder.string()));
    EXPECT_EQ(repo().nextId, nextId);
    EXPECT_EQ(mox::session::stateOf(*host.session).repositoryRevision, revision);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mox
