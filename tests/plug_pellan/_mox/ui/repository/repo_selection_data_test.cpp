// What the list's selection stands for: the selected collection of each kind of row, and
// the traces of plain data, of a decomposition family and of a spectra-fit family, with
// archived and foreign collections left out.

#include "plug_pellan/_mox/ui/repository/repo_selection_data.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "plug_pellan/_mox/ui/support/repo_operations_fixture.h"

namespace {

using repotest::RepoOperationsTest;

int kindOf(ListItem* entry, std::vector<int>& ids)
{
    ids.clear();
    return getTraceIdsForRepositoryListItem(entry, ids);
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(RepoOperationsTest, SelectedCollectionOfEachKindOfRow)
{
    const int plain = collection({named("A"), named("B")});
    const int b = tracesOf(plain)[1];
    const int spectralId = spectralCollection({});
    mox::session::stateOf(theSession()).viewOptions.showRepoTraces = 1;

    EXPECT_EQ(getSelectedCollectionId(), -1) << "no list yet";
    rebuild();
    const struct {
        int tag, id, expected;
    } cases[] = {
        {kDataCollection, plain, plain},
        {kDataTrace, b, plain},
        {kDataCollection, spectralId, spectralId},
        {kDataSpectralMatrix, repo().getSpectralCollection(spectralId)->matrixIds[0], -1},
    };
    for (const auto& c : cases) {
        select(c.tag, c.id);
        EXPECT_EQ(getSelectedCollectionId(), c.expected) << c.tag << ":" << c.id;
    }
    list->setSelectedListItem(nullptr, 0);
    EXPECT_EQ(getSelectedCollectionId(), -1);
}

TEST_F(RepoOperationsTest, PlainDataGivesTheCollectionOrTheOneTrace)
{
    const int c = collection({named("A"), named("B"), named("C")});
    rebuild();
    std::vector<int> ids;
    EXPECT_EQ(kindOf(entryOf(kDataCollection, c), ids), kRepoDataPlain);
    EXPECT_EQ(ids, tracesOf(c));
    EXPECT_EQ(kindOf(entryOf(kDataTrace, tracesOf(c)[1]), ids), kRepoDataPlain);
    EXPECT_EQ(ids, std::vector<int>{tracesOf(c)[1]});
    EXPECT_EQ(kindOf(nullptr, ids), kRepoDataPlain);
    EXPECT_TRUE(ids.empty());

    // A trace that left its collection after the build is no trace of it any more.
    ListItem* gone = entryOf(kDataTrace, tracesOf(c)[2]);
    repo().getCollection(c)->traceIds.pop_back();
    EXPECT_EQ(kindOf(gone, ids), kRepoDataPlain);
    EXPECT_TRUE(ids.empty());
    // Appends: what the caller had stays in front.
    std::vector<int> held{99};
    getTraceIdsForRepositoryListItem(entryOf(kDataCollection, c), held);
    EXPECT_EQ(held, concat({{99}, tracesOf(c)}));
}

TEST_F(RepoOperationsTest, ADecompositionIsOneFamilyFromAnyOfItsRows)
{
    const int amplitudes = collection({named("U1"), named("U2")}, {{"spectralAmplitudesSVD", 1}});
    const int basis = collection({named("V1")}, {{"spectralBasisSVD", 1}});
    const int source = collection({named("S")}, {{"vsWavelenId", 5}, {"idU", amplitudes}, {"idVt", basis}});
    // Its own traces, then the amplitudes', then the basis'; a trace listed twice counts once.
    repo().getCollection(basis)->traceIds.push_back(tracesOf(amplitudes)[0]);
    const int onlyU = collection({named("T")}, {{"idU", amplitudes}});
    const int dangling = collection({named("D")}, {{"vsWavelenId", 5}, {"idU", 4242}, {"idVt", -7}});
    mox::session::stateOf(theSession()).viewOptions.showRepoTraces = 1;
    rebuild();

    const std::vector<int> family = concat({tracesOf(source), tracesOf(amplitudes), {tracesOf(basis)[0]}});
    std::vector<int> ids;
    EXPECT_EQ(kindOf(entryOf(kDataCollection, source), ids), kRepoDataDecomposition);
    EXPECT_EQ(ids, family);
    EXPECT_EQ(kindOf(entryOf(kDataCollection, onlyU), ids), kRepoDataDecomposition);
    EXPECT_EQ(ids, concat({tracesOf(onlyU), tracesOf(amplitudes)}));
    EXPECT_EQ(kindOf(entryOf(kDataCollection, dangling), ids), kRepoDataDecomposition);
    EXPECT_EQ(ids, tracesOf(dangling));
    // The amplitudes alone are plain data: they name no family.
    EXPECT_EQ(kindOf(entryOf(kDataCollection, amplitudes), ids), kRepoDataPlain);
}

TEST_F(RepoOperationsTest, ASpectraFitIsItsResultCollectionAndEveryPartNamingIt)
{
    const int fit = collection({named("F")}, {{"spectraFitResults", 1}});
    const int components = collection({named("E1"), named("E2")}, {{"spectraFitId", fit}});
    const int archived = collection({named("X")}, {{"spectraFitId", fit}});
    repo().setArchived(archived, true);
    const int other = collection({named("O")}, {{"spectraFitId", 4242}});
    const int amplitudes = collection({named("C1")}, {{"spectraFitId", fit}});
    rebuild();

    const std::vector<int> family = concat({tracesOf(fit), tracesOf(components), tracesOf(amplitudes)});
    std::vector<int> ids;
    for (const int row : {fit, components, amplitudes}) {
        ListItem* entry = entryOf(kDataCollection, row);
        ASSERT_TRUE(entry) << row;
        EXPECT_EQ(kindOf(entry, ids), kRepoDataSpectraFit) << row;
        EXPECT_EQ(ids, family) << row;
    }
    // A part whose result is gone is a family of its own.
    EXPECT_EQ(kindOf(entryOf(kDataCollection, other), ids), kRepoDataSpectraFit);
    EXPECT_EQ(ids, tracesOf(other));
}

TEST_F(RepoOperationsTest, SpectralCollectionsAndMatricesHoldNoTraces)
{
    // A decomposition's basis spectra name their amplitudes, yet hold no traces themselves.
    const int basis = spectralCollection({{"idU", collection({named("U")})}});
    const int plain = spectralCollection({});
    mox::session::stateOf(theSession()).viewOptions.showRepoTraces = 1;
    rebuild();
    const int matrix = repo().getSpectralCollection(plain)->matrixIds[0];
    std::vector<int> ids;
    for (ListItem* entry : {entryOf(kDataCollection, basis), entryOf(kDataCollection, plain),
                            entryOf(kDataSpectralMatrix, matrix)}) {
        ASSERT_TRUE(entry);
        EXPECT_EQ(kindOf(entry, ids), kRepoDataPlain);
        EXPECT_TRUE(ids.empty());
    }
}

}  // namespace
