// The texts above a repository plot: the title's file-name rule, the
// experiments using a collection, the description of fits, selections and
// reconstructions, and the size line.

#include "plug_pellan/_mox/model/repository_captions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using Ints = std::vector<std::pair<std::string, std::int64_t>>;

// Each test starts with a new five-experiment model and an empty repository. The helpers add
// traces and collections and return their ids, which the caption functions then take. What a
// collection is, such as a fit result, a selection or a reconstruction, is told by its integer
// metadata.
class RepositoryCaptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ids 0..4; experiment 1 is a member of 0's series, so the masters are
        // numbered 0 -> 1, 2 -> 2, 3 -> 3, 4 -> 4.
        model = kinetics::simtest::makeModel("A = B", {{1.0}, {1.0}, {1.0}, {1.0}, {1.0}}, {"A"});
        // Makes experiment 1 a series member, so that numbering by master and numbering by
        // position differ: without it, experiment 2 would be the third master and not the second.
        model.experiments[1].masterId = model.experiments[0].id;
        // The model gets a pointer, not a copy, so whatever a test adds to the repository later is
        // also seen through the model.
        model.repository = &repository;
    }

    // A trace of `points` time points and `rows` rows.
    int trace(int points, int rows = 1, Ints ints = {})
    {
        // Each column is one time point holding one value per row, so trace(200, 301) has 200
        // times and 301 rows.
        kinetics::Trace t(static_cast<std::size_t>(rows));
        for (int j = 0; j < points; ++j) t.addColumn(double(j), std::vector<double>(static_cast<std::size_t>(rows), 1.0));
        // These go on the trace itself, unlike those of collection(), which go on the collection.
        // The component selection reads its "plot" switch from here.
        for (auto& [key, value] : ints) t.properties().intProperties[key] = value;
        return repository.add(std::move(t));
    }

    // The member ids are not checked here, and some tests pass ids that no trace has. Without a
    // source the "source" key is left out altogether.
    int collection(std::vector<int> members, Ints ints = {}, const char* source = nullptr)
    {
        kinetics::TraceCollectionInfo c;
        c.traceIds = std::move(members);
        for (auto& [key, value] : ints) c.intMetadata[key] = value;
        if (source) c.stringMetadata["source"] = source;
        return repository.addCollection(std::move(c));
    }

    // Records the use as a data reference in the experiment's first mix step. It names the trace,
    // not the collection that holds it.
    void useTrace(int experiment, int traceId)
    {
        model.experiments[static_cast<std::size_t>(experiment)].mixsteps[0].dataRefs.push_back({traceId});
    }
    void describe(int experiment, const char* text)
    {
        model.experiments[static_cast<std::size_t>(experiment)].metadata.description = text;
    }

    std::string desc(int id) const { return mox::getDescForData(model, repository, id); }
    std::string experiments(int id) const { return mox::getExpDescForData(model, repository, id); }

    kinetics::System model;
    kinetics::TraceRepository repository;
};

TEST_F(RepositoryCaptions, TitleIsTheFileNameWithoutItsLastExtension)
{
    struct Case {
        const char* source;
        const char* title;
    };
    // The title starts after the last separator of either kind and loses one extension, so
    // scan.v2.txt keeps ".v2". The last two sources stay whole: a relative path is not shortened,
    // and cutting at the last dot would turn "Generated, Sigma=0.01" into "Generated, Sigma=0".
    for (const Case c : {Case{"/data/runs/run12.csv", "run12"}, Case{"C:\\data\\day 1\\scan.v2.txt", "scan.v2"},
                         Case{"/mixed\\sep/arated.dat", "arated"}, Case{"/data/runs/noext", "noext"},
                         Case{"runs/run12.csv", "runs/run12.csv"}, Case{"Generated, Sigma=0.01", "Generated, Sigma=0.01"}}) {
        EXPECT_EQ(mox::getSourceForData(model, repository, collection({}, {}, c.source)), c.title) << c.source;
    }
    EXPECT_EQ(mox::getSourceForData(model, repository, 999), "Unknown source.");
}

TEST_F(RepositoryCaptions, ExperimentsTextNamesTheMastersUsingAnyMember)
{
    const int a = trace(5), b = trace(5);
    const int used = collection({a, b});
    EXPECT_EQ(experiments(used), "(no experiments)");

    // The later member is used by the earlier experiment, so the expected "2,4" shows that the
    // list follows the order of the masters and not that of the members.
    useTrace(2, b);
    useTrace(4, a);
    describe(2, "Buffer A");
    EXPECT_EQ(experiments(used), "Exp 2,4. Buffer A");
    EXPECT_TRUE(mox::experimentRefsData(model, repository, 2, used));
    EXPECT_FALSE(mox::experimentRefsData(model, repository, 3, used));
    // An experiment index past the end and an unknown collection id both answer false.
    EXPECT_FALSE(mox::experimentRefsData(model, repository, 99, used));
    EXPECT_FALSE(mox::experimentRefsData(model, repository, 2, 12345));

    // A series member's use does not count; only masters are walked.
    const int memberOnly = collection({trace(3)});
    // Experiment 1 belongs to the series of experiment 0, so this reference alone must not make
    // the collection count as used.
    useTrace(1, repository.getCollection(memberOnly)->traceIds[0]);
    EXPECT_EQ(experiments(memberOnly), "(no experiments)");

    // Observable spectra count as use too; no description gives the placeholder.
    const int spectra = collection({trace(3)});
    // The observable spectra hold a trace id as well, so the use is found through the collection's
    // member.
    model.experiments[3].metadata.observableSpectraIds[0] = repository.getCollection(spectra)->traceIds[0];
    EXPECT_EQ(experiments(spectra), "Exp 3. (no description)");
    // A collection without special metadata is described by the experiments that use it.
    EXPECT_EQ(desc(spectra), "Exp 3. (no description)");
}

// Each collection below adds or drops one metadata key, to show which text wins. In the component
// selection the trace without a "plot" value and the one with 1 count as selected, the one with 0
// does not, and the unknown id 31337 counts only towards the total: 2 of 4.
TEST_F(RepositoryCaptions, DescriptionsOfFitsSelectionsAndReconstructions)
{
    EXPECT_EQ(desc(4242), "(unknown collection)");

    // Fit results: ids 0 and -2 are the first two masters (2 marked), 99 is unknown.
    EXPECT_EQ(desc(collection({}, {{"spectraFitResults", 1}, {"expCount", 3}, {"exp0_id", 0}, {"exp1_id", -2},
                                   {"exp2_id", 99}, {"fitSpectraTotal3D", 1}})),
              "Exp 1,2*,~ (fit spectra directly)");
    // Without "expCount" no experiment is listed, but the prefix stays.
    EXPECT_EQ(desc(collection({}, {{"spectraFitResults", 1}})), "Exp ");
    // A self-modelled result names no experiments but the collection it came from, by the same
    // title rule: "/scans/a/matrix.txt" gives "matrix".
    const int original = collection({}, {}, "/scans/a/matrix.txt");
    EXPECT_EQ(desc(collection({}, {{"spectraFitResults", 1}, {"selfModel", 1}, {"spectraOriginalId", original}})),
              "From: matrix");

    // Component selections count members not switched off.
    EXPECT_EQ(desc(collection({trace(2), trace(2, 1, {{"plot", 0}}), trace(2, 1, {{"plot", 1}}), 31337},
                              {{"vsWavelenId", 5}})),
              "2 of 4 components selected");

    // Spectra fits of one experiment, of several, of a gone one, and reconstructions.
    describe(3, "Dark");
    EXPECT_EQ(desc(collection({}, {{"spectraFitId", 1}, {"expId", 3}})), "Exp 3. Dark");
    // A missing "expId" stands for several experiments, while an id that no experiment has, as on
    // the next line, gets a text of its own.
    EXPECT_EQ(desc(collection({}, {{"spectraFitId", 1}})), "Multiple Experiments");
    EXPECT_EQ(desc(collection({}, {{"spectraFitId", 1}, {"expId", 77}})), "(Experiment not found)");
    // The self-model mark outranks a valid experiment id and leaves the description empty.
    EXPECT_EQ(desc(collection({}, {{"spectraFitId", 1}, {"expId", 3}, {"selfModel", 1}})), "");
    // With no observed spectra named, the text ends in a blank after the number, and the
    // experiment's description "Dark" is left out.
    EXPECT_EQ(desc(collection({}, {{"spectraFitId", 1}, {"expId", 3}, {"reconstructed", 1}})), "Exp 3 ");
    const int observedTrace = trace(4, 3);
    // The returned id is not needed: a reconstruction names the observed trace, and the title
    // "observed" is found through the collection that holds that trace.
    collection({observedTrace}, {{"dimensions", 3}}, "/scans/a/observed.csv");
    EXPECT_EQ(desc(collection({}, {{"spectraFitId", 1}, {"expId", 3}, {"reconstructed", 1},
                                   {"observedSpectraId", observedTrace}})),
              "Exp 3 / observed");
    EXPECT_EQ(desc(collection({}, {{"vsWavelength", 1}, {"observedSpectraId", observedTrace}}, "Reconstructed x")),
              "From: observed");
    EXPECT_EQ(desc(collection({}, {{"vsWavelength", 1}}, "Postulated spectra")), "");

    // Three-dimensional data describe themselves by their amplitudes' users.
    const int amplitudeTrace = trace(3);
    // "idU" names a collection, while the experiment refers to the trace inside it. The
    // three-dimensional data themselves are used by no experiment here, so "Exp 4" can come only
    // from their amplitudes.
    const int amplitudes = collection({amplitudeTrace});
    useTrace(4, amplitudeTrace);
    EXPECT_EQ(desc(collection({trace(3)}, {{"dimensions", 3}, {"idU", amplitudes}})), "Exp 4. (no description)");
    // An amplitude collection that does not exist counts as one without users, not as an unknown
    // collection.
    EXPECT_EQ(desc(collection({trace(3)}, {{"dimensions", 3}, {"idU", 5555}})), "(no experiments)");

    // Spectra dropped on an experiment as its measured spectra name it, beside the users of
    // their amplitudes.
    spectra::SpectralCollection imported;
    imported.matrixIds = {repository.addSpectralMatrix(spectra::SpectralMatrix{})};
    imported.intMetadata["dimensions"] = 3;
    imported.intMetadata["idU"] = amplitudes;
    // Read before the collection is moved into the repository, as its list of matrices cannot be
    // relied on afterwards.
    const int matrix = imported.matrixIds.front();
    const int spectraId = repository.addSpectralCollection(std::move(imported));
    EXPECT_EQ(desc(spectraId), "Exp 4. (no description)");
    // The experiment names the matrix, not the collection. The next description joins both kinds
    // of use: experiment 2 through its measured spectra and experiment 4 through the amplitudes.
    model.experiments[2].metadata.spectralData = matrix;
    EXPECT_TRUE(mox::experimentRefsData(model, repository, 2, spectraId));
    EXPECT_EQ(desc(spectraId), "Exp 2,4. (no description)");
}

TEST_F(RepositoryCaptions, SizeLine)
{
    struct Case {
        std::vector<int> members;
        Ints ints;
        const char* text;
    };
    // Equal sizes are written once, so two traces of 50 points give "50". The row count appears
    // only with "dimensions" set to 3, which is why 200 points in 3 rows give just "200". Unknown
    // members are skipped, and if nothing remains the whole text is empty, without a bare "data=".
    const std::vector<Case> cases = {
        {{trace(50), trace(120)}, {}, "data=50,120"},
        {{trace(50), trace(50)}, {}, "data=50"},
        {{trace(200, 301)}, {{"dimensions", 3}}, "data=200x301"},
        {{trace(200, 3)}, {}, "data=200"},
        {{trace(7), 4040}, {}, "data=7"},
        {{4040}, {}, ""},
        {{}, {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(mox::dataStatsText(repository, collection(c.members, c.ints)), c.text) << c.text;
    EXPECT_EQ(mox::dataStatsText(repository, 8888), "");

    // Spectra: times by wavelengths of 3D spectra, else the points of each spectrum.
    const auto matrix = [&](int times, int wavelengths) {
        // The counts, both axes and the values are sized together, so the matrix is consistent
        // whichever of them the size line reads.
        spectra::SpectralMatrix m;
        m.timeCount = times;
        m.wavelengthCount = wavelengths;
        m.times.assign(static_cast<std::size_t>(times), 0.0);
        m.wavelengths.assign(static_cast<std::size_t>(wavelengths), 500.0);
        m.values.assign(static_cast<std::size_t>(times * wavelengths), 0.0);
        return repository.addSpectralMatrix(m);
    };
    const auto spectralCollection = [&](std::vector<int> members, Ints ints) {
        spectra::SpectralCollection c;
        c.matrixIds = std::move(members);
        c.intMetadata.insert(ints.begin(), ints.end());
        return repository.addSpectralCollection(c);
    };
    EXPECT_EQ(mox::dataStatsText(repository, spectralCollection({matrix(60, 120)}, {{"dimensions", 3}})),
              "data=60x120");
    // Spectra taken at a single time are sized by their wavelengths, and equal sizes again appear
    // once.
    EXPECT_EQ(mox::dataStatsText(repository, spectralCollection({matrix(1, 120), matrix(1, 120)}, {})), "data=120");
    EXPECT_EQ(mox::dataStatsText(repository, spectralCollection({matrix(1, 80), matrix(1, 120)}, {})),
              "data=80,120");
    EXPECT_EQ(mox::dataStatsText(repository, spectralCollection({}, {{"dimensions", 3}})), "");
    // Self-modelled components keep each spectrum along the time axis over the placeholder
    // wavelength 0; several times at one real wavelength are spectra of one point.
    const auto alongTimes = [&](int points) {
        const int id = matrix(points, 1);
        // Changes the stored matrix in place, replacing the 500.0 that the helper wrote. This
        // wavelength is all that separates the 41 points expected here from the 1 point of a plain
        // matrix(41, 1).
        repository.getSpectralMatrix(id)->wavelengths = {0.0};
        return id;
    };
    EXPECT_EQ(mox::dataStatsText(repository, spectralCollection({alongTimes(41), alongTimes(41)}, {})), "data=41");
    EXPECT_EQ(mox::dataStatsText(repository, spectralCollection({matrix(41, 1)}, {})), "data=1");
}

}  // namespace
