// The label of an observable's plot check and the experiment's data flags,
// without a window: measured data in any mixing step, spectra that name a
// repository trace, and ids that name nothing.

#include "plug_pellan/_mox/panels/experiments/observable_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/metadata.h"

namespace {

using kinetics::System;

// What is assigned to experiment 0 (two steps, observables A and B).
struct Assignment {
    // (step, observable, trace id) of measured-data references.
    std::vector<std::array<int, 3>> data;
    // (observable, spectrum id) entries of the observable-spectra map.
    std::vector<std::pair<int, int>> spectra;
    // Stored under the metadata key only when set, so an absent value leaves the key out
    // altogether, while a 0 is written as 0.
    std::optional<int> experimentSpectraId;
};

// Fixture around a model and a repository that holds a single trace. Tests that loop over a table
// call SetUp themselves before each case, so whatever a case may change has to be rebuilt there,
// or it would leak into the next one.
class ObservableTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = kinetics::simtest::makeModel("A = B", {{1.0, 2.0}}, {"A", "B"});
        repository = kinetics::TraceRepository();
        existing = repository.add(kinetics::Trace(1));
        // The new repository holds only the trace just added, so an id 100 above it names nothing.
        missing = existing + 100;
    }

    // Adds to what the model already holds and clears nothing. A second call for the same step or
    // observable overwrites that entry, which the flags test uses to swap a missing spectrum for
    // an existing one.
    void assign(const Assignment& a)
    {
        kinetics::Experiment& x = model.experiments[0];
        for (const auto& [step, observable, trace] : a.data) {
            std::vector<kinetics::MixstepDataRef>& refs = x.mixsteps[static_cast<std::size_t>(step)].dataRefs;
            // Grows the list and never shrinks it, so references set earlier survive. Observable 1
            // on an empty list gives two entries, the first left at its default; observable 0
            // alone gives one, so a lookup for observable 1 then runs past the end of the list.
            refs.resize(std::max(refs.size(), static_cast<std::size_t>(observable) + 1));
            refs[static_cast<std::size_t>(observable)].traceId = trace;
        }
        for (const auto& [observable, id] : a.spectra) x.metadata.observableSpectraIds[observable] = id;
        if (a.experimentSpectraId) kinetics::putI(x.metadata, "observableSpectraId", *a.experimentSpectraId);
    }

    System model;
    kinetics::TraceRepository repository;
    int existing = -1;
    int missing = -1;
};

// A data reference counts by its id alone, as no trace is added for the 7 used here, and it counts
// in either step. A spectrum id counts only if the repository holds it. The suffixes join in the
// order c, then s.
TEST_F(ObservableTexts, SecondObservableReadsWhatIsAssignedToIt)
{
    struct Case {
        const char* what;
        Assignment assignment;
        const char* expected;
    };
    // Placeholders for the ids only known once the repository holds its trace.
    constexpr int kExisting = -100;
    // Both placeholders differ from -1, which the table uses as a real input and which must reach
    // the model unchanged.
    constexpr int kMissing = -200;
    const std::vector<Case> cases = {
        {"nothing", {}, "S2"},
        {"data in the first step", {{{0, 1, 7}}, {}, {}}, "S2_c"},
        {"data in the last step only", {{{1, 1, 7}}, {}, {}}, "S2_c"},
        {"a reference to no trace", {{{0, 1, -1}, {1, 1, -1}}, {}, {}}, "S2"},
        {"data of the other observable", {{{0, 0, 7}}, {}, {}}, "S2"},
        {"a spectrum in the repository", {{}, {{1, kExisting}}, {}}, "S2_s"},
        {"a spectrum id naming no trace", {{}, {{1, kMissing}}, {}}, "S2"},
        {"a spectrum id of -1", {{}, {{1, -1}}, {}}, "S2"},
        {"the other observable's spectrum", {{}, {{0, kExisting}}, {}}, "S2"},
        {"data and a spectrum", {{{1, 1, 7}}, {{1, kExisting}}, {}}, "S2_cs"},
        {"data and a spectrum naming no trace", {{{1, 1, 7}}, {{1, kMissing}}, {}}, "S2_c"},
        {"only the experiment's spectra id", {{}, {}, 5}, "S2"},
    };
    // Taken by copy because the placeholders are replaced inside the case while the table itself
    // is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before the replacement below, which reads the ids that this call sets.
        SetUp();
        for (auto& [observable, id] : c.assignment.spectra)
            id = id == kExisting ? existing : id == kMissing ? missing : id;
        assign(c.assignment);
        EXPECT_EQ(mox::observableCheckText(model, repository, 0, 1), c.expected);
    }
}

TEST_F(ObservableTexts, NumbersCountFromOneAndStrayIndicesGiveTheBareNumber)
{
    // Observable 0 gets both kinds of assignment, so the bare numbers expected below show that
    // nothing of it reaches other indices.
    assign({{{0, 0, 3}}, {{0, existing}}, {}});
    EXPECT_EQ(mox::observableCheckText(model, repository, 0, 0), "S1_cs");
    // The place for a new observable, past the list.
    EXPECT_EQ(mox::observableCheckText(model, repository, 0, 2), "S3");
    EXPECT_EQ(mox::observableCheckText(model, repository, 0, 11), "S12");
    // The model has one experiment, so 1 and -1 are both out of range: the number is still given,
    // but without the suffix that experiment 0 earns.
    EXPECT_EQ(mox::observableCheckText(model, repository, 1, 0), "S1");
    EXPECT_EQ(mox::observableCheckText(model, repository, -1, 0), "S1");
}

// The experiment's own spectra id sets the data flag, not the spectra flag, and counts only when
// it is not 0. The spectra flag comes from the per-observable map.
TEST_F(ObservableTexts, DataFlagsOfTheExperiment)
{
    struct Case {
        const char* what;
        Assignment assignment;
        bool data;
        bool spectra;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, false, false},
        {"data of one observable", {{{1, 0, 4}}, {}, {}}, true, false},
        {"references to no trace", {{{0, 0, -1}}, {}, {}}, false, false},
        {"the experiment's spectra id", {{}, {}, 5}, true, false},
        {"an experiment spectra id of 0", {{}, {}, 0}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        assign(c.assignment);
        const mox::ObservableDataFlags flags = mox::observableDataFlags(model, repository, 0);
        EXPECT_EQ(flags.data, c.data);
        EXPECT_EQ(flags.spectra, c.spectra);
    }

    // Spectra count only when the repository holds them.
    SetUp();
    assign({{}, {{1, missing}}, {}});
    EXPECT_FALSE(mox::observableDataFlags(model, repository, 0).spectra);
    assign({{}, {{1, existing}}, {}});
    const mox::ObservableDataFlags spectra = mox::observableDataFlags(model, repository, 0);
    EXPECT_TRUE(spectra.spectra);
    EXPECT_FALSE(spectra.data);

    // The experiment's measured spectra are data, when the repository holds them.
    SetUp();
    // An id that is set but not held by the repository leaves the flag false.
    model.experiments[0].metadata.spectralData = 4242;
    EXPECT_FALSE(mox::observableDataFlags(model, repository, 0).data);
    // An empty matrix is enough, since what matters is that the repository knows the id.
    model.experiments[0].metadata.spectralData = repository.addSpectralMatrix(spectra::SpectralMatrix{});
    EXPECT_TRUE(mox::observableDataFlags(model, repository, 0).data);

    const mox::ObservableDataFlags stray = mox::observableDataFlags(model, repository, 3);
    EXPECT_FALSE(stray.data || stray.spectra);
}

}  // namespace
