// The data and spectra commands that take an index, sent -1 and one past the
// end: nothing breaks, and nothing changes unless the command's own rule says so.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/records/model_record.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/session/edits/decomp_spectra.h"
#include "primitives/binary_io.h"

namespace mox::session {
namespace {

// The model and repository are kept as their saved bytes, so the defaulted comparison sees a
// change in whatever the two save functions write. The three revision counters are compared too: a
// command that alters no data but still bumps one of them counts as a change.
struct Snapshot {
    std::vector<char> model, repository;
    std::uint64_t modelRevision, repositoryRevision, projectRevision;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(testsupport::SessionHost& host)
{
    // Both byte vectors start empty here and are filled by the sinks below; only the counters are
    // read at this point.
    Snapshot s{{}, {}, stateOf(*host.session).modelRevision, stateOf(*host.session).repositoryRevision, stateOf(*host.session).projectRevision};
    xcore::MemSink model(s.model);
    kinetics::saveBinary(model, host.document.model);
    xcore::MemSink repository(s.repository);
    host.document.repository.saveBinary(repository);
    return s;
}

TEST(DataCommandIndexBounds, OutOfRangeIndicesChangeNothing)
{
    testsupport::SessionHost host;
    // Two experiments are loaded, so 0 and 1 are valid and 2 is one past the end.
    test::loadEquilibriumProject(host.document, 2);
    host.session->simulateNow();
    // A stored decomposition of two components for the component index.
    spectra::SpectralMatrix m;
    m.timeCount = 3;
    m.wavelengthCount = 2;
    m.values = {2, 0, 0, 1, 0, 0};
    m.times = {0, 1, 2};
    m.wavelengths = {400, 410};
    // Both ids start at -1, so the check on basis below fails if the decomposition did not store
    // one.
    int amplitudes = -1, basis = -1;
    decompSpectraToRepoFromMatrix(*host.session, host.document.repository.addSpectralMatrix(m), amplitudes, basis,
                                  0.01, -1);
    ASSERT_GE(basis, 0);

    // The command is built from the index at run time, because some cases also need the ids that
    // the decomposition returned.
    struct Case {
        const char* name;
        std::function<Command(int bad)> make;
        std::vector<int> bad;
    };
    const std::vector<Case> cases = {
        {"ComputeObservedSSE", [](int i) { return ComputeObservedSSE{i}; }, {-1, 2}},
        {"AssignSvdToExperiment", [&](int i) { return AssignSvdToExperiment{amplitudes, i}; }, {-1, 2}},
        {"SetObservableSpectraId", [](int i) { return SetObservableSpectraId{i, 0, 1}; }, {-1, 2}},
        {"GenerateCompositeSpectra",
         [](int i) {
             GenerateCompositeSpectra c;
             c.experiment = i;
             c.endTime = 1;
             c.timeCount = 3;
             return c;
         },
         {-1, 2}},
        {"SetSvdComponentPlotVisibility (basis)",
         [&](int i) { return SetSvdComponentPlotVisibility{basis, i, 0}; }, {-1, 2}},
        {"SetSvdComponentPlotVisibility (amplitudes)",
         [&](int i) { return SetSvdComponentPlotVisibility{amplitudes, i, 0}; }, {-1, 2}},
    };
    for (const Case& c : cases)
        for (int bad : c.bad) {
            // Taken again for each index, so a change made by one command is not blamed on the
            // next.
            const Snapshot before = snapshot(host);
            // The simulated experiments are counted apart from the snapshot, to catch a command
            // that grows the list in order to reach index 2.
            const std::size_t states = stateOf(*host.session).simulationState.experiments.size();
            const Result r = host.session->apply(c.make(bad));
            EXPECT_TRUE(snapshot(host) == before) << c.name << " " << bad;
            EXPECT_EQ(stateOf(*host.session).simulationState.experiments.size(), states) << c.name << " " << bad;
            // The result is a variant: for commands with another result type get_if gives null and
            // the check is skipped.
            if (const auto* sse = std::get_if<ComputeObservedSSEResult>(&r)) {
                EXPECT_TRUE(sse->normalization.empty());
            }
            if (const auto* v = std::get_if<SvdComponentPlotVisibilityResult>(&r)) {
                EXPECT_FALSE(v->applied);
            }
        }

    // The observable index is the caller's: any key is stored for a valid experiment.
    host.session->apply(SetObservableSpectraId{1, -1, 5});
    host.session->apply(SetObservableSpectraId{1, 7, 6});
    // The whole map is compared, so both odd keys must sit side by side with no further entry.
    EXPECT_EQ(host.document.model.experiments[1].metadata.observableSpectraIds,
              (std::unordered_map<std::int32_t, std::int32_t>{{-1, 5}, {7, 6}}));
}

}  // namespace
}  // namespace mox::session
