// The spectra-fit result collections as the fit panel reads them: the current time stamp,
// reverting to an archived fit (and to the current one, which does nothing), and the display
// styles of a reconstructed collection, which the next fit's reconstructions take over.

#include "plug_pellan/_mox/ui/fit/spectra_fit_results.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/session/repository_view_state.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/fit/model_fit_completion.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"
#include "plug_pellan/_mox/ui/support/repo_operations_fixture.h"

namespace {

// The unarchiving lines of what was printed (the trace log announces itself there too).
std::string unarchived(const std::string& printed)
{
    // Keeps only the lines that begin with the marker and puts back the newline that getline
    // strips, so the expected text in the revert test ends each line with "\n". Input without such
    // a line gives an empty string.
    std::istringstream in(printed);
    std::string out, line;
    while (std::getline(in, line))
        if (line.rfind("<<< unarchiving", 0) == 0) out += line + "\n";
    return out;
}

// What a test varies about a collection. The defaults describe a current model fit: unarchived,
// selfModel 0 and not reconstructed, so each test names just the fields that make its collection
// differ.
struct FitCollection {
    std::uint32_t stamp = 0;
    int selfModel = 0;
    bool archived = false;
    bool reconstructed = false;
    int displayResidual = -1;  // -1: not stored
};

class SpectraFitResults : public repotest::RepoOperationsTest {
protected:
    // A derived collection of one trace, as a fit leaves it.
    static int add(const FitCollection& f)
    {
        // One row and two columns: a single value at each of the times 0 and 1, so the collection
        // has a trace to show.
        kinetics::Trace t(1, 2);
        t.addColumn(0.0, {1.0});
        t.addColumn(1.0, {2.0});
        kinetics::TraceCollectionInfo c;
        c.traceIds = {repo().add(std::move(t))};
        c.stringMetadata["source"] = fmt::format("SpectraFit Results {}", f.stamp);
        c.intMetadata["spectraFitResults"] = 1;
        c.intMetadata["selfModel"] = f.selfModel;
        c.intMetadata["spectraFitUTC"] = f.stamp;
        c.intMetadata["reconstructed"] = f.reconstructed ? 1 : 0;
        // The key is left out for -1, so a collection that stores nothing stays distinct from one
        // that stores 0.
        if (f.displayResidual >= 0) c.intMetadata["displayResidual"] = f.displayResidual;
        c.archived = f.archived;
        const int id = repo().addCollection(std::move(c));
        repo().rememberCollectionCreation(id);
        return id;
    }

    bool listed(int collectionId) const { return entryOf(kDataCollection, collectionId) != nullptr; }
};

TEST_F(SpectraFitResults, TheCurrentStampIsThatOfTheFirstUnarchivedModelFitCollection)
{
    EXPECT_EQ(getSpectraFitUTCFromRepo(), 0u);
    add({.stamp = 100, .archived = true});
    add({.stamp = 300, .selfModel = 1});
    // Neither collection counts: the one stamped 100 is archived, and the one stamped 300 has
    // selfModel 1. The answer is still the 0 of an empty repository.
    EXPECT_EQ(getSpectraFitUTCFromRepo(), 0u);
    // Above 2147483647, the largest signed 32-bit value, so the stamp must come back as unsigned
    // to compare equal below.
    add({.stamp = 4000000000u});
    add({.stamp = 200});
    EXPECT_EQ(getSpectraFitUTCFromRepo(), 4000000000u);
}

TEST_F(SpectraFitResults, RevertingBringsBackTheArchivedFitAndToTheCurrentStampDoesNothing)
{
    // Two archived collections share stamp 100 and must come back together, while the one stamped
    // 50 must stay archived. The self-model collection carries the current stamp 200, to show that
    // reverting removes by kind as well as by stamp.
    const int old1 = add({.stamp = 100, .archived = true});
    const int older = add({.stamp = 50, .archived = true});
    const int old2 = add({.stamp = 100, .archived = true});
    const int current = add({.stamp = 200});
    const int selfModel = add({.stamp = 200, .selfModel = 1});
    viewDataCreate(0);
    // The list builds the panels of collections with traces; the others get a stand-in.
    for (const int id : {current, selfModel}) {
        const std::string panel = fmt::format("Mox_DataPlotPanel{}", id);
        if (!findWidget(panel)) ZUI::factory(panel.c_str(), "ZUIPanel");
    }
    // Drops whatever the setup queued, so the emptiness check after the first revert sees only
    // messages from that call.
    takeQueue();

    testing::internal::CaptureStdout();
    revertSpectraFitResultsToRepo(200);
    EXPECT_EQ(unarchived(testing::internal::GetCapturedStdout()), "");
    EXPECT_TRUE(takeQueue().empty());
    EXPECT_TRUE(findWidget(fmt::format("Mox_DataPlotPanel{}", current)));
    EXPECT_TRUE(repo().getCollection(current));
    EXPECT_TRUE(repo().getCollection(old1)->archived);

    testing::internal::CaptureStdout();
    revertSpectraFitResultsToRepo(100);
    // One line for each collection stamped 100, old1 and old2; the one stamped 50 adds none.
    EXPECT_EQ(unarchived(testing::internal::GetCapturedStdout()),
              "<<< unarchiving spectraFitResults with fitUTC = 100\n"
              "<<< unarchiving spectraFitResults with fitUTC = 100\n");
    takeQueue();
    EXPECT_FALSE(findWidget(fmt::format("Mox_DataPlotPanel{}", current)));
    EXPECT_TRUE(findWidget(fmt::format("Mox_DataPlotPanel{}", selfModel)));
    EXPECT_FALSE(repo().getCollection(current));
    EXPECT_FALSE(repo().getCollection(old1)->archived);
    EXPECT_FALSE(repo().getCollection(old2)->archived);
    EXPECT_TRUE(repo().getCollection(older)->archived);
    EXPECT_TRUE(repo().getCollection(selfModel));
    // With the collection stamped 200 deleted and the self-model one passed over, a restored
    // collection now supplies the stamp.
    EXPECT_EQ(getSpectraFitUTCFromRepo(), 100u);
    // The list no longer shows the deleted collection and already shows the restored ones.
    EXPECT_FALSE(listed(current));
    EXPECT_TRUE(listed(old1));
    EXPECT_GE(find("Mox_RepoAutoscale"), 0);
}

TEST_F(SpectraFitResults, DisplayStylesComeFromTheFirstReconstructedCollectionsViewState)
{
    // A value no style takes here, so an output left untouched can be told from one set to 0.
    const int sentinel = -7;
    // The vector reads displayResidual, view mode, logZ, then 1 if a collection was found. On a
    // miss the three outputs must keep the sentinel.
    const auto styles = [&](int selfModel) {
        std::vector<int> out{sentinel, sentinel, sentinel};
        const bool found = spectraFitResultsDisplayStyles(selfModel, out[0], out[1], out[2]);
        out.push_back(found ? 1 : 0);
        return out;
    };
    EXPECT_EQ(styles(0), (std::vector<int>{sentinel, sentinel, sentinel, 0}));
    add({.stamp = 10});
    add({.stamp = 10, .archived = true, .reconstructed = true});
    add({.stamp = 10, .selfModel = 3, .reconstructed = true, .displayResidual = 1});
    // Each collection so far fails one condition for selfModel 0: the first is not reconstructed,
    // the second is archived, the third has selfModel 3.
    EXPECT_EQ(styles(0), (std::vector<int>{sentinel, sentinel, sentinel, 0}));

    // The stored switch seeds the view state; from then on the view state decides.
    const int shown = add({.stamp = 10, .reconstructed = true, .displayResidual = 1});
    // A second match without a stored switch. Were it chosen instead of the first, the styles
    // below would not read 1, 2, 1.
    add({.stamp = 10, .reconstructed = true});
    // A reference, so the writes change the view state itself. It is used again after
    // touchCollectionInteger and has to remain valid across that call.
    mox::session::CollectionViewState& state = moxUi().repositoryView.collectionState(shown);
    state.viewMode = 2;
    state.logZ = true;
    EXPECT_EQ(styles(0), (std::vector<int>{1, 2, 1, 1}));
    // The collection's metadata still holds 1, so the 0 expected next can only come from the view
    // state.
    moxUi().repositoryView.touchCollectionInteger(shown, "displayResidual", 1) = 0;
    state.logZ = false;
    EXPECT_EQ(styles(0), (std::vector<int>{0, 2, 0, 1}));
    // The selfModel 3 collection gives its stored residual switch of 1, with view mode and logZ at
    // 0 because nothing here set them.
    EXPECT_EQ(styles(3), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(styles(4), (std::vector<int>{sentinel, sentinel, sentinel, 0}));
}

TEST_F(SpectraFitResults, TheNextFitsReconstructionsShowAsTheCurrentOnes)
{
    const auto styles = [](const fitting::SpectralCompletionLabels& l) {
        return std::vector<int>{l.displayResidual, l.viewmode, l.logZ};
    };
    // Self-modelling results are not those of a model fit.
    const int selfModel = add({.stamp = 10, .selfModel = 1, .reconstructed = true, .displayResidual = 1});
    moxUi().repositoryView.collectionState(selfModel).viewMode = 1;
    fitting::SpectralCompletionLabels labels = spectralCompletionLabels();
    EXPECT_EQ(styles(labels), (std::vector<int>{0, 0, 0}));
    // rfind from position 0 tests for a prefix; what follows it is left open.
    EXPECT_EQ(labels.source.rfind("SpectraFit Results ", 0), 0u) << labels.source;
    EXPECT_EQ(labels.reconstructedOptime, "Reconstructed: " + labels.op);

    const int shown = add({.stamp = 20, .reconstructed = true, .displayResidual = 1});
    mox::session::CollectionViewState& state = moxUi().repositoryView.collectionState(shown);
    state.viewMode = 2;
    state.logZ = true;
    EXPECT_EQ(styles(spectralCompletionLabels()), (std::vector<int>{1, 2, 1}));
}

}  // namespace
