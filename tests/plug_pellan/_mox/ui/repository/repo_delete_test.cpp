// Deleting repository data from the list: unreferenced data at once, referenced data after
// a confirmation that names the record (an answer for another record, or none, deletes
// nothing), a decomposition as a whole family with its experiments simulated again, the
// next collection selected, and the list rebuilt in the same call.

#include "plug_pellan/_mox/ui/repository/repo_delete.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/ui/repository/repo_selection_data.h"
#include "plug_pellan/_mox/ui/support/repo_operations_fixture.h"

namespace {

class RepoDelete : public repotest::RepoOperationsTest {
protected:
    // Two experiments, each referencing its own measured trace (ids in `referenced`).
    void loadReferencedProject()
    {
        loadProject(2);
        for (const kinetics::Experiment& e : theDocument().model.experiments)
            referenced.push_back(e.mixsteps[0].dataRefs[0].traceId);
    }

    int refs(int traceId) const { return theDocument().model.measuredRefsId(traceId); }

    std::string boxText() const
    {
        const int at = find("zuiDialogOpen", {{"title", "Delete Data"}});
        if (at < 0) return "<no box>";
        const std::string init = queued[static_cast<std::size_t>(at)]->getS("initMsg", "");
        return init;
    }

    std::vector<int> referenced;
};

TEST_F(RepoDelete, UnreferencedDataGoesAtOnceAndTheListIsRebuilt)
{
    const int first = collection({named("A")});
    const int second = collection({named("B"), named("C")});
    const std::vector<int> gone = tracesOf(second);
    rebuild();
    select(kDataCollection, second);
    const std::string before = std::to_string(dataListHandle(list->getSelectedListItem()));

    send("type=Mox_DeleteRawData");
    takeQueue();
    EXPECT_EQ(find("zuiDialogOpen"), -1);
    EXPECT_EQ(find("Mox_ModelDirty"), -1);
    for (const int id : gone) EXPECT_FALSE(repo().contains(id));
    // The emptied collection goes too: no row is left that stands for nothing.
    EXPECT_EQ(repo().getCollection(second), nullptr);
    for (const ListItem* e : list->items) EXPECT_NE(dataEntryRepositoryId(e), second);
    EXPECT_EQ(tracesOf(first).size(), 1u);
    EXPECT_TRUE(repo().contains(tracesOf(first)[0]));
    // The old entries are gone with their build; the last collection row hands over to the first.
    EXPECT_EQ(dataListEntryOfHandle(before.c_str()), nullptr);
    EXPECT_EQ(getSelectedCollectionId(), first);
    EXPECT_TRUE(moxUi().repositoryView.collectionStateOrNull(first)->selected);
}

TEST_F(RepoDelete, ACollectionRowHandsTheSelectionToTheNextAndATraceRowKeepsItsCollection)
{
    const int first = collection({named("A"), named("B")});
    const int second = collection({named("C")});
    mox::session::stateOf(theSession()).viewOptions.showRepoTraces = 1;
    rebuild();
    select(kDataCollection, first);
    send("type=Mox_DeleteRawData");
    EXPECT_EQ(getSelectedCollectionId(), second);

    const int c = tracesOf(second)[0];
    const int kept = collection({named("D"), named("E")});
    const int dropped = tracesOf(kept)[1];
    rebuild();
    select(kDataTrace, dropped);
    send("type=Mox_DeleteRawData");
    EXPECT_EQ(tracesOf(kept), std::vector<int>{tracesOf(kept)[0]});
    EXPECT_FALSE(repo().contains(dropped));
    EXPECT_TRUE(repo().contains(c));
}

TEST_F(RepoDelete, ReferencedDataAsksAndOnlyAConfirmationForTheSameRecordDeletes)
{
    loadReferencedProject();
    const int measured = collectionOf(referenced);
    const int other = collection({named("X")});
    rebuild();
    select(kDataCollection, measured);

    send("type=Mox_DeleteRawData");
    takeQueue();
    EXPECT_EQ(boxText(),
              "type=zuiMsgBoxInit zuiTextName='messageBoxText' text='The data you have selected for deletion is "
              "referenced 2 time(s) by experiments in this system.  Are you sure you want to delete this data?'");
    const int box = find("zuiDialogOpen", {{"title", "Delete Data"}});
    ASSERT_GE(box, 0);
    const std::string ok = fmt::format("type=Mox_DeleteRawData confirmed=1 dataId={}", measured);
    EXPECT_EQ(std::string(queued[static_cast<std::size_t>(box)]->getS("okMsg", "")), ok);
    EXPECT_EQ(std::string(queued[static_cast<std::size_t>(box)]->getS("cancelMsg", "-")), "");
    EXPECT_EQ(std::string(queued[static_cast<std::size_t>(box)]->getS("dlgParams", "")),
              "panelColor=zuiMessageDlgHilight");
    EXPECT_EQ(refs(referenced[0]), 1);

    // Answers that do not name the selected record: the selection moved, an old-style
    // answer, text, another id.
    select(kDataCollection, other);
    send(ok.c_str());
    select(kDataCollection, measured);
    for (const char* answer : {"type=Mox_DeleteRawData confirmed=1", "type=Mox_DeleteRawData confirmed=1 dataId=abc",
                               "type=Mox_DeleteRawData confirmed=1 dataId=-1"}) {
        send(answer);
        EXPECT_EQ(refs(referenced[0]), 1) << answer;
    }
    send(fmt::format("type=Mox_DeleteRawData confirmed=1 dataId={}", other).c_str());
    takeQueue();
    for (const int id : referenced) EXPECT_TRUE(repo().contains(id));
    EXPECT_TRUE(repo().contains(tracesOf(other)[0]));
    EXPECT_EQ(find("zuiDialogOpen"), -1);

    send(ok.c_str());
    takeQueue();
    for (const int id : referenced) {
        EXPECT_FALSE(repo().contains(id));
        EXPECT_EQ(refs(id), 0);
    }
    // Plain data: the experiments lose their references, without a new simulation asked here.
    EXPECT_EQ(find("Mox_ModelDirty"), -1);
    EXPECT_EQ(find("Mox_ExpViewRebuild"), -1);
    EXPECT_TRUE(repo().contains(tracesOf(other)[0]));
}

TEST_F(RepoDelete, ADecompositionGoesAsAFamilyAndItsExperimentsSimulateAgain)
{
    loadReferencedProject();
    const int amplitudes = collectionOf({referenced[1]}, {{"spectralAmplitudesSVD", 1}});
    const int source = collectionOf({referenced[0]}, {{"vsWavelenId", 1}, {"idU", amplitudes}});
    rebuild();
    select(kDataCollection, source);
    send("type=Mox_DeleteRawData");
    takeQueue();
    EXPECT_NE(boxText().find("referenced 2 time(s)"), std::string::npos);
    EXPECT_NE(boxText().find("Note that deleting time-evolved \\'3D\\' spectra or any svd-components within will remove "
                             "ALL of this related data at once.'"),
              std::string::npos)
        << boxText();

    send(fmt::format("type=Mox_DeleteRawData confirmed=1 dataId={}", source).c_str());
    takeQueue();
    EXPECT_EQ(count("Mox_ModelDirty"), 2);
    EXPECT_GE(find("Mox_ModelDirty", {{"exp", "0"}}), 0);
    EXPECT_GE(find("Mox_ModelDirty", {{"exp", "1"}}), 0);
    EXPECT_GE(find("Mox_ExpViewRebuild"), 0);
    for (const int id : referenced) EXPECT_FALSE(repo().contains(id));
}

TEST_F(RepoDelete, ASpectraFitAsksWithItsNoteAndNothingHappensWithoutASelection)
{
    loadReferencedProject();
    const int fit = collectionOf({referenced[0]}, {{"spectraFitResults", 1}});
    collectionOf({referenced[1]}, {{"spectraFitId", fit}});
    rebuild();
    select(kDataCollection, fit);
    send("type=Mox_DeleteRawData");
    takeQueue();
    EXPECT_NE(boxText().find("referenced 2 time(s) by experiments in this system.  Are you sure you want to delete "
                             "this data?\n\nNote that deleting any SpectraFit component will remove ALL of this "
                             "related data at once.'"),
              std::string::npos)
        << boxText();

    list->setSelectedListItem(nullptr, 0);
    send(fmt::format("type=Mox_DeleteRawData confirmed=1 dataId={}", fit).c_str());
    takeQueue();
    EXPECT_TRUE(queued.empty());
    for (const int id : referenced) EXPECT_TRUE(repo().contains(id));
}

TEST_F(RepoDelete, ASpectralCollectionRemovesNothingAndOnlyRebuilds)
{
    const int spectral = spectralCollection({});
    const int plain = collection({named("A")});
    rebuild();
    select(kDataCollection, spectral);
    const std::uint64_t before = dataListHandle(list->getSelectedListItem());
    send("type=Mox_DeleteRawData");
    EXPECT_TRUE(repo().getSpectralCollection(spectral));
    EXPECT_TRUE(repo().contains(tracesOf(plain)[0]));
    EXPECT_EQ(dataListEntryOfHandle(std::to_string(before).c_str()), nullptr) << "the list was rebuilt";
    EXPECT_EQ(getSelectedCollectionId(), plain);
}

}  // namespace
